// TeamIdCheck: team ids from userscp and the halos they select.
#include "teamidcheck.h"

#include "game/map/logicmap.h"
#include "window.h"

namespace
{
// Records each role's team from the userscp rows and, when a row brings a different team, hands it
// to the body model of the role's character. OnCreated finds the logic map, opens the table,
// subscribes and then replays the rows already present through OnTableDataChang, so stored and
// later rows take the same path. m_teams links the two sides: the handler writes it and
// GetRoleTeamId answers from it.
constexpr char kServerDb[] = "k_g_server.mdb";
} // namespace

LogicMap* TeamIdCheck::logicMap() const
{
    return m_logicMap && !m_logicMap->isDestroyed() ? dynamic_cast<LogicMap*>(m_logicMap.get()) : nullptr;
}

// The map is looked up before the rows are replayed because the replay reaches for it through
// logicMap(). Without a window or a KsLogicMap item the pointer stays null and teams are recorded
// without setting a halo.
void TeamIdCheck::OnCreated()
{
    Item* window = getWindow();
    Item* found = window ? window->find("KsLogicMap", 20) : nullptr;
    VREF asMap = found ? found->QueryInterface("LogicMap") : VREF();
    m_logicMap = dynamic_cast<LogicMap*>(asMap.get());

    m_table = xref<TBDATA::CDBTable>(new TBDATA::CDBTable());
    m_table->SelectAll(kServerDb, "userscp");
    m_table->AddEvent(this);
    // Rows held here: a halo's script may change the table.
    std::vector<xref<TBDATA::CDBRow>> rows;
    for (int i = 0; i < m_table->GetRowCount(); ++i)
        if (xref<TBDATA::CDBRow> row = m_table->GetRow(i))
            rows.push_back(row);
    for (const xref<TBDATA::CDBRow>& row : rows)
        if (row->IsReady())
            OnTableDataChang(m_table.get(), row.get(), -1);
    Item::OnCreated();
}

bool TeamIdCheck::OnDelete()
{
    // Has to come before the table is let go: AddEvent gave it a raw pointer to this item.
    if (m_table)
        m_table->DelEvent(this);
    m_table = nullptr;
    m_logicMap = nullptr;
    return Item::OnDelete();
}

void TeamIdCheck::OnTableDataChang(TBDATA::CDBTable*, TBDATA::CDBRow* row, int kind)
{
    if (kind != -1 || !row || !row->IsReady())
        return;
    const int32_t role = row->GetInt(1);
    TBDATA::CDBRow scp(kServerDb, "rolescp", 0, &role, 0);
    // Column 5 is where TeamUIRowMgr::AddFellow stores the definition id: a role with 100 is
    // followed, one with 101 is not even recorded.
    if (!scp.IsReady() || scp.GetInt(5) > 100)
        return;
    const int32_t team = row->GetInt(3);
    auto found = m_teams.find(role);
    const bool changed = found == m_teams.end() || found->second != team;
    // Recorded before the map and the character are looked up, so GetRoleTeamId also knows roles
    // that have no character on the map.
    m_teams[role] = team;
    if (!changed)
        return;
    LogicMap* map = logicMap();
    if (!map)
        return;
    Item* character = map->FindUserByID(role);
    if (!character || character->isDestroyed())
        return;
    VREF act = character->getVar("bodyact");
    auto* model = dynamic_cast<script::ScrivoObject*>(act.get());
    auto* modelItem = dynamic_cast<Item*>(model);
    // Only a model that is an Item has a destroyed state to test; another script object is called
    // as it is.
    if (model && !(modelItem && modelItem->isDestroyed()))
        model->scriptprc("SetTeamHalo", script::ARGS(long(team)));
}

int32_t TeamIdCheck::GetRoleTeamId(int32_t roleId)
{
    return m_teams[roleId];
}

const script::MemberTable& TeamIdCheck::scriptMemberTable()
{
    using M = script::Members<TeamIdCheck>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<TeamIdCheck, Item>({
        M::method("GetRoleTeamId",
                  [](TeamIdCheck& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(c.GetRoleTeamId(int32_t(a.toLong(0))));
                  })
            .doc("(role id) the team id userscp gave the player, 0 when none"),
    });
    return t;
}
