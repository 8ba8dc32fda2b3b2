// The animation controller on a fake item clock (the window's frame time):
// pauses and holds, the scale's floor, clipping by fractions, a counted
// loop that ends once, the position played through scale and clip, and the
// argument checks of its script methods.
#include <gtest/gtest.h>

#include <string>

#include "lm3danictrl.h"
#include "lm3dnames.h"
#include "scriptvalue.h"
#include "window.h"

namespace
{
// Each test gets a new controller, parented to a host item and reachable from scripts as "c", with
// the clock at 1000. A position after Start() is therefore the frame's time less 1000.
class AniCtrls : public testing::Test
{
protected:
    void SetUp() override
    {
        // The clock is static and outlives the test, so TearDown puts the old value back for the
        // tests that follow.
        saved = Window::CURTIME;
        Window::CURTIME = 1000;
        host = new Item();
        ctrl = new LM3D_AniCtrl();
        ctrl->setParent(host.get(), nullptr);
        host->setVar("c", ctrl.get());
    }
    void TearDown() override
    {
        // The host's variables go first, since "c" still refers to the controller that is deleted
        // next.
        host->_tidyVar();
        ctrl->del();
        host->del();
        ctrl = nullptr;
        host = nullptr;
        Window::CURTIME = saved;
    }
    // The clock moved to t and the owner's frame step taken.
    void Frame(int64_t t)
    {
        Window::CURTIME = t;
        ctrl->AniLoop();
    }
    void Run(const char* text) { host->scripttxt(text); }
    long Long(const char* name) { return host->getOwnVar(name)->to_long(); }
    double Real(const char* name) { return host->getOwnVar(name)->to_double(); }
    // Goes straight to the script entry point, so a test can look at the error result that running
    // script text through Run() would not hand back.
    script::CFUNRESULT Call(int id, const script::Argument& args)
    {
        return ctrl->script_callfunc(id, args, nullptr);
    }

    script::VREFT<Item> host;
    script::VREFT<LM3D_AniCtrl> ctrl;
    int64_t saved = 0;
};
} // namespace

TEST_F(AniCtrls, AFreshControllerPlaysOneMillisecondEndlessly)
{
    EXPECT_EQ(ctrl->get_OrigDuration(), 1);
    EXPECT_EQ(ctrl->get_ClipStart(), 0);
    EXPECT_EQ(ctrl->get_ClipDuration(), 1);
    EXPECT_FLOAT_EQ(ctrl->get_Scale(), 1.0f);
    EXPECT_EQ(ctrl->get_Loopes(), 0);
    EXPECT_EQ(ctrl->get_Duration(), 1);
    // A loop of 1 ms has 0 as its one position, whatever the clock says, and an endless loop
    // reports no end.
    Frame(1500);
    EXPECT_EQ(ctrl->get_Position(), 0);
    EXPECT_EQ(ctrl->AfterRender(), 0);
}

TEST_F(AniCtrls, PauseWithoutADurationHoldsUntilResume)
{
    // A clip of 10000 ms is longer than the time this test covers, so no position below has
    // wrapped round.
    ctrl->set_OrigDuration(10000);
    ctrl->ClipI(0, 10000);
    Run("c.Start();");
    Frame(1100);
    EXPECT_EQ(ctrl->get_Position(), 100);
    Run("c.Pause();");
    for (int64_t t : {1200, 3000, 5000})
    {
        Frame(t);
        EXPECT_EQ(ctrl->get_Position(), 100) << t;
        EXPECT_EQ(ctrl->IsPause(), 1) << t;
    }
    Run("c.Resume();");
    EXPECT_EQ(ctrl->IsPause(), 0);
    // A hold keeps the picture, not the time line: the clock ran on.
    Frame(5050);
    // 5050 - 1000 = 4050. Had the hold stopped the time line as well, the position would go on
    // from 100.
    EXPECT_EQ(ctrl->get_Position(), 4050);
}

TEST_F(AniCtrls, PauseZeroCancelsATimedPause)
{
    ctrl->set_OrigDuration(10000);
    ctrl->ClipI(0, 10000);
    ctrl->Start();
    Frame(1100);
    Run("c.Pause(500);");
    Frame(1200);
    EXPECT_EQ(ctrl->IsPause(), 1);
    EXPECT_EQ(ctrl->get_Position(), 100);
    Run("c.Pause(0);");
    EXPECT_EQ(ctrl->IsPause(), 0);
    // Running again at once; the pause's time is not given back.
    Frame(1300);
    // The pause has moved the time line back by its full 500 ms although it was cancelled early,
    // so here the position is 1300 - 1000 - 500 = -200. At 1800 it is 300, which is 500 further
    // on.
    const int at = ctrl->get_Position();
    Frame(1800);
    EXPECT_EQ(ctrl->get_Position() - at, 500);
    EXPECT_EQ(ctrl->get_Position(), 300);
}

TEST_F(AniCtrls, AScaleOfZeroOrBelowIsStoredAsTheFloor)
{
    // The third case is positive but still under the floor, so the check is against kMinScale and
    // not merely against zero.
    struct Case
    {
        const char* script;
        float stored;
    } cases[] = {
        {"c.Scale = 0;", LM3D_AniCtrl::kMinScale},
        {"c.Scale = -3;", LM3D_AniCtrl::kMinScale},
        {"c.Scale = 0.000001;", LM3D_AniCtrl::kMinScale},
        {"c.Scale = 0.5;", 0.5f},
        {"c.Scale = 2;", 2.0f},
    };
    for (const Case& c : cases)
    {
        Run(c.script);
        EXPECT_FLOAT_EQ(ctrl->get_Scale(), c.stored) << c.script;
        Run("s = c.Scale;");
        EXPECT_NEAR(Real("s"), c.stored, 1e-9) << c.script;
    }
    // The setter answers the value it stored, not the one it was given.
    EXPECT_FLOAT_EQ(ctrl->set_Scale(-1.0f), LM3D_AniCtrl::kMinScale);
}

TEST_F(AniCtrls, ClipFCutsFractionsOfTheModelsLength)
{
    ctrl->set_OrigDuration(2000);
    // The start is 2000 x 0.5 = 1000 and the length 2000 x 0.25 = 500. At scale 1 the duration
    // equals the clip's length.
    Run("c.ClipF(0.5, 0.25); s = c.ClipStart; d = c.ClipDuration; l = c.Duration;");
    EXPECT_EQ(Long("s"), 1000);
    EXPECT_EQ(Long("d"), 500);
    EXPECT_EQ(Long("l"), 500);
    // The scale stretches the time played: 500 x 2 = 1000 and 500 x 0.5 = 250. The model's own
    // length stays as it was.
    Run("c.Scale = 2; l = c.Duration; c.Scale = 0.5; h = c.Duration; o = c.OrigDuration;");
    EXPECT_EQ(Long("l"), 1000);
    EXPECT_EQ(Long("h"), 250);
    EXPECT_EQ(Long("o"), 2000);
    // Truncated toward zero, also below it.
    ctrl->set_OrigDuration(999);
    ctrl->ClipF(0.5f, -0.5f);
    // 999 x 0.5 = 499.5 becomes 499, and -499.5 becomes -499, where rounding down would give -500.
    EXPECT_EQ(ctrl->get_ClipStart(), 499);
    EXPECT_EQ(ctrl->get_ClipDuration(), -499);
}

TEST_F(AniCtrls, OneLoopStopsAtItsLastPositionAndReportsTheEndOnce)
{
    ctrl->set_OrigDuration(2000);
    ctrl->ClipI(0, 400);
    // Loopes still reads 1 after the start, so Start() does not use up the count.
    Run("c.Loopes = 1; c.Start(); n = c.Loopes;");
    EXPECT_EQ(Long("n"), 1);
    // Started at 1000, the 400 ms loop has its last position, 399, at 1399. At 1400 an endless
    // loop would be back at 0, but the counted one stays at 399 and AfterRender() answers 1 a
    // single time.
    Frame(1399);
    EXPECT_EQ(ctrl->get_Position(), 399);
    EXPECT_EQ(ctrl->AfterRender(), 0);
    Frame(1400);
    EXPECT_EQ(ctrl->get_Position(), 399);
    EXPECT_EQ(ctrl->AfterRender(), 1);
    EXPECT_EQ(ctrl->AfterRender(), 0);
    for (int64_t t : {1500, 2500, 9000})
    {
        Frame(t);
        EXPECT_EQ(ctrl->get_Position(), 399) << t;
        EXPECT_EQ(ctrl->AfterRender(), 0) << t;
    }
    // "Start" again plays the loop once more.
    Run("c.Start();");
    // The clock stood at 9000 when Start() ran, so the loop ends at 9400 and its end is reported
    // anew.
    Frame(9400);
    EXPECT_EQ(ctrl->AfterRender(), 1);
}

TEST_F(AniCtrls, ThePositionPlayedGoesThroughTheScaleAndTheClip)
{
    ctrl->set_OrigDuration(5000);
    Run("c.ClipI(300, 1000); c.Scale = 2.0; c.Position = 1000; p = c.Position;");
    EXPECT_EQ(Long("p"), 1000);
    // The position is divided by the scale and then moved by the clip's start: 1000 / 2 + 300 =
    // 800.
    EXPECT_EQ(ctrl->get_RenderPosition(), 800);
    ctrl->set_Scale(0.5f);
    // A new scale leaves the position at 1000, so the result is 1000 / 0.5 + 300 = 2300.
    EXPECT_EQ(ctrl->get_RenderPosition(), 2300);
}

TEST_F(AniCtrls, AppointAndRandomPlaceThePositionInTheLoop)
{
    ctrl->set_OrigDuration(1000);
    ctrl->ClipI(0, 1000);
    Run("c.AppointI(250);");
    EXPECT_EQ(ctrl->get_Position(), 250);
    EXPECT_EQ(ctrl->IsPause(), 1) << "an appointed position holds";
    Run("c.AppointF(0.75);");
    EXPECT_EQ(ctrl->get_Position(), 750);
    // The first argument is the lowest position and the second the width above it, both ends
    // allowed. The fractions are of the 1000 ms loop, giving 500 to 600. Repeated because a single
    // draw could land in range by luck.
    for (int i = 0; i < 20; ++i)
    {
        Run("c.RandomI(100, 50);");
        EXPECT_GE(ctrl->get_Position(), 100);
        EXPECT_LE(ctrl->get_Position(), 150);
        Run("c.RandomF(0.5, 0.1);");
        EXPECT_GE(ctrl->get_Position(), 500);
        EXPECT_LE(ctrl->get_Position(), 600);
    }
    // Reset() also lets go of the hold that the appointed position left behind.
    Run("c.Reset(); n = c.Loopes;");
    EXPECT_EQ(Long("n"), 0);
    EXPECT_EQ(ctrl->IsPause(), 0);
}

TEST_F(AniCtrls, MethodsWithTooFewArgumentsFailAndChangeNothing)
{
    // The clip and position are set to distinct values that differ from the defaults, so a method
    // that changes something before it fails would show.
    ctrl->set_OrigDuration(1000);
    ctrl->ClipI(10, 20);
    ctrl->set_Position(7);
    struct Case
    {
        int id;
        script::Argument args;
    } cases[] = {
        {lm3dname::AppointI, script::ARGS()},  {lm3dname::AppointF, script::ARGS()},
        {lm3dname::RandomI, script::ARGS(5L)}, {lm3dname::RandomF, script::ARGS("0.5")},
        {lm3dname::ClipI, script::ARGS(100L)}, {lm3dname::ClipF, script::ARGS("0.5")},
    };
    for (const Case& c : cases)
    {
        EXPECT_TRUE(Call(c.id, c.args).isError()) << c.id;
        EXPECT_EQ(ctrl->get_Position(), 7);
        EXPECT_EQ(ctrl->get_ClipStart(), 10);
        EXPECT_EQ(ctrl->get_ClipDuration(), 20);
        EXPECT_EQ(ctrl->IsPause(), 0);
    }
    // Two arguments are enough. With a width of 0 the random position is exactly 5.
    EXPECT_FALSE(Call(lm3dname::RandomI, script::ARGS(5L, 0L)).isError());
    EXPECT_EQ(ctrl->get_Position(), 5);
}

TEST_F(AniCtrls, TheLengthsAreReadOnlyAndOtherNamesReachTheItem)
{
    ctrl->set_OrigDuration(1000);
    ctrl->ClipI(0, 1000);
    // Writing a read-only length is ignored and the script runs on, as each value below is
    // unchanged.
    Run("c.Duration = 5; c.ClipStart = 5; c.ClipDuration = 5; c.OrigDuration = 5;");
    EXPECT_EQ(ctrl->get_Duration(), 1000);
    EXPECT_EQ(ctrl->get_ClipStart(), 0);
    EXPECT_EQ(ctrl->get_ClipDuration(), 1000);
    EXPECT_EQ(ctrl->get_OrigDuration(), 1000);
    ctrl->setName("ctl");
    // The controller has no "name" of its own here, so the read falls through to the item it is
    // built on.
    Run("nm = c.name;");
    EXPECT_EQ(std::string(host->getOwnVar("nm")->to_string()), "ctl");
}
