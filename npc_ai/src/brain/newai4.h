#pragma once
// NewAI4 ("AI"): the brain of one NPC. The NPC's character script makes it
// a child item, loads an AI script into it and binds it to the NPC's AI
// proxy ("setaiproxy"). From then on the item tree updates it every frame
// (the decision loop), the game's character code tells it about state
// changes, hits and users through its interfaces, and it turns all of it
// into plans that its plan executor plays on the body.
//
// The brain holds its proxy by a weak reference and the proxy's context
// record by a shared one: a proxy deleted first leaves the brain unbound
// (the record marked gone), never holding freed body interfaces. The
// brain's own parts that the record points at (its AI data and action
// configuration) are taken out of the record when the brain goes first.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "aiproxy/aiproxy.h"
#include "ainpcinfo.h"
#include "behavior/aiactionseq.h"
#include "behavior/actseqrec.h"
#include "behavior/aiconfig.h"
#include "behavior/headlookat.h"
#include "brain/targetrules.h"
#include "aimath.h"
#include "aitokens.h"
#include "flock/flock.h"
#include "event/aieventmgr.h"
#include "event/aivision.h"
#include "event/scriptaievt.h"
#include "evtmgrfind.h"
#include "executor/planexecutor.h"
#include "ieventmgr.h"
#include "item.h"
#include "objptr.h"
#include "physbody.h"
#include "proxybrain.h"
#include "scrivomembers.h"
#include "scrivomirror.h"

class IAIEvent;
struct AIGlobalSwitches;
struct IOMSG;

// A receiver of the runtime's message notices; the brain takes none.
class IMsgListener
{
public:
    virtual void OnMsg(int id, const void* data, int length)
    {
        (void)id;
        (void)data;
        (void)length;
    }

protected:
    ~IMsgListener() = default;
};

// The brain's own events; the code is internal, the name is what the
// event manager and the scripts see.
enum class BrainEvent : int32_t
{
    Birth = 0,
    BeHit = 1,
    SeeEnemy = 2,
    DaDuan = 4,
    TargetDead = 5,
    TargetLost = 7,
    OutMap = 8,
    FreezeStart = 10,
    FreezeEnd = 11,
};
// The name of a brain event, null for a code without one.
const char* BrainEventName(int32_t code);

// The "NewAIEvt" body: 32 bytes, then the name.
struct NewAIEvtMessage
{
    static constexpr int32_t kHeadSize = 32;
    float pos[3] = {0, 0, 0};
    float radius = 0.0f;
    int32_t area = 0;
    int32_t creator = 0;
    int32_t life = 0;
    std::string name;
};
// False (out untouched) when the body is shorter than the head or than
// the name it announces.
bool DecodeNewAIEvt(const char* data, int32_t length, NewAIEvtMessage& out);

class NewAI4 : public Item,
               public IMsgListener,
               public EventListener,
               public IFSMEvent,
               public IPhysicsEventListener,
               public IAIControl,
               public GameNpc,
               public IProxyBrain,
               // The two bases a plan reads (the executor asks its owner's
               // procedures, a start raises a game event through the hub's
               // reference), side by side so that both are mostly on one line.
               public IPlanOwner,
               public KsGetEvtMgr,
               public IBeRefObject
{
    LUMO_SCRIPT_CLASS(NewAI4, "NewAI4", Item, Item)
    SCRIVO_MEMBER_TABLE(NewAI4, Item)

public:
    using Item::AddRef;
    using ItemIo::netFun;

    // The plan id of the plans the brain builds itself.
    static constexpr int32_t kOwnPlan = 10000;

    NewAI4();
    NewAI4(const NewAI4&) = delete;
    NewAI4& operator=(const NewAI4&) = delete;
    ~NewAI4() override;

    // ---- the item ----
    // The four interfaces of the brain; nothing else (not the item's).
    int QueryInterface2(uint64_t id, void** out) override;
    void update() override;
    // The event object and the game's event hub.
    void OnCreat() override;
    // The hub listener, the head controller, the debug info item, death.
    void OnCreated() override;
    // The debug info item and the recorder go.
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;
    // The AI messages, from the game connection only.
    long netFun(int id, const char* data, IOMSG* msg) override;

    // ---- the brain's own steps ----
    // Final: a call on a brain reads no virtual table.
    virtual void StepPlan(int32_t elapsed) final;
    virtual void StartFreeze(int32_t stateId);

    // ---- IFSMEvent ----
    void FSMEnter(int state) override;
    void FSMLeave(int state, int flag) override;
    // 0 normal, 1 double speed for the machine's action blend.
    void SetFSMSpeedMode(int mode);

    // ---- IPhysicsEventListener ----
    void IPhyEvt_OnHit(const HitReport*) override {}
    void IPhyEvt_OnCollision(int code, int contactBits) override;
    void IPhyEvt_OnEnd() override {}

    // ---- IAIControl ----
    void SetObjectId(int id) override;
    void EnableAI(bool on) override;
    void OnSelfClose(int userId, float distance) override;
    void OnSelfLeave(int userId, float distance) override;
    void SetQuestTarget(int target, int quest) override;
    void OnUserClose(int user) override;
    void OnUserLeave(int user) override;
    void OnBeHit(int attackerUid) override;
    void OnBeHitBy(int, int attackerUid) override { OnBeHit(attackerUid); }
    void AddEvent(const AIEventInfo* info, Item* source) override;
    void RemoveEvent(const AIEventInfo* info, Item* source) override;
    void PostEvent(const AIEventInfo* info, Item* source) override;
    bool AddIdleFromMap(int n) override;
    bool AddIdleSeq(const char* text, int index) override;
    void SetMoveGoal(int routeId, int remaining, const float* pos, float yaw) override;
    void CheckTimer() override;
    void EnterArea(int areaId) override;
    void SetAIValue(int value) override;
    void SetPhysicsManager(Item* manager) override;

    // ---- EventListener ----
    ListenPos GetListenPos() override;
    bool OnListenEvent(GameEventRec* e) override;

    // ---- GameNpc ----
    void AIEngExecEvent(const AINpcToDo& task) override;
    AIVector3* GetNpcPos(AIVector3* out) override;
    // -pi/2 - yaw; -pi/2 (yaw 0) while unbound.
    float GetNpcDir() override;

    // ---- IProxyBrain ----
    void OnEngineEventDeleted(AIEng_Event* item) override;

    // ---- IPlanOwner ----
    void CallPlanProc(PlanProc which, std::initializer_list<long> args) override;
    unsigned PlanProcs() override;
    void RunProc(const char* name) override;
    long EvalTime(const char* expression) override;
    int32_t SelectTarget(int32_t ruleId) override;
    void ToArea(int32_t area, float x, float y, float z, int32_t delay, int32_t how) override;
    void SetDecisionMode(int32_t mode, bool fromServer) override;
    void RunAwayTo(const AIRefPtr<AIEngEvent>& event) override;
    AIEngEvent* CurrentEvent() override { return engineTask.event.get(); }
    // Only while "HasNet" and self-thinking are on and the brain has a parent.
    void SendAIMessage(const char* name, const void* body, int32_t length) override;
    int32_t CurrentPlanId() override { return curPlanId; }
    void SetPlanIds(int32_t plan) override
    {
        curPlanId = plan;
        data.behavId = plan;
    }
    const AI_ActionSeq* InstallDirectSteps(const std::vector<std::string>& texts) override
    {
        InstallSteps(texts);
        return &buildPlan;
    }

    // ---- binding and services ----
    // Binds the brain to the proxy (its control part, the shared record, the
    // turn controller's sender, the engine record); false for null.
    bool SetAIProxy(CAIProxy* proxy);
    // True while a live proxy's record is held.
    bool Bound() const;
    // The record while bound, else null.
    BTreeRunData* Context() const { return Bound() ? m_context.get() : nullptr; }
    CAIProxy* Proxy() const { return m_proxy.Get(); }
    AINpcInfo* EngineRecord() const;
    GameData* Game() const;

    void SetTarget(int32_t id);
    static CAIProxy* FindObjectByUid(int32_t uid);
    static bool HasNet();
    // Raises the named game event on the hub; false without a hub. The
    // hub is looked at inline: every plan start raises one.
    bool NotifyGameEvent(const char* name, int32_t value)
    {
        IEventMgr* hub = GetEvtMgr();
        return hub && FireNamedEvent(hub, name, value);
    }
    int32_t CallScriptForPlan(const char* function, const script::Argument& args);
    void SetStateFlag(bool on);
    void* GetData(const char* name);
    bool CheckTimer(int64_t now);
    void OnDead();
    void ReportControlSwitch();
    void RaiseEvent(int32_t code);
    void RaiseEventByName(const char* name);
    // Whether a name passes the event filter.
    bool PassesFilter(const std::string& name) const;
    void CreateAIEEvt(int32_t createId, int32_t anchorUid, int32_t life, int32_t hateTarget);

    // ---- the decision loop ----
    void Decision(int32_t elapsed);
    int32_t ReThink();
    void StartPlan(int32_t planId);
    AI_ActionSeq* FindPlan(int32_t planId, int32_t& route);
    void InstallSteps(const std::vector<std::string>& texts);
    int32_t CountObjectsOfType(int32_t type, float radius);
    // The turn controller's step on its own (the test harness).
    void UpdateMotion(int32_t elapsed);
    // The master-control code of the keys held now.
    static int32_t ReadMasterKeys();
    // The brain's formation member becomes a copy of unit, joining the
    // unit's flock; null leaves the current one.
    void SetFlockInfo(const FlockUnit* unit);
    // The text the debug info item shows.
    std::string InfoText() const;
    // The F8 dump of the brain's target rules.
    void DebugDump();

    // ---- script members, one family per source file ----
    // Each adds its rows to the brain's member table, in the table's order.
    using MemberRows = std::vector<script::MemberEntry>;
    // Plan choice, intents and short memory (members_choice.cpp).
    static void AddChoiceMembers(MemberRows& rows);
    // Targets, vision and players (members_target.cpp).
    static void AddTargetMembers(MemberRows& rows);
    // Engine drives, hate and groups (members_engine.cpp).
    static void AddEngineMembers(MemberRows& rows);
    // AI events and server messages (members_events.cpp).
    static void AddEventMembers(MemberRows& rows);
    // Plans, actions and movement settings (members_plans.cpp).
    static void AddPlanMembers(MemberRows& rows);
    // Wiring, script loading, debugging and recording (members_wiring.cpp).
    static void AddWiringMembers(MemberRows& rows);
    // The script properties (members_props.cpp).
    static void AddPropertyMembers(MemberRows& rows);

    // ---- plan choice, intents and short memory: state ----
    // An intent of the queue; an empty name is a free slot.
    struct Intent
    {
        std::string name;
        int32_t priority = 0;
    };
    // How many times in a row "ProbRet" may answer a plan ("SeqMaxCnt").
    std::map<int32_t, int32_t> repeatLimits;
    std::vector<Intent> intents;
    // Remembered ids and when they expire, on the brain clock.
    std::map<int32_t, int64_t> memory;

    // ---- targets, vision and players: state ----
    std::map<int32_t, BrainTargetRule> targetRules;
    std::map<int32_t, BrainTextRule> textRules;
    // The rule "target" ran last and when (brain clock); -1 none yet.
    int32_t targetRuleId = -1;
    uint32_t targetRuleTime = 0;

    // ---- engine drives, hate and groups: state ----
    // The drive effects of named script events ("ScriptEvtProperty").
    std::map<std::string, AIAttr> scriptEventProps;
    // The attack-started switch, set when the script leaves engine mode.
    bool attackStarted = false;

    // ---- AI events and server messages: state ----

    // ---- plans, actions and movement settings: state ----
    // The area change asked by "ChgArea": its purpose and the target area
    // (-1: any), read when the area-change plan is looked up.
    std::string chgAreaPurpose;
    int32_t chgAreaTarget = -1;
    // The area-change plan: the map's route for the asked change, its steps
    // in the plan under construction; null when there is no route.
    AI_ActionSeq* FindChgAreaPlan(int32_t planId, int32_t& route);
    // FindPlan with the switches the caller already holds.
    AI_ActionSeq* FindPlan(int32_t planId, int32_t& route, const AIGlobalSwitches& sw);
    // The way FindPlan takes for a plan id: the area change, the idle base
    // and the brain's own plan each have theirs, every other id is the
    // table's. The one list of the ids a start may not look up in the
    // table alone.
    enum class PlanWay : uint8_t
    {
        Table,
        ChgArea,
        Idle,
        Own,
    };
    static PlanWay WayOf(int32_t planId, const AIGlobalSwitches& sw);
    // Whether FindPlan writes its log lines.
    bool LogsPlans(const AIGlobalSwitches& sw) const;
    // Whether the plan is looked up in the table and nothing else: an id
    // of the table's way, not logged.
    bool TableAlone(int32_t planId, const AIGlobalSwitches& sw) const;
    static bool FireNamedEvent(IEventMgr* hub, const char* name, int32_t value);

    // ---- wiring, script loading, debugging and recording: state ----
    // The AI script folder of the process, shared by every brain (the
    // property "scriptpath" sets it); empty until set.
    static std::string& ScriptFolder();
    // Makes the brain an instance of the script class of the file: the class
    // is named after the file's title and compiled once per process (again
    // with force). False when the name gives no class name or the file
    // cannot be read or is empty.
    bool LoadAIScript(const char* name, bool force);
    // The class name of an AI script file name (its title), empty when there
    // is none (empty, ends in a separator, or longer than 255 bytes).
    static std::string AIScriptClassName(const std::string& name);
    // What a loaded script defined: the target condition rules and the
    // defined sequences, forgotten at the start of each load.
    void ForgetScriptDefinitions();
    // "setaiproxy" with a value that is no proxy: the brain keeps none.
    void UnbindProxy() { Unbind(); }
    // The think state: 0 until the first "SelfThink", 1 after it, 2 after
    // later ones.
    int32_t thinkState = 0;
    // The action recorder, made by the first "StartActRec".
    std::unique_ptr<ActSeqRec> actRec;
    // The handles "getdata" gave out ("gamedata", "aidata"), reused while
    // they still name the same object.
    int64_t dataHandles[2] = {0, 0};

    // ---- script properties: state ----
    // Read by nothing else of this system.
    bool selfDecision = false;
    // The escape point farther from the NPC; point 1 at equal distances.
    const float* FartherEscapePoint() const;
    // The names of the pending events, a comma behind each but the last slot's.
    std::string PendingEventNames();

    // ---- owned parts ----
    AIData2 data;
    AIConfig config;
    AI_ActionSeq buildPlan;
    HeadLookAt head;
    AIV4Var vars;
    AIEventInfo eventInfo;
    script::VREFT<ScriptAIEvt> eventObject;
    AIEventMgr events;
    CPlanExecutor executor;
    AINpcToDo engineTask{nullptr, 0, -1, -1};
    EventCooldownTable createdEvents;

    // The plan table, beside the plan id: every plan started looks it up.
    AIMethodDefine methods;

    // ---- fields ----
    // Scripts read it as "CurPlan" without a call into the brain.
    script::ScriptMirrored<int32_t> curPlanId{this, -1};
    int32_t repeatCount = 0;
    int32_t planTimeTotal = 0;
    // Beside the plan id: every plan started reads or writes them.
    bool aiv5 = true;

private:
    // What HasPlanProc last found, asked twice by every plan.
    bool m_planProcsKnown = false;
    uint8_t m_planProcsPresent = 0;
    unsigned m_planProcEpoch = 0;

public:
    std::string curPlanName;
    bool aiOn = true;
    bool dead = false;
    bool scriptLoaded = false;
    bool bodyBound = false;
    bool stateFlag = false;
    IAIEvent* stateListener = nullptr;
    int32_t userId = 0;
    std::string engineName;
    std::string scriptName;
    int32_t useData = -1;
    int32_t curState = -1;
    int32_t freezeState = -1;
    int32_t controlMode = 0;
    bool masterControl = false;
    int32_t masterPlan = -1;
    int32_t masterKey = 5;
    std::vector<std::pair<int32_t, int32_t>> masterTable;
    bool rethinkMaster = false;
    bool rethinkPreset = false;
    bool rethinkQuest = false;
    std::string presetFunction;
    ChangeFlag targetDeadEdge, targetLostEdge, outMapEdge;
    int32_t questValue = 0;
    int32_t lastAttacker = 0;
    bool hitByPlayer = false;
    HitStatWindow hitStat;
    DeltaClock hitClock, tickClock, rethinkClock;
    // The vision check's state; its list is the visible objects.
    AIVisionState vision;
    std::vector<uint32_t> receivedIds;
    std::vector<std::string> receivedNames;
    bool filterOn = false;
    std::vector<int32_t> idleCounters;
    std::vector<std::pair<float, float>> fanTable;
    int64_t wakeTime = 0;
    script::VREFT<Item> infoItem;
    IntervalTimer mapTimer{300}, targetTimer{300};
    RepeatTimer thinkTimer;
    OnceFlag birthFlag, firstRunFlag;
    VelocitySampler speed;
    float safetyLimit = -10000.0f;
    bool leaving = false;
    int64_t lastUpdate = 0;
    bool rethoughtThisTick = false;
    std::unique_ptr<FlockUnit> flock;

private:
    void Unbind();
    // Asks for the cache lines a plan's start and its first slice use, all
    // at once, so that their misses overlap instead of following each other.
    void PrefetchForStart() const;
    // A script procedure of the brain with its result.
    script::CFUNRESULT CallScript(const char* name, const script::Argument& args = script::Argument());
    void IdleTask(const AINpcToDo& task);
    void EngineTaskDone();
    void LeaveChangeArea();
    void FormationMove();
    void DebugDraw();

    // Whether the brain has a plan procedure (by its id), as last looked
    // up: good while the engine's procedure epoch stays where it was. A
    // plan calls them for every step, and most AI scripts define few or
    // none of them.
    bool HasPlanProc(PlanProc which);
    void LookUpPlanProcs(unsigned epoch);

    IObjPtrT<CAIProxy> m_proxy;
    std::shared_ptr<BTreeRunData> m_context;
};
