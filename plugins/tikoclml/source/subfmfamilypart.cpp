/*
 * Stores member, family and application records as kept rows and tells the owner about the
 * player's own membership and new applications. A record is a table name followed by pairs of
 * field number and value; the value of the first pair is the row key. ClearData zeroes one marking
 * column per table before letting the rows go.
 */
#include <cstdlib>

#include "friendtables.h"
#include "subfmparts.h"
#include "subfmrows.h"
#include "system.h"

namespace
{
constexpr char kMembers[] = "jiveConsortia";
constexpr char kFamilies[] = "jiveConsortiaINI";
constexpr char kApplications[] = "jiveConsortiaApply";
constexpr PseudoField kMemberMap[] = {{1000, 15}, {1001, 14}};
constexpr PseudoField kFamilyMap[] = {{1010, 30}, {1011, 31}};
constexpr int kFamily = 2;
constexpr int kMembership = 3;
constexpr int kFamilyMark = 4;
constexpr int kAnnounce = 6;

// The last "ApplyCome", over every family filler of the process.
bool g_applyNoticed = false;
uint32_t g_lastApplyNotice = 0;

void resetAll(std::vector<xref<TBDATA::CDBRow>>& rows, int column)
{
    // Zeroing comes first because the rows can no longer be reached through this vector once it is
    // cleared.
    subfm::ZeroColumn(rows, column);
    rows.clear();
}
} // namespace

void SubFMFamilyPart::FillMdb(const std::vector<std::string>& pieces)
{
    if (pieces.size() < 3)
        return;
    const int32_t key = static_cast<int32_t>(std::strtol(pieces[2].c_str(), nullptr, 10));
    if (pieces[0] == kMembers)
    {
        xref<TBDATA::CDBRow> row = subfm::WriteKeptRow(kMembers, key, pieces, kMemberMap, 2, m_members);
        // Rows of other users are stored but raise no event. The record must also name the
        // membership field, otherwise an unrelated update would announce the column's old value
        // again.
        if (!row || key != m_userId || !subfm::NamesField(pieces, kMembership))
            return;
        if (row->GetInt(kMembership) == 0)
        {
            // A false result ends the call before any member is touched again.
            if (!notifyOwner("NoFamily"))
                return;
            // The empty name matches all three tests in ClearData, so families and applications
            // are dropped along with the members.
            ClearData("");
        }
        else
            notifyOwner("HaveFamily", row->GetInt(kFamily), true);
        return;
    }
    if (pieces[0] == kFamilies)
    {
        subfm::WriteKeptRow(kFamilies, key, pieces, kFamilyMap, 2, m_families);
        return;
    }
    if (pieces[0] == kApplications)
    {
        xref<TBDATA::CDBRow> row = subfm::WriteKeptRow(kApplications, key, pieces, nullptr, 0, m_applications);
        if (!row || row->GetInt(kAnnounce) != 1 || !m_owner)
            return;
        // A millisecond count that wraps like the system's 32-bit one.
        const uint32_t now = static_cast<uint32_t>(System::currentTimeMillis());
        // Unsigned subtraction survives the wrap: last 4294967196 and now 100 differ by 200, so
        // the notice is held back. A gap of exactly 4000 is still too short. The flag lets the
        // first notice through whatever the clock shows.
        if (g_applyNoticed && now - g_lastApplyNotice <= kApplyNoticeGap)
            return;
        // Both values are set before the event goes out, so an application handled during the
        // event already falls under the gap.
        g_applyNoticed = true;
        g_lastApplyNotice = now;
        notifyOwner("ApplyCome");
    }
}

void SubFMFamilyPart::ClearData(const std::string& table)
{
    if (table.empty() || table == kMembers)
        resetAll(m_members, kMembership);
    if (table.empty() || table == kFamilies)
        resetAll(m_families, kFamilyMark);
    if (table.empty() || table == kApplications)
        resetAll(m_applications, kAnnounce);
}
