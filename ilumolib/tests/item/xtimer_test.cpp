// X-timers and file watches on timer list 2, fired at times the test sets.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "itemevent.h"
#include "scripttest.h"

using namespace itemtest;
using namespace scripttest;
using xleaftest::TempDir;
using xleaftest::writeFile;

namespace
{
std::atomic<int64_t> g_now{0};
int64_t fakeClock()
{
    return g_now.load();
}

class TimerTest : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        g_now = xcurrentTimeMillis();
        xsetClockSource(&fakeClock);
        list = timers()->timerList(2);
        entries = list->size();
        box = new LoadBox();
        box->setParent(windowA.get(), nullptr);
        box->lml("var n = 0; var c = 0; void OnTick() { n += 1; }");
    }
    void TearDown() override
    {
        // Watches and timers end at their next firing after the item goes.
        box->del();
        advance(1000);
        box = nullptr;
        script::ScrivoObject::collectGarbage();
        TreeTest::TearDown();
        xsetClockSource(nullptr);
        setCheckFileOn(true);
    }

    // Moves the clock on by ms and fires list 2 then, as a frame does.
    void advance(int64_t ms)
    {
        g_now += ms;
        list->update(g_now);
    }
    long n() { return std::stol(var(box, "n")); }
    long c() { return std::stol(var(box, "c")); }

    ixtimerlist* list = nullptr;
    size_t entries = 0;
    Ref<LoadBox> box;
};
} // namespace

TEST_F(TimerTest, ABareNameRunsTheProcedureAndOtherTextRunsAsCode)
{
    struct Case
    {
        const char* text;
        long n; // runs of OnTick
        long c; // runs of the code
    };
    const Case cases[] = {
        {"OnTick", 1, 0},
        {"OnTick()", 1, 0},
        {"OnTick(); c = c + 1", 1, 1},
        {"c=c+1", 0, 1},
        {"c = c + 1; c = c + 1", 0, 2},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        box->lml("n = 0; c = 0;");
        boxes.clear();
        advance(1000);
        box->setxtimer(100, k.text, 0, 1, 0, nullptr);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string("谁使用setxtimer？") + k.text + "\r\n");
        advance(0);
        advance(100);
        advance(100);
        EXPECT_EQ(n(), k.n);
        EXPECT_EQ(c(), k.c);
        EXPECT_EQ(list->size(), entries); // one run, then the list let it go
    }
}

TEST_F(TimerTest, ATimerRunsItsCountAndThenLetsTheItemGo)
{
    const long refs = box->GetRef();
    box->setxtimer(100, "OnTick", 0, 3, 0, nullptr);
    EXPECT_EQ(box->GetRef(), refs + 1);
    advance(0);
    advance(50);
    EXPECT_EQ(n(), 1);
    advance(50);
    advance(100);
    advance(100);
    advance(100);
    EXPECT_EQ(n(), 3);
    EXPECT_EQ(list->size(), entries);
    EXPECT_EQ(box->GetRef(), refs);
}

TEST_F(TimerTest, ATimerOfADeletedItemRunsNothingAndLeavesItsList)
{
    // Code rather than a procedure: deletion may drop the item's procedures,
    // and code would still reach the item's native member.
    Ref<Probe> probe(add(windowA.get(), "p"));
    const long refs = probe->GetRef();
    probe->setxtimer(100, "ping()", 0, 0, 0, nullptr); // without end
    advance(0);
    EXPECT_EQ(probe->pings, 1);
    probe->del();
    advance(100);
    EXPECT_EQ(probe->pings, 1);
    EXPECT_EQ(list->size(), entries);
    script::ScrivoObject::collectGarbage(); // what the scripts held of it
    EXPECT_EQ(probe->GetRef(), refs);
}

TEST_F(TimerTest, KillxtimerStopsTheTimerOfItsIdOnly)
{
    std::set<int64_t> ids;
    for (int i = 0; i < 3; ++i)
        ids.insert(box->setxtimer(100, "OnTick", 0, 0, 0, nullptr));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids.count(0), 0u);
    EXPECT_EQ(list->size(), entries + 3);

    EXPECT_EQ(box->killxtimer(0), 0u);
    EXPECT_EQ(list->size(), entries + 3);
    advance(0);
    EXPECT_EQ(n(), 3);

    auto it = ids.begin();
    const int64_t first = *it++;
    EXPECT_EQ(box->killxtimer(static_cast<unsigned long>(first)), 0u);
    EXPECT_EQ(list->size(), entries + 2);
    advance(100);
    EXPECT_EQ(n(), 5);
    // A killed id stays dead; ids never come back.
    EXPECT_EQ(box->killxtimer(static_cast<unsigned long>(first)), 0u);
    EXPECT_EQ(list->size(), entries + 2);
    EXPECT_GT(box->setxtimer(100, "OnTick", 0, 1, 0, nullptr), *ids.rbegin());
    for (int64_t id : ids)
        box->killxtimer(static_cast<unsigned long>(id));
    advance(100);
    EXPECT_EQ(n(), 6); // only the last, single-run timer
    EXPECT_EQ(list->size(), entries);
}

namespace
{
// Gives the file a last-write time of its own, seconds after a fixed point,
// so a change does not depend on the file system's clock granularity.
void setWriteTime(const std::string& path, int seconds)
{
    const auto base = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(path, base + std::chrono::seconds(seconds));
}
} // namespace

TEST_F(TimerTest, AWatchRunsItsScriptOncePerSeenChange)
{
    TempDir dir;
    const std::string file = dir / "w/a.gml";
    writeFile(file, "x");
    setWriteTime(file, 1);
    CheckFile(box, file.c_str(), "c = c + 1;");
    EXPECT_TRUE(traced("检测文件修改:" + file + " 执行:[c = c + 1;]\n"));
    EXPECT_EQ(list->size(), entries + 1);
    advance(0);
    EXPECT_EQ(c(), 0);

    // Rewritten twice between two polls: one run.
    writeFile(file, "y");
    setWriteTime(file, 2);
    writeFile(file, "z");
    setWriteTime(file, 3);
    advance(500);
    EXPECT_EQ(c(), 1);
    EXPECT_TRUE(traced("监测的文件修改:" + file + " 执行:c = c + 1;\n"));
    advance(500);
    EXPECT_EQ(c(), 1);

    // Touched with the same content: it runs.
    setWriteTime(file, 4);
    advance(500);
    EXPECT_EQ(c(), 2);

    EXPECT_EQ(list->size(), entries + 1);
}

TEST_F(TimerTest, AWatchEndsWithItsItem)
{
    TempDir dir;
    const std::string file = dir / "w/a.gml";
    writeFile(file, "x");
    setWriteTime(file, 1);
    Ref<Probe> probe(add(windowA.get(), "p"));
    const long refs = probe->GetRef();
    CheckFile(probe, file.c_str(), "ping();");
    EXPECT_EQ(probe->GetRef(), refs + 1);
    advance(0);
    setWriteTime(file, 2);
    advance(500);
    EXPECT_EQ(probe->pings, 1);
    probe->del();
    setWriteTime(file, 3);
    advance(500);
    EXPECT_EQ(probe->pings, 1);
    EXPECT_EQ(list->size(), entries);
    script::ScrivoObject::collectGarbage(); // what the scripts held of it
    EXPECT_EQ(probe->GetRef(), refs);
}

TEST_F(TimerTest, AWatchOnAFileNotYetThereRunsAtTheFirstPollAfterItIsCreated)
{
    TempDir dir;
    const std::string file = dir / "later.gml";
    CheckFile(box, file.c_str(), "c = c + 1;");
    advance(0);
    advance(500);
    EXPECT_EQ(c(), 0);
    writeFile(file, "x");
    advance(500);
    EXPECT_EQ(c(), 1);
    advance(500);
    EXPECT_EQ(c(), 1);
}

TEST_F(TimerTest, WithTheSwitchOffNoWatchIsSet)
{
    TempDir dir;
    const std::string file = dir / "a.gml";
    writeFile(file, "x");
    setCheckFileOn(false);
    EXPECT_FALSE(isCheckFileOn());
    CheckFile(box, file.c_str(), "c = c + 1;");
    EXPECT_EQ(list->size(), entries);
    setCheckFileOn(true);
    CheckFile(box, file.c_str(), "c = c + 1;");
    EXPECT_EQ(list->size(), entries + 1);
    box->del();
    advance(0);
    EXPECT_EQ(list->size(), entries);
}

TEST_F(TimerTest, AfterAChangeTheNextLoadReadsTheNewBytes)
{
    TempDir dir;
    const std::string file = dir / "ui/v.gml";
    writeFile(file, "var v = 1;\n");
    setWriteTime(file, 1);
    box->load(file.c_str(), 0);
    EXPECT_EQ(var(box, "v"), "1");
    CheckFile(box, file.c_str(), ("load(\"" + file + "\");").c_str());
    advance(0);

    writeFile(file, "var v = 2;\n");
    setWriteTime(file, 2);
    box->load(file.c_str(), 0);
    EXPECT_EQ(var(box, "v"), "1"); // the cached copy, until the watch sees the change
    advance(500);
    EXPECT_EQ(var(box, "v"), "2");
    File::removeFromeMem(file.c_str());
}

// The window's EnableCheckFileModify switches the watches already set: off,
// the next test does nothing; on again, the change made meanwhile is seen.
TEST_F(TimerTest, TheWindowsSwitchStopsAWatchAtItsNextTestAndResumesIt)
{
    TempDir dir;
    const std::string file = dir / "s.gml";
    writeFile(file, "x");
    setWriteTime(file, 1);
    CheckFile(box, file.c_str(), "c = c + 1;");
    advance(0);
    const auto setSwitch = [&](long on)
    {
        script::ARGS args;
        args.add(on);
        return windowA->script_callfunc(System::hascord("EnableCheckFileModify", -1), args, nullptr);
    };
    EXPECT_EQ(setSwitch(0).state(), script::CFUNRESULT::OK);
    setWriteTime(file, 2);
    advance(500);
    advance(500);
    EXPECT_EQ(c(), 0);
    EXPECT_EQ(list->size(), entries + 1); // the watch stays
    setSwitch(1);
    advance(500);
    EXPECT_EQ(c(), 1);
    advance(500);
    EXPECT_EQ(c(), 1);
}
