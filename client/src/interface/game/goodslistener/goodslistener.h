#pragma once
// GoodsListener ("GoodsListener"): follows PlayerItems of k_g_goods.mdb and
// fires "GoodsChange" on itself (column 1 of the row) for every whole-row
// change of a row whose owner (64-bit column 2, low 32 bits compared) is
// the watched owner; "GoodsChange"(0) once when created.
#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class GoodsListener : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(GoodsListener, "GoodsListener", Item, Item)
    SCRIVO_MEMBER_TABLE(GoodsListener, Item)

public:
    GoodsListener() = default;
    ~GoodsListener() override = default;

    void OnCreated() override;
    bool OnDelete() override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;
    // Kind 0 sets the owner; other kinds change nothing.
    void SetId(long kind, long id);
    int32_t owner() const { return m_owner; }

private:
    xref<TBDATA::CDBTable> m_table;
    int32_t m_owner = -1;
};
