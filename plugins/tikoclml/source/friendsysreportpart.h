#pragma once
// Two small parts of the friend system. The report part raises the script
// events "scr_OperateReport" and "scr_OperateReportNew" on the friend system
// item, each with a numeric code the game's script turns into a text for the
// player. The page-show part serves the paged friends window: for one page
// of a selection of "FriendDT" rows it asks the server for the information
// of every online friend on the page.
//
// Main thread only.
#include <cstdint>

#include "tikoclml_api.h"
class Item;
class CXmppUserClient;

// What the page-show part asks the friend system to do for one friend.
class TIKOCLML_API TikoDisposePageShowInterface
{
public:
    TikoDisposePageShowInterface() = default;
    TikoDisposePageShowInterface(const TikoDisposePageShowInterface&) = default;
    TikoDisposePageShowInterface& operator=(const TikoDisposePageShowInterface&) = default;
    virtual ~TikoDisposePageShowInterface() = default;
    virtual void SendGetFriendInfo(const char* id, const char* name) = 0;
};

class TIKOCLML_API FriendSysReportPart
{
public:
    // "scr_OperateReport"(code, text) on the owner; nothing for a null text.
    void Report(int32_t code, const char* text);
    // "scr_OperateReportNew"(code, text) on the owner, also for an empty
    // text (a null one is passed as empty).
    void ReportNew(int32_t code, const char* text);

    void SetOwner(Item* owner) { m_owner = owner; }
    void SetXmppUser(CXmppUserClient* user) { m_user = user; }

private:
    Item* m_owner = nullptr;
    CXmppUserClient* m_user = nullptr; // kept for the part's users; reports do not send
};

class TIKOCLML_API FriendSysPageShowPart
{
public:
    // Runs the select text on k_g_server.mdb and, for the rows of that page
    // (pages count from 1) that are online, asks for the friend's
    // information through the show interface. Rows that are offline or not
    // readable still take their place on the page.
    void ShowPage(int32_t page, const char* select);
    // Any size is taken; 0 or less makes every page empty.
    void SetPageNum(int32_t size) { m_pageSize = size; }
    void SetShowInterface(TikoDisposePageShowInterface* show) { m_show = show; }
    int32_t GetPageNum() const { return m_pageSize; }

private:
    int32_t m_pageSize = 9;
    TikoDisposePageShowInterface* m_show = nullptr;
};
