/*
 * Keeps the friend rows of the local database in step with what the server reports.
 * WriteSimpleFriendDt fills a row and remembers it in m_rows, the list that RemoveFriend and
 * GetAllFriendInfo work from; the other two updates open their row by id or nickname instead.
 * Columns are set first and announced together by one Update at the end.
 */
#include "friendsysfriendpart.h"

#include <cstdlib>
#include <cstring>

#include "friendsysreportpart.h"
#include "friendtables.h"
#include "item.h"
#include "tikotext.h"
#include "toolset.h"
#include "xmpp/xmppuser.h"

using namespace friendtables;

namespace
{
int atoiRule(const std::string& text)
{
    return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

std::string textOf(const xref<TBDATA::CDBRow>& row, int column)
{
    const char* text = row->GetString(column);
    return text ? text : "";
}
} // namespace

void FriendSysFriendPart::WriteSimpleFriendDt(const std::string& nickname, const std::string& id,
                                              const std::string& state, int relation, int column3)
{
    xref<TBDATA::CDBRow> row = OpenFriendByName(nickname.c_str(), true);
    if (row->IsValid())
    {
        const int userId = atoiRule(id);
        bool listed = false;
        // Looks for the new id among the remembered rows, so a friend sent twice is listed once,
        // though the columns below are written again.
        for (const xref<TBDATA::CDBRow>& r : m_rows)
            listed = listed || r->GetInt(fdUserId) == userId;
        if (!listed)
            m_rows.push_back(row);
        row->SetInt(fdState, atoiRule(state));
        row->SetInt(fdRelation, relation);
        row->SetInt(fdUserId, userId);
        row->SetInt(fdDetail, 0);
        row->SetInt(fdInfo, column3);
        row->SetString(fdNote, "");
        row->SetInt(fdMark, -1);
        // Takes back the mark RemoveFriend leaves, since a removed friend's row is flagged and not
        // erased from the table.
        row->SetInt(fdDelete, 0);
        row->Update();
    }
    if (m_jidCollector)
    {
        script::ARGS args;
        args.add(nickname.c_str());
        args.add(id.c_str());
        static const int addMap = script::ScrivoObject::hascord("AddMap", -1);
        m_jidCollector->fun(addMap, args, nullptr);
    }
}

void FriendSysFriendPart::RemoveFriend(const std::string& nickname)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
    {
        const char* name = (*it)->GetString(fdNickname);
        if (name && nickname == name)
        {
            // Erasing destroys the list's reference and invalidates the iterator, so the row is
            // held here first. Listeners of the Update then find the friend already gone from
            // m_rows.
            xref<TBDATA::CDBRow> row = *it;
            m_rows.erase(it);
            row->SetInt(fdDelete, 1);
            row->Update();
            return;
        }
    }
}

void FriendSysFriendPart::ReceiveFriendAllInfo(const char* text)
{
    if (!text)
        return;
    std::string decoded;
    Toolset::unEncode_ex(text, decoded);
    // The whole text is decoded before the cut, whereas WriteRowFields cuts first and decodes
    // single values. "42,Ann,3,7" opens the row of user 42 and sets fdDetail to 3 and fdInfo to 7;
    // further pieces are ignored.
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

void FriendSysFriendPart::ChangeFriendStatus(const char* nickname, int32_t status)
{
    if (!nickname || !*nickname)
        return;
    xref<TBDATA::CDBRow> row = OpenFriendByName(nickname, false);
    if (!row->IsValid())
        return;
    row->SetInt(fdDetail, 0);
    row->SetInt(fdInfo, 0);
    row->SetString(fdNote, "");
    row->SetInt(fdMark, -1);
    const bool reported = row->GetInt(fdRelation) != 2;
    // The report runs scripts, which may tear the parts down: read what is
    // needed of this object first.
    FriendSysReportPart* report = m_report;
    if (status == 1)
    {
        row->SetInt(fdState, 1);
        // Sent before the report, while m_user can still be read from this object. The request
        // asks anew for the details of the friend, whose old ones were reset above.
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
    // Comes after the report and so uses just the local row, which holds its own reference.
    row->Update();
}

void FriendSysFriendPart::GetAllFriendInfo()
{
    if (!m_user)
        return;
    // A copy: the requests only send, but the list must not move under us.
    const std::vector<xref<TBDATA::CDBRow>> rows = m_rows;
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        // Friends whose state is 0 are left out; ChangeFriendStatus makes the request itself once
        // such a friend gets status 1.
        if (row->GetInt(fdState) > 0)
            m_user->RequestFriendInfo(std::to_string(row->GetInt(fdUserId)).c_str(), textOf(row, fdNickname).c_str());
    }
}
