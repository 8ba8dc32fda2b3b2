#pragma once
// FriendChatReport ("FriendChatReport"): once a second it looks into the
// friend chat messages that the chat plug-in keeps (MsgChatReceive of
// GameUI.mdb) and tells the page ("NewMsgCome" on the parent's "_reporter")
// when messages from someone other than the open conversation's partner
// (the window's "_MsgWhoName") wait; GetMsg hands the oldest waiting
// sender's conversation to the page's "LoadRelationChat".
#include <cstdint>
#include <string>

#include "item.h"
#include "scrivomembers.h"

class FriendChatReport : public Item
{
    LUMO_SCRIPT_CLASS(FriendChatReport, "FriendChatReport", Item, Item)
    SCRIVO_MEMBER_TABLE(FriendChatReport, Item)

public:
    FriendChatReport() = default;
    ~FriendChatReport() override = default;

    void OnUpdate(unsigned long updateCount) override;

    // The check itself: whether rows from others wait, given the partner's
    // name (empty: every row counts).
    static bool OthersWaiting(const std::string& partner);
    // The query text that selects one sender's rows, oldest first.
    static std::string SenderQuery(const std::string& sender);
    // Answers 0 (no row: CFUN_ERR) or 1.
    int GetMsg();

private:
    uint32_t m_lastCheck = 0;
};
