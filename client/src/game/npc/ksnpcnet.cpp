// ksNpc: the server messages of an NPC, and on the clients that are not the
// NPC's agent the agent's position, rotation and state frames.
//
// Payloads are outside input (the frames come from another client): each
// reader checks the length before it reads, a message without its fields
// changes nothing, and a frame whose place or rotation is not a finite
// number is dropped, so that no body is moved to it.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "aicontrolinterface.h"
#include "aidatasetinterface.h"
#include "d3dx9math.h"
#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "game/npc/ksnpc.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "game/user/iddispatch.h"
#include "gamelib/fsm/ksstatebase.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "physbody.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "soundmanagerinterface.h"
#include "window.h"

namespace
{
enum Message
{
    mUpdateRes,
    mNoRes,
    mTeachTriger,
    mSMonitorBoss,
    mEMonitorBoss,
    mNpcInit2,
    mK,
    mAIOnFt,
    mSelfThink,
    mAIActStepChgArea,
    mToArea,
    mDestroy,
    // By role: on the agent, then on the others.
    mServerset,
    mSyncPos,
    mSyncRotation,
    mM0,
    mCount
};
constexpr std::array<const char*, mCount> kNames = {
    "UpdateRes", "NoRes",   "_stocTeachTriger", "_stocSMonitorBoss", "_stocEMonitorBoss",
    "NpcInit2",  "K",       "AIOnFt",           "SelfThink",         "AIActStepChgArea",
    "ToArea",    "Destroy", "stocServerset",    "_stocSyncPos",      "_stocSyncRotation",
    "M0"};
constexpr std::array<int, mCount> kIds = []
{
    std::array<int, mCount> ids{};
    for (size_t i = 0; i < mCount; ++i)
        ids[i] = script::idOf(kNames[i]);
    return ids;
}();
constexpr ksc::IdDispatch<mCount> kDispatch(kIds);

template <class T> T readAt(const char* data, int offset)
{
    T v;
    std::memcpy(&v, data + offset, sizeof v);
    return v;
}

float halfAt(const char* data, int offset)
{
    const D3DXFLOAT16 h = readAt<D3DXFLOAT16>(data, offset);
    float f = 0;
    D3DXFloat16To32Array(&f, &h, 1);
    return f;
}

bool finite3(const float* v)
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

Item* live(Item* item)
{
    return item && !item->isDestroyed() ? item : nullptr;
}

Item* inWindow(Item* who, const char* name, int depth)
{
    Window* window = who ? who->getWindow() : nullptr;
    return window ? live(window->find(name, depth)) : nullptr;
}

// The rotation of the body's position script, when the group has one.
void netRotation(Item* parent, float angle)
{
    if (Item* posmgr = parent ? live(parent->find("POSMGR", 0)) : nullptr)
    {
        script::VREFT<Item> keep(posmgr);
        script::ARGS args;
        args.add(double(angle));
        posmgr->fun("npcnetrot", args);
    }
}
} // namespace

std::span<const int> ksNpc::netFunIds()
{
    return kIds;
}

long ksNpc::netFun(int id, const char* data, IOMSG* msg)
{
    const int which = kDispatch.indexOf(id);
    if (which >= mServerset || which == kDispatch.kNone)
    {
        // By role. The agent sends the frames and the other players'
        // messages, so it hands the rest past them to the character base;
        // elsewhere the other players' handler takes the rest, though never
        // the state frame, whose layout and serial rule are the NPC's.
        if (m_bAgent)
        {
            if (which != mServerset)
                return KscCharacter::netFun(id, data, msg);
        }
        else if (which != mSyncPos && which != mSyncRotation && which != mM0)
            return ksChat::netFun(id, data, msg);
    }
    const int size = data && msg && msg->length > 0 ? msg->length : 0;
    script::VREFT<ksNpc> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    const bool fromServer = FromGameConnection(msg);
    switch (Message(which))
    {
    case mUpdateRes:
    case mNoRes:
        if (parent)
            parent->scriptprc("Show_Hide", script::ARGS(which == mUpdateRes ? 1L : 0L));
        m_bResShown = which == mUpdateRes;
        return 1;
    case mTeachTriger:
        if (size >= 4 && m_pFsm)
        {
            const int32_t v = readAt<int32_t>(data, 0);
            if (v == 1)
                m_pFsm->SendAIEvent("BossOut");
            else if (v == 2)
                m_pFsm->SendAIEvent("BossLull");
        }
        return 1;
    case mSMonitorBoss:
    case mEMonitorBoss:
    {
        if (size < 4)
            return 1;
        const int32_t bossId = readAt<int32_t>(data, 0);
        Item* map = inWindow(this, "BigMap", 20);
        Item* self = inWindow(this, "selfcharacter", 20);
        script::VREFT<Item> keepMap(map), keepSelf(self);
        if (which == mSMonitorBoss)
        {
            if (size < 8 || !parent || parent->getObjectType() != 4)
                return 1;
            if (map)
                map->scriptprc("MonitorBoss", script::ARGS(long(bossId), long(readAt<int32_t>(data, 4))));
        }
        else if (map)
            map->scriptprc("DelMonitorBoss", script::ARGS(long(bossId)));
        if (self)
            self->fun("SetMBossID", script::ARGS(long(bossId)));
        return 1;
    }
    case mNpcInit2:
        NpcInit2(data, size, fromServer);
        return 1;
    case mK:
    {
        NpcInitData record;
        if (NpcInitData::Read(data, size, &record))
            NpcInit(&record, fromServer);
        else
            ixprobe::getInstance()->trace("ksNpc::netFun: K short or bad record (%d bytes), refused\n", size);
        return 1;
    }
    case mAIOnFt:
        if (size >= 1 && !m_bAgent)
            static_cast<IAIEvent*>(this)->AIOnFt(data[0] != 0);
        return 1;
    case mSelfThink:
        if (size >= 4)
            SelfThink(readAt<int32_t>(data, 0));
        return 1;
    case mAIActStepChgArea:
    {
        if (m_bAgent || size < 24)
            return 1;
        float pos[3] = {readAt<float>(data, 8), readAt<float>(data, 12), readAt<float>(data, 16)};
        const float f = readAt<float>(data, 20);
        if (!finite3(pos))
            return 1;
        if (IAIControl* ai = GetAIControl())
            ai->SetMoveGoal(readAt<int32_t>(data, 0), readAt<int32_t>(data, 4), pos, f);
        return 1;
    }
    case mToArea:
        ToArea(data, size);
        return 1;
    case mDestroy:
        if (m_pPhysics)
            m_pPhysics->IPhy_SetRad(0.0f);
        return 1;
    case mServerset:
    {
        // Only the agent gets here.
        if (m_ShareDt.rolescp.GetBOOL(14) || !m_pFsm || !size)
            return 1;
        const std::string text(data, strnlen(data, size_t(size)));
        m_pFsm->SwitchState(std::atoi(text.c_str()));
        return 1;
    }
    case mSyncPos:
        ApplySyncPos(data, size);
        return 1;
    case mSyncRotation:
        ApplySyncRotation(data, size);
        return 1;
    case mM0:
        ApplyStateFrame(data, size);
        return 1;
    case mCount:
        break;
    }
    return KscCharacter::netFun(id, data, msg);
}

void ksNpc::ToArea(const char* data, int length)
{
    if (length < 16)
        return;
    const float pos[3] = {readAt<float>(data, 4), readAt<float>(data, 8), readAt<float>(data, 12)};
    if (!finite3(pos))
    {
        ixprobe::getInstance()->trace("ksNpc::ToArea: place not finite, dropped\n");
        return;
    }
    const int32_t area = SetPosInArea(readAt<int32_t>(data, 0), pos[0], pos[1], pos[2]);
    if (m_pSoundMgr)
        m_pSoundMgr->SetScene(area);
    IAIControl* ai = GetAIControl();
    if (m_bAgent && ai)
    {
        ai->CheckTimer();
        ai->EnterArea(m_AreaId);
    }
    FightSound(false);
    if (LogicMap* map = GetItemLogicMap(this))
        if (Item* scene = map->GetMapScene(area))
        {
            auto* mapScene = dynamic_cast<MapScene*>(scene);
            if (Item* manager = mapScene ? mapScene->GetPhyMgr() : nullptr; manager && ai)
                ai->SetPhysicsManager(manager);
            if (Item* world = live(scene->find("AIEWorld", 0)); world && m_pAIData)
                m_pAIData->SetAIWorld(world);
        }
    if (Item* group = getGroup())
        group->funtoallsub("NPCChgArea", script::ARGS(long(m_AreaId), long(m_InitData.objectId)), nullptr, 0);
}

void ksNpc::ApplySyncPos(const char* data, int length)
{
    if (length < 13)
        return;
    const float pos[3] = {readAt<float>(data, 0), readAt<float>(data, 4), readAt<float>(data, 8)};
    const uint8_t mode = readAt<uint8_t>(data, 12);
    ixprobe* probe = ixprobe::getInstance();
    if (!finite3(pos))
    {
        probe->trace("【Sync】ksNpcPos not finite (%i), dropped\n", int(m_InitData.roleId));
        return;
    }
    if (mode)
    {
        if (m_pFsm)
            m_pFsm->SyncPosIp(pos[0], pos[1], pos[2]);
    }
    else if (m_pPhysics)
        m_pPhysics->IPhy_SetPos(D3DXVECTOR3(pos[0], pos[1], pos[2]));
    probe->trace("【Sync】ksNpcPos (%f,%f,%f)(%i)\n", double(pos[0]), double(pos[1]), double(pos[2]),
                 int(m_InitData.roleId));
    probe->traceLevel(70000, "【Sync】ksNpc SyncPos(%f,%f,%f)(%i)(%i)\n", double(pos[0]), double(pos[1]),
                      double(pos[2]), int(mode), int(m_InitData.roleId));
}

void ksNpc::ApplySyncRotation(const char* data, int length)
{
    if (length < 2)
        return;
    const float angle = halfAt(data, 0);
    if (!std::isfinite(angle))
    {
        ixprobe::getInstance()->trace("【Sync】ksNpc SyncRot not finite (%i), dropped\n",
                                      int(m_InitData.roleId));
        return;
    }
    netRotation(getParent(), angle);
    ixprobe::getInstance()->traceLevel(70000, "【Sync】ksNpc SyncRot(%f)(%i)\n", double(angle),
                                       int(m_InitData.roleId));
}

bool ksNpc::ApplyStateFrame(const char* data, int length)
{
    ixprobe* probe = ixprobe::getInstance();
    const int role = m_InitData.roleId;
    NpcStateFrame f;
    if (!NpcStateFrame::Read(data, length, &f))
    {
        probe->trace("【SyncNpc】M0(%i) bad frame (%d bytes), dropped\n", role, length);
        return false;
    }
    probe->trace("【SyncNpc】M0(%i) Recv(%hu, %hu)\n", role, f.serial, m_MsgSerial);
    if (m_MsgSerial == 0)
        m_MsgSerial = f.serial;
    if (f.serial != m_MsgSerial)
    {
        probe->trace("【SyncNpc】M0(%i) Throw(%hu, %hu)\n", role, f.serial, m_MsgSerial);
        return false;
    }
    probe->trace("【SyncNpc】M0(%i) Pass(%hu)\n", role, f.serial);
    ++m_MsgSerial;
    D3DXVECTOR3 now(0, 0, 0);
    if (m_pPhysics)
        m_pPhysics->IPhy_GetPos(&now);
    probe->trace("【Sync】ksNpc_State (%f,%f,%f->%f,%f,%f)(%i)(%i)\n", double(now.x), double(now.y),
                 double(now.z), double(f.pos[0]), double(f.pos[1]), double(f.pos[2]), int(f.state), role);
    probe->traceLevel(70000, "【Sync】ksNpc SyncState(%i)(%f,%f,%f->%f,%f,%f)(%i)\n", int(f.state),
                      double(now.x), double(now.y), double(now.z), double(f.pos[0]), double(f.pos[1]),
                      double(f.pos[2]), role);
    if (m_pFsm)
    {
        m_pFsm->SwitchState(f.state);
        // The agent's offset scales of the state, so that its offset
        // timelines move the body here as far as there.
        if (KsStateBase* state = m_pFsm->GetCurState())
            state->SetOffsetScales(f.actA, f.actB, 1.0f);
        CGameBody* self = CGameBody::SelfBody();
        const int32_t playerArea = self ? self->GetAreaId() : 0;
        if (m_AreaId == playerArea)
            m_pFsm->SyncPosIp(f.pos[0], f.pos[1], f.pos[2]);
        else if (m_pPosMgr)
        {
            const D3DXVECTOR3 at(f.pos[0], f.pos[1], f.pos[2]);
            m_pPosMgr->SetPosImm(&at);
        }
    }
    netRotation(getParent(), f.rot);
    return true;
}
