/*
 * Opens single rows by key, nickname or user id, and builds the box numbering and the sender
 * checks on these openers. An opener returns a row object even when it found nothing, so callers
 * test IsValid.
 */
#include "friendtables.h"

namespace friendtables
{
namespace
{
int32_t g_nextChatKey = 0;
int32_t g_nextRequestKey = 0;

// One above the last number, past every number that has a row already.
int32_t nextFreeKey(int32_t& last, const char* table)
{
    // With last at 4 and rows present for 5 and 6, the loop returns 7. It opens without creating,
    // so the number is not reserved by a row; only the advanced counter keeps the next call from
    // returning it again.
    do
    {
        // Wraps rather than overflowing; 0 is no running number.
        last = static_cast<int32_t>(static_cast<uint32_t>(last) + 1u);
        // After 2147483647 the step gives a negative value, and numbering restarts at 1.
        if (last <= 0)
            last = 1;
    } while (OpenKeyRow(kUiDb, table, last, false)->IsValid());
    return last;
}
} // namespace

xref<TBDATA::CDBRow> OpenKeyRow(const char* db, const char* table, int32_t key, bool create)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(db, table, 0, &key, create ? 1 : 0));
}

xref<TBDATA::CDBRow> OpenFriendByName(const char* nickname, bool create)
{
    if (!nickname)
        return xref<TBDATA::CDBRow>(new TBDATA::CDBRow());
    return xref<TBDATA::CDBRow>(
        new TBDATA::CDBRow(kServerDb, kFriendDT, fdNickname, nickname, create ? 1 : 0));
}

xref<TBDATA::CDBRow> OpenFriendById(int32_t id)
{
    return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServerDb, kFriendDT, fdUserId, &id, 0));
}

int32_t NextMsgChatReceiveKey()
{
    return nextFreeKey(g_nextChatKey, kMsgChatReceive);
}

int32_t NextMsgRequestNewKey()
{
    return nextFreeKey(g_nextRequestKey, kMsgRequestNew);
}

bool BlocksSenderId(int32_t id)
{
    xref<TBDATA::CDBRow> row = OpenFriendById(id);
    return row->IsValid() && row->GetInt(fdRelation) == 2 && row->GetInt(fdDelete) != 1;
}

bool BlocksSenderName(const char* nickname)
{
    xref<TBDATA::CDBRow> row = OpenFriendByName(nickname, false);
    return row->IsValid() && row->GetInt(fdDelete) == 0 && row->GetInt(fdRelation) == 2;
}
} // namespace friendtables
