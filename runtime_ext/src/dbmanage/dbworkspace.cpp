// DBWorkSpaceItem: keeps a workspace index and selects that workspace before
// each update and tidying of its children.
#include "dbworkspace.h"

#include "scrivomembers.h"

bool DbSelectWorkSpace(int)
{
    return false;
}

void DBWorkSpaceItem::update()
{
    DbSelectWorkSpace(m_nWorkSpaceIndex);
    Item::update();
}

bool DBWorkSpaceItem::__tidy()
{
    DbSelectWorkSpace(m_nWorkSpaceIndex);
    return ItemSystem::__tidy();
}

const script::MemberTable& DBWorkSpaceItem::scriptMemberTable()
{
    using M = script::Members<DBWorkSpaceItem>;
    static const script::MemberTable t = script::MemberTable::make<DBWorkSpaceItem, Item>({
        M::method("SetDBWorkSpaceIndex",
                  [](DBWorkSpaceItem& s, script::MemberArgs& a)
                  {
                      // Without an argument the index stays.
                      if (a.count() > 0)
                          s.m_nWorkSpaceIndex = int(a.toLong(0));
                      return script::Ret::ok();
                  })
            .doc("(index) the database workspace this item's bindings use"),
    });
    return t;
}
