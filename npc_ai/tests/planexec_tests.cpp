// The plan executor on the test bodies with a recording brain: the plan
// procedures around the steps, instant steps within one slice, failures
// that do not end a plan, plans started over running ones, a bad way, the
// arrival radius, through-wall nesting, positions by mode with the area
// origin of the generated "mapareadef", steps added behind the running
// one, and every step kind's effect on the body, the brain and the step
// actions it configures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "aiengevent.h"
#include "aimanager.h"
#include "aimath.h"
#include "ainpcinfo.h"
#include "aiproxy/aiproxy.h"
#include "aiswitches.h"
#include "aiturncontroller.h"
#include "aiworld/aimap2.h"
#include "behavior/aiactionseq.h"
#include "executor/planexecutor.h"
#include "ixprobe.h"
#include "npcdb.h"
#include "npchooks.h"
#include "npcmindstart.h"
#include "scrivoobject.h"
#include "test/movposv5test.h"
#include "test/testbodies.h"
#include "test/testdata.h"
#include "taskthread.h"
#include "testpose.h"

namespace
{
using V = D3DXVECTOR3;
// Angles come in two forms here. Ground angles count +x as 0 and -z as -pi/2; a body's yaw is
// minus the ground angle minus pi/2, so facing -z is yaw 0 and facing +x is yaw -pi/2.
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kDeg = 0.017453292f;

// The ids also stand as plain numbers inside the step texts, such as "DoAct,22,5000", so a change
// here must be made there too. SetUp gives kAct and kTurn45 200 ms and kLongAct 5000 ms.
enum : int
{
    kAct = 20,
    kLongAct = 22,
    kTurn45 = 31,
};

// Moves the script engine's procedure epoch, as a script that defines a
// procedure anywhere does: what a brain's procedures changing moves (an
// executor with procsFollowEpoch then asks its brain again).
void MoveProcsEpoch()
{
    // One object is kept for the whole process with a reference of its own. The epoch belongs to
    // the script engine and not to one object, so defining the same procedure on it again is
    // enough to move it.
    static script::ScrivoObject* const scratch = []
    {
        auto* object = new script::ScrivoObject();
        object->AddRef();
        return object;
    }();
    const unsigned before = script::ScrivoObject::procedureEpoch();
    // Both checks guard the tests that follow the epoch: were the procedure refused or the epoch
    // left standing, those tests would not have tried a change at all.
    EXPECT_TRUE(scratch->addPrcCode("OnTouch", "return 1;"));
    EXPECT_NE(script::ScrivoObject::procedureEpoch(), before);
}

// The brain as the executor sees it: every call written down.
class Brain final : public IPlanOwner
{
public:
    // Turns a call into text such as "OnPlanEnter(5,0)", the name followed by the arguments joined
    // with commas, so that whole runs compare as lists of strings. For OnPlanEnter the arguments
    // are the plan id and the step's index; for OnPlanEnd they are the plan id and 1 for success
    // or 0.
    void CallPlanProc(PlanProc which, std::initializer_list<long> args) override
    {
        std::string s = std::string(PlanProcName(which)) + "(";
        const char* sep = "";
        for (long v : args)
        {
            s += sep + std::to_string(v);
            sep = ",";
        }
        // The entry is stored before the callback runs, so a callback can extend it through
        // calls.back(). A callback that starts a plan adds entries, which can move the stored
        // strings, so it has to read its argument before that.
        calls.push_back(s + ")");
        if (onCall)
            onCall(calls.back());
    }
    // Counting the questions lets a test see whether the executor used an answer it already had.
    // The mask may change in the middle of a plan, as it would when a script defines a procedure.
    unsigned PlanProcs() override
    {
        ++asked;
        return procs;
    }
    void RunProc(const char* name) override
    {
        calls.push_back(std::string("RunFun ") + name);
        if (onRunFun)
            onRunFun(name);
    }
    // The expression arrives without the dollar signs of the step text: "DoAct,20,$walkTime$" is
    // written down as "lml walkTime". The answer serves as the act's time.
    long EvalTime(const char* expression) override
    {
        calls.push_back(std::string("lml ") + expression);
        return evalAnswer;
    }
    int32_t SelectTarget(int32_t method) override
    {
        calls.push_back("Target " + std::to_string(method));
        return 77;
    }
    void ToArea(int32_t area, float x, float y, float z, int32_t extra, int32_t how) override
    {
        char s[128];
        std::snprintf(s, sizeof s, "ToArea %d %g %g %g %d %d", area, x, y, z, extra, how);
        calls.push_back(s);
    }
    void SetDecisionMode(int32_t mode, bool fromServer) override
    {
        calls.push_back("DecisionMode " + std::to_string(mode) + (fromServer ? " server" : ""));
    }
    void RunAwayTo(const AIRefPtr<AIEngEvent>& event) override { ranFrom.push_back(event.get()); }
    AIEngEvent* CurrentEvent() override { return event; }
    void SendAIMessage(const char* name, const void* payload, int32_t length) override
    {
        // The bytes are copied because the payload may be a local of the sender and be gone by the
        // time the test looks at it.
        const auto* p = static_cast<const uint8_t*>(payload);
        sent.push_back({name, std::vector<uint8_t>(p, p + length)});
    }
    // Only the plan procedures, in order.
    std::vector<std::string> Procs() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("OnPlan", 0) == 0)
                out.push_back(c);
        return out;
    }

    std::vector<std::string> calls;
    std::function<void(const std::string&)> onCall;
    std::function<void(const char*)> onRunFun;
    // The plan procedures the script has (bits 1 << PlanProc), and how
    // often the executor asked.
    unsigned procs = 7;
    int asked = 0;
    long evalAnswer = 0;
    std::vector<AIEngEvent*> ranFrom;
    AIEngEvent* event = nullptr;
    struct Message
    {
        std::string name;
        std::vector<uint8_t> body;
    };
    std::vector<Message> sent;
};

// A move step that reports finished at once: what the executor configured
// stays in its fields.
class RecordingMove final : public AIMovToPos5
{
public:
    // The task is closed while this class's members and its Act_Run still exist; by the time the
    // base destructor runs they are gone.
    ~RecordingMove() override { CloseTask(); }
    // A run with windDown set is counted like the others but reports kFinished without reading the
    // goal, so goal keeps the position of the last real move. A real run reads the target's
    // position at that moment and reports whatever answer holds.
    void Act_Run() override
    {
        ++runs;
        windDowns.push_back(windDown);
        if (windDown)
        {
            // Honoured and cleared, as the real step does.
            windDown = 0;
            status = kFinished;
            return;
        }
        if (target)
            target->GetPos(&goal);
        status = answer;
    }
    int runs = 0;
    std::vector<int> windDowns;
    V goal{0, 0, 0};
    // What the next real run reports: kFailed makes the step fail, and kBusy keeps it waiting over
    // the slices until a test changes this back.
    int32_t answer = kFinished;
};

// A body whose gravity, collision and fall speed are written down.
class SwitchPhysics final : public IPhysics4Game
{
public:
    void IPhy_SetStep(const D3DXVECTOR3&) override {}
    void IPhy_SetAngStep(float d) override { yaw += d; }
    void IPhy_SetPos(const D3DXVECTOR3& p) override { pos = p; }
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float v) override { fallSpeeds.push_back(v); }
    void IPhy_SetG(float v) override { g = v; }
    float IPhy_GetG() override { return g; }
    void IPhy_SwitchGrCtrl(bool on) override { gravityOn = on; }
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float r) override { rad = r; }
    float IPhy_GetRad() override { return rad; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &pos; }
    float IPhy_GetModelYaw() override { return yaw; }
    float IPhy_GetYawTotal() override { return yaw; }
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        *out = pos;
        return out;
    }
    void IPhy_SwitchCollision(bool on) override { collisionOn = on; }
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}

    float g = -9.8f;
    float rad = 0.5f;
    float yaw = 0.0f;
    bool gravityOn = false;
    bool collisionOn = true;
    V pos{0, 0, 0};
    std::vector<float> fallSpeeds;
};

// The position manager: places the body and turns it, both written down.
class PlacingPosMgr final : public PosmgrInterface
{
public:
    // Passing the turn on is what rotates the body; the record alone would leave its yaw where it
    // was.
    void AiRote(float stepRad) override
    {
        turns.push_back(stepRad);
        if (physics)
            physics->IPhy_SetAngStep(stepRad);
    }
    void SetPosAndSync(const D3DXVECTOR3* pos) override
    {
        placed.push_back(*pos);
        if (physics)
            physics->IPhy_SetPos(*pos);
    }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}

    // SetUp points this at the fixture's phy. A test that puts another body into context.physics
    // leaves this as it is, so what goes through the position manager still moves phy while the
    // switches reach the other body.
    IPhysics4Game* physics = nullptr;
    std::vector<V> placed;
    std::vector<float> turns;
};

class Attack final : public IAttackSwitch
{
public:
    void AttackSwitch(bool on, int32_t value) override { calls.emplace_back(on, value); }
    std::vector<std::pair<bool, int32_t>> calls;
};

// Needs npcdb::UseServerRows() first: that puts the database in place and names column 0 as the
// key of "rolescp", by which the row is looked up.
xref<TBDATA::CDBRow> RoleRow(int32_t key)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow("k_g_server.mdb", "rolescp", 0, &key, 0));
}

// Joins a real CPlanExecutor to test bodies through one AIContext, with brain as its owner and
// move in place of the walking step. Step texts go in through Seq and Start, Tick moves time on by
// hand, and results are read from brain, data, phy and the executor's fields. The switches, the
// test data root and the role's row outlast a test, so SetUp and TearDown save, clear or restore
// them.
class PlanExec : public ::testing::Test, public TestBodySet
{
public:
    void SetUp() override
    {
        npcdb::DataFolder();
        ASSERT_TRUE(npcdb::UseServerRows());
        saved = AISwitches();
        // Emptied first because AddState appends to what is there; entries of an earlier test
        // would otherwise stay in the table.
        TestData::Root() = TestData();
        AddState(kAct, 200, 0.0f);
        AddState(kLongAct, 5000, 0.0f);
        AddState(kTurn45, 200, 45 * kDeg);
        game.SetTurnActs({kTurn45});
        game.SetWalkActs({kAct});
        game.SetUid(42);
        // Role 500's area is the generated "mapareadef" row 10, origin
        // (100, 0, 200).
        role = RoleRow(500);
        ASSERT_TRUE(role->IsReady());
        // Column 9 of the role's row names its area. The old value is kept because the change is
        // written into the row and TearDown has to undo it.
        savedArea = role->GetInt(9);
        role->SetInt(9, 10);
        game.SetGameDB(role, xref<TBDATA::CDBRow>());

        placing.physics = &phy;
        turn.physics = &phy;
        // PutInto fills the context with the base set's bodies; the lines after it replace the
        // position manager and add the rest. In the other order placing would be overwritten.
        PutInto(context);
        context.posMgr = &placing;
        context.actConfig = &config;
        context.aiData = &data;
        context.gameData = &game;
        context.aiMap = &map;
        context.moveState = &turn;
        context.npcInfo = &npc;
        // Tests that need an executor without memory of earlier plans repeat this set of lines:
        // nearDist, for one, keeps its value after a plan ends.
        exec = std::make_unique<CPlanExecutor>();
        exec->owner = &brain;
        exec->SetContext(&context);
        exec->SetMovToPos(&move);
    }
    void TearDown() override
    {
        // The executor goes before the things it works on are changed. The role is null when SetUp
        // stopped before reading it, hence the test.
        exec.reset();
        if (role)
            role->SetInt(9, savedArea);
        AISwitches() = saved;
        TestData::Root() = TestData();
    }

    // Adds one state to the "statedef" section of the test data: its duration in ms, its step
    // length and its turn in radians. Nine significant digits are enough for a float to come
    // through the text form unchanged.
    static void AddState(int id, int tm, float angstep, float steplen = 0.0f)
    {
        char ang[32], step[32];
        std::snprintf(ang, sizeof ang, "%.9g", angstep);
        std::snprintf(step, sizeof step, "%.9g", steplen);
        TestData entry;
        entry.attributes = {
            {"id", std::to_string(id)}, {"tm", std::to_string(tm)}, {"steplen", step}, {"angstep", ang}};
        TestData& root = TestData::Root();
        // The first call makes the section. Later ones use the root's first child without looking
        // at its name, so another section has to be pushed behind it, as the Rush test does with
        // "config".
        if (root.children.empty())
        {
            TestData section;
            section.name = "statedef";
            root.children.push_back(section);
        }
        root.children.front().children.push_back(entry);
    }
    static AI_ActionSeq Seq(std::initializer_list<const char*> texts)
    {
        AI_ActionSeq seq;
        // A mistyped step would shift the step indices the tests compare, so each failed parse is
        // reported with its text.
        for (const char* t : texts)
            EXPECT_TRUE(seq.AddAction(t, nullptr)) << t;
        return seq;
    }
    void Start(int32_t plan, const AI_ActionSeq& seq)
    {
        // The id is set before the start because the executor takes it from data; it is the first
        // number in "OnPlanStart(5)" and the calls that follow.
        data.behavId = plan;
        exec->StartPlan(seq);
    }
    // One brain tick: the clock, the executor's slice, the body.
    void Tick()
    {
        // Time advances 20 ms per tick, so a 200 ms act takes ten ticks. The executor runs before
        // the state machine and the turn, so what a step asks for in its slice can reach the body
        // in the same tick.
        data.clock += 20;
        exec->RunSlice();
        fsm.Tick(20);
        turn.Update(20, FacingYaw(context), true);
    }
    // Ticks until the executor is idle; the ticks it took, -1 when never.
    int RunOut(int limit = 2000)
    {
        // Counts from 1 and ticks at least once, so the result is positive even for a plan that
        // was idle already; 2000 ticks are 40,000 ms of the data's clock.
        for (int n = 1; n <= limit; ++n)
        {
            Tick();
            if (exec->idle)
                return n;
        }
        return -1;
    }
    // RunOut for a plan that waits on the path worker's thread: the ticks go
    // on, a millisecond apart once the first limit has passed, until the
    // worker has had seconds to answer (a fast build ticks 2,000 times
    // before the worker's thread has even started).
    int RunOutWaitingForTheWorker()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (int n = 1;; ++n)
        {
            Tick();
            if (exec->idle)
                return n;
            // Looked at after the idle check, so a plan that finishes in the last tick still
            // counts as done. The deadline is real time, since a thread's answer does not depend
            // on data.clock.
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            if (n > 2000)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    AIGlobalSwitches saved;
    xref<TBDATA::CDBRow> role;
    int32_t savedArea = 0;
    // In place of the set's position manager: it keeps what it is asked to place.
    PlacingPosMgr placing;
    AIConfigTest config;
    AIData2 data;
    GameData game;
    AIMap2 map;
    AITurnController turn;
    AINpcInfo npc;
    AIContext context;
    Brain brain;
    RecordingMove move;
    std::unique_ptr<CPlanExecutor> exec;
    NpcHooks hooks;
};

TEST_F(PlanExec, InstantStepsRunWithinOneSliceBetweenThePlanProcedures)
{
    Start(5, Seq({"Near,2", "TurnRate,90", "FrontDir,10", "RushTurnAng,45", "Target,3", "RunFun,Hello",
                  "ToArea,11,1,2,3", "DecisionMode,2", "TurnDir,90"}));
    EXPECT_EQ(brain.calls, std::vector<std::string>{"OnPlanStart(5)"})
        << "reported at the start, before any slice";
    EXPECT_EQ(exec->idle, 0);

    Tick();
    EXPECT_EQ(exec->idle, 1) << "done within the first slice";
    // The second number of OnPlanEnter is the step's index, 0 to 8 for the nine steps, and each
    // step's call to the brain stands between its own entry and the next one: "Target 3" follows
    // (5,4). The 2000 and the 1 behind the ToArea point are not in the step text; they are filled
    // in on the way.
    const std::vector<std::string> want = {"OnPlanStart(5)",   "OnPlanEnter(5,0)",       "OnPlanEnter(5,1)",
                                           "OnPlanEnter(5,2)", "OnPlanEnter(5,3)",       "OnPlanEnter(5,4)",
                                           "Target 3",         "OnPlanEnter(5,5)",       "RunFun Hello",
                                           "OnPlanEnter(5,6)", "ToArea 11 1 2 3 2000 1", "OnPlanEnter(5,7)",
                                           "DecisionMode 2",   "OnPlanEnter(5,8)",       "OnPlanEnd(5,1)"};
    EXPECT_EQ(brain.calls, want);
    EXPECT_FLOAT_EQ(exec->nearDist, 2.0f);
    EXPECT_NEAR(data.turnRate, 90 * kDeg, 1e-5);
    EXPECT_NEAR(data.yawOffset, 10 * kDeg, 1e-5);
    EXPECT_NEAR(data.rushTurnAngle, 45 * kDeg, 1e-5);
    // TurnDir is checked against the shorter 3.14159: at 90 degrees that is about 1.3e-6 away from
    // kHalfPi, well inside the tolerance.
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), 90 * 3.14159f / 180.0f, 1e-5)
        << "TurnDir turns the body by its angle";
    // -1 means that no started plan still waits for its OnPlanEnd.
    EXPECT_EQ(exec->endOwedPlanId, -1);

    // An idle executor's slices report nothing more.
    data.behavId = -1;
    for (int i = 0; i < 3; ++i)
        Tick();
    EXPECT_EQ(brain.calls.size(), want.size());
    EXPECT_EQ(exec->idle, 1);
}

TEST_F(PlanExec, LeadingInstantStepsRunWithoutTheTaskAndTheRestRunsInIt)
{
    // Only a step that may wait needs the executor's own stack: a plan of
    // instant steps never enters the task's body.
    Start(5, Seq({"TurnRate,10", "Near,2"}));
    Tick();
    ASSERT_EQ(exec->idle, 1);
    EXPECT_STREQ(GetTaskThreadName(exec->TaskHandle()), "") << "the body never ran";

    // Instant steps before a waiting one run in the first slice, the rest
    // (the wait and what follows it) in the task.
    brain.calls.clear();
    // The step asks for 100 ms of an act whose state lasts 5000 ms. Either time is longer than one
    // 20 ms tick, so the first slice cannot finish the step and the plan has to stop there.
    Start(6, Seq({"TurnRate,20", "DoAct,22,100", "Near,3"}));
    Tick();
    EXPECT_NEAR(data.turnRate, 20 * kDeg, 1e-5);
    EXPECT_EQ(exec->idle, 0);
    EXPECT_STREQ(GetTaskThreadName(exec->TaskHandle()), "CPlanExecutor::Run");
    ASSERT_GT(RunOut(), 0);
    EXPECT_FLOAT_EQ(exec->nearDist, 3.0f);
    const std::vector<std::string> want = {"OnPlanStart(6)", "OnPlanEnter(6,0)", "OnPlanEnter(6,1)",
                                           "OnPlanEnter(6,2)", "OnPlanEnd(6,1)"};
    EXPECT_EQ(brain.Procs(), want);
}

TEST_F(PlanExec, APlanOfSettingsRunsFromItsOwnStepsEvenWhenItsSequenceIsGone)
{
    // The sequence is a temporary: the queue keeps its steps alive until
    // the plan is done, and lets them go then.
    const long before = AIAction::LiveCount();
    Start(9, Seq({"TurnRate,15", "FrontDir,5", "RushTurnAng,30", "Near,4", "TurnDir,10"}));
    EXPECT_EQ(AIAction::LiveCount(), before + 5) << "held by the queue alone";
    EXPECT_EQ(exec->planQueue.Count(), 5);
    Tick();
    ASSERT_EQ(exec->idle, 1);
    EXPECT_EQ(AIAction::LiveCount(), before) << "let go with the plan";
    EXPECT_EQ(exec->planQueue.Count(), 0);
    EXPECT_NEAR(data.turnRate, 15 * kDeg, 1e-5);
    EXPECT_NEAR(data.yawOffset, 5 * kDeg, 1e-5);
    EXPECT_NEAR(data.rushTurnAngle, 30 * kDeg, 1e-5);
    EXPECT_FLOAT_EQ(exec->nearDist, 4.0f);
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), 10 * 3.14159f / 180.0f, 1e-5);
    const std::vector<std::string> want = {"OnPlanStart(9)",   "OnPlanEnter(9,0)", "OnPlanEnter(9,1)",
                                           "OnPlanEnter(9,2)", "OnPlanEnter(9,3)", "OnPlanEnter(9,4)",
                                           "OnPlanEnd(9,1)"};
    EXPECT_EQ(brain.calls, want);

    // Each procedure sees the step it enters at the front of the queue.
    std::vector<int> counts;
    brain.onCall = [&](const std::string& call)
    {
        if (call.rfind("OnPlanEnter", 0) == 0)
            counts.push_back(exec->planQueue.Count());
    };
    Start(10, Seq({"TurnRate,1", "Near,2", "FrontDir,3"}));
    Tick();
    // A step leaves the queue after its own OnPlanEnter, so three steps give 3, 2, 1; taking it
    // out before the call would give 2, 1, 0.
    EXPECT_EQ(counts, (std::vector<int>{3, 2, 1}));
}

TEST_F(PlanExec, SettingsFromTheirBlockMatchTheStepsOwnValues)
{
    // A parsed sequence's settings run from the codes its block keeps; a
    // hand-made plan of records of their own runs from the records. Both
    // leave the same values, with and without an "OnPlanEnter" to call.
    struct Outcome
    {
        float turnRate, yawOffset, rushTurnAngle, nearDist, angStep;
        // Floats are compared exactly here: both ways must do the same arithmetic, not just come
        // close. angStep is the body's yaw after the plan.
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](const std::vector<std::string>& texts, bool ownRecords, unsigned procs)
    {
        // None of the plans below sets -7, so a setting that was skipped shows up instead of
        // passing by chance.
        data.turnRate = -7.0f;
        data.yawOffset = -7.0f;
        data.rushTurnAngle = -7.0f;
        exec->nearDist = -7.0f;
        PhysicsTest body; // TurnDir's turn, from 0
        context.physics = &body;
        brain.procs = procs;
        AI_ActionSeq seq;
        for (const std::string& t : texts)
        {
            if (ownRecords)
                seq.steps.push_back(AIActionRef::Adopt(AIAction::CreateAction(nullptr, t.c_str())));
            else
                EXPECT_TRUE(seq.AddAction(t.c_str(), nullptr)) << t;
            EXPECT_EQ(seq.steps.back()->block == nullptr, ownRecords) << t;
        }
        Start(4, seq);
        Tick();
        EXPECT_EQ(exec->idle, 1);
        EXPECT_EQ(exec->planQueue.Count(), 0);
        // body ends with this call, so the context has to point at phy again before the return.
        context.physics = &phy;
        return Outcome{data.turnRate, data.yawOffset, data.rushTurnAngle, exec->nearDist,
                       body.IPhy_GetModelYaw()};
    };
    std::vector<std::string> many;
    // Even numbers become Near and odd ones TurnRate, so of 0 to 39 the last values to stay are
    // Near 38 and TurnRate 39.
    for (int i = 0; i < 40; ++i)
        many.push_back((i % 2 ? "TurnRate," : "Near,") + std::to_string(i));
    const std::vector<std::vector<std::string>> plans = {
        {"TurnRate,90", "FrontDir,-10", "RushTurnAng,45", "Near,2", "TurnDir,30"},
        {"Near", "RushTurnAng"}, // their defaults: -1 and a right angle
        {"TurnRate,0", "FrontDir,720", "Near,0.01", "TurnDir,-45"},
        many, // outgrows the block's first room: the codes move with the list
    };
    for (const auto& plan : plans)
    {
        // The reference is the run with own records and all three procedures; the other three
        // pairings of record kind and procedures must equal it.
        const Outcome want = run(plan, true, 7);
        EXPECT_EQ(run(plan, false, 7), want) << plan.front();
        EXPECT_EQ(run(plan, false, 0), want) << plan.front();
        EXPECT_EQ(run(plan, true, 0), want) << plan.front();
    }
    EXPECT_FLOAT_EQ(run(plans[1], false, 0).nearDist, -1.0f);
    EXPECT_FLOAT_EQ(run(plans[3], false, 0).turnRate, 39 * kDeg);
    EXPECT_FLOAT_EQ(run(plans[3], false, 0).nearDist, 38.0f);
}

TEST_F(PlanExec, APlanOfSettingsAloneEndsAsItsStepsOneByOneEndIt)
{
    // A plan that is its block's whole leading run of settings, with no
    // "OnPlanEnter", no trace and no route, is carried out from the
    // block's fold of those settings. Whatever is seen of it (the values,
    // the procedures with the queue count "OnPlanEnd" sees, the traces,
    // the queue) is what the same steps as records of their own give, run
    // one by one; so also for plans the fold does not cover and for
    // changes made between the start and the slice.
    struct Outcome
    {
        float turnRate, yawOffset, rushTurnAngle, nearDist, angStep;
        std::vector<std::string> procs;
        std::string traces;
        std::vector<std::vector<uint8_t>> sent;
        int32_t endOwed;
        int count;
        // What a second brain that owned the executor for a while saw.
        std::vector<std::string> otherProcs;
        bool operator==(const Outcome&) const = default;
    };
    // The bits follow 1 << PlanProc: start 1, enter 2 and end 4, together the 7 that Brain begins
    // with.
    constexpr unsigned kStart = 1, kEnter = 2, kEnd = 4;
    // Serves as a second owner in some cases. Its mask is set by the case that makes it the owner,
    // before the executor can ask for it.
    Brain other;
    // A plan a start finds queued; its block is let go by the start.
    const AI_ActionSeq queued = Seq({"DoAct,20,100", "Near,7"});
    // Each case describes one plan and what happens around it. run() plays it with steps as own
    // records and with steps of a parsed block; before and between are handed the sequence just
    // ahead of Start and just ahead of the slice.
    struct Case
    {
        const char* what;
        std::vector<const char*> texts;
        // The steps the plan takes from the parsed sequence: from, count
        // (-1: to the end).
        int from = 0, count = -1;
        // OnPlanEnter is left out by default, since its presence alone keeps a plan from the fold;
        // cases that want the steps one by one add kEnter or debugPlan.
        unsigned procs = kStart | kEnd;
        bool debugPlan = false;
        // Done between the start and the slice.
        std::function<void(AI_ActionSeq&)> between = nullptr;
        // Done right before the start, the procedures known from a plan
        // run just before.
        std::function<void(AI_ActionSeq&)> before = nullptr;
    };
    const Case cases[] = {
        {"settings", {"TurnRate,90", "FrontDir,-10", "RushTurnAng,45", "Near,2"}},
        {"the same setting again", {"TurnRate,90", "Near,2", "TurnRate,30", "Near,0.01", "TurnRate,-5"}},
        {"Near alone", {"Near,4"}},
        {"no procedures", {"FrontDir,3", "TurnRate,7"}, 0, -1, 0},
        {"with OnPlanEnter", {"FrontDir,3", "TurnRate,7", "Near,5"}, 0, -1, kStart | kEnter | kEnd},
        {"traced", {"FrontDir,3", "TurnRate,7"}, 0, -1, kStart | kEnd, true},
        {"on a route",
         {"FrontDir,3", "TurnRate,7"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this](AI_ActionSeq&)
         {
             // Both are set after Start and before the slice, which sends a progress message
             // behind each step; two steps then give two messages.
             data.agent = 1;
             exec->planQueue.routeId = 14;
         }},
        {"a TurnDir between", {"TurnRate,10", "TurnDir,30", "FrontDir,4"}},
        {"a step that is no setting", {"TurnRate,10", "RunFun,Hello", "FrontDir,4"}},
        {"the block's later steps", {"FrontDir,11", "TurnRate,1", "Near,2"}, 1},
        {"the block's first steps", {"FrontDir,11", "TurnRate,1", "Near,2", "FrontDir,12"}, 0, 3},
        {"a setting parsed into the block after the start",
         {"TurnRate,1", "Near,2"},
         0,
         -1,
         kStart | kEnd,
         false,
         [](AI_ActionSeq& seq) { EXPECT_TRUE(seq.AddAction("TurnRate,80", nullptr)); }},
        {"the sequence gone before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [](AI_ActionSeq& seq) { seq = AI_ActionSeq(); }},
        {"a step inserted before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this](AI_ActionSeq&) { exec->InsertStep(AIActionRef::Adopt(AIAction::CreateAction(nullptr, "Near,9"))); }},
        // A script that ran between the start and the slice (the engine's
        // epoch moves with its procedures).
        {"OnPlanEnd defined before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart,
         false,
         [this](AI_ActionSeq&)
         {
             // Both lines are needed: the mask is the answer, and moving the epoch is what makes
             // an executor that follows it ask again. A changed mask alone would go unnoticed
             // there.
             brain.procs |= kEnd;
             MoveProcsEpoch();
         }},
        {"OnPlanEnd dropped before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this](AI_ActionSeq&)
         {
             brain.procs = kStart;
             MoveProcsEpoch();
         }},
        {"OnPlanEnter defined before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         [this](AI_ActionSeq&)
         {
             brain.procs |= kEnter;
             MoveProcsEpoch();
         }},
        {"DebugPlan switched on before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [](AI_ActionSeq&) { AISwitches().DebugPlan = true; }},
        {"the plan started twice before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this](AI_ActionSeq& seq) { exec->StartPlan(seq); }},
        {"another plan started before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this](AI_ActionSeq& seq) { Start(13, seq); }},
        {"a second owner before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kStart | kEnd,
         false,
         [this, &other](AI_ActionSeq&)
         {
             // The epoch stays where it was, so the executor has to notice the change of owner
             // itself and ask the new one. OnPlanStart stays with brain, which owned the executor
             // at the start.
             other.procs = kEnter | kEnd;
             exec->owner = &other;
         }},
        {"OnPlanEnter defined and the epoch no longer followed before the slice",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         [this](AI_ActionSeq&)
         {
             // Here the epoch does not move. With the following switched off, the kept answer may
             // no longer be used, so the slice has to ask and finds OnPlanEnter.
             brain.procs |= kEnter;
             exec->procsFollowEpoch = false;
         }},
        {"the context's data gone before the slice",
         {"TurnRate,3", "Near,6"},
         0,
         -1,
         kEnd,
         false,
         [this](AI_ActionSeq&) { context.aiData = nullptr; }},
        {"the first step erased before the start",
         {"TurnRate,3", "FrontDir,6", "Near,2"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [](AI_ActionSeq& seq) { seq.steps.erase(seq.steps.begin()); }},
        // What the start must see although nothing ran since the plan before.
        {"OnPlanStart defined before the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this](AI_ActionSeq&)
         {
             brain.procs |= kStart;
             MoveProcsEpoch();
         }},
        {"a second owner at the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         0,
         false,
         nullptr,
         [this, &other](AI_ActionSeq&)
         {
             other.procs = kStart | kEnd;
             exec->owner = &other;
         }},
        {"no owner at the start, the brain last asked without the epoch",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this](AI_ActionSeq&)
         {
             // Plan 10 runs while the epoch is not followed, so brain's last answer comes from
             // that mode; then the owner is taken away. Start(12) must do nothing, which leaves
             // "OnPlanEnd(10,1) #0" as the one call and turnRate at -7.
             const bool follow = exec->procsFollowEpoch;
             exec->procsFollowEpoch = false;
             Start(10, Seq({"Near,4"}));
             Tick();
             exec->procsFollowEpoch = follow;
             exec->owner = nullptr;
         }},
        {"OnPlanStart defined and the epoch no longer followed before the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this](AI_ActionSeq&)
         {
             brain.procs |= kStart;
             exec->procsFollowEpoch = false;
         }},
        {"the end of another plan owed at the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this](AI_ActionSeq&) { exec->endOwedPlanId = 10; }},
        {"the end of the same plan owed at the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this](AI_ActionSeq&) { exec->endOwedPlanId = 12; }},
        {"a plan of other steps queued at the start",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         kEnd,
         false,
         nullptr,
         [this, &queued](AI_ActionSeq&)
         {
             // Left in the queue without a slice, so the start of plan 12 finds two steps of
             // another plan there and has to let them go and report plan 10 as ended with 0.
             data.behavId = 10;
             exec->StartPlan(queued);
         }},
        {"a plan of other steps queued at the start, no procedures",
         {"TurnRate,3", "FrontDir,6"},
         0,
         -1,
         0,
         false,
         nullptr,
         [this, &queued](AI_ActionSeq&)
         {
             data.behavId = 10;
             exec->StartPlan(queued);
         }},
    };
    // Each also with the executor following the epoch: it then asks the
    // brain only when the epoch moved, and must see the same.
    auto run = [&](const Case& c, bool ownRecords, bool epoch = false)
    {
        exec->procsFollowEpoch = epoch;
        data.turnRate = data.yawOffset = data.rushTurnAngle = -7.0f;
        exec->nearDist = -7.0f;
        PhysicsTest body; // TurnDir's turn, from 0
        context.physics = &body;
        brain.procs = c.procs;
        // The mask was changed without the executor being told, so the epoch is moved as well; one
        // that follows it would otherwise go on with the answer from the case before.
        MoveProcsEpoch();
        // A plan just before: its start and slice are the ones that see the
        // epoch moved.
        Start(11, Seq({"RushTurnAng,1", "Near,1"}));
        Tick();
        data.turnRate = data.yawOffset = data.rushTurnAngle = -7.0f;
        exec->nearDist = -7.0f;
        brain.calls.clear();
        brain.sent.clear();
        other.calls.clear();
        // Both brains add the queue's length to OnPlanEnd, as in "OnPlanEnd(12,1) #0". The brain
        // pointer is captured by value, since the loop variable is gone when the callback runs.
        for (Brain* b : {&brain, &other})
            b->onCall = [&, b](const std::string& call)
            {
                if (call.rfind("OnPlanEnd", 0) == 0)
                    b->calls.back() += " #" + std::to_string(exec->planQueue.Count());
            };
        // Switched on, and the trace cleared, after plan 11, so the traces compared are those of
        // the plan under test.
        AISwitches().DebugPlan = c.debugPlan;
        ixprobe::getInstance()->clearPrintText();
        AI_ActionSeq parsed;
        for (const char* t : c.texts)
            EXPECT_TRUE(parsed.AddAction(t, nullptr)) << t;
        // A count of -1 takes the rest: starting at 1 of three steps gives steps 1 and 2, while
        // starting at 0 with a count of 3 leaves the last of four steps out.
        const size_t end = c.count < 0 ? parsed.steps.size() : size_t(c.from + c.count);
        AI_ActionSeq seq;
        // Own records are parsed anew from the texts; otherwise seq shares the steps of parsed.
        // std::as_const picks the reading access, so looking at parsed's list does not count as an
        // edit of it.
        for (size_t i = size_t(c.from); i < end; ++i)
            seq.steps.push_back(ownRecords ? AIActionRef::Adopt(AIAction::CreateAction(nullptr, c.texts[i]))
                                           : std::as_const(parsed).steps[i]);
        // The sequence itself, whose block can still grow, and whose steps
        // it vouches for as its block's first ones.
        if (!ownRecords && c.from == 0 && c.count < 0)
        {
            // Copying the whole sequence carries the mark of its block along, which pushing the
            // same steps one by one does not. ExactBlock() not being null proves that this run
            // tries the start that goes by the block.
            seq = parsed;
            EXPECT_NE(seq.ExactBlock(), nullptr) << c.what;
        }
        if (c.before)
            c.before(seq);
        // Plan 12 is the one under test: before acts ahead of its start, between after it and
        // ahead of the one slice that finishes it in most cases.
        Start(12, seq);
        if (c.between)
            c.between(seq);
        Tick();
        // Only the queued plan's wait is left, after the slice it starts in.
        if (!exec->idle)
            RunOut();
        EXPECT_EQ(exec->idle, 1) << c.what;
        // What a case may have changed is put back here, so the next run starts the same; body is
        // a local and must not stay in the context.
        brain.onCall = other.onCall = nullptr;
        AISwitches().DebugPlan = false;
        exec->planQueue.routeId = -1;
        exec->owner = &brain;
        data.agent = 0;
        context.physics = &phy;
        context.aiData = &data;
        Outcome out{data.turnRate,
                    data.yawOffset,
                    data.rushTurnAngle,
                    exec->nearDist,
                    body.IPhy_GetModelYaw(),
                    brain.Procs(),
                    ixprobe::getInstance()->getPrintText(),
                    {},
                    exec->endOwedPlanId,
                    exec->planQueue.Count(),
                    other.Procs()};
        for (const Brain::Message& m : brain.sent)
            out.sent.push_back(m.body);
        return out;
    };
    // A run's start loads the area table on first use, and the load's trace
    // lines would fall into the first comparison: loaded once before.
    run(cases[0], true);
    for (const Case& c : cases)
    {
        // Own records without the epoch give the expected outcome; the block's steps, and both
        // kinds with the epoch followed, have to match it in each field.
        const Outcome want = run(c, true);
        EXPECT_EQ(run(c, false), want) << c.what;
        EXPECT_EQ(run(c, false, true), want) << c.what << ", following the epoch";
        EXPECT_EQ(run(c, true, true), want) << c.what << ", following the epoch";
    }
    exec->procsFollowEpoch = false;
    // One reference per step is what the sequence itself accounts for: anything above that would
    // mean that a replaced plan still held the block.
    EXPECT_EQ(queued.ParsedBlock()->RefCount(), int(queued.steps.size()));
    // The fold keeps the last value of each setting, and the steps of a
    // plan are the ones it started with.
    auto folded = [&](std::string_view what)
    {
        for (const Case& c : cases)
            if (what == c.what)
                return run(c, false);
        ADD_FAILURE() << "no case " << what;
        return Outcome{};
    };
    EXPECT_NEAR(folded("the same setting again").turnRate, -5 * kDeg, 1e-6);
    // The plan has no TurnRate, so the -7 written before the start is still there: settings that a
    // plan does not name are left alone.
    EXPECT_FLOAT_EQ(folded("Near alone").turnRate, -7.0f);
    EXPECT_EQ(folded("on a route").sent.size(), 2u);
    EXPECT_NE(folded("traced").traces.find("v5seq:end"), std::string::npos);
    // Taken from index 1 on, the plan has lost its FrontDir and yawOffset keeps its -7. In the
    // next case the cut is at the other end: FrontDir,11 counts and FrontDir,12 does not.
    EXPECT_FLOAT_EQ(folded("the block's later steps").yawOffset, -7.0f);
    EXPECT_NEAR(folded("the block's first steps").yawOffset, 11 * kDeg, 1e-6);
    // TurnRate,80 went into the block after the plan had been taken over, so the 1 degree must
    // stay.
    EXPECT_NEAR(folded("a setting parsed into the block after the start").turnRate, 1 * kDeg, 1e-6);
    EXPECT_FLOAT_EQ(folded("a step inserted before the slice").nearDist, 9.0f);
    // The #0 says that the queue is already empty when the end of a finished plan is reported.
    EXPECT_EQ(folded("settings").procs, (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("OnPlanEnd defined before the slice").procs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("OnPlanEnd dropped before the slice").procs, (std::vector<std::string>{"OnPlanStart(12)"}));
    // OnPlanStart is missing because the mask was the end bit alone when the plan started;
    // OnPlanEnter came in time for both steps.
    EXPECT_EQ(folded("OnPlanEnter defined before the slice").procs,
              (std::vector<std::string>{"OnPlanEnter(12,0)", "OnPlanEnter(12,1)", "OnPlanEnd(12,1) #0"}));
    EXPECT_NE(folded("DebugPlan switched on before the slice").traces.find("v5seq:end"), std::string::npos);
    EXPECT_EQ(folded("the plan started twice before the slice").procs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("another plan started before the slice").procs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,0) #2", "OnPlanStart(13)",
                                        "OnPlanEnd(13,1) #0"}));
    EXPECT_EQ(folded("a second owner before the slice").otherProcs,
              (std::vector<std::string>{"OnPlanEnter(12,0)", "OnPlanEnter(12,1)", "OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("OnPlanEnter defined and the epoch no longer followed before the slice").procs,
              (std::vector<std::string>{"OnPlanEnter(12,0)", "OnPlanEnter(12,1)", "OnPlanEnd(12,1) #0"}));
    // Near is kept in the executor and needs no NPC data, so it works although the turn rate has
    // nowhere to go.
    EXPECT_FLOAT_EQ(folded("the context's data gone before the slice").nearDist, 6.0f);
    EXPECT_FLOAT_EQ(folded("the first step erased before the start").turnRate, -7.0f);
    EXPECT_EQ(folded("OnPlanStart defined before the start").procs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("a second owner at the start").otherProcs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    {
        const Outcome none = folded("no owner at the start, the brain last asked without the epoch");
        EXPECT_EQ(none.procs, (std::vector<std::string>{"OnPlanEnd(10,1) #0"}));
        EXPECT_FLOAT_EQ(none.turnRate, -7.0f);
    }
    EXPECT_EQ(folded("OnPlanStart defined and the epoch no longer followed before the start").procs,
              (std::vector<std::string>{"OnPlanStart(12)", "OnPlanEnd(12,1) #0"}));
    // The queue was empty before this start, so the #2 shows that the new plan's two steps are in
    // place before the old plan's end is reported. The old plan ends with 0, since it did not
    // finish.
    EXPECT_EQ(folded("the end of another plan owed at the start").procs,
              (std::vector<std::string>{"OnPlanEnd(10,0) #2", "OnPlanEnd(12,1) #0"}));
    // The end is owed to the same id: the plan counts as started again, and no end with 0 is
    // reported for it.
    EXPECT_EQ(folded("the end of the same plan owed at the start").procs,
              (std::vector<std::string>{"OnPlanEnd(12,1) #0"}));
    EXPECT_EQ(folded("a plan of other steps queued at the start").procs,
              (std::vector<std::string>{"OnPlanEnd(10,0) #2", "OnPlanEnd(12,1) #0"}));
    EXPECT_NEAR(folded("a plan of other steps queued at the start, no procedures").turnRate, 3 * kDeg, 1e-6);

    // A plan started from "OnPlanEnd" runs at the next slice, as it does
    // after steps run one by one.
    std::vector<std::string> procsOf[2];
    for (bool ownRecords : {true, false})
    {
        SCOPED_TRACE(ownRecords ? "own records" : "from the block");
        brain.calls.clear();
        brain.procs = kStart | kEnd;
        AI_ActionSeq first, second;
        for (const char* t : {"TurnRate,2", "Near,3"})
        {
            if (ownRecords)
                first.steps.push_back(AIActionRef::Adopt(AIAction::CreateAction(nullptr, t)));
            else
                EXPECT_TRUE(first.AddAction(t, nullptr));
        }
        EXPECT_TRUE(second.AddAction("FrontDir,8", nullptr));
        // The new plan starts while the old one is being ended. It must not run inside that same
        // slice: after the tick the queue holds its one step, and the next tick applies it.
        brain.onCall = [&](const std::string& call)
        {
            if (call == "OnPlanEnd(13,1)")
                Start(14, second);
        };
        Start(13, first);
        Tick();
        brain.onCall = nullptr;
        // The flag alone does not say that nothing is waiting: here it is 1 while plan 14's step
        // stands in the queue.
        EXPECT_EQ(exec->idle, 1);
        EXPECT_EQ(exec->endOwedPlanId, -1);
        EXPECT_EQ(exec->planQueue.Count(), 1);
        Tick();
        EXPECT_NEAR(data.yawOffset, 8 * kDeg, 1e-6);
        procsOf[ownRecords] = brain.Procs();
    }
    EXPECT_EQ(procsOf[0], procsOf[1]);
    ASSERT_FALSE(procsOf[0].empty());
    EXPECT_EQ(procsOf[0].back(), "OnPlanEnd(14,1)");

    // An "OnPlanEnd" that throws ends the slice as it does after steps run
    // one by one: traced, the queue empty, the end still owed.
    struct Thrown
    {
        uint8_t idle;
        int32_t endOwed;
        int count;
        bool traced;
        bool operator==(const Thrown&) const = default;
    };
    Thrown thrown[2];
    for (bool ownRecords : {true, false})
    {
        brain.procs = kStart | kEnd;
        // The exception leaves the callback through the executor's call, so the slice has to catch
        // it, or Tick would throw and end the test.
        brain.onCall = [](const std::string& call)
        {
            if (call.rfind("OnPlanEnd", 0) == 0)
                throw std::runtime_error("end");
        };
        ixprobe::getInstance()->clearPrintText();
        AI_ActionSeq seq;
        for (const char* t : {"TurnRate,2", "Near,3"})
        {
            if (ownRecords)
                seq.steps.push_back(AIActionRef::Adopt(AIAction::CreateAction(nullptr, t)));
            else
                EXPECT_TRUE(seq.AddAction(t, nullptr));
        }
        Start(16, seq);
        Tick();
        brain.onCall = nullptr;
        thrown[ownRecords] = {exec->idle, exec->endOwedPlanId, exec->planQueue.Count(),
                              std::string(ixprobe::getInstance()->getPrintText()).find("ended by an exception: end") !=
                                  std::string::npos};
    }
    EXPECT_EQ(thrown[0], thrown[1]);
    EXPECT_TRUE(thrown[0].traced);
    EXPECT_EQ(thrown[0].endOwed, 16);

    // Without the NPC's data only Near has somewhere to go.
    context.aiData = nullptr;
    Start(15, Seq({"TurnRate,5", "Near,6"}));
    Tick();
    context.aiData = &data;
    EXPECT_EQ(exec->idle, 1);
    EXPECT_FLOAT_EQ(exec->nearDist, 6.0f);
}

TEST_F(PlanExec, OnlyThePlanProceduresTheScriptHasAreCalledAndTheRestIsTheSame)
{
    // The executor asks which of the three procedures the script has and
    // skips the calls of the others (a whole run of settings then leaves
    // the queue at once); everything else happens as with all three.
    constexpr unsigned kStart = 1, kEnter = 2, kEnd = 4;
    const std::vector<std::vector<const char*>> plans = {
        {"TurnRate,20", "Near,3", "FrontDir,7"},
        {"TurnRate,20", "RunFun,Hello", "Near,3", "TurnDir,5"},
        {"TurnRate,20", "Near,3", "DoAct,22,100", "FrontDir,7", "Near,5"},
    };
    struct Outcome
    {
        std::vector<std::string> procs, others;
        float turnRate, yawOffset, nearDist, angStep;
        int32_t endOwed;
        bool operator==(const Outcome&) const = default;
    };
    auto run = [&](const std::vector<const char*>& texts, unsigned procs)
    {
        data.turnRate = data.yawOffset = 0.0f;
        PhysicsTest body; // TurnDir's turn, from 0
        context.physics = &body;
        // A new executor per run, so that neither nearDist nor a kept answer about the procedures
        // comes from the run before.
        exec = std::make_unique<CPlanExecutor>();
        exec->owner = &brain;
        exec->SetContext(&context);
        exec->SetMovToPos(&move);
        brain.calls.clear();
        brain.procs = procs;
        AI_ActionSeq seq;
        for (const char* t : texts)
            EXPECT_TRUE(seq.AddAction(t, nullptr));
        // The queue count each "OnPlanEnter" sees goes with the call.
        brain.onCall = [&](const std::string& c)
        {
            if (c.rfind("OnPlanEnter", 0) == 0)
                brain.calls.back() += " #" + std::to_string(exec->planQueue.Count());
        };
        Start(8, seq);
        EXPECT_GT(RunOut(), 0);
        brain.onCall = nullptr;
        Outcome out{
            brain.Procs(),      {}, data.turnRate, data.yawOffset, exec->nearDist, body.IPhy_GetModelYaw(),
            exec->endOwedPlanId};
        exec = std::make_unique<CPlanExecutor>();
        exec->owner = &brain;
        exec->SetContext(&context);
        exec->SetMovToPos(&move);
        context.physics = &phy;
        for (const std::string& c : brain.calls)
            if (c.rfind("OnPlan", 0) != 0)
                out.others.push_back(c);
        return out;
    };
    for (const auto& plan : plans)
    {
        const Outcome all = run(plan, kStart | kEnter | kEnd);
        ASSERT_EQ(all.procs.front(), "OnPlanStart(8)");
        ASSERT_EQ(all.procs.back(), "OnPlanEnd(8,1)");
        for (unsigned procs : {0u, kStart, kEnter, kEnd, kStart | kEnd})
        {
            // The expectation is the full run minus the calls whose bit is missing. The count
            // behind each OnPlanEnter stays, so leaving out the other procedures may not change
            // the queue length that it sees.
            Outcome want = all;
            std::erase_if(want.procs,
                          [&](const std::string& c)
                          {
                              const unsigned bit = c.rfind("OnPlanStart", 0) == 0   ? kStart
                                                   : c.rfind("OnPlanEnter", 0) == 0 ? kEnter
                                                                                    : kEnd;
                              return !(procs & bit);
                          });
            EXPECT_EQ(run(plan, procs), want) << plan.size() << " steps, procedures " << procs;
        }
    }

    // A script that gains a procedure while the plan runs gets its calls
    // from then on: "OnPlanEnd" defined by "OnPlanStart", "OnPlanEnter" by
    // a RunFun step.
    brain.calls.clear();
    brain.procs = kStart;
    brain.onCall = [&](const std::string& c)
    {
        if (c.rfind("OnPlanStart", 0) == 0)
            brain.procs |= kEnd;
    };
    Start(9, Seq({"TurnRate,1", "Near,2"}));
    Tick();
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanStart(9)", "OnPlanEnd(9,1)"}));
    brain.calls.clear();
    brain.onCall = nullptr;
    brain.procs = 0;
    brain.onRunFun = [&](const char*) { brain.procs = kEnter; };
    Start(10, Seq({"TurnRate,1", "RunFun,Define", "Near,2", "FrontDir,3"}));
    Tick();
    // RunFun is step 1, and its own entry was due before it ran, so the first call seen is the one
    // for step 2.
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanEnter(10,2)", "OnPlanEnter(10,3)"}));
    brain.onRunFun = nullptr;

    // Asked once when the plan starts and once when its run begins, not
    // per step.
    brain.procs = 0;
    brain.asked = 0;
    Start(11, Seq({"TurnRate,1", "Near,2", "FrontDir,3", "RushTurnAng,4"}));
    Tick();
    EXPECT_EQ(exec->idle, 1);
    EXPECT_EQ(brain.asked, 2);
    // The same for settings that are no fold (a turn calls the body).
    brain.asked = 0;
    Start(12, Seq({"TurnRate,1", "TurnDir,10", "Near,2"}));
    Tick();
    EXPECT_EQ(exec->idle, 1);
    EXPECT_EQ(brain.asked, 2);

    // Following an epoch, the brain is asked only when the epoch moved
    // since it answered, and another brain for its own; what is called
    // follows the answers.
    exec->procsFollowEpoch = true;
    brain.calls.clear();
    brain.procs = kStart | kEnd;
    brain.asked = 0;
    MoveProcsEpoch();
    for (int32_t plan : {13, 14})
    {
        Start(plan, Seq({"TurnRate,1", "Near,2"}));
        Tick();
    }
    // Without following the epoch, two plans would cost four questions, two each; with it, the one
    // move of the epoch costs one.
    EXPECT_EQ(brain.asked, 1);
    brain.procs = kStart;
    MoveProcsEpoch();
    Start(15, Seq({"TurnRate,1", "RunFun,Hello", "Near,2"}));
    Tick();
    EXPECT_EQ(brain.asked, 2);
    Brain other;
    other.procs = kEnd;
    // The new owner is asked although the epoch stands still. brain is put back below because
    // other is a local that ends before the fixture's executor does.
    exec->owner = &other;
    Start(16, Seq({"TurnRate,1", "Near,2"}));
    Tick();
    exec->owner = &brain;
    exec->procsFollowEpoch = false;
    EXPECT_EQ(exec->idle, 1);
    EXPECT_EQ(other.asked, 1);
    EXPECT_EQ(other.Procs(), (std::vector<std::string>{"OnPlanEnd(16,1)"}));
    // Plan 15 lacks its end because the mask had lost the end bit by then; plan 16 belongs to the
    // other brain.
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanStart(13)", "OnPlanEnd(13,1)", "OnPlanStart(14)",
                                                       "OnPlanEnd(14,1)", "OnPlanStart(15)"}));
}

TEST_F(PlanExec, SettingsAroundAWaitRunBeforeItInTheSliceAndAfterItInTheTask)
{
    const long before = AIAction::LiveCount();
    Start(6, Seq({"TurnRate,20", "Near,3", "DoAct,22,100", "FrontDir,7", "Near,5"}));
    Tick();
    EXPECT_EQ(exec->idle, 0);
    EXPECT_NEAR(data.turnRate, 20 * kDeg, 1e-5);
    EXPECT_FLOAT_EQ(exec->nearDist, 3.0f);
    EXPECT_FLOAT_EQ(data.yawOffset, 0.0f) << "not before the wait is over";
    // Two of the five steps are gone. DoAct counts until its wait is over, with FrontDir and Near
    // behind it.
    EXPECT_EQ(exec->planQueue.Count(), 3) << "the plan stands at its waiting step";
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnter(6,2)");
    ASSERT_GT(RunOut(), 0);
    EXPECT_NEAR(data.yawOffset, 7 * kDeg, 1e-5);
    EXPECT_FLOAT_EQ(exec->nearDist, 5.0f);
    const std::vector<std::string> want = {"OnPlanStart(6)",   "OnPlanEnter(6,0)", "OnPlanEnter(6,1)",
                                           "OnPlanEnter(6,2)", "OnPlanEnter(6,3)", "OnPlanEnter(6,4)",
                                           "OnPlanEnd(6,1)"};
    EXPECT_EQ(brain.Procs(), want);
    EXPECT_EQ(AIAction::LiveCount(), before);
}

TEST_F(PlanExec, APlanReplacedFromAPlanProcedureStopsTheOldOneAtThatStep)
{
    // By table: the procedure that starts the new plan, and what of the old
    // plan was applied by then.
    struct Case
    {
        const char* trigger;
        float turnRate; // degrees, after both plans
        float nearDist;
        std::vector<std::string> procs;
    };
    // Entering step 1 means that Near,1 has been applied, so nearDist is 1; entering step 0 means
    // that nothing has, and nearDist keeps the executor's starting -1. The turn rate is 40 in both
    // because it comes from plan 4; the old plan's TurnRate,20 and Near,9 leave no mark.
    const Case cases[] = {
        {"OnPlanEnter(3,1)",
         40,
         1.0f,
         {"OnPlanStart(3)", "OnPlanEnter(3,0)", "OnPlanEnter(3,1)", "OnPlanEnd(3,0)", "OnPlanStart(4)",
          "OnPlanEnter(4,0)", "OnPlanEnd(4,1)"}},
        {"OnPlanEnter(3,0)",
         40,
         -1.0f,
         {"OnPlanStart(3)", "OnPlanEnter(3,0)", "OnPlanEnd(3,0)", "OnPlanStart(4)", "OnPlanEnter(4,0)",
          "OnPlanEnd(4,1)"}},
    };
    for (const Case& c : cases)
    {
        exec = std::make_unique<CPlanExecutor>();
        exec->owner = &brain;
        exec->SetContext(&context);
        exec->SetMovToPos(&move);
        brain.calls.clear();
        data.turnRate = 0.0f;
        const long before = AIAction::LiveCount();
        std::string trigger = c.trigger;
        brain.onCall = [&](const std::string& call)
        {
            if (call == trigger)
            {
                brain.onCall = nullptr;
                // The old sequence is gone by now: only the queue and the
                // running loop hold its steps.
                Start(4, Seq({"TurnRate,40"}));
            }
        };
        Start(3, Seq({"Near,1", "TurnRate,20", "Near,9"}));
        ASSERT_GT(RunOut(), 0) << c.trigger;
        EXPECT_NEAR(data.turnRate, c.turnRate * kDeg, 1e-5) << c.trigger;
        EXPECT_FLOAT_EQ(exec->nearDist, c.nearDist) << c.trigger << ": the old plan's later steps never ran";
        EXPECT_EQ(brain.Procs(), c.procs) << c.trigger;
        EXPECT_EQ(AIAction::LiveCount(), before) << c.trigger;
    }
}

TEST_F(PlanExec, AStepAddedFromAPlanProcedureRunsRightBehindTheSettingItEnters)
{
    // The insertions nest: while step 0 is entered, RunFun goes in behind it and becomes step 1;
    // while that one is entered, Near,6 goes in behind it and becomes step 2. The plan's own
    // Near,2 moves from index 1 to 3 and so has the last word.
    brain.onCall = [&](const std::string& call)
    {
        if (call == "OnPlanEnter(5,0)")
            exec->InsertStep(AIActionRef::Adopt(AIAction::CreateAction(nullptr, "RunFun,added")));
        if (call == "OnPlanEnter(5,1)")
            exec->InsertStep(AIActionRef::Adopt(AIAction::CreateAction(nullptr, "Near,6")));
    };
    Start(5, Seq({"TurnRate,10", "Near,2"}));
    Tick();
    ASSERT_EQ(exec->idle, 1);
    const std::vector<std::string> want = {"OnPlanStart(5)", "OnPlanEnter(5,0)", "OnPlanEnter(5,1)",
                                           "RunFun added",   "OnPlanEnter(5,2)", "OnPlanEnter(5,3)",
                                           "OnPlanEnd(5,1)"};
    EXPECT_EQ(brain.calls, want);
    EXPECT_FLOAT_EQ(exec->nearDist, 2.0f) << "the plan's own Near came last";
}

TEST_F(PlanExec, ASequenceEditedWhileItsPlanRunsLeavesTheRunningStepsAsTheyWere)
{
    // The brain's table redefines and clears sequences under running plans:
    // the plan goes on with the steps it started with.
    const long before = AIAction::LiveCount();
    // Start is given the sequence that lies in the table itself, so the edits below change the
    // very object the plan came from.
    AIMethodDefine table;
    ASSERT_TRUE(
        table.DefineFromList(7, "walk", {"Near,2", "DoAct,22,1000", "TurnRate,25", "Near,3"}, nullptr));
    Start(7, *table.Find(7));
    Tick();
    ASSERT_EQ(exec->idle, 0);
    struct Edit
    {
        const char* what;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"steps added", [&] { table.Find(7)->AddAction("TurnRate,80", nullptr); }},
        {"steps cleared", [&] { table.Clear(); }},
        {"redefined",
         [&] {
             table.DefineFromList(7, "walk", {"TurnRate,60", "Near,8"}, nullptr);
         }},
    };
    // The edits build on each other, with one tick after each. The DoAct waits 1000 ms, which is
    // 50 ticks, so the plan is still at it after these three; DoAct, TurnRate and Near make the
    // count 3.
    for (const Edit& e : edits)
    {
        e.apply();
        Tick();
        EXPECT_EQ(exec->planQueue.Count(), 3) << e.what << ": still at the waiting step";
    }
    ASSERT_GT(RunOut(), 0);
    // 25 degrees, neither the 80 that was added nor the 60 of the redefinition.
    EXPECT_NEAR(data.turnRate, 25 * kDeg, 1e-5);
    EXPECT_FLOAT_EQ(exec->nearDist, 3.0f);
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(7,1)");
    EXPECT_EQ(AIAction::LiveCount(), before + 2) << "only the redefined sequence's steps are left";

    // Started again, the redefined sequence runs its own steps.
    Start(7, *table.Find(7));
    Tick();
    EXPECT_NEAR(data.turnRate, 60 * kDeg, 1e-5);
    EXPECT_FLOAT_EQ(exec->nearDist, 8.0f);
}

TEST_F(PlanExec, ASequenceEditedBeforeItsStartRunsTheStepsItHoldsThen)
{
    // The steps are the callers' to edit after parsing: the queue holds the
    // steps the sequence has when the plan starts, whatever block they were
    // parsed into, and the steps run are those.
    const long before = AIAction::LiveCount();
    const std::vector<std::string> texts = {"TurnRate,10", "FrontDir,20", "Near,3", "RushTurnAng,40",
                                            "TurnRate,50"};
    // exact: the sequence still vouches for its steps being its parsed
    // block's first ones (the start then takes them without comparing).
    struct Edit
    {
        const char* what;
        bool exact;
        std::function<void(AI_ActionSeq& seq, AI_ActionSeq& other)> apply;
    };
    // A step made this way belongs to no block, so a list that holds one cannot be its block's
    // leading run.
    auto own = [](const char* text) { return AIActionRef::Adopt(AIAction::CreateAction(nullptr, text)); };
    // Each entry edits seq, whose five steps were parsed into one block, with other as a source of
    // foreign steps (FrontDir,33 and Near,7). Where exact is false the start has to look at the
    // steps themselves; going by the block there would run steps that the list no longer holds in
    // that order.
    const Edit edits[] = {
        {"as parsed", true, [](AI_ActionSeq&, AI_ActionSeq&) {}},
        {"a middle step from another sequence", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps[2] = o.steps[1]; }},
        {"the last step from another sequence", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps[4] = o.steps[0]; }},
        {"the first step dropped", false, [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.erase(s.steps.begin()); }},
        {"the first two swapped", false,
         [](AI_ActionSeq& s, AI_ActionSeq&) { std::swap(s.steps[0], s.steps[1]); }},
        {"cut short", false, [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.resize(2); }},
        {"a step of its own added", false,
         [&](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.push_back(own("Near,9")); }},
        {"the first step repeated", false, [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps[1] = s.steps[0]; }},
        {"all steps another's (its block gone)", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps = o.steps; }},
        {"emptied and parsed again", true,
         [](AI_ActionSeq& s, AI_ActionSeq&)
         {
             // Clearing the list and parsing again lets the sequence vouch for its steps once
             // more, although the list was edited in between.
             s.steps.clear();
             s.AddAction("FrontDir,70", nullptr);
             s.AddAction("Near,6", nullptr);
         }},
        {"emptied", false, [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.clear(); }},
        // Every other changing access to the list.
        {"a step written through the data", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps.data()[1] = o.steps[0]; }},
        {"a step written through an iterator", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { *(s.steps.begin() + 3) = o.steps[1]; }},
        {"the back written", false, [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps.back() = o.steps[1]; }},
        {"the front written", false, [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps.front() = o.steps[0]; }},
        {"a step written through at", false, [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps.at(0) = o.steps[1]; }},
        {"the last step dropped", false, [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.pop_back(); }},
        {"a step inserted at the front", false,
         [&](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.insert(s.steps.cbegin(), own("Near,9")); }},
        {"a step emplaced", false, [&](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.emplace_back(own("FrontDir,9")); }},
        {"assigned another's range", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             const AIStepList& from = o.steps;
             s.steps.assign(from.begin(), from.end());
         }},
        {"assigned a list of its own steps reversed", false,
         [](AI_ActionSeq& s, AI_ActionSeq&)
         {
             const AIStepList& from = s.steps;
             s.steps = {from[4], from[3], from[2], from[1], from[0]};
         }},
        {"the lists swapped", false, [](AI_ActionSeq& s, AI_ActionSeq& o) { swap(s.steps, o.steps); }},
        {"another's list moved in", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o) { s.steps = std::move(o.steps); }},
        {"its list moved out", false, [](AI_ActionSeq& s, AI_ActionSeq&) { AIStepList gone = std::move(s.steps); }},
        {"edited as a plain vector", false,
         [](AI_ActionSeq& s, AI_ActionSeq&)
         {
             // The list can also be taken as a plain vector reference, past its own functions; a
             // reorder made that way has to be noticed too.
             std::vector<AIActionRef>& v = s.steps;
             std::reverse(v.begin(), v.end());
         }},
        {"edited through items", false,
         [](AI_ActionSeq& s, AI_ActionSeq&) { s.steps.items().erase(s.steps.items().begin() + 1); }},
        // Parsing on after a copy parsed into the same block behind it.
        {"a copy parsed on, then itself", false,
         [](AI_ActionSeq& s, AI_ActionSeq&)
         {
             // Both sequences share one block. The copy's Near,8 goes in as its sixth entry and
             // TurnRate,77 as its seventh, so the six steps of s are entries one to five and
             // seven, not the first six.
             AI_ActionSeq copy = s;
             ASSERT_TRUE(copy.AddAction("Near,8", nullptr));
             ASSERT_TRUE(s.AddAction("TurnRate,77", nullptr));
         }},
        {"parsed on", true, [](AI_ActionSeq& s, AI_ActionSeq&) { ASSERT_TRUE(s.AddAction("Near,8", nullptr)); }},
        {"edited, then parsed on", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             // Parsing another step must not bring the mark back once an edit has taken it away.
             s.steps[4] = o.steps[0];
             ASSERT_TRUE(s.AddAction("Near,8", nullptr));
         }},
        // Whole sequences assigned: the mark goes with the block it speaks of.
        {"assigned a parsed sequence", true, [](AI_ActionSeq& s, AI_ActionSeq& o) { s = o; }},
        {"assigned an edited sequence", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             // The other sequence is edited before it is assigned, so the assignment has to take
             // over the lost mark and not just the steps.
             o.steps[0] = o.steps[1];
             s = o;
         }},
        {"a parsed sequence moved in", true, [](AI_ActionSeq& s, AI_ActionSeq& o) { s = std::move(o); }},
        {"an edited sequence moved in", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             o.steps[0] = o.steps[1];
             s = std::move(o);
         }},
        {"made anew from a copy of an edited one", false,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             // Copy construction, move construction and move assignment follow each other here;
             // the edit has to be remembered through all three.
             o.steps.pop_back();
             AI_ActionSeq made(o);
             s = AI_ActionSeq(std::move(made));
         }},
        {"made anew from a copy of a parsed one", true,
         [](AI_ActionSeq& s, AI_ActionSeq& o)
         {
             AI_ActionSeq made(o);
             s = AI_ActionSeq(std::move(made));
         }},
    };
    for (const Edit& e : edits)
    {
        AI_ActionSeq seq;
        AI_ActionSeq other;
        seq.ReserveSteps(texts.size());
        for (const std::string& t : texts)
            ASSERT_TRUE(seq.AddAction(t.c_str(), nullptr));
        ASSERT_TRUE(other.AddAction("FrontDir,33", nullptr));
        ASSERT_TRUE(other.AddAction("Near,7", nullptr));
        e.apply(seq, other);
        EXPECT_EQ(seq.ExactBlock() != nullptr, e.exact) << e.what;
        // These addresses are what the queue must hold, record for record. Reading through
        // std::as_const keeps the loop from touching the mark that was checked above and that the
        // start below uses.
        std::vector<AIAction*> want;
        for (const AIActionRef& step : std::as_const(seq.steps))
            want.push_back(step.get());
        // What the steps leave, applied one by one by hand.
        data.turnRate = data.yawOffset = data.rushTurnAngle = -1.0f;
        exec->nearDist = -1.0f;
        struct
        {
            float turnRate = -1.0f, yawOffset = -1.0f, rushTurnAngle = -1.0f;
        } expect;
        float expectNear = -1.0f;
        for (AIAction* step : want)
        {
            // Near stores a distance and the other kinds an angle, in different classes, so the
            // cast depends on the kind. The angle is already in the unit of the NPC's data: it is
            // compared below as it is.
            const float angle = step->kind == AIAct_Near ? 0.0f : static_cast<const AIActAngle&>(*step).angle;
            switch (step->kind)
            {
            case AIAct_TurnRate:
                expect.turnRate = angle;
                break;
            case AIAct_FrontDir:
                expect.yawOffset = angle;
                break;
            case AIAct_RushTurnAng:
                expect.rushTurnAngle = angle;
                break;
            case AIAct_Near:
                expectNear = static_cast<const AIActDist&>(*step).dist;
                break;
            default:
                FAIL() << e.what << ": a step the table does not have";
            }
        }
        brain.calls.clear();
        Start(12, seq);
        ASSERT_EQ(exec->planQueue.Count(), int(want.size())) << e.what;
        // Compares addresses, not values: the queue takes the steps themselves and no copies.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(exec->planQueue.Live()[i], want[i]) << e.what << ": step " << i;
        // The sequences go before the slice: the queue keeps what it runs.
        seq = AI_ActionSeq();
        other = AI_ActionSeq();
        Tick();
        EXPECT_EQ(exec->idle, 1) << e.what;
        EXPECT_EQ(data.turnRate, expect.turnRate) << e.what;
        EXPECT_EQ(data.yawOffset, expect.yawOffset) << e.what;
        EXPECT_EQ(data.rushTurnAngle, expect.rushTurnAngle) << e.what;
        EXPECT_EQ(exec->nearDist, expectNear) << e.what;
        // One entry per step plus the start and the end. For the emptied sequence that makes 2: a
        // plan without steps is still started and ended.
        EXPECT_EQ(brain.calls.size(), want.size() + 2) << e.what << ": each step entered";
        EXPECT_EQ(AIAction::LiveCount(), before) << e.what << ": every step let go with the plan";
    }
}

TEST_F(PlanExec, ProgressTracesAreWrittenOnlyWhileDebugPlanIsOn)
{
    struct Case
    {
        bool debugPlan;
        std::vector<std::string> lines;
    };
    // With the switch on, two steps give one start line, two step lines and one end line.
    const Case cases[] = {
        {false, {}},
        {true, {"v5seq:start", "v5seq:OneAction end", "v5seq:OneAction end", "v5seq:end"}},
    };
    int plan = 20;
    for (const Case& c : cases)
    {
        AISwitches().DebugPlan = c.debugPlan;
        ixprobe::getInstance()->clearPrintText();
        Start(++plan, Seq({"TurnRate,10", "Near,2"}));
        Tick();
        ASSERT_EQ(exec->idle, 1);
        std::vector<std::string> lines;
        const std::string text = ixprobe::getInstance()->getPrintText();
        // Walks over the trace from mark to mark. When the last line has no newline, end is npos:
        // substr then takes the rest, and the next search from npos finds nothing, which ends the
        // loop.
        for (size_t at = 0, end; (at = text.find("v5seq:", at)) != std::string::npos; at = end)
        {
            end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
        }
        EXPECT_EQ(lines, c.lines) << "DebugPlan " << c.debugPlan;
    }
}

TEST_F(PlanExec, AFailedStepEndsThePlanWithZeroAndTheNextStepStillRuns)
{
    // Without a pose the face step cannot start: it fails.
    context.poseMgr = nullptr;
    Start(8, Seq({"Near,1", "FacePos,1,0,1", "TurnRate,30"}));
    ASSERT_GT(RunOut(), 0);
    EXPECT_NEAR(data.turnRate, 30 * 3.1415927f / 180.0f, 1e-5) << "the third step ran";
    // Each of the three steps is entered, and the 0 in OnPlanEnd comes from the middle one: a
    // later success does not wipe out a failure.
    const std::vector<std::string> want = {"OnPlanStart(8)", "OnPlanEnter(8,0)", "OnPlanEnter(8,1)",
                                           "OnPlanEnter(8,2)", "OnPlanEnd(8,0)"};
    EXPECT_EQ(brain.Procs(), want);
}

TEST_F(PlanExec, APlanStartedOverARunningOneReportsTheOldOneUnlessItIsTheSame)
{
    const AI_ActionSeq a = Seq({"DoAct,22,5000"});
    Start(1, a);
    // Five ticks are 100 ms of the 5000 the act is given, so plan 1 is in the middle of its step.
    for (int i = 0; i < 5; ++i)
        Tick();
    ASSERT_EQ(exec->idle, 0);
    brain.calls.clear();

    Start(2, Seq({"DoAct,22,5000"}));
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanEnd(1,0)", "OnPlanStart(2)"}));
    Tick();
    brain.calls.clear();
    // An id that is running already counts as the same plan, even with a new sequence, so no end
    // is reported for it.
    Start(2, Seq({"DoAct,22,5000"}));
    EXPECT_EQ(brain.Procs(), std::vector<std::string>{"OnPlanStart(2)"}) << "the same plan again";

    // A plan started from a step's script call: the rest of the old plan
    // never runs, the new one starts at once.
    brain.calls.clear();
    const AI_ActionSeq c = Seq({"TurnRate,10"});
    brain.onCall = [&](const std::string& call)
    {
        if (call == "OnPlanEnter(3,0)")
        {
            brain.onCall = nullptr;
            Start(4, c);
        }
    };
    Start(3, Seq({"RunFun,x", "TurnRate,20"}));
    ASSERT_GT(RunOut(), 0);
    EXPECT_NEAR(data.turnRate, 10 * 3.1415927f / 180.0f, 1e-5);
    const std::vector<std::string> want = {"OnPlanEnd(2,0)", "OnPlanStart(3)", "OnPlanEnter(3,0)",
                                           "OnPlanEnd(3,0)", "OnPlanStart(4)", "OnPlanEnter(4,0)",
                                           "OnPlanEnd(4,1)"};
    EXPECT_EQ(brain.Procs(), want);
}

TEST_F(PlanExec, ABadWayShowsTextSixAndTheNextPlanReportsTheOldOne)
{
    AI_ActionSeq bad = Seq({"MovPos,1,0,1", "TurnRate,30"});
    // The style is written straight into the parsed step; the cast holds because step 0 was parsed
    // from a "MovPos" text.
    static_cast<AIActMovPos*>(bad.steps[0].get())->moveStyle = 3;
    Start(6, bad);
    // An abandoned plan still leaves the executor idle, so RunOut returns. What tells it from a
    // finished one is the missing OnPlanEnd and the id left in endOwedPlanId.
    ASSERT_GT(RunOut(), 0);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], NpcMindText(6));
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanStart(6)", "OnPlanEnter(6,0)"}))
        << "no end reported";
    EXPECT_NE(data.turnRate, 30 * 3.1415927f / 180.0f) << "the plan was abandoned";
    EXPECT_EQ(exec->endOwedPlanId, 6);
    // Later slices neither retry the abandoned steps nor report anything.
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(brain.Procs().size(), 2u);

    brain.calls.clear();
    Start(7, Seq({"Near,1"}));
    // The owed end is made up for at the next start, with 0 for a plan that did not finish.
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanEnd(6,0)", "OnPlanStart(7)"}));
}

TEST_F(PlanExec, NearSetsTheArrivalRadiusOfMovesNeverBelowTheFloor)
{
    struct Case
    {
        const char* near; // null: no Near step
        float radius;
    } cases[] = {{"Near,0.01", 0.05f}, {"Near,2.0", 2.0f}, {"Near", 0.05f}, {nullptr, 0.05f}};
    for (const Case& c : cases)
    {
        // nearDist outlasts the plan that set it, so each case needs a new executor; the one
        // without a Near step would otherwise see the value of the case before.
        exec = std::make_unique<CPlanExecutor>();
        exec->owner = &brain;
        exec->SetContext(&context);
        exec->SetMovToPos(&move);
        AI_ActionSeq seq = c.near ? Seq({c.near, "MovPos,1,0,1"}) : Seq({"MovPos,1,0,1"});
        Start(9, seq);
        ASSERT_GT(RunOut(), 0) << (c.near ? c.near : "none");
        // The radius is the larger of nearDist and 0.05: 0.01 and the -1 of a plain or missing
        // Near are lifted to 0.05, while 2.0 stays.
        EXPECT_FLOAT_EQ(move.arriveRadius, c.radius) << (c.near ? c.near : "none");
    }
}

TEST_F(PlanExec, ThroughWallNestsAndRestoresInReverse)
{
    // Each on-step saves the body's gravity and radius and sets both to 0; an off-step gives back
    // the pair saved last. After plan 1 the pair (-9.8, 0.5) is kept, and the first step of plan 2
    // adds (-5, 0.25). Its second step gives back -5, and plan 3 gives back -9.8, so what is saved
    // outlives a plan.
    SwitchPhysics body;
    context.physics = &body;
    body.g = -9.8f;
    body.rad = 0.5f;
    Start(1, Seq({"ChuanQiang,1"}));
    RunOut();
    EXPECT_FLOAT_EQ(body.g, 0.0f);
    EXPECT_FLOAT_EQ(body.rad, 0.0f);
    // Something else changes the body between the two on-steps.
    body.g = -5.0f;
    body.rad = 0.25f;
    Start(2, Seq({"ChuanQiang,1", "ChuanQiang,0"}));
    RunOut();
    EXPECT_FLOAT_EQ(body.g, -5.0f) << "the second on-step's values come back first";
    EXPECT_FLOAT_EQ(body.rad, 0.25f);
    Start(3, Seq({"ChuanQiang,0"}));
    RunOut();
    EXPECT_FLOAT_EQ(body.g, -9.8f) << "the first on-step's values come back last";
    EXPECT_FLOAT_EQ(body.rad, 0.5f);

    AISwitches().DebugPlan = true;
    data.planDebug = 1;
    hooks.Reset();
    body.g = -1.0f;
    Start(4, Seq({"ChuanQiang,0"}));
    RunOut();
    EXPECT_FLOAT_EQ(body.g, -1.0f) << "a lone off-step does nothing";
    EXPECT_FALSE(hooks.Logged("关闭穿墙"));
    Start(5, Seq({"ChuanQiang,1", "ChuanQiang,0"}));
    RunOut();
    // The 42 in front is the uid that SetUp gave the game data.
    EXPECT_TRUE(hooks.Logged("42 打开穿墙"));
    EXPECT_TRUE(hooks.Logged("42 关闭穿墙"));
}

TEST_F(PlanExec, SetPosPlacesTheBodyByMode)
{
    phy.IPhy_SetPos(V(3, 7, 4));
    // With the area origin (100, 0, 200), x 1 becomes 101 and z 3 becomes 203. "nc" in place of
    // the height keeps the body's 7. Mode 1 leaves the point aside and goes 5 along the facing, so
    // z becomes 4 - 5 = -1.
    struct Case
    {
        const char* text;
        int mode;
        bool keepHeight;
        V want;
    } cases[] = {
        {"SetPos,1,2,3", 0, false, V(101, 2, 203)}, // area point: plus the area origin
        {"SetPos,1,nc,3", 0, true, V(101, 7, 203)}, // keeps the current height
        {nullptr, 2, false, V(0, 0, 0)},            // mode 2: the origin of the world
        {nullptr, 2, true, V(0, 7, 0)},
        {nullptr, 1, false, V(3, 7, 4 - 5)}, // 5 ahead (facing -z)
    };
    for (const Case& c : cases)
    {
        phy.IPhy_SetPos(V(3, 7, 4));
        AI_ActionSeq seq = Seq({"SetPos,1,2,3"});
        auto* step = static_cast<AIActSetPos*>(seq.steps[0].get());
        if (c.text)
            seq = Seq({c.text});
        // Fetched again because the assignment may have replaced the sequence and its first step;
        // the pointer taken before would belong to the old one.
        step = static_cast<AIActSetPos*>(seq.steps[0].get());
        // Mode, height flag and polar values are written straight into the step, so one parsed
        // text can serve for several modes.
        step->pos.mode = c.mode;
        step->keepHeight = c.keepHeight ? 1 : 0;
        if (c.mode == 1)
        {
            step->pos.polarAngle = 0.0f;
            step->pos.polarDist = 5.0f;
        }
        placing.placed.clear();
        Start(2, seq);
        Tick();
        ASSERT_EQ(placing.placed.size(), 1u) << c.mode;
        EXPECT_NEAR(placing.placed[0].x, c.want.x, 1e-4) << c.mode << c.keepHeight;
        EXPECT_NEAR(placing.placed[0].y, c.want.y, 1e-4) << c.mode << c.keepHeight;
        EXPECT_NEAR(placing.placed[0].z, c.want.z, 1e-4) << c.mode << c.keepHeight;
    }
    SwitchPhysics body;
    context.physics = &body;
    Start(3, Seq({"SetPos,1,2,3"}));
    Tick();
    EXPECT_EQ(body.fallSpeeds, std::vector<float>{0.0f}) << "the fall speed is reset";
}

TEST_F(PlanExec, AddedStepsRunBehindTheRunningStepAndAreLostWithoutAPlan)
{
    AIActionRef lost = AIActionRef::Adopt(AIAction::CreateAction(nullptr, "TurnRate,50"));
    exec->InsertStep(lost);
    EXPECT_EQ(exec->planQueue.Count(), 0) << "nothing queued: the step is dropped";

    Start(3, Seq({"DoAct,20,200", "RunFun,own"}));
    Tick();
    ASSERT_EQ(exec->idle, 0);
    exec->InsertStep(AIActionRef::Adopt(AIAction::CreateAction(nullptr, "RunFun,added")));
    EXPECT_EQ(exec->planQueue.Count(), 3);
    ASSERT_GT(RunOut(), 0);
    const auto added = std::find(brain.calls.begin(), brain.calls.end(), "RunFun added");
    const auto own = std::find(brain.calls.begin(), brain.calls.end(), "RunFun own");
    ASSERT_NE(added, brain.calls.end());
    ASSERT_NE(own, brain.calls.end());
    EXPECT_LT(added, own) << "right behind the running step";
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(3,1)");
}

TEST_F(PlanExec, MoveAndFaceStepsConfigureTheirActions)
{
    script::VREFT<CAIProxy> target(new CAIProxy());
    TestPose targetPose(10, 0, -10);
    target->GetContext()->poseMgr = &targetPose;
    data.target = target.get();
    data.target = static_cast<IBeRefObject*>(target.get());
    AIEngEvent* event = new AIEngEvent();
    // A reference of the test's own keeps the event alive to the end, since brain.event is a plain
    // pointer.
    AIRefPtr<AIEngEvent> holdEvent(event);
    event->position = AIVector3{-4, 0, 6};
    brain.event = event;

    // The way pointers are addresses of members of the present executor, so it must not be
    // replaced while this table is in use. A number behind the semicolon is a time limit, and -1
    // stands for none. The Rush rows give two times each: 4000 against 1000 gives 4000, and 500
    // against 1000 gives 1000, the larger one.
    struct Case
    {
        const char* text;
        V goal;
        IFindWay* way; // null: not checked
        uint8_t allowFace;
        float radius;
        uint8_t rush;
        int32_t act;
        int32_t timeout;
    } cases[] = {
        {"MovPos,1,0,1;3000", V(101, 0, 201), &exec->hitChgDir, 1, 0.05f, 0, 0, 3000},
        {"MovPosAf,1,0,1", V(101, 0, 201), &exec->autoFinding, 1, 0.05f, 0, 0, -1},
        {"MovPosNoTurn,1,0,1", V(101, 0, 201), &exec->hitChgDir, 0, 0.05f, 0, 0, -1},
        {"MovPosDNoTurn,1,0,1", V(101, 0, 201), &exec->lineWay, 0, 0.05f, 0, 0, -1},
        {"CloseObj,3;1500", V(10, 0, -10), &exec->autoFinding, 1, 3.0f, 0, 0, 1500},
        {"CloseObj,0.01,1", V(-4, 0, 6), &exec->autoFinding, 1, 0.05f, 0, 0, -1},
        {"Rush,20,4000,1.5;1000", V(10, 0, -10), &exec->hitChgDir, 0, 1.5f, 1, 20, 4000},
        {"RushAf,20,500,1.5;1000", V(10, 0, -10), &exec->autoFinding, 0, 1.5f, 1, 20, 1000},
    };
    // The CloseObj row that ends in 1 heads for the event's position (-4, 0, 6) instead of the
    // target, and its 0.01 is lifted to the 0.05 floor.
    for (const Case& c : cases)
    {
        move.runs = 0;
        Start(4, Seq({c.text}));
        ASSERT_GT(RunOut(), 0) << c.text;
        // One run per plan: a plan's first move winds nothing down, even though the plan before it
        // ended with a move.
        EXPECT_EQ(move.runs, 1) << c.text;
        EXPECT_NEAR(move.goal.x, c.goal.x, 1e-4) << c.text;
        EXPECT_NEAR(move.goal.z, c.goal.z, 1e-4) << c.text;
        EXPECT_EQ(move.findWay, c.way) << c.text;
        EXPECT_EQ(move.allowFace, c.allowFace) << c.text;
        EXPECT_FLOAT_EQ(move.arriveRadius, c.radius) << c.text;
        EXPECT_EQ(move.rush, c.rush) << c.text;
        EXPECT_EQ(move.moveAct, c.act) << c.text;
        EXPECT_EQ(move.timeLimit, c.timeout) << c.text;
        EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(4,1)") << c.text;
    }

    // Mode 2 is absolute; mode 1 is a distance along the facing turned by
    // the angle (facing -z, a quarter turn puts the goal at -x).
    struct ModeCase
    {
        int mode;
        V want;
    } modes[] = {{2, V(1, 0, 1)}, {1, V(-4, 0, 0)}, {7, V(1, 0, 1)}};
    // Mode 7 is taken like mode 2, with the point as it stands. For mode 1 the body is at the
    // world's origin, so a distance of 4 toward -x gives x = -4.
    for (const ModeCase& m : modes)
    {
        AI_ActionSeq seq = Seq({"MovPos,1,0,1"});
        auto* step = static_cast<AIActMovPos*>(seq.steps[0].get());
        step->pos.mode = m.mode;
        step->pos.polarAngle = 90.0f;
        step->pos.polarDist = 4.0f;
        Start(4, seq);
        ASSERT_GT(RunOut(), 0);
        EXPECT_NEAR(move.goal.x, m.want.x, 1e-4) << m.mode;
        EXPECT_NEAR(move.goal.z, m.want.z, 1e-4) << m.mode;
    }

    // A move that fails fails the plan.
    move.answer = IAIAction5::kFailed;
    Start(5, Seq({"MovPos,1,0,1"}));
    RunOut();
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(5,0)");
    move.answer = IAIAction5::kFinished;

    // Without a target the approach heads for the world's origin.
    target = nullptr;
    Start(6, Seq({"CloseObj,3"}));
    RunOut();
    EXPECT_NEAR(move.goal.x, 0.0f, 1e-6);
    EXPECT_NEAR(move.goal.z, 0.0f, 1e-6);
}

TEST_F(PlanExec, FaceStepsTurnTheBodyTowardTheirPoint)
{
    script::VREFT<CAIProxy> target(new CAIProxy());
    TestPose targetPose(10, 0, 0); // to the +x side
    target->GetContext()->poseMgr = &targetPose;
    data.target = target.get();
    data.target = static_cast<IBeRefObject*>(target.get());
    // Facing -z at the origin: +x is a quarter turn away.
    Start(1, Seq({"FaceTarget,0,0.2"}));
    ASSERT_GT(RunOut(), 0);
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(1,1)");
    EXPECT_TRUE(exec->targetPos.kind() == 3);
    D3DXVECTOR3 at(0, 0, 0);
    exec->faceToPos.target->GetTargetPos(&at);
    EXPECT_FLOAT_EQ(at.x, 10.0f);
    // Facing +x the yaw is -pi/2, so this gives pi/2 - pi/2 = 0, whose cosine is 1. The tolerance
    // of 0.2 lets the body be about 37 degrees off.
    const float facing = -FacingYaw(context) - kHalfPi; // the ground angle the body faces
    EXPECT_NEAR(std::cos(facing), 1.0f, 0.2f) << "turned toward +x";

    // FacePos: the point is relative to the area origin (100, 0, 200).
    Start(2, Seq({"FacePos,-100,0,-210,0.1"}));
    ASSERT_GT(RunOut(), 0);
    exec->targetPos.GetPos(&at);
    EXPECT_FLOAT_EQ(at.x, 0.0f);
    EXPECT_FLOAT_EQ(at.z, -10.0f);
    EXPECT_EQ(exec->faceToPos.acts, std::vector<int32_t>{kTurn45}) << "the NPC's turning acts";
    Start(3, Seq({"FacePos,-100,0,-210,0.1,22"}));
    RunOut();
    // The last number of the step text takes the place of the NPC's list of turning acts.
    EXPECT_EQ(exec->faceToPos.acts, std::vector<int32_t>{22}) << "the step's own act";
}

TEST_F(PlanExec, DoActPlaysTheActForItsTimeOrTheBrainsExpression)
{
    std::vector<int> states;
    Start(1, Seq({"DoAct,20,400"}));
    // The state is sampled after each tick. 400 ms are 20 ticks, of which at least 15 have to show
    // act 20; the rest may go to entering and leaving the act.
    for (int n = 0; n < 200 && !exec->idle; ++n)
    {
        Tick();
        states.push_back(fsm.GetStateValueA());
    }
    ASSERT_EQ(exec->idle, 1);
    EXPECT_EQ(std::count(states.begin(), states.end(), kAct) >= 15, true) << "two 200 ms runs of the act";
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(1,1)");

    brain.evalAnswer = 200;
    Start(2, Seq({"DoAct,20,$walkTime$"}));
    RunOut();
    EXPECT_NE(std::find(brain.calls.begin(), brain.calls.end(), "lml walkTime"), brain.calls.end());

    // Time 0 for an act the state machine reports as its next one: note 17.
    AISwitches().CheckDoAct = true;
    AddState(1, 200, 0.0f);
    hooks.Reset();
    Start(3, Seq({"DoAct,1"}));
    RunOut();
    ASSERT_EQ(hooks.boxes.size(), 1u);
    char want[256];
    // Text 17 is a format string that takes the act's id, so the expected note is built the same
    // way.
    std::snprintf(want, sizeof want, NpcMindText(17), 1);
    EXPECT_EQ(hooks.boxes[0], want);
}

TEST_F(PlanExec, AMovementBlockIsClearedOnlyWhileTheDoActionPlays)
{
    context.moveBlocked = 2.0f;
    Start(1, Seq({"MovPos,1,0,1"}));
    // The answer is changed after Start but before the first tick, because Start itself runs no
    // step; the move then stays busy for all five ticks.
    move.answer = IAIAction5::kBusy;
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_FLOAT_EQ(context.moveBlocked, 2.0f) << "a move step keeps the count";
    move.answer = IAIAction5::kFinished;
    RunOut();
    Start(2, Seq({"DoAct,22,5000"}));
    for (int i = 0; i < 5; ++i)
        Tick();
    // Act 22 is given 5000 ms and is still playing after five ticks, so the count was cleared
    // during the act and not at its end.
    EXPECT_FLOAT_EQ(context.moveBlocked, 0.0f);
}

TEST_F(PlanExec, WaitingStepsWithNothingToDoDoNotWait)
{
    // No target for AdjDir, a skipped AdjDir, LeaveObj and SurroundObj:
    // every step in the first slice.
    Start(1, Seq({"AdjDir,31,400", "AdjDir,31,400,0,0,0", "LeaveObj,3", "SurroundObj,2", "TurnRate,40"}));
    Tick();
    EXPECT_EQ(exec->idle, 1);
    // The 1 also shows that a step with nothing to do counts as done and not as failed.
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(1,1)");
    EXPECT_NEAR(data.turnRate, 40 * 3.1415927f / 180.0f, 1e-5);
}

TEST_F(PlanExec, AdjDirTurnsTowardTheTargetOverItsTime)
{
    script::VREFT<CAIProxy> target(new CAIProxy());
    TestPose targetPose(10, 0, 0);
    target->GetContext()->poseMgr = &targetPose;
    data.target = target.get();
    data.target = static_cast<IBeRefObject*>(target.get());
    Start(1, Seq({"AdjDir,31,400"}));
    const int ticks = RunOut();
    ASSERT_GT(ticks, 1) << "the step waits for the turn";
    EXPECT_EQ(exec->adjRot.actId, 31);
    EXPECT_EQ(exec->adjRot.durationMs, 400);
    // Facing +x: yaw -pi/2 - 0.
    EXPECT_NEAR(exec->adjRot.targetFacing, -kHalfPi, 1e-4);
    EXPECT_NEAR(FacingYaw(context), -kHalfPi, 0.05f);

    // The target's proxy gone: nothing to turn to.
    target = nullptr;
    Start(2, Seq({"AdjDir,31,400"}));
    Tick();
    EXPECT_EQ(exec->idle, 1);
}

TEST_F(PlanExec, SettingStepsChangeTheNpc)
{
    // SetDir by angle and toward an area point; UseAct; AddHate; TargetID.
    Start(1, Seq({"SetDir,90"}));
    Tick();
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), 90 * 3.14159f / 180.0f, 1e-4);
    Start(2, Seq({"SetDir,-90,0,-200"})); // the point (10, 0, 0): +x
    Tick();
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), -kHalfPi, 1e-4);

    Start(3, Seq({"UseAct,31"}));
    Tick();
    std::vector<int32_t> acts;
    game.GetTurnActs(acts);
    EXPECT_EQ(acts, std::vector<int32_t>{kTurn45}) << "the listed act keeps its weight";
    ASSERT_EQ(game.TurnActs().size(), 1u);
    // UseAct with an id leaves the act's weight at 1000; without one it goes back to 100, so the
    // choice lasts beyond its own plan until it is taken back.
    EXPECT_FLOAT_EQ(game.TurnActs()[0].second, 1000.0f);
    Start(4, Seq({"UseAct"}));
    Tick();
    EXPECT_FLOAT_EQ(game.TurnActs()[0].second, 100.0f);

    Start(5, Seq({"AddHate,12,3.5", "TargetID,7"}));
    Tick();
    EXPECT_FLOAT_EQ(npc.FindDynamicHate(12), 3.5f);
    EXPECT_EQ(data.targetId, 7);
    context.npcInfo = nullptr;
    Start(6, Seq({"AddHate,12,3.5"}));
    Tick();
    EXPECT_EQ(exec->idle, 1) << "skipped without an engine record";
}

TEST_F(PlanExec, SwitchStepsActAndTellTheServerOnlyOnTheAgent)
{
    SwitchPhysics body;
    context.physics = &body;
    Attack attack;
    context.attackSwitch = &attack;
    data.agent = 1;
    // Switching gravity on sets the value -30 along with the switch, and switching it off below
    // sets 0. SwitchCd is given 0 and turns off the collision that the body starts with.
    Start(1, Seq({"SwitchG,1", "SwitchAtk,1,9", "SwitchCd,0", "Fade,1,300"}));
    Tick();
    EXPECT_TRUE(body.gravityOn);
    EXPECT_FLOAT_EQ(body.g, -30.0f);
    EXPECT_FALSE(body.collisionOn);
    ASSERT_EQ(attack.calls.size(), 1u);
    EXPECT_EQ(attack.calls[0], std::make_pair(true, 9));
    ASSERT_EQ(brain.sent.size(), 4u);
    EXPECT_EQ(brain.sent[0].name, "AiSwitchG");
    EXPECT_EQ(brain.sent[0].body, std::vector<uint8_t>{1});
    EXPECT_EQ(brain.sent[1].name, "AiSwitchAtk");
    // The message is one byte for the switch and then a 32-bit number, lowest byte first: 9 is 9,
    // 0, 0, 0. In the fade message below, 300 is 0x012c, hence 0x2c, 1, 0, 0.
    EXPECT_EQ(brain.sent[1].body, (std::vector<uint8_t>{1, 9, 0, 0, 0}));
    EXPECT_EQ(brain.sent[2].name, "AiSwitchCd");
    EXPECT_EQ(brain.sent[2].body, std::vector<uint8_t>{0});
    EXPECT_EQ(brain.sent[3].name, "AiFade");
    EXPECT_EQ(brain.sent[3].body, (std::vector<uint8_t>{1, 0x2c, 1, 0, 0}));

    brain.sent.clear();
    data.agent = 0;
    Start(2, Seq({"SwitchG,0"}));
    Tick();
    EXPECT_FALSE(body.gravityOn);
    EXPECT_FLOAT_EQ(body.g, 0.0f);
    EXPECT_TRUE(brain.sent.empty()) << "not the agent: nothing sent";

    context.attackSwitch = nullptr;
    // Called directly: without the part of the context they work on, the three functions report
    // false and do nothing else that would need it.
    EXPECT_FALSE(exec->AiSwitchAtk(true, 1));
    context.physics = nullptr;
    EXPECT_FALSE(exec->AiSwitchG(true));
    EXPECT_FALSE(exec->AiSwitchCd(true));
}

TEST_F(PlanExec, RouteProgressGoesToTheServerAfterEveryStep)
{
    data.agent = 1;
    Start(1, Seq({"TurnRate,1", "TurnRate,2"}));
    exec->planQueue.routeId = 14;
    phy.IPhy_SetPos(V(1, 2, 3));
    Tick();
    ASSERT_EQ(brain.sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const Brain::Message& m = brain.sent[i];
        EXPECT_EQ(m.name, "AIActStepChgArea");
        // Of the 24 bytes the route is at offset 0, the steps left at 4 and the body's x at 8.
        // memcpy is used because bytes in a vector need not be read as an int or a float in place.
        ASSERT_EQ(m.body.size(), 24u);
        int32_t route, left;
        float x;
        std::memcpy(&route, m.body.data(), 4);
        std::memcpy(&left, m.body.data() + 4, 4);
        std::memcpy(&x, m.body.data() + 8, 4);
        EXPECT_EQ(route, 14);
        EXPECT_EQ(left, 1 - static_cast<int>(i)) << "0 after the last step";
        EXPECT_FLOAT_EQ(x, 1.0f);
    }
    brain.sent.clear();
    Start(2, Seq({"TurnRate,1"}));
    exec->planQueue.routeId = -1; // as the brain writes it for a plan that is no route
    Tick();
    EXPECT_TRUE(brain.sent.empty()) << "not a route";
}

TEST_F(PlanExec, FaceToAValidDirFacesTheFreeDirection)
{
    // No scene: nothing is in the way, so the way ahead is free.
    Start(1, Seq({"FaceToAValidDir,5"}));
    // This step waits for the path worker's thread, whose answer can take more than 2000 fast
    // ticks, so plain RunOut could give up too early.
    ASSERT_GT(RunOutWaitingForTheWorker(), 0);
    const float ahead = -kHalfPi; // facing -z
    // std::remainder brings the difference into the range -pi to pi, so a direction a full turn
    // away counts as equal.
    EXPECT_NEAR(std::remainder(data.lastValidDir - ahead, 6.2831853f), 0.0f, 1e-4);
    D3DXVECTOR3 at(0, 0, 0);
    exec->targetPos.GetPos(&at);
    EXPECT_NEAR(at.x, 0.0f, 1e-3);
    // The point to face lies 20 ahead of the body at the origin, along -z.
    EXPECT_NEAR(at.z, -20.0f, 1e-3);
}

TEST_F(PlanExec, RunAwayHandsTheSafestEventToTheBrain)
{
    AIManager manager;
    npc.npcId = 3;
    // npc belongs to the fixture and outlives manager, so it is taken out again at the end, before
    // the manager is destroyed.
    manager.AddAINpcInfo(&npc);
    Start(1, Seq({"RunAway"}));
    RunOut();
    EXPECT_TRUE(brain.ranFrom.empty()) << "no safe place";

    AIEngEvent* safe = new AIEngEvent();
    // The event counts as a place to run to through its safety value; before it was added, the
    // same step found nothing to hand over.
    safe->inEffect = new AIAttr();
    safe->inEffect->safety = 5;
    safe->text = "MovPos,1,0,1|DoAct,20";
    manager.AddAIEvent(safe);
    Start(2, Seq({"RunAway", "TurnRate,5"}));
    RunOut();
    ASSERT_EQ(brain.ranFrom.size(), 1u);
    EXPECT_EQ(brain.ranFrom[0], safe);
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(2,1)");
    // The event's text holds its steps with "|" between them, and RunAwaySteps splits it there.
    EXPECT_EQ(RunAwaySteps(safe), (std::vector<std::string>{"MovPos,1,0,1", "DoAct,20"}));
    safe->text = "abc";
    EXPECT_TRUE(RunAwaySteps(safe).empty()) << "3 characters are no plan";
    EXPECT_TRUE(RunAwaySteps(nullptr).empty());
    manager.RemoveAINpcInfo(&npc);
}

TEST_F(PlanExec, NothingStartsWithoutAnOwner)
{
    exec->owner = nullptr;
    Start(1, Seq({"TurnRate,5"}));
    // Nothing is queued, so no step of the sequence is kept either, and the executor stays idle as
    // it was before the call.
    EXPECT_EQ(exec->idle, 1);
    EXPECT_EQ(exec->planQueue.Count(), 0);
}
// Two moves give three runs of the one action: the first move, then its wind-down, then the second
// move. The list holds the windDown flag each run found, hence 0, 1, 0; without the middle run the
// second move would start on an action not yet brought to rest.
TEST_F(PlanExec, AMoveWindsThePreviousActionDownFirst)
{
    Start(1, Seq({"MovPos,1,0,1", "MovPos,2,0,2"}));
    ASSERT_GT(RunOut(), 0);
    EXPECT_EQ(move.windDowns, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(1,1)");
}

TEST_F(PlanExec, AWaitingStepWithoutAnActionAbandonsThePlanSilently)
{
    // Without a context the valid-direction step configures nothing.
    exec->SetContext(nullptr);
    exec->SetMovToPos(&move);
    // Without a context the executor has no way to this id, so the procedures are called with -1.
    data.behavId = 3;
    exec->StartPlan(Seq({"FaceToAValidDir,5", "Near,3"}));
    ASSERT_GT(RunOut(), 0);
    // Unlike a bad way, this shows no note; both leave the plan without an OnPlanEnd.
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_EQ(brain.Procs(), (std::vector<std::string>{"OnPlanStart(-1)", "OnPlanEnter(-1,0)"}));
    EXPECT_FLOAT_EQ(exec->nearDist, -1.0f) << "the rest of the plan never ran";
}
TEST_F(PlanExec, RushWalksTheBodyToTheTargetThroughTheRealMoveStep)
{
    // The last value gives this state a step length of 1; the states from SetUp have 0 there.
    AddState(23, 500, 0.0f, 1.0f);
    script::VREFT<CAIProxy> target(new CAIProxy());
    TestPose targetPose(0, 0, -6); // straight ahead
    target->GetContext()->poseMgr = &targetPose;
    data.target = target.get();
    data.target = static_cast<IBeRefObject*>(target.get());
    // The route goes into the test data as two points in text form, in a section placed behind
    // "statedef", which AddState expects to come first.
    TestData route;
    route.name = "route";
    for (const char* v : {"0,0,0", "0,0,-6"})
    {
        TestData entry;
        entry.attributes = {{"v", v}};
        route.children.push_back(entry);
    }
    TestData section;
    section.name = "config";
    section.children.push_back(route);
    TestData::Root().children.push_back(section);

    // A local that ends before the fixture's executor does, so the executor is told to let go of
    // it in the last line; TearDown would otherwise destroy an executor that still points at it.
    MovPosV5Test walk;
    exec->SetMovToPos(&walk);
    Start(1, Seq({"Rush,23,10000,0.5"}));
    ASSERT_GT(RunOut(3000), 0);
    EXPECT_EQ(brain.Procs().back(), "OnPlanEnd(1,1)");
    D3DXVECTOR3 at(0, 0, 0);
    phy.IPhy_GetPos(&at);
    // The move may stop within 0.5 of the target, its arrival radius, so the body can end short of
    // -6; a tolerance of 1.0 covers that.
    EXPECT_NEAR(at.z, -6.0f, 1.0f) << "walked up to the target";
    EXPECT_NEAR(at.x, 0.0f, 0.5f);
    exec->SetMovToPos(nullptr);
}
} // namespace
