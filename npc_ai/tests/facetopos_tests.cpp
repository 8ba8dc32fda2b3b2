// The face step on the test bodies with the real do-action component: the
// closest turning act, acts played scaled by their share, an NPC already
// facing its point, acts that cannot turn, a second pass for what is left,
// a point that moves while an act plays, a broken-off act and the fresh
// attempt after it, wind-down and time limits, and its messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "aicontext.h"
#include "aimath.h"
#include "executor/aidoact5.h"
#include "executor/aifacetopos5.h"
#include "executor/targetpos.h"
#include "kitlog.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
// Drives the face step and a real do-action component tick by tick against a simulated body and
// state machine, and checks status, endings, turn and log lines. The fixture wires all parts to
// one context, and its helpers place the point, start a run and advance the clock, the step and
// the body in that order. A typical test aims, begins, ticks until an act is queued, reads the
// request, then runs to the end. The shared test data must hold an act's entry before a run uses
// it, and tests that play several runs settle the body in between. The last large test replays
// scenarios twice, with and without the step's task, and compares the traces.
constexpr float kHalfPi = 1.5707963705062866f;
// Angles are passed and compared in radians, so the degree values in the tests are multiplied by
// this first.
constexpr float kDeg = 0.017453292f;
using E = AIFaceToPos5::FaceToPosE;

// Turning acts of the test data: 45 and 90 degrees, one that turns
// nothing, a long act that keeps the do-action component busy and a
// short one that breaks another off.
enum : int
{
    // The numbers reach the log text: one test looks for action 32 in a message, so renumbering
    // breaks it. The share test adds its own acts from 41 upward, and these ids must stay clear of
    // that range.
    kTurn45 = 31,
    kTurn90 = 32,
    kNoTurn = 33,
    kLong = 5,
    kHit = 6,
};

// GoogleTest builds a new fixture for each test, so clock, switches, queue and recorded states
// start fresh. Only the test data root and the log hook live outside it, and TearDown restores
// both.
class FaceToPos : public ::testing::Test
{
public:
    void SetUp() override
    {
        // The root is shared by all tests, so it is emptied before the acts are added; otherwise
        // entries of an earlier test could be found under the same ids.
        TestData::Root() = TestData();
        AddState(kTurn45, 500, 45 * kDeg);
        AddState(kTurn90, 500, 90 * kDeg);
        AddState(kNoTurn, 500, 0.0f);
        AddState(kLong, 1000, 0.0f);
        AddState(kHit, 200, 0.0f);
        NewBody();
        // The state machine and the action are given the same progress variable, so both work on
        // one value.
        fsm.SetProgress(&progress);
        action.SetProgress(&progress);
        context.fsm = &fsm;
        context.action = &action;
        context.poseMgr = &pose;
        context.actConfig = &config;
        context.aiData = &data;
        doAct.context = &context;
        face.context = &context;
        face.doAct = &doAct;
    }
    void TearDown() override
    {
        TestData::Root() = TestData();
        // Without a call to Capture, previousHook is empty, and setting it would drop whatever
        // hook was installed. After a capture the restore is needed because the installed lambda
        // points into this fixture.
        if (hooked)
            SetKitLogHook(previousHook);
    }

    // Adds one act to the "statedef" section and creates that section on first use. Here tm is the
    // length in milliseconds and angstep the whole turn of the act in radians, not the turn per
    // tick.
    static void AddState(int id, int tm, float angstep, float steplen = 0.0f)
    {
        TestData& root = TestData::Root();
        if (root.children.empty())
        {
            TestData section;
            section.name = "statedef";
            root.children.push_back(section);
        }
        TestData entry;
        char ang[32], step[32];
        // Nine significant digits bring a float back to the same bits when it is parsed. The share
        // test depends on this, because its turn steps are tuned to the last bit.
        std::snprintf(ang, sizeof ang, "%.9g", angstep);
        std::snprintf(step, sizeof step, "%.9g", steplen);
        entry.attributes = {
            {"id", std::to_string(id)}, {"tm", std::to_string(tm)}, {"angstep", ang}, {"steplen", step}};
        root.children.front().children.push_back(entry);
    }

    // The point 10 units away in the direction the facing looks.
    void Aim(float facing)
    {
        D3DXVECTOR3 q;
        pose.GetPos(&q);
        // Inverse of the formula in NeededTurn: facing 0 gives an angle of -90 degrees and so a
        // point at z - 10, straight ahead of a fresh body. The facing is absolute and not relative
        // to where the body looks now.
        const float a = -facing - kHalfPi;
        point.SetPos(D3DXVECTOR3(q.x + 10.0f * std::cos(a), q.y, q.z + 10.0f * std::sin(a)));
    }
    // The turn the step computes for the point at its first pass.
    float NeededTurn()
    {
        D3DXVECTOR3 p, q, r;
        point.GetPos(&p);
        pose.GetPos(&q);
        const float want = NormalizeAngle(-YawToPos({q.x, q.y, q.z}, {p.x, p.y, p.z}) - kHalfPi);
        // The turn is normalized a second time because the difference of two angles can leave the
        // range even when each lies within it.
        return NormalizeAngle(want - (data.yawOffset + pose.GetYPR(&r)->y));
    }

    // Leaves the limits given through Setup alone, so a test that needs a time limit calls Setup
    // first.
    void Begin(const std::vector<int32_t>& acts)
    {
        face.SetActs(acts);
        face.Start(&point);
    }
    // One brain tick: the clock, the step's slice, the body.
    void Tick()
    {
        data.clock += 20;
        face.RunSlice();
        // Recorded after the slice and before the body moves on, so the list holds the state as
        // the step left it.
        states.push_back(fsm.GetStateValueA());
        fsm.Tick(20);
    }
    // A broken-off act leaves the step busy, which does not count as an end here; RunOut therefore
    // ticks on into the fresh attempt.
    bool Ended() const { return face.status == IAIAction5::kFinished || face.status == IAIAction5::kFailed; }
    // Ticks until status is 1 or 2; the number of ticks, -1 past the limit.
    int RunOut(int limit = 500)
    {
        for (int n = 1; n <= limit; ++n)
        {
            Tick();
            if (Ended())
                return n;
        }
        return -1;
    }
    // Ticks until the step has handed the do-action component an act (or
    // ended); the act's request.
    const DoActRequest* RunUntilQueued()
    {
        for (int n = 0; n < 20 && doAct.queue.empty() && !Ended(); ++n)
            Tick();
        return doAct.queue.empty() ? nullptr : &doAct.queue.front();
    }
    // The states seen, each run of equal values once, without -1: an act
    // played twice shows twice.
    std::vector<int> Played() const
    {
        std::vector<int> out;
        int last = -1;
        for (int s : states)
        {
            if (s != -1 && s != last)
                out.push_back(s);
            // The idle state is remembered too, although it is not listed. States 32, -1, 32
            // therefore give two entries, while 32, 32 gives one.
            last = s;
        }
        return out;
    }
    // Feeds the state machine directly, past the do-action component, which makes the component's
    // own act look interrupted.
    void Start(int id)
    {
        FsmAiInput in;
        in.index = id;
        fsm.Ai_Input(&in);
    }
    // Call it once per test: a second call would save the fixture's own lambda as the previous
    // hook, and TearDown would then put that back.
    void Capture()
    {
        hooked = true;
        previousHook = SetKitLogHook([this](std::string_view line) { lines.emplace_back(line); });
    }
    bool Logged(const std::string& text) const
    {
        for (const std::string& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
    // The running total and not a wrapped angle, so a turn the long way round reads as more than
    // 180 degrees.
    float Turned() const { return phy->IPhy_GetYawTotal(); }
    // The body at rest at the origin facing -z, the do-action component
    // idle, no states seen.
    void Settle()
    {
        // Has no tick limit and relies on each state having a finite length. The do-action
        // component gets its slices only afterwards, when it can see that its act is over.
        while (fsm.GetStateValueA() != -1)
            fsm.Tick(20);
        for (int i = 0; i < 20 && (doAct.status != IAIAction5::kFinished || !doAct.queue.empty()); ++i)
        {
            data.clock += 20;
            doAct.RunSlice();
        }
        // Comes last, so that whatever the remaining ticks turned is thrown away with the old
        // body.
        NewBody();
        states.clear();
    }
    void NewBody()
    {
        // The assignment destroys the old body, so the state machine, the pose and the context
        // must all be pointed at the new one before anything ticks.
        phy = std::make_unique<PhysicsTest>();
        fsm.SetPhysics(phy.get());
        pose.SetPhysics(phy.get());
        context.physics = phy.get();
    }

    // Declared first and so destroyed last; the members below keep raw pointers to it.
    std::unique_ptr<PhysicsTest> phy;
    FSMTest fsm;
    ActionTest action;
    BodyPoseTest pose;
    AIConfigTest config;
    AIData2 data;
    AIContext context;
    AIDoAct5 doAct;
    AIFaceToPos5 face;
    TargetPos point;
    float progress = 0.0f;
    std::vector<int> states;
    std::vector<std::string> lines;
    bool hooked = false;
    KitLogHook previousHook;
};

// Compares kind and code together, since the same kind, such as kDone, covers several endings that
// only the code tells apart.
void ExpectEnding(const AIFaceToPos5& face, int kind, int code, const char* what = "")
{
    EXPECT_EQ(face.lastEnding.kind, kind) << what;
    EXPECT_EQ(face.lastEnding.code, code) << what;
}

TEST_F(FaceToPos, ClosestActByTurnStep)
{
    auto record = [](int id, float turnDeg)
    {
        BehavProp p;
        p.actId = id;
        p.turnAngle = turnDeg * kDeg;
        return p;
    };
    struct Case
    {
        const char* what;
        std::vector<BehavProp> records;
        float wantDeg;
        // Index into records, not an act id; -1 means that no act was chosen.
        int expect;
    } cases[] = {
        {"60 wants the 45 act (15 against 30)", {record(1, 90), record(1, 45)}, 60, 1},
        {"a negative need takes the negative act", {record(1, 45), record(1, -90)}, -80, 1},
        {"a positive act turns -170 as +190", {record(1, 90)}, -170, 0},
        {"-170 prefers the negative 90 act", {record(1, 90), record(1, -90)}, -170, 1},
        {"a tie keeps the earlier", {record(1, 45), record(1, 45)}, 30, 0},
        {"no record, no turn: none", {record(-1, 45), record(1, 0), record(1, 0.001f)}, 30, -1},
        {"nothing to choose from", {}, 30, -1},
    };
    for (const Case& c : cases)
    {
        face.actRecords = c.records;
        EXPECT_EQ(face.ClosestAct(c.wantDeg * kDeg), c.expect) << c.what;
    }
}

TEST_F(FaceToPos, AlreadyFacingEndsOnceTheDoActionComponentIsReady)
{
    Capture();
    data.debugFaceToPos = 1;
    // An act that still plays for most of a second.
    doAct.QueueActs(kLong, 1, 1.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
    {
        data.clock += 20;
        doAct.RunSlice();
        fsm.Tick(20);
    }
    ASSERT_EQ(fsm.GetStateValueA(), kLong);
    Aim(1.9f * kDeg);
    Begin({kTurn45, kTurn90});
    const int ticks = RunOut();
    // The act takes about 50 ticks of 20 ms and three are already spent, so at least 40 must pass
    // before the step may judge the facing.
    EXPECT_GE(ticks, 40) << "waited for the act to end";
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kDone, E::kAlreadyFacing);
    EXPECT_EQ(Played(), std::vector<int>{kLong}) << "no turning act";
    EXPECT_EQ(Turned(), 0.0f);
    // Set when the step ends without having played an act; the time limit test expects 0 after a
    // real turn.
    EXPECT_EQ(data.nextActAtOnce, 1);
    EXPECT_TRUE(doAct.queue.empty());
    EXPECT_TRUE(Logged("[2] AI FaceToPos 等待DoAct就绪 完成"));
    // Message texts are matched literally, including the number printed for the ending, so
    // rewording a message or renumbering the codes fails here.
    EXPECT_TRUE(Logged("FaceToPos 完成, code=7"));
    EXPECT_TRUE(Logged("FaceToPos 做了0次转向"));
}

TEST_F(FaceToPos, WhatCannotTurnFails)
{
    Aim(60 * kDeg);
    struct Case
    {
        const char* what;
        std::vector<int32_t> acts;
        bool withConfig;
        bool unbind;
        int kind;
    } cases[] = {
        {"no records", {kTurn45, kTurn90}, false, false, E::kNoAct},
        {"a turn step of 0", {kNoTurn}, true, false, E::kNoAct},
        {"no acts", {}, true, false, E::kNoAct},
        {"no state machine", {kTurn45}, true, true, E::kNotInit},
    };
    for (const Case& c : cases)
    {
        // Both pointers are set again for each case, so a null from one case does not leak into
        // the next, and before Begin, so that the whole start sees them.
        context.actConfig = c.withConfig ? &config : nullptr;
        context.fsm = c.unbind ? nullptr : &fsm;
        Begin(c.acts);
        EXPECT_GT(RunOut(10), 0) << c.what;
        EXPECT_EQ(face.status, IAIAction5::kFailed) << c.what;
        ExpectEnding(face, c.kind, 0, c.what);
        EXPECT_EQ(Turned(), 0.0f) << c.what;
        EXPECT_EQ(fsm.GetStateValueA(), -1) << c.what;
    }
}

TEST_F(FaceToPos, SixtyDegreesPlaysTheFortyFiveDegreeActScaled)
{
    for (uint8_t simV4 : {0, 1})
    {
        SCOPED_TRACE(simV4);
        Settle();
        data.simV4 = simV4;
        Aim(60 * kDeg);
        // The 90 act is listed first to show that the order does not decide: 60 degrees leaves 15
        // with the 45 act and 30 with the 90 act.
        Begin({kTurn90, kTurn45});
        const DoActRequest* request = RunUntilQueued();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->actId, kTurn45);
        // The share is 60 / 45 = 1.33, which becomes the scale; with simV4 set the same act is
        // requested at scale 1.
        EXPECT_NEAR(request->turnScale, simV4 ? 1.0f : 60.0f / 45.0f, 1e-4);
        EXPECT_GT(RunOut(), 0);
        EXPECT_EQ(face.status, IAIAction5::kFinished);
        ExpectEnding(face, E::kDone, E::kScaledActDone, "the scaled act done");
        EXPECT_EQ(Played(), std::vector<int>{kTurn45});
        // 26 ticks of 20 ms play a 500 ms act.
        EXPECT_NEAR(Turned(), 45 * kDeg * 26 / 25, 1e-4) << "the test body ignores the scale";
    }
}

TEST_F(FaceToPos, AnActEndsEarlyWhenTheNpcFacesThePoint)
{
    Aim(60 * kDeg);
    Begin({kTurn45});
    ASSERT_NE(RunUntilQueued(), nullptr);
    for (int i = 0; i < 5; ++i)
        Tick();
    // Something else turns the body the rest of the way.
    phy->IPhy_SetAngStep(60 * kDeg - Turned());
    int ticks = 0;
    while (!Ended() && ticks < 10)
        Tick(), ++ticks;
    EXPECT_EQ(ticks, 1) << "at the next check";
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kDone, E::kAlignedInAct);
    EXPECT_LT(ticks, 10) << "before the act is over";
    EXPECT_TRUE(doAct.queue.size() <= 1) << "only the running request kept";
}

TEST_F(FaceToPos, MinusOneSeventyWithOnlyAPlusNinetyActTurnsTheLongWayInTwoPasses)
{
    Capture();
    data.debugFaceToPos = 1;
    Aim(-170 * kDeg);
    Begin({kTurn90});
    const DoActRequest* request = RunUntilQueued();
    ASSERT_NE(request, nullptr);
    EXPECT_FLOAT_EQ(request->turnScale, 1.0f) << "a share of 2.1 is played unscaled";
    // -170 degrees is reached by a positive act only as +190. The share 190 / 90 = 2.11 is above
    // the range that is scaled.
    EXPECT_NEAR(face.passTurn, 190 * kDeg, 1e-4);
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    // The first act turns about 93.6 degrees and leaves about 96.4, a share of 1.07, so the second
    // act is a scaled one and ends the run. Together they turn about 187 degrees.
    EXPECT_EQ(Played(), (std::vector<int>{kTurn90, kTurn90}));
    ExpectEnding(face, E::kDone, E::kScaledActDone);
    EXPECT_GT(Turned(), 180 * kDeg) << "turned the long way";
    EXPECT_TRUE(Logged("AI FaceToPos 要求DoAct做动作 32,旋转缩放=1.000000"));
    EXPECT_TRUE(Logged("FaceToPos 做了1次转向")) << "one pass ran to its end";
}

TEST_F(FaceToPos, TheTimeLimitLeavesNoRoomForAnotherAct)
{
    // The 500 ms act fits into 600 ms, but less than 100 ms remains after it, so the second pass
    // that the open turn calls for is not begun.
    face.Setup(&point, 600, 0.0f, 0.1f);
    Aim(-170 * kDeg);
    Begin({kTurn90});
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kTooLittle, 0);
    EXPECT_EQ(Played(), std::vector<int>{kTurn90});
    // An act has been played, unlike in the already-facing case, where the flag becomes 1.
    EXPECT_EQ(data.nextActAtOnce, 0);
}

// Pins which side each limit belongs to: a share of exactly 0.1 is still played, a share of
// exactly 1.5 is no longer scaled, and one float step below either changes the outcome.
TEST_F(FaceToPos, SharesOfExactlyOneTenthAndOneAndAHalf)
{
    // Turn steps that give the needed turn exactly that share in float.
    struct Case
    {
        const char* what;
        // In radians, unlike the degree values of the other tests: 0.2 at a share of 0.1 needs a
        // turn step of about 2.
        float facing;
        float share;
        bool below; // the turn step moved up until the share falls below
        bool played;
        bool scaled;
    } cases[] = {
        {"0.1: played, unscaled", 0.2f, 0.1f, false, true, false},
        {"just below 0.1: refused", 0.2f, 0.1f, true, false, false},
        {"1.5: unscaled", 0.6f, 1.5f, false, true, false},
        {"just below 1.5: scaled", 0.6f, 1.5f, true, true, true},
    };
    int id = 40;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Settle();
        Aim(c.facing);
        // Computed the way the step does it rather than taken from c.facing, because the trip
        // through the point's coordinates may change the last bits.
        const float turn = NeededTurn();
        float step = turn / c.share;
        for (int i = 0; i < 200 && turn / step != c.share; ++i)
            step = std::nextafter(step, turn / c.share > step ? 10.0f : -10.0f);
        // Guards the premise: if no turn step gives the share exactly, the test stops here instead
        // of checking the wrong side of the limit.
        ASSERT_EQ(turn / step, c.share);
        for (int i = 0; i < 200 && c.below && !(turn / step < c.share); ++i)
            step = std::nextafter(step, 10.0f);
        ASSERT_EQ(turn / step < c.share, c.below);
        // Each case gets a new id, so no earlier entry with another turn step can be picked up.
        AddState(++id, 500, step);
        Begin({id});
        const DoActRequest* request = RunUntilQueued();
        if (!c.played)
        {
            EXPECT_EQ(request, nullptr);
            // Refusing so small a turn is a normal end, not a failure.
            EXPECT_EQ(face.status, IAIAction5::kFinished);
            ExpectEnding(face, E::kDone, E::kBelowShare);
            continue;
        }
        ASSERT_NE(request, nullptr);
        if (c.scaled)
        {
            EXPECT_LT(request->turnScale, c.share);
            EXPECT_GT(request->turnScale, c.share - 1e-5f);
        }
        else
        {
            EXPECT_EQ(request->turnScale, 1.0f);
        }
        EXPECT_GT(RunOut(), 0);
        EXPECT_EQ(face.status, IAIAction5::kFinished);
        EXPECT_EQ(face.lastEnding.kind, E::kDone);
    }
}

// The act is chosen by the turn from the present position, but scaled by the turn that remains
// from where it will leave the body.
TEST_F(FaceToPos, AnActMovingTheBodyIsJudgedFromWhereItLeavesIt)
{
    // The point 90 degrees to the left; the act would move the body 2
    // units back, from where the point lies 45 degrees off.
    point.SetPos(D3DXVECTOR3(-2.0f, 0.0f, 0.0f));
    for (float back : {0.0f, 2.0f})
    {
        SCOPED_TRACE(back);
        Begin({kTurn90, kTurn45});
        // Written after Begin, which fills the records, and before the first tick, which uses
        // them. Index 0 is the 90 act because it is first in the list.
        face.actRecords[0].value9 = back;
        const DoActRequest* request = RunUntilQueued();
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->actId, kTurn90) << "chosen by the turn from where the body stands";
        // From 2 units back the point lies 45 degrees off, and 45 / 90 gives 0.5; without the
        // offset 90 / 90 gives 1.
        EXPECT_NEAR(request->turnScale, back > 0 ? 0.5f : 1.0f, 1e-4);
        // Cuts the run short, as only the request matters here; Settle then returns the body to
        // the origin, from which the fixed point is measured.
        face.windDown = 1;
        RunOut();
        Settle();
    }
    EXPECT_EQ(face.actRecords[0].value9, 2.0f) << "the record keeps its offset";
}

TEST_F(FaceToPos, APointMovingDuringTheActShiftsTheTarget)
{
    Aim(150 * kDeg);
    Begin({kTurn90});
    const DoActRequest* request = RunUntilQueued();
    ASSERT_NE(request, nullptr);
    // 150 / 90 = 1.67 is above the scaled range, so the act turns at its plain rate.
    ASSERT_FLOAT_EQ(request->turnScale, 1.0f);
    for (int i = 0; i < 8; ++i)
        Tick();
    ASSERT_FALSE(Ended());
    // The point now lies 30 degrees short of where the body faces.
    D3DXVECTOR3 r;
    // Thirty degrees behind the body is too far to count as aligned, so the step must notice that
    // the turn has gone past its target.
    Aim(pose.GetYPR(&r)->y - 30 * kDeg);
    Tick();
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kDone, E::kPassedInAct);
    EXPECT_EQ(fsm.GetStateValueA(), kTurn90) << "the act had not ended";
}

TEST_F(FaceToPos, APointMovingOnEveryTickShiftsTheTargetByEveryMove)
{
    Aim(150 * kDeg);
    Begin({kTurn90});
    ASSERT_NE(RunUntilQueued(), nullptr);
    // The act must already be playing when the target is read, so that the difference below comes
    // from the moves alone.
    for (int i = 0; i < 3; ++i)
        Tick();
    ASSERT_EQ(fsm.GetStateValueA(), kTurn90);
    const float before = face.movingTurnTotalTarget;
    // Two degrees back on each of eight ticks while the act plays: the
    // target follows every move, not only the last.
    for (int k = 1; k <= 8; ++k)
    {
        // At 90 degrees in 25 ticks the body turns 3.6 degrees per tick, about 40 by the end of
        // the loop. The target never drops below 134, so the run cannot end early.
        Aim((150 - 2 * k) * kDeg);
        Tick();
    }
    ASSERT_FALSE(Ended());
    EXPECT_EQ(fsm.GetStateValueA(), kTurn90) << "the act still plays";
    // Eight moves of 2 degrees add up to 16; a step that kept only the last move would be off by
    // 14.
    EXPECT_NEAR(face.movingTurnTotalTarget, before - 16 * kDeg, 1e-4);
}

TEST_F(FaceToPos, ABrokenOffActLeavesStatusThreeAndTheNextSliceStartsAfresh)
{
    Capture();
    data.logPlan = 1;
    Aim(60 * kDeg);
    Begin({kTurn45});
    ASSERT_NE(RunUntilQueued(), nullptr);
    Tick();
    ASSERT_EQ(fsm.GetStateValueA(), kTurn45);
    // A hit takes the state machine elsewhere.
    fsm.SetChangeReason(3);
    Start(kHit);
    for (int i = 0; i < 3 && face.lastEnding.kind != E::kBroken; ++i)
        Tick();
    ExpectEnding(face, E::kBroken, 0);
    // Neither finished nor failed: the ending is recorded, but the run stays open and the next
    // slice starts it again.
    EXPECT_EQ(face.status, IAIAction5::kBusy);
    EXPECT_TRUE(Logged("[2] FaceToPos 动作被打断"));
    EXPECT_TRUE(Logged("FaceToPos 做了0次转向"));
    fsm.SetChangeReason(0);
    Tick();
    EXPECT_EQ(face.status, IAIAction5::kStarted) << "a fresh attempt";
    EXPECT_GT(RunOut(), 0);
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kDone, E::kScaledActDone);
    EXPECT_EQ(Played(), (std::vector<int>{kTurn45, kHit, kTurn45}));
}

TEST_F(FaceToPos, WindDownEndsTheRunAndIsCleared)
{
    Aim(-170 * kDeg);
    Begin({kTurn90});
    ASSERT_NE(RunUntilQueued(), nullptr);
    Tick();
    // Set by the caller during a run; the step takes it as a request to stop, reports a normal end
    // and clears it, so the next run is not cut short.
    face.windDown = 1;
    Tick();
    EXPECT_EQ(face.status, IAIAction5::kFinished);
    ExpectEnding(face, E::kDone, E::kWindDown);
    EXPECT_EQ(face.windDown, 0);
    EXPECT_TRUE(doAct.queue.size() <= 1);
}

TEST_F(FaceToPos, SlicesTakenWithoutTheTaskGiveWhatTheTaskGives)
{
    // Under its debug switch every run of the face step is its task's;
    // without it a run whose do-action component is ready starts, and
    // often ends, in slices without the task. Both must read the same,
    // slice by slice, to the bit.
    struct Case
    {
        const char* what;
        float facing; // degrees, of the point
        std::vector<int32_t> acts;
        // A plain function pointer, so the lambdas capture nothing and get the fixture and the
        // step as arguments. It is called before the slice of that tick.
        void (*during)(FaceToPos&, AIFaceToPos5&, int tick);
        int32_t timeLimit;
        uint8_t simV4;
        bool busyFirst; // the do-action component plays a long act first
        // Last and with a default, so that a case names it only when it differs.
        float closeness = 0.1f;
    };
    const Case cases[] = {
        {"60 degrees", 60, {kTurn45, kTurn90}, nullptr, 0, 0, false},
        {"120 degrees", 120, {kTurn45, kTurn90}, nullptr, 0, 0, false},
        {"-170 with only +90, two passes", -170, {kTurn90}, nullptr, 0, 0, false},
        {"already facing", 1, {kTurn45, kTurn90}, nullptr, 0, 0, false},
        {"no act that turns", 60, {kNoTurn}, nullptr, 0, 0, false},
        {"a point that moves",
         150,
         {kTurn90},
         [](FaceToPos& t, AIFaceToPos5&, int tick)
         {
             D3DXVECTOR3 r;
             if (tick == 9)
                 t.Aim(t.pose.GetYPR(&r)->y - 30 * kDeg);
         },
         0,
         0,
         false},
        {"a point that moves on every tick",
         150,
         {kTurn90},
         [](FaceToPos& t, AIFaceToPos5&, int tick)
         {
             if (tick > 3 && tick < 40)
                 t.Aim((150 - 2 * tick) * kDeg);
         },
         0,
         0,
         false},
        {"a broken-off act",
         60,
         {kTurn45},
         [](FaceToPos& t, AIFaceToPos5&, int tick)
         {
             if (tick == 4)
             {
                 t.fsm.SetChangeReason(3);
                 t.Start(kHit);
             }
             if (tick == 7)
                 t.fsm.SetChangeReason(0);
         },
         0,
         0,
         false},
        {"a wind-down",
         -170,
         {kTurn90},
         [](FaceToPos&, AIFaceToPos5& f, int tick)
         {
             if (tick == 5)
                 f.windDown = 1;
         },
         0,
         0,
         false},
        {"a time limit", -170, {kTurn90}, nullptr, 700, 0, false},
        {"SIMV4", 60, {kTurn45, kTurn90}, nullptr, 0, 1, false},
        {"the do-action component busy first", 60, {kTurn45, kTurn90}, nullptr, 0, 0, true},
        {"close enough after an act", -170, {kTurn90}, nullptr, 0, 0, false, 2.0f},
    };
    // What an observer can see after each tick. The clock is left out because it runs on between
    // the two runs and differs in absolute value.
    struct Step
    {
        int32_t status, phase, doActStatus;
        int state;
        float yawTotal, target;
        int32_t kind, code;
        bool operator==(const Step&) const = default;
    };
    uint64_t quietSlices = 0, taskSlices = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto run = [&](uint8_t debug, uint64_t& slices)
        {
            Settle();
            fsm.SetChangeReason(0);
            data.debugFaceToPos = debug;
            data.nextActAtOnce = 0;
            data.simV4 = c.simV4;
            // Fresh components for each run, so no queue, phase or target carries over from the
            // run it is compared with.
            AIDoAct5 d;
            d.context = &context;
            AIFaceToPos5 f;
            f.context = &context;
            f.doAct = &d;
            std::vector<Step> trace;
            // A first run, so that the second starts from a body at rest.
            for (int round = 0; round < 2; ++round)
            {
                // The body is not reset between the rounds, so the second turn is counted from the
                // yaw at which the first round left it.
                Aim((round ? c.facing : 60.0f) * kDeg);
                if (round && c.busyFirst)
                    d.QueueActs(kLong, 1, 1.0f, 1.0f);
                f.Setup(&point, round ? c.timeLimit : 0, 0.0f, round ? c.closeness : 0.1f);
                f.SetActs(round ? c.acts : std::vector<int32_t>{kTurn45, kTurn90});
                f.Start(&point);
                for (int tick = 1; tick <= 300; ++tick)
                {
                    data.clock += 20;
                    if (round && c.during)
                        c.during(*this, f, tick);
                    f.RunSlice();
                    fsm.Tick(20);
                    trace.push_back({f.status, d.GetPhase(), d.status, fsm.GetStateValueA(), Turned(),
                                     f.movingTurnTotalTarget, f.lastEnding.kind, f.lastEnding.code});
                    if (f.status == IAIAction5::kFinished || f.status == IAIAction5::kFailed)
                        break;
                }
                // The do-action component done with the act.
                for (int tick = 0; tick < 50 && d.status != IAIAction5::kFinished; ++tick)
                {
                    data.clock += 20;
                    d.RunSlice();
                    fsm.Tick(20);
                }
            }
            // Read before f goes out of scope; the sums over all cases are compared at the end.
            slices += f.TaskSlices();
            return trace;
        };
        const std::vector<Step> quiet = run(0, quietSlices);
        const std::vector<Step> task = run(1, taskSlices);
        // Checked first because the loop below indexes both traces with the same counter.
        ASSERT_EQ(quiet.size(), task.size());
        for (size_t i = 0; i < quiet.size(); ++i)
        {
            const Step& a = quiet[i];
            const Step& b = task[i];
            ASSERT_TRUE(a == b) << "slice " << i + 1 << ": status " << a.status << "/" << b.status
                                << ", phase " << a.phase << "/" << b.phase << ", state " << a.state << "/"
                                << b.state << ", turned " << a.yawTotal << "/" << b.yawTotal << ", ending "
                                << a.kind << "," << a.code << "/" << b.kind << "," << b.code;
        }
    }
    // Keeps the comparison meaningful: if the quiet runs also went through the task for every
    // slice, equal traces would prove nothing.
    EXPECT_LT(quietSlices, taskSlices) << "runs taken without the task";
    data.simV4 = 0;
}

// Both switches used by the other tests, debugFaceToPos and logPlan, stay at their defaults here.
TEST_F(FaceToPos, NoMessagesWithoutTheSwitches)
{
    Capture();
    Aim(60 * kDeg);
    Begin({kTurn45});
    EXPECT_GT(RunOut(), 0);
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("FaceToPos"), std::string::npos) << l;
}
} // namespace
