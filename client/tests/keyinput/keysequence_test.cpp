// Key sequences: the key and timing texts with their repairs, and the matcher
// driven through a function-key state on the window layer's fake clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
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

// One parsed step reduced to plain values, so that a whole parsed text can be compared with a
// literal list in a single expectation.
struct StepText
{
    // The order is release, press, long press and held keys, then the direction condition below.
    // The case tables fill the fields by position, so reordering them would silently change what
    // each case means.
    uint32_t d, a, b, c;
    int e;
    bool operator==(const StepText&) const = default;
};

// Flattens each KeyStep from ParseKeyText into its comparable form, keeping the order of the
// steps.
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
        // Each number becomes a bit in the mask its letter selects. "3c&5a" gives held 1<<3 and
        // press 1<<5, and "1a&&2a" gives press 2|4 = 6. Without an "e" token the condition is 10,
        // which accepts every direction. A step with only a condition, such as "5e", has no key
        // and is dropped.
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
    // Trace templates: %s stands for the timing text. The three cover a lone value not above zero,
    // a pair with a negative minimum, and a pair whose maximum does not exceed its minimum.
    const std::string lone = "序列0a/1a , %s,时间序列有问题：只有一个并且iMaxTime <= 0\n";
    const std::string negMin = "序列0a/1a , %s,时间序列有问题：有2个并且iMinTime<0\n";
    const std::string maxLow = "序列0a/1a , %s,时间序列有问题：有2个并且iMaxTime<=iMinTime\n";
    const struct
    {
        const char* text;
        // The number of windows asked for, one between each two steps. The result holds two
        // integers per gap: missing parts become 0 to 1000 and surplus parts are ignored, so
        // "100/200/300" with one gap yields only {0, 100}.
        size_t gaps;
        // Minimum and maximum in turn for each gap. "-10#-20" shows both repairs together: the
        // minimum becomes 0, and the maximum becomes -20 + 500 = 480. Values too large for an int
        // stay at 2147483647, even after the raise.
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
        // The expected traces repeat the timing text exactly as given, before its repair, and must
        // come in the order the repairs are made.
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
        // The clock moves first, so the key state and the matcher both work at the new frame's
        // time.
        AdvanceClock(ms);
        // Rebuilt for each frame: a key not listed counts as up. Listing a key in two frames
        // running keeps it held and gives no second press.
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
        // Match answers indexes into the sequence list; the tests compare the numbers given to Seq
        // instead, which do not depend on position.
        for (int i : m_matcher.Match(f, timeGetTime()))
            out.push_back(m_matcher.sequences()[size_t(i)].number);
        m_matcher.ClearFired();
        return out;
    }

private:
    FunctionKeyState m_state;
    KeySequenceMatcher m_matcher;
};

// Builds a sequence from its two texts, leaving the chord window and long-press time at their
// defaults.
KeySequence Seq(const char* keys, const char* times, int number, int priority = 0, int block = 1000)
{
    KeySequence s;
    s.steps = ParseKeyText(keys);
    // Windows lie between steps, so one step needs none and its timing text is not read. The check
    // also keeps an empty list away from size() - 1, which would wrap to a huge count.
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
    // The start is well above zero because the rules use a zero stepStart or chordStart for "not
    // begun".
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
        // A new Rig starts with no keys down and no progress, but the fake clock runs on from the
        // block before.
        Rig r({Seq("0a/1a", "100#400", 7)});
        EXPECT_EQ(r.Frame(10, {0}), Fired{});
        EXPECT_EQ(r.Frame(10, {}), Fired{});
        // The upper bound is excluded: a press exactly 400 ms after the first step is already too
        // late. The sequence is then back at step one, so the later press of key 1 alone cannot
        // complete it.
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
        // Both sequences are complete in this frame, the single key having waited since the last
        // one. Its mask 1 is a proper subset of the chord's 3, so it is discarded and does not
        // fire later.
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
        // The chord gives up in this frame and its gathered press is cleared, so nothing is left
        // for the single key to wait for.
        EXPECT_EQ(r.Frame(10, {0}), Fired{1}); // 30 ms after the press
        // Key 0 is only held by now. The chord needs a fresh press of both keys, so adding key 1
        // does not complete it.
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
    // The chord had no gathering window open, so this frame's empty press mask replaces the
    // remembered one and ends the wait.
    EXPECT_EQ(r.Frame(10, {5}), Fired{1});
}

TEST_F(KeySequences, HigherPriorityBlocksLowerForItsBlockTime)
{
    // The arguments after the number are priority and block time. Sequence 2 has the lower
    // priority, so a firing of either of the others can hold it back.
    Rig r({Seq("0a", "", 1, 5, 1000), Seq("1a", "", 2, 4, 1000), Seq("2a", "", 3, 5, 1000)});
    EXPECT_EQ(r.Frame(10, {0}), Fired{1});
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    // The refused sequence is dropped, not postponed: it does not fire once the block ends, and
    // key 1 must be pressed again.
    EXPECT_EQ(r.Frame(480, {1}), Fired{}); // 500 ms: held back
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    EXPECT_EQ(r.Frame(90, {2}), Fired{3}); // same priority still fires
    EXPECT_EQ(r.Frame(10, {}), Fired{});
    // The first block ended at 1010 ms, so it is sequence 3, fired at 600 ms, that refuses this
    // press at 1590 ms.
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
        // Key 0 has been down since before the reset and gives no new press, so key 1 finds only
        // half the chord.
        EXPECT_EQ(r.Frame(10, {0, 1}), Fired{});
        EXPECT_EQ(r.Frame(100, {0, 1}), Fired{});
    }
}

TEST_F(KeySequences, LongPressFiresOnceAfterTheLongTime)
{
    Rig r({Seq("6a&6b", "", 9)});
    std::vector<uint32_t> firedAt;
    EXPECT_EQ(r.Frame(10, {6}), Fired{});
    // t counts from the press, which was made in the frame before the loop.
    for (uint32_t t = 50; t <= 1000; t += 50)
        if (r.Frame(50, {6}) == Fired{9})
            firedAt.push_back(t);
    // A single entry proves both the moment and that holding on does not repeat it: after firing,
    // the sequence needs a new press.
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
    // Key 4 alone gives no direction, so the sector condition fails here although the key matches.
    EXPECT_EQ(r.Frame(10, {4}), Fired{});
    EXPECT_EQ(r.Frame(10, {5}), Fired{30});
    EXPECT_EQ(r.Frame(10, {3}), Fired{11});
    // The direction began a frame earlier, so no second start is reported, and the press of 4 now
    // meets sector 2.
    EXPECT_EQ(r.Frame(10, {3, 4}), Fired{20});
    EXPECT_EQ(r.Frame(10, {3, 5}), Fired{});
    EXPECT_EQ(r.Frame(100, {}), Fired{12});
    EXPECT_EQ(r.Frame(10, {0}), Fired{11});
    // Both come from one frame, in the order of the sequence list: the direction ends and key 0 is
    // released.
    EXPECT_EQ(r.Frame(100, {}), Fired({12, 40}));
}

TEST_F(KeySequences, NoSequencesNoStepsNothingFires)
{
    Rig none({});
    EXPECT_EQ(none.Frame(10, {0, 1, 2}), Fired{});
    // Neither text yields a step. Such sequences must stay silent without disturbing the matcher.
    Rig empty({Seq("", "", 1), Seq("q/x", "", 2)});
    EXPECT_EQ(empty.Frame(10, {0}), Fired{});
    EXPECT_EQ(empty.Frame(10, {}), Fired{});
}
// The rules written out step by step as the loader describes them, with no
// shortcut: the matcher must agree with it on every frame of random play.
namespace model
{
// A past firing. Until tick + block, inclusive, it refuses sequences of lower priority.
struct Fire
{
    uint32_t tick;
    int priority, block;
};

// Recovers a key number from its mask through a base-2 logarithm. The mask must not be zero; Step
// asks only in long mode, which it enters for a step with a long mask.
int LongKey(uint32_t mask)
{
    const double l = std::log10(double(mask)) / std::log10(2.0);
    int k = int(l);
    // The quotient can fall just below a whole number, and truncation would then lose one. With
    // several bits the result is not always the highest key: mask 15 gives about 3.907 and so
    // counts as 4.
    if (l - double(k) > 0.9)
        ++k;
    return k;
}

// Counts only keys 0 to 20. A step pressing keys 0 and 30 counts as one key here and so opens no
// chord window.
int Keys(uint32_t m)
{
    int n = 0;
    for (int i = 0; i <= 20; ++i)
        n += (m >> i) & 1;
    return n;
}

// Moves one sequence by one frame. A plain return keeps the progress made so far, while Reset()
// starts over. The outcome is left in state for Match: 1 for a completed sequence, 2 for a
// direction start or end.
void Step(KeySequence& q, const KeyFrame& f, uint32_t now)
{
    const int n = int(q.steps.size());
    if (n == 0)
        return;
    // These one-step sequences follow the direction change alone, without looking at key 16. State
    // 2 lets Match fire them without the subset and waiting rules.
    if (n == 1 && q.steps[0].pressMask == (1u << 16) &&
        ((q.steps[0].dirCondition == 11 && f.directionChange == 1) ||
         (q.steps[0].dirCondition == 12 && f.directionChange == 2)))
    {
        q.state = 2;
        return;
    }
    // stepIndex is the last completed step, -1 before the first, so the step awaited is the next
    // one.
    if (q.stepIndex + 1 >= n)
        return q.Reset();
    const KeyStep cur = q.steps[size_t(q.stepIndex + 1)];
    if (q.stepStart == 0)
        q.stepStart = now;
    if (q.stepIndex != -1)
    {
        // Two entries per gap: after step index 1 the window is windows[2] to windows[3].
        const size_t w = size_t(q.stepIndex) * 2;
        // The sums are made in 64 bits, since a window may reach 2147483647 and would wrap a
        // 32-bit tick. A missing window counts as run out.
        if (q.windows.size() < w + 2 || int64_t(q.stepStart) + q.windows[w + 1] <= int64_t(now))
            return q.Reset();
        // Too early, the minimum itself included. Returning before the masks are gathered means a
        // press in this frame is lost.
        if (int64_t(q.stepStart) + q.windows[w] >= int64_t(now))
            return;
    }
    // Without an open chord the masks hold this frame alone; with one they collect over frames, so
    // keys need not go down together.
    if (q.chordStart == 0)
    {
        q.accReleased = f.released;
        q.accPressed = f.pressed;
        q.accHeld = f.held;
    }
    else
    {
        q.accReleased |= f.released;
        q.accPressed |= f.pressed;
        q.accHeld |= f.held;
    }
    // These three checks leave the sequence as it is when the frame has nothing the step could
    // use. The gathered masks are already updated by then, and Match reads accPressed from them.
    if (!cur.heldMask && !cur.longMask && !q.accReleased && !q.accPressed)
        return;
    if (!cur.releaseMask && !q.accHeld && !q.accPressed)
        return;
    if (!cur.releaseMask && !cur.heldMask && !cur.longMask && !q.accPressed)
        return;
    bool matched = false;
    if (q.longMode)
    {
        const int k = LongKey(cur.longMask);
        if (k > 20)
            return;
        const uint32_t pt = k >= 0 && f.pressTimes ? f.pressTimes[k] : 0;
        // The press that already fired is known by its time and cannot fire twice.
        if (pt != 0 && pt == q.lastLongPress)
        {
            if (q.chordStart == 0)
                q.Reset();
            return;
        }
        // Keys from 15 up never complete a long press. Otherwise the time is reached inclusively:
        // a press at 1000 with a long time of 300 matches from 1300.
        if (k >= 15 || pt == 0 || int64_t(now) < int64_t(pt) + q.longTime)
            return;
        q.lastLongPress = pt;
        matched = true;
    }
    else
    {
        if ((q.accReleased & cur.releaseMask) != cur.releaseMask)
            return;
        // A step of releases alone is complete once they are all in.
        if (!cur.pressMask && !cur.longMask && !cur.heldMask)
            matched = true;
        else if ((q.accHeld & cur.heldMask) != cur.heldMask)
            return;
        else if ((q.accPressed & cur.pressMask) == cur.pressMask)
        {
            // The press is only the first half: from the next frame on, the time since the press
            // decides.
            if (cur.longMask)
            {
                q.longMode = true;
                return;
            }
            matched = true;
        }
        else
        {
            // Part of the keys went down. A window opens only if some mask of the step names at
            // least two keys.
            if ((q.accPressed & cur.pressMask) && q.chordStart == 0 &&
                (Keys(cur.pressMask) >= 2 || Keys(cur.longMask) >= 2 || Keys(cur.heldMask) >= 2 ||
                 Keys(cur.releaseMask) >= 2))
                q.chordStart = now;
            // A window of 30 opened at 1000 still gathers at 1020 and is closed at 1030. With a
            // window of 0 it closes at once, so the keys must arrive in one frame.
            if (int64_t(q.chordStart) + int64_t(q.chordWindow) <= int64_t(now) || q.chordWindow == 0)
                q.chordStart = 0;
            if (q.chordStart == 0)
                q.Reset();
            return;
        }
    }
    const int d = f.direction, e = cur.dirCondition;
    // Direction 8 means none. Condition 10 takes anything, 8 any direction, 9 no direction, and
    // other values that exact sector.
    const bool pass = e == 10 ? true : e == 8 ? d != 8 : e == 9 ? d == 8 : e == d;
    if (!matched || !pass)
        return q.Reset();
    q.Advance(now);
    if (q.stepIndex == n - 1)
    {
        // The state is set after the reset, so the mark of completion outlasts the return to the
        // first step.
        q.Reset();
        q.state = 1;
    }
}

// True for a proper subset: 1 of 3, but not 3 of 3. An empty mask would be a subset of any other,
// so the callers rule out zero first.
bool Strict(uint32_t a, uint32_t b)
{
    return a != b && (a & b) == a;
}

// Works in three passes: step every sequence, drop completed subsets, then fire what neither has
// to wait nor is blocked. Both seqs and recent carry over to the next frame.
std::vector<int> Match(std::vector<KeySequence>& seqs, std::vector<Fire>& recent, const KeyFrame& f,
                       uint32_t now)
{
    std::vector<int> fired;
    // Every sequence is stepped before any comparison, because the later passes weigh them against
    // each other as they stand in this same frame.
    for (KeySequence& q : seqs)
        Step(q, f, now);
    auto last = [](const KeySequence& q) { return q.steps.empty() ? KeyStep() : q.steps.back(); };
    for (KeySequence& j : seqs)
    {
        // Release keys are left out of this comparison, though the waiting check below includes
        // them.
        const uint32_t lj = last(j).pressMask | last(j).heldMask;
        if (j.state != 1 || !lj)
            continue;
        for (KeySequence& k : seqs)
        {
            const uint32_t lk = last(k).pressMask | last(k).heldMask;
            // With keys 3 and 5, the mask 32 of "5a" lies within the mask 40 of "3c&5a", so the
            // plain key gives way.
            if (&k != &j && k.state == 1 && lk && Strict(lk, lj))
                k.state = 0;
        }
    }
    for (size_t l = 0; l < seqs.size(); ++l)
    {
        KeySequence& L = seqs[l];
        if (L.state == 1)
        {
            const KeyStep s = last(L);
            const uint32_t kl = s.pressMask | s.heldMask | s.releaseMask;
            bool waits = false;
            for (const KeySequence& m : seqs)
            {
                const size_t next = size_t(m.stepIndex + 1);
                // Only a sequence that has seen a press, and whose next step holds all these keys
                // and more, can make this one wait.
                if (kl && m.accPressed && next < m.steps.size())
                {
                    const KeyStep& ns = m.steps[next];
                    waits = waits || Strict(kl, ns.pressMask | ns.heldMask | ns.releaseMask);
                }
            }
            // State stays 1, so the sequence is tried again next frame and fires once nobody holds
            // it up.
            if (waits)
                continue;
        }
        else if (L.state != 2)
            continue;
        // Cleared before the priority check, so a blocked sequence is lost and not kept for later.
        L.state = 0;
        std::vector<Fire> kept;
        // Starts below zero, so priority 0 can fire when nothing blocks.
        int top = -1;
        for (const Fire& r : recent)
            if (int64_t(r.tick) + r.block >= int64_t(now))
            {
                kept.push_back(r);
                top = std::max(top, r.priority);
            }
        recent = kept;
        // Equal priority passes. The record added below counts at once: a firing of priority 3
        // refuses a priority 2 later in the list in the same frame, even with a block time of 0.
        if (L.priority >= top)
        {
            fired.push_back(int(l));
            recent.push_back({now, L.priority, L.blockTime});
        }
    }
    return fired;
}
} // namespace model

// One random play: sequences built from the tokens, keys flipped over
// frames, the matcher against the model frame by frame. The matcher's
// sequences are read back every compareEvery frames through the const view,
// which leaves its index alone; at editFrame the sequences are reached
// through the mutable view, as a table listener does, and the matcher indexes
// them again in the middle of play.
struct Play
{
    const char* name;
    std::vector<const char*> tokens;
    uint32_t seed;
    int sequences;
    // Used as a divisor, so it must not be zero.
    int compareEvery;
    int editFrame; // -1: none
};

// Matcher and model get equal sequences and the same frames, and each keeps its own progress. A
// failed assertion ends this play only.
void RunPlay(const Play& play)
{
    SCOPED_TRACE(play.name);
    uint32_t r = play.seed;
    // A small generator with a fixed seed, giving 0 to n - 1. The low bits of such a generator
    // repeat quickly, hence the shift. Adding or removing a draw changes all the play that
    // follows.
    auto next = [&r](uint32_t n)
    {
        r = r * 1664525u + 1013904223u;
        return (r >> 8) % n;
    };
    const uint32_t tokenCount = uint32_t(play.tokens.size());
    std::vector<KeySequence> seqs;
    for (int i = 0; i < play.sequences; ++i)
    {
        std::string keys;
        const uint32_t steps = 1 + next(3);
        for (uint32_t s = 0; s < steps; ++s)
        {
            if (s)
                keys += "/";
            const uint32_t parts = 1 + next(3);
            for (uint32_t t = 0; t < parts; ++t)
                keys += std::string(t ? "&" : "") + play.tokens[next(tokenCount)];
        }
        // Numbers 0, 50, 100 get the start of a direction, and 25, 75, 125 its end.
        if (i % 25 == 0)
            keys = i % 50 ? "16a&12e" : "16a&11e";
        KeySequence q;
        q.steps = ParseKeyText(keys.c_str());
        // Two windows cover the longest sequence of three steps: the first from 0-59 to 100-399,
        // the second from 0 to 200-499.
        const std::string times = std::to_string(next(60)) + "#" + std::to_string(100 + next(300)) + "/" +
                                  std::to_string(200 + next(300));
        // Fewer steps may remain than were drawn, since a step with only a direction token is
        // dropped; none at all asks for no gap.
        q.windows = ParseTimeText(keys.c_str(), times.c_str(), q.steps.empty() ? 0 : q.steps.size() - 1,
                                  nullptr);
        q.number = i;
        q.priority = int(next(4));
        q.blockTime = int(next(300));
        // About one sequence in four has no chord window.
        q.chordWindow = next(4) ? 30 : 0;
        q.longTime = 100 + next(300);
        seqs.push_back(q);
    }
    KeySequenceMatcher matcher;
    // A copy: the model goes on changing seqs, and the two must not share progress.
    matcher.sequences() = seqs;
    std::vector<model::Fire> recent;
    FunctionKeyState keys(nullptr, nullptr, 50);
    bool held[kFunctionKeyCount] = {};
    size_t fired = 0;
    for (int frame = 0; frame < 3000; ++frame)
    {
        AdvanceClock(5 + next(40));
        const uint32_t flips = next(4);
        for (uint32_t i = 0; i < flips; ++i)
        {
            const uint32_t k = next(8);
            // The eighth draw stands for key 16. A key drawn twice in a frame flips back and does
            // not change.
            held[k == 7 ? 16 : k] = !held[k == 7 ? 16 : k];
        }
        keys.ApplyFunctionKeys(held);
        KeyFrame f;
        f.released = keys.releasedMask();
        f.pressed = keys.pressedMask();
        f.held = keys.heldMask();
        f.direction = keys.GetDirection8();
        f.directionChange = keys.directionChange();
        f.pressTimes = keys.pressTimes();
        // Read once, so both sides judge the frame by the same time.
        const uint32_t now = timeGetTime();
        const std::vector<int> want = model::Match(seqs, recent, f, now);
        ASSERT_EQ(matcher.Match(f, now), want) << "frame " << frame;
        fired += want.size();
        if (frame == play.editFrame)
        {
            // Drawn once and given to both sides after they have matched the frame, so the new
            // time takes effect for both from the next one.
            const uint32_t longTime = 100 + next(300);
            matcher.sequences()[3].longTime = longTime;
            seqs[3].longTime = longTime;
        }
        if (frame % play.compareEvery != 0)
            continue;
        const std::vector<KeySequence>& got = std::as_const(matcher).sequences();
        for (size_t i = 0; i < seqs.size(); ++i)
        {
            const KeySequence& a = got[i];
            const KeySequence& b = seqs[i];
            // stepStart is compared only after a first step. Before that no window uses it, and
            // the matcher may skip frames in which the model already sets it.
            ASSERT_TRUE(a.state == b.state && a.stepIndex == b.stepIndex && a.accPressed == b.accPressed &&
                        a.accReleased == b.accReleased && a.accHeld == b.accHeld && a.chordStart == b.chordStart &&
                        a.longMode == b.longMode && a.lastLongPress == b.lastLongPress &&
                        (a.stepIndex == -1 || a.stepStart == b.stepStart))
                << "frame " << frame << " sequence " << i << " st " << a.state << "/" << b.state << " idx "
                << a.stepIndex << "/" << b.stepIndex << " accP " << a.accPressed << "/" << b.accPressed << " accR "
                << a.accReleased << "/" << b.accReleased << " accH " << a.accHeld << "/" << b.accHeld << " chord "
                << a.chordStart << "/" << b.chordStart << " long " << a.longMode << "/" << b.longMode << " ll "
                << a.lastLongPress << "/" << b.lastLongPress << " ss " << a.stepStart << "/" << b.stepStart;
        }
        // A single sequence read on its own is as current as the whole view.
        const size_t one = size_t(frame) % seqs.size();
        EXPECT_EQ(matcher.sequence(one).accPressed, seqs[one].accPressed) << "frame " << frame;
    }
    // The play reaches the rules: many sequences fire.
    EXPECT_GT(fired, 300u);
}

TEST_F(KeySequences, TheMatcherAgreesWithTheRuleByRuleModelOverRandomPlay)
{
    // Keys 0-6 and 16 only, so that sequences meet often.
    const std::vector<const char*> all = {"0a", "1a", "2a", "3a", "4a", "5a", "6a", "0c", "1c", "3c",
                                          "0d", "1d", "2d", "5d", "6b", "2b", "3e", "8e", "9e", "0e"};
    // Presses, held keys and releases only: most sequences wait at a plain
    // first step that a frame may skip, and completed ones wait for them.
    const std::vector<const char*> plain = {"0a", "1a", "2a", "3a", "4a", "5a", "6a", "16a", "0c",
                                            "1c", "3c", "5c", "0d", "1d", "2d", "5d", "6d"};
    // After the tokens come the seed, the number of sequences, the interval of comparison and the
    // edit frame. The last play has seed 4 and 260 sequences, is compared every third frame and
    // edited after frame 900.
    const Play plays[] = {
        {"every kind of step, read every frame", all, 99, 150, 1, -1},
        {"plain first steps, read every frame", plain, 7, 150, 1, -1},
        {"plain first steps, read every 7th frame", plain, 31, 200, 7, -1},
        {"plain first steps, reached mid-play", plain, 12, 120, 5, 1500},
        {"every kind, over a hundred sequences a word", all, 4, 260, 3, 900},
    };
    for (const Play& p : plays)
        RunPlay(p);
}
} // namespace
