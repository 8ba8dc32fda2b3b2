// ksSelf: the local player's data and lifecycle (instance, pinned rows,
// update steps, the end of a session on the map) and its message sender.
#include "ksself.h"

#include <cstring>

#include "aicontrolinterface.h"
#include "config/dbgconfig.h"
#include "cs_mapinterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "window.h"
#include "wininput.h"
#include "wintime.h"
#include "xio.h"
#include "xmem.h"
#include "xp2pctr.h"

ksSelf* ksSelf::s_pSelf = nullptr;
int g_ViewBattleRoleId = 0;

namespace
{
// The item a script variable of the parent holds, or null.
[[maybe_unused]] Item* itemVar(Item* parent, const char* name)
{
    script::ScriptObject* o = parent ? parent->getObjectOfValue(name) : nullptr;
    if (!o)
        return nullptr;
    VREF asItem = o->QueryInterface("Item");
    Item* item = dynamic_cast<Item*>(asItem.get());
    return item && !item->isDestroyed() ? item : nullptr;
}
} // namespace

ksSelf::ksSelf()
{
    // An instance only from its first update on.
    s_pSelf = nullptr;
}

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
}

bool ksSelf::OnDelete()
{
    return KscCharacter::OnDelete();
}

void ksSelf::OnUpdate(unsigned long updateCount)
{
    KscCharacter::OnUpdate(updateCount);
    if (updateCount % 50 == 0)
        FlushChatInfo();
}

void ksSelf::ShowPosBox() {}

void ksSelf::ReportPing() {}

void ksSelf::NotifyNearest() {}

// ---- MsgSendInterface ----

void ksSelf::SendToServer(const char* name, xmem* buffer)
{
    ServerStep(getParent(), name, buffer);
}

bool ksSelf::SendToPeers(const char* name, xmem* buffer)
{
    (void)name;
    (void)buffer;
    return false;
}

void ksSelf::SendReserved(const char* name, xmem* buffer)
{
    (void)name;
    (void)buffer;
}

bool ksSelf::SendToAll(const char* name, xmem* buffer)
{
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
