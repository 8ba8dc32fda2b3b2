// The brain object: its interfaces, binding to the proxy, the services the
// other brain files share, creation and deletion.
#include "brain/newai4.h"

#include <algorithm>
#include <cmath>

#include "aiswitches.h"
#include "aiworld/aimap2.h"
#include "aiworld/aimapinfo.h"
#include "aiworld/aiworldinfo.h"
#include "flock/aiengeventitem.h"
#include "fsminterface.h"
#include "iaievent.h"
#include "iobjposemgr.h"
#include "ixprobe.h"
#include "kitlog.h"
#include "msgsendinterface.h"
#include "scriptvalue.h"
#include "system.h"
#include "window.h"
#include "xmem.h"

namespace
{
constexpr float kHalfPi = 1.5707963705062866f;
constexpr float kPi = 3.1415926535897931f;

// Indexed by the BrainEvent code, so entries must keep their places; an empty string marks a code
// without a name. BrainEventName(1) gives "BeHit", while 3 and 12 give null.
const char* const kEventNames[] = {"Birth", "BeHit",      "SeeEnemy", "", "DaDuan",      "TargetDead",
                                   "",      "TargetLost", "OutMap",   "", "FreezeStart", "FreezeEnd"};
} // namespace

const char* BrainEventName(int32_t code)
{
    if (code < 0 || code >= int32_t(std::size(kEventNames)) || !*kEventNames[code])
        return nullptr;
    return kEventNames[code];
}

NewAI4::NewAI4()
{
    fanTable.assign(50, {0.0f, 0.0f});
    speed.SetInterval(100);
    executor.owner = this;
    // The brain's plan procedures are its script's: they change only with
    // the script engine's procedure epoch.
    executor.procsFollowEpoch = true;
    executor.SetContext(nullptr);
}

NewAI4::~NewAI4()
{
    // A brain destroyed without OnDelete is still linked to its proxy and record; after OnDelete
    // this second Unbind normally finds nothing left to undo.
    Unbind();
    buildPlan.ClearSteps();
    flock.reset();
    // A script may still hold the event object, whose info points into this brain, so the link is
    // cut before the member goes.
    if (eventObject)
        eventObject->info = nullptr;
}

// ---- the item ----

int NewAI4::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    // Each case converts to the asked base before the pointer becomes void, because the bases lie
    // at different addresses inside the brain and the caller casts back without knowing the whole
    // type. An unknown id answers 0 and leaves out untouched.
    switch (id)
    {
    case IFSMEvent::kId:
        *out = static_cast<IFSMEvent*>(this);
        return 1;
    case IID_IBeRefObject:
        // The brain item as other code holds it: by its referable part.
        *out = static_cast<IBeRefObject*>(this);
        return 1;
    case IID_IPhysicsEventListener:
        *out = static_cast<IPhysicsEventListener*>(this);
        return 1;
    case IAIControl::kId:
        *out = static_cast<IAIControl*>(this);
        return 1;
    default:
        return 0;
    }
}

void NewAI4::update()
{
    ixprobe::getInstance()->markBegin(__FILE__, __LINE__, "NewAI4::update");
    Item::update();
    ixprobe::getInstance()->markEnd(__FILE__, __LINE__, "NewAI4::update");
}

void NewAI4::OnCreat()
{
    Item::OnCreat();
    eventObject = script::VREFT<ScriptAIEvt>(new ScriptAIEvt());
    // One event object serves the events the brain raises: RaiseEventByName refills eventInfo in
    // place, so if a script keeps the object, the record behind it later holds the next event's
    // data.
    eventObject->info = &eventInfo;
    KsGetEvtMgr::FindEventMgr(getGroup());
}

void NewAI4::OnCreated()
{
    Item::OnCreated();
    if (IEventMgr* hub = GetEvtMgr())
    {
        IObjPtrT<EventListener> me;
        me = static_cast<EventListener*>(this);
        me = static_cast<IBeRefObject*>(this);
        hub->AddListener(me, GEVT_DBGCMD);
    }
    head.SetBody(Context());
    executor.owner = this;
    executor.procsFollowEpoch = true;

    Item* parent = getParent();
    Item* dbg = parent ? parent->find("_AIEInfoDbg", 0) : nullptr;
    Window* window = dbg ? getWindow() : nullptr;
    if (window)
    {
        Item* made = window->__NEW(__FILE__, __LINE__, "npcinfo", window, true);
        if (made)
        {
            infoItem = script::VREFT<Item>(made);
            made->setVar("NpcDt", Proxy());
            if (made->hasVar("_na"))
            {
                script::VREF na = made->getOwnVar("_na");
                script::VREF inner = na ? na->exuviate() : script::VREF();
                if (Item* label = inner ? dynamic_cast<Item*>(inner.get()) : nullptr)
                    label->setSrc(engineName.empty() ? "无名" : engineName.c_str());
            }
            dbg->setVar("infoitem", made);
        }
    }
    // A brain whose game data already shows no health starts out dead; with no game data bound
    // yet, dead keeps its value.
    if (GameData* game = Game())
        dead = game->GetHp() <= 0;
}

bool NewAI4::OnDelete()
{
    if (infoItem)
    {
        infoItem->del();
        infoItem = nullptr;
    }
    // A deleted brain gets no more slices: the steps it left suspended
    // mid-run unwind now, while the parts their locals use still live, and
    // not when the item's memory goes. A job that never ran has no task to
    // unwind, and none is made for it.
    auto unwind = [](CThreadRun* job)
    {
        if (job && job->TaskHandle() >= 0)
            job->Reset();
    };
    // This must come before Unbind, which takes the context away from the executor while the
    // suspended steps may still use it as they unwind.
    unwind(executor.movToPos);
    unwind(&executor.faceToPos);
    unwind(&executor.adjRot);
    unwind(&executor.doActPart);
    unwind(&executor);
    // Out of the tree the brain takes no more calls from its proxy.
    Unbind();
    return Item::OnDelete();
}

// ---- binding ----

bool NewAI4::SetAIProxy(CAIProxy* proxy)
{
    if (!proxy)
        return false;
    if (proxy != m_proxy.Get())
        Unbind();
    m_proxy = proxy;
    m_proxy = static_cast<IBeRefObject*>(proxy);
    proxy->SetAIControl(this);
    proxy->SetBrain(this);
    // m_context shares ownership of the record, while the actConfig and aiData set below are bare
    // pointers into the brain that Unbind has to remove.
    m_context = proxy->SharedContext();
    BTreeRunData& ctx = *m_context;
    ctx.actConfig = &config;
    ctx.aiData = &data;
    ctx.group = proxy->getGroup();
    // The callback captures a bare this, so it must not outlast the binding.
    if (ctx.moveState)
        ctx.moveState->owner = [this](const char* name, const void* body, int length)
        { SendAIMessage(name, body, length); };
    // vars, executor and head each keep a bare pointer to the record; whoever adds another such
    // holder must clear it in Unbind as well.
    vars.context = m_context.get();
    executor.SetContext(m_context.get());
    head.SetBody(m_context.get());
    proxy->SetStateBlock(&data);
    proxy->npcInfo.gameNpc = static_cast<GameNpc*>(this);
    return true;
}

void NewAI4::Unbind()
{
    if (CAIProxy* proxy = m_proxy.Get())
    {
        // The brain, control and NPC links are tested before they are cleared, since another brain
        // may have bound itself to the proxy in the meantime and its links must stand.
        if (proxy->brain == static_cast<IProxyBrain*>(this))
            proxy->SetBrain(nullptr);
        if (proxy->aiControl == static_cast<IAIControl*>(this))
            proxy->SetAIControl(nullptr);
        if (proxy->npcInfo.gameNpc == static_cast<GameNpc*>(this))
            proxy->npcInfo.gameNpc = static_cast<GameNpc*>(proxy);
        proxy->moveState.owner = nullptr;
    }
    if (m_context)
    {
        // The record may outlive the brain: it must keep nothing of it.
        if (m_context->aiData == &data)
            m_context->aiData = nullptr;
        if (m_context->actConfig == static_cast<IActProb*>(&config))
            m_context->actConfig = nullptr;
    }
    m_proxy = nullptr;
    m_context.reset();
    vars.context = nullptr;
    executor.SetContext(nullptr);
    head.SetBody(nullptr);
}

bool NewAI4::Bound() const
{
    // All three are needed: a shared record can stay alive after its proxy is gone, which
    // proxyGone and the proxy reference reveal.
    return m_context && !m_context->proxyGone && m_proxy.IsValid();
}

AINpcInfo* NewAI4::EngineRecord() const
{
    BTreeRunData* ctx = Context();
    return ctx ? ctx->npcInfo : nullptr;
}

GameData* NewAI4::Game() const
{
    BTreeRunData* ctx = Context();
    return ctx ? ctx->gameData : nullptr;
}

// ---- own steps ----

void NewAI4::StepPlan(int32_t elapsed)
{
    if (elapsed <= 0)
        return;
    planTimeTotal += elapsed;
    executor.RunSlice();
    if (executor.idle)
        curPlanId = -1;
}

void NewAI4::StartFreeze(int32_t stateId)
{
    // The state is noted before the event is raised, so a handler already sees it. After
    // StartFreeze(7), entering state 7 keeps the freeze and entering state 3 ends it in FSMEnter.
    freezeState = stateId;
    RaiseEvent(int32_t(BrainEvent::FreezeStart));
}

// ---- IFSMEvent ----

void NewAI4::FSMEnter(int state)
{
    BTreeRunData* ctx = Context();
    if (!ctx || state == curState)
        return;
    if (freezeState != -1 && freezeState != state)
    {
        // Cleared before the event goes out, so a state change made by its handler does not end
        // the freeze a second time; waitingAct below follows the same rule.
        freezeState = -1;
        RaiseEvent(int32_t(BrainEvent::FreezeEnd));
    }
    // The old state has to be left first: FSMLeave sets curState to -1 and would wipe out the new
    // value.
    if (curState >= 0)
        FSMLeave(curState, 1);
    curState = state;
    if (data.waitingAct)
    {
        data.waitingAct = 0;
        RaiseEvent(int32_t(BrainEvent::DaDuan));
    }
    if (ctx->fsmListener)
        ctx->fsmListener->FSMEnter(state);
    head.OnActEnter(state);
    NotifyGameEvent("FSMEnter", state);
}

void NewAI4::FSMLeave(int state, int)
{
    BTreeRunData* ctx = Context();
    if (!ctx)
        return;
    if (ctx->fsmListener)
        ctx->fsmListener->FSMLeave(state, 1);
    curState = -1;
}

void NewAI4::SetFSMSpeedMode(int mode)
{
    BTreeRunData* ctx = Context();
    if (!ctx || !ctx->fsm)
        return;
    if (mode == 0)
        ctx->fsm->SetActBlend(1.0f, true);
    else if (mode == 1)
        ctx->fsm->SetActBlend(2.0f, true);
}

// ---- IPhysicsEventListener ----

void NewAI4::IPhyEvt_OnCollision(int code, int)
{
    if (BTreeRunData* ctx = Context(); ctx && code == 3)
        ctx->moveBlocked += 1.0f;
}

// ---- IAIControl ----

void NewAI4::SetObjectId(int id)
{
    data.dataId = id;
}

void NewAI4::EnableAI(bool on)
{
    aiOn = on;
    if (!on)
        vision.seen.clear();
    AINpcInfo* npc = EngineRecord();
    if (AISwitches().DebugPlan && npc && data.logPlan)
    {
        npc->paused = !on;
        GameData* game = Game();
        Log(on ? " %d 打开AI" : " %d 关闭AI", game ? game->GetUid() : 0);
    }
}

void NewAI4::OnSelfClose(int, float)
{
    CallScript("OnSelfClose");
}

void NewAI4::OnSelfLeave(int, float)
{
    CallScript("OnSelfLeave");
}

void NewAI4::SetQuestTarget(int target, int quest)
{
    SetTarget(target);
    questValue = quest;
    rethinkQuest = true;
}

void NewAI4::OnUserClose(int user)
{
    // The target is set before the script runs, so OnUserClose and the plan it returns already
    // work on this user.
    SetTarget(user);
    CallScriptForPlan("OnUserClose", script::ARGS(user));
}

void NewAI4::OnUserLeave(int user)
{
    SetTarget(user);
    CallScriptForPlan("OnUserLeave", script::ARGS(user));
}

void NewAI4::OnBeHit(int attackerUid)
{
    BTreeRunData* ctx = Context();
    const int valueA = ctx && ctx->fsm ? ctx->fsm->GetStateValueA() : 1;
    // Three cases flag a fight event: decision mode 2, a current act that config counts as idle,
    // or stopWhileBeHit being set. Without a state machine the act's value is taken as 1.
    if (ctx && (data.decisionMode == 2 || config.IsIdleAct(valueA) || data.stopWhileBeHit))
    {
        if (ctx->aiData)
            ctx->aiData->hasFightEvent = 1;
        IfLog(AISwitches().DebugPlan, "BeHit m_bHasFightEvent = true");
    }
    hitStat.AddSample(1, hitClock.Elapsed(data.clock));
    lastAttacker = attackerUid;
    if (CAIProxy* attacker = FindObjectByUid(attackerUid))
    {
        BTreeRunData* theirs = attacker->GetContext();
        // The attacker's record is preferred over the proxy's own game data, as in GameOf, and
        // type 1 is a player. BeHit is raised only while hitByPlayer is set.
        GameData* game = theirs && theirs->gameData ? theirs->gameData : &attacker->gameData;
        hitByPlayer = game->GetType() == 1;
    }
    if (hitByPlayer)
        RaiseEvent(int32_t(BrainEvent::BeHit));
}

void NewAI4::AddEvent(const AIEventInfo* info, Item* source)
{
    if (!info || !PassesFilter(info->name))
        return;
    // An id already received is dropped, so an event sent twice is queued once until RemoveEvent
    // releases the id. PostEvent skips this test and passes repeats on to the queue.
    if (std::find(receivedIds.begin(), receivedIds.end(), info->id) != receivedIds.end())
        return;
    receivedIds.push_back(info->id);
    events.AddEvent(info, source, int32_t(data.clock));
}

void NewAI4::RemoveEvent(const AIEventInfo* info, Item* source)
{
    if (!info)
        return;
    auto at = std::find(receivedIds.begin(), receivedIds.end(), info->id);
    if (at != receivedIds.end())
    {
        *at = receivedIds.back();
        receivedIds.pop_back();
    }
    events.RemoveEvent(info, source);
}

void NewAI4::PostEvent(const AIEventInfo* info, Item* source)
{
    if (info && PassesFilter(info->name))
        events.AddEvent(info, source, int32_t(data.clock));
}

bool NewAI4::AddIdleFromMap(int n)
{
    BTreeRunData* ctx = Context();
    if (!ctx || !ctx->aiMap || n < 1)
        return false;
    const char* text = ctx->aiMap->GetIdleTable(n);
    if (!text)
        return false;
    // Reduces n to its leading digit as the index: table 347 goes 347, 34, 3 and is filed under
    // index 3. The test for n < 1 above keeps the result between 1 and 9.
    while (n >= 10)
        n /= 10;
    return AddIdleSeq(text, n);
}

bool NewAI4::AddIdleSeq(const char* text, int index)
{
    if (!text || index < 0)
        return false;
    TokenList steps;
    SplitTokensByChar(text, '|', steps);
    if (steps.empty())
        return false;
    if (idleCounters.size() < size_t(index) + 1)
        idleCounters.resize(size_t(index) + 1, 0);
    // Each index has a block of ten plan numbers above IdleSeqBase. Were the base 1000, index 3
    // with two sequences already defined would give 1000 + 30 + 2 = 1032.
    const int32_t plan = AISwitches().IdleSeqBase + index * 10 + idleCounters[size_t(index)];
    if (!methods.DefineFromList(plan, "__Idle", steps, &config))
        return false;
    ++idleCounters[size_t(index)];
    return true;
}

void NewAI4::SetMoveGoal(int routeId, int remaining, const float* pos, float yaw)
{
    if (aiv5)
        executor.SetSubChgInfo(routeId, remaining, pos, yaw);
}

void NewAI4::CheckTimer()
{
    CheckTimer(System::currentTimeMillis());
}

void NewAI4::EnterArea(int areaId)
{
    Item* group = Context() ? Context()->group : nullptr;
    if (!group)
        return;
    script::VREF value = group->getVar("_aimap");
    script::VREF inner = value ? value->exuviate() : script::VREF();
    AIMapInfo* map = inner ? dynamic_cast<AIMapInfo*>(inner.get()) : nullptr;
    if (!map)
        return;
    if (CAIProxy* proxy = Proxy())
        proxy->SetAIWorld(map->GetAIMgr(areaId));
    map->OnAIEnter(this, areaId);
}

void NewAI4::SetAIValue(int value)
{
    data.mapDiff = std::max(value, 0);
}

void NewAI4::SetPhysicsManager(Item* manager)
{
    if (BTreeRunData* ctx = Context())
        ctx->phyMgr = manager;
}

// ---- EventListener ----

ListenPos NewAI4::GetListenPos()
{
    ListenPos p;
    BTreeRunData* ctx = Context();
    if (ctx && ctx->poseMgr)
    {
        D3DXVECTOR3 v(0, 0, 0);
        ctx->poseMgr->GetPos(&v);
        p.x = v.x;
        p.y = v.y;
        p.z = v.z;
    }
    return p;
}

bool NewAI4::OnListenEvent(GameEventRec* e)
{
    // A missing text reaches the script as an empty string; event kinds other than GEVT_NPCDEAD
    // are accepted and ignored.
    if (e && e->kind == GEVT_NPCDEAD)
        CallScript("OnNpcDead", script::ARGS(e->text ? e->text : ""));
    return true;
}

// ---- GameNpc ----

AIVector3* NewAI4::GetNpcPos(AIVector3* out)
{
    if (!out)
        return out;
    *out = AIVector3{};
    BTreeRunData* ctx = Context();
    if (ctx && ctx->poseMgr)
    {
        D3DXVECTOR3 v(0, 0, 0);
        ctx->poseMgr->GetPos(&v);
        out->x = v.x;
        out->y = v.y;
        out->z = v.z;
    }
    return out;
}

float NewAI4::GetNpcDir()
{
    BTreeRunData* ctx = Context();
    // Without a pose the answer equals that for a yaw of 0, since the formula below is minus half
    // pi minus yaw.
    if (!ctx || !ctx->poseMgr)
        return -kHalfPi;
    D3DXVECTOR3 angles(0.0f, 0.0f, 0.0f);
    ctx->poseMgr->GetYPR(&angles);
    return -kHalfPi - angles.y;
}

// ---- IProxyBrain ----

void NewAI4::OnEngineEventDeleted(AIEng_Event* item)
{
    // Only the event behind the current engine task matters; deleting another one leaves the NPC's
    // work alone. The comparison needs engineTask.event, so it comes before the reset.
    if (!item || !engineTask.event || item->GetEvent() != engineTask.event.get())
        return;
    engineTask = AINpcToDo(nullptr, 0, -1, -1);
    if (AINpcInfo* npc = EngineRecord())
    {
        npc->currentKind = 0;
        npc->SetEmergency(0);
    }
    if (GameData* game = Game())
        game->SetAllActProb(100.0f);
}

// ---- services ----

void NewAI4::SetTarget(int32_t id)
{
    BTreeRunData* ctx = Context();
    // Compared before targetId is overwritten below. The server hears of a target only when it
    // changes and this side does the thinking; the local NotifyGameEvent goes out on every call,
    // changed or not.
    if (id != data.targetId && ctx && ctx->msgSend && data.selfThink)
    {
        xmem body(__FILE__, __LINE__, "AITar", 4, 4);
        body.addInt(uint32_t(id));
        ctx->msgSend->SendToServer("AITar", &body);
    }
    data.SetTargetID(id);
    data.targetId = id;
    NotifyGameEvent("SetTarID", id);
}

CAIProxy* NewAI4::FindObjectByUid(int32_t uid)
{
    AIWorldInfo* world = AIWorldInfo::GetInstance();
    if (!world)
        return nullptr;
    for (const IObjPtrT<CAIProxy>& ref : world->objs)
        if (CAIProxy* p = ref.Get(); p && p->gameData.GetUid() == uid)
            return p;
    return nullptr;
}

bool NewAI4::HasNet()
{
    return AISwitches().HasNet;
}

void NewAI4::SendAIMessage(const char* name, const void* body, int32_t length)
{
    if (!HasNet() || !data.selfThink || !getParent() || !name)
        return;
    tos(name, body, length, 0);
}

bool NewAI4::FireNamedEvent(IEventMgr* hub, const char* name, int32_t value)
{
    // The record lives on the stack and borrows name, so a listener must copy what it wants to
    // keep. hub must not be null.
    GameEventRec e(GEVT_NAMED_INT);
    e.text = name;
    e.iValue = value;
    hub->FireEvent(&e);
    return true;
}

script::CFUNRESULT NewAI4::CallScript(const char* name, const script::Argument& args)
{
    // A script can delete the brain it runs in; the extra reference keeps the object alive until
    // scriptprc has returned.
    script::VREFT<NewAI4> hold(this);
    return scriptprc(name, args);
}

int32_t NewAI4::CallScriptForPlan(const char* function, const script::Argument& args)
{
    const script::CFUNRESULT r = CallScript(function, args);
    if (r.state() <= 0 || !r.hasValue())
        return 0;
    // A value of 0 is still passed to StartPlan here; a 0 answered by the test above means that no
    // plan was started.
    const int32_t plan = int32_t(r.value()->to_long());
    StartPlan(plan);
    return plan;
}

void NewAI4::SetStateFlag(bool on)
{
    if (on != stateFlag && stateListener)
        stateListener->AIOnFt(on);
    stateFlag = on;
}

void* NewAI4::GetData(const char* name)
{
    BTreeRunData* ctx = Context();
    if (!ctx || !name)
        return nullptr;
    if (std::string_view(name) == "gamedata")
        return ctx->gameData;
    if (std::string_view(name) == "aidata")
        return ctx->aiData;
    return nullptr;
}

bool NewAI4::CheckTimer(int64_t now)
{
    // 0 means no wake-up is set. With wakeTime 5000, a call at 4999 answers false, one at 5000
    // switches the AI on, and the next is false again because the time was cleared.
    if (wakeTime == 0 || now < wakeTime)
        return false;
    wakeTime = 0;
    EnableAI(true);
    return true;
}

void NewAI4::OnDead()
{
    // The script runs while dead is still false and the plan id is still set, so OnDead can look
    // at the state the NPC died in.
    CallScript("OnDead", script::ARGS(0));
    dead = true;
    aiOn = false;
    curPlanId = -1;
}

void NewAI4::ReportControlSwitch()
{
    setVar("birth", "0");
    GameData* game = Game();
    const int uid = game ? game->GetUid() : userId;
    IfLog(data.debugSubChg != 0, "[DebugSubChg] UID:%d ObjID:%d 切换代理，本机代理=%d", uid, data.dataId,
          int(data.selfThink));
    IfLog(data.debugSeeEnemy != 0, "[DebugSeeEnemy]     UID:%d ObjID:%d 当前视野开关=%d,角度：%f 距离：%f",
          uid, data.dataId, int(data.visionEvents), double(data.visionAngle * 180.0f / kPi),
          double(data.visionDistance));
    data.agent = data.selfThink;
    executor.OnSubChg();
}

// Only the changes 0 to 2 and, for a living NPC, 2 to 0 touch the attack flag and the server;
// other changes just store the mode. fromServer suppresses the message, so an order from the
// server is not echoed back.
void NewAI4::SetDecisionMode(int32_t mode, bool fromServer)
{
    AINpcInfo* npc = EngineRecord();
    const int32_t old = data.decisionMode;
    if (old == 0 && mode == 2)
    {
        if (npc && npc->drives.safety < safetyLimit && AISwitches().DebugPlan)
            alert("ai "
                  "在脚本中决定进入事件控制模式，但是此时由于安全太低，此命令实际无法做到，如果非要这么做，清"
                  "先修改安"
                  "全感阀值");
        if (npc)
        {
            npc->attacking = false;
            npc->currentKind = 0;
        }
        if (!fromServer)
            SendAIMessage("AIAtk0", nullptr, 0);
    }
    else if (old == 2 && mode == 0 && !dead)
    {
        if (npc)
            npc->attacking = true;
        if (!fromServer)
            SendAIMessage("AIAtk1", nullptr, 0);
    }
    data.decisionMode = mode;
}

bool NewAI4::PassesFilter(const std::string& name) const
{
    return !filterOn || std::find(receivedNames.begin(), receivedNames.end(), name) != receivedNames.end();
}

void NewAI4::RaiseEvent(int32_t code)
{
    // passive changes before the event is raised, so its handler already sees the new value.
    if (code == int32_t(BrainEvent::FreezeStart))
        data.passive = 1;
    else if (code == int32_t(BrainEvent::FreezeEnd))
        data.passive = 0;
    RaiseEventByName(BrainEventName(code));
}

void NewAI4::RaiseEventByName(const char* name)
{
    eventInfo.id = 0;
    eventInfo.radius = -1.0f;
    if (name)
        eventInfo.name = name;
    if (!data.newAI)
    {
        // Without newAI the event is queued directly. Through NewAI4::AddEvent, raised events
        // after the first would be dropped as already received, because they share id 0.
        if (PassesFilter(eventInfo.name))
            events.AddEvent(&eventInfo, this, int32_t(data.clock));
        return;
    }
    CallScript("EvtProc", script::ARGS(static_cast<script::ScriptObject*>(eventObject.get())));
}

// ---- IPlanOwner ----

namespace
{
// By PlanProc.
constexpr int kPlanProcIds[] = {script::idOf("OnPlanStart"), script::idOf("OnPlanEnter"),
                                script::idOf("OnPlanEnd")};
} // namespace

// Out of line: the look-ups are rare (a new epoch), and kept apart they
// leave the common answer a few loads with no registers to save.
__attribute__((noinline, cold)) void NewAI4::LookUpPlanProcs(unsigned epoch)
{
    // Bit i stands for entry i of kPlanProcIds: a script with OnPlanStart and OnPlanEnd gives 1 +
    // 4 = 5. The mask is rebuilt from zero, as procedures may have vanished since the last
    // look-up.
    m_planProcsPresent = 0;
    for (int i = 0; i < 3; ++i)
        if (script::MemberTable::hasProcedure(*this, kPlanProcIds[i]))
            m_planProcsPresent |= uint8_t(1u << i);
    m_planProcEpoch = epoch;
    m_planProcsKnown = true;
}

unsigned NewAI4::PlanProcs()
{
    const unsigned epoch = script::ScrivoObject::procedureEpoch();
    if (!m_planProcsKnown || epoch != m_planProcEpoch) [[unlikely]]
        LookUpPlanProcs(epoch);
    return m_planProcsPresent;
}

bool NewAI4::HasPlanProc(PlanProc which)
{
    return (PlanProcs() & (1u << unsigned(which))) != 0;
}

void NewAI4::CallPlanProc(PlanProc which, std::initializer_list<long> args)
{
    // Integers reach a script as plain numbers, copied when the call is
    // made: the value objects themselves are never seen by it, so one pair
    // serves every call (nested ones included) and a plan procedure, called
    // for every step, allocates nothing. Held for the life of the process.
    static script::LongObject* const values[2] = {
        []
        {
            auto* v = new script::LongObject();
            v->AddRef();
            return v;
        }(),
        []
        {
            auto* v = new script::LongObject();
            v->AddRef();
            return v;
        }(),
    };
    // A procedure the script does not have would run nothing.
    if (!HasPlanProc(which))
        return;
    const int id = kPlanProcIds[unsigned(which)];
    script::VREFT<NewAI4> hold(this);
    if (args.size() > 2)
    {
        script::ARGS many;
        for (long v : args)
            many.add(v);
        scriptprc(id, many);
        return;
    }
    script::ScriptObject* list[2] = {nullptr, nullptr};
    int k = 0;
    for (long v : args)
    {
        // The shared objects are overwritten on each call and serve every brain, so plan
        // procedures have to be called from one thread.
        values[k]->set(v);
        list[k] = values[k];
        ++k;
    }
    scriptprc(id, script::Argument(list, k));
}

void NewAI4::RunProc(const char* name)
{
    CallScript(name);
}

long NewAI4::EvalTime(const char* expression)
{
    if (!expression)
        return 0;
    // The expression is the designer's gml, run in the brain.
    script::VREFT<NewAI4> hold(this);
    // The expression becomes the body of a return statement: "2000 + 500" runs as "return 2000 +
    // 500;" and gives 2500. It must therefore be a bare expression without its own return; no
    // result counts as 0.
    const script::VREF v = lml((std::string("return ") + expression + ";").c_str(), "EvalTime");
    return v ? v->to_long() : 0;
}

void NewAI4::RunAwayTo(const AIRefPtr<AIEngEvent>& event)
{
    // The steps go in first, since StartPlan(kOwnPlan) runs what InstallSteps left.
    InstallSteps(RunAwaySteps(event.get()));
    StartPlan(kOwnPlan);
}

// ---- script members ----

const script::MemberTable& NewAI4::scriptMemberTable()
{
    // Built once, on first use, and shared by all brains; the sections append their rows to one
    // list, which make then takes over with Item as the base class.
    static const script::MemberTable t = []
    {
        MemberRows rows;
        AddChoiceMembers(rows);
        AddTargetMembers(rows);
        AddEngineMembers(rows);
        AddEventMembers(rows);
        AddPlanMembers(rows);
        AddWiringMembers(rows);
        AddPropertyMembers(rows);
        return script::MemberTable::make<NewAI4, Item>(std::move(rows));
    }();
    return t;
}
