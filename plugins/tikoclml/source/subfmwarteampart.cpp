#include <cstdlib>

#include "friendtables.h"
#include "subfmparts.h"

namespace
{
constexpr char kMembers[] = "jiveWarTeam";
constexpr char kTeams[] = "jiveWarTeamINI";
constexpr PseudoField kMemberMap[] = {{1000, 16}, {1001, 17}};
constexpr int kMembership = 3;
constexpr int kTeamMark = 4;

// Whether a complete pair of the record names the field.
bool namesField(const std::vector<std::string>& pieces, int field)
{
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        if (std::strtol(pieces[i].c_str(), nullptr, 10) == field)
            return true;
    return false;
}

void resetAll(std::vector<xref<TBDATA::CDBRow>>& rows, int column)
{
    for (xref<TBDATA::CDBRow>& row : rows)
    {
        row->SetInt(column, 0);
        row->Update();
    }
}
} // namespace

void SubFMWarTeamPart::FillMdb(const std::vector<std::string>& pieces)
{
    if (pieces.size() < 3)
        return;
    const int32_t key = static_cast<int32_t>(std::strtol(pieces[2].c_str(), nullptr, 10));
    if (pieces[0] == kMembers)
    {
        xref<TBDATA::CDBRow> row = friendtables::OpenKeyRow(friendtables::kServerDb, kMembers, key, true);
        if (!row->IsValid())
            return;
        WriteRowFields(pieces, row, kMemberMap, 2);
        m_members.push_back(row);
        if (key != m_userId || !namesField(pieces, kMembership))
            return;
        if (row->GetInt(kMembership) == 0)
        {
            if (!notifyOwner("NoWarTeam"))
                return;
            resetAll(m_members, kMembership);
        }
        else
            notifyOwner("HaveWarTeam");
        return;
    }
    if (pieces[0] == kTeams)
    {
        xref<TBDATA::CDBRow> row = friendtables::OpenKeyRow(friendtables::kServerDb, kTeams, key, true);
        if (!row->IsValid())
            return;
        WriteRowFields(pieces, row, nullptr, 0);
        m_teams.push_back(row);
    }
}

void SubFMWarTeamPart::ClearData(const std::string& table)
{
    if (table.empty() || table == kMembers)
    {
        resetAll(m_members, kMembership);
        m_members.clear();
    }
    if (table.empty() || table == kTeams)
    {
        resetAll(m_teams, kTeamMark);
        m_teams.clear();
    }
}
