// TempFriendCollector: the recent contacts' rows.
#include "tempfriendcollector.h"

#include <cstring>

#include "gamelib/config/myconfig.h"

// Keeps one open row per contact name, in order of arrival. Before opening a row, Add compares the
// name with column 0 of the rows it holds; the comparison is exact, so names that differ in case
// count as two contacts. A row that is not valid is not listed, so adding the same name again
// makes another attempt.
void TempFriendCollector::Add(const char* name)
{
    if (!name)
        return;
    for (const xref<TBDATA::CDBRow>& row : m_rows)
    {
        const char* listed = row->GetString(0);
        if (listed && std::strcmp(listed, name) == 0)
            return;
    }
    xref<TBDATA::CDBRow> row(new TBDATA::CDBRow(ksc::kGameUiDb, "TempFriend", 0, name, 1));
    if (row->IsValid())
        m_rows.push_back(row);
}

bool TempFriendCollector::OnDelete()
{
    m_rows.clear();
    return Item::OnDelete();
}

const script::MemberTable& TempFriendCollector::scriptMemberTable()
{
    using M = script::Members<TempFriendCollector>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<TempFriendCollector, Item>({
        M::method("Add",
                  [](TempFriendCollector& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      // An argument without a value adds nothing, yet the call still succeeds;
                      // only a call with no argument is an error.
                      if (a.has(0))
                          c.Add(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  })
            .doc("(name) adds the name to the recent contacts"),
    });
    return t;
}
