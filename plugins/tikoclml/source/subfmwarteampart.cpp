/*
 * Stores war-team membership and team records as kept rows, and reports to the owner when the
 * player's own record says whether there is a team. The value of a record's first pair is the row
 * key.
 */
#include <cstdlib>

#include "friendtables.h"
#include "subfmparts.h"
#include "subfmrows.h"

namespace
{
constexpr char kMembers[] = "jiveWarTeam";
constexpr char kTeams[] = "jiveWarTeamINI";
constexpr PseudoField kMemberMap[] = {{1000, 16}, {1001, 17}};
constexpr int kMembership = 3;
constexpr int kTeamMark = 4;

} // namespace

void SubFMWarTeamPart::FillMdb(const std::vector<std::string>& pieces)
{
    if (pieces.size() < 3)
        return;
    const int32_t key = static_cast<int32_t>(std::strtol(pieces[2].c_str(), nullptr, 10));
    if (pieces[0] == kMembers)
    {
        xref<TBDATA::CDBRow> row = subfm::WriteKeptRow(kMembers, key, pieces, kMemberMap, 2, m_members);
        // A record that leaves out the membership field is stored silently, since the column would
        // only repeat what was known before.
        if (!row || key != m_userId || !subfm::NamesField(pieces, kMembership))
            return;
        if (row->GetInt(kMembership) == 0)
        {
            if (!notifyOwner("NoWarTeam"))
                return;
            // Only the membership column is reset here: the member rows stay in the list and the
            // teams are untouched until ClearData runs.
            subfm::ZeroColumn(m_members, kMembership);
        }
        else
            notifyOwner("HaveWarTeam");
        return;
    }
    if (pieces[0] == kTeams)
    {
        subfm::WriteKeptRow(kTeams, key, pieces, nullptr, 0, m_teams);
    }
}

void SubFMWarTeamPart::ClearData(const std::string& table)
{
    if (table.empty() || table == kMembers)
    {
        subfm::ZeroColumn(m_members, kMembership);
        m_members.clear();
    }
    if (table.empty() || table == kTeams)
    {
        subfm::ZeroColumn(m_teams, kTeamMark);
        m_teams.clear();
    }
}
