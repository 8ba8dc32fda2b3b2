// The offset timelines: frame offsets are the covered parts of the segment
// values, so a whole run adds up to the values whatever the frames; pauses
// hold everything but the position interpolation; the up timeline tells
// its owner when a rise starts and ends.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gamelib/cbody/posmgr/offtimeline.h"
#include "upoffcallback.h"

namespace
{
// Must outlive the timeline that points to it, because a timeline destroyed during a rise still
// calls OnUpOffEnd. The tests therefore declare it first.
struct UpCalls : UpOffCallBack
{
    std::vector<char> log; // 'S' start, 'E' end
    void OnUpOffStart() override { log.push_back('S'); }
    void OnUpOffEnd() override { log.push_back('E'); }
};

// Works on the caller's timeline, so a second call carries on from where the first one stopped.
std::vector<float> angleFrames(OffsetTimeLines& t, const std::vector<int>& frames)
{
    std::vector<float> out;
    for (int dt : frames)
    {
        t.Update(dt);
        out.push_back(t.FrameAngle());
    }
    return out;
}
} // namespace

TEST(OffsetTimeLines, AngleKeysSpreadTheTurnEvenlyAndStopAtTheLastKey)
{
    OffsetTimeLines t;
    const float d = 1.5f;
    t.AddAngle(0, 0);
    t.AddAngle(300, d);
    std::vector<float> got = angleFrames(t, {100, 100, 100, 100});
    ASSERT_EQ(got.size(), 4u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], d / 3, 1e-6) << "frame " << i;
    EXPECT_EQ(got[3], 0.0f);
    EXPECT_NEAR(t.Angle().Accumulated(), d, 1e-6);
    EXPECT_TRUE(t.Angle().Finished());
    // A third key turns on from where the second left off.
    t.AddAngle(400, d + 1.0f);
    // The earlier frames added up to 400 ms, yet the new key at 400 still plays in full: time on
    // this line stopped at the last key, 300. The added turn of 1.0 over 100 ms gives 0.5 per 50
    // ms.
    got = angleFrames(t, {50, 50, 50});
    EXPECT_NEAR(got[0], 0.5f, 1e-6);
    EXPECT_NEAR(got[1], 0.5f, 1e-6);
    EXPECT_EQ(got[2], 0.0f);
}

// Each frame gets value * covered ms / segment length. In the first case the first 150 ms take all
// of the 10 and 50 of the 200 ms of the 20, so 10 + 5; the next frame takes the other 150 ms, 15.
// In the last case frames of 60 ms cover 0, 20, 60 and 20 ms of a 100 ms segment worth 10: 0, 2,
// 6, 2.
TEST(OffsetTimeLines, SegmentMeasuresAndCoveredParts)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> segs; // (start, end), values 10, 20, ...
        std::vector<int> frames;
        std::vector<float> x; // root-motion x of each frame
    };
    const std::vector<Case> cases = {
        {"a frame spanning two segments adds the covered part of each",
         {{0, 100}, {100, 300}},
         {150, 150},
         {10 + 5, 15}},
        {"a segment shorter than the gap to the next key stops adding at its end",
         {{0, 50}, {200, 300}},
         {100, 100, 100, 100},
         {10, 0, 20, 0}},
        {"a step past the end of the last segment adds only what lies inside it",
         {{0, 300}},
         {250, 250, 250},
         {10 * 250.0f / 300, 10 * 50.0f / 300, 0}},
        {"a first key later than 0 adds nothing before it", {{100, 200}}, {60, 60, 60, 60}, {0, 2, 6, 2}},
    };
    for (const Case& c : cases)
    {
        OffsetTimeLines t;
        float v = 10;
        for (auto [s, e] : c.segs)
        {
            t.AddRootMotion(s, e, v, 0);
            // Every segment gets a different value, so a part credited to the wrong segment shows
            // in the sum.
            v += 10;
        }
        for (size_t i = 0; i < c.frames.size(); ++i)
        {
            t.Update(c.frames[i]);
            EXPECT_NEAR(t.FrameOffset().x, c.x[i], 1e-4) << c.what << ", frame " << i;
        }
    }
}

// The height of 5 makes the line count as having values, but a length of zero leaves no time to
// spread it over. It must give exactly 0, not a division by zero, and the owner hears neither
// start nor end.
TEST(OffsetTimeLines, AZeroLengthLastUpSegmentAddsNothingAndIsFinishedAtOnce)
{
    UpCalls calls;
    OffsetTimeLines t(&calls);
    t.AddUp(0, 0, 5.0f, false);
    EXPECT_TRUE(t.Up().HasValues());
    t.Update(16);
    EXPECT_EQ(t.FrameOffset().y, 0.0f);
    EXPECT_TRUE(t.Up().Finished());
    t.Update(16);
    EXPECT_EQ(t.Up().Accumulated(), 0.0f);
    EXPECT_TRUE(calls.log.empty());
}

TEST(OffsetTimeLines, AKeyAtAnExistingStartReplacesDurationAndValue)
{
    OffsetTimeLines t;
    t.AddRootMotion(0, 100, 4, 0);
    t.AddRootMotion(0, 200, 8, 2);
    ASSERT_EQ(t.RootMotion().Keys().size(), 1u);
    // The second and third arguments of AddRootMotion are start and end; the key stores the
    // difference, 200 - 0.
    EXPECT_EQ(t.RootMotion().Keys()[0].duration, 200);
    EXPECT_EQ(t.RootMotion().Values()[0].x, 8.0f);
    EXPECT_EQ(t.RootMotion().Touched(), 0);
    // Plan keys: the total length is the second key's, not the sum.
    t.AddPlan(0, 100, 3, 0);
    // Replacing must take the old length out of the total before adding the new one: 3 becomes 5,
    // not 8. The separate key at 200 then brings it to 7.
    t.AddPlan(0, 100, 5, 0);
    EXPECT_EQ(t.Plan().Keys().size(), 1u);
    EXPECT_FLOAT_EQ(t.Plan().TotalLength(), 5.0f);
    t.AddPlan(200, 300, 2, 0);
    EXPECT_FLOAT_EQ(t.Plan().TotalLength(), 7.0f);
    // A key between two others goes between them, with its own value.
    t.AddRootMotion(-50, 0, 1, 0);
    t.AddRootMotion(500, 600, 3, 0);
    t.AddRootMotion(300, 400, 2, 0);
    std::vector<int> starts;
    std::vector<float> xs;
    for (size_t i = 0; i < t.RootMotion().Keys().size(); ++i)
    {
        starts.push_back(t.RootMotion().Keys()[i].start);
        xs.push_back(t.RootMotion().Values()[i].x);
    }
    // Keys stay sorted by start whatever the order they were added in, and the values move along
    // with them.
    EXPECT_EQ(starts, (std::vector<int>{-50, 0, 300, 500}));
    EXPECT_EQ(xs, (std::vector<float>{1, 8, 2, 3}));
    // Touched gives the index of the key written last: 300 went in between 0 and 500, at index 2.
    EXPECT_EQ(t.RootMotion().Touched(), 2);
    // A negative duration is 0.
    EXPECT_EQ(t.RootMotion().InsertKey(700, -5), 4);
    EXPECT_EQ(t.RootMotion().Keys()[4].duration, 0);
}

// The angle is in degrees, and the direction is (cos g, sin g) in x and z with g = -angle - 90
// degrees. For 90, g is -180 degrees, which gives (-1, 0) and with length 2 an offset of (-2, 0).
TEST(OffsetTimeLines, PlanKeysMoveTowardTheirAngle)
{
    struct Case
    {
        float angle;
        float dx, dz;
    };
    for (const Case& c : std::vector<Case>{{0, 0, -2}, {90, -2, 0}, {180, 0, 2}, {-90, 2, 0}})
    {
        OffsetTimeLines t;
        t.AddPlan(0, 100, 2, c.angle);
        t.Update(100);
        EXPECT_NEAR(t.FrameOffset().x, c.dx, 1e-5) << c.angle;
        EXPECT_NEAR(t.FrameOffset().z, c.dz, 1e-5) << c.angle;
        EXPECT_NEAR(t.PlanTime(), 100, 1e-6);
    }
}

// Each line is given an axis of its own, so one offset shows them all: the plan at 180 degrees
// moves along z only, root motion along x only and the lift along y. The pause covers the second
// and third frame.
TEST(OffsetTimeLines, APauseHoldsEverythingButThePositionInterpolation)
{
    OffsetTimeLines t;
    t.AddPlan(0, 400, 4, 180); // dz +1 per 100 ms
    t.AddUp(0, 400, 8, false); // +2 per 100 ms
    t.AddAngle(0, 0);
    t.AddAngle(400, 0.4f);              // +0.1 per 100 ms
    t.AddRootMotion(0, 400, 40, 0);     // x +10 per 100 ms
    t.AddPush(0, 600, MyVec3(0, 6, 0)); // +1 per 100 ms, never held
    t.AddPause(100, 300);
    struct Frame
    {
        float z, y, angle, x, push;
    };
    // The held lines need 400 ms of playing plus 200 ms of pause, so they end with the sixth
    // frame. The push, 600 ms long and never held, ends there too, and the seventh frame is all
    // zeros.
    const std::vector<Frame> want = {
        {1, 2, 0.1f, 10, 1}, {0, 0, 0, 0, 1},     {0, 0, 0, 0, 1}, {1, 2, 0.1f, 10, 1},
        {1, 2, 0.1f, 10, 1}, {1, 2, 0.1f, 10, 1}, {0, 0, 0, 0, 0},
    };
    for (size_t i = 0; i < want.size(); ++i)
    {
        t.Update(100);
        EXPECT_NEAR(t.FrameOffset().z, want[i].z + 0, 1e-4) << "frame " << i;
        EXPECT_NEAR(t.FrameOffset().y, want[i].y, 1e-4) << "frame " << i;
        EXPECT_NEAR(t.FrameAngle(), want[i].angle, 1e-5) << "frame " << i;
        EXPECT_NEAR(t.FrameOffset().x, want[i].x, 1e-3) << "frame " << i;
        EXPECT_NEAR(t.FramePush().y, want[i].push, 1e-4) << "frame " << i;
    }
    EXPECT_FLOAT_EQ(t.TimeScale(), 1.0f);
    // Plan time leaves out the pause but runs on past the last key: 700 - 200 = 500, although the
    // plan is only 400 long.
    EXPECT_NEAR(t.PlanTime(), 500, 1e-3);
    // Clearing the pause lets the rest play on at once.
    t.Clear(4);
    // Kind 4 is the pause; its end time must go back to 0 along with its keys.
    EXPECT_TRUE(t.Pause().Empty());
    EXPECT_EQ(t.PauseEnd(), 0.0f);
}

// The size of the height decides, not its sign: 0.0009 counts as no value, -0.0011 does. Two
// segments in a row make one rise, so there is a single start and a single end.
TEST(OffsetTimeLines, TheUpTimelineCallsBackOnlyWhenItHasValues)
{
    struct Case
    {
        const char* what;
        float height;
        std::vector<char> calls;
    };
    for (const Case& c : std::vector<Case>{{"within 0.001", 0.0009f, {}},
                                           {"below -0.001", -0.0011f, {'S', 'E'}},
                                           {"a rise", 3.0f, {'S', 'E'}}})
    {
        UpCalls calls;
        OffsetTimeLines t(&calls);
        t.AddUp(0, 200, c.height, false);
        t.AddUp(200, 300, -c.height / 2, false);
        for (int i = 0; i < 6; ++i)
            t.Update(100);
        EXPECT_EQ(calls.log, c.calls) << c.what;
    }
    // Started, then cleared: the end is told first; a restart while running
    // ends it too and starts it again on the next frame.
    UpCalls calls;
    {
        // The inner scope ends the timeline's life before calls, so the log can be checked after
        // the destructor has run.
        OffsetTimeLines t(&calls);
        t.AddUp(0, 300, 3.0f, false);
        t.Update(50);
        EXPECT_EQ(calls.log, (std::vector<char>{'S'}));
        // The rate is height per millisecond: 3 / 300 = 0.01.
        EXPECT_NEAR(t.Up().LastRate(), 0.01f, 1e-7);
        t.Restart(1);
        // Restart reports the end at once but no new start; that waits for the next Update, which
        // is why the log gains its 'S' only after it.
        EXPECT_EQ(calls.log, (std::vector<char>{'S', 'E'}));
        t.Update(50);
        EXPECT_EQ(calls.log, (std::vector<char>{'S', 'E', 'S'}));
        // Clearing a running line must report the end before its keys go, or the owner would be
        // left in a rise that never ends.
        t.Clear(1);
        EXPECT_EQ(calls.log, (std::vector<char>{'S', 'E', 'S', 'E'}));
        EXPECT_FALSE(t.Up().HasValues());
        t.AddUp(0, 300, 3.0f, false);
        t.Update(10);
    }
    // Destroyed while running: the owner hears the end.
    EXPECT_EQ(calls.log, (std::vector<char>{'S', 'E', 'S', 'E', 'S', 'E'}));
}

TEST(OffsetTimeLines, RandomFrameSizesSumToTheSegmentValues)
{
    // The fixed seed makes a failure repeatable. The generator lives outside the loop, so each run
    // still gets other frame sizes.
    std::mt19937 rng(158);
    for (int run = 0; run < 20; ++run)
    {
        OffsetTimeLines t;
        t.AddPlan(0, 700, 5.0f, 30.0f);
        t.AddPlan(900, 1200, 2.0f, -45.0f);
        t.AddUp(100, 400, 2.5f, false);
        t.AddUp(400, 650, -2.5f, false);
        t.AddAngle(50, 0);
        t.AddAngle(500, 1.0f);
        t.AddAngle(1300, -0.5f);
        t.AddRootMotion(0, 333, 1.0f, 2.0f);
        t.AddRootMotion(333, 1001, -3.0f, 0.5f);
        t.AddPush(10, 777, MyVec3(1, 2, 3));
        // Odd runs add a pause, which must delay the movement without changing the sums.
        if (run % 2)
            t.AddPause(200, 450);
        MyVec3 off, push;
        float ang = 0;
        std::uniform_int_distribution<int> frame(1, 70);
        // The last key is at 1300 ms and the pause adds 250, so everything has finished by 1550.
        // Keep the 2000 above that sum when changing keys, or the totals come up short.
        for (int elapsed = 0; elapsed < 2000;)
        {
            int dt = frame(rng);
            elapsed += dt;
            t.Update(dt);
            off += t.FrameOffset();
            push += t.FramePush();
            ang += t.FrameAngle();
        }
        // The plan angles 30 and -45 degrees as directions in radians, by the rule -angle - 90
        // degrees.
        const float g1 = -30.0f * 3.14159265f / 180 - 3.14159265f / 2;
        const float g2 = 45.0f * 3.14159265f / 180 - 3.14159265f / 2;
        EXPECT_NEAR(off.x, 5 * std::cos(g1) + 2 * std::cos(g2) + 1 - 3, 1e-3) << run;
        EXPECT_NEAR(off.z, 5 * std::sin(g1) + 2 * std::sin(g2) + 2 + 0.5f, 1e-3) << run;
        // The lift goes up by 2.5 and down by 2.5, so the total is 0.
        EXPECT_NEAR(off.y, 0, 1e-4) << run;
        // Only the last angle minus the first counts: the way up to 1.0 in between cancels out.
        EXPECT_NEAR(ang, -0.5f, 1e-4) << run;
        EXPECT_NEAR(push.x, 1, 1e-4) << run;
        EXPECT_NEAR(push.y, 2, 1e-4) << run;
        EXPECT_NEAR(push.z, 3, 1e-4) << run;
        // The accumulated offset holds the plan and root motion but not the push, whose x of 1
        // would show here.
        EXPECT_NEAR(t.AccumulatedOffset().x, off.x, 1e-3) << run;
    }
}

// The kind numbers used here are 0 for the plan, 2 for the angle and 3 for root motion; other
// tests use 1 for the lift and 4 for the pause.
TEST(OffsetTimeLines, ClearRestartAndScaleByKind)
{
    OffsetTimeLines t;
    t.AddPlan(0, 100, 1, 180);
    t.AddAngle(0, 0);
    t.AddAngle(100, 1.0f);
    t.AddRootMotion(0, 100, 2, 0);
    t.Update(100);
    EXPECT_TRUE(t.RootMotion().Finished());
    EXPECT_FALSE(t.RootMotionRunning());
    // Replayed from 0 with the keys kept.
    t.Restart(2);
    t.Restart(3);
    // Scaling changes the stored values and not the times: the turn grows from 1 to 2 and root
    // motion shrinks from 2 to 1, both still over 100 ms.
    t.Scale(2, 2.0f);
    t.Scale(3, 0.5f);
    EXPECT_TRUE(t.RootMotionRunning());
    EXPECT_FLOAT_EQ(t.AngleSum(), 2.0f);
    t.Update(100);
    EXPECT_NEAR(t.FrameAngle(), 2.0f, 1e-6);
    EXPECT_NEAR(t.FrameOffset().x, 1.0f, 1e-6);
    EXPECT_NEAR(t.FrameOffset().z, 0.0f, 1e-6); // the plan was not restarted
    // Kind 0 drops the plan with its time and accumulated offset.
    EXPECT_GT(t.PlanTime(), 0);
    t.Clear(0);
    EXPECT_TRUE(t.Plan().Empty());
    EXPECT_EQ(t.Plan().TotalLength(), 0.0f);
    EXPECT_EQ(t.PlanTime(), 0.0f);
    // The sum is shared: x had gained 2 and then 1 from root motion, and clearing the plan drops
    // that as well.
    EXPECT_EQ(t.AccumulatedOffset().x, 0.0f);
    // Unknown kinds do nothing.
    t.Clear(6);
    t.Restart(-1);
    t.Scale(5, 9.0f);
    EXPECT_FALSE(t.Angle().Empty());
    // An empty set plays nothing.
    OffsetTimeLines empty;
    // With no keys there is no length to divide by; all offsets must stay exactly 0.
    empty.Update(1000);
    EXPECT_EQ(empty.FrameOffset().x + empty.FrameOffset().y + empty.FrameOffset().z + empty.FrameAngle(),
              0.0f);
}

// The body-space offset (1, 0) turned by a yaw of 90 degrees becomes (0, -1) in x and z. The push
// is already in world space and is added unturned, so z is -1 + 5.
TEST(OffsetTimeLines, WorldOffsetTurnsTheBodySpaceOffsetAndAddsThePush)
{
    OffsetTimeLines t;
    t.AddRootMotion(0, 100, 1, 0);
    t.AddPush(0, 100, MyVec3(0, 0, 5));
    t.Update(100);
    const float yaw = 3.14159265f / 2;
    MyVec3 w = t.WorldOffset(yaw);
    EXPECT_NEAR(w.x, 0, 1e-6);
    EXPECT_NEAR(w.z, -1 + 5, 1e-6);
}

TEST(OffsetTimeLines, KeysAtTheEndsOfTheAxisStayOnItAndAPauseEndingAtZeroKeepsTheScale)
{
    OffsetTimeLines t;
    // End minus start is about 4.29 billion here, more than an int can hold, so the duration has
    // to be limited. The next key ends before it starts, and the third ends exactly on the largest
    // int.
    t.AddRootMotion(-2147483000, 2147483000, 1, 0);
    t.AddUp(2147483000, -2147483000, 1, false);
    t.AddPlan(2147483600, 2147483647, 1, 0);
    for (const auto* keys : {&t.RootMotion().Keys(), &t.Up().Keys(), &t.Plan().Keys()})
        for (const TimeLineBase::Key& k : *keys)
        {
            EXPECT_GE(k.duration, 0);
            // Added in 64 bits, since the check itself would overflow in 32 if a key broke the
            // rule.
            EXPECT_LE(int64_t(k.start) + k.duration, int64_t(INT32_MAX));
        }
    t.Update(1000);
    EXPECT_TRUE(std::isfinite(t.FrameOffset().x));
    // A pause from 0 to 0 would make the scale 0 / 0.
    t.AddPause(0, 0);
    // The scale stays exactly 1, and the next Update must still give a finite offset: a NaN taken
    // in once would spread into later sums.
    EXPECT_EQ(t.TimeScale(), 1.0f);
    t.Update(16);
    EXPECT_TRUE(std::isfinite(t.FrameOffset().x));
}

// The segment multiplies the movement made inside it and leaves the clock alone. With 3.0 over 100
// to 300 ms the plan gives 1 + 2 * 3 + 1 = 8, more than its own length of 4, and the lift gives 2
// + 4 * 3 + 2 = 16.
TEST(OffsetTimeLines, AScaleSegmentScalesTheMovementOverItsTimeOnly)
{
    struct Case
    {
        const char* what;
        int start, end;
        float value;
        std::vector<int> frames;
        float z; // total plan offset after the frames
        float y; // total up offset
    };
    // The plan moves +1 z and the lift +2 y per 100 ms over 400 ms.
    const std::vector<Case> cases = {
        {"whole run halved", 0, 400, 0.5f, {100, 100, 100, 100}, 2.0f, 4.0f},
        {"first half held", 0, 200, 0.0f, {100, 100, 100, 100}, 2.0f, 4.0f},
        {"frames straddle the bounds", 50, 250, 0.0f, {75, 75, 75, 75, 100}, 2.0f, 4.0f},
        {"one frame over all", 100, 300, 3.0f, {400}, 8.0f, 16.0f},
        {"an empty segment scales nothing", 200, 200, 0.0f, {100, 100, 100, 100}, 4.0f, 8.0f},
    };
    for (const Case& c : cases)
    {
        OffsetTimeLines t;
        t.AddPlan(0, 400, 4, 180);
        t.AddUp(0, 400, 8, false);
        t.AddAngle(0, 0);
        t.AddAngle(400, 0.4f);
        t.AddPush(0, 400, MyVec3(4, 0, 0));
        // For the straddling case 200 of the 400 ms are held, so half of each movement is left: 2
        // and 4. Frames of 75 ms cross both bounds, so each one must be split there and not scaled
        // as a whole.
        t.SetScaleSegment(c.start, c.end, c.value);
        float z = 0, y = 0, angle = 0, push = 0;
        for (int dt : c.frames)
        {
            t.Update(dt);
            z += t.FrameOffset().z;
            y += t.FrameOffset().y;
            angle += t.FrameAngle();
            push += t.FramePush().x;
        }
        EXPECT_NEAR(z, c.z, 1e-4) << c.what;
        EXPECT_NEAR(y, c.y, 1e-4) << c.what;
        EXPECT_NEAR(angle, 0.4f, 1e-5) << c.what << ": the turn is not scaled";
        EXPECT_NEAR(push, 4.0f, 1e-4) << c.what << ": the push is not scaled";
        // Holds for the empty segment as well, which never covers any time.
        EXPECT_FALSE(t.ScaleSegmentActive()) << c.what;
    }
}
