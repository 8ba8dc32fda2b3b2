#pragma once
// BossMonitor ("BossMonitor"): holds one boss's two server rows open and
// listens to them: its role_pos_rote row and its rolescp row of
// k_g_server.mdb, both keyed by the role id in column 0. The handler does
// nothing: the rows stay open and followed while the monitor lives.
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class BossMonitor : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(BossMonitor, "BossMonitor", Item, Item)
    SCRIVO_MEMBER_TABLE(BossMonitor, Item)

public:
    BossMonitor() = default;
    ~BossMonitor() override = default;

    // Lets the rows held go (and its listener on them), then opens and
    // follows the boss's two rows when both exist.
    void SetBossId(long id);
    void OnCreated() override {}
    bool OnDelete() override;
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    TBDATA::CDBRow* positionRow() const { return m_pos.get(); }
    TBDATA::CDBRow* stateRow() const { return m_state.get(); }

private:
    void StopListening();

    xref<TBDATA::CDBRow> m_pos;
    xref<TBDATA::CDBRow> m_state;
    // Whether the listener stands on both rows.
    bool m_listening = false;
};
