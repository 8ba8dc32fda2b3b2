// GoodsListener: the owner's item rows followed.
#include "goodslistener.h"

void GoodsListener::OnCreated()
{
    m_table = xref<TBDATA::CDBTable>(new TBDATA::CDBTable("k_g_goods.mdb", "PlayerItems", true));
    // OnDelete undoes this registration; between the two, changes to the table's rows arrive at
    // OnTableDataChang.
    m_table->AddEvent(this, __FILE__, __LINE__);
    // The page's GoodsChange procedure may delete the item, so a counted hold spans the call.
    script::VREFT<GoodsListener> keep(this);
    scriptprc("GoodsChange", script::ARGS(0L));
}

void GoodsListener::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind)
{
    if (kind != -1 || !row)
        return;
    // The 64-bit owner is cut to its low 32 bits before the test: 4294967301 (2^32 + 5) matches a
    // watched owner of 5. Until SetId has run with kind 0, m_owner is -1.
    if (int32_t(uint32_t(uint64_t(row->GetBigInt(2)))) != m_owner)
        return;
    script::VREFT<GoodsListener> keep(this);
    scriptprc("GoodsChange", script::ARGS(long(row->GetInt(1))));
}

void GoodsListener::SetId(long kind, long id)
{
    if (kind == 0)
        m_owner = int32_t(id);
}

bool GoodsListener::OnDelete()
{
    if (m_table)
    {
        // Unregistered while the table is still held; once the reference is dropped there is no
        // pointer left to call DelEvent on.
        m_table->DelEvent(this);
        m_table = nullptr;
    }
    return Item::OnDelete();
}

const script::MemberTable& GoodsListener::scriptMemberTable()
{
    using M = script::Members<GoodsListener>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<GoodsListener, Item>({
        M::method("SetId",
                  [](GoodsListener& g, MemberArgs& a)
                  {
                      if (a.count() < 2)
                          return Ret::err();
                      g.SetId(a.toLong(0), a.toLong(1));
                      return Ret::ok();
                  })
            .doc("(kind, owner id) kind 0 sets the owner whose PlayerItems rows raise GoodsChange"),
        M::event("GoodsChange",
                 "(count column of the changed row; 0 when created) an owner's item row changed"),
    });
    return t;
}
