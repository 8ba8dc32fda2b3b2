// BossMonitor: the boss's rows opened and followed.
#include "bossmonitor.h"

namespace
{
constexpr char kServerDb[] = "k_g_server.mdb";
}

void BossMonitor::StopListening()
{
    // No registration may outlive the rows this monitor lets go.
    if (m_listening)
    {
        if (m_pos)
            m_pos->DelEvent(this);
        if (m_state)
            m_state->DelEvent(this);
    }
    m_listening = false;
}

void BossMonitor::SetBossId(long id)
{
    StopListening();
    const int32_t key = int32_t(id);
    m_pos = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "role_pos_rote", 0, &key, 0));
    m_state = xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, "rolescp", 0, &key, 0));
    if (m_pos->IsValid() && m_state->IsValid())
    {
        m_pos->AddEvent(this, __FILE__, __LINE__);
        m_state->AddEvent(this, __FILE__, __LINE__);
        m_listening = true;
    }
}

void BossMonitor::OnFieldDataChang(TBDATA::CDBRow*, int)
{
    // The rows are held for their listeners elsewhere; nothing to do here.
}

bool BossMonitor::OnDelete()
{
    StopListening();
    m_pos = nullptr;
    return Item::OnDelete();
}

const script::MemberTable& BossMonitor::scriptMemberTable()
{
    using M = script::Members<BossMonitor>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<BossMonitor, Item>({
        M::method("SetBossID",
                  [](BossMonitor& b, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      b.SetBossId(a.toLong(0));
                      // The item's own dispatcher answers the call.
                      return Ret::norun();
                  })
            .doc("(role id) holds the boss's role_pos_rote and rolescp rows open and followed"),
    });
    return t;
}
