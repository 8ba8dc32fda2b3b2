#pragma once
// The friend system's message part: received messages go to the local
// message tables where the game's chat windows read them. GM broadcasts and
// horn messages share one row of "chatReceive", ordinary chat lines get a
// row keyed by the time, messages kept for an absent player go to the
// private-message box "MsgChatReceive", item requests to "MsgRequestNew".
// Messages of players the friend list blocks are dropped; chat of commtype 1
// and above, and horn messages with a commtype, go to the script instead.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "tbdata.h"

#include "tikoclml_api.h"
class Item;

// Final: the part is deleted through its own type only.
class TIKOCLML_API FriendSysMsgPart final
{
public:
    // A chat message: commtype 1 and above to the owner's
    // "OnTikoRecvMessage", -2 to the private-message box, others to a chat
    // line. pg "cs" marks a chat line of that page.
    virtual void TikoRecvMessage(const char* from, const char* to, const char* sendername, const char* body,
                                 int32_t bodylength, const char* color, int32_t commtype, const char* pg);
    // An item request, into the request box.
    virtual void ReceiveRequestItem(const char* from, const char* to, const char* sendername, const char* body,
                                    int32_t bodylength, const char* color);
    // A GM ("gm") or horn ("horn") message into the broadcast row.
    void ReceiveGMMsg(const char* body, const char* kind, const char* gmattr, const char* sendername,
                      const char* from, const char* color, int32_t commtype);
    // Forget the first listed row with that key; the row stays in its table.
    void DelMsgChatReceiveRow(int32_t id);
    void DelMsgRequestRow(int32_t id);
    void ClearData();

    void SetJidCollector(Item* collector) { m_jidCollector = collector; }
    void SetOwner(Item* owner) { m_owner = owner; }
    // Ignored when either is null.
    void SetJidAndNkName(const char* jid, const char* nickname);

    const std::vector<xref<TBDATA::CDBRow>>& chatRows() const { return m_chatRows; }
    const std::vector<xref<TBDATA::CDBRow>>& requestRows() const { return m_requestRows; }

private:
    void addMap(const char* sendername, const char* from);

    Item* m_jidCollector = nullptr;
    Item* m_owner = nullptr;
    std::string m_nickname;
    std::string m_jid;
    std::vector<xref<TBDATA::CDBRow>> m_chatRows;
    std::vector<xref<TBDATA::CDBRow>> m_requestRows;
};
