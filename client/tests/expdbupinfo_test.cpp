// The update record list in the runtime: ExpDbUpInfo made by gml reads its
// record file beside the runtime, answers its version and memory form,
// compares a received list with the local rows, and works its download
// tasks one at a time against the tests' HTTP server on loopback, recording
// the rows of each finished task and telling the room.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbuptables.h"
#include "download.h"
#include "frame_harness.h"
#include "gamelib/expdbupinfo/expdbupinfo.h"
#include "http_test_server.h"
#include "lumofile.h"
#include "scripttree.h"
#include "system.h"
#include "tablesdb.h"

namespace
{
namespace fs = std::filesystem;
using namespace std::string_literals;
using ksc::dbup::Records;

using gameuidb::readFile;
using gameuidb::writeFile;

// The serving side's rows, in a database of their own name (the client's
// tests of this program use depot.mdb).
constexpr char kDb[] = "depot.mdb";

int32_t hashOf(int32_t id)
{
    TBDATA::CDBRow row(kDb, "buffer", 0, &id, 0);
    EXPECT_TRUE(row.IsValid()) << id;
    return row.GetHascode();
}

int32_t versionOf(const std::string& text)
{
    return System::hascord2(text.data(), static_cast<int>(text.size()));
}

class ExpDbUpInfoTest : public ksctest::ScriptTreeTest
{
protected:
    static void SetUpTestSuite()
    {
        ScriptTreeTest::SetUpTestSuite();
        static const bool defined = dbuptables::define(dbuptables::Side::Server, kDb);
        ASSERT_TRUE(defined);
    }
    void SetUp() override
    {
        ScriptTreeTest::SetUp();
        root = (fs::temp_directory_path() / ("ksc-expdbup-" + std::to_string(getpid()))).string() + "/";
        fs::remove_all(root);
        fs::create_directories(root + "runtime");
        fs::create_directories(root + "dest");
        oldLumoDllPath = File::GetLumoDllPath();
        File::SetLumoDllPathForTest((root + "runtime/").c_str());
        ExpDbUpInfo::Reset();
        DownLoad::install();
        harness = std::make_unique<frameharness::FrameHarness>(screen.get());
        tablesdb::clearTraces();
    }
    void TearDown() override
    {
        harness->frames(2);
        info = nullptr;
        harness.reset();
        ScriptTreeTest::TearDown();
        ExpDbUpInfo::Reset();
        File::SetLumoDllPathForTest(oldLumoDllPath.c_str());
        fs::remove_all(root);
    }
    std::string recordFile() const { return root + "runtime/ExpDbUp.ini"; }
    // The list item as a tool's script makes it; it reads the file at its
    // first frame.
    ExpDbUpInfo* make()
    {
        run("var up = new ExpDbUpInfo; up.name(\"ExpDbUpInfo\");");
        info = object<ExpDbUpInfo>("up");
        harness->frames(1);
        return info.get();
    }
    bool framesUntil(const std::function<bool()>& done, int ms = 20000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done() && std::chrono::steady_clock::now() < end)
        {
            harness->frames(1, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    bool idle() { return !ExpDbUpInfo::Busy() && ExpDbUpInfo::TaskCount() == 0; }

    std::string root;
    std::string oldLumoDllPath;
    std::unique_ptr<frameharness::FrameHarness> harness;
    script::VREFT<ExpDbUpInfo> info;
};

TEST_F(ExpDbUpInfoTest, TheRecordFileReadsIntoTheListWithItsVersion)
{
    const std::string file = "depot.mdb buffer 0\r\n101;-2038;102;5531;\r\n";
    writeFile(recordFile(), file);
    make();
    const Records expected = {{"depot.mdb buffer 0", {{101, -2038}, {102, 5531}}}};
    EXPECT_EQ(ExpDbUpInfo::HasData(), expected);
    // The version is the hash of the bytes as text mode reads them.
    EXPECT_EQ(ExpDbUpInfo::Version(), versionOf("depot.mdb buffer 0\n101;-2038;102;5531;\n"));
    EXPECT_EQ(num("up.GetFileVec()"), ExpDbUpInfo::Version());
    EXPECT_EQ(ExpDbUpInfo::GetUpRecord(), "depot.mdb buffer 0\0"s "101;-2038;102;5531;\0"s);

    // A second head: the script's string stops at the first zero.
    writeFile(recordFile(), "a.mdb t 0\n1;2;\ndepot.mdb buffer 0\n101;-2038;\n");
    run("up.ReadExpFile();");
    EXPECT_EQ(ExpDbUpInfo::HasData().size(), 2u);
    EXPECT_EQ(text("up.GetUpRecord()"), "a.mdb t 0");
    tablesdb::clearTraces();
    run("up.ShowAll();");
    EXPECT_EQ(tablesdb::tracesWith("show_all").size(), 3u);
    EXPECT_FALSE(tablesdb::tracesWith("show_all:depot.mdb buffer 0 101;-2038;").empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ExpDbUpInfoTest, AStrayLineIsReportedAndAMissingFileHasVersionMinusOneWithABox)
{
    writeFile(recordFile(), "depot.mdb buffer 0\nnot a head 1;2;\n1;2;\nxyz\n");
    make();
    // The line after the head is its data; the next line in head position
    // has no ".mdb".
    const Records expected = {{"depot.mdb buffer 0", {{0, 2}}}};
    EXPECT_EQ(ExpDbUpInfo::HasData(), expected);
    EXPECT_EQ(tablesdb::tracesWith("ExpDbUpInfo::read_from_file未知的数据:1").size(), 1u);
    EXPECT_EQ(tablesdb::tracesWith("ExpDbUpInfo::read_from_file未知的数据:x").size(), 1u);
    EXPECT_EQ(tablesdb::tracesWith("ExpDbUpInfo::read_from_file未知的数据\n").size(), 2u);
    EXPECT_TRUE(boxes.empty());

    fs::remove(recordFile());
    EXPECT_EQ(num("up.GetFileVec()"), -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ExpDbUpInfo::read_vec no this file");
    // Reading a missing file leaves the list empty and shows nothing.
    run("up.ReadExpFile();");
    EXPECT_TRUE(ExpDbUpInfo::HasData().empty());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ExpDbUpInfoTest, TheComparisonAsksForMissingRowsAndRowsThatDiffer)
{
    const Records server = {
        {"depot.mdb buffer 0", {{3, hashOf(3)}, {4, hashOf(4) + 1}, {77, 5}, {101, hashOf(101)}}},
        {"depot.mdb buffer", {{3, 1}}},
        {"depot.mdb secret 0", {{1, 0}}},
        {"nowhere.mdb t 0", {{1, 0}}},
    };
    const std::string mem = ksc::dbup::MemoryForm(server);
    std::vector<DbUpData> wanted;
    ExpDbUpInfo::CompreUpRecord(mem.data(), mem.size(), wanted);
    // The received list replaces the local one; the head that does not split
    // and the table the client lacks are passed over.
    EXPECT_EQ(ExpDbUpInfo::HasData(), server);
    const std::vector<DbUpData> expected = {{"depot.mdb", "buffer", 0, {4, 77}}, {"depot.mdb", "secret", 0, {1}}};
    EXPECT_EQ(wanted, expected);
    EXPECT_FALSE(tablesdb::tracesWith("找不到这条数据77").empty());
    EXPECT_FALSE(tablesdb::tracesWith("对比相同:101").empty());
    // A table this client does not have is passed over without the set's box.
    EXPECT_FALSE(tablesdb::tracesWith("no table nowhere.mdb t here").empty());
    EXPECT_TRUE(boxes.empty());

    // All equal: nothing is asked for.
    const Records same = {{"depot.mdb buffer 0", {{101, hashOf(101)}, {102, hashOf(102)}}}};
    const std::string equal = ksc::dbup::MemoryForm(same);
    wanted.clear();
    ExpDbUpInfo::CompreUpRecord(equal.data(), equal.size(), wanted);
    EXPECT_TRUE(wanted.empty());
    EXPECT_FALSE(tablesdb::tracesWith("得到0条需要更新的记录").empty());
}

// The tests' HTTP server: the paths asked for, in order, and each answered
// with its body or a 404; a path in hold waits until released.
struct Site
{
    std::map<std::string, std::string> bodies;
    std::string hold;
    std::atomic<bool> released{false};
    std::mutex lock;
    std::vector<std::string> asked;
    httptest::Server server{[this](httptest::Connection& c) { answer(c); }, 16, 20000};

    void answer(httptest::Connection& c)
    {
        const std::string& r = c.request();
        const size_t from = r.find(' ') + 1;
        const std::string path = r.substr(from, r.find(' ', from) - from);
        {
            std::lock_guard<std::mutex> g(lock);
            asked.push_back(path);
        }
        if (path == hold)
            while (!released)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto found = bodies.find(path);
        if (found == bodies.end())
        {
            c.Send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        c.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(found->second.size()) +
               "\r\nConnection: close\r\n\r\n" + found->second);
    }
    std::vector<std::string> paths()
    {
        std::lock_guard<std::mutex> g(lock);
        return asked;
    }
};

TEST_F(ExpDbUpInfoTest, AFinishedTaskPutsTheCacheFileInPlaceRecordsItsRowsAndTellsTheRoom)
{
    Site site;
    site.bodies["/up/depot.pelt"] = "PELT cache of depot";
    writeFile(recordFile(), "a.mdb t 0\n1;2;\n");
    make();
    const int32_t before = ExpDbUpInfo::Version();
    run("var room = new Item { name(\"ROOMGROUP1\");"
        "  var a = new Item { var started = 0; void StartUpDb() { started = started + 1; } };"
        "  var b = new Item { var started = 0; void StartUpDb() { started = started + 1; } }; };");
    run("up.SetDownLoadURL(\"" + site.server.url("/up/") + "\"); up.SetDestPath(\"" + root + "dest/\");");
    EXPECT_EQ(num("up.AddUpRecord(\"depot.mdb\", \"buffer\", 0, \"3;;4\")"), -999);
    EXPECT_EQ(ExpDbUpInfo::TaskCount(), 1u);
    ASSERT_TRUE(framesUntil([&] { return idle(); }));

    EXPECT_EQ(site.paths(), std::vector<std::string>{"/up/depot.pelt"});
    EXPECT_EQ(readFile(root + "dest/depot.pelt"), "PELT cache of depot");
    const Records expected = {{"a.mdb t 0", {{1, 2}}}, {"depot.mdb buffer 0", {{3, hashOf(3)}, {4, hashOf(4)}}}};
    EXPECT_EQ(ExpDbUpInfo::HasData(), expected);
    const std::string file = readFile(recordFile());
    EXPECT_EQ(file, "a.mdb t 0\n1;2;\ndepot.mdb buffer 0\n3;" + std::to_string(hashOf(3)) + ";4;" +
                        std::to_string(hashOf(4)) + ";\n");
    EXPECT_EQ(ExpDbUpInfo::Version(), versionOf(file));
    EXPECT_NE(ExpDbUpInfo::Version(), before);
    EXPECT_EQ(num("room.a.started"), 1);
    EXPECT_EQ(num("room.b.started"), 1);
    EXPECT_FALSE(tablesdb::tracesWith("ExpDbUpInfo::OnDownload拷贝文件" + root + "dest/depot.mdb成功").empty());
}

TEST_F(ExpDbUpInfoTest, ANameWithoutADotDownloadsAsItIsAndAFailedDownloadRecordsNothing)
{
    Site site;
    site.bodies["/up/gamedata"] = "cache without extension";
    make();
    run("up.SetDownLoadURL(\"" + site.server.url("/up/") + "\"); up.SetDestPath(\"" + root + "dest/\");");
    run("up.AddUpRecord(\"gamedata\", \"buffer\", 0, \"3\");");
    ASSERT_TRUE(framesUntil([&] { return idle(); }));
    EXPECT_EQ(readFile(root + "dest/gamedata.pelt"), "cache without extension");
    // The rows of a database the set does not know are not there: nothing
    // is recorded and no file written.
    EXPECT_TRUE(ExpDbUpInfo::HasData().empty());
    EXPECT_FALSE(fs::exists(recordFile()));

    // 404: the task goes, nothing is copied or recorded.
    run("up.AddUpRecord(\"depot.mdb\", \"buffer\", 0, \"3\");");
    ASSERT_TRUE(framesUntil([&] { return idle(); }));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/up/gamedata", "/up/depot.pelt"}));
    EXPECT_FALSE(fs::exists(root + "dest/depot.pelt"));
    EXPECT_TRUE(ExpDbUpInfo::HasData().empty());
    EXPECT_FALSE(fs::exists(recordFile()));

    // Wrong argument counts and empty names queue nothing.
    EXPECT_EQ(num("up.AddUpRecord(\"depot.mdb\", \"buffer\", 0)"), -999);
    run("up.AddUpRecord(\"\", \"buffer\", 0, \"1\");");
    EXPECT_EQ(ExpDbUpInfo::TaskCount(), 0u);
    EXPECT_FALSE(tablesdb::tracesWith("ExpDbUpInfo::AddTask出错,参数为空").empty());
}

TEST_F(ExpDbUpInfoTest, TasksRunOneAtATimeInTheirOrder)
{
    Site site;
    site.bodies["/up/depot.pelt"] = "first";
    site.bodies["/up/other.pelt"] = "second";
    site.hold = "/up/depot.pelt";
    make();
    run("up.SetDownLoadURL(\"" + site.server.url("/up/") + "\"); up.SetDestPath(\"" + root + "dest/\");");
    run("up.AddUpRecord(\"depot.mdb\", \"buffer\", 0, \"101\"); up.AddUpRecord(\"other.mdb\", \"t\", 0, \"1\");");
    ASSERT_TRUE(framesUntil([&] { return site.paths().size() == 1; }));
    // While the first download runs, the second waits in the list.
    harness->frames(20, 20);
    EXPECT_EQ(site.paths(), std::vector<std::string>{"/up/depot.pelt"});
    EXPECT_TRUE(ExpDbUpInfo::Busy());
    EXPECT_EQ(ExpDbUpInfo::TaskCount(), 2u);
    site.released = true;
    ASSERT_TRUE(framesUntil([&] { return idle(); }));
    EXPECT_EQ(site.paths(), (std::vector<std::string>{"/up/depot.pelt", "/up/other.pelt"}));
    EXPECT_EQ(readFile(root + "dest/depot.pelt"), "first");
    EXPECT_EQ(readFile(root + "dest/other.pelt"), "second");
    const Records expected = {{"depot.mdb buffer 0", {{101, hashOf(101)}}}};
    EXPECT_EQ(ExpDbUpInfo::HasData(), expected);
    // The second task names a database the set does not define: the set
    // reports it, and nothing of it is recorded.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("[other.mdb t]"), std::string::npos);
}
} // namespace
