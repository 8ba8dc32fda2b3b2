// The top lists' rank files: CTopListEvent's version ids, the files it
// writes when deleted and the rows it reads back, and damaged files.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "interface/toplist/toplistevent.h"
#include "itemio.h"
#include "tablesdb.h"
#include "tbdatafixture.h"
#include "widgettest.h"
#include "xmem.h"

namespace
{
using tablesdb::kServerDb;

// Checks how CTopListEvent moves two top lists between database tables and the files
// kestrin_1.rank and kestrin_2.rank. Creating the script object t reads the version ids,
// ReadFileToDB brings rows into the table, and deleting t writes both files. A file holds a 32-bit
// version, a 32-bit row count, one 32-bit size per row and then the row records. The tests build
// or take apart these bytes with le32 and at32, and a TableEar on the kill table collects the rows
// that a read delivers. Tables and current folder outlast a test, so the fixture empties and
// restores them.
std::string le32(int32_t v)
{
    std::string s(4, '\0');
    std::memcpy(s.data(), &v, 4);
    return s;
}
// Copies the bytes, so the offset need not be aligned. It must leave four bytes before the end of
// the string.
int32_t at32(const std::string& s, size_t offset)
{
    int32_t v = 0;
    std::memcpy(&v, s.data() + offset, 4);
    return v;
}

class TopLists : public widgettest::WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        tablesdb::world();
        tablesdb::clearTraces();
        oldHook = ItemIo::_PRC_GetSomeDbRowBuf;
        ItemIo::_PRC_GetSomeDbRowBuf = tbdatafixture::rowBlockHook;
        // The rank files live in the current folder.
        folder = gameuidb::world().root + "rank-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        oldFolder = std::filesystem::current_path();
        // The current folder belongs to the whole process; TearDown goes back to the old one
        // before it deletes this one.
        std::filesystem::current_path(folder);
    }
    void TearDown() override
    {
        // The references to rows and table are released before the tree and the table rows they
        // point to are removed.
        view = nullptr;
        kept.clear();
        ear.rows.clear();
        WidgetTest::TearDown();
        emptyTable("TopListKill");
        emptyTable("TopListExp");
        ItemIo::_PRC_GetSomeDbRowBuf = oldHook;
        std::filesystem::current_path(oldFolder);
        std::filesystem::remove_all(folder);
    }
    static void emptyTable(const char* table)
    {
        xref<TBDATA::CDBTable> all(new TBDATA::CDBTable(kServerDb, table, true));
        // Runs from the last row to the first, so a deletion does not shift the rows still to be
        // visited.
        for (int i = all->GetRowCount() - 1; i >= 0; --i)
            if (xref<TBDATA::CDBRow> r = all->GetRow(i))
                all->GetTableInterface()->DelDbRow(xref<CDBRowInterface>(r->GetRowInterface()));
    }
    // Creates the row under its id, with the name in column 1 and the kills in column 2. The
    // reference stays in kept, which a test clears before it empties the table.
    void addKill(int32_t id, const char* name, int32_t kills)
    {
        xref<TBDATA::CDBRow> r(new TBDATA::CDBRow(kServerDb, "TopListKill", 0, &id, 1));
        ASSERT_TRUE(r->IsValid());
        r->SetString(1, name);
        r->SetInt(2, kills);
        kept.push_back(r);
    }
    // Listens to the kill list for the rows a read brings in.
    void listen()
    {
        view = xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kServerDb, "TopListKill", false));
        view->AddEvent(&ear);
    }
    void make() { run("t = new CTopListEvent;"), step(1, 16); }
    // Deleting t is what writes the rank files, so tests call this to get them and read them only
    // afterwards.
    void drop() { run("t.del();"); }

    ItemIo::PRC_GetSomeDbRowBuf oldHook = nullptr;
    std::string folder;
    std::filesystem::path oldFolder;
    std::vector<xref<TBDATA::CDBRow>> kept;
    xref<TBDATA::CDBTable> view;
    tablesdb::TableEar ear;
};

TEST_F(TopLists, VersionIdsAreReadWhenCreatedSetByScriptsAndWrittenWhenDeleted)
{
    make();
    EXPECT_EQ(num("return t.GetVerID(1);"), 0);
    drop();
    // Empty tables still give files: version 0 and no rows.
    EXPECT_EQ(gameuidb::readFile("kestrin_1.rank"), le32(0) + le32(0));
    EXPECT_EQ(gameuidb::readFile("kestrin_2.rank"), le32(0) + le32(0));

    make();
    // Only lists 1 and 2 have a version; the id for list 3 is ignored without an error.
    run("t.SetVerID(1, 57); t.SetVerID(3, 5);");
    EXPECT_EQ(num("return t.GetVerID(3);"), 0);
    // A second argument makes the call answer 0, although list 1 holds 57 at this point.
    EXPECT_EQ(num("return t.GetVerID(1, 2);"), 0);
    auto* t = object<CTopListEvent>("t");
    EXPECT_TRUE(refused(t, "SetVerID", script::ARGS(1L)));
    EXPECT_TRUE(refused(t, "ReadFileToDB"));
    drop();
    // 57 is 0x39, stored lowest byte first.
    EXPECT_EQ(gameuidb::readFile("kestrin_1.rank").substr(0, 4), std::string("\x39\x00\x00\x00", 4));
    // The ignored call for list 3 must not have ended up in list 2.
    EXPECT_EQ(at32(gameuidb::readFile("kestrin_2.rank"), 0), 0);

    // Created again, it reads both versions; list 7 reads the second file.
    gameuidb::writeFile("kestrin_2.rank", le32(31) + le32(0));
    make();
    EXPECT_EQ(num("return t.GetVerID(1);"), 57);
    EXPECT_EQ(num("return t.GetVerID(2);"), 31);
    // Changed while t exists, so the new version 44 can only come from the explicit read. Version
    // 57 of list 1 must survive it.
    gameuidb::writeFile("kestrin_2.rank", le32(44) + le32(0));
    run("t.ReadFileToDB(7);");
    EXPECT_EQ(num("return t.GetVerID(2);"), 44);
    EXPECT_EQ(num("return t.GetVerID(1);"), 57);
    drop();
}

TEST_F(TopLists, RowsWrittenComeBackIntoTheEmptiedTable)
{
    addKill(1, "Ann", 30);
    // A name of bytes outside ASCII, which has to come back byte for byte.
    addKill(2, "\xC0\xEE\xCB\xC4", 50);
    addKill(3, "Cid", 40);
    make();
    drop();
    const std::string file = gameuidb::readFile("kestrin_1.rank");
    ASSERT_GE(file.size(), 20u);
    EXPECT_EQ(at32(file, 4), 3);
    // With three rows the header takes 4 + 4 + 3 * 4 = 20 bytes, and the sizes at 8, 12 and 16
    // must add up to exactly the rest of the file.
    const size_t records = size_t(at32(file, 8)) + size_t(at32(file, 12)) + size_t(at32(file, 16));
    EXPECT_EQ(file.size(), 20 + records);

    // The table has to be empty before the read, otherwise the old rows could pass for rows from
    // the file.
    kept.clear();
    emptyTable("TopListKill");
    ASSERT_EQ(xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kServerDb, "TopListKill", true))->GetRowCount(), 0);
    listen();
    make();
    run("t.ReadFileToDB(1);");
    // Back in the file's order: by kills, most first.
    std::vector<std::string> back;
    for (const xref<TBDATA::CDBRow>& r : ear.rows)
        back.push_back(std::to_string(r->GetInt(0)) + "," + (r->GetString(1) ? r->GetString(1) : "") + "," +
                       std::to_string(r->GetInt(2)));
    EXPECT_EQ(back, (std::vector<std::string>{"2,\xC0\xEE\xCB\xC4,50", "3,Cid,40", "1,Ann,30"}));
    drop();
}

TEST_F(TopLists, DamagedFilesApplyNoRowAndSetTheVersionOnlyFromFourBytes)
{
    addKill(5, "Eve", 12);
    make();
    drop();
    const std::string good = gameuidb::readFile("kestrin_1.rank");
    ASSERT_EQ(at32(good, 4), 1);
    // With one row the header is 4 + 4 + 4 = 12 bytes, so everything after it is that row's
    // record.
    const std::string record = good.substr(12);
    kept.clear();
    emptyTable("TopListKill");
    listen();

    struct Case
    {
        const char* what;
        std::string bytes;
        int32_t version; // after the read; 77 is the version set before
        const char* reason;
    };
    const std::string threeRecords = record + record + record;
    // The version is taken as soon as four bytes are there, even if the rest is damaged: two bytes
    // leave 77, six bytes give 9. In the last two cases row 0 is sound and row 1 is not, yet no
    // row may arrive, so all sizes have to be checked before the first row is applied.
    const Case cases[] = {
        {"two bytes", std::string("\x05\x00", 2), 77, "shorter than the version id"},
        {"six bytes", le32(9) + std::string("\x01\x00", 2), 9, "no row count"},
        {"count of 1000",
         le32(10) + le32(1000) + le32(int32_t(record.size())) + le32(int32_t(record.size())) +
             le32(int32_t(record.size())) + threeRecords,
         10, "row count 1000 past the end"},
        {"negative count", le32(11) + le32(-1), 11, "negative row count"},
        {"negative size", le32(12) + le32(2) + le32(int32_t(record.size())) + le32(-5) + record, 12,
         "negative size of row 1"},
        {"sizes past the end",
         le32(13) + le32(2) + le32(int32_t(record.size())) + le32(int32_t(record.size())) + record, 13,
         "row sizes past the end of the file at row 1"},
    };
    make();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // Set again for each case, so that a version left by the case before cannot be mistaken
        // for this one's.
        run("t.SetVerID(1, 77);");
        gameuidb::writeFile("kestrin_1.rank", k.bytes);
        tablesdb::clearTraces();
        ear.kinds.clear();
        run("t.ReadFileToDB(1);");
        EXPECT_EQ(num("return t.GetVerID(1);"), k.version);
        // No event and an empty table together show that rows were not even added and removed
        // again.
        EXPECT_TRUE(ear.kinds.empty());
        EXPECT_EQ(xref<TBDATA::CDBTable>(new TBDATA::CDBTable(kServerDb, "TopListKill", true))->GetRowCount(),
                  0);
        const std::vector<std::string> lines =
            tablesdb::tracesWith("CTopListEvent::ReadFileToDB kestrin_1.rank");
        // Each damaged file is traced exactly once, with the reason for its refusal.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(k.reason), std::string::npos) << lines[0];
    }
    // The whole file still reads.
    gameuidb::writeFile("kestrin_1.rank", good);
    run("t.ReadFileToDB(1);");
    // Exactly one row in total, so the damaged files before it delivered none and did not keep t
    // from reading a good one.
    ASSERT_EQ(ear.rows.size(), 1u);
    EXPECT_EQ(ear.rows[0]->GetInt(2), 12);
    drop();
}

TEST_F(TopLists, AnUnwritableFileIsTracedAndTheOtherListIsStillWritten)
{
    // A folder of the same name makes opening the file for writing fail, whatever rights the user
    // has.
    std::filesystem::create_directory("kestrin_1.rank");
    make();
    // Cleared after t is created, so that only traces from the deletion are counted.
    tablesdb::clearTraces();
    drop();
    EXPECT_EQ(tablesdb::tracesWith("WriteDBToFile"),
              std::vector<std::string>{"CTopListEvent::WriteDBToFile 打开文件kestrin_1.rank失败\n"});
    EXPECT_EQ(gameuidb::readFile("kestrin_2.rank"), le32(0) + le32(0));
}
} // namespace
