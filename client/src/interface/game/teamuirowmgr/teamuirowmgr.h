#pragma once
// TeamUIRowMgr ("TeamUIRowMgr"): every team member its scripts announce has
// its rows in the local rolescp, rolessvp and rolesvp (k_g_server.mdb),
// made when missing, with the few columns the team panel shows, and kept
// open while the member is listed.
#include <cstdint>
#include <map>

#include "item.h"
#include "scrivomembers.h"
#include "tbdata.h"

class TeamUIRowMgr : public Item
{
    LUMO_SCRIPT_CLASS(TeamUIRowMgr, "TeamUIRowMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(TeamUIRowMgr, Item)

public:
    TeamUIRowMgr() = default;
    ~TeamUIRowMgr() override = default;

    // Nothing to do per frame.
    void OnCreat() override;
    bool OnDelete() override;

    // A null name leaves the name column as it is.
    void AddFellow(int32_t roleId, int32_t definition, const char* name, int32_t level, int32_t value);
    // The rows go as they are.
    void DelAllFellow() { m_fellows.clear(); }
    size_t fellowCount() const { return m_fellows.size(); }

private:
    struct Rows
    {
        xref<TBDATA::CDBRow> scp, svp, ssvp;
    };
    std::map<int32_t, Rows> m_fellows;
};
