#pragma once
// The friend part's rows of "FriendDT": the friends written from the friend
// list, in the order first written. Writing a friend hands its nickname and
// id to the jid collector's "AddMap"; removing one marks its row deleted.
// The rows stay in the table when the list forgets them. Beside the list it
// does the server-driven work: a friend coming online or going offline (the
// row's presence marks, a request for the friend's information, a report to
// the player), asking for the information of every listed online friend,
// and storing a friend's detail line.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "tbdata.h"

#include "tikoclml_api.h"
class Item;
class FriendSysReportPart;
class CXmppUserClient;

class TIKOCLML_API FriendSysFriendPart
{
public:
    // Stores a friend from the friend list: the row of that nickname
    // (created when missing) gets the state, relation, user id and info
    // column, its other marks reset, and joins the list unless a listed row
    // has the same user id.
    void WriteSimpleFriendDt(const std::string& nickname, const std::string& id, const std::string& state,
                             int relation, int column3);
    // The first listed row of that nickname is marked deleted and leaves
    // the list.
    void RemoveFriend(const std::string& nickname);
    // Forgets the list.
    void ClearData() { m_rows.clear(); }
    void SetJidCollector(Item* collector) { m_jidCollector = collector; }

    // A detail line in the shared escaped form: "id,nickname,detail,info".
    // The row of that user id gets the detail and info columns; lines of
    // fewer than four pieces and unknown ids change nothing.
    void ReceiveFriendAllInfo(const char* text);
    // Status 1 online, anything else offline. Friends of relation 2 are not
    // reported.
    void ChangeFriendStatus(const char* nickname, int32_t status);
    // Asks for the information of every listed friend that is online.
    void GetAllFriendInfo();

    void SetReportPart(FriendSysReportPart* report) { m_report = report; }
    void SetXmppUser(CXmppUserClient* user) { m_user = user; }

    const std::vector<xref<TBDATA::CDBRow>>& rows() const { return m_rows; }

private:
    std::vector<xref<TBDATA::CDBRow>> m_rows;
    Item* m_jidCollector = nullptr;
    FriendSysReportPart* m_report = nullptr;
    CXmppUserClient* m_user = nullptr;
};
