/*
 * Applies server news about friends to the friend table rows and sends out the requests and
 * reports that follow from it. Detail lines are unescaped, split and stored by user id. Presence
 * changes find their row by nickname, reset its marks, ask for fresh information when the friend
 * is online and may report to the player. The bulk request walks the friend part's list instead of
 * the table, so it needs both that part and the chat user to be set.
 */
#include "friendsysfriendstatus.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "friendsysfriendpart.h"
#include "friendsysreportpart.h"
#include "friendtables.h"
#include "tikotext.h"
#include "toolset.h"
#include "xmpp/xmppuser.h"

using namespace friendtables;

namespace
{
int32_t atoiRule(const std::string& text)
{
    return static_cast<int32_t>(std::atoi(text.c_str()));
}

// A column without text reads as an empty string, because building a std::string from null is
// undefined.
std::string textOf(const xref<TBDATA::CDBRow>& row, int column)
{
    const char* text = row->GetString(column);
    return text ? text : "";
}
} // namespace

void FriendSysFriendStatus::ReceiveFriendAllInfo(const char* text)
{
    if (!text)
        return;
    std::string decoded;
    // Unescaping comes before the split, so the commas that count are those of the decoded text:
    // "12,Ann,3,4" gives id 12, detail 3 and info 4.
    Toolset::unEncode_ex(text, decoded);
    const std::vector<std::string> pieces = SplitText(decoded, ",", 0);
    if (pieces.size() < 4)
        return;
    xref<TBDATA::CDBRow> row = OpenFriendById(atoiRule(pieces[0]));
    if (!row->IsValid())
        return;
    // Column 0 is the table's key: the database keeps the nickname it has.
    row->SetString(fdNickname, pieces[1].c_str());
    row->SetInt(fdDetail, atoiRule(pieces[2]));
    row->SetInt(fdInfo, atoiRule(pieces[3]));
    row->Update();
}

void FriendSysFriendStatus::ChangeFriendStatus(const char* nickname, int32_t status)
{
    if (!nickname || !*nickname)
        return;
    xref<TBDATA::CDBRow> row = OpenFriendByName(nickname, false);
    if (!row->IsValid())
        return;
    // These marks are reset for both directions, so details from an earlier session do not survive
    // a presence change.
    row->SetInt(fdDetail, 0);
    row->SetInt(fdInfo, 0);
    row->SetString(fdNote, "");
    row->SetInt(fdMark, -1);
    // Read before the report, since the answer decides whether the report runs at all.
    const bool reported = row->GetInt(fdRelation) != 2;
    // The report runs scripts, which may tear the parts down: read what is
    // needed of this object first.
    FriendSysReportPart* report = m_report;
    if (status == 1)
    {
        row->SetInt(fdState, 1);
        if (m_user)
            m_user->RequestFriendInfo(std::to_string(row->GetInt(fdUserId)).c_str(), nickname);
        if (reported && report)
            report->Report(9, textOf(row, fdNickname).c_str());
    }
    else
    {
        row->SetInt(fdState, 0);
        if (reported && report)
            report->Report(11, textOf(row, fdNickname).c_str());
    }
    row->Update();
}

void FriendSysFriendStatus::GetAllFriendInfo()
{
    if (!m_friends || !m_user)
        return;
    // A copy: the requests only send, but the list must not move under us.
    const std::vector<xref<TBDATA::CDBRow>> rows = m_friends->rows();
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        // Matches the state of 1 that ChangeFriendStatus stores for an online friend; offline rows
        // hold 0 and are passed over.
        if (row->GetInt(fdState) > 0)
            m_user->RequestFriendInfo(std::to_string(row->GetInt(fdUserId)).c_str(), textOf(row, fdNickname).c_str());
    }
}
