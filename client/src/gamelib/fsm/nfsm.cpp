// NFsm: the command-driven state machine (nfsm.h).
#include "nfsm.h"

#include <cmath>

#include "actioninterface.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "groundposinterface.h"
#include "ixprobe.h"
#include "lm3dmovable.h"
#include "window.h"

namespace
{
constexpr char kStateTable[] = "statedef";
constexpr float kPi = 3.1415927f;

ActionInterface* actionOf(Item* action)
{
    void* out = nullptr;
    if (!action || !action->QueryInterface2(ActionInterface::kId, &out))
        return nullptr;
    return static_cast<ActionInterface*>(out);
}
} // namespace

// The empty row gives CurRow something to dereference before a state is loaded. LoadState later
// swaps in another object instead of reopening this one.
NFsm::NFsm() : m_row(new TBDATA::CDBRow()) {}

NFsm::~NFsm() = default;

bool NFsm::OnDelete()
{
    // The model and the map are the character's and the window's: a
    // deleted machine keeps neither alive.
    m_action = nullptr;
    m_bigMap = nullptr;
    return Item::OnDelete();
}

// What goes out is a pointer to a member of this machine, so it may be used only while the machine
// lives. No reference is added here for the FsmInterface branch.
int NFsm::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == FsmInterface::kId)
    {
        *out = static_cast<FsmInterface*>(&m_answers);
        return 1;
    }
    return Item::QueryInterface2(id, out);
}

// Looked up again at each use, because the action can be destroyed between two calls. Null also
// when the action is not a movable model, so callers must test it.
LM3D_Movable* NFsm::Model() const
{
    Item* action = m_action.get();
    if (!action || action->isDestroyed())
        return nullptr;
    return dynamic_cast<LM3D_Movable*>(action);
}

void NFsm::GroundPos(float x, float y, float z)
{
    Item* action = m_action.get();
    void* out = nullptr;
    if (action && !action->isDestroyed() && action->QueryInterface2(GroundPosInterface::kId, &out) && out)
        static_cast<GroundPosInterface*>(out)->OnGroundPos(x, y, z);
}

bool NFsm::OpenState(TBDATA::CDBRow& row, int32_t index) const
{
    int32_t key = index;
    row.Open(m_dbName.c_str(), kStateTable, 0, &key, 0);
    return row.IsValid();
}

// m_prevState takes the old index even when the same state is loaded again, so reloading 70 while
// in 70 leaves both at 70. The clocks are not touched here: SwitchState and NextState zero
// m_elapsed before they call this.
bool NFsm::LoadState(int32_t index)
{
    // A fresh row: a state without one leaves the current row bound.
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow());
    if (!OpenState(*row, index))
        return false;
    m_row = row;
    m_prevState = m_curState;
    m_curState = index;
    m_duration = m_row->GetInt(3);
    // The character's stall display.
    if (Item* character = getParent())
        character->funtosub(18, script::idOf("SetStallVisible"),
                            script::ARGS(long(index == kStallState ? 1 : 0)), nullptr);
    return true;
}

void NFsm::EnterState(int64_t enterTime)
{
    // The enter time is stored before the checks, so it is set even when there is no action to
    // play the act.
    m_enterTime = enterTime == 0 ? CGameStatic::GetGameTime() : enterTime;
    ActionInterface* action = m_action && !m_action->isDestroyed() ? actionOf(m_action.get()) : nullptr;
    if (!action || !m_row || !m_row->IsValid())
        return;
    // The interface takes the reference it is handed.
    m_row->AddRef();
    action->Set_Act(m_row.get(), 1.0f);
}

void NFsm::SwitchState(int32_t index)
{
    if (index == m_curState && (index == kStandbyState || index == kRunState || index == 95))
        return;
    // The row is probed before anything changes. An index without a row thus leaves m_elapsed and
    // m_switchTime running for the current state.
    TBDATA::CDBRow probe;
    if (!OpenState(probe, index))
        return;
    // Loading calls a script of the character and entering calls the action. The reference keeps
    // the machine alive until its last member is written.
    script::VREFT<NFsm> hold(this);
    m_elapsed = 0;
    if (LoadState(index))
        EnterState(0);
    // This is game time and serves IsStateDone, while m_elapsed is summed from currentTimeMillis
    // in OnUpdate. The two clocks measure the same state separately.
    m_switchTime = CGameStatic::GetGameTime();
}

void NFsm::NextState()
{
    m_enterTime = -1;
    m_elapsed = 0;
    m_lastFrameTime = 0;
    int32_t next = m_row && m_row->IsValid() ? m_row->GetInt(9) : 0;
    if (next == 0)
        next = 1;
    // A state that names itself as successor keeps its switch time, so IsStateDone counts across
    // the repeats. With a duration of 1000 the act restarts at about 996 ms; were the time reset
    // there, the count would begin again before it could pass 1000.
    if (next != m_curState)
        m_switchTime = CGameStatic::GetGameTime();
    if (LoadState(next))
        EnterState(0);
}

bool NFsm::IsStateDone(int32_t index)
{
    if (index != m_curState)
        return true;
    const int64_t now = CGameStatic::GetGameTime();
    // Asking has an effect: a true answer restarts the count. With a duration of 800 and a switch
    // at 10000, the answer is false at 10800 and true at 10801, then false again until 11602. A
    // duration of 0 or less is over after one millisecond.
    if (now - m_switchTime > m_duration)
    {
        m_switchTime = now;
        return true;
    }
    return false;
}

bool NFsm::CanIdle()
{
    if (!m_row || !m_row->IsValid())
        return true;
    return !(m_row->GetInt(0) > 290 && m_row->GetBOOL(12));
}

// Only starts the move: OnUpdate does not advance it, so the caller must go on with MoveStep until
// that answers true. Without a model the start is the origin.
bool NFsm::ExecMoveCmd(float x, float y, float z)
{
    LM3D_Movable* model = Model();
    const K3Vector3 start = model ? model->get_Pos() : K3Vector3(0, 0, 0);
    const float dx = x - start.x;
    const float dz = z - start.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    // Height does not count, so a point straight above the model is refused too. Returning here
    // leaves a running move with its old target, and keeps the division by length below away from
    // zero.
    if (length < kShortestMove)
        return false;
    m_moveTarget[0] = x;
    m_moveTarget[1] = y;
    m_moveTarget[2] = z;
    m_moveStart[0] = start.x;
    m_moveStart[1] = start.y;
    m_moveStart[2] = start.z;
    m_moveDir[0] = dx / length;
    m_moveDir[1] = dz / length;
    // Radians, not wrapped: the result lies between pi/2 and 5*pi/2. A move along +x gives 3*pi/2,
    // along +z pi, and along -x pi/2.
    const float yaw = 3 * kPi / 2 - std::atan2(dz, dx);
    if (model)
        model->set_YPR(K3Vector3(yaw, 0, 0));
    ixprobe::getInstance()->trace("【Cmd】指令执行：移动, 设置角度为(%f)\n", double(yaw));
    // A new target during a run changes only the direction; the run act plays on without starting
    // over.
    if (!m_moving || m_curState != kRunState)
        SwitchState(kRunState);
    m_moving = 1;
    return true;
}

bool NFsm::MoveStep(float t)
{
    LM3D_Movable* model = Model();
    // Without a model there is nothing to move: the move is over.
    if (!model)
    {
        m_moving = 0;
        return true;
    }
    // The step lies along the move's own direction, the unit vector from
    // its start to its target.
    const float step = t * kMoveSpeed;
    const K3Vector3 at = model->get_Pos();
    const float nx = at.x + m_moveDir[0] * step;
    const float nz = at.z + m_moveDir[1] * step;
    const float ox = nx - m_moveTarget[0];
    const float oz = nz - m_moveTarget[2];
    const float over = std::sqrt(ox * ox + oz * oz);
    // The dot product is positive once the next position lies beyond the target. From x 0.9
    // towards 1.0, a step of 0.384 reaches 1.284, which is 0.284 past, so the move ends with the
    // model still at 0.9. Landing exactly on the target makes over 0: the division is skipped, the
    // position is written and a later step ends the move.
    if (over > 0 && (ox * m_moveDir[0] + oz * m_moveDir[1]) / over > 0)
    {
        m_moving = 0;
        return true;
    }
    // The run state's duration may have ended during the move, with NextState going on to another
    // state. This brings the run act back without SwitchState, so m_elapsed and m_switchTime keep
    // their values.
    if (!m_moving || m_curState != kRunState)
        if (LoadState(kRunState))
            EnterState(0);
    model->set_Pos(K3Vector3(nx, at.y, nz));
    GroundPos(nx, at.y + kGroundLift, nz);
    return false;
}

void NFsm::Initialise()
{
    // State 1 stands unless the group answers with a map type that is not a battle map. No group
    // or no answer therefore also means 1.
    m_initState = 1;
    if (Item* group = getGroup())
    {
        script::VREFT<Item> hold(group);
        const script::CFUNRESULT type = group->fun(script::idOf("GetMapType"), script::ARGS());
        if (type.IsCall() && type.hasValue() &&
            !CGameStatic::IsBattleMap(int(type.to_scriptobject()->to_long())))
            m_initState = kStandbyState;
        ixprobe::getInstance()->traceLevel(
            302, "KsFsm 初始化 得到地图类型(是否是作战地图)[maptype:%d][initsta:%d]\n",
            type.hasValue() ? int(type.to_scriptobject()->to_long()) : -1, m_initState);
    }
    // A machine that already has a state enters that one again, now from the new database.
    // m_initState is still updated for a later SetMyDbname.
    const int32_t state = m_curState != 0 ? m_curState : m_initState;
    if (LoadState(state))
        EnterState(0);
}

bool NFsm::SetBodyId(int32_t roleId)
{
    // Stored before the lookup, so the id changes even when the role has no row, while database
    // and state stay as they were.
    m_roleId = roleId;
    int32_t key = roleId;
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
    if (!role.IsValid())
    {
        ixprobe::getInstance()->traceLevel(
            302, "ActionManager初始化,失败,库K_G_SERVER,表ROLEDT中没有[%d]记录 \n", roleId);
        return false;
    }
    const char* db = role.GetString(6);
    m_dbName = db ? db : "";
    role.SetInt(16, 2);
    if (Item* parent = getParent())
        m_action = parent->find("Action", 0);
    // The character takes the player's own area.
    int32_t own = ownbody::RoleId();
    TBDATA::CDBRow ownRow(CGameStatic::kServerDb, "rolescp", 0, &own, 0);
    if (ownRow.IsValid())
    {
        const int32_t area = ownRow.GetInt(9);
        TBDATA::CDBRow again(CGameStatic::kServerDb, "rolescp", 0, &key, 0);
        if (again.IsValid())
        {
            again.SetInt(9, area);
            again.Update();
        }
    }
    // Must come last: it opens the state's row in m_dbName and plays the act on m_action, both set
    // above.
    Initialise();
    return true;
}

void NFsm::SetMyDbname(const char* name)
{
    m_dbName = name ? name : "";
    if (Item* parent = getParent())
        m_action = parent->find("Action", 0);
    // Enters the initial state whatever the current one is, unlike Initialise, which prefers the
    // current state.
    if (LoadState(m_initState))
        EnterState(0);
}

void NFsm::OnUpdate(unsigned long tick)
{
    // The map's and the character's scripts run below and may drop the last other reference to
    // this machine.
    script::VREFT<NFsm> hold(this);
    if (m_bigMap && m_bigMap->isDestroyed())
        m_bigMap = nullptr;
    if (!m_bigMap)
        if (Window* window = getWindow())
            m_bigMap = window->find("BigMap", 20);
    if (LM3D_Movable* model = Model())
    {
        const K3Matrix4& m = model->get_Matrix();
        GroundPos(m._41, m._42, m._43);
        if (m_bigMap && tick % 5 == 0)
        {
            script::VREFT<Item> map(m_bigMap);
            script::ARGS pos(static_cast<long>(m_roleId));
            pos.add(double(m._41));
            pos.add(double(m._43));
            map->fun(script::idOf("SetNPCPos"), pos);
            script::ARGS turn(static_cast<long>(m_roleId));
            // The heading comes from the matrix's third row: 0 along +z, pi/2 along +x.
            turn.add(double(std::atan2(m._31, m._33)));
            map->fun(script::idOf("SetNPCRotate"), turn);
        }
    }
    if (m_curState != 0 && !isDestroyed())
    {
        const int64_t now = currentTimeMillis();
        // The first tick only sets the base, giving a frame of 0. Otherwise the whole system time
        // would be added to m_elapsed.
        if (m_lastTick <= 0)
            m_lastTick = now;
        const int64_t frame = now - m_lastTick;
        m_lastTick = now;
        if (m_lastFrameTime < 0)
        {
            m_elapsed = 0;
            m_lastFrameTime = 1;
        }
        m_elapsed += float(frame);
        m_lastFrameTime = frame;
        // The act is updated before the end test, so the fraction can pass 1 on the last tick,
        // such as 1.01 for 1010 of 1000 ms.
        if (ActionInterface* action =
                m_action && !m_action->isDestroyed() ? actionOf(m_action.get()) : nullptr)
            // A state of no duration holds its first frame.
            action->UpdateAct(m_duration > 0 ? m_elapsed / float(m_duration) : 0.0f);
        if (m_duration >= 1)
        {
            if (int64_t(m_elapsed) > m_duration)
            {
                // LoadState replaces the -1 when the successor has a row. Without one it stays, so
                // the end test stops and the act is held at 0.
                m_duration = -1;
                NextState();
            }
            else if (float(m_duration) - m_elapsed < 5)
                NextState();
        }
    }
    Item::OnUpdate(tick);
}

// ---- scripts ----

namespace
{
using script::MemberArgs;
using script::Ret;

Ret nameItem(NFsm& f, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    f.setName(std::string(a.text(0)).c_str());
    CGameStatic::SetParentVar(&f, NFsm::kChildIndex);
    return Ret::ok();
}
} // namespace

const script::MemberTable& NFsm::scriptMemberTable()
{
    using M = script::Members<NFsm>;
    static const script::MemberTable t = script::MemberTable::make<NFsm, Item>({
        M::method("name", nameItem).doc("(text) names the machine and makes it its character's child 2 and variable"),
        M::setter("name", [](NFsm& f, MemberArgs& a) { return nameItem(f, a).kind() != Ret::Err; })
            .doc("(text) as the method name"),
        M::method("SETBODYID",
                  [](NFsm& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return f.SetBodyId(int32_t(a.toLong(0))) ? Ret::ok() : Ret::err();
                  })
            .doc("(role id) the role's statedef database (rolescp column 6) and its first state: 93 on a map "
                 "that is not a combat map, else 1"),
        M::method("SetMyDbname",
                  [](NFsm& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.SetMyDbname(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(database) the statedef database; the initial state is entered"),
        M::method("ResetCurState",
                  [](NFsm& f, MemberArgs&)
                  {
                      if (f.LoadState(f.GetCurState()))
                          f.EnterState(0);
                      return Ret::ok();
                  })
            .doc("() enters the current state again"),
        M::method("ClearSet",
                  [](NFsm& f, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      f.SwitchState(int32_t(a.toLong(0)));
                      return Ret::ok();
                  })
            .doc("(state index) switches to the state (a repeat of 93, 70 or 95 is ignored)"),
        M::method("SetPos",
                  [](NFsm& f, MemberArgs& a)
                  {
                      if (a.count() < 3)
                          return Ret::err();
                      // A target that is too near is not reported: the script gets ok either way.
                      f.ExecMoveCmd(float(a.toDouble(0)), float(a.toDouble(1)), float(a.toDouble(2)));
                      return Ret::ok();
                  })
            .doc("(x, y, z) starts a move of the model to the point in the run state 70"),
    });
    return t;
}
