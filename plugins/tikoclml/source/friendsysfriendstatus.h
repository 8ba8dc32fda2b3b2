#pragma once
// The friend part's server-driven work beside its friend list: a friend
// coming online or going offline (the row's presence marks, a request for
// the friend's information, a report to the player), asking for the
// information of every listed online friend, and storing a friend's detail
// line. It works on the rows of the friend part it is given.
//
// Main thread only.
#include <cstdint>

#include "tikoclml_api.h"
class FriendSysFriendPart;
class FriendSysReportPart;
class CXmppUserClient;

class TIKOCLML_API FriendSysFriendStatus
{
public:
    // A detail line in the shared escaped form: "id,nickname,detail,info".
    // The row of that user id gets the detail and info columns; lines of
    // fewer than four pieces and unknown ids change nothing.
    void ReceiveFriendAllInfo(const char* text);
    // Status 1 online, anything else offline. Friends of relation 2 are not
    // reported.
    void ChangeFriendStatus(const char* nickname, int32_t status);
    // Asks for the information of every listed friend that is online.
    void GetAllFriendInfo();

    void SetFriendPart(FriendSysFriendPart* part) { m_friends = part; }
    void SetReportPart(FriendSysReportPart* report) { m_report = report; }
    void SetXmppUser(CXmppUserClient* user) { m_user = user; }

private:
    FriendSysFriendPart* m_friends = nullptr;
    FriendSysReportPart* m_report = nullptr;
    CXmppUserClient* m_user = nullptr;
};
