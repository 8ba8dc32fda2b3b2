// Row conditions: groups of column tests over the row of a key, as the buff
// code counts buffs of a type.
#include "gamestatic.h"

int CGameStatic::MatchCondGroup(const TBDATA::CDBTable* table, const CondGroup& group, int key)
{
    if (group.empty() || !table)
        return 0;
    const int32_t k = key;
    xref<TBDATA::CDBRow> row = table->GetDbRow(0, &k);
    if (!row || !row->IsValid())
        return 0;
    for (const Cond& c : group)
    {
        const int32_t value = row->GetInt(c.column);
        if ((c.op == '=' && value != c.value) || (c.op == '!' && value == c.value))
            return 0;
    }
    return 1;
}

int CGameStatic::MatchCondGroups(const TBDATA::CDBTable* table, const std::vector<CondGroup>& groups, int key)
{
    for (const CondGroup& group : groups)
        if (MatchCondGroup(table, group, key))
            return 1;
    return 0;
}
