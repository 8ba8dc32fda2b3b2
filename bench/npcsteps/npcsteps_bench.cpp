// One tick of 1,000 NPCs walking their routes, side by side in one run.
//
// Ours: each NPC's move step (the real one, its route handed in instead of
// asked of the path worker) drives its do-action component and face step
// as cooperative tasks, steering through the turn controller, on the test
// bodies (state machine, physics body, pose, position manager) with the
// act tables loaded, so the steps choose their walking act and turn with
// the turning acts. A tick: the brain clock, the move step's slice, the
// state machine's tick and the turn controller's update, for every NPC.
//
// The peer: a plain C++ loop over the same kind of bodies along the same
// routes with the same acts (walk 500 ms for 1.0 unit, turns of 45 and 90
// degrees in 200 ms): a node within a unit is passed; a node more than 90
// degrees off is turned toward with the 90-degree act, else the walk act
// plays and the body is steered toward the node at the same turn rate.
//
// Reports ours_over_plain (time ratio; the target is at most 4) and the
// nodes each side reached over the run, so both are seen to walk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "aicontext.h"
#include "aimath.h"
#include "aiturncontroller.h"
#include "aivars/aidata2.h"
#include "aivars/gamedata.h"
#include "executor/aidoact5.h"
#include "executor/aifacetopos5.h"
#include "executor/aimovtopos5.h"
#include "executor/targetpos.h"
#include "paired.h"
#include "tbdatafixture.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
using V = D3DXVECTOR3;
constexpr int kLegs = 80;
constexpr float kLeg = 3.0f;
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kDeg = 0.017453292f;
constexpr int kTick = 20;
constexpr char kDb[] = "a10000user.mdb";
enum : int
{
    kWalk = 20,
    kRun = 21,
    kTurn45 = 31,
    kTurn90 = 32,
};

// The NPC's route: from its place on a grid, legs of 3 units turning 120
// degrees one way, then the other, so every node wants a turn first.
std::vector<V> Route(int npc)
{
    std::vector<V> points;
    V at(float(npc % 40) * 20.0f, 0.0f, float(npc / 40) * 20.0f);
    points.push_back(at);
    float heading = float(npc % 7) * 0.5f;
    for (int leg = 0; leg < kLegs; ++leg)
    {
        heading += (leg % 2 ? -1.0f : 1.0f) * 120.0f * kDeg;
        at += V(std::cos(heading) * kLeg, 0.0f, std::sin(heading) * kLeg);
        points.push_back(at);
    }
    return points;
}

void AddState(TestData& section, int id, int tm, float steplen, float angstep)
{
    char step[32], ang[32];
    std::snprintf(step, sizeof step, "%.9g", steplen);
    std::snprintf(ang, sizeof ang, "%.9g", angstep);
    TestData entry;
    entry.attributes = {
        {"id", std::to_string(id)}, {"tm", std::to_string(tm)}, {"steplen", step}, {"angstep", ang}};
    section.children.push_back(entry);
}

// The acts' timings for the state machine double, and the act tables
// (the walking acts of class 2) for the configuration.
bool LoadActs(AIConfig& config)
{
    TestData::Root() = TestData();
    TestData section;
    section.name = "statedef";
    AddState(section, kWalk, 500, 1.0f, 0.0f);
    AddState(section, kRun, 500, 2.0f, 0.0f);
    AddState(section, kTurn45, 200, 0.0f, 45 * kDeg);
    AddState(section, kTurn90, 200, 0.0f, 90 * kDeg);
    TestData::Root().children.push_back(section);

    static const bool made = []
    {
        using tbdatafixture::TableBuilder;
        TableBuilder acts({{"id", DBTYPE_INTEGER, 4, true},
                           {"name", DBTYPE_VARCHAR, 32, false},
                           {"speed", DBTYPE_INTEGER, 4, true},
                           {"dir", DBTYPE_SINGLE, 4, true}});
        acts.row().set(0, int32_t(kWalk)).text(1, "移动").set(2, int32_t(100)).set(3, 2.0f);
        acts.row().set(0, int32_t(kRun)).text(1, "移动").set(2, int32_t(300)).set(3, 2.0f);
        TableBuilder times({{"id", DBTYPE_INTEGER, 4, true},
                            {"c1", DBTYPE_INTEGER, 4, true},
                            {"c2", DBTYPE_INTEGER, 4, true},
                            {"playtime", DBTYPE_INTEGER, 4, true}});
        TableBuilder links({{"id", DBTYPE_INTEGER, 4, true},
                            {"fromact", DBTYPE_INTEGER, 4, true},
                            {"toact", DBTYPE_INTEGER, 4, true}});
        return tbdatafixture::addTestDatabase(
            kDb, {{"AIAct", acts, 0}, {"statedef", times, 0}, {"ActSwitch", links, 0}});
    }();
    if (made && !config.loaded)
        config.SetUserDB(kDb);
    return made && config.loaded;
}

// The real move step with the NPC's own route in place of the path
// worker's answer.
class RouteWalk : public AIMovToPos5
{
public:
    ~RouteWalk() override { CloseTask(); }
    void BuildRoute() override
    {
        route = way;
        if (target)
            target->GetPos(&plannedGoal);
    }
    std::vector<V> way;
};

class NodeCount final : public IAIEvtListener
{
public:
    void OnAIEvt(int32_t code) override
    {
        if (code == 2)
            ++nodes;
    }
    long nodes = 0;
};

struct Npc : TestBodySet
{
    explicit Npc(AIConfig& config, int index)
    {
        turn.physics = &phy;
        turn.owner = [this](const char*, const void*, int) { ++sent; };
        game.moveClass = 2;
        game.SetWalkActs({kWalk});
        game.SetTurnActs({kTurn45, kTurn90});
        data.turnRate = 3.0f;
        PutInto(context);
        context.posMgr = &posMgr;
        context.actConfig = &config;
        context.aiData = &data;
        context.gameData = &game;
        context.moveState = &turn;
        context.evtListener = &events;
        doAct.context = &context;
        face.context = &context;
        face.doAct = &doAct;
        move.context = &context;
        move.doAct = &doAct;
        move.face = &face;
        move.way = Route(index);
        phy.IPhy_SetPos(move.way.front());
        goal.SetPos(move.way.back());
        move.SetTarget(&goal);
    }
    void Tick()
    {
        data.clock += kTick;
        move.RunSlice();
        if (move.status == IAIAction5::kFinished || move.status == IAIAction5::kFailed)
            move.SetTarget(&goal);
        fsm.Tick(kTick);
        turn.Update(kTick, FacingYaw(context), true);
    }

    AIData2 data;
    GameData game;
    AITurnController turn;
    NodeCount events;
    AIContext context;
    AIDoAct5 doAct;
    AIFaceToPos5 face;
    RouteWalk move;
    TargetPos goal;
    long sent = 0;
};

// The plain loop's NPC: the same body and state machine double, its own
// few lines of walking.
struct PlainNpc
{
    explicit PlainNpc(int index) : route(Route(index))
    {
        fsm.SetPhysics(&phy);
        fsm.SetProgress(&progress);
        phy.IPhy_SetPos(route.front());
    }
    // The turn from the body's facing toward the point, in [-pi, pi].
    float Error(const V& p)
    {
        V at;
        phy.IPhy_GetPos(&at);
        const float want = -std::atan2(p.z - at.z, p.x - at.x) - kHalfPi;
        return std::remainder(want - phy.IPhy_GetModelYaw(), 6.2831853f);
    }
    void Tick()
    {
        V at;
        phy.IPhy_GetPos(&at);
        while (node < route.size() && std::hypot(route[node].x - at.x, route[node].z - at.z) < 1.0f)
        {
            ++node;
            ++nodes;
        }
        if (node >= route.size())
            node = 1;
        const float error = Error(route[node]);
        const int state = fsm.GetStateValueA();
        if (state == kTurn90 && std::fabs(error) < 2 * kDeg)
            Start(kWalk);
        else if (state == -1)
            Start(std::fabs(error) > kHalfPi ? kTurn90 : kWalk);
        fsm.Tick(kTick);
        if (fsm.GetStateValueA() == kWalk)
        {
            const float most = 3.0f * kTick / 1000.0f;
            phy.IPhy_SetAngStep(std::fmax(-most, std::fmin(most, error)));
        }
    }
    void Start(int act)
    {
        FsmAiInput input;
        input.index = act;
        input.stateParam = 1.0f;
        input.turnScale = 1.0f;
        fsm.Ai_Input(&input);
    }

    std::vector<V> route;
    size_t node = 1;
    PhysicsTest phy;
    FSMTest fsm;
    float progress = 0.0f;
    long nodes = 0;
};

void WalkTickVsPlainLoop(benchmark::State& state)
{
    static AIConfigTest config;
    if (!LoadActs(config))
    {
        state.SkipWithError("the act tables did not load");
        return;
    }
    const int npcs = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Npc>> ours;
    std::vector<std::unique_ptr<PlainNpc>> plain;
    for (int i = 0; i < npcs; ++i)
    {
        ours.push_back(std::make_unique<Npc>(config, i));
        plain.push_back(std::make_unique<PlainNpc>(i));
    }
    benchpaired::Paired(
        state, "ours", "plain",
        [&]
        {
            for (auto& npc : ours)
                npc->Tick();
        },
        [&]
        {
            for (auto& npc : plain)
                npc->Tick();
        });
    long oursNodes = 0, plainNodes = 0;
    double moveSlices = 0, faceSlices = 0, doActSlices = 0;
    for (auto& npc : ours)
    {
        oursNodes += npc->events.nodes;
        moveSlices += double(npc->move.TaskSlices());
        faceSlices += double(npc->face.TaskSlices());
        doActSlices += double(npc->doAct.TaskSlices());
    }
    // The slices that switched into a task, over the run.
    state.counters["task_move"] = moveSlices;
    state.counters["task_face"] = faceSlices;
    state.counters["task_doact"] = doActSlices;
    for (auto& npc : plain)
        plainNodes += npc->nodes;
    state.counters["nodes_ours"] = double(oursNodes);
    state.counters["nodes_plain"] = double(plainNodes);
    if (oursNodes == 0 || plainNodes == 0)
        state.SkipWithError("an NPC side reached no node");
    ours.clear();
}
// 30 s of game time: long enough for every NPC to pass many nodes, short
// of the routes' ends. 1,000 NPCs is the measure; 100, whose tasks' stacks
// stay in the cache, shows what the task switches cost when they miss it.
BENCHMARK(WalkTickVsPlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1500)->Arg(1000)->Arg(100);
} // namespace

BENCHMARK_MAIN();
