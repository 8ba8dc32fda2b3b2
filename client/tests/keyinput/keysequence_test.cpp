// Key sequences: the key and timing texts with their repairs, and the matcher
// driven through a function-key state on the window layer's fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "functionkeystate.h"
#include "keysequence.h"
#include "winheadless.h"
#include "wintime.h"

namespace
{
using platform_win::AdvanceClock;
using platform_win::UseFakeClock;
using platform_win::UseRealClock;

struct StepText
{
    uint32_t d, a, b, c;
    int e;
    bool operator==(const StepText&) const = default;
};

std::vector<StepText> Steps(const char* text)
{
    std::vector<StepText> out;
    for (const KeyStep& s : ParseKeyText(text))
        out.push_back({s.releaseMask, s.pressMask, s.longMask, s.heldMask, s.dirCondition});
    return out;
}

TEST(KeyText, StepsTokensAndTheirRepairs)
{
    const struct
    {
        const char* text;
        std::vector<StepText> steps;
    } cases[] = {
        {"0a", {{0, 1, 0, 0, 10}}},
        {"0a/0a", {{0, 1, 0, 0, 10}, {0, 1, 0, 0, 10}}},
        {"3c&5a", {{0, 1u << 5, 0, 1u << 3, 10}}},
        {"6a&6b", {{0, 1u << 6, 1u << 6, 0, 10}}},
        {"16a&11e", {{0, 1u << 16, 0, 0, 11}}},
        {"2d", {{1u << 2, 0, 0, 0, 10}}},
        {" 1a &\t2c\r //  3d ", {{0, 1u << 1, 0, 1u << 2, 10}, {1u << 3, 0, 0, 0, 10}}},
        {"1a&&2a", {{0, 6, 0, 0, 10}}},
        // Numbers above 30 count as 31, negatives keep their low five bits.
        {"30a&31a&40a", {{0, (1u << 30) | (1u << 31), 0, 0, 10}}},
        {"99999999999999999999999a", {{0, 1u << 31, 0, 0, 10}}},
        {"-1a", {{0, 1u << 31, 0, 0, 10}}},
        // Other letters and bare letters are ignored; empty steps dropped.
        {"7q&2a", {{0, 1u << 2, 0, 0, 10}}},
        {"a/zz/5e", {}},
        {"4e&1a/", {{0, 2, 0, 0, 4}}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Steps(c.text), c.steps) << c.text;
    EXPECT_TRUE(ParseKeyText(nullptr).empty());
}

TEST(TimingText, WindowsAreRepairedAndTraced)
{
    const std::string lone = "序列0a/1a , %s,时间序列有问题：只有一个并且iMaxTime <= 0\n";
    const std::string negMin = "序列0a/1a , %s,时间序列有问题：有2个并且iMinTime<0\n";
    const std::string maxLow = "序列0a/1a , %s,时间序列有问题：有2个并且iMaxTime<=iMinTime\n";
    const struct
    {
        const char* text;
        size_t gaps;
        std::vector<int> windows;
        std::vector<std::string> traces;
    } cases[] = {
        {"100#400", 1, {100, 400}, {}},
        {"300", 1, {0, 300}, {}},
        {"", 2, {0, 1000, 0, 1000}, {}},
        {"0", 1, {0, 1000}, {lone}},
        {"-7", 1, {0, 1000}, {lone}},
        {"-5#300", 1, {0, 300}, {negMin}},
        {"300#200", 1, {300, 700}, {maxLow}},
        {"500#500", 1, {500, 1000}, {maxLow}},
        // Raised by 500, so a far-off minimum stays above the maximum.
        {"2000#100", 1, {2000, 600}, {maxLow}},
        {"-10#-20", 1, {0, 480}, {negMin, maxLow}},
        {"100/200/300", 1, {0, 100}, {}},
        {"100//", 3, {0, 100, 0, 1000, 0, 1000}, {}},
        {" 50 # 90 ", 1, {50, 90}, {}},
        {"9999999999999#99999999999999", 1, {2147483647, 2147483647}, {maxLow}},
        {"100#400", 0, {}, {}},
    };
    for (const auto& c : cases)
    {
        std::vector<std::string> traces;
        EXPECT_EQ(ParseTimeText("0a/1a", c.text, c.gaps, &traces), c.windows) << c.text;
        std::vector<std::string> expected;
        for (const std::string& t : c.traces)
        {
            const size_t at = t.find("%s");
            expected.push_back(t.substr(0, at) + c.text + t.substr(at + 2));
        }
        EXPECT_EQ(traces, expected) << c.text;
    }
}

// A function-key state and a matcher fed together, one frame per call.
class Rig
{
public:
    explicit Rig(std::vector<KeySequence> seqs) : m_state(nullptr, nullptr, 50)
    {
        m_matcher.sequences() = std::move(seqs);
    }

    // Advances the clock by ms, then runs a frame with these function keys
    // down; answers the numbers of the sequences that fired.
    std::vector<int> Frame(uint32_t ms, std::initializer_list<int> down)
    {
        AdvanceClock(ms);
        bool v[kFunctionKeyCount] = {};
        for (int k : down)
            v[k] = true;
        m_state.ApplyFunctionKeys(v);
        KeyFrame f;
        f.released = m_state.releasedMask();
        f.pressed = m_state.pressedMask();
        f.held = m_state.heldMask();
        f.direction = m_state.GetDirection8();
        f.directionChange = m_state.directionChange();
        f.pressTimes = m_state.pressTimes();
        std::vector<int> out;
        for (int i : m_matcher.Match(f, timeGetTime()))
            out.push_back(m_matcher.sequences()[size_t(i)].number);
        m_matcher.ClearFired();
        return out;
    }

private:
    FunctionKeyState m_state;
    KeySequenceMatcher m_matcher;
};

KeySequence Seq(const char* keys, const char* times, int number, int priority = 0, int block = 1000)
{
    KeySequence s;
    s.steps = ParseKeyText(keys);
    if (s.steps.size() > 1)
        s.windows = ParseTimeText(keys, times, s.steps.size() - 1, nullptr);
    s.number = number;
    s.priority = priority;
    s.blockTime = block;
    return s;
}

using Fired = std::vector<int>;

class KeySequences : public ::testing::Test
{
protected:
    void SetUp() override { UseFakeClock(100000); }
    void TearDown() override { UseRealClock(); }
};

TEST_F(KeySequences, SecondStepCountsOnlyInsideItsWindow)
{
    {
        SCOPED_TRACE("too early, then in the window");
        Rig r({Seq("0a/1a", "100#400", 7)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        EXPECT_EQ(r.Frame(30, {1}), Fired{}); // 50 ms: ignored, and the press is lost
        EXPECT_EQ(r.Frame(60, {1}), Fired{}); // still held: no new press
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        EXPECT_EQ(r.Frame(90, {1}), Fired{7}); // 200 ms
    }
    {
        SCOPED_TRACE("too late");
        Rig r({Seq("0a/1a", "100#400", 7)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        EXPECT_EQ(r.Frame(390, {1}), Fired{}); // 400 ms: reset
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        EXPECT_EQ(r.Frame(100, {1}), Fired{});
    }
}

TEST_F(KeySequences, SingleKeyWaitsForTheChordItBegins)
{
    {
        SCOPED_TRACE("chord completes: the single key is dropped as its subset");
        Rig r({Seq("0a", "", 1), Seq("0a&1a", "", 2)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0, 1}), Fired{2});
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        EXPECT_EQ(r.Frame(100, {}), Fired{});
    }
    {
        SCOPED_TRACE("chord window passes: the single key fires then");
        Rig r({Seq("0a", "", 1), Seq("0a&1a", "", 2)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{1}); // 30 ms after the press
        EXPECT_EQ(r.Frame(10, {0, 1}), Fired{});
    }
}

TEST_F(KeySequences, CompletedSubsetGivesWay)
{
    Rig r({Seq("5a", "", 1), Seq("3c&5a", "", 2)});
    EXPECT_EQ(r.Frame(10, {3}), Fired{});
    EXPECT_EQ(r.Frame(10, {3, 5}), Fired{2});
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    // Alone, 5 first waits one frame: the press is also the first key of the
    // chord's step, which keeps it while its held key is missing.
    EXPECT_EQ(r.Frame(10, {5}), Fired{});
    EXPECT_EQ(r.Frame(10, {5}), Fired{1});
}

TEST_F(KeySequences, HigherPriorityBlocksLowerForItsBlockTime)
{
    Rig r({Seq("0a", "", 1, 5, 1000), Seq("1a", "", 2, 4, 1000), Seq("2a", "", 3, 5, 1000)});
    EXPECT_EQ(r.Frame(10, {0}), Fired{1});
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(480, {1}), Fired{}); // 500 ms: held back
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(90, {2}), Fired{3}); // same priority still fires
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(980, {1}), Fired{}); // the second block holds until 1600 ms
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(10, {1}), Fired{2}); // 1610 ms
}

TEST_F(KeySequences, ChordGathersWithinItsWindowOnly)
{
    {
        Rig r({Seq("0a&1a", "", 4)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0, 1}), Fired{4}); // 20 ms
    }
    {
        Rig r({Seq("0a&1a", "", 4)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {0}), Fired{}); // 30 ms: gathering ends
        EXPECT_EQ(r.Frame(10, {0, 1}), Fired{});
        EXPECT_EQ(r.Frame(100, {0, 1}), Fired{});
    }
}

TEST_F(KeySequences, LongPressFiresOnceAfterTheLongTime)
{
    Rig r({Seq("6a&6b", "", 9)});
    std::vector<uint32_t> firedAt;
    EXPECT_EQ(r.Frame(10, {6}), Fired{});
    for (uint32_t t = 50; t <= 1000; t += 50)
        if (r.Frame(50, {6}) == Fired{9})
            firedAt.push_back(t);
    EXPECT_EQ(firedAt, std::vector<uint32_t>{300});
    // Released early, nothing fires.
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(10, {6}), Fired{});
    EXPECT_EQ(r.Frame(200, {6}), Fired{});
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(300, {}), Fired{});
}

TEST_F(KeySequences, DirectionConditions)
{
    // 16a&11e and 16a&12e: a direction starts and ends; 4a&2e needs sector 2
    // (function key 3 alone), 4a&9e no direction, 0d a release of key 0.
    Rig r({Seq("16a&11e", "", 11), Seq("16a&12e", "", 12), Seq("4a&2e", "", 20), Seq("5a&9e", "", 30),
           Seq("0d", "", 40)});
    EXPECT_EQ(r.Frame(10, {4}), Fired{});
    EXPECT_EQ(r.Frame(10, {5}), Fired{30});
    EXPECT_EQ(r.Frame(10, {3}), Fired{11});
    EXPECT_EQ(r.Frame(10, {3, 4}), Fired{20});
    EXPECT_EQ(r.Frame(10, {3, 5}), Fired{});
    EXPECT_EQ(r.Frame(100, {}), Fired{12});
    EXPECT_EQ(r.Frame(10, {0}), Fired{11});
    EXPECT_EQ(r.Frame(100, {}), Fired({12, 40}));
}

TEST_F(KeySequences, NoSequencesNoStepsNothingFires)
{
    Rig none({});
    EXPECT_EQ(none.Frame(10, {0, 1, 2}), Fired{});
    Rig empty({Seq("", "", 1), Seq("q/x", "", 2)});
    EXPECT_EQ(empty.Frame(10, {0}), Fired{});
    EXPECT_EQ(empty.Frame(10, {}), Fired{});
}
} // namespace
