#pragma once
// The local tables where the chat plug-in keeps what it receives, as the
// game's pages read them: the friend list "FriendDT" and the broadcast and
// chat lines "chatReceive" of k_g_server.mdb, the private-message box
// "MsgChatReceive" and the item-request box "MsgRequestNew" of GameUI.mdb.
// The game's data files define the tables; this names the columns the
// plug-in reads and writes. Column 0 is the key of all four.
//
// Main thread only, as the database.
#include <cstdint>

#include "tbdata.h"

#include "tikoclml_api.h"
namespace friendtables
{
inline constexpr char kServerDb[] = "k_g_server.mdb";
inline constexpr char kUiDb[] = "GameUI.mdb";
inline constexpr char kFriendDT[] = "FriendDT";
inline constexpr char kChatReceive[] = "chatReceive";
inline constexpr char kMsgChatReceive[] = "MsgChatReceive";
inline constexpr char kMsgRequestNew[] = "MsgRequestNew";

// FriendDT: one row per known person, keyed by nickname.
enum FriendDtColumn
{
    fdNickname = 0, // text
    fdInfo = 3,     // int, 0 after a presence change
    fdState = 4,    // int, 1 online, 0 offline
    fdNote = 5,     // text, cleared by a presence change or a new entry
    fdMark = 6,     // int, -1 after a presence change or a new entry
    fdRelation = 7, // int, 2: messages dropped, presence not reported
    fdUserId = 8,   // int
    fdDetail = 9,   // int, 0 after a presence change or a new entry
    fdDelete = 10,  // int, 1 after the friend was removed
};

// chatReceive: key 1 is the broadcast row; chat lines are keyed by the
// tick count / 10.
enum ChatReceiveColumn
{
    crKey = 0,
    crKind = 1, // 7 GM, 5 horn, 3 chat line of page "cs", 9 other chat line
    crFlag = 2,
    crBody = 3,
    crSenderId = 4,
    crSenderName = 5,
    crOwnNickname = 6,
    crColor = 7,
};
inline constexpr int32_t kBroadcastKey = 1;
enum ChatReceiveKind
{
    kindChatPageCs = 3,
    kindHorn = 5,
    kindGm = 7,
    kindChat = 9,
};

// MsgChatReceive: messages kept for the player while absent.
enum MsgChatReceiveColumn
{
    mcKey = 0,
    mcBody = 1,
    mcSenderName = 2,
    mcRecipientId = 3,
    mcFrom = 4,
};

// MsgRequestNew: item requests.
enum MsgRequestNewColumn
{
    mrKey = 0,
    mrFrom = 1,
    mrSenderName = 2,
    mrColor = 3,
    mrRecipientId = 4,
    mrBody = 5,
};

// The row of the table whose key column 0 holds key; created when missing
// and create is set. The row is not valid when the table is not loaded.
TIKOCLML_API xref<TBDATA::CDBRow> OpenKeyRow(const char* db, const char* table, int32_t key, bool create);
TIKOCLML_API xref<TBDATA::CDBRow> OpenFriendByName(const char* nickname, bool create);
// The first FriendDT row whose user id column holds id (never created).
TIKOCLML_API xref<TBDATA::CDBRow> OpenFriendById(int32_t id);

// The running numbers of the two boxes: one above the last number this
// process used, skipping numbers that already have a row. Shared by every
// friend system; they start at 0 when the plug-in is loaded.
TIKOCLML_API int32_t NextMsgChatReceiveKey();
TIKOCLML_API int32_t NextMsgRequestNewKey();

// Whether the friend list says to drop what this sender sends: a row found
// by user id with relation 2 that was not removed (delete not 1), or, by
// nickname, relation 2 and delete 0.
TIKOCLML_API bool BlocksSenderId(int32_t id);
TIKOCLML_API bool BlocksSenderName(const char* nickname);
} // namespace friendtables
