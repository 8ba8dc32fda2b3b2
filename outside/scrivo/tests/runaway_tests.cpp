// The runaway guard: a run past its instruction limit ends with an error at
// its file and line, and the engine is free afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// Both limits and the logs are shared by the whole process, so each test starts from empty logs
// and a limit of 2,000,000, and TearDown sets 0 again to keep one test's limit out of the next.
class Runaway : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
        ScrivoObject::setInstructionLimit(2000000);
    }
    void TearDown() override { ScrivoObject::setInstructionLimit(0); }
    // Searches copies of both logs together, so a message that went to the printed and the traced
    // log would count as two. A line holding the text twice still counts once.
    static size_t reports(const std::string& text)
    {
        std::vector<std::string> lines = printed();
        std::vector<std::string> more = traced();
        lines.insert(lines.end(), more.begin(), more.end());
        return static_cast<size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    VREFT<TItem> root;
};

TEST_F(Runaway, AnEndlessLoopStopsAtItsFileAndLine)
{
    run(root, "var n = 0;\nwhile (1) {\n  n++;\n}\n", "loop.gml");
    EXPECT_EQ(reports("script runs too long"), 1u);
    bool atTheLoop = logged("loop.gml:3: script runs too long") || logged("loop.gml:2: script runs too long");
    EXPECT_TRUE(atTheLoop) << (printed().empty() ? "" : printed().front());
    // A count above zero shows that the body really ran and that what it stored is still readable
    // after the run was cut short.
    EXPECT_GT(root->getVar("n")->to_long(), 0);

    // The lock is free: another thread runs a script, and so does this one.
    long fromThread = 0;
    // The join comes before fromThread is read, so the other thread's write is finished by then.
    std::thread other([&] { fromThread = root->scripttxt("20 + 1")->to_long(); });
    other.join();
    EXPECT_EQ(fromThread, 21);
    EXPECT_EQ(run(root, "return 6 * 7;")->to_long(), 42);
}

TEST_F(Runaway, ARunUnderTheLimitCompletesAndEachRunCountsAfresh)
{
    // The sum of 0 to 9999 is 9999 * 10000 / 2 = 49995000, so a round that was cut short could not
    // give this value. The logs are emptied each round, so a failure shows a line of its own
    // round.
    for (int i = 0; i < 5; ++i)
    {
        clearLogs();
        VREF v = run(root, "var s = 0; for (var i = 0; i < 10000; i++) { s += i; } return s;", "sum.gml");
        ASSERT_TRUE(v) << (printed().empty() ? "" : printed().front());
        EXPECT_EQ(v->to_long(), 49995000);
    }
    EXPECT_FALSE(logged("too long"));
}

TEST_F(Runaway, ARunawayInsideANestedRunIsReportedOnce)
{
    run(root, "void spin() { lml(\"while (1) { }\"); }\nspin();\nwhile (1) { }\n", "nest.gml");
    EXPECT_EQ(reports("script runs too long"), 1u);
}

TEST_F(Runaway, AScriptCanSetTheLimit)
{
    ScrivoObject::setInstructionLimit(0);
    // Without an argument the builtin answers the limit in force; with one, as on the next line,
    // it sets the limit that the C++ getter also sees.
    EXPECT_EQ(run(root, "return instructionlimit();")->to_long(), ScrivoObject::getInstructionLimit());
    run(root, "instructionlimit(50000);");
    EXPECT_EQ(ScrivoObject::getInstructionLimit(), 50000);
    run(root, "while (1) { }", "short.gml");
    EXPECT_TRUE(logged("short.gml:1: script runs too long"));
}
// A fake clock for the guard: every reading is 100 ms after the last.
std::atomic<uint64_t> g_fakeMs{0};
// fetch_add gives the value before the addition, so 100 is added again: starting from 0 the
// readings are 100, 200, 300, and g_fakeMs equals the latest one.
uint64_t steppingClock() { return g_fakeMs.fetch_add(100) + 100; }

// The base SetUp must run first, because it sets the instruction limit to 2,000,000, which could
// end a run before the clock does. TearDown takes the fake clock out before the base clean-up.
class RunawayOnTheClock : public Runaway
{
protected:
    void SetUp() override
    {
        Runaway::SetUp();
        ScrivoObject::setInstructionLimit(0); // the default: far away
        ScrivoObject::setRunTimeLimit(0);
        g_fakeMs.store(0);
        ScrivoObject::setRunClock(&steppingClock);
    }
    void TearDown() override
    {
        ScrivoObject::setRunClock(nullptr);
        ScrivoObject::setRunTimeLimit(0);
        Runaway::TearDown();
    }
};

TEST_F(RunawayOnTheClock, AnEndlessLoopStopsWithinFiveSecondsByDefault)
{
    EXPECT_EQ(ScrivoObject::getRunTimeLimit(), 5000);
    run(root, "var n = 0;\nwhile (1) { n++; }\n", "scripts/spin.gml");
    EXPECT_EQ(reports("script runs too long"), 1u);
    EXPECT_TRUE(logged("scripts/spin.gml:2: script runs too long")) << (printed().empty() ? "" : printed().front());
    // Stopped at the first look past the limit.
    EXPECT_GT(g_fakeMs.load(), 5000u);
    // The bound leaves room for the reading that starts the run: if that is 100, then 5200 is 5100
    // ms later, the first step more than 5000 past it.
    EXPECT_LE(g_fakeMs.load(), 5200u);
}

TEST_F(RunawayOnTheClock, TheTimeLimitIsASetting)
{
    // Zero selects the default of 5000, and a negative value reads back as -1, which means no time
    // limit.
    const struct
    {
        long long set;
        long long kept;
    } cases[] = {{800, 800}, {0, 5000}, {-5, -1}};
    for (const auto& c : cases)
    {
        ScrivoObject::setRunTimeLimit(c.set);
        EXPECT_EQ(ScrivoObject::getRunTimeLimit(), c.kept) << c.set;
    }
    ScrivoObject::setRunTimeLimit(800);
    // Back to zero so that the bound of 1000 counts from this run: a start read as 100 plus the
    // 800 limit is passed at 1000.
    g_fakeMs.store(0);
    run(root, "while (1) { }", "short.gml");
    EXPECT_TRUE(logged("short.gml:1: script runs too long"));
    EXPECT_LE(g_fakeMs.load(), 1000u);

    // Without a time limit the instruction limit still ends the run.
    clearLogs();
    ScrivoObject::setRunTimeLimit(-1);
    // SetUp of this fixture left the instruction limit at its far default, so a near one is set
    // for the loop to reach. The file name count.gml keeps this report apart from the earlier one.
    ScrivoObject::setInstructionLimit(2000000);
    run(root, "while (1) { }", "count.gml");
    EXPECT_TRUE(logged("count.gml:1: script runs too long"));
}
} // namespace
