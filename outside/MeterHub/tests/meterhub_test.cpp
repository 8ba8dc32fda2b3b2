// Statistics tables: counts and byte sums per key, the CSV written every
// `every` records and on flush, a file that cannot be created keeping the
// table off.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "meterhubtable.h"

namespace
{
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so comparing with the heading also proves
// the file exists.
std::string slurp(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class MeterHubTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's folder.
        dir = fs::temp_directory_path() / ("meterhub_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(MeterHubTest, CountsAndBytesPerKeyAreWrittenEveryNRecordsAndOnFlush)
{
    const fs::path file = dir / "io_send.csv";
    xref<meterhub::Table> t(new meterhub::Table());
    ASSERT_TRUE(t->open(file.c_str(), 3));
    EXPECT_EQ(slurp(file), "id,count,bytes\n");
    t->record(7, 10);
    t->record(10000, 5);
    // Two records of three: the file still holds only the heading that open wrote.
    EXPECT_EQ(slurp(file), "id,count,bytes\n");
    t->record(7, 20);
    // The third record triggers the write. Key 7 has 10 + 20 = 30 bytes, and rows come in key
    // order, not in order of arrival.
    EXPECT_EQ(slurp(file), "id,count,bytes\n7,2,30\n10000,1,5\n");
    t->record(3, 1);
    // One record into the next interval, so key 3 is still only in memory.
    EXPECT_EQ(slurp(file), "id,count,bytes\n7,2,30\n10000,1,5\n");
    ASSERT_TRUE(t->flush());
    EXPECT_EQ(slurp(file), "id,count,bytes\n3,1,1\n7,2,30\n10000,1,5\n");
    // Releasing the table writes it once more.
    t->record(3, 1);
    t = nullptr;
    // Only two records since the last periodic write, so this row can come only from the write on
    // release.
    EXPECT_EQ(slurp(file), "id,count,bytes\n3,2,2\n7,2,30\n10000,1,5\n");
}

TEST_F(MeterHubTest, ATableWhoseFileCannotBeCreatedStaysOff)
{
    xref<meterhub::Table> t(new meterhub::Table());
    // The folder "missing" is never made, and creating a file does not create its folder.
    EXPECT_FALSE(t->open((dir / "missing" / "x.csv").c_str(), 4000));
    EXPECT_FALSE(t->open(nullptr, 4000));
    EXPECT_FALSE(t->open("", 4000));
    t->record(1, 1);
    // record returns before touching the rows while the table is not open.
    EXPECT_TRUE(t->rows().empty());
    EXPECT_FALSE(t->flush());
}

TEST_F(MeterHubTest, AllOpenTablesAreWrittenTogether)
{
    xref<meterhub::Table> a(new meterhub::Table()), b(new meterhub::Table());
    ASSERT_TRUE(a->open((dir / "a.csv").c_str(), 4000));
    ASSERT_TRUE(b->open((dir / "b.csv").c_str(), 4000));
    a->record(1, 2);
    b->record(2, 3);
    // One record each is far below 4000, and both tables are still held, so only this call can
    // have written the rows.
    meterhub::flushAll();
    EXPECT_EQ(slurp(dir / "a.csv"), "id,count,bytes\n1,1,2\n");
    EXPECT_EQ(slurp(dir / "b.csv"), "id,count,bytes\n2,1,3\n");
}

TEST_F(MeterHubTest, TheFactoryMakesTables)
{
    meterhub::Factory f;
    xref<iMeterHub> t(f.createMeterHub());
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->open((dir / "t.csv").c_str(), 4000));
}
} // namespace
