// ksSelf: the local player's data and lifecycle (instance, pinned rows,
// update steps, the end of a session on the map) and its message sender.
#include "ksself.h"

#include <cstring>

#include "aicontrolinterface.h"
#include "cs_mapinterface.h"
#include "kscdebug.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "selfitems.h"
#include "util/runtables.h"
#include "window.h"
#include "wininput.h"
#include "wintime.h"
#include "d3dx9math.h"
#include "xio.h"
#include "xmem.h"
#include "xp2pctr.h"

ksSelf* ksSelf::s_pSelf = nullptr;
int g_ViewBattleRoleId = 0;

namespace
{
// The run's watched teammate: the next run's characters, which may come
// before its own character's init, see none.
[[maybe_unused]] const bool viewBattleForgotten = ksc::releaseAtRunEnd([] { g_ViewBattleRoleId = 0; });
} // namespace

using selfitems::itemVar;

// The instance is set only by the first update: constructing a second
// character must leave the first in place, so that its creation is noticed.
ksSelf::ksSelf() = default;

ksSelf::~ksSelf()
{
    if (s_pSelf == this)
        s_pSelf = nullptr;
}

int ksSelf::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == MsgSendInterface::kId)
    {
        *out = static_cast<MsgSendInterface*>(this);
        return 1;
    }
    *out = nullptr;
    return 0;
}

TBDATA::CDBRow* ksSelf::GetSelfPosRote()
{
    return s_pSelf && s_pSelf->m_PosRote.IsReady() ? &s_pSelf->m_PosRote : nullptr;
}

void ksSelf::SendPackage(xmem& buffer)
{
    ServerStep(getParent(), "_tospackage", &buffer);
}

// ---- lifecycle ----

void ksSelf::OnCreated()
{
    KscCharacter::OnCreated();
    m_UserRTMgr.Init();
    if (s_pSelf)
        alert("有两个self产生!");
    s_pSelf = this;
    // The embedded rows are members: a reference of the object's own keeps
    // a release by a holder from freeing them.
    m_SelfDt.AddRef();
    m_PosRote.AddRef();
    m_RoleState.AddRef();
    m_NextChatInfoTime = timeGetTime() + uint32_t(m_ChatInfoInterval);
}

bool ksSelf::OnDelete()
{
    // The battle map switched these collisions on for the player.
    if (m_MapType == 6)
    {
        Window* window = getWindow();
        Item* collision = window ? window->find("PhysVaCollisionSys", 10) : nullptr;
        if (collision && !collision->isDestroyed())
        {
            script::VREFT<Item> keep(collision);
            script::ARGS args(8L, 18L);
            args.add(0L);
            collision->fun("setCollisionFlag", args);
        }
    }
    m_NpcChars.clear();
    if (s_pSelf == this)
        s_pSelf = nullptr;
    if (m_RoleId > 0)
        if (LogicMap* map = GetItemLogicMap(this))
            map->DelUser(m_RoleId);
    if (Item* camera = itemVar(getParent(), "__cam"))
    {
        script::VREFT<Item> keep(camera);
        camera->fun("SetChar", script::ARGS(0L));
    }
    if (m_pP2PItem)
        m_pP2PItem->reset();
    const bool result = KscCharacter::OnDelete();
    CGameStatic::PrintFlowStat();
    CGameStatic::FlowStatStart();
    return result;
}

void ksSelf::OnUpdate(unsigned long updateCount)
{
    KscCharacter::OnUpdate(updateCount);
    ShowPosBox();
    ReportPing();
    if (m_bNearNotify)
        NotifyNearest();
    if (updateCount % 50 == 0)
        FlushChatInfo();
}

void ksSelf::ShowPosBox()
{
    if (!ksc::DebugSwitches().MsgBoxSelfPos || !(GetAsyncKeyState('P') & 0x8000))
        return;
    const int32_t role = m_RoleId;
    TBDATA::CDBRow scp(CGameStatic::kServerDb, "rolescp", 0, &role, 0);
    TBDATA::CDBRow pos(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 0);
    if (!scp.IsReady() || !pos.IsReady())
        return;
    D3DXVECTOR3 origin(0, 0, 0);
    CGameStatic::GetAreaInfo(scp.GetInt(9), nullptr, nullptr, &origin);
    alert("pos= %.2f,%.2f,%.2f, %.2f", double(pos.GetFloat(1) - origin.x), double(pos.GetFloat(2) - origin.y),
          double(pos.GetFloat(3) - origin.z), double(pos.GetFloat(5)) * 180.0 / 3.1416);
}

void ksSelf::ReportPing()
{
    const int64_t now = currentTimeMillis();
    if (m_NextPingTime <= 0 || now < m_NextPingTime)
        return;
    m_NextPingTime = -1;
    if (!m_SelfDt.IsReady())
        return;
    m_NextPingTime = now + kPingInterval;
    Item* parent = getParent();
    XIo* io = parent ? dynamic_cast<XIo*>(parent->getIo()) : nullptr;
    if (!io)
        return;
    m_SelfDt.SetInt(11, io->getPing());
    m_SelfDt.Update();
}

void ksSelf::NotifyNearest()
{
    Item* found = nullptr;
    const int role = m_UserRTMgr.FindNearest(m_RoleId, 2.0f);
    if (role != -1)
    {
        const int user = m_UserRTMgr.GetUserIdByRole(role);
        if (user != -1)
            if (LogicMap* map = GetItemLogicMap(this))
                found = static_cast<CS_MapInterface*>(map)->FindUserByID(user);
    }
    BodyRTInterface* body = nullptr;
    IBeRefObject* referable = nullptr;
    if (found)
    {
        void* out = nullptr;
        if (found->QueryInterface2(BodyRTInterface::kId, &out))
            body = static_cast<BodyRTInterface*>(out);
        out = nullptr;
        if (found->QueryInterface2(IID_IBeRefObject, &out))
            referable = static_cast<IBeRefObject*>(out);
        // A body that cannot be held weakly is not held at all.
        if (!referable)
            body = nullptr;
    }
    // A held body that died reads as none.
    BodyRTInterface* held = m_NearBody.Get();
    if (body == held)
        return;
    if (body)
        if (IAIControl* ai = body->GetIAi())
            ai->OnSelfClose(m_UserId, 0.0f);
    if (held)
        if (IAIControl* ai = held->GetIAi())
            ai->OnSelfLeave(m_UserId, 0.0f);
    m_NearBody = body;
    if (body)
        m_NearBody = referable;
}

// ---- MsgSendInterface ----

void ksSelf::SendToServer(const char* name, xmem* buffer)
{
    ServerStep(getParent(), name, buffer);
}

bool ksSelf::SendToPeers(const char* name, xmem* buffer)
{
    if (!m_pP2PItem)
        return false;
    PeerStep(name, buffer);
    return true;
}

void ksSelf::PeerStep(const char* name, xmem* buffer)
{
    if (!name || !buffer)
        return;
    const int size = int(buffer->getSize());
    SendToPeersImpl(m_pP2PItem.get(), getParent(), name, buffer->getBuf(0, 0), size);
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + size_t(size)), 1);
}

void ksSelf::SendReserved(const char* name, xmem* buffer)
{
    (void)name;
    (void)buffer;
}

bool ksSelf::SendToAll(const char* name, xmem* buffer)
{
    if (m_pP2PItem)
        PeerStep(name, buffer);
    SendToServer(name, buffer);
    return true;
}

uint16_t ksSelf::NextSerial()
{
    return m_MsgSerial++;
}

void ksSelf::SendBeHitMsg(const char* name, xmem* buffer, int targetRoleId, int secondId)
{
    (void)targetRoleId;
    (void)secondId;
    SendToServer(name, buffer);
}
