// The game camera's support item on a fake clock: turning and looking,
// the timed shake with its refusals, the listener settings' bounds, the
// camera type from "cameradef", the direction kept across items, and the
// camera manager's update callback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/camera/cameramg.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamecolumns.h"
#include "gameservertables.h"
#include "gamestatic/gamestatic.h"
#include "lm3dcamera.h"
#include "lm3dmovabletest.h"
#include "scriptvalue.h"
#include "system.h"
#include "window.h"

namespace
{
// Drives a CameraMg item through its script methods by name and reads the results back through its
// getters. Time moves only when a test moves it, so each expected angle, end time and shake tick
// can be worked out by hand. Probe items take the parts of the camera manager, the player's body
// and the picker, and record what they are asked. The fixture makes a new camera for each test,
// but the saved direction, the shake phase, the display map pointer and the table store are
// process-wide, so tests reset them or compare with a value read first.
constexpr float kPi = 3.14159265358979323846f;
// At namespace level because the clock source is a plain function pointer and cannot carry state
// of its own.
int64_t g_now = 0;
int64_t Now()
{
    return g_now;
}
// Items read the window's frame time; both move together here.
void Advance(int64_t ms)
{
    g_now += ms;
    // Copied from g_now instead of being advanced by itself, so the two times cannot drift apart.
    // A test that changed only one would give the item two different ideas of now.
    Window::CURTIME = g_now;
}

// An item that answers one method with a fixed value and counts the calls
// of each name it is asked for.
class Probe : public Item
{
public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        // Recorded before the answer is chosen, so Count also sees names that fall through to
        // Item.
        calls.push_back(id);
        if (id == script::ScrivoObject::hascord("GetFocus", -1))
            return script::CFUNRESULT(new script::Vector3Object(focus.x, focus.y, focus.z));
        if (id == script::ScrivoObject::hascord("PickTryPicking", -1))
        {
            // A missing argument is noted as -99, which keeps it apart from an argument that was
            // passed as 0.
            pickArgs.push_back(args[0] ? args[0]->to_long() : -99);
            pickArgs.push_back(args[1] ? args[1]->to_long() : -99);
            return script::CFUNRESULT(1);
        }
        if (id == script::ScrivoObject::hascord("UpdateDir", -1))
            return script::CFUNRESULT(1);
        // Other names keep the ordinary item behaviour, so the probe can still be used as a tree
        // item with variables.
        return Item::script_callfunc(id, args, extra);
    }
    int Count(const char* name) const
    {
        int n = 0;
        // Adds 1 for each recorded id equal to the id of the name, since the comparison yields 0
        // or 1.
        for (int id : calls)
            n += id == script::ScrivoObject::hascord(name, -1);
        return n;
    }
    // Shake distances are measured from here: with the focus at the origin, a shake at (3, 4, 0)
    // is 5 away.
    K3Vector3 focus{0, 0, 0};
    std::vector<int> calls;
    // Two entries for each picking call, in argument order, so one call with 1 and 0 leaves {1,
    // 0}.
    std::vector<long> pickArgs;
};

// Each test starts at time 100000 with a created camera named "cam" and no camera manager. Tests
// that need one call AddManager, and leaving it out is itself a case.
class CameraMgTest : public lm3dtest::MovableWindow
{
protected:
    void SetUp() override
    {
        g_now = 100000;
        Window::CURTIME = g_now;
        // Installed before the window and the camera are made, so whatever reads the time during
        // their creation already gets the fixed 100000.
        xsetClockSource(&Now);
        gameservertables::defineTables();
        MovableWindow::SetUp();
        // A deleted camera leaves its direction in this static. Without the reset, a test's
        // starting view would depend on which test ran before it.
        CameraMg::s_savedDirection = K3Vector3(0, 0, 0);
        cam = MakeUnder<CameraMg>("cam");
        // Called by hand after the item is in the tree; the tests do the same for a camera they
        // make themselves.
        cam->OnCreated();
    }
    void TearDown() override
    {
        // These two process-wide pointers can still lead to items of this test's tree, also when a
        // failed ASSERT skipped the end of the test body. They are cleared before the tree goes.
        ownbody::Set(0, nullptr);
        LogicMap::s_displayMap = nullptr;
        MovableWindow::TearDown();
        // Taken away last, so the tree is still torn down on the fake clock.
        xsetClockSource(nullptr);
    }
    script::CFUNRESULT Call(Item* on, const char* name, const script::ARGS& args = script::ARGS())
    {
        // Goes through the script dispatch and not straight to the C++ method, so argument checks
        // and the error result are covered too.
        return on->fun(script::ScrivoObject::hascord(name, -1), args, nullptr);
    }
    // "MgrCamera" under the window, with its view focus.
    Probe* AddManager(K3Vector3 focus)
    {
        Probe* m = MakeUnder<Probe>();
        // The shake finds the manager by this name.
        m->setName("MgrCamera");
        m->focus = focus;
        return m;
    }
    static script::ARGS ShakeArgs(K3Vector3 at, long duration, long axis, long range, long interval, double amplitude)
    {
        script::ARGS a;
        // The position travels as a script object, the amplitude as a double and the four values
        // between them as longs, in the order "Shakeeye" reads them.
        a.add(static_cast<script::ScriptObject*>(new script::Vector3Object(at.x, at.y, at.z)));
        a.add(duration);
        a.add(axis);
        a.add(range);
        a.add(interval);
        a.add(amplitude);
        return a;
    }
    script::VREFT<CameraMg> cam;
};

// The calls share one camera, so each check rests on the state left by the ones before it. The
// distance from the focus to (3, 4, 0) is the root of 9 + 16, which is 5: a range of 4 refuses it
// and a range of 5 lets it pass.
TEST_F(CameraMgTest, ASecondShakeIsRefusedUntilStoppedAndTheRangeEdgePasses)
{
    // Without "MgrCamera" nothing starts.
    EXPECT_TRUE(Call(cam.get(), "Shakeeye", ShakeArgs({3, 4, 0}, 1000, 0, 5, 50, 0.05)).isError());
    AddManager({0, 0, 0});
    // Farther than the range: refused, though interval and amplitude stay set.
    EXPECT_TRUE(Call(cam.get(), "Shakeeye", ShakeArgs({3, 4, 0}, 1000, 0, 4, 70, 0.2)).isError());
    // -1 is the end time of a camera with no shake running.
    EXPECT_EQ(cam->GetShakeEnd(), -1);
    // 70 and 0.2 come from the call that was just refused, so these settings are written before
    // the distance is checked.
    EXPECT_EQ(cam->GetShakeInterval(), 70);
    EXPECT_FLOAT_EQ(cam->GetShakeAmplitude(), 0.2f);
    // A duration of 0 starts nothing.
    EXPECT_TRUE(Call(cam.get(), "Shakeeye", ShakeArgs({3, 4, 0}, 0, 0, 5, 50, 0.05)).isError());
    EXPECT_EQ(cam->GetShakeEnd(), -1);
    // Exactly at the range (distance 5) it starts.
    EXPECT_FALSE(Call(cam.get(), "Shakeeye", ShakeArgs({3, 4, 0}, 1000, 1, 5, 50, 0.05)).isError());
    // The end is kept as an absolute time, the clock at the call plus the duration.
    EXPECT_EQ(cam->GetShakeEnd(), g_now + 1000);
    EXPECT_EQ(cam->GetShakeAxis(), 1);
    // A second one while it runs changes nothing.
    Advance(10);
    EXPECT_TRUE(Call(cam.get(), "Shakeeye", ShakeArgs({0, 0, 0}, 300, 2, 5, 20, 0.3)).isError());
    // The clock has moved on by 10 since the start, so taking 10 off gives the first shake's end
    // again. Had the second call been accepted, the end would be g_now + 300.
    EXPECT_EQ(cam->GetShakeEnd(), g_now - 10 + 1000);
    EXPECT_EQ(cam->GetShakeAxis(), 1);
    // Stopped, a new one is accepted at once.
    EXPECT_FALSE(Call(cam.get(), "StopShake").isError());
    EXPECT_EQ(cam->GetShakeEnd(), -1);
    EXPECT_FALSE(Call(cam.get(), "Shakeeye", ShakeArgs({0, 0, 0}, 300, 2, 5, 20, 0.3)).isError());
    EXPECT_EQ(cam->GetShakeEnd(), g_now + 300);
    // Too few arguments are refused.
    script::ARGS few;
    // A single long, so the position, the first argument, is not an object either.
    few.add(1L);
    EXPECT_TRUE(Call(cam.get(), "Shakeeye", few).isError());
}

// The loop plays frames 7 ms apart over a 1000 ms shake with an interval of 50 ms and notes when
// the camera's position changes. The moves are taken from the camera itself and not from the
// item's own counter, so the path from tick to camera is covered.
TEST_F(CameraMgTest, AShakeMovesTheCameraOncePerIntervalAndItsEnvelopeEndsAtZero)
{
    AddManager({0, 0, 0});
    script::VREFT<LM3D_Camera> eye(new LM3D_Camera());
    eye->set_Pos(D3DXVECTOR3(0, 0, 0));
    ASSERT_FALSE(Call(cam.get(), "SetCamera", script::ARGS(static_cast<script::ScriptObject*>(eye.get()))).isError());
    ASSERT_EQ(cam->GetCamera(), eye.get());
    // Makes draws from the C library's generator repeat from run to run. The checks below still
    // accept each axis from 0 to 2.
    std::srand(5);
    // Axis -1 asks for a drawn axis. The shake is 1 away from the focus, well inside its range of
    // 2.
    ASSERT_FALSE(Call(cam.get(), "Shakeeye", ShakeArgs({1, 0, 0}, 1000, -1, 2, 50, 0.05)).isError());
    const int64_t start = g_now, end = g_now + 1000;
    std::vector<int64_t> moves;
    // -2 means no axis seen yet; -1 would not do, because the item itself uses it for an axis not
    // drawn.
    int axis = -2;
    K3Vector3 before = eye->get_Pos();
    // The phase is static and runs on from earlier shakes, so only its growth can be checked, not
    // its value.
    const float phaseAtStart = CameraMg::s_shakePhase;
    // Runs past the end so that a frame falls after it: with steps of 7 the frames are at 994 and
    // then 1001, and the later ones see the finished shake.
    while (g_now <= end + 20)
    {
        cam->OnUpdate(0);
        const K3Vector3 after = eye->get_Pos();
        if (cam->GetShakeAxis() != -1 && axis == -2)
            axis = cam->GetShakeAxis();
        // A tick whose offset happens to be zero is not counted as a move. The z value is left out
        // here and checked once after the loop.
        if (after.x != before.x || after.y != before.y)
            moves.push_back(g_now);
        // The axis, drawn at the first tick, stays for the whole shake.
        if (cam->GetShakeEnd() > 0)
        {
            // Checked only while the shake runs, since the axis goes back to -1 when it ends. If
            // the first update had drawn nothing, -1 would meet -2 here and fail.
            EXPECT_EQ(cam->GetShakeAxis(), axis);
        }
        before = after;
        Advance(7);
    }
    ASSERT_GE(axis, 0);
    ASSERT_LE(axis, 2);
    // An axis of 0 to 2 never moves the camera along z in this run.
    EXPECT_EQ(eye->get_Pos().z, 0.0f);
    // The first frame at least 50 ms after another comes 56 ms later, so about 18 moves fit into
    // 1000 ms. The bound of 15 leaves room for ticks that move nothing.
    ASSERT_GE(moves.size(), 15u);
    for (size_t i = 1; i < moves.size(); ++i)
        EXPECT_GE(moves[i] - moves[i - 1], 50) << i;
    EXPECT_GE(moves.front(), start);
    // Ticks advance the process-wide phase; the shake ended and reset.
    EXPECT_GT(CameraMg::s_shakePhase, phaseAtStart);
    EXPECT_EQ(cam->GetShakeEnd(), -1);
    EXPECT_EQ(cam->GetShakeAxis(), -1);
    // The interval and the amplitude outlive the shake; the end time and the axis are what gets
    // reset.
    EXPECT_EQ(cam->GetShakeInterval(), 50);
    EXPECT_FLOAT_EQ(cam->GetShakeAmplitude(), 0.05f);
}

TEST_F(CameraMgTest, TheEnvelopeFallsToZeroAtTheEndTime)
{
    AddManager({0, 0, 0});
    ASSERT_FALSE(Call(cam.get(), "Shakeeye", ShakeArgs({0, 0, 0}, 1000, 0, 1, 50, 0.05)).isError());
    // A tick right at the end time: the amplitude is spent, whatever the phase.
    Advance(1000);
    cam->OnUpdate(0);
    EXPECT_NEAR(cam->LastShakeOffset(), 0.0f, 1e-6f);
    // Shows that the tick really ran at the end time; without it an offset of 0 could also mean
    // that nothing had happened. The phase depends on the tests run before, so the zero has to
    // come from the envelope.
    EXPECT_EQ(cam->GetShakeCount(), 1);
}

// The expected values give a step of 0.0015 for each millisecond since the last turn, at most
// 0.06, which is reached after 40 ms. So 10 ms give 0.015, while 100 ms and 1000 ms both give
// 0.06.
TEST_F(CameraMgTest, TurningIsLimitedByTheTimeSinceTheLastTurn)
{
    Call(cam.get(), "SetOrigDir", script::ARGS(0L, 0L));
    Call(cam.get(), "RightRote");
    // The first turn, with none before it to measure from, gets the full step.
    EXPECT_NEAR(cam->GetYaw(), 0.06f, 1e-6f);
    Advance(10);
    Call(cam.get(), "RightRote");
    EXPECT_NEAR(cam->GetYaw(), 0.075f, 1e-6f);
    // With a pitch of 0 the direction is the cosine of the yaw in x and its sine in z.
    EXPECT_NEAR(cam->GetDirection().x, std::cos(0.075f), 1e-6f);
    EXPECT_NEAR(cam->GetDirection().z, std::sin(0.075f), 1e-6f);
    Advance(1000);
    Call(cam.get(), "LeftRote");
    // 0.075 less the full step of 0.06, although 1000 ms have passed.
    EXPECT_NEAR(cam->GetYaw(), 0.015f, 1e-6f);
    // Wrapping at pi.
    script::ARGS near;
    near.add(3.13);
    near.add(0.0);
    Call(cam.get(), "SetOrigDir", near);
    Advance(100);
    Call(cam.get(), "RightRote");
    // 3.13 + 0.06 is 3.19, beyond pi, so a full turn is taken off and about -3.093 remains.
    EXPECT_NEAR(cam->GetYaw(), 3.19f - 2 * kPi, 1e-5f);
    EXPECT_NEAR(Call(cam.get(), "GetRote").value()->to_double(), 3.19 - 2 * 3.14159265358979, 1e-5);
}

// Without an argument a look moves the pitch by 0.01, and no time has to pass between calls. The
// result is held between -0.85 and 0.25: 0.2 + 0.5 gives 0.25, and -0.8 - 0.2 gives -0.85.
// SetOrigDir takes its pitch as given, which the loop uses to set each start.
TEST_F(CameraMgTest, PitchClampsByLookAndSetPitchButNotByOrigDir)
{
    struct Case
    {
        double start;
        const char* method;
        // Tells a call without arguments from one that passes 0; the two take different steps.
        bool withArg;
        double arg;
        float want;
    } cases[] = {
        {0.2, "UpLook", false, 0, 0.21f},  {0.25, "UpLook", false, 0, 0.25f}, {0.2, "UpLook", true, 0.5, 0.25f},
        {0, "DownLook", false, 0, -0.01f}, {-0.8, "DownLook", true, 0.2, -0.85f}, {0, "SetPitch", true, 1.0, 0.25f},
        {0, "SetPitch", true, -2.0, -0.85f},
    };
    for (const Case& c : cases)
    {
        script::ARGS start;
        start.add(0.0);
        start.add(c.start);
        Call(cam.get(), "SetOrigDir", start);
        script::ARGS args;
        if (c.withArg)
            args.add(c.arg);
        Call(cam.get(), c.method, args);
        EXPECT_NEAR(cam->GetPitch(), c.want, 1e-6f) << c.method << " from " << c.start;
        EXPECT_NEAR(cam->GetDirection().y, std::sin(c.want), 1e-6f) << c.method;
    }
    script::ARGS high;
    high.add(0.0);
    high.add(1.0);
    Call(cam.get(), "SetOrigDir", high);
    EXPECT_FLOAT_EQ(cam->GetPitch(), 1.0f);
    EXPECT_NEAR(cam->GetDirection().y, std::sin(1.0f), 1e-6f);
    // SetOrigDir writes the saved direction at once, not only when the camera is deleted.
    EXPECT_NEAR(CameraMg::s_savedDirection.y, std::sin(1.0f), 1e-6f);
}

// The rows run in order on one camera, so a refused value must leave what the row before it set.
// Doppler 11 keeps the starting 1, 10 is taken as the upper bound, and -0.1 then leaves 10 in
// place. A rolloff of 10.5 leaves the 0 before it, so the value is dropped and not cut down to 10.
TEST_F(CameraMgTest, TheListenerSettersKeepTheirBounds)
{
    struct Case
    {
        const char* method;
        double value;
        // A pointer to the matching getter, so that one loop can check four different settings.
        float (CameraMg::*get)() const;
        float want;
    } cases[] = {
        {"SetDistanceFactor", 0, &CameraMg::GetDistanceFactor, 1},
        {"SetDistanceFactor", 0.5, &CameraMg::GetDistanceFactor, 0.5f},
        {"SetDopplerFactor", 11, &CameraMg::GetDopplerFactor, 1},
        {"SetDopplerFactor", 10, &CameraMg::GetDopplerFactor, 10},
        {"SetDopplerFactor", -0.1, &CameraMg::GetDopplerFactor, 10},
        {"SetRolloffFactor", 0, &CameraMg::GetRolloffFactor, 0},
        {"SetRolloffFactor", 10.5, &CameraMg::GetRolloffFactor, 0},
        {"SetVelocityParam", 1.5, &CameraMg::GetVelocityParam, 1},
        {"SetVelocityParam", 0.25, &CameraMg::GetVelocityParam, 0.25f},
    };
    for (const Case& c : cases)
    {
        script::ARGS a;
        a.add(c.value);
        // A value out of bounds is ignored without an error; only the missing argument below gives
        // one.
        EXPECT_FALSE(Call(cam.get(), c.method, a).isError()) << c.method;
        EXPECT_FLOAT_EQ((cam.get()->*c.get)(), c.want) << c.method << " " << c.value;
        EXPECT_TRUE(Call(cam.get(), c.method).isError()) << c.method << " without argument";
    }
    EXPECT_FALSE(Call(cam.get(), "SetListen", script::ARGS(0L)).isError());
    EXPECT_EQ(cam->GetListen(), 0);
}

TEST_F(CameraMgTest, TheCameraTypeNeedsItsRowAndTheFilter)
{
    // "cameradef" with the type 7 only.
    static const bool defined = []
    {
        using namespace gamecolumns;
        tbdatafixture::TableBuilder types(columns(2));
        // Column 0 holds the type and is the key column named in SetRowKey below.
        types.row().set(0, int32_t(7)).set(1, int32_t(1));
        tbdatafixture::sharedFakeDocStore()->tables.emplace(
            std::make_pair(std::string(CGameStatic::kClientDb), std::string("cameradef")), types);
        TBDATA::GetDBSetInterface()->SetRowKey(CGameStatic::kClientDb, "cameradef", 0, DBUSETYPE_BUF);
        return true;
    }();
    (void)defined;
    // The second argument must match the filter (-1).
    Call(cam.get(), "SetMyType", script::ARGS(7L, 3L));
    EXPECT_EQ(cam->GetCameraType(), 0);
    // Types may come as text; 9 has no row, so the type stays 0.
    Call(cam.get(), "SetMyType", script::ARGS("9"));
    EXPECT_EQ(cam->GetCameraType(), 0);
    EXPECT_FALSE(Call(cam.get(), "SetMyType", script::ARGS("7")).isError());
    EXPECT_EQ(cam->GetCameraType(), 7);
    // Here the filter matches but the row is missing. The type in place stays 7 and is not reset
    // to 0.
    Call(cam.get(), "SetMyType", script::ARGS(9L, -1L));
    EXPECT_EQ(cam->GetCameraType(), 7);
}

// The yaw comes from column 5 of the target's row, negated and turned by a quarter: 0 gives -pi/2,
// and 1 gives -1 - pi/2, about -2.571.
TEST_F(CameraMgTest, ResetRoteTakesTheRowYawAndTurnsItBehindTheTarget)
{
    const int32_t role = 4401;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 1);
    row.SetFloat(5, 0.0f);
    Call(cam.get(), "LinkType", script::ARGS(1L));
    Call(cam.get(), "SetTargetDbrowById", script::ARGS(long(role)));
    // The argument 0 applies the yaw to the view at once; the call without arguments further down
    // is the pending form.
    Call(cam.get(), "ResetRote", script::ARGS(0L));
    EXPECT_NEAR(cam->GetYaw(), -kPi / 2, 1e-6f);
    EXPECT_NEAR(cam->GetDirection().z, -1.0f, 1e-6f);
    // The pending form leaves the view and writes the pending yaw.
    row.SetFloat(5, 1.0f);
    Call(cam.get(), "ResetRote");
    EXPECT_NEAR(cam->GetPendingYaw(), -1.0f - kPi / 2, 1e-6f);
    EXPECT_NEAR(cam->GetYaw(), -kPi / 2, 1e-6f);
    // Without any target the value in place is turned.
    script::VREFT<CameraMg> other(new CameraMg());
    // This camera was never passed to OnCreated and has no target, so its starting yaw of 0
    // becomes -pi/2.
    other->ResetRote(false);
    EXPECT_NEAR(other->GetYaw(), -kPi / 2, 1e-6f);
}

// Columns 1 and 3 are the x and z of each row. The target at (1, 1) and the boss at (1, -4) differ
// by (0, -5), which points along negative z. The yaw comes out as 3pi/2, about 4.712, and not as
// -pi/2, though both name the same direction.
TEST_F(CameraMgTest, FaceBossTurnsFromTargetToBossAndKeepsTheViewWhenOnTop)
{
    const int32_t target = 4411, boss = 4412;
    TBDATA::CDBRow t(CGameStatic::kServerDb, "role_pos_rote", 0, &target, 1);
    TBDATA::CDBRow b(CGameStatic::kServerDb, "role_pos_rote", 0, &boss, 1);
    t.SetFloat(1, 1.0f);
    t.SetFloat(3, 1.0f);
    b.SetFloat(1, 1.0f);
    b.SetFloat(3, -4.0f);
    Call(cam.get(), "LinkType", script::ARGS(1L));
    Call(cam.get(), "SetTargetDbrowById", script::ARGS(long(target)));
    Call(cam.get(), "SetBossDbrowById", script::ARGS(long(boss)));
    Call(cam.get(), "FaceBoss");
    EXPECT_NEAR(cam->GetYaw(), 2 * kPi - kPi / 2, 1e-5f);
    EXPECT_NEAR(cam->GetDirection().z, -1.0f, 1e-6f);
    // On the same x and z: nothing changes.
    b.SetFloat(3, 1.0f);
    script::ARGS dir;
    dir.add(0.5);
    dir.add(0.0);
    Call(cam.get(), "SetOrigDir", dir);
    Call(cam.get(), "FaceBoss");
    EXPECT_FLOAT_EQ(cam->GetYaw(), 0.5f);
}

TEST_F(CameraMgTest, NullObjectsAndMissingArgumentsAreRefused)
{
    for (const char* m : {"SetTargetFuncRec", "SetTargetDbrow", "SetTargetPointer", "SetBossPointer", "SetPosMgr",
                          "SetCamera", "SetBossDbrowById", "SetTargetDbrowById", "LinkType", "SetOnuse"})
        EXPECT_TRUE(Call(cam.get(), m).isError()) << m;
    // The cast passes a null as an object argument, which is a different case from the empty
    // argument lists above.
    for (const char* m : {"SetTargetFuncRec", "SetTargetPointer", "SetBossPointer", "SetPosMgr"})
        EXPECT_TRUE(Call(cam.get(), m, script::ARGS(static_cast<script::ScriptObject*>(nullptr))).isError()) << m;
    // A model-less object is no target model.
    EXPECT_TRUE(Call(cam.get(), "SetTargetPointer", script::ARGS(static_cast<script::ScriptObject*>(cam.get())))
                    .isError());
    // SetPosMgr on an item without a position manager clears it.
    EXPECT_FALSE(
        Call(cam.get(), "SetPosMgr", script::ARGS(static_cast<script::ScriptObject*>(cam.get()))).isError());
    EXPECT_EQ(cam->GetPosMgr(), nullptr);
}

TEST_F(CameraMgTest, TheDirectionPassesFromADeletedCameraToTheNext)
{
    script::ARGS dir;
    dir.add(0.7);
    dir.add(0.1);
    Call(cam.get(), "SetOrigDir", dir);
    // SetOrigDir has already filled the saved direction. It is zeroed so that only OnDelete can
    // have put the values there.
    CameraMg::s_savedDirection = K3Vector3(0, 0, 0);
    const K3Vector3 left = cam->GetDirection();
    cam->OnDelete();
    EXPECT_EQ(CameraMg::s_savedDirection.x, left.x);
    EXPECT_EQ(CameraMg::s_savedDirection.y, left.y);
    script::VREFT<CameraMg> next(new CameraMg());
    next->OnCreated();
    // Its height is the saved one; its own ResetRote turns x and z to its
    // yaw behind the (missing) target, -pi/2.
    EXPECT_NEAR(next->GetDirection().y, std::sin(0.1f), 1e-6f);
    EXPECT_NEAR(next->GetDirection().x, 0.0f, 1e-6f);
    // The full -1 and not -cos(0.1), about -0.995: x and z keep unit length whatever the pitch is.
    EXPECT_NEAR(next->GetDirection().z, -1.0f, 1e-6f);
}

// The callback's argument tells whether the view moved: 1 for moved, 0 for not. The body is told
// each time, while picking also needs the move and the manager's "_canpick" variable.
TEST_F(CameraMgTest, TheUpdateCallbackTurnsTheBodyAlwaysAndRetriesPickingWhenMoved)
{
    Probe* body = MakeUnder<Probe>();
    ownbody::Set(77, body);
    Probe* manager = AddManager({0, 0, 0});
    // The display map with its logic map and picker.
    script::VREFT<DisplayMap> display(new DisplayMap());
    display->setParent(parent.get(), nullptr);
    script::VREFT<LogicMap> map(new LogicMap());
    map->setParent(display.get(), nullptr);
    // Set before OnCreated, in which the display map takes up its logic map.
    display->setVar("_LogicMap", map.get());
    display->OnCreated();
    ASSERT_EQ(DisplayMap::GetInstance(), display.get());
    Probe* picking = new Probe();
    picking->setName("MgrPicking");
    picking->setParent(display.get(), nullptr);
    ASSERT_NE(LogicMap::s_cameraUpdate, nullptr);

    LogicMap::s_cameraUpdate(0);
    EXPECT_EQ(body->Count("UpdateDir"), 1);
    EXPECT_EQ(picking->Count("PickTryPicking"), 0);
    // Moved, but the camera manager does not allow picking.
    LogicMap::s_cameraUpdate(1);
    EXPECT_EQ(body->Count("UpdateDir"), 2);
    EXPECT_EQ(picking->Count("PickTryPicking"), 0);
    // The reference keeps the new object alive until setVar has returned.
    manager->setVar("_canpick", script::VREFT<script::LongObject>(new script::LongObject(1)).get());
    LogicMap::s_cameraUpdate(1);
    EXPECT_EQ(body->Count("UpdateDir"), 3);
    ASSERT_EQ(picking->Count("PickTryPicking"), 1);
    EXPECT_EQ(picking->pickArgs, (std::vector<long>{1, 0}));
    // Not moved: no retry.
    LogicMap::s_cameraUpdate(0);
    EXPECT_EQ(picking->Count("PickTryPicking"), 1);
    // Variables are emptied first, because the display map holds its logic map through one of
    // them.
    display->_tidyVar();
    display->OnDelete();
    EXPECT_EQ(LogicMap::s_displayMap, nullptr);
}
} // namespace
