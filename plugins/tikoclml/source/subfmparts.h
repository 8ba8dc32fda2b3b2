#pragma once
// The three table fillers: friends and friend group names, war-team
// membership and war teams, family membership, families and applications.
#include <string>
#include <vector>

#include "friendsysfillmdbpart.h"

#include "tikoclml_api.h"
// "jiveRoster" into FriendDT through the friend part; "jiveRosterINI" into
// the four friend group names of row 1 of "FriendGroupName".
class TIKOCLML_API SubFMFriendPart : public SubFillMdbInterface
{
public:
    void FillMdb(const std::vector<std::string>& pieces) override;
    void ClearData(const std::string& table) override;

private:
    // The group-name row once written: the database lets a row go with its
    // last reference, and the names must stay for the pages that read them.
    xref<TBDATA::CDBRow> m_groupRow;
};

// "jiveWarTeam" (one row per user, column 3 the user's war team) and
// "jiveWarTeamINI" (one row per war team).
class TIKOCLML_API SubFMWarTeamPart : public SubFillMdbInterface
{
public:
    void FillMdb(const std::vector<std::string>& pieces) override;
    void ClearData(const std::string& table) override;

    const std::vector<xref<TBDATA::CDBRow>>& members() const { return m_members; }
    const std::vector<xref<TBDATA::CDBRow>>& teams() const { return m_teams; }

private:
    std::vector<xref<TBDATA::CDBRow>> m_members;
    std::vector<xref<TBDATA::CDBRow>> m_teams;
};

// "jiveConsortia" (one row per user, column 3 membership, column 2 the
// family), "jiveConsortiaINI" (one row per family) and "jiveConsortiaApply"
// (one row per application; column 6 = 1 is to be announced).
class TIKOCLML_API SubFMFamilyPart : public SubFillMdbInterface
{
public:
    void FillMdb(const std::vector<std::string>& pieces) override;
    void ClearData(const std::string& table) override;

    const std::vector<xref<TBDATA::CDBRow>>& members() const { return m_members; }
    const std::vector<xref<TBDATA::CDBRow>>& families() const { return m_families; }
    const std::vector<xref<TBDATA::CDBRow>>& applications() const { return m_applications; }

    // At most one "ApplyCome" per this many milliseconds, over all fillers.
    static constexpr uint32_t kApplyNoticeGap = 4000;

private:
    std::vector<xref<TBDATA::CDBRow>> m_members;
    std::vector<xref<TBDATA::CDBRow>> m_families;
    std::vector<xref<TBDATA::CDBRow>> m_applications;
};
