// Animation loops on a fake clock: loop limits and the ended flag, endless
// loops, timed pauses and holds, random positions, and the clip and scale
// controllers under a loop.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "k3danimate.h"

namespace
{
// The animation underneath: identity mapping, a fixed duration.
class Animation : public AuxIUnknown<Animation, k3d::_AnimateCtrl>
{
public:
    // Starts with a reference count the REF in LoopOver takes over, so the object has to be made
    // with new.
    explicit Animation(int duration) : m_nDuration(duration) {}
    // The identity mapping lets a test read the loop's own arithmetic straight from its position.
    int TransPosition(int position) override { return position; }
    int get_Duration() const override { return m_nDuration; }
    int m_nDuration;
};

// Builds a loop over a fresh animation. The clock is not started here, so a test calls Start
// before it plays frames.
REF<k3d::_AnimateLoop> LoopOver(int duration)
{
    // This local reference ends on return, so the loop has to hold one of its own for later
    // frames.
    REF<Animation> animation(new Animation(duration));
    return REF<k3d::_AnimateLoop>(new k3d::_AnimateLoop(animation));
}

// One step of a script: an operation at a clock value, then what is
// expected of the loop after it.
struct Step
{
    // The same clock value goes to the operation and then to the IsPause and AfterRender checks of
    // the step.
    int64_t now;
    std::function<void(k3d::_AnimateLoop&, int64_t)> op;
    int position;
    int64_t loopCount = -1; // -1: not checked
    // For this field and the next, -1 also means not checked, and the method is then not called at
    // all.
    int isPause = -1;
    int afterRender = -1;
};

// Gives AniLoop the signature of Step::op, so a script can name it directly as an operation.
void Frame(k3d::_AnimateLoop& l, int64_t now)
{
    l.AniLoop(now);
}

// One table row: a loop over an animation of the given duration, started at clock 0, and the steps
// run on it in order. A loopLimit of 0 plays without end.
struct Script
{
    std::string name;
    int duration;
    int loopLimit;
    std::vector<Step> steps;
};
} // namespace

TEST(AnimateLoop, PlaysLimitsPausesAndHoldsAsTheClockSays)
{
    // Makes a pause operation of d milliseconds. A positive d ends by itself, -1 holds until a
    // resume, and 0 cancels a running pause.
    const auto pause = [](int d) { return [d](k3d::_AnimateLoop& l, int64_t now) { l.Pause(now, d); }; };
    const auto resume = [](k3d::_AnimateLoop& l, int64_t now) { l.Resume(now); };
    // A timed pause moves the start forward by its whole length at once: cancelled by pause 0 at
    // 1100, the 300 stay taken and the position is 1100 - 300 = 800. A resume instead returns what
    // is left: after 100 of 300 the start has moved by 100, so 1150 gives 1050. A second pause
    // returns the rest first: 100 used plus 100 new makes 1201 - 200 = 1001. An open hold moves
    // nothing, so its resume jumps to the clock. At its limit the loop stays on 999 instead of
    // wrapping to 0.
    const std::vector<Script> scripts = {
        {"limit 2 over 1000",
         1000,
         2,
         {{1500, Frame, 500, 1, -1, -1},
          {2000, Frame, 999, 2, -1, 1},
          {2000, Frame, 999, 2, -1, 0},
          {5000, Frame, 999, 2, -1, 0}}},
        {"endless", 1000, 0, {{2500, Frame, 500, 0}}},
        {"timed pause of 300 at 1000",
         10000,
         0,
         {{1000, Frame, 1000},
          {1000, pause(300), 1000},
          {1200, Frame, 1000, -1, 1},
          {1300, Frame, 1000, -1, 0},
          {1301, Frame, 1001, -1, 0}}},
        {"resume 100 ms into a pause of 300 gives back 200",
         10000,
         0,
         {{1000, Frame, 1000},
          {1000, pause(300), 1000},
          {1100, Frame, 1000, -1, 1},
          {1100, resume, 1000, -1, 0},
          {1100, Frame, 1000},
          {1150, Frame, 1050}}},
        {"hold at 1000, resume at 3000 jumps",
         10000,
         0,
         {{1000, Frame, 1000},
          {1000, pause(-1), 1000, -1, 1},
          {2000, Frame, 1000, -1, 1},
          {3000, resume, 1000, -1, 0},
          {3000, Frame, 3000}}},
        {"pause 0 cancels without giving time back",
         10000,
         0,
         {{1000, Frame, 1000},
          {1000, pause(300), 1000},
          {1100, pause(0), 1000, -1, 0},
          {1100, Frame, 800},
          {1500, Frame, 1200}}},
        {"a second timed pause replaces the first",
         10000,
         0,
         {{1000, Frame, 1000}, {1000, pause(300), 1000}, {1100, pause(100), 1000}, {1201, Frame, 1001}}},
        {"AppointI holds",
         10000,
         0,
         {{0, [](k3d::_AnimateLoop& l, int64_t) { l.AppointI(250); }, 250, -1, 1},
          {5000, Frame, 250},
          {9000, Frame, 250},
          {9000, resume, 250, -1, 0},
          {9000, Frame, 9000}}},
        {"AppointF holds a fraction",
         1000,
         0,
         {{0, [](k3d::_AnimateLoop& l, int64_t) { l.AppointF(0.25f); }, 250, -1, 1}, {700, Frame, 250}}},
        {"RandomI with range 0 or negative gives the base",
         1000,
         0,
         {{0, [](k3d::_AnimateLoop& l, int64_t now) { l.RandomI(now, 100, 0); }, 100},
          {0, [](k3d::_AnimateLoop& l, int64_t now) { l.RandomI(now, 100, -5); }, 100},
          {10, Frame, 10}}},
        {"a clock before the start gives a negative position", 1000, 0, {{-1500, Frame, -500}}},
        {"the elapsed time is its low 32 bits", 1000, 0, {{(int64_t(1) << 32) + 2500, Frame, 500}}},
    };
    // Every script gets its own loop, so no pause, limit or count carries over from the one
    // before.
    for (const Script& s : scripts)
    {
        REF<k3d::_AnimateLoop> loop = LoopOver(s.duration);
        loop->Start(0);
        loop->loopLimit = s.loopLimit;
        for (size_t i = 0; i < s.steps.size(); ++i)
        {
            const Step& step = s.steps[i];
            const std::string where = s.name + ", step " + std::to_string(i);
            // The operation runs before the checks, and AfterRender is asked last. With a limit of
            // 2 the first frame at 2000 answers 1, and the same frame repeated answers 0: the end
            // is reported once.
            step.op(*loop, step.now);
            EXPECT_EQ(loop->position, step.position) << where;
            if (step.loopCount >= 0)
            {
                EXPECT_EQ(loop->loopCount, step.loopCount) << where;
            }
            if (step.isPause >= 0)
            {
                EXPECT_EQ(loop->IsPause(step.now), step.isPause) << where;
            }
            if (step.afterRender >= 0)
            {
                EXPECT_EQ(loop->AfterRender(step.now), step.afterRender) << where;
            }
        }
    }
}

TEST(AnimateLoop, RandomPositionsStayInTheirRangeAndADurationOfZeroOrLessGivesTheBase)
{
    REF<k3d::_AnimateLoop> loop = LoopOver(1000);
    // The draws are random, so the bounds are checked over many of them. Both ends are allowed:
    // 100 to 100 + 9, and for the fractions 500 to 500 + 10 of a duration of 1000.
    for (int i = 0; i < 200; ++i)
    {
        loop->RandomI(0, 100, 9);
        EXPECT_GE(loop->position, 100);
        EXPECT_LE(loop->position, 109);
        loop->RandomF(0, 0.5f, 0.01f);
        EXPECT_GE(loop->position, 500);
        EXPECT_LE(loop->position, 510);
    }
    for (int duration : {0, -1, -1000})
    {
        REF<k3d::_AnimateLoop> odd = LoopOver(duration);
        for (int i = 0; i < 50; ++i)
        {
            odd->RandomF(0, 0.5f, 0.5f);
            // The random part must add nothing here. The cast cuts toward zero, so -1 gives
            // int(-0.5) = 0 and -1000 gives -500.
            EXPECT_EQ(odd->position, int(float(duration) * 0.5f)) << duration;
        }
    }
}

TEST(AnimateLoop, StartKeepsAndResetClearsTheLimitAndADurationOfZeroGivesTheRawElapsedTime)
{
    REF<k3d::_AnimateLoop> loop = LoopOver(1000);
    loop->loopLimit = 3;
    // An open hold, so that the IsPause check below shows that Start ends it while the limit of 3
    // stays.
    loop->Pause(0, -1);
    loop->Start(100);
    EXPECT_EQ(loop->loopLimit, 3);
    EXPECT_EQ(loop->IsPause(100), 0);
    loop->Reset(100);
    EXPECT_EQ(loop->loopLimit, 0);
    EXPECT_EQ(loop->startTime, 100);

    // With no duration there is nothing to wrap by or to count loops with: the position is the
    // elapsed 12345, and the limit of 2 never reports an end.
    REF<k3d::_AnimateLoop> flat = LoopOver(0);
    flat->Start(0);
    flat->loopLimit = 2;
    flat->AniLoop(12345);
    EXPECT_EQ(flat->position, 12345);
    EXPECT_EQ(flat->AfterRender(12345), 0);
}

TEST(AnimateLoop, ScaleOverAClipMapsTheLoopPositionIntoTheAnimation)
{
    REF<Animation> animation(new Animation(5000));
    REF<k3d::_AnimateClip> clip(new k3d::_AnimateClip(animation));
    clip->start = 300;
    clip->duration = 1000;
    REF<k3d::_AnimateScale> scale(new k3d::_AnimateScale(clip));
    scale->scale = 2.0f;
    EXPECT_EQ(clip->get_Duration(), 1000) << "the inner duration is not asked";
    EXPECT_EQ(scale->get_Duration(), 2000);
    // The scale divides first and the clip then adds its start: 1000 / 2 + 300 = 800, and 1999 / 2
    // is cut to 999, giving 1299.
    EXPECT_EQ(scale->TransPosition(1000), 800);
    EXPECT_EQ(scale->TransPosition(1999), 1299);

    k3d::_AnimateLoop loop(scale);
    loop.Start(0);
    // The loop wraps at the scaled duration of 2000, so 2500 leaves 500, which maps to 500 / 2 +
    // 300 = 550.
    loop.AniLoop(2500);
    EXPECT_EQ(loop.position, 500);
    EXPECT_EQ(loop.ctrl->TransPosition(loop.position), 550);
    // Starts as a non-null pointer, so the null found afterwards must have been written by
    // QueryInterface.
    void* out = &loop;
    EXPECT_EQ(scale->QueryInterface(0, &out), 0);
    EXPECT_EQ(out, nullptr) << "no ids of their own";
}
