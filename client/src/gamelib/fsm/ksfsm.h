#pragma once
// KsFsm ("KSFSM"): the state machine of a character body. Every state the
// character can be in is a row of the role's "statedef" table; the row's
// CLASS_NAME picks the state class. The machine keeps a queue of state
// indexes whose head is the running state, creates one state object at a
// time, feeds it the frame time, and moves on to the next queued state only
// when the running one lets it go.
//
// Ownership: the machine owns the running state and the retired ones (states
// replaced while one of their own operations may still be on the stack);
// retired states are deleted at the start of the next frame, never under
// the operation that asked for the switch. It owns none of the bound items
// and interfaces.
//
// The files of the class: ksfsm.cpp (queue, entry, frame update, interface
// slots), ksfsminput.cpp (input rows, clamps, the operation list),
// ksfsmnet.cpp (server messages and position sync), ksfsmmembers.cpp with
// ksfsmwiring.cpp, ksfsmflow.cpp and ksfsmcamera.cpp (the script
// vocabulary), ksfsmweapon.cpp (the long-range weapon's methods and gap
// timer). Main thread only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "aicontrolinterface.h"
#include "fsminterface.h"
#include "item.h"
#include "prcscripttable.h"
#include "scrivomembers.h"
#include "tbdata.h"

class IHitBody;
class KsStateBase;
class MsgSendInterface;
class PosmgrInterface;
class SpeelCheckInterface;
struct ShareDt;
class userdtmgrinterface;

// The item part's own slow-down. The interface has an operation of the same
// name and arguments that adds the machine's bias first; C++ lets one class
// override only one of two such functions, so each sits in its own part.
class KsFsmItemPart : public Item
{
public:
    // Traces the time and hands both to the running state's SetSlowDown.
    virtual void SlowDown(int ms, float factor);
};

class KsFsmInterfacePart : public FsmInterface
{
public:
    // KsFsm::SlowDown with the factor plus the slow-down bias.
    void SlowDown(int ms, float factor) override;

protected:
    ~KsFsmInterfacePart() = default;
};

class KsFsm : public KsFsmItemPart, public KsFsmInterfacePart
{
    LUMO_SCRIPT_CLASS(KsFsm, "KsFsm", Item, Item)

public:
    // Class flags of a state class.
    static constexpr int32_t kFlagAttack = 1 << 0;
    static constexpr int32_t kFlagMove = 1 << 4;
    static constexpr int32_t kFlagProcess = 1 << 8;
    static constexpr int32_t kFlagStationary = 1 << 28;

    // How a state is made from CLASS_NAME: the creator and the class flags.
    struct StateCreator
    {
        KsStateBase* (*create)();
        int32_t flags;
    };
    // The creator of CLASS_NAME (1..16), null for a class without one.
    static const StateCreator* CreatorOf(int32_t className);
    // Puts a creator in place of a class's own (null gives the own back);
    // for tools and tests that run states of their own.
    static void OverrideCreator(int32_t className, const StateCreator* creator);

    KsFsm();
    KsFsm(const KsFsm&) = delete;
    KsFsm& operator=(const KsFsm&) = delete;
    ~KsFsm() override;

    using KsFsmItemPart::SlowDown;

    // ---- item ----
    void update() override;
    void OnCreated() override;
    void OnUpdate(unsigned long updateCount) override;
    bool OnDelete() override;
    // The FsmInterface part for its id; null and 0 for any other.
    int QueryInterface2(uint64_t id, void** out) override;
    // Server messages (ksfsmnet.cpp).
    long netFun(int id, const char* data, IOMSG* msg) override;
    // Own members, then the long-range weapon members, then the item's.
    const script::MemberTable* script_memberTable() override;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override;
    script::CFUNRESULT script_getvalue(int id) override;
    bool script_setvalue(int id, script::ScriptObject* value, const char* name, script::ScrivoObject* owner) override;
    static const script::MemberTable& scriptMemberTable();
    // The long-range weapon members: a table of their own, asked after the
    // machine's own and before the item's.
    static const script::MemberTable& weaponMemberTable();
    script::CFUNRESULT KSWeapon_script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra);

    // ---- own virtual operations after the item's ----
    // Stores the three items and, while a state runs, initialises it again
    // with them. The two middle values are not used.
    virtual void SetStateParts(Item* phyBody, Item* action, int unused1, int unused2, IHitBody* hitBoxes,
                               Item* hitItem);

    // ---- FsmInterface ----
    bool SetInputDir(float angle) override;
    bool ProcessDirInput(int inputId) override;
    bool Ai_Input(const FsmAiInput* input) override;
    bool SwitchState(int index) override;
    bool DClearSet(int index) override;
    int GetStateValueA() override { return m_curIndex; }
    int GetStateValueB() override { return m_curLevel; }
    int64_t GetStateTime64() override { return m_stateStart; }
    void SetActBlend(float factor, int on) override;
    float GetActBlend() override { return m_enterFactor; }
    void SetOwnerValue(int value) override { m_initState = value; }
    void OnAIState(uint8_t state) override;
    xref<TBDATA::CDBRow> GetCurStateRow() override;
    void SwitchStateToPos(int index, float x, float y, float z) override;
    void SyncPosIp(float x, float y, float z) override;
    void SyncPosEx(const float* pos, float speed, float range, float time) override;
    void SwitchStateKeepPos(float factor, int index) override;
    void SendAIEvent(const char* name) override;
    void ClearPosUpOff() override;
    void ClearPosPlanOff() override;
    int IFSM_GetNexAct(int index) override;
    void SetStateParamF(float value) override;
    void Reserved28() override {}
    void Reserved29() override {}
    int GetStateValueC() override { return m_curOrigin; }
    void SetStateValueD(uint8_t on) override { m_syncEnabled = on; }
    void SetTargetPair(int a, int b) override
    {
        m_targetPair[0] = b;
        m_targetPair[1] = a;
    }
    KsStateBase* GetCurState() override { return m_curState; }
    float GetCurStateProgress() override;

    // ---- the queue ----
    // Clears the queue and enters the state now; false when refused.
    bool RequestSwitch(int index, float f1, float f2, float f3);
    // Creates and starts the state of the index (the queue head).
    bool EnterState(int index, float f1, float f2, float f3);
    // The state object of a statedef row, or null.
    KsStateBase* GenerateState(TBDATA::CDBRow* row);
    // 1 switch, 2 queue, 3 next; others and target 0 nothing.
    void ApplyTransition(int target, int type);
    void QueueState(int index) { m_queue.push_back(index); }
    void SetNextState(int target);
    bool SkillTargetNotQueued() const;
    // The first entry after binding (SETBODYID).
    void SetBodyIdSetState();

    // ---- inputs (ksfsminput.cpp) ----
    // The input direction against the ranges of a "clampdef" row; a bound
    // belongs to the range above it.
    void ApplyClamp(int clampId);
    // Tells the operation list the state entered.
    void SetOpListState(int index);
    // Plays every state (kind 0) or half of the effect sounds (1, 2), 100 ms
    // apart, blocking the frame (a designer's tool).
    void PlayAllAct(int kind);
    // The sleep PlayAllAct waits with; tests replace it.
    static void SetSleepFunction(void (*sleepMs)(int ms));

    // ---- server messages and sync (ksfsmnet.cpp) ----
    void SendSserverState(int index);
    void SendSkillState(int index);
    void LockNPCCamra(int npcId);
    void SetBossCam(float distance, float pitch, float yaw);
    void LookAtRoleById(int roleId);
    void SetCameraTarget(Item* target);
    void FaceToSomeOne(int roleId);
    void FaceRoleIfFoe(int roleId);

    // ---- for the lead to merge (fsmnet): what the network part needs ----
    // The boss camera: the values come from the machine's scripts
    // ("SetBossYaw", "SetBossDis", "SetBossPitch") and the boss's facing;
    // the camera mode's own are kept in the boss camera first.
    void SetBossCam();
    // Asks the parent's "IsHaveRole" with both values and faces the role it
    // names unless it is in the own team; true when it turned.
    bool FaceRoleIfFoe(script::ScriptObject* value, float f);
    void SetLastEntered(int32_t index) { m_lastEntered = index; }
    // The lock camera's cycle, shared by all machines of the run: back to
    // its start (at the run's end, and by tests).
    static void ResetLockCycle();
    // The server messages netFun handles.
    static std::span<const int> netFunIds();
    // ---- end of the block for the lead ----

    // ---- binding (the wiring members call these) ----
    void SetDatabase(const std::string& name) { m_database = name; }
    void SetRoleId(int32_t roleId) { m_roleId = roleId; }
    void SetUserValue(int32_t value) { m_userValue = value; }
    void SetPosmgr(PosmgrInterface* posmgr, Item* item);
    void SetPhyBody(Item* body) { m_phyBody = body; }
    void SetActionItem(Item* action) { m_action = action; }
    void SetHitItem(Item* hitItem) { m_hitItem = hitItem; }
    // The map's logic map (OnCreated takes the one of the map the machine
    // lives in).
    void SetLogicMap(Item* logicMap) { m_logicMap = logicMap; }
    // The hit boxes, handed to the running state too.
    void SetHitBoxes(IHitBody* hitBoxes);
    // The user data interface, handed to the running state too.
    void SetUserDt(userdtmgrinterface* userdt);
    // The role record the caller of SETBODYID passes along (not owned); null
    // from a script.
    void SetUserOwner(ShareDt* owner) { m_userOwner = owner; }
    void SetAI(IFSMEvent* events, IAIControl* control)
    {
        m_aiEvents = events;
        m_aiControl = control;
    }
    void SetMsgSender(MsgSendInterface* sender) { m_sender = sender; }
    // The climb checker of an item answering QueryInterface("SpeelCheck");
    // none for any other.
    void SetClimbChecker(Item* item);
    void SetEnabled(bool on) { m_enabled = on ? 1 : 0; }
    void SetPaused(bool on) { m_paused = on ? 1 : 0; }
    void SetStatePrint(int32_t on) { m_statePrint = on; }
    void SetPrcPrint(int32_t on) { m_prcPrint = on; }
    void SetStakeout(bool on) { m_stakeout = on ? 1 : 0; }
    void SetRequestedOrigin(int32_t origin) { m_requestedOrigin = origin; }

    // ---- views for the other files of the class and tests ----
    int32_t RoleId() const { return m_roleId; }
    int32_t UserValue() const { return m_userValue; }
    int32_t InitState() const { return m_initState; }
    int32_t CurIndex() const { return m_curIndex; }
    int32_t CurLevel() const { return m_curLevel; }
    int32_t PrevIndex() const { return m_prevIndex; }
    int32_t AwaitState() const { return m_awaitState; }
    void SetAwaitState(int32_t index) { m_awaitState = index; }
    const std::string& Database() const { return m_database; }
    std::vector<int32_t>& Queue() { return m_queue; }
    const std::vector<KsStateBase*>& Retired() const { return m_retired; }
    TBDATA::CDBRow* CurRow() const { return m_curRow.get(); }
    const xref<TBDATA::CRelateTable>& CurRelation() const { return m_relation; }
    std::vector<xref<TBDATA::CDBRow>>& InputRows() { return m_inputRows; }
    PosmgrInterface* Posmgr() const { return m_posmgr; }
    Item* PosmgrItem() const { return m_posmgrItem.get(); }
    Item* PhyBody() const { return m_phyBody.get(); }
    Item* ActionItem() const { return m_action.get(); }
    Item* HitItem() const { return m_hitItem.get(); }
    IHitBody* HitBoxes() const { return m_hitBoxes; }
    userdtmgrinterface* UserDt() const { return m_userdt; }
    ShareDt* UserOwner() const { return m_userOwner; }
    // The owner's user data row when it is ready, else null.
    TBDATA::CDBRow* UserRow() const;
    IFSMEvent* AiEvents() const { return m_aiEvents; }
    IAIControl* AiControl() const { return m_aiControl; }
    AIEventInfo& AiEventRecord() { return m_aiEvent; }
    MsgSendInterface* Sender() const { return m_sender; }
    SpeelCheckInterface* ClimbChecker() const { return m_speel; }
    float SlowDownBias() const { return m_slowDownBias; }
    void SetSlowDownBias(float bias) { m_slowDownBias = bias; }
    int32_t StatePrint() const { return m_statePrint; }
    int32_t PrcPrint() const { return m_prcPrint; }
    int32_t LastEntered() const { return m_lastEntered; }
    int32_t RepeatCount() const { return m_repeatCount; }
    int64_t& LastSyncTime() { return m_lastSyncTime; }
    int32_t CurOrigin() const { return m_curOrigin; }
    int32_t RequestedOrigin() const { return m_requestedOrigin; }
    int32_t LockedNpc() const { return m_lockedNpc; }
    void SetLockedNpc(int32_t id) { m_lockedNpc = id; }
    float InputDir() const { return m_inputDir; }
    Item* CameraTarget() const { return m_cameraTarget.get(); }
    void ClearCameraTarget() { m_cameraTarget = nullptr; }
    TBDATA::CDBRow* ClampRow() const { return m_clampRow.get(); }
    int32_t FactorSwitch() const { return m_factorSwitch; }
    bool InputBlocked() const { return m_inputBlocked != 0; }
    void SetInputBlocked(bool on) { m_inputBlocked = on ? 1 : 0; }
    float* BossCam() { return m_bossCam; }
    bool SyncEnabled() const { return m_syncEnabled != 0; }
    bool Enabled() const { return m_enabled != 0; }
    bool Paused() const { return m_paused != 0; }
    bool Stakeout() const { return m_stakeout != 0; }
    Item* LogicMapItem() const { return m_logicMap.get(); }
    int32_t SkillGroup() const { return m_skillGroup; }
    void SetSkillGroup(int32_t group) { m_skillGroup = group; }
    std::string& SetGroup() { return m_setGroup; }
    std::vector<int32_t>& SkillKeys() { return m_skillKeys; }
    const int32_t* TargetPair() const { return m_targetPair; }
    PrcScriptTable& EnterListA() { return m_enterListA; }
    PrcScriptTable& EnterListB() { return m_enterListB; }
    int64_t& CameraTime() { return m_tmCamera; }
    int32_t AimShape() const { return m_aimShape; }
    void SetAimShape(int32_t shape) { m_aimShape = shape; }
    int32_t ClassFlags() const { return m_classFlags; }
    int32_t LastRequest() const { return m_lastRequest; }
    int32_t* SkillInput() { return m_skillInput; }
    int32_t& TimingSlot() { return m_timingSlot; }
    int64_t& TimingTime() { return m_timingTime; }
    script::VREFT<Item>& BuffItem() { return m_buffItem; }
    script::VREFT<Item>& GameUiItem() { return m_gameUi; }

    // The trigger record of "_SetTriggerTmP", read by the gap timer.
    struct TriggerRecord
    {
        int64_t start = 0;
        int32_t interval = 0;
        int32_t remaining = 0;
        int32_t step = 0;
        int32_t limit = 0;
    };
    TriggerRecord& Trigger() { return m_trigger; }
    bool& GapOver() { return m_gapOver; }
    // A state cool-down of "CDStateUse".
    struct Cooldown
    {
        int32_t state = 0;
        int64_t until = 0;
        // ---- for the lead: added by the flow methods ----
        // The cool-down length fixed at the state's first use; `until` is
        // the last use plus it.
        int32_t length = 0;
    };
    std::vector<Cooldown>& Cooldowns() { return m_cooldowns; }

    // Whether the parent is a player body (object type 1).
    bool IsPlayerBody();
    // Whether the parent has a child "npccharacter" (asked once).
    bool IsNpcBody();
    // Whether the role id is the own character's.
    bool IsOwnRole();
    // The long-range weapon's gap timer, run first in every frame.
    void GapTmOver();
    // The climb check of the frame update.
    void ClimbCheck(int64_t now);

    // Deletes the retired states (the frame update does it first).
    void DeleteRetired();

private:
    // Moves a state that is current to the retired list.
    void RetireCurrent();
    void ReleaseState();
    // Opens statedef row index of the machine's database into row.
    bool OpenStateRow(int index, xref<TBDATA::CDBRow>& row) const;
    void RunOwnRoleReports(int index);
    void RunCommandGenerator(int index);
    void LockCameraRelease();
    void DrawFacingLine();

    // Fields, in the order of the record they come from.
    int32_t m_roleId = 0;
    int32_t m_userValue = 0;
    int32_t m_initState = 1;
    int32_t m_curIndex = 0;
    int32_t m_curLevel = 0;
    int32_t m_prevIndex = 0;
    int32_t m_timingSlot = 0;
    int64_t m_timingTime = 0;
    int64_t m_stateStart = -1;
    float m_enterFactor = 1.0f;
    int64_t m_lastFrame = 0;
    int32_t m_awaitState = 1;
    uint8_t m_enabled = 1;
    std::string m_database;
    std::vector<int32_t> m_queue;
    KsStateBase* m_curState = nullptr;
    script::VREFT<Item> m_phyBody;
    script::VREFT<Item> m_action;
    script::VREFT<Item> m_hitItem;
    script::VREFT<Item> m_buffItem;
    script::VREFT<Item> m_gameUi;
    PosmgrInterface* m_posmgr = nullptr;
    script::VREFT<Item> m_posmgrItem;
    IHitBody* m_hitBoxes = nullptr;
    userdtmgrinterface* m_userdt = nullptr;
    IFSMEvent* m_aiEvents = nullptr;
    IAIControl* m_aiControl = nullptr;
    AIEventInfo m_aiEvent;
    MsgSendInterface* m_sender = nullptr;
    float m_slowDownBias = 2.0f;
    int32_t m_statePrint = 1;
    int32_t m_prcPrint = 0;
    int32_t m_lastEntered = 0;
    int32_t m_repeatCount = 0;
    int64_t m_lastSyncTime = 0;
    xref<TBDATA::CDBRow> m_curRow;
    xref<TBDATA::CRelateTable> m_relation;
    std::vector<xref<TBDATA::CDBRow>> m_inputRows;
    ShareDt* m_userOwner = nullptr;
    std::vector<Cooldown> m_cooldowns;
    int32_t m_curOrigin = 2;
    int32_t m_requestedOrigin = 2;
    int32_t m_lockedNpc = -1;
    SpeelCheckInterface* m_speel = nullptr;
    VREF m_speelItem;
    float m_inputDir = 0.0f;
    script::VREFT<Item> m_cameraTarget;
    xref<TBDATA::CDBRow> m_clampRow;
    int32_t m_factorSwitch = 0;
    uint8_t m_inputBlocked = 0;
    std::vector<KsStateBase*> m_retired;
    float m_bossCam[3] = {0, 0, 0};
    uint8_t m_syncEnabled = 1;
    script::VREFT<Item> m_opList;
    uint8_t m_stakeout = 0;
    script::VREFT<Item> m_cmdGen;
    script::VREFT<Item> m_logicMap;
    int32_t m_skillGroup = -1;
    std::string m_setGroup;
    std::vector<int32_t> m_skillKeys;
    int32_t m_targetPair[2] = {0, 0};
    PrcScriptTable m_enterListA;
    PrcScriptTable m_enterListB;
    int64_t m_tmCamera = 0;
    int32_t m_aimShape = 0;
    TriggerRecord m_trigger;
    int32_t m_npcBody = -1;
    uint8_t m_paused = 0;
    bool m_gapOver = false;
    int32_t m_classFlags = 0;
    int32_t m_lastRequest = 0;
    int32_t m_skillInput[2] = {0, 0};

    friend class KsFsmItemPart;
    friend class KsFsmInterfacePart;
};
