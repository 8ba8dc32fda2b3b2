/*
 * Sorts incoming chat, broadcast and request messages into database rows or script events. The
 * kind and commtype of a message choose its path: some go to the owner's script procedures and
 * leave no row, the rest fill a row that Update then publishes. Broadcasts and ordinary chat use
 * one table, while private messages and requests go into two UI tables whose rows are also held in
 * lists here until they are deleted by id or cleared. Most stored messages also pass the sender's
 * name and id to the jid collector.
 */
#include "friendsysmsgpart.h"

#include <cstdlib>
#include <cstring>

#include "friendtables.h"
#include "item.h"
#include "scriptobject.h"
#include "wintime.h"

using namespace friendtables;

namespace
{
// Null and text that does not start with a number both give 0; "12abc" gives 12.
int32_t atoiRule(const char* text)
{
    return text ? static_cast<int32_t>(std::atoi(text)) : 0;
}

// Drops the first row whose key, column 0, equals the id. It returns right after erase, which has
// invalidated the iterator. Only the list's reference goes; the table is not touched.
void takeOut(std::vector<xref<TBDATA::CDBRow>>& rows, int32_t id)
{
    for (auto it = rows.begin(); it != rows.end(); ++it)
    {
        if ((*it)->GetInt(0) == id)
        {
            rows.erase(it);
            return;
        }
    }
}
} // namespace

void FriendSysMsgPart::SetJidAndNkName(const char* jid, const char* nickname)
{
    // Both values change together or not at all.
    if (!jid || !nickname)
        return;
    m_jid = jid;
    m_nickname = nickname;
}

void FriendSysMsgPart::addMap(const char* sendername, const char* from)
{
    if (!m_jidCollector)
        return;
    script::ARGS args;
    args.add(sendername);
    args.add(from);
    // The name is looked up once, on the first call, and the number is reused afterwards.
    static const int addMapId = script::ScrivoObject::hascord("AddMap", -1);
    m_jidCollector->fun(addMapId, args, nullptr);
}

// Kind "gm" is stored with flag 0. Kind "horn" is stored with flag 1 when gmattr is "gm", whatever
// commtype is; otherwise commtype 0 stores it with flag 0 and another value sends it to the
// script. Other kinds are dropped.
void FriendSysMsgPart::ReceiveGMMsg(const char* body, const char* kind, const char* gmattr, const char* sendername,
                                    const char* from, const char* color, int32_t commtype)
{
    if (!body || !sendername || !from || !color || !kind)
        return;
    int32_t messageKind = 0;
    int32_t flag = 0;
    if (std::strcmp(kind, "gm") == 0)
    {
        messageKind = kindGm;
    }
    else if (std::strcmp(kind, "horn") == 0)
    {
        if (gmattr && std::strcmp(gmattr, "gm") == 0)
        {
            messageKind = kindHorn;
            flag = 1;
        }
        else if (commtype != 0)
        {
            if (m_owner)
            {
                script::ARGS args;
                args.add(body);
                args.add(gmattr ? gmattr : "");
                args.add(sendername);
                args.add(from);
                args.add(static_cast<long>(commtype));
                m_owner->scriptprc("DisposeHornNotChat", args);
            }
            return;
        }
        else
        {
            messageKind = kindHorn;
        }
    }
    else
    {
        return;
    }
    // One fixed key serves all broadcasts, so a new one overwrites the row of the one before.
    xref<TBDATA::CDBRow> row = OpenKeyRow(kServerDb, kChatReceive, kBroadcastKey, true);
    if (!row->IsValid())
        return;
    row->SetInt(crKind, messageKind);
    row->SetInt(crFlag, flag);
    row->SetString(crBody, body);
    row->SetString(crSenderName, sendername);
    row->SetString(crColor, color);
    row->SetInt(crSenderId, atoiRule(from));
    row->Update();
    addMap(sendername, from);
}

void FriendSysMsgPart::TikoRecvMessage(const char* from, const char* to, const char* sendername, const char* body,
                                       int32_t /*bodylength*/, const char* color, int32_t commtype, const char* pg)
{
    if (!from || !to || !body || !sendername || !color)
        return;
    // Values of 1 and above go to the script, -2 is a private message, and what remains, such as 0
    // and -1, is ordinary chat.
    if (commtype >= 1)
    {
        if (m_owner)
        {
            script::ARGS args;
            args.add(static_cast<long>(commtype));
            args.add(body);
            args.add(from);
            args.add(to);
            args.add(sendername);
            args.add(color);
            m_owner->scriptprc("OnTikoRecvMessage", args);
        }
        return;
    }
    if (commtype == -2)
    {
        // Private messages are blocked by sender name, ordinary chat further down by sender id.
        if (m_owner && BlocksSenderName(sendername))
            return;
        const int32_t key = NextMsgChatReceiveKey();
        xref<TBDATA::CDBRow> row = OpenKeyRow(kUiDb, kMsgChatReceive, key, true);
        if (!row->IsValid())
            return;
        row->SetString(mcSenderName, sendername);
        row->SetString(mcFrom, from);
        row->SetString(mcBody, body);
        row->SetInt(mcRecipientId, atoiRule(to));
        row->Update();
        // Keeps the row reachable for DelMsgChatReceiveRow.
        m_chatRows.push_back(row);
        addMap(sendername, from);
        return;
    }
    if (BlocksSenderId(atoiRule(from)))
        return;
    // One line per 10 ms of the system's tick count; a second line within
    // the same 10 ms takes the same row.
    const int32_t key = static_cast<int32_t>(timeGetTime() / 10);
    // The key fits 32 bits: the largest tick count, 4294967295, gives 429496729. Ticks 123450 and
    // 123459 both give 12345 and so share a row.
    xref<TBDATA::CDBRow> row = OpenKeyRow(kServerDb, kChatReceive, key, true);
    if (!row->IsValid())
        return;
    row->SetInt(crKind, pg && std::strcmp(pg, "cs") == 0 ? kindChatPageCs : kindChat);
    // Only -1 sets the flag; commtype 0 leaves it 0.
    row->SetInt(crFlag, commtype == -1 ? 1 : 0);
    row->SetString(crBody, body);
    row->SetString(crSenderName, sendername);
    row->SetString(crOwnNickname, m_nickname.c_str());
    row->SetString(crColor, color);
    row->SetInt(crSenderId, atoiRule(from));
    row->Update();
    addMap(sendername, from);
}

// Unlike chat, a request may come without a colour, which is stored as empty text, and its sender
// is not passed to the jid collector.
void FriendSysMsgPart::ReceiveRequestItem(const char* from, const char* to, const char* sendername, const char* body,
                                          int32_t /*bodylength*/, const char* color)
{
    if (!from || !to || !sendername || !body)
        return;
    if (BlocksSenderId(atoiRule(from)))
        return;
    const int32_t key = NextMsgRequestNewKey();
    xref<TBDATA::CDBRow> row = OpenKeyRow(kUiDb, kMsgRequestNew, key, true);
    if (!row->IsValid())
        return;
    row->SetString(mrFrom, from);
    row->SetString(mrSenderName, sendername);
    row->SetString(mrColor, color ? color : "");
    row->SetInt(mrRecipientId, atoiRule(to));
    row->SetString(mrBody, body);
    row->Update();
    m_requestRows.push_back(row);
}

void FriendSysMsgPart::DelMsgChatReceiveRow(int32_t id)
{
    takeOut(m_chatRows, id);
}

void FriendSysMsgPart::DelMsgRequestRow(int32_t id)
{
    takeOut(m_requestRows, id);
}

void FriendSysMsgPart::ClearData()
{
    // Releases the held rows only; the tables keep their contents.
    m_chatRows.clear();
    m_requestRows.clear();
}
