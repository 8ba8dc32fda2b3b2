#pragma once
// TeamIdCheck ("TeamIdCheck"): follows userscp (k_g_server.mdb) and keeps
// each player's team id; when it changes, the player's body model (the
// "bodyact" variable of the character the logic map holds for the role) is
// told "SetTeamHalo"(team id).
//
// The logic map is held counted and read through the item tree's destroyed
// test: once deleted no halo is set.
#include <cstdint>
#include <map>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class LogicMap;

class TeamIdCheck : public Item, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(TeamIdCheck, "TeamIdCheck", Item, Item)
    SCRIVO_MEMBER_TABLE(TeamIdCheck, Item)

public:
    TeamIdCheck() = default;
    ~TeamIdCheck() override = default;

    void OnCreated() override;
    bool OnDelete() override;
    void OnTableDataChang(TBDATA::CDBTable* table, TBDATA::CDBRow* row, int kind) override;

    // The recorded team id, 0 when none (the role is then recorded with 0).
    int32_t GetRoleTeamId(int32_t roleId);
    LogicMap* logicMap() const;

private:
    xref<TBDATA::CDBTable> m_table;
    std::map<int32_t, int32_t> m_teams;
    script::VREFT<Item> m_logicMap;
};
