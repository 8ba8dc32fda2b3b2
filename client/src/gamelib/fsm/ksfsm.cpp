// KsFsm: the queue, state entry and creation, the frame update and the
// interface slots.
//
// A state is deleted at once only where no operation of it can be on the
// stack: the queue advance of the frame update. A switch made while a state
// runs (its Update, a script it runs, its end script) retires the state it
// replaces; retired states go at the start of the next frame.
#include "ksfsm.h"

#include <cmath>

#include "attackstate.h"
#include "combinedstates.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapdebugdraw.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "ihitbody.h"
#include "inspectkit.h"
#include "ixprobe.h"
#include "ksmovestate.h"
#include "ksprcstate.h"
#include "ksrotestate.h"
#include "ksstatebase.h"
#include "posmgrinterface.h"
#include "lm3dconvert.h"
#include "scriptvalue.h"
#include "speelcheckinterface.h"
#include "system.h"
#include "userdtmgrinterface.h"
#include "window.h"

namespace
{
ixprobe* probe()
{
    return ixprobe::getInstance();
}

// The first three are columns of a "statedef" row; kColLife is a column of the user row that
// UserRow() answers.
constexpr int kColLevel = 15;
constexpr int kColClass = 8;
constexpr int kColNext = 9;
constexpr int kColLife = 2;

// Gives each state class a plain function pointer for the kCreators table. The caller owns the new
// state.
template <class T> KsStateBase* make()
{
    return new T();
}

constexpr int32_t kStationary = KsFsm::kFlagStationary;
constexpr int32_t kMove = KsFsm::kFlagMove;
constexpr int32_t kProcess = KsFsm::kFlagProcess;
constexpr int32_t kAttack = KsFsm::kFlagAttack;

// CLASS_NAME 1..16.
const KsFsm::StateCreator kCreators[16] = {
    {make<KsStateBase>, kStationary},                              // 1
    {make<KsPrcState>, kStationary | kProcess},                    // 2
    {make<KsMoveState>, kMove},                                    // 3
    {make<AttackState>, kStationary | kAttack},                    // 4
    {make<att_move_state>, kAttack | kMove},                       // 5
    {make<att_prc_state>, kStationary | kAttack | kProcess},       // 6
    {make<move_prc_state>, kMove | kProcess},                      // 7
    {make<att_move_prc_state>, kAttack | kMove | kProcess},        // 8
    {make<KsRoteState>, 0},                                        // 9: not stationary
    {make<rote_move_state>, kMove},                                // 10
    {make<rote_att_state>, kStationary | kAttack},                 // 11
    {make<rote_move_att_state>, kAttack | kMove},                  // 12
    {make<rote_prc_state>, kStationary | kProcess},                // 13
    {make<rote_move_prc_state>, kMove | kProcess},                 // 14
    {make<rote_att_prc_state>, kStationary | kAttack | kProcess},  // 15
    {make<rote_move_att_prc_state>, kAttack | kMove | kProcess},   // 16
};

// Indexed by class name minus one; null means the kCreators entry applies. Only the pointer is
// kept, so an installed creator has to outlive its registration.
const KsFsm::StateCreator* g_overrides[16] = {};

bool isGathering(int index)
{
    return index == 65 || index == 66 || index == 68;
}

// Both ends count: 290 and 499 are social, 500 is not. RunCommandGenerator applies it to the state
// left as well as to the state entered.
bool isSocial(int index)
{
    return index >= 290 && index <= 499;
}

// Accepts a null parent, so callers can pass getParent() untested, and treats a destroyed child as
// absent.
Item* liveChild(Item* parent, const char* name, int depth)
{
    if (!parent)
        return nullptr;
    Item* found = parent->find(name, depth);
    return found && !found->isDestroyed() ? found : nullptr;
}
} // namespace

// The cast holds only because this part is a base of KsFsm; the object must not be used on its
// own.
void KsFsmItemPart::SlowDown(int ms, float factor)
{
    KsFsm* fsm = static_cast<KsFsm*>(this);
    probe()->trace("KsFsm::SlowDown  slowdowntm=%d\n", ms);
    if (fsm->m_curState)
        fsm->m_curState->SetSlowDown(ms, factor);
}

// Adds the machine's bias before passing the call on: with a bias of 0.25, a factor of 0.5 reaches
// the state as 0.75.
void KsFsmInterfacePart::SlowDown(int ms, float factor)
{
    KsFsm* fsm = static_cast<KsFsm*>(this);
    fsm->SlowDown(ms, factor + fsm->m_slowDownBias);
}

// An override wins over the built-in entry. Null tells GenerateState that the class name has no
// state class, which covers 0 and anything above 16.
const KsFsm::StateCreator* KsFsm::CreatorOf(int32_t className)
{
    if (className < 1 || className > 16)
        return nullptr;
    if (const StateCreator* o = g_overrides[className - 1])
        return o;
    const StateCreator* c = &kCreators[className - 1];
    return c->create ? c : nullptr;
}

// A null creator removes the override, and class names outside 1 to 16 are ignored.
void KsFsm::OverrideCreator(int32_t className, const StateCreator* creator)
{
    if (className >= 1 && className <= 16)
        g_overrides[className - 1] = creator;
}

KsFsm::KsFsm() = default;

KsFsm::~KsFsm()
{
    ReleaseState();
}

void KsFsm::update()
{
    xprobescope scope(__FILE__, __LINE__, "KsFsm::update");
    Item::update();
}

void KsFsm::OnCreated()
{
    Item::OnCreated();
    Item* parent = getParent();
    // The climb checker is wired only for a parent with a live "selfcharacter" child.
    // SetClimbChecker and SetPosmgr have to be called before this, as both pointers are tested
    // here.
    if (parent && liveChild(parent, "selfcharacter", 0) && m_speel && m_posmgr)
    {
        m_speel->SetPosMgr(m_posmgr);
        VREF body = parent->getVar("bodyphy");
        if (Item* phy = dynamic_cast<Item*>(body.get()))
            m_speel->SetPhyBody(phy);
    }
    m_logicMap = GetItemLogicMap(this);
}

void KsFsm::OnUpdate(unsigned long updateCount)
{
    (void)updateCount;
    GapTmOver();
    const int64_t now = currentTimeMillis();
    // On the first frame the last time is set to now, so the state sees a step of 0 instead of the
    // whole clock value.
    if (m_lastFrame <= 0)
        m_lastFrame = now;
    const int32_t dt = int32_t(now - m_lastFrame);
    m_lastFrame = now;
    // Stands before the early return so that retired states are freed even on a frame with no
    // queue or no current state.
    DeleteRetired();
    if (m_queue.empty() || !m_curState)
        return;

    // The machine stays alive while its state runs scripts that may release
    // it.
    script::VREFT<Item> keep(this);
    m_curState->Update(dt);
    if (m_queue.size() < 2)
        m_inputBlocked = 0;
    // Read again after Update, which may have switched to another state or left none.
    KsStateBase* state = m_curState;
    // At most one state is advanced per frame, and only if one is waiting, the current state can
    // be left and it accepts that particular successor.
    if (state && m_queue.size() > 1 && state->CanLeave() && state->AcceptsNext(m_queue[1]))
    {
        state->OnStateEnd();
        // A switch made by the end script has replaced (and retired) it.
        if (m_curState == state)
        {
            // Cleared before the delete because EnterState below retires whatever m_curState
            // holds; a stale pointer would be deleted a second time next frame.
            m_curState = nullptr;
            delete state;
            // Taken before the head is erased, since EnterState reads m_prevIndex through
            // RunCommandGenerator. A queue of 93, 94 gives a previous index of 93 and enters 94.
            m_prevIndex = m_queue[0];
            m_queue.erase(m_queue.begin());
            if (!m_queue.empty())
                EnterState(m_queue[0], 1.0f, 1.0f, 1.0f);
        }
    }
    // The facing line, climb check and camera release run only on frames that had a queue and a
    // state, because of the return above.
    if (m_posmgr)
        DrawFacingLine();
    ClimbCheck(now);
    LockCameraRelease();
}

bool KsFsm::OnDelete()
{
    // The states go first, while the parts that Init handed them are still held by the machine.
    ReleaseState();
    m_curRow = xref<TBDATA::CDBRow>();
    m_relation = xref<TBDATA::CRelateTable>();
    m_inputRows.clear();
    // A machine that leaves the tree holds none of its siblings: scripts may
    // keep the machine itself a while longer.
    m_phyBody = script::VREFT<Item>();
    m_action = script::VREFT<Item>();
    m_hitItem = script::VREFT<Item>();
    // The raw interface pointers are cleared along with the item references beside them, so none
    // is left pointing at an item the machine no longer holds.
    m_posmgrItem = script::VREFT<Item>();
    m_posmgr = nullptr;
    m_hitBoxes = nullptr;
    m_speelItem = VREF();
    m_speel = nullptr;
    m_cameraTarget = script::VREFT<Item>();
    m_opList = script::VREFT<Item>();
    m_cmdGen = script::VREFT<Item>();
    m_logicMap = script::VREFT<Item>();
    m_buffItem = script::VREFT<Item>();
    m_gameUi = script::VREFT<Item>();
    return Item::OnDelete();
}

// Only FsmInterface is answered. The static_cast matters because that base may lie at another
// address than the machine itself; an unknown id sets the output to null.
int KsFsm::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == FsmInterface::kId)
    {
        *out = static_cast<FsmInterface*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

// The two unnamed numbers are ignored. A running state is initialised again so that it works with
// the new parts at once; without one, the stored parts wait for the next EnterState.
void KsFsm::SetStateParts(Item* phyBody, Item* action, int, int, IHitBody* hitBoxes, Item* hitItem)
{
    m_phyBody = phyBody;
    m_action = action;
    m_hitBoxes = hitBoxes;
    if (!m_curState)
        return;
    m_curState->Init(this, m_posmgr, phyBody, action, m_userdt, m_userdt, hitItem);
    if (AttackState* attack = dynamic_cast<AttackState*>(m_curState))
        attack->SetHitBoxes(hitBoxes);
}

// ---- interface slots ----

void KsFsm::SetActBlend(float factor, int on)
{
    // Remembered for later entries, where EnterState uses it only while the switch is nonzero and
    // 1.0 otherwise. The running state gets the factor at once, whatever the switch says.
    m_enterFactor = factor;
    m_factorSwitch = on;
    if (m_curState)
        m_curState->SetTimeScale(factor);
}

xref<TBDATA::CDBRow> KsFsm::GetCurStateRow()
{
    return m_curRow;
}

void KsFsm::ClearPosUpOff()
{
    if (Item* posmgr = m_posmgrItem.get())
        posmgr->fun("offclear", script::ARGS(1));
}

void KsFsm::ClearPosPlanOff()
{
    if (m_posmgr)
        m_posmgr->ClearPlanOff();
}

// Looks the successor up without entering anything. -1 means the row could not be opened.
int KsFsm::IFSM_GetNexAct(int index)
{
    xref<TBDATA::CDBRow> row;
    if (!OpenStateRow(index, row))
        return -1;
    return row->GetInt(kColNext);
}

void KsFsm::SetStateParamF(float value)
{
    if (m_curState)
        m_curState->SetStateParamF(value);
}

float KsFsm::GetCurStateProgress()
{
    return m_curState ? m_curState->GetProgress() : 0.0f;
}

bool KsFsm::SwitchState(int index)
{
    return RequestSwitch(index, 1.0f, 1.0f, 1.0f);
}

// ---- the queue ----

bool KsFsm::RequestSwitch(int index, float f1, float f2, float f3)
{
    if (m_database.empty() || index == 0 || m_paused)
        return false;
    // Opened only as a test: an index without a row is refused before the queue or the running
    // state is touched.
    xref<TBDATA::CDBRow> row;
    if (!OpenStateRow(index, row))
        return false;
    // When the waiting state came from the pending skill input, dropping the queue drops that
    // skill's keys too. The test reads m_queue[1], so it has to come before the clear below.
    if (!SkillTargetNotQueued())
    {
        m_skillKeys.clear();
        m_skillGroup = -1;
    }
    m_lastRequest = index;
    // Told while it is still the current state and the old queue is still in place.
    if (!m_queue.empty() && m_curState)
        m_curState->OnSwitchOther();
    m_queue.clear();
    m_queue.push_back(index);
    RetireCurrent();
    return EnterState(index, f1, f2, f3);
}

bool KsFsm::EnterState(int index, float f1, float f2, float f3)
{
    if (index == 93 && isGathering(m_curIndex))
        probe()->traceLevel(60008, "采集状态切换至待机93号动作！！\n");
    if (!m_enabled || m_database.empty())
        return false;
    // The rows of the state entered before are let go below; on a machine
    // not entered for a while each is a cache miss of its own. Asked for
    // now, the misses overlap with the trace and the row opening.
    __builtin_prefetch(m_curRow.get());
    __builtin_prefetch(m_relation.get());
    for (const xref<TBDATA::CDBRow>& in : m_inputRows)
        __builtin_prefetch(in.get());
    probe()->trace("KsFsm::生成状态 stateindex = [%d],roleid = [%d]\n", index, m_roleId);
    const bool player = IsPlayerBody();
    // For a player, state 1 stands for the waiting state. With m_awaitState at 93, a request for 1
    // opens row 93, and m_curIndex and the reports below carry 93.
    if (player && index == 1)
        index = m_awaitState;
    // The row and its relation are both obtained before a member changes, so a failure here leaves
    // the state entered before in place.
    xref<TBDATA::CDBRow> row;
    if (!OpenStateRow(index, row))
        return false;
    xref<TBDATA::CRelateTable> relation = row->GetRelateTable();
    if (!relation)
        return false;
    m_curRow = row;
    m_curLevel = row->GetInt(kColLevel);
    m_relation = relation;

    if (player)
    {
        // Only player bodies load input conditions. Without that relation the list is emptied, so
        // the rows of the previous state do not stay in force.
        if (m_relation->SelectRelate("stateinputcondition"))
            m_relation->RefillRows(m_inputRows);
        else
            m_inputRows.clear();
        probe()->trace("生成状态！size=[%d] %d\n", int(m_inputRows.size()), index);
        for (const xref<TBDATA::CDBRow>& in : m_inputRows)
            if (in)
                probe()->trace("生成状态！inputdefindex = [%d], condition = [%d]\n", in->GetInt(2), in->GetInt(1));
    }

    RetireCurrent();
    m_curState = GenerateState(m_curRow.get());
    // A class without a creator still answers true: row, level and relation are already set, but
    // the index and the reports below are skipped.
    if (!m_curState)
        return true;
    KsStateBase* state = m_curState;
    state->Init(this, m_posmgr, m_phyBody.get(), m_action.get(), m_userdt, m_userdt, m_hitItem.get());
    // The flag spares the dynamic_cast for classes that have no attack part.
    if (m_classFlags & kFlagAttack)
        if (AttackState* attack = dynamic_cast<AttackState*>(state))
            attack->SetHitBoxes(m_hitBoxes);
    state->SetRowData(m_curRow, m_relation, &m_enterListA, &m_enterListB);
    if (player && m_hitBoxes)
    {
        m_hitBoxes->EnableBody(false, 1);
        m_hitBoxes->EnableBoxes(true, 2);
    }
    state->SetPrintFlag(uint32_t(m_statePrint));

    m_curIndex = index;
    // An origin applies to one entry: it is copied here and the request falls back to 2 for the
    // next.
    m_curOrigin = m_requestedOrigin;
    m_requestedOrigin = 2;

    if (!m_skillKeys.empty())
    {
        if (Item* skill = liveChild(ownbody::Body(), "skillpoint", 10))
            skill->fun("ExecSkill", script::ARGS(long(m_skillGroup)));
        SendSkillState(index);
    }

    // The scales are set before OnEnterState, so they are in place when the state starts.
    state->SetOffsetScales(f1, f2, f3);
    SendSserverState(index);
    // The state's reports above may have switched already.
    if (m_curState == state)
        state->OnEnterState(m_factorSwitch ? m_enterFactor : 1.0f, 0);
    m_stateStart = CGameStatic::GetGameTime();

    if (IsOwnRole())
        RunOwnRoleReports(index);
    // The list is the parent of "Logic_Game_OPList". Once found it is kept; until then each entry
    // searches the window again.
    if (!m_opList)
    {
        if (Window* window = getWindow())
            if (Item* list = liveChild(window, "Logic_Game_OPList", 10))
                m_opList = list->getParent();
    }
    SetOpListState(index);
    RunCommandGenerator(index);
    return true;
}

KsStateBase* KsFsm::GenerateState(TBDATA::CDBRow* row)
{
    // The old flags are needed for the comparison at the end, while the reset makes every failing
    // path leave the flags at 0.
    const int32_t remembered = m_classFlags;
    m_classFlags = 0;
    if (!row || !row->IsReady())
        return nullptr;
    const int32_t className = row->GetInt(kColClass);
    // Only warns. CreatorOf answers null for 0, so the call then ends like one with an unknown
    // class name.
    if (className == 0)
        alert("CLASS_NAME  不能为0!");
    const StateCreator* creator = CreatorOf(className);
    if (!creator)
    {
        probe()->trace("KsFsm::GenerateState CLASS_NAME=[%d] 没有对应的状态类\n", className);
        return nullptr;
    }
    KsStateBase* state = creator->create();
    m_classFlags = creator->flags;
    // Tells the window when the own role goes from standing to moving, such as from class 1 to
    // class 3. Class 9 has no stationary flag, so going from 9 to 3 does not run the script.
    if ((remembered & kFlagStationary) && (m_classFlags & kFlagMove) && IsOwnRole())
        if (Window* window = getWindow())
            window->scriptprc("ReposeToMove");
    return state;
}

void KsFsm::ApplyTransition(int target, int type)
{
    // Target 0 means no transition. Type 1 switches now, 2 goes to QueueState and 3 replaces what
    // waits behind the current state; other types do nothing.
    if (target == 0)
        return;
    switch (type)
    {
    case 1:
        RequestSwitch(target, 1.0f, 1.0f, 1.0f);
        break;
    case 2:
        QueueState(target);
        break;
    case 3:
        SetNextState(target);
        break;
    default:
        break;
    }
}

// Leaves the head of the queue alone and keeps a single successor: 5, 7, 9 with target 8 becomes
// 5, 8.
void KsFsm::SetNextState(int target)
{
    if (m_queue.size() < 2)
    {
        m_queue.push_back(target);
        return;
    }
    // The same successor is already waiting, so the skill keys are kept as well.
    if (m_queue.size() == 2 && m_queue[1] == target)
        return;
    // As in RequestSwitch, tested before m_queue[1] is overwritten, because the answer depends on
    // it.
    if (!SkillTargetNotQueued())
    {
        m_skillKeys.clear();
        m_skillGroup = -1;
    }
    m_queue[1] = target;
    m_queue.resize(2);
}

// False only if the first skill key matches the pending input and that input's state is next in
// the queue. With first key 3, input 3 and 120, and queue 93, 120 it answers false. The two size
// tests come first because they guard the element reads.
bool KsFsm::SkillTargetNotQueued() const
{
    return !(!m_skillKeys.empty() && m_queue.size() >= 2 && m_skillInput[0] == m_skillKeys[0] &&
             m_skillInput[1] == m_queue[1]);
}

void KsFsm::SetBodyIdSetState()
{
    // State 1 is the default and remains so when there is no group or no map type. Off battle maps
    // both the start state and the waiting state become 93.
    m_initState = 1;
    if (Item* group = getGroup())
    {
        script::CFUNRESULT r = group->fun("GetMapType", script::ARGS());
        if (r.hasValue())
        {
            const int mapType = int(r.value()->to_long());
            if (!CGameStatic::IsBattleMap(mapType))
            {
                m_initState = 93;
                m_awaitState = 93;
            }
            probe()->traceLevel(302, "KsFsm 初始化 得到地图类型(是否是作战地图)[maptype:%d][initsta:%d]\n", mapType,
                                m_initState);
        }
    }
    if (m_curState)
    {
        m_curState->ExecuteScript("SetAbvFlag|5|1|PhyBody;");
        // States 58 and 59 are left running and the queue is not rebuilt.
        if (m_curIndex == 58 || m_curIndex == 59)
            return;
        // Tested again because the script above may have replaced or removed the state.
        if (m_curState)
            m_curState->PlayStateAct();
    }
    const TBDATA::CDBRow* user = UserRow();
    // Without a ready user row the life counts as 100, so a body whose data has not come in yet
    // starts as living.
    const int32_t life = user ? user->GetInt(kColLife) : 100;
    m_queue.clear();
    int32_t start = m_initState;
    // With no life left, the start is the successor named in state 58's row, or 58 itself if that
    // row cannot be opened.
    if (life < 1)
    {
        start = 58;
        xref<TBDATA::CDBRow> dead;
        if (OpenStateRow(58, dead))
            start = dead->GetInt(kColNext);
    }
    m_queue.push_back(start);
    EnterState(start, 1.0f, 1.0f, 1.0f);
}

// ---- binding ----

void KsFsm::SetPosmgr(PosmgrInterface* posmgr, Item* item)
{
    m_posmgr = posmgr;
    m_posmgrItem = item;
}

void KsFsm::SetHitBoxes(IHitBody* hitBoxes)
{
    m_hitBoxes = hitBoxes;
    // A dynamic_cast of a null pointer gives null, so no separate test for a missing state is
    // needed.
    if (AttackState* attack = dynamic_cast<AttackState*>(m_curState))
        attack->SetHitBoxes(hitBoxes);
}

void KsFsm::SetUserDt(userdtmgrinterface* userdt)
{
    m_userdt = userdt;
    if (m_curState)
    {
        m_curState->SetInitArg5(userdt);
        m_curState->SetInitArg6(userdt);
    }
}

void KsFsm::SetClimbChecker(Item* item)
{
    // Both are cleared first, so an item without the interface leaves neither set. m_speelItem
    // holds the reference that goes with the raw pointer in m_speel.
    m_speel = nullptr;
    m_speelItem = VREF();
    if (!item)
        return;
    VREF as = item->QueryInterface("SpeelCheck");
    if (SpeelCheckInterface* speel = dynamic_cast<SpeelCheckInterface*>(as.get()))
    {
        m_speel = speel;
        m_speelItem = as;
    }
}

// The row belongs to the user owner; callers must not delete it, and have to expect null until it
// is ready.
TBDATA::CDBRow* KsFsm::UserRow() const
{
    if (!m_userOwner || !m_userOwner->usersvp.IsReady())
        return nullptr;
    return &m_userOwner->usersvp;
}

bool KsFsm::IsPlayerBody()
{
    Item* parent = getParent();
    return parent && parent->getObjectType() == 1;
}

bool KsFsm::IsNpcBody()
{
    // A negative value means not asked yet. The first answer is kept for good, so ask only once
    // the parent has its "npccharacter" child, if it is to have one.
    if (m_npcBody < 0)
        m_npcBody = liveChild(getParent(), "npccharacter", 0) ? 1 : 0;
    return m_npcBody == 1;
}

bool KsFsm::IsOwnRole()
{
    // A role id of 0 is excluded, so a machine whose id is still 0 does not pass for the own role.
    return ownbody::RoleId() != 0 && m_roleId == ownbody::RoleId();
}

void KsFsm::ClimbCheck(int64_t now)
{
    if (!m_speel || !liveChild(getParent(), "selfcharacter", 0) || !m_action)
        return;
    // A reference of its own keeps the action item alive through the script calls below.
    script::VREFT<Item> action(m_action);
    D3DVECTOR left{}, right{};
    script::CFUNRESULT l = action->fun("GetBonePos", script::ARGS("Bip01 L Hand"));
    // An absent or non-vector bone position ends the check for this frame; the kind is tested
    // before the conversion.
    if (!l.hasValue() || l.value()->valueKind() != script::ValueKind::Vector || !_FromScriptObject(l.value().get(), left))
        return;
    script::CFUNRESULT r = action->fun("GetBonePos", script::ARGS("Bip01 R Hand"));
    if (!r.hasValue() || r.value()->valueKind() != script::ValueKind::Vector || !_FromScriptObject(r.value().get(), right))
        return;
    // The higher hand is the one checked, and at equal height the right one.
    const bool rightNotLower = !(right.y < left.y);
    const D3DVECTOR& hand = rightNotLower ? right : left;
    const int index = m_speel->MyUpdate(hand.x, hand.y, hand.z, rightNotLower);
    // A positive answer is the index of the state to switch to; anything else leaves the current
    // state running.
    if (index > 0)
    {
        probe()->trace("SpeelCheck::MyUpdate 状态机设置攀爬结束状态:%d 时间:[%I64d]\n", index, now);
        SwitchState(index);
    }
}

// ---- private ----

void KsFsm::RetireCurrent()
{
    // Calling it twice is harmless, which matters because RequestSwitch and EnterState both do so
    // during one switch.
    if (!m_curState)
        return;
    m_retired.push_back(m_curState);
    m_curState = nullptr;
}

void KsFsm::DeleteRetired()
{
    // One at a time off the end, so the list keeps its storage for the next
    // switch.
    while (!m_retired.empty())
    {
        KsStateBase* s = m_retired.back();
        // Taken off the list before the delete, so the list does not hold a dying state while its
        // destructor runs.
        m_retired.pop_back();
        delete s;
    }
}

// Deletes without waiting for the next frame, as the machine is going away. The pointer is cleared
// first, so the machine shows no current state during the destructor.
void KsFsm::ReleaseState()
{
    KsStateBase* state = m_curState;
    m_curState = nullptr;
    delete state;
    DeleteRetired();
}

bool KsFsm::OpenStateRow(int index, xref<TBDATA::CDBRow>& row) const
{
    if (m_database.empty())
        return false;
    int32_t key = index;
    xref<TBDATA::CDBRow> opened(new TBDATA::CDBRow(m_database.c_str(), "statedef", 0, &key, 0));
    if (!opened->IsReady())
        return false;
    // Written only on success, so a caller's row keeps its old value when the index is unknown.
    row = opened;
    return true;
}

void KsFsm::RunOwnRoleReports(int index)
{
    if (m_stakeout)
        if (Window* window = getWindow())
        {
            script::ARGS args{long(index)};
            args.add(m_database.c_str());
            window->scriptprc("SelfCurState", args);
        }
    // Counts entries of the same state in a row: after some other state, entering 93, 93, 94
    // reports counts of 1, 2, 1.
    if (index == m_lastEntered)
        ++m_repeatCount;
    else
    {
        m_repeatCount = 1;
        m_lastEntered = index;
    }
    scriptprc("CurState", script::ARGS(long(index), long(m_repeatCount)));
}

void KsFsm::RunCommandGenerator(int index)
{
    LogicMap* map = dynamic_cast<LogicMap*>(m_logicMap.get());
    if (!map)
        return;
    const int mapType = map->GetMapType();
    if (!m_cmdGen)
        m_cmdGen = liveChild(getParent(), "CmdGen", 5);
    // Commands are generated only on map types 2 and 6, and only once a generator has been found;
    // until then each entry searches again.
    if ((mapType != 2 && mapType != 6) || !m_cmdGen)
        return;
    script::VREFT<Item> gen(m_cmdGen);
    // Refers to the state left by the last queue advance, so standby and move learn whether a
    // social action came before.
    const long social = isSocial(m_prevIndex) ? 1 : 0;
    if (index == 93)
        gen->fun("StartCmdStandby", script::ARGS(social));
    else if (index == 94 || index == 97)
        gen->fun("StartCmdMove", script::ARGS(social));
    else if (isSocial(index))
    {
        // Entering 300 sends the social action with 1 and 300, then a standby marked as social.
        gen->fun("StartCmdSocialAction", script::ARGS(1L, long(index)));
        gen->fun("StartCmdStandby", script::ARGS(1L));
    }
}

void KsFsm::LockCameraRelease()
{
    Item* target = m_cameraTarget.get();
    Item* parent = getParent();
    if (!target || !parent)
        return;
    Item* npc = liveChild(target, "npccharacter", 0);
    if (!npc)
        return;
    script::CFUNRESULT dead = npc->fun("GetDeadState", script::ARGS());
    // The lock holds until the target reports a nonzero dead state, and it is released only if the
    // parent has a "__cam" variable.
    if (!dead.hasValue() || dead.value()->to_long() == 0 || !parent->getVar("__cam").get())
        return;
    probe()->traceLevel(446, "摄像机改为自由视角成功！\n");
    // Dropped before the script runs, so later frames return at the top and SetCam is sent once
    // per locked target.
    m_cameraTarget = script::VREFT<Item>();
    m_lockedNpc = -1;
    parent->scriptprc("SetCam", script::ARGS(0L, 1L));
}

void KsFsm::DrawFacingLine()
{
    InspectKit* draw = mapscene::DebugDrawService();
    if (!draw)
        return;
    D3DXVECTOR3 p(0, 0, 0);
    m_posmgr->GetPos(&p.x, &p.y, &p.z);
    // Degrees to radians. An angle of 0 draws towards (0, 0.1, -1) from the position, 90 towards
    // (-1, 0.1, 0), so the line is about one unit long and rises slightly. The caller has already
    // tested m_posmgr.
    const float r = m_posmgr->GetRote() * 3.14159265358979323846f / 180.0f;
    draw->DrawLine(p, p + D3DXVECTOR3(-std::sin(r), 0.1f, -std::cos(r)), 0xFFFFFF00);
}
