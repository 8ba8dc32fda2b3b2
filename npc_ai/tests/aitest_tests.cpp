// The AI test harness from gml: a test file made here is loaded with
// "loaddb", "runtest" walks a real brain along its route on the test
// bodies, and the result file is read back line by line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aiswitches.h"
#include "npcscript.h"
#include "qfxmodule.h"
#include "test/aitest.h"
#include "test/testdata.h"

namespace
{
namespace fs = std::filesystem;

// A walking state of 1 unit per 500 ms (the walk: the harness has no act
// tables) and a plan that turns at up to 360 degrees a second and moves
// to (0, 0, -2) along the route (0, 0, 0), (0, 0, -2).
const char* kWalkFile = "<aitest>"
                        "<config>"
                        "<seq><step v=\"TurnRate,360\"/><step v=\"MovPos,0,0,-2\"/></seq>"
                        "<route><p v=\"0,0,0\"/><p v=\"0,0,-2\"/></route>"
                        "</config>"
                        "<statedef><s id=\"2\" tm=\"500\" steplen=\"1\" angstep=\"0\"/></statedef>"
                        "</aitest>";

struct Line
{
    std::string text;
    std::vector<double> values;
};

std::vector<Line> ReadLines(const fs::path& path)
{
    std::vector<Line> lines;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    while (std::getline(in, text))
    {
        Line line{text, {}};
        std::stringstream fields(text);
        std::string field;
        while (std::getline(fields, field, ','))
            line.values.push_back(std::atof(field.c_str()));
        lines.push_back(line);
    }
    return lines;
}

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AITestRun : public NpcScript
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        TestData::Root() = TestData();
        dir = fs::temp_directory_path() / ("npcmind_aitest_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        Run("t = new AITest;");
        harness = Var<AITest>("t");
        ASSERT_NE(harness, nullptr);
    }
    void TearDown() override
    {
        Run("t = null;");
        NpcScript::TearDown();
        TestData::Root() = TestData();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const char* name, const char* text)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    void LoadDb(const std::string& path) { Run("t.loaddb(\"" + path + "\");"); }
    void RunTo(const fs::path& result) { Run("t.runtest(\"" + result.string() + "\");"); }

    fs::path dir;
    AITest* harness = nullptr;
};

// The tick lines ("1,x,0,z,yaw") and the event lines of a trace, with the
// index of each event's line.
struct Trace
{
    std::vector<Line> ticks;
    // The event code, its (x, z) and the number of tick lines before it.
    struct Event
    {
        int code;
        double x, z;
        size_t ticksBefore;
    };
    std::vector<Event> events;
};

Trace Parse(const std::vector<Line>& lines)
{
    Trace t;
    for (size_t i = 1; i < lines.size(); ++i)
    {
        const Line& l = lines[i];
        if (l.values.size() == 5 && l.values[0] == 1)
            t.ticks.push_back(l);
        else if (l.values.size() == 3)
            t.events.push_back({int(l.values[0]), l.values[1], l.values[2], t.ticks.size()});
        else
            ADD_FAILURE() << "line " << i << ": " << l.text;
    }
    return t;
}

TEST_F(AITestRun, AOneStepWalkWritesItsRouteItsTicksAndItsEvents)
{
    LoadDb(Write("walk.xml", kWalkFile));
    const fs::path out = dir / "trace.txt";
    RunTo(out);
    EXPECT_TRUE(hooks.boxes.empty()) << hooks.boxes.front();

    const std::vector<Line> lines = ReadLines(out);
    ASSERT_GT(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "10000,0,0,0,0,0,-2,");
    const Trace t = Parse(lines);
    EXPECT_EQ(t.ticks.size(), size_t(harness->Ticks())) << "one tick line per tick";

    // The walk sets out in the first tick and moves from the second: 0.04
    // a tick straight toward -z, with yaw 0.
    ASSERT_GT(t.ticks.size(), 2u);
    EXPECT_EQ(t.ticks[0].text, "1,0.000,0,0.000,0.000000");
    EXPECT_EQ(t.ticks[1].text, "1,0.000,0,0.000,0.000000");
    EXPECT_EQ(t.ticks[2].values[3], -0.04) << t.ticks[2].text;
    for (const Line& tick : t.ticks)
    {
        EXPECT_EQ(tick.values[1], 0.0) << tick.text;
        EXPECT_EQ(tick.values[4], 0.0) << tick.text;
    }
    EXPECT_EQ(t.ticks.back().values[3], -2.0) << "walked to the end of the route";
    EXPECT_GE(t.ticks.size(), 50u);
    EXPECT_LE(t.ticks.size(), 60u);

    // Setting out toward the one node, then reaching it; each event has the
    // position of the tick before (the start for an event before the first
    // tick line).
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].code, 1000);
    EXPECT_EQ(t.events[0].ticksBefore, 1u) << "written in the second tick, with the position after the first";
    EXPECT_EQ(t.events[1].code, 102);
    for (const Trace::Event& e : t.events)
    {
        const double x = e.ticksBefore ? t.ticks[e.ticksBefore - 1].values[1] : 0.0;
        const double z = e.ticksBefore ? t.ticks[e.ticksBefore - 1].values[3] : 0.0;
        EXPECT_NEAR(e.x, x, 5e-4) << e.code;
        EXPECT_NEAR(e.z, z, 5e-4) << e.code;
    }
    EXPECT_EQ(lines[lines.size() - 2].text.rfind("102,", 0), 0u) << lines[lines.size() - 2].text;
    EXPECT_EQ(t.events[1].ticksBefore + 1, t.ticks.size())
        << "the run ends with the tick in which the route is done";
    EXPECT_TRUE(AISwitches().HasNet) << "the game's own switch is kept";

    // The same data again gives the same bytes.
    const fs::path again = dir / "again.txt";
    RunTo(again);
    EXPECT_EQ(Bytes(again), Bytes(out));
}

TEST_F(AITestRun, AFailedLoadAlertsAndKeepsTheData)
{
    LoadDb(Write("walk.xml", kWalkFile));
    for (const char* bad : {"absent.xml", "broken.xml", "empty.xml"})
    {
        hooks.Reset();
        if (std::string(bad) == "broken.xml")
            Write(bad, "<aitest><config>");
        else if (std::string(bad) == "empty.xml")
            Write(bad, "<aitest/>");
        LoadDb((dir / bad).string());
        ASSERT_EQ(hooks.boxes.size(), 1u) << bad;
        EXPECT_NE(hooks.boxes[0].find("ai err 1"), std::string::npos) << hooks.boxes[0];
    }
    const fs::path out = dir / "trace.txt";
    RunTo(out);
    const std::vector<Line> lines = ReadLines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "10000,0,0,0,0,0,-2,") << "the first file's data is still there";
    EXPECT_EQ(Parse(lines).events.size(), 2u);
}

TEST_F(AITestRun, LoadingTwiceDoublesEverySelection)
{
    const std::string file = Write("walk.xml", kWalkFile);
    LoadDb(file);
    LoadDb(file);
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_EQ(TestData::Root().Select("config").Select("seq").children.size(), 4u);
    EXPECT_EQ(TestData::Root().Select("statedef").children.size(), 2u);

    const fs::path out = dir / "trace.txt";
    RunTo(out);
    const std::vector<Line> lines = ReadLines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "10000,0,0,0,0,0,-2,0,0,0,0,0,-2,");
    // The route goes there, back and there again: one set-out and one
    // arrival per node, and it ends where the first run ended.
    const Trace t = Parse(lines);
    std::vector<int> codes;
    for (const Trace::Event& e : t.events)
        codes.push_back(e.code);
    EXPECT_EQ(codes, (std::vector<int>{1000, 102, 1000, 102, 1000, 102}));
    ASSERT_FALSE(t.ticks.empty());
    EXPECT_NEAR(t.ticks.back().values[3], -2.0, 0.1);
}

TEST_F(AITestRun, AResultFileThatCannotBeOpenedGetsNothingAndTheRunEnds)
{
    LoadDb(Write("walk.xml", kWalkFile));
    const fs::path out = dir / "no such folder" / "trace.txt";
    RunTo(out);
    EXPECT_FALSE(fs::exists(out.parent_path()));
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_GT(harness->Ticks(), 0);
    EXPECT_LT(harness->Ticks(), AITest::kTickLimit) << "ended by the route, not the limit";
}

TEST_F(AITestRun, WithoutTestDataTheRunEndsAtTheTickLimit)
{
    const fs::path out = dir / "trace.txt";
    RunTo(out);
    EXPECT_EQ(harness->Ticks(), AITest::kTickLimit);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("ai err 2"), std::string::npos) << hooks.boxes[0];
    const std::vector<Line> lines = ReadLines(out);
    ASSERT_EQ(lines.size(), size_t(AITest::kTickLimit) + 1) << "closed with every tick line written";
    EXPECT_EQ(lines[0].text, "10000,");
    EXPECT_EQ(lines.back().text, "1,0.000,0,0.000,0.000000");
}

TEST_F(AITestRun, WithoutAPathTheTraceGoesBesideTheProgram)
{
    const fs::path beside = fs::path(qfxGetProgramFolder()) / "testai.txt";
    EXPECT_EQ(AITest::DefaultResultPath(), beside.string());
    std::error_code ec;
    fs::remove(beside, ec);
    LoadDb(Write("walk.xml", kWalkFile));
    Run("t.runtest();");
    const std::vector<Line> lines = ReadLines(beside);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "10000,0,0,0,0,0,-2,");
    fs::remove(beside, ec);
}
} // namespace
