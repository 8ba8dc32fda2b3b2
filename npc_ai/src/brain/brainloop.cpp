// The brain's tick: its clock and speed, the events it raises about itself,
// when it thinks again, which plan it runs and how the plan is stepped;
// the plan lookup, the area change, the master-control keys and the debug
// output of a tick.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "aiswitches.h"
#include "aiworld/aimap2.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/notebox.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "flock/aiengeventitem.h"
#include "fsminterface.h"
#include "groundposinterface.h"
#include "inspectkit.h"
#include "iobjposemgr.h"
#include "kitlog.h"
#include "npcmindstart.h"
#include "npcrand.h"
#include "physbody.h"
#include "system.h"
#include "wininput.h"

namespace
{
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kPi = 3.1415926535897931f;
constexpr int kVkF8 = 119;
// A standing formation member turns only for more than this (2 degrees).
constexpr float kTurnAtLeast = 0.034906585f;
// A formation step turning more than this (30 degrees) faces its end first;
// smaller turns are steered while walking.
constexpr float kFaceFirst = 0.5235988f;

D3DXVECTOR3 PosOf(const BTreeRunData& ctx)
{
    D3DXVECTOR3 p(0, 0, 0);
    if (ctx.poseMgr)
        ctx.poseMgr->GetPos(&p);
    return p;
}

float YawOf(const BTreeRunData& ctx)
{
    D3DXVECTOR3 angles(0, 0, 0);
    if (ctx.poseMgr)
        ctx.poseMgr->GetYPR(&angles);
    return angles.y;
}

bool Accepts(const script::CFUNRESULT& r)
{
    return r.state() > 0 && r.hasValue();
}
} // namespace

void NewAI4::OnUpdate(unsigned long)
{
    script::VREFT<NewAI4> hold(this);
    const int64_t now = System::currentTimeMillis();
    lastUpdate = now;
    BTreeRunData* ctx = Context();
    if (ctx)
        data.clock = static_cast<uint32_t>(now);
    const int32_t elapsed = tickClock.Elapsed(data.clock);
    if (ctx && ctx->poseMgr)
    {
        const D3DXVECTOR3 at = PosOf(*ctx);
        AIPoint v;
        speed.Sample(AIPoint{at.x, at.y, at.z}, data.clock, v);
        data.speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    }
    CheckTimer(now);
    if (AISwitches().DebugPlan && GetAsyncKeyState(kVkF8) != 0)
        DebugDump();
    if (!aiOn || dead || !bodyBound || !scriptLoaded)
        return;
    data.agent = data.selfThink;
    if (FlockMgr* mgr = flock ? flock->Flock() : nullptr; mgr && ctx)
    {
        const D3DXVECTOR3 at = PosOf(*ctx);
        flock->position = FlockPoint{at.x, at.y, at.z};
        flock->heading = -kHalfPi - YawOf(*ctx);
        // Only a formation step under way has a way ahead for the others
        // to keep clear of.
        if (data.decisionMode != 1 || curPlanId != kOwnPlan)
            flock->stepEnd = flock->position;
        if (mgr->leaderId == flock->unitId)
            mgr->Publish(flock->position, flock->heading, data.speed);
    }
    if (data.selfThink)
    {
        if (firstRunFlag.TestAndClear())
            CallScript("FirstRun", script::ARGS(0));
        Decision(elapsed);
    }
    head.Update(elapsed);
    UpdateMotion(elapsed);
    DebugDraw();
    if (infoItem)
        infoItem->scriptprc("setinfo", script::ARGS(InfoText().c_str()));
    if (actRec)
        actRec->Record(now);
}

void NewAI4::UpdateMotion(int32_t elapsed)
{
    BTreeRunData* ctx = Context();
    if (ctx && ctx->moveState)
        ctx->moveState->Update(elapsed, YawOf(*ctx) + data.yawOffset, data.selfThink != 0);
}

int32_t NewAI4::ReadMasterKeys()
{
    static const std::pair<int, int32_t> kKeys[] = {{'A', 1},  {'W', 2},  {'D', 3},  {'R', 10}, {'T', 11},
                                                    {'Y', 12}, {'F', 13}, {'G', 14}, {'H', 15}};
    int32_t code = 5;
    for (const auto& [key, value] : kKeys)
        if (GetAsyncKeyState(key) != 0)
            code = value;
    return code;
}

void NewAI4::Decision(int32_t elapsed)
{
    BTreeRunData* ctx = Context();
    rethoughtThisTick = false;
    if (birthFlag.TestAndClear())
        RaiseEvent(int32_t(BrainEvent::Birth));
    if (thinkTimer.Tick(elapsed))
        rethinkPreset = true;

    vision.enabled = data.visionEvents != 0;
    vision.fieldOfView = data.visionAngle;
    vision.range = data.visionDistance;
    vision.types = data.visionTypes;
    vision.self = Proxy();
    vision.context = ctx;
    vision.log = data.debugSeeEnemy != 0;
    vision.uid = Game() ? Game()->GetUid() : userId;
    vision.objectId = data.dataId;
    CheckVision(vision, [this] { RaiseEvent(int32_t(BrainEvent::SeeEnemy)); });

    if (mapTimer.Tick(elapsed) && ctx && ctx->groundPos)
    {
        const bool out = ctx->groundPos->GetGroundFlag() != 0;
        data.outOfMap = out;
        if (out && outMapEdge.Assign(1) && curPlanId != AISwitches().ChgAreaSeq)
            RaiseEvent(int32_t(BrainEvent::OutMap));
    }
    if (targetTimer.Tick(elapsed))
        if (CAIProxy* target = data.target.Get())
        {
            BTreeRunData* theirs = target->GetContext();
            GameData* game = theirs && theirs->gameData ? theirs->gameData : &target->gameData;
            if (game->GetHp() <= 0 && targetDeadEdge.Assign(1))
                RaiseEvent(int32_t(BrainEvent::TargetDead));
            GameData* mine = Game();
            const bool lost = mine && game->GetArea() != mine->GetArea() && HasNet();
            if (lost && targetLostEdge.Assign(1))
                RaiseEvent(int32_t(BrainEvent::TargetLost));
        }

    if (masterControl)
    {
        masterKey = ReadMasterKeys();
        masterPlan = -1;
        if (masterKey >= 0)
            for (const auto& [key, plan] : masterTable)
                if (key == masterKey)
                {
                    masterPlan = plan;
                    break;
                }
        if (masterPlan >= 0 && masterPlan != curPlanId)
            rethinkMaster = true;
    }
    if (data.newAI)
        CallScript("StateEvt");

    if (data.outOfMap && curPlanId != AISwitches().ChgAreaSeq)
    {
        if (!data.leavingChgArea)
            LeaveChangeArea();
    }
    else if (data.decisionMode == 0)
    {
        if (controlMode == 0 &&
            (events.HasEvent() || curPlanId < 0 || rethinkMaster || rethinkPreset || rethinkQuest))
        {
            ReThink();
            events.Settle(curPlanId >= 0 ? 1 : 0);
            events.Settle(2);
            rethoughtThisTick = true;
        }
    }
    else if (data.decisionMode == 1)
    {
        if (flock && flock->Flock() && curPlanId == -1)
            FormationMove();
    }
    else if (data.decisionMode == 2)
    {
        if (controlMode == 0 && events.HasEvent())
        {
            const script::CFUNRESULT r = CallScript("AIEDecision");
            const bool accept = Accepts(r) && r.value()->to_long() > 0;
            events.Settle(accept ? 1 : 0);
            events.Settle(2);
        }
        if (curPlanId == -1 && engineTask.event)
            EngineTaskDone();
    }

    if (curPlanId >= 0 && controlMode != 2)
    {
        // While the plan waits for its act to end, a tick that only sees the
        // act play on is not stepped: the wait's look is taken without the
        // executor's task (QuietWait). A tick in which the wait has something
        // to see (the act ended, looped or ran out of its time, a wind-down)
        // steps the plan, so a wait that no state change ends still ends.
        if (aiv5 && !(data.waitingAct && !rethoughtThisTick && executor.QuietWait()))
            StepPlan(elapsed);
    }
    if (data.leavingChgArea && curPlanId < 0)
        data.leavingChgArea = 0;
}

void NewAI4::LeaveChangeArea()
{
    if (data.decisionMode == 2)
    {
        if (AINpcInfo* npc = EngineRecord())
        {
            npc->pendingActionId = -1;
            npc->actionIssued = false;
        }
        data.urgency = 0.0f;
        engineTask = AINpcToDo(nullptr, 0, -1, -1);
    }
    executor.StopCurrentAct();
    data.leavingChgArea = 1;
    std::vector<std::string> steps;
    const script::CFUNRESULT r = CallScript("Likaihuanqudian", script::ARGS(0));
    if (Accepts(r))
    {
        TokenList parts;
        SplitTokensByChar(r.value()->to_string(), '|', parts);
        steps.assign(parts.begin(), parts.end());
    }
    else
    {
        char move[96];
        std::snprintf(move, sizeof move, "MovPos,%.2f,0,%.2f;4000", double(data.returnPoint[0]),
                      double(data.returnPoint[1]));
        steps = {"UseAct", "FrontDir,0", move};
    }
    InstallSteps(steps);
    data.urgency = 100.0f;
    curPlanId = kOwnPlan;
    StartPlan(kOwnPlan);
}

void NewAI4::SetFlockInfo(const FlockUnit* unit)
{
    if (!unit)
        return;
    flock = std::make_unique<FlockUnit>(*unit);
    flock->SetFlock(unit->Flock());
    if (FlockMgr* mgr = flock->Flock())
        mgr->AddUnit(flock.get());
}

namespace
{
// The first move choice of the unit that moves (stands: that does not),
// else -1.
int32_t FirstChoice(const FlockUnit& u, bool moves)
{
    for (int32_t k = 0; k < FlockUnit::kMoves; ++k)
        if ((u.speed[k] > 0.0f) == moves)
            return k;
    return -1;
}
} // namespace

// A formation move: the unit's best move towards the leader, walked as a
// plan of its own with the chosen move's act. The step ends short of the
// leader by both radii, goes no further than the leader is and keeps clear
// of the other members and their steps; the separation's push is walked
// with it, so overlapping members move apart, and the walk ends in the
// standing act so that it stops where the step ends. A unit that does not
// step turns on the spot to the chosen heading and stands.
void NewAI4::FormationMove()
{
    FlockMgr* mgr = flock->Flock();
    BTreeRunData* ctx = Context();
    GameData* game = Game();
    const K3Vector3 o =
        ctx && ctx->aiMap && game ? ctx->aiMap->GetAreaOffPos(game->GetArea()) : K3Vector3{0, 0, 0};
    const FlockPoint goal = mgr->GetTarget(flock->unitId);
    const FlockMove move = flock->ChooseMove(goal);
    const int32_t s = std::clamp(move.choice, 0, FlockUnit::kMoves - 1);
    const float a = move.heading;
    const float diff = flock->heading - a;
    const FlockUnit* leader = mgr->Leader();
    const float standOff = flock->radius + (leader && leader != flock.get() ? leader->radius : flock->radius);
    const float d = flock->ClearStep(a, flock->StepLength(move, goal, standOff));
    const FlockPoint& push = flock->push;
    const bool pushed = push.x != 0.0f || push.z != 0.0f;
    const float px = flock->position.x - o.x, py = flock->position.y - o.y, pz = flock->position.z - o.z;
    const float tx = px + d * std::cos(a) + push.x;
    const float tz = pz + d * std::sin(a) + push.z;
    flock->stepEnd = FlockPoint{tx + o.x, flock->position.y, tz + o.z};

    // The act walked: the chosen move's, or for a push alone the slowest
    // move's; a unit that stays plays the standing act.
    const int32_t walkChoice = d > 0.0f ? s : FirstChoice(*flock, true);
    const int32_t standChoice = FirstChoice(*flock, false);
    const bool walks = d > 0.0f || (pushed && walkChoice >= 0);
    const int32_t listed = walks ? walkChoice : standChoice;
    const int32_t act = listed >= 0 ? flock->moveAction[listed] : flock->moveAction[s];
    char text[128];
    std::vector<std::string> steps;
    std::snprintf(text, sizeof text, "UseAct,%d,304,305,311,312", act);
    steps.emplace_back(text);
    if (std::fabs(diff) > kHalfPi && d > 0.0f)
    {
        std::snprintf(text, sizeof text, "FacePos,%f,%f,%f;4000", double(tx), double(py), double(tz));
        steps.emplace_back(text);
        std::snprintf(text, sizeof text, "DoAct,%d;2000", act);
        steps.emplace_back(text);
    }
    else if (walks)
    {
        // The way kept clear is straight: a wide turn is made before the
        // walk, not as an arc through the others.
        if (std::fabs(NormalizeAngle(diff)) > kFaceFirst)
        {
            std::snprintf(text, sizeof text, "FacePos,%f,%f,%f;4000", double(tx), double(py), double(tz));
            steps.emplace_back(text);
        }
        steps.emplace_back("TurnRate,100");
        std::snprintf(text, sizeof text, "MovPosNoTurn,%.2f,%.2f,%.2f;4000", double(tx), double(py),
                      double(tz));
        steps.emplace_back(text);
        // The walk stops where the step ends instead of running on.
        if (standChoice >= 0)
        {
            std::snprintf(text, sizeof text, "DoAct,%d;2000", flock->moveAction[standChoice]);
            steps.emplace_back(text);
        }
    }
    else
    {
        // A goal behind is faced a turn at a time.
        if (std::fabs(NormalizeAngle(diff)) > kTurnAtLeast)
        {
            std::snprintf(text, sizeof text, "FacePos,%f,%f,%f;4000", double(px + std::cos(a)), double(py),
                          double(pz + std::sin(a)));
            steps.emplace_back(text);
        }
        if (standChoice >= 0)
        {
            std::snprintf(text, sizeof text, "DoAct,%d;2000", act);
            steps.emplace_back(text);
        }
    }
    InstallSteps(steps);
    StartPlan(kOwnPlan);
}

void NewAI4::EngineTaskDone()
{
    AINpcInfo* npc = EngineRecord();
    CallScript("EventSeqEnd", script::ARGS(npc ? npc->currentKind : 0));
    if (npc)
    {
        npc->pendingActionId = -1;
        npc->actionIssued = false;
        npc->AIEngCompleteAct(engineTask);
    }
    data.urgency = 0.0f;
    engineTask = AINpcToDo(nullptr, 0, -1, -1);
}

int32_t NewAI4::ReThink()
{
    const int32_t e = rethinkClock.Elapsed(data.clock);
    GameData* game = Game();
    const int uid = game ? game->GetUid() : userId;
    if (AISwitches().DebugPlan && data.logPlan)
    {
        Log("%d 发生事件重新思考，事件名称:", uid);
        for (int i = 0; i < events.GetSlotCount(); ++i)
            if (AIEventMgr::EventEntry* entry = events.GetEvent(i))
                Log("        %s", entry->info.name.c_str());
    }
    int32_t plan = -1;
    if (rethinkMaster)
    {
        rethinkMaster = false;
        plan = masterPlan;
    }
    else
    {
        script::CFUNRESULT r;
        if (rethinkPreset)
        {
            rethinkPreset = false;
            r = CallScript(presetFunction.c_str(), script::ARGS(0));
        }
        else if (rethinkQuest)
        {
            rethinkQuest = false;
            r = CallScript("OnUserQuest", script::ARGS(long(questValue), long(e)));
        }
        else
            r = CallScript("Decision", script::ARGS(e));
        if (!r.hasValue())
        {
            print("AI 脚本没有返回值。file=%s", scriptName.c_str());
            plan = -1;
        }
        else
            plan = r.state() > 0 ? int32_t(r.value()->to_long()) : 0;
    }
    if (plan >= 0)
    {
        StartPlan(plan);
        if (hasVar("_State"))
            if (script::VREF state = getOwnVar("_State"))
                SetStateFlag(state->to_long() == 1);
    }
    return plan;
}

void NewAI4::InstallSteps(const std::vector<std::string>& texts)
{
    buildPlan.ClearSteps();
    buildPlan.ReserveSteps(texts.size());
    for (const std::string& t : texts)
        buildPlan.AddAction(t.c_str(), &config);
}

namespace
{
// to = from, where a name of the same length (a plan started again, nearly
// every start) of up to 16 bytes is copied inline, by two overlapping
// words, with no call.
inline void AssignName(std::string& to, const std::string& from)
{
    const size_t n = from.size();
    if (n != to.size() || n > 16 || n == 0)
    {
        to = from;
        return;
    }
    char* d = to.data();
    const char* s = from.data();
    auto pair = [d, s, n](auto word)
    {
        constexpr size_t w = sizeof(word);
        decltype(word) head, tail;
        std::memcpy(&head, s, w);
        std::memcpy(&tail, s + n - w, w);
        std::memcpy(d, &head, w);
        std::memcpy(d + n - w, &tail, w);
    };
    if (n >= 8)
        pair(uint64_t());
    else if (n >= 4)
        pair(uint32_t());
    else
    {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}
} // namespace

// Inline: a call of a function with no effect but prefetches would be
// dropped by the optimiser.
__attribute__((always_inline)) inline void NewAI4::PrefetchForStart() const
{
    // The brain's own lines a start and its slice read or write, then the
    // objects outside it whose addresses it already holds: the table's
    // node of the last plan and the context.
    __builtin_prefetch(static_cast<const IPlanOwner*>(this));
    __builtin_prefetch(&data.behavId, 1);
    __builtin_prefetch(&data.waitingAct, 1);
    executor.PrefetchForStart();
    __builtin_prefetch(&methods);
    __builtin_prefetch(&curPlanId, 1);
    __builtin_prefetch(&curPlanName, 1);
    methods.PrefetchLastFound();
}

void NewAI4::StartPlan(int32_t planId)
{
    PrefetchForStart();
    NotifyGameEvent("SetPlanID", planId);
    if (planId <= 0)
        return;
    if (planId == data.behavId)
        ++repeatCount;
    else
    {
        repeatCount = 1;
        data.planChanged = 1;
    }
    data.behavId = planId;
    const AIGlobalSwitches& sw = AISwitches();
    data.chgAreaPlan = planId == sw.ChgAreaSeq;
    int32_t route = -1;
    // A plan of the table, not logged: the table alone (a missing one is
    // logged by the general path).
    AI_ActionSeq* seq = TableAlone(planId, sw) ? methods.Find(planId) : nullptr;
    if (!seq)
        seq = FindPlan(planId, route, sw);
    if (seq)
        AssignName(curPlanName, seq->name);
    if (seq && (planId != curPlanId || planId == kOwnPlan || !data.selfThink))
    {
        curPlanId = planId;
        if (data.simV4)
            executor.StopCurrentAct();
        if (aiv5)
        {
            // The executor's queue holds its own references to the steps
            // (taken before any script runs): the table may be redefined
            // under a running plan.
            executor.StartPlan(*seq);
            executor.planQueue.routeId = route;
        }
    }
    // The drawing service is looked up only for a brain that shows its
    // route: the lookup walks the process's loaded modules. The binding is
    // checked only then too (it reads the proxy's records).
    BTreeRunData* ctx = seq && data.visualSeq ? Context() : nullptr;
    if (ctx && AIMapDebugDraw())
    {
        ctx->route.clear();
        ctx->route.push_back(PosOf(*ctx));
        const K3Vector3 o = ctx->aiMap && ctx->gameData ? ctx->aiMap->GetAreaOffPos(ctx->gameData->GetArea())
                                                        : K3Vector3{0, 0, 0};
        for (const AIActionRef& step : std::as_const(seq->steps))
        {
            if (!step)
                continue;
            if (step->kind == AIAct_ToArea)
                break;
            if (step->kind == AIAct_MovPos)
            {
                const AIVec3& l = static_cast<const AIActMovPos&>(*step).pos.localPos;
                ctx->route.push_back(D3DXVECTOR3(l.x + o.x, l.y + o.y, l.z + o.z));
            }
        }
    }
}

void NewAI4::DebugDump()
{
    GameData* game = Game();
    if (!game)
        return;
    const int uid = game->GetUid();
    Log("%d 当前的所有的选择目标的方法：", uid);
    for (const auto& [id, rule] : targetRules)
        Log("        id=%d, id1=%d %s\n", id, rule.id,
            rule.condition ? rule.condition->ToString().c_str() : "");
}

AI_ActionSeq* NewAI4::FindPlan(int32_t planId, int32_t& route)
{
    return FindPlan(planId, route, AISwitches());
}

// In the order FindPlan tries them: the area change wins over an idle base
// of the same id, and both over the brain's own plan.
NewAI4::PlanWay NewAI4::WayOf(int32_t planId, const AIGlobalSwitches& sw)
{
    if (planId == sw.ChgAreaSeq)
        return PlanWay::ChgArea;
    if (planId == sw.IdleSeqBase)
        return PlanWay::Idle;
    if (planId == kOwnPlan)
        return PlanWay::Own;
    return PlanWay::Table;
}

bool NewAI4::LogsPlans(const AIGlobalSwitches& sw) const
{
    return sw.DebugPlan && data.logPlan;
}

bool NewAI4::TableAlone(int32_t planId, const AIGlobalSwitches& sw) const
{
    return WayOf(planId, sw) == PlanWay::Table && !LogsPlans(sw);
}

AI_ActionSeq* NewAI4::FindPlan(int32_t planId, int32_t& route, const AIGlobalSwitches& sw)
{
    route = -1;
    const bool logOn = LogsPlans(sw);
    // The game data is read only for what needs it (the idle routes, the
    // log lines): a plan started on every think need not touch it.
    auto uidNow = [this]
    {
        GameData* game = Game();
        return game ? game->GetUid() : userId;
    };
    // No default: a way added to WayOf is a warning here until handled.
    switch (WayOf(planId, sw))
    {
    case PlanWay::ChgArea:
        return FindChgAreaPlan(planId, route);
    case PlanWay::Idle:
    {
        BTreeRunData* ctx = Context();
        GameData* game = Game();
        const int uid = uidNow();
        if (!ctx || !ctx->group || !game)
            return nullptr;
        const script::CFUNRESULT r =
            ctx->group->scriptprc("CnvertAreaIdToLocal", script::ARGS(game->GetArea()));
        if (!r.hasValue() || r.value()->to_long() < 0)
            return nullptr;
        const long n = r.value()->to_long();
        if (size_t(n) >= idleCounters.size() || idleCounters[size_t(n)] == 0)
        {
            IfLog(logOn, "%d 决定闲逛，不过当前地图没有闲逛路线，放弃", uid);
            return nullptr;
        }
        planId = sw.IdleSeqBase + int32_t(n) * 10 + npcmind::Random() % idleCounters[size_t(n)];
        IfLog(logOn, "%d 决定闲逛，随机选择的序列为%d", uid, planId - sw.IdleSeqBase);
        break;
    }
    case PlanWay::Own:
    case PlanWay::Table:
        break;
    }
    if (logOn)
        Log("%d 决定做动作序列 %d", uidNow(), planId);
    // The own plan's id answers the plan under construction, a chosen idle
    // plan's too.
    AI_ActionSeq* seq = planId == kOwnPlan ? &buildPlan : methods.Find(planId);
    if (!seq)
        Log("%d 动作序列不存在 %d", uidNow(), planId);
    return seq;
}

AI_ActionSeq* NewAI4::FindChgAreaPlan(int32_t planId, int32_t& route)
{
    route = -1;
    GameData* game = Game();
    const int uid = game ? game->GetUid() : userId;
    const bool logOn = LogsPlans(AISwitches());
    BTreeRunData* ctx = Context();
    AIMap2* map = ctx ? ctx->aiMap : nullptr;
    const int from = game ? game->GetArea() : 0;
    const char* purpose = chgAreaPurpose.c_str();
    if (map && chgAreaTarget < 0)
        route = map->FindChgAreaFrom(purpose, from);
    else if (map)
    {
        const D3DXVECTOR3 at = PosOf(*ctx);
        route = map->FindAreaRoute(K3Vector3{at.x, at.y, at.z}, from, chgAreaTarget, purpose);
    }
    IfLog(logOn, "%d 决定换区,从 %d 到 %d ,方法为 %s 返回路线 %d", uid, from, chgAreaTarget, purpose, route);
    AI_ActionSeq* seq = nullptr;
    if (route < 0)
    {
        if (logOn)
            NoteBox(NpcMindText(16), from, purpose, chgAreaTarget);
    }
    else if (const Map_ChgAreaRgn* change = map->GetChgArea(route))
    {
        InstallSteps(change->rawseq);
        seq = &buildPlan;
    }
    if (!seq)
        Log("%d 动作序列不存在 %d", uid, planId);
    return seq;
}

void NewAI4::ToArea(int32_t area, float x, float y, float z, int32_t delay, int32_t)
{
    BTreeRunData* ctx = Context();
    if (!HasNet())
    {
        if (ctx && ctx->physics)
            ctx->physics->IPhy_SetPos(D3DXVECTOR3(x, y, z));
        return;
    }
    if (!data.selfThink)
        return;
    EnableAI(false);
    uint8_t body[16];
    std::memcpy(body, &area, 4);
    std::memcpy(body + 4, &x, 4);
    std::memcpy(body + 8, &y, 4);
    std::memcpy(body + 12, &z, 4);
    SendAIMessage("ToArea", body, 16);
    wakeTime = System::currentTimeMillis() + delay;
    Item* parent = getParent();
    if (ctx && ctx->group && parent)
    {
        script::ARGS args(static_cast<script::ScriptObject*>(parent));
        args.add(long(area));
        args.add(double(x));
        args.add(double(y));
        args.add(double(z));
        args.add(long(delay));
        ctx->group->scriptprc("ChgAreaAuto", args);
    }
}

int32_t NewAI4::SelectTarget(int32_t ruleId)
{
    if (ruleId < 0)
    {
        SetTarget(-1);
        return -1;
    }
    AIWorldInfo* world = AIWorldInfo::GetInstance();
    if (!world)
        return -1;
    auto cond = targetRules.find(ruleId);
    auto text = cond == targetRules.end() ? textRules.find(ruleId) : textRules.end();
    if (cond == targetRules.end() && text == textRules.end())
    {
        alert("ai Target(%d) Error! No this method!", ruleId);
        return -1;
    }
    const BrainTargetRule* rule = cond != targetRules.end() ? &cond->second : nullptr;
    const std::string& key = rule ? rule->key : text->second.key;
    const int32_t order = rule ? rule->order : text->second.order;
    const std::vector<IObjPtrT<CAIProxy>>& pool = rule && rule->visible ? vision.seen : world->objs;
    GameData* mine = Game();
    CAIProxy* me = Proxy();
    script::VREFT<NewAI4> hold(this);
    // Held while scripts judge them: a judge may delete a candidate.
    std::vector<script::VREFT<CAIProxy>> kept;
    for (const IObjPtrT<CAIProxy>& ref : std::vector<IObjPtrT<CAIProxy>>(pool))
    {
        CAIProxy* p = ref.Get();
        if (!p)
            continue;
        if (AISwitches().TargetSameArea && mine && p->gameData.GetArea() != mine->GetArea())
            continue;
        script::VREFT<CAIProxy> candidate(p);
        // The candidate's variables that depend on who asks ("distance",
        // "hate") are measured from this NPC.
        p->SetPeer(me);
        bool accepted = false;
        if (rule)
            accepted = rule->condition && rule->condition->Evaluate(p);
        else if (!text->second.texts.empty())
        {
            const script::CFUNRESULT r = CallScript(text->second.texts.front().c_str(),
                                                    script::ARGS(static_cast<script::ScriptObject*>(p)));
            accepted = r.IsCall() && !r.isError() && r.hasValue() && r.value()->to_long() > 0;
        }
        if (accepted)
            kept.push_back(candidate);
    }
    if (kept.empty())
        return -1;
    if (order == kTargetOrderNone)
        return kept[size_t(npcmind::Random()) % kept.size()]->GetId();
    CAIProxy* best = nullptr;
    float bestValue = 0.0f;
    for (const script::VREFT<CAIProxy>& c : kept)
    {
        const float v = CompValue::FromRecord(c->GetVar(key.c_str())).AsFloat();
        if (!best || (order == kTargetOrderMax ? v > bestValue : v < bestValue))
        {
            best = c.get();
            bestValue = v;
        }
    }
    return best->GetId();
}

int32_t NewAI4::CountObjectsOfType(int32_t type, float radius)
{
    AIWorldInfo* world = AIWorldInfo::GetInstance();
    if (!world)
        return -1;
    BTreeRunData* ctx = Context();
    const D3DXVECTOR3 me = ctx ? PosOf(*ctx) : D3DXVECTOR3(0, 0, 0);
    GameData* mine = Game();
    int32_t n = 0;
    for (const IObjPtrT<CAIProxy>& ref : world->objs)
    {
        CAIProxy* p = ref.Get();
        if (!p || p->gameData.GetType() != type)
            continue;
        BTreeRunData* theirs = p->GetContext();
        const D3DXVECTOR3 at = theirs ? PosOf(*theirs) : D3DXVECTOR3(0, 0, 0);
        const D3DXVECTOR3 d = at - me;
        if (d.x * d.x + d.y * d.y + d.z * d.z >= radius * radius)
            continue;
        if (AISwitches().TargetSameArea && mine && p->gameData.GetArea() != mine->GetArea())
            continue;
        ++n;
    }
    return n;
}

void NewAI4::DebugDraw()
{
    InspectKit* kit = AIMapDebugDraw();
    BTreeRunData* ctx = Context();
    if (!kit || !ctx)
        return;
    for (size_t i = 1; i < ctx->route.size(); ++i)
        kit->DrawLine(ctx->route[i - 1], ctx->route[i], 0xff0000ff);
    const D3DXVECTOR3 p = PosOf(*ctx);
    const float f = -YawOf(*ctx) - kHalfPi;
    kit->DrawLine(p, p + D3DXVECTOR3(std::cos(f), 0, std::sin(f)) * 3.0f, 0xff0000ff);
    const float a = data.visionAngle;
    const float r = data.visionDistance;
    if (std::isfinite(a) && std::isfinite(r) && a > 0.0f && a <= 2.0f * kPi + 0.001f)
    {
        const int n = int(a * 6.0f / kPi) + 1;
        const D3DXVECTOR3 c = p + D3DXVECTOR3(0, 0.1f, 0);
        D3DXVECTOR3 prev = c;
        for (int i = 0; i <= n; ++i)
        {
            const float t = f - a / 2 + a * float(i) / float(n);
            const D3DXVECTOR3 q = c + D3DXVECTOR3(std::cos(t), 0, std::sin(t)) * r;
            kit->DrawLine(prev, q, 0xffffff00);
            prev = q;
        }
        kit->DrawLine(prev, prev + D3DXVECTOR3(0, 0.1f, 0), 0xffffff00);
    }
    const float d = data.lastValidDir;
    kit->DrawLine(p, p + D3DXVECTOR3(std::cos(d), 0, std::sin(d)) * 6.0f, 0xff00ff00);
}

std::string NewAI4::InfoText() const
{
    static const char* const kKinds[] = {"无聊", "好奇", "荣誉", "安全", "饥饿", "口渴", "虚弱", "仇恨"};
    AINpcInfo* npc = EngineRecord();
    std::string state;
    if (npc && npc->currentKind >= 0 && npc->currentKind <= 7)
        state = kKinds[npc->currentKind];
    if (data.decisionMode == 0)
        state = "战斗中...";
    else if (data.decisionMode == 1)
        state = "跟随中...";
    BTreeRunData* ctx = Context();
    const D3DXVECTOR3 p = ctx ? PosOf(*ctx) : D3DXVECTOR3(0, 0, 0);
    const AIAttr drives = npc ? npc->drives : AIAttr{};
    const int valueA = ctx && ctx->fsm ? ctx->fsm->GetStateValueA() : 0;
    const char* fmt =
        "NPCID: %d,Pos: %.1f,%.1f,%.1f,\n状态: %s,\n饥饿: %.1f,\n口渴: %.1f,\n好奇: %.1f,\n安全: "
        "%.1f\n仇恨: %.1f\n事件ID: %d\n动作: %d\n计划:%d\n%s\n";
    const int eventId = engineTask.event ? engineTask.event->id : -1;
    const char* tail = data.outOfMap ? "换区点" : "";
    const int n =
        std::snprintf(nullptr, 0, fmt, npc ? npc->npcId : 0, double(p.x), double(p.y), double(p.z),
                      state.c_str(), double(drives.hunger), double(drives.thirst), double(drives.curiosity),
                      double(drives.safety), double(drives.hate), eventId, valueA, curPlanId.get(), tail);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        std::snprintf(out.data(), out.size() + 1, fmt, npc ? npc->npcId : 0, double(p.x), double(p.y),
                      double(p.z), state.c_str(), double(drives.hunger), double(drives.thirst),
                      double(drives.curiosity), double(drives.safety), double(drives.hate), eventId, valueA,
                      curPlanId.get(), tail);
    return out;
}
