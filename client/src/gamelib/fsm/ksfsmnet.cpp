// KsFsm: server messages, the state reports ("M0", skill states), position
// synchronisation, AI events, the lock and boss cameras and facing.
//
// Server messages are outside input: each is read through its reader in
// ksfsmmsgs.cpp, which refuses a payload shorter than its fields; a refused
// or missing payload is acknowledged (1) and changes nothing. Numbers that
// scripts hand back as native objects (the camera mode) are handles of the
// native-object table, looked up under their type; one that does not
// resolve does nothing.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "attackboxdata.h"
#include "game/map/logicmap.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "ksfsm.h"
#include "ksfsmcamera.h"
#include "ksfsmmsgs.h"
#include "ksstatebase.h"
#include "msgsendinterface.h"
#include "posmgrinterface.h"
#include "qfxnativeobjects.h"
#include "scriptvalue.h"
#include "toolset.h"
#include "util/runtables.h"
#include "viewrig.h"
#include "xmem.h"

using fsmcam::cameraManager;
using fsmcam::cameraMode;

namespace
{
constexpr int kAIEvent = script::idOf("_stocAIEvent");
constexpr int kStartEmitterAtk = script::idOf("_StartEmiiterAtk");
constexpr int kSetTriggerTm = script::idOf("_SetTriggerTmP");
constexpr int kFaceTo = script::idOf("tocFaceToSO");
constexpr int kCreateEff = script::idOf("_stocCreateEff");
constexpr int kAwaitState = script::idOf("_stocAwaitState");
constexpr int kSetSkillState = script::idOf("_stocSetSkillState");
constexpr int kClearKeyList = script::idOf("_stocClearKeyList");
// The ids netFunIds hands out. Each has its own branch in netFun; an id added here without one
// would end in Item::netFun.
constexpr int kIds[] = {kAIEvent,  kStartEmitterAtk, kSetTriggerTm,  kFaceTo,
                        kCreateEff, kAwaitState,     kSetSkillState, kClearKeyList};
constexpr int kSetAttackInfo = script::idOf("SetAttackInfo");
constexpr int kStartEmitter = script::idOf("StartEmitter");
constexpr int kSetChar = script::idOf("SetChar");

constexpr float kPi = 3.14159265358979323846f;

D3DXVECTOR3 bodyPos(PosmgrInterface* posmgr)
{
    // Without a position manager the body counts as standing at the origin.
    D3DXVECTOR3 p(0, 0, 0);
    if (posmgr)
        posmgr->GetPos(&p.x, &p.y, &p.z);
    return p;
}

// The lock camera's cycle: the NPCs near the own character by distance and
// the position the next lock takes, kept across calls and shared by every
// machine of the run; the next run's cycle starts at its own nearest.
struct LockCycle
{
    // The distance is the key, so walking the map goes from nearest to farthest. Two NPCs at
    // exactly the same distance share one entry, and the later one takes it.
    std::map<float, int> previous;
    // An index into previous, counted from the nearest.
    size_t cursor = 0;
};
LockCycle& lockCycle()
{
    // Allocated and never deleted, so no destructor runs at program exit while other code might
    // still use it; ResetLockCycle only empties it.
    static auto& c = *new LockCycle();
    return c;
}
[[maybe_unused]] const bool lockCycleReleased = ksc::releaseAtRunEnd(KsFsm::ResetLockCycle);

// A number a script gives, 0 when it gives none.
float scriptNumber(Item* item, const char* name)
{
    script::CFUNRESULT r = item->scriptprc(name);
    if (!r.hasValue())
        return 0.0f;
    // Only real numbers count; a text result gives 0 and is not converted.
    const script::ValueKind kind = r.value()->valueKind();
    if (kind != script::ValueKind::Long && kind != script::ValueKind::Double)
        return 0.0f;
    return float(r.value()->to_double());
}

void setCam(Item* parent, long mode, Item* item)
{
    script::ARGS args(mode);
    args.add(item);
    parent->scriptprc("SetCam", args);
}

bool hasNpcCharacter(Item* item)
{
    return item && item->find("npccharacter", 0) != nullptr;
}
} // namespace

std::span<const int> KsFsm::netFunIds()
{
    return kIds;
}

long KsFsm::netFun(int id, const char* data, IOMSG* msg)
{
    // With a message its own length counts and a negative one becomes 0, which the fixed-size
    // readers refuse. Without a message the data must be zero-terminated, as strlen measures it.
    const size_t length = data ? size_t(msg ? (msg->length > 0 ? msg->length : 0) : std::strlen(data)) : 0;
    // Handlers below run scripts and switch states; the reference keeps the machine alive until
    // the call returns.
    script::VREFT<KsFsm> hold(this);
    if (id == kClearKeyList)
    {
        // The order carries nothing: an empty payload is its whole form.
        m_skillKeys.clear();
        return 1;
    }
    if (id == kAIEvent)
    {
        if (auto m = fsmnet::ReadAIEvent(data, length))
        {
            if (m_aiControl)
                m_aiControl->OnBeHitBy(-1, m->value);
            // The name is a view into the payload with no terminator of its own, so it is copied
            // to a string before it is passed on as C text.
            SendAIEvent(std::string(m->name).c_str());
        }
        return 1;
    }
    if (id == kStartEmitterAtk)
    {
        auto m = fsmnet::ReadEmitterAtk(data, length);
        script::VREFT<Item> hitItem(m_hitItem.get());
        if (!m || !hitItem)
            return 1;
        // Describes the attack for the hit item. It lives on the stack, and act is the state
        // running when the order arrives.
        AttackBoxData record;
        record.act = m_curIndex;
        record.partId = -1;
        record.kind = -1;
        record.duration = 1;
        record.mode = AttackBoxData::kModeProjectile;
        {
            // The receiver gets a handle, valid for this call only.
            qfx::NativeCallHandle handle(AttackBoxData::kHandleType, &record);
            // SetAttackInfo gets the emitter's id as text, while StartEmitter below gets it as a
            // number. The attack data goes first, so it is in place when the emitter starts.
            script::ARGS args(std::to_string(m->emitterId).c_str());
            args.add(long(handle.handle()));
            hitItem->fun(kSetAttackInfo, args);
        }
        script::ARGS args(long(m->emitterId), 1L);
        args.add(long(m->argument));
        args.add(0L);
        hitItem->fun(kStartEmitter, args);
        return 1;
    }
    if (id == kSetTriggerTm)
    {
        if (auto m = fsmnet::ReadTriggerTime(data, length))
        {
            // A start flag of 0 or below stores 0 as the start time, but the other values are
            // still taken over. remaining begins at one whole interval.
            m_trigger.start = m->start > 0 ? CGameStatic::GetGameTime() : 0;
            m_trigger.interval = m->interval;
            m_trigger.remaining = m->interval;
            m_trigger.step = m->step;
            m_trigger.limit = m->limit;
        }
        return 1;
    }
    if (id == kFaceTo)
    {
        if (auto role = fsmnet::ReadFaceRole(data, length))
            FaceToSomeOne(*role);
        return 1;
    }
    if (id == kCreateEff)
    {
        if (auto m = fsmnet::ReadCreateEff(data, length))
            if (Item* character = getParent())
                Toolset::RunGameScriptFun(character, fsmnet::CreateEffScript(*m).c_str());
        return 1;
    }
    if (id == kAwaitState)
    {
        auto v = fsmnet::ReadAwaitState(data, length);
        if (!v)
            return 1;
        if (*v == 1)
        {
            // A repeated 1 does nothing: the clear is asked for only when the value changes to 1.
            // The value is stored first, so it stays 1 even if DClearSet refuses.
            if (m_awaitState != 1)
            {
                m_awaitState = 1;
                DClearSet(1);
            }
        }
        else if (*v == -1)
        {
            // -1 is not stored. After an order of 5, a -1 asks for state 5, or for state 202 if
            // column 16 of the user row is 1; DClearSet may still refuse either by level.
            if (TBDATA::CDBRow* row = UserRow())
                DClearSet(row->GetInt(16) == 1 ? 202 : m_awaitState);
        }
        else
            m_awaitState = *v;
        return 1;
    }
    if (id == kSetSkillState)
    {
        if (!data)
            return 1;
        const std::string_view group = fsmnet::ReadSkillGroupName(data, length);
        TBDATA::CDBRow* row = UserRow();
        // A name equal to the present group asks for nothing. Otherwise the user row chooses the
        // state, 1 if its column 16 is 2 and 202 if not; the new name is not stored here.
        if (group != m_setGroup && row)
            RequestSwitch(row->GetInt(16) == 2 ? 1 : 202, 1.0f, 1.0f, 1.0f);
        return 1;
    }
    return Item::netFun(id, data, msg);
}

void KsFsm::OnAIState(uint8_t state)
{
    ixprobe::getInstance()->trace("AI状态:[%d], ID:[%d]\n", int(state), m_roleId);
    if (m_aiControl)
        m_aiControl->EnableAI(state);
}

void KsFsm::SendAIEvent(const char* name)
{
    if (!m_aiControl)
        return;
    // The event is a member, so the pointer given to PostEvent outlives this call, but the next
    // event overwrites the same object.
    m_aiEvent.id = 0;
    m_aiEvent.target = -1;
    m_aiEvent.name = name ? name : "";
    m_aiControl->PostEvent(&m_aiEvent, this);
}

void KsFsm::SendSserverState(int index)
{
    // A repeated stand-by is no news.
    if (index == m_lastEntered && index == 1)
        return;
    if (m_sender && m_syncEnabled)
    {
        // Set before CanSend is asked, so an attempt that is held back also counts as the last
        // sync.
        m_lastSyncTime = CGameStatic::GetGameTime();
        if (m_sender->CanSend())
        {
            fsmnet::SyncRecord r;
            // Taken only once sending is allowed, so a report that is held back uses up no serial.
            r.sequence = m_sender->NextSerial();
            r.index = int16_t(index);
            const D3DXVECTOR3 p = bodyPos(m_posmgr);
            r.x = p.x;
            r.y = p.y;
            r.z = p.z;
            r.yaw = m_posmgr ? m_posmgr->GetRote() : 0.0f;
            r.npc = hasNpcCharacter(getParent());
            // Without a running state both factors stay at 1. They reach the wire only for an NPC
            // body.
            if (m_curState)
            {
                r.factor1 = m_curState->GetOffsetScaleA();
                r.factor2 = m_curState->GetOffsetScaleB();
            }
            // One buffer for the program, rewound for each record.
            static xmem* buffer = new xmem(__FILE__, __LINE__, __func__, 10240, 64);
            buffer->setSize(0);
            // Has room for the longer form. WriteSyncRecord fills it while the arguments are
            // evaluated, before append reads it, and its result limits the copy to 12 or 16 bytes.
            uint8_t bytes[fsmnet::kNpcSyncRecordSize];
            buffer->append(bytes, fsmnet::WriteSyncRecord(r, bytes));
            // Only a record that was sent is counted: 2 bytes of name and 12 of record make 14 for
            // a body that is no NPC.
            if (m_sender->SendToPeers("M0", buffer))
                CGameStatic::FlowStatAdd(uint32_t(std::strlen("M0") + buffer->getSize()), 4);
        }
    }
    // Reached whether or not a record was sent, so the AI side hears of the state even with
    // synchronisation off.
    if (m_aiEvents)
        m_aiEvents->FSMEnter(index);
}

// Each report uses up the oldest waiting skill key, so one key goes with one report. With no key
// waiting or no parent nothing is sent and the keys stay as they are.
void KsFsm::SendSkillState(int index)
{
    Item* character = getParent();
    if (m_skillKeys.empty() || !character)
        return;
    uint8_t bytes[fsmnet::kSkillStateSize];
    fsmnet::WriteSkillState(int16_t(index), m_skillKeys.front(), m_skillGroup, bytes);
    character->tos("_SendSkillState", bytes, int(sizeof bytes), 0);
    CGameStatic::FlowStatAdd(uint32_t(std::strlen("_SendSkillState") + sizeof bytes), 0);
    m_skillKeys.erase(m_skillKeys.begin());
}

void KsFsm::SyncPosIp(float x, float y, float z)
{
    if (!m_posmgr)
        return;
    const D3DXVECTOR3 body = bodyPos(m_posmgr);
    const D3DXVECTOR3 target(x, y, z);
    D3DXVECTOR3 d = target - body;
    const float s = D3DXVec3LengthSq(&d);
    // s is a squared distance: this limit is 0.001 in length, and the 10 below is about 3.16.
    // Closer errors are ignored, farther ones are set at once.
    if (s < 0.000001f)
        return;
    if (s > 10.0f)
    {
        m_posmgr->SetPosImm(&target);
        return;
    }
    // A small error is worked off only while the body moves anyway, over
    // what is left of the running state.
    auto* pm = dynamic_cast<KsPosmgr*>(m_posmgr);
    if (!pm || !pm->HasPlanOffset() || !m_curState)
        return;
    ixprobe::getInstance()->trace("【Sync】Fsm_Ip(%f,%f,%f)->(%f,%f,%f)\n", body.x, body.y, body.z, x, y, z);
    // Older offsets are cleared before the new one is added, as in SyncPosEx and SwitchStateToPos;
    // keep this order, since d is the whole way from the present position.
    pm->ClearOffset(5);
    // In a state of 1000 with 400 elapsed the correction runs from 0 to 600.
    pm->AddPosInterp(0.0f, float(m_curState->GetDuration() - m_curState->GetElapsed()), &d);
}

// Sets very small and very large errors at once and spreads those in between over time. The span
// is the given time or, when that is about 0, the running state's own; speed limits how far one
// call may move the body.
void KsFsm::SyncPosEx(const float* pos, float speed, float range, float time)
{
    if (!m_posmgr || !pos)
        return;
    const D3DXVECTOR3 body = bodyPos(m_posmgr);
    const D3DXVECTOR3 target(pos[0], pos[1], pos[2]);
    D3DXVECTOR3 d = target - body;
    const float s = D3DXVec3LengthSq(&d);
    ixprobe::getInstance()->trace("【Sync】(%i) SyncPosEx (%f) (%f, %f, %f) (%f, %f, %f)\n", m_roleId, std::sqrt(s),
                                  body.x, body.y, body.z, target.x, target.y, target.z);
    // Both sides are squares, so the limits are lengths of 0.02 and range.
    if (s < 0.02f * 0.02f || s > range * range)
    {
        m_posmgr->SetPosImm(&target);
        return;
    }
    int32_t start = 0, end = 0;
    float v = 0.2f;
    if (time >= 0.00001f)
        end = time < 2.0e9f ? int32_t(time) : 2000000000; // whole ms, within 32 bits
    else
    {
        if (!m_curState)
            return;
        // The state gives both the span and the factor that replaces 0.2. An end of 0 means no
        // time to move in, so the body is left where it is.
        v = m_curState->GetTimes(&start, &end);
        if (end == 0)
            return;
    }
    // With v 0.2 and speed 5 the limit is 1: an offset of length 3 is cut to a third, and the body
    // goes 1 towards the target instead of all the way.
    const float limit = v * speed;
    if (s > limit * limit)
        d *= limit / std::sqrt(s);
    auto* pm = dynamic_cast<KsPosmgr*>(m_posmgr);
    if (!pm)
        return;
    ixprobe::getInstance()->trace("【Sync】Fsm_Ip(%f,%f,%f)->(%f,%f,%f)\n", body.x, body.y, body.z, target.x, target.y,
                                  target.z);
    pm->ClearOffset(5);
    pm->AddPosInterp(float(start), float(end), &d);
}

// An index of 0 or below keeps the running state and only moves the body.
void KsFsm::SwitchStateToPos(int index, float x, float y, float z)
{
    if (!m_curState)
        return;
    if (index > 0)
        SwitchState(index);
    // Tested again because the switch may have changed m_curState.
    if (!m_curState)
        return;
    // Values for the case that GetTimes leaves them alone; an end of 10 then leads to the
    // immediate move below.
    int32_t start = m_curState->GetDuration(), end = 10;
    m_curState->GetTimes(&start, &end);
    if (!m_posmgr)
        return;
    auto* pm = dynamic_cast<KsPosmgr*>(m_posmgr);
    if (pm)
        pm->ClearOffset(5);
    const D3DXVECTOR3 target(x, y, z);
    // Too short a span to glide in: an end of 10 sets the position at once, an end of 300 moves
    // the body from start to 300.
    if (end <= 10)
    {
        m_posmgr->SetPosImm(&target);
        return;
    }
    if (pm)
    {
        const D3DXVECTOR3 d = target - bodyPos(m_posmgr);
        pm->AddPosInterp(float(start), float(end), &d);
    }
}

void KsFsm::SwitchStateKeepPos(float factor, int index)
{
    SwitchState(index);
    // Read after the switch, so the span in column 3 belongs to the state that is running now, not
    // to the one just left.
    if (!m_curRow || !m_curRow->IsReady())
        return;
    if (auto* pm = dynamic_cast<KsPosmgr*>(m_posmgr))
    {
        pm->ClearOffset(2);
        pm->SetOffsetScale(0.0f, float(m_curRow->GetInt(3)), factor);
    }
}

void KsFsm::ResetLockCycle()
{
    lockCycle() = LockCycle();
}

// Mode 1 with a locked NPC switches the camera between that NPC and the free view. In other cases
// each call locks the next NPC in the cycle, and m_lockedNpc is not touched.
void KsFsm::LockNPCCamra(int mode)
{
    auto* map = dynamic_cast<LogicMap*>(m_logicMap.get());
    Item* parent = getParent();
    if (!map || !parent)
        return;
    if (mode == 1 && m_lockedNpc > 0)
    {
        Item* cam = cameraManager(parent);
        if (!cam)
            return;
        Item* npc = map->FindUserByID(m_lockedNpc);
        if (!npc)
            return;
        // The camera's present target tells which way to switch: with NPC 7 locked, the first call
        // turns the camera to 7 and the next one frees it.
        if (npc != m_cameraTarget.get())
        {
            ixprobe::getInstance()->traceLevel(446, "摄像机改为锁敌模式成功！item: %d\n", m_lockedNpc);
            setCam(parent, 1, npc);
            m_cameraTarget = npc;
        }
        else
        {
            ixprobe::getInstance()->traceLevel(446, "摄像机改为自由视角成功！\n");
            m_cameraTarget = nullptr;
            parent->scriptprc("SetCam", script::ARGS(0L, 1L));
        }
        return;
    }

    // Cycle through the NPCs within 10 of the own character, nearest first.
    D3DXVECTOR3 own;
    if (!CGameStatic::getRole_Pos_rote(m_roleId, &own, nullptr))
        return;
    std::map<float, int> near;
    std::vector<int> ids;
    map->GetNpcId(ids);
    for (int id : ids)
    {
        D3DXVECTOR3 p;
        if (!CGameStatic::getRole_Pos_rote(id, &p, nullptr))
            continue;
        const D3DXVECTOR3 d = p - own;
        const float distance = D3DXVec3Length(&d);
        if (distance < 10.0f)
            near[distance] = id;
    }
    LockCycle& cycle = lockCycle();
    if (cycle.previous.empty())
        cycle.previous = near;
    // With nobody in range the old list and cursor stay, and the next call that finds NPCs
    // compares against them.
    if (near.empty())
        return;
    // The list changed before the cursor: start again from the change.
    auto a = cycle.previous.begin();
    auto b = near.begin();
    // Compares the ids, not the distances, up to and including the cursor. With 4, 7, 9 before, 4,
    // 9, 7 now and the cursor at 2, the lists differ at 1, so the cursor goes to 1 and NPC 9 is
    // next. A change beyond the cursor is left until the cursor reaches it.
    for (size_t i = 0; i <= cycle.cursor; ++i, ++a, ++b)
    {
        if (a == cycle.previous.end() || b == near.end() || a->second != b->second)
        {
            // Replacing the map invalidates iterator a, so the loop must end right after this.
            cycle.previous = near;
            cycle.cursor = i < near.size() ? i : 0;
            break;
        }
    }
    auto at = cycle.previous.begin();
    // Cannot pass the end: either the loop has seen an entry at the cursor, or it has set the
    // cursor inside the new list, which is not empty here.
    std::advance(at, long(cycle.cursor));
    Item* npc = map->FindUserByID(at->second);
    // Leaves before the cursor moves, so the next call tries the same place again.
    if (!hasNpcCharacter(npc) || !cameraManager(parent))
        return;
    ixprobe::getInstance()->traceLevel(446, "摄像机改为锁敌模式成功！item: %d\n", at->second);
    setCam(parent, 1, npc);
    m_cameraTarget = npc;
    ++cycle.cursor;
    // Goes back to the nearest after the last one: with three NPCs the cursor runs 0, 1, 2, 0.
    if (cycle.cursor >= cycle.previous.size() || cycle.cursor >= near.size())
        cycle.cursor = 0;
}

// Only stores the three values and moves no camera; the overload without arguments uses it to keep
// the view it is about to replace.
void KsFsm::SetBossCam(float distance, float pitch, float yaw)
{
    m_bossCam[0] = distance;
    m_bossCam[1] = pitch;
    m_bossCam[2] = yaw;
}

// Turns the camera to the first boss the map reports. Distance, pitch and yaw offset come from
// this machine's scripts, and one that gives no number counts as 0.
void KsFsm::SetBossCam()
{
    auto* map = dynamic_cast<LogicMap*>(m_logicMap.get());
    Item* parent = getParent();
    if (!map || !parent)
        return;
    std::vector<std::pair<int, Item*>> bosses;
    if (map->GetBosses(bosses) == 0 || !bosses.front().second)
        return;
    const int bossId = bosses.front().first;
    Item* boss = bosses.front().second;
    const float bossYaw = scriptNumber(this, "SetBossYaw");
    const float bossDis = scriptNumber(this, "SetBossDis");
    const float bossPitch = scriptNumber(this, "SetBossPitch");
    Item* cam = cameraManager(parent);
    if (!cam)
        return;
    VViewRig::ICcFree* mode = cameraMode(parent, cam);
    if (!mode)
        return;
    cam->fun(kSetChar, script::ARGS(boss));
    D3DXVECTOR3 rotation;
    if (!CGameStatic::getRole_Pos_rote(bossId, nullptr, &rotation))
        return;
    // In radians: turning the boss by some angle lowers the yaw by the same angle. With bossYaw
    // and rotation.y both 0 the result is about 7.85.
    const float yaw = 4.71238911151886f - (bossYaw + rotation.y) + 3.14f;
    // Must come before the three setters, or the view the camera had would be lost.
    SetBossCam(mode->GetDist(), mode->GetPitch(), mode->GetYaw());
    mode->SetDist(bossDis);
    mode->SetPitch(bossPitch);
    mode->SetYaw(yaw);
}

void KsFsm::LookAtRoleById(int roleId)
{
    auto* map = dynamic_cast<LogicMap*>(m_logicMap.get());
    if (!map)
        return;
    // An unknown role needs no check here if the map answers null, since SetCameraTarget ignores a
    // null target.
    SetCameraTarget(map->FindUserByID(roleId));
}

void KsFsm::SetCameraTarget(Item* target)
{
    Item* parent = getParent();
    if (!target)
        return;
    // The target the lock camera frees again when it dies.
    m_cameraTarget = target;
    if (!parent)
        return;
    Item* cam = cameraManager(parent);
    if (!cam || !cameraMode(parent, cam))
        return;
    cam->fun(kSetChar, script::ARGS(target));
}

// Does nothing when the role's position cannot be found, so the body keeps its direction.
void KsFsm::FaceToSomeOne(int roleId)
{
    D3DXVECTOR3 role;
    if (!m_posmgr || !CGameStatic::getRole_Pos_rote(roleId, &role, nullptr))
        return;
    const D3DXVECTOR3 body = bodyPos(m_posmgr);
    // atan2 with x first measures from the z axis towards x; half a turn is taken off and the
    // result made degrees. A role straight along +z gives -180, one along +x gives -90.
    const float yaw = (std::atan2(role.x - body.x, role.z - body.z) - kPi) * 180.0f / kPi;
    m_posmgr->SetRoteAndSync(yaw);
}

// The parent's script picks the role from the value and f. True means that the body was asked to
// face a role of another team; no answer, an answer that is no number or a team mate gives false.
bool KsFsm::FaceRoleIfFoe(script::ScriptObject* value, float f)
{
    Item* parent = getParent();
    if (!parent)
        return false;
    script::ARGS args(value);
    args.add(double(f));
    script::CFUNRESULT r = parent->scriptprc("IsHaveRole", args);
    if (!r.hasValue())
        return false;
    const script::ValueKind kind = r.value()->valueKind();
    if (kind != script::ValueKind::Long && kind != script::ValueKind::Double)
        return false;
    const int role = int(r.value()->to_long());
    if (CGameStatic::IsInSameTeam(m_roleId, role))
        return false;
    FaceToSomeOne(role);
    return true;
}

void KsFsm::FaceRoleIfFoe(int roleId)
{
    // The script side takes an object, so the id is wrapped in one and held until the call is
    // over.
    VREF value(new script::LongObject(long(roleId)));
    FaceRoleIfFoe(value.get(), 0.0f);
}
