// ksNpc: the agent role and the NPC's sender, the hooks between the NPC and
// its brain, opening and closing the NPC's AI and physics with the local
// player's area, and its death.
#include <cstdio>
#include <cstring>
#include <string>

#include "cs_mapinterface.h"
#include "fsminterface.h"
#include "game/npc/ksnpc.h"
#include "gamelib/cbody/gamebody/cgamebody.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "posmgrinterface.h"
#include "scriptvalue.h"
#include "soundmanagerinterface.h"
#include "xmem.h"

namespace
{
constexpr const char* kServerDb = CGameStatic::kServerDb;

Item* itemVar(Item* parent, const char* name)
{
    script::ScriptObject* o = parent ? parent->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    VREF asItem = o->QueryInterface("Item");
    Item* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}

// Whether the role is a player character (rolessvp column 14 is 1).
bool isPlayer(int32_t role)
{
    TBDATA::CDBRow row(kServerDb, "rolessvp", 0, &role, 0);
    return row.IsValid() && row.GetInt(14) == 1;
}
} // namespace

// ---- the sender ----

void ksNpc::ServerSend(const char* name, const void* data, int size)
{
    xmem buffer(__FILE__, __LINE__, "ksNpc::ServerSend", size_t(size > 0 ? size : 1), 64);
    if (size > 0)
        buffer.append(data, size_t(size));
    ServerStep(getParent(), name, &buffer);
}

void ksNpc::SendToServer(const char* name, xmem* buffer)
{
    if (m_bAgent && m_Mode == 0)
        ServerStep(getParent(), name, buffer);
}

bool ksNpc::SendToPeers(const char* name, xmem* buffer)
{
    if (!m_pPeerCtl || !name || !buffer)
        return false;
    const int size = int(buffer->getSize());
    SendToPeersImpl(m_pPeerCtl.get(), getParent(), name, buffer->getBuf(0, 0), size);
    CGameStatic::FlowStatAdd(uint32_t(std::strlen(name) + size_t(size)), 1);
    return true;
}

bool ksNpc::SendToAll(const char* name, xmem* buffer)
{
    if (!CanSend())
        return false;
    if (m_pPeerCtl)
        SendToPeers(name, buffer);
    ServerStep(getParent(), name, buffer);
    return true;
}

void ksNpc::SendBeHitMsg(const char* name, xmem* buffer, int targetRoleId, int secondId)
{
    (void)secondId;
    if (!m_bHitFilter || targetRoleId <= 0)
    {
        SendToServer(name, buffer);
        return;
    }
    // The local player's own hits go out from every client that sees them.
    if (targetRoleId == CGameBody::SelfRoleId())
    {
        ServerStep(getParent(), name, buffer);
        return;
    }
    // Another player's client reports the hits on that player.
    if (isPlayer(targetRoleId))
        return;
    SendToServer(name, buffer);
}

void ksNpc::SendPackage(xmem& buffer)
{
    if (CanSend())
        ServerStep(getParent(), "_tospackage", &buffer);
}

void ksNpc::ReqFixAgent()
{
    const int32_t self = CGameBody::SelfRoleId();
    if (m_Mode != 0 || self < 1)
        return;
    ServerSend("FixAgent", &self, 4);
}

void ksNpc::ReqDel(int32_t id)
{
    xmem buffer(__FILE__, __LINE__, "ksNpc::ReqDel", 4, 16);
    buffer.append(&id, 4);
    SendToServer("ReqDel", &buffer);
}

// ---- the brain ----

void ksNpc::FightSound(bool on)
{
    if (!m_bFightSound)
        return;
    Item* sound = itemVar(getParent(), "bodysndmgr");
    void* out = nullptr;
    if (sound)
        sound->QueryInterface2(SoundManagerInterface::kId, &out);
    if (auto* manager = static_cast<SoundManagerInterface*>(out))
        manager->SetFightSound(m_InitData.roleId, on);
}

void ksNpc::AIOnFt(bool on)
{
    if (on && m_FightState == 1)
        return;
    FightSound(on);
    if (m_bAgent)
    {
        const uint8_t flag = on ? 1 : 0;
        ServerSend("AIOnFt", &flag, 1);
    }
    m_FightState = on ? 1 : 0;
}

bool ksNpc::AskSelfThink(uint8_t a, uint8_t b)
{
    m_ThinkText.clear();
    Item* brain = itemVar(getParent(), "_ai");
    if (!brain)
        return false;
    script::VREFT<Item> keep(brain);
    m_ThinkText = kThinkPlaceholder;
    script::CFUNRESULT r = brain->fun(script::idOf("SelfThink"), script::ARGS(long(a), long(b)));
    if (r.isError())
        return false;
    if (r.hasValue())
        m_ThinkText = std::string(r.value()->to_string().str());
    return true;
}

void ksNpc::SelfThink(int32_t flags)
{
    const bool was = m_bAgent;
    const bool role = flags & 1;
    const bool handOver = (flags & 3) == 3;
    if (!role)
        m_bAgent = false;
    else if (!handOver)
        m_bAgent = true;
    if (m_bAgent != was)
    {
        if (m_pMapIf)
            m_pMapIf->AreaEvent(m_InitData.roleId, 0);
        if (m_ShareDt.rolescp.IsValid())
            m_ShareDt.rolescp.SetBOOL(19, m_bAgent);
        AskSelfThink(m_bAgent, 0);
    }
    if (handOver)
    {
        AskSelfThink(1, 1);
        if (m_ThinkText.size() > 1)
        {
            char payload[4 + 33] = {};
            const int32_t self = CGameBody::SelfRoleId();
            std::memcpy(payload, &self, 4);
            std::memcpy(payload + 4, m_ThinkText.data(), m_ThinkText.size() < 32 ? m_ThinkText.size() : 32);
            ServerSend("DelegOK", payload, int(sizeof payload));
        }
    }
}

// ---- death ----

void ksNpc::OnDead()
{
    if (!m_bDead)
    {
        scriptprc("OnDead", script::ARGS());
        m_bDead = true;
        FightSound(false);
    }
    KscCharacter::OnDead();
}

// ---- area changes ----

bool ksNpc::NPCChgArea(int32_t area, int32_t objectId)
{
    const int32_t self = CGameBody::SelfRoleId();
    TBDATA::CDBRow scp(kServerDb, "rolescp", 0, &self, 0);
    if (!scp.IsValid())
        return false;
    const int32_t playerArea = scp.GetInt(9);
    if (IsOpenAINpc(objectId) && area == m_AreaId)
    {
        m_OpenAIArea = area;
        ReceiveChgArea(m_AreaId);
    }
    else if (playerArea == m_AreaId)
        ReceiveChgArea(m_AreaId);
    else
        ReceiveChgArea(-1);
    return true;
}

void ksNpc::ReceiveChgArea(int32_t playerArea)
{
    const int32_t n = m_AreaId;
    const int32_t traceArea = m_InitData.area;
    const int32_t role = m_InitData.roleId;
    ixprobe* probe = ixprobe::getInstance();
    if (playerArea == n || n == m_OpenAIArea)
    {
        if (m_pPosMgr)
        {
            float x = 0, y = 0, z = 0;
            m_pPosMgr->GetPos(&x, &y, &z);
            const float drop = y - m_InitData.pos[1];
            if (drop > 200.0f || drop < -200.0f)
            {
                const D3DXVECTOR3 spawn(m_InitData.pos[0], m_InitData.pos[1], m_InitData.pos[2]);
                m_pPosMgr->SetPosImm(&spawn);
            }
        }
        if (m_pFsm)
        {
            m_pFsm->OnAIState(1);
            m_pFsm->SetAIOpen(1);
        }
        if (m_NameKeyA < 0 || m_bResShown)
        {
            probe->trace("KsNpc:MyChgArea 与玩家所在区域相同，打开AI和物理 区域ID:[%d] userid:[%d]\n",
                         traceArea, role);
            ShowHide(true, IsBoss());
        }
        return;
    }
    const int hideMode = playerArea == -2 ? 2 : 1;
    if (!m_bAgent)
    {
        ShowHide(false, IsBoss());
        if (m_pFsm && !m_bDead)
        {
            m_pFsm->OnAIState(0);
            m_pFsm->SwitchState(1);
            m_pFsm->SetAIOpen(0);
        }
        probe->trace(
            "KsNpc:MyChgArea 与玩家所在区域不同，并且不是本机代理，关闭AI和物理 区域ID:[%d] userid:[%d]\n",
            traceArea, role);
        return;
    }
    if (IsBoss())
    {
        if (m_pFsm)
            m_pFsm->OnAIState(1);
        ShowHide(false, hideMode);
        probe->trace("KsNpc:MyChgArea 与玩家所在区域不同，是本机代理，并且是BOSS，打开AI和物理 区域ID:[%d] "
                     "userid:[%d]\n",
                     traceArea, role);
        return;
    }
    // The area's number goes into the query as a number, never as text.
    char sql[64];
    std::snprintf(sql, sizeof sql, "SELECT * FROM rolescp WHERE area=%d", int(n));
    TBDATA::CDBTable roles;
    roles.Select(kServerDb, sql);
    const int count = roles.GetRowCount();
    for (int i = 0; i < count; ++i)
        if (xref<TBDATA::CDBRow> row = roles.GetRow(i); row && isPlayer(row->GetInt(0)))
        {
            if (m_pFsm)
                m_pFsm->OnAIState(1);
            ShowHide(false, hideMode);
            probe->trace(
                "KsNpc:MyChgArea 与玩家所在区域不同，是本机代理，不是BOSS，区域里有玩家，打开AI和物理 "
                "区域ID:[%d] userid:[%d]\n",
                traceArea, role);
            return;
        }
    if (m_pFsm && !m_bDead)
    {
        m_pFsm->OnAIState(0);
        m_pFsm->SwitchState(1);
    }
    ShowHide(false, 0);
    probe->trace(
        "KsNpc:MyChgArea 与玩家所在区域不同，是本机代理，不是BOSS，区域里没有玩家，关闭AI和物理 区域ID:[%d] "
        "userid:[%d]",
        traceArea, role);
}
