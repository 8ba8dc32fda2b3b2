// CRoomDesk: the desk requests, the follow-ups of accepted replies, the desk
// table's picks and initial rows. Replies are read from their payload bytes
// only (a copy within the length, never past it).
#include "roomdesk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "lmlscript.h"
#include "qfxmodule.h"
#include "scriptvalue.h"
#include "toolset.h"
#include "winprofile.h"

namespace
{
using M = script::Members<CRoomDesk>;
using script::MemberArgs;
using script::Ret;

// The ids are compile-time constants because netFun uses them as case labels.
constexpr int kCreateFinish = script::idOf("CreateRoomFinish");
constexpr int kJoinFinish = script::idOf("JoinRoomFinish");
constexpr int kLookerFinish = script::idOf("JoinLookerOnFinish");
constexpr int kDeskInit = script::idOf("RoomDeskInit");
// Has to name the same ids as the cases in netFun; netFunIds hands this list out.
constexpr int kIds[] = {kCreateFinish, kJoinFinish, kLookerFinish, kDeskInit};

int g_maxDesks = 0; // 0: the setting

// The test override wins over the ini file. The setting is read again at each call, and a zero or
// negative entry counts as the default 10000.
int maxDesks()
{
    if (g_maxDesks > 0)
        return g_maxDesks;
    const std::string ini = qfxGetProgramFolder() + "lumo2.ini";
    const int n = static_cast<int>(GetPrivateProfileIntA("game", "MaxRoomDesks", 10000, ini.c_str()));
    return n > 0 ? n : 10000;
}

// Without a message the data must end in a zero byte, as there is no length to stop at. With one,
// the text ends at the first zero byte or at the message's length, whichever comes first; a
// negative length gives an empty text.
std::string textOf(const char* data, IOMSG* msg)
{
    if (!data)
        return {};
    if (!msg)
        return data;
    const size_t length = msg->length > 0 ? static_cast<size_t>(msg->length) : 0;
    const void* end = std::memchr(data, 0, length);
    return std::string(data, end ? static_cast<const char*>(end) - data : length);
}

// "%d,%d,%s,…" of the arguments by kind; fewer arguments than kinds sends
// nothing. The payload is cut to the 260-byte buffer as the format's is.
Ret requestOf(CRoomDesk& d, MemberArgs& a, const char* message, const char* kinds)
{
    // One letter per argument: 'i' is sent as a 32-bit number, any other letter as text. With
    // "iis" the arguments 3, 12 and "ab" become "3,12,ab". The script gets 1 whether or not
    // anything was sent.
    const int n = static_cast<int>(std::strlen(kinds));
    if (a.count() < n)
        return Ret::integer(1);
    std::string payload;
    for (int i = 0; i < n; ++i)
    {
        if (i)
            payload += ',';
        payload +=
            kinds[i] == 'i' ? std::to_string(static_cast<int32_t>(a.toLong(i))) : std::string(a.text(i));
    }
    char buffer[260];
    SafeStrcpy(buffer, sizeof buffer, payload.c_str());
    d.Send(message, buffer);
    return Ret::integer(1);
}
} // namespace

std::span<const int> CRoomDesk::netFunIds()
{
    return kIds;
}

void CRoomDesk::SetMaxRoomDesks(int count)
{
    g_maxDesks = count > 0 ? count : 0;
}

void CRoomDesk::Send(const char* message, const char* text)
{
    tos(message, text, -1, 0);
    // The amount counted is the length of the message name less one, so "_JoinRoom" adds 8; the
    // payload is not part of it. The name must not be empty, or the subtraction wraps round.
    CGameStatic::FlowStatAdd(static_cast<uint32_t>(std::strlen(message) - 1), 0);
}

namespace
{
// The database's query reader takes a comparison as one word ("a=1"): with
// blanks around the operator a condition is refused and nothing is ever
// picked, so the conditions are written without them.
int firstDesk(const char* condition, int state)
{
    TBDATA::CDBTable table(CRoomDesk::kDb, CRoomDesk::kTable, true);
    char sql[260];
    // The condition is itself the format: it must hold one %s for the table, then one %d for the
    // state.
    LM2Sprintf(sql, sizeof sql, condition, CRoomDesk::kTable, state);
    table.Select(CRoomDesk::kDb, sql, nullptr, true);
    if (table.GetRowCount() < 1)
        return -1;
    xref<TBDATA::CDBRow> row = table.GetRow(0);
    // Column 0 is the key that RoomDeskInit opens its rows with, so the value is the desk number.
    return row ? row->GetInt(0) : -1;
}
} // namespace

// Nothing random is drawn: the first matching row is taken, so repeated calls give the same desk
// until the table changes.
int CRoomDesk::RandomCreateRoom()
{
    return firstDesk("SELECT * FROM %s WHERE deskcurrnum=0 AND desksta=%d", 0);
}

int CRoomDesk::RandomJoinRoom()
{
    return firstDesk("SELECT * FROM %s WHERE deskcurrnum>0 AND desksta=%d", 2);
}

void CRoomDesk::RoomDeskInit(int count)
{
    ixprobe::getInstance()->trace("CRoomDesk::RoomDeskInit:RoomDeskCount=%d\n", count);
    // A count over the limit is refused whole, not cut down to the limit. A zero or negative count
    // passes and writes no rows.
    if (count > maxDesks())
    {
        ixprobe::getInstance()->trace("CRoomDesk::RoomDeskInit: %d desks refused (at most %d)\n", count,
                                      maxDesks());
        return;
    }
    for (int32_t desk = 0; desk < count; ++desk)
    {
        // Desks are numbered 0 to count - 1. The columns are addressed by position, so a change to
        // the table's column order has to be followed here.
        xref<TBDATA::CDBRow> row(new TBDATA::CDBRow);
        row->Open(kDb, kTable, 0, &desk, 1);
        for (int c : {1, 2, 3})
            row->SetString(c, "");
        for (int c : {4, 5, 6})
            row->SetInt(c, 0);
        row->SetByte(7, 4);
        for (int c : {9, 10, 11})
            row->SetInt(c, 0);
        row->SetBOOL(12, false);
        row->SetInt(8, 0);
        // m_rows holds a reference to each row for as long as the item keeps the list.
        m_rows.push_back(row);
    }
}

// The three finish replies only choose a follow-up name here and share the check after the switch.
// "RoomDeskInit" is done at once, and an unknown id goes on to ItemIo.
long CRoomDesk::netFun(int id, const char* data, IOMSG* msg)
{
    const char* follow = nullptr;
    switch (id)
    {
    case kCreateFinish:
        follow = "InCreateDesk";
        break;
    case kJoinFinish:
        follow = "InJoinDesk";
        break;
    case kLookerFinish:
        follow = "InLookerDesk";
        break;
    case kDeskInit:
        // A text that does not start with a number reads as 0, which writes no rows.
        if (data)
            RoomDeskInit(std::atoi(textOf(data, msg).c_str()));
        return 1;
    default:
        return ItemIo::netFun(id, data, msg);
    }
    if (!data)
        return 1;
    const std::string text = textOf(data, msg);
    script::VARDATA values[30];
    // The reply has to begin with two numbers; with fewer it is dropped and no follow-up goes out.
    if (LmlScript::getParamByStr("ii", text.c_str(), values, static_cast<int>(text.size())) < 2)
        return 1;
    // The second number decides: 0 or more sends the follow-up, -1 sends nothing. The follow-up
    // has no payload.
    if (values[1].getInt() >= 0)
        Send(follow, nullptr);
    return 1;
}

const script::MemberTable& CRoomDesk::scriptMemberTable()
{
    // Built on the first call and shared by all desks. The kinds text of each request row also
    // sets how many arguments it needs, such as seven for "iissiii".
    static const script::MemberTable t = script::MemberTable::make<CRoomDesk, Item>({
        M::method("CreateRoom",
                  [](CRoomDesk& d, MemberArgs& a) { return requestOf(d, a, "_CreateRoom", "iissiii"); })
            .doc("(a, b, name, text, c, d, e) asks the server to create a desk: two numbers, two texts, "
                 "three numbers, as its _CreateRoom takes them; 1"),
        M::method("JoinRoom", [](CRoomDesk& d, MemberArgs& a) { return requestOf(d, a, "_JoinRoom", "iis"); })
            .doc("(a, b, text) asks the server to seat the player at a desk; 1"),
        M::method("JoinLookerOn",
                  [](CRoomDesk& d, MemberArgs& a) { return requestOf(d, a, "_JoinLookerOn", "iis"); })
            .doc("(a, b, text) asks the server to let the player watch a desk; 1"),
        M::method("RandomCreateRoom",
                  [](CRoomDesk&, MemberArgs&) { return Ret::integer(RandomCreateRoom()); })
            .doc("() the first desk without people, -1 when none"),
        M::method("RandomJoinRoom", [](CRoomDesk&, MemberArgs&) { return Ret::integer(RandomJoinRoom()); })
            .doc("() the first desk with people, -1 when none"),
    });
    return t;
}
