// CGameSocket: the login deadline, the room entry and its retries, the exit
// messages, the current game socket.
#include "gamesocket.h"

#include <cstring>

#include "gamestatic/gamestatic.h"
#include "logintrace.h"
#include "window.h"
#include "xp2pctr.h"

namespace
{
using M = script::Members<CGameSocket>;
using script::MemberArgs;
using script::Ret;

constexpr int kGoOut = script::idOf("GoOut");
constexpr int kUserDestroyed = script::idOf("UserDestroyed");
constexpr int kFullUCount = script::idOf("FullUCount");
constexpr int kSetRoomName = script::idOf("SetRoomName");
constexpr int kDtLock = script::idOf("_DtLock");
constexpr int kIds[] = {kGoOut, kUserDestroyed, kFullUCount, kSetRoomName, kDtLock};

constexpr int64_t kLoginWait = 10000;
constexpr uint16_t kMaxEntryTries = 20;

CGameSocket* g_current = nullptr;

using ksc::trace;

// An address counts as unset only when both port and IP are zero; enterRoom then waits for the
// controller to learn its public address.
bool zero(const XLUMOIPADDRESS& a)
{
    return a.port == 0 && !a.ip[0] && !a.ip[1] && !a.ip[2] && !a.ip[3];
}

// Writes 8 bytes: the four IP bytes as they stand, then the port as 32 bits, low byte first. Port
// 7000 (0x1B58) becomes 58 1B 00 00.
void putRecord(char* at, const XLUMOIPADDRESS& a)
{
    std::memcpy(at, a.ip, 4);
    const uint32_t port = static_cast<uint32_t>(a.port);
    for (int i = 0; i < 4; ++i)
        at[4 + i] = static_cast<char>(port >> (8 * i));
}
} // namespace

CGameSocket::~CGameSocket()
{
    // A slot must never point at a freed connection.
    if (g_current == this)
        setCurrent(nullptr);
}

std::span<const int> CGameSocket::netFunIds()
{
    return kIds;
}

CGameSocket* CGameSocket::Current()
{
    return g_current;
}

// Two slots hold the current connection, g_current here and the one in CGameStatic. Change them
// only through this method, so that they stay equal.
void CGameSocket::setCurrent(CGameSocket* socket)
{
    g_current = socket;
    CGameStatic::SetGameSocket(socket);
}

void CGameSocket::ReRegThis()
{
    setCurrent(this);
}

void CGameSocket::SETID(int32_t playerId)
{
    // Kept for the room entry record as well, so the id has to be set before SetGroupName or
    // SetRoomName triggers the entry.
    m_playerId = playerId;
    SetID(playerId);
    trace("SETID %d\n", playerId);
}

void CGameSocket::SetGroupName(const char* room)
{
    m_roomName = room ? room : "";
    enterRoom();
}

void CGameSocket::ArmLoginDeadline()
{
    m_loginDeadline = currentTimeMillis() + kLoginWait;
}

void CGameSocket::OnTokenOkHook()
{
    // -1 switches the deadline off, as OnUpdate looks only at values above 0.
    m_loginDeadline = -1;
}

void CGameSocket::report(const char* screen, int code)
{
    // The scripts raised below may close the window and this connection with it, so each object is
    // held while it is still needed.
    script::VREFT<CGameSocket> hold(this);
    Window* window = getWindow();
    if (!window)
        return;
    script::VREFT<Window> holdWindow(window);
    window->scriptprc(screen);
    if (Item* tips = window->find("UITipManager", 50))
    {
        script::VREFT<Item> holdTips(tips);
        tips->scriptprc("ShowTipFromId", script::ARGS(code));
    }
}

xp2pctr* CGameSocket::controller()
{
    // The controller is looked up once and then remembered; m_p2pHold keeps the object valid so
    // that isDestroyed can still be asked after its deletion.
    if (!m_p2p)
        if (Window* window = getWindow())
            if (auto* found = dynamic_cast<xp2pctr*>(window->find("xp2pctr", 3)))
            {
                m_p2p = found;
                m_p2pHold = found;
            }
    // A destroyed controller is forgotten and this call returns null; the next call searches the
    // window again.
    if (m_p2p && m_p2p->isDestroyed())
    {
        m_p2p = nullptr;
        m_p2pHold = nullptr;
    }
    return m_p2p;
}

void CGameSocket::enterRoom()
{
    // Cancels a waiting retry first. It is set again below only if the public address is still
    // unknown, so a successful entry is not repeated by OnUpdate.
    m_nextEntryTry = -1;
    xp2pctr* p2p = controller();
    if (p2p && !zero(p2p->getPublicAddress()))
    {
        // A name this short means that no room is known yet. No retry is set; the next
        // SetGroupName or SetRoomName message starts the entry again.
        if (m_roomName.size() < 3)
            return;
        // Layout: player id in bytes 0 to 3 (low byte first), 4 to 7 zero, public address in 8 to
        // 15, local address in 16 to 23.
        char record[24] = {};
        for (int i = 0; i < 4; ++i)
            record[i] = static_cast<char>(static_cast<uint32_t>(m_playerId) >> (8 * i));
        putRecord(record + 8, p2p->getPublicAddress());
        putRecord(record + 16, p2p->getLocalAddress());
        trace("host:%s\r\n", xp2p::addressText(p2p->getPublicAddress()));
        trace("loc:%s\r\n", xp2p::addressText(p2p->getLocalAddress()));
        setCurrent(this);
        tos_new(m_roomName.c_str(), "LmlGameSUser", "_GSInit", record, sizeof record);
        return;
    }
    if (m_entryTries >= kMaxEntryTries)
    {
        report("GameToSelectRole", 11058);
        return;
    }
    // The wait grows by 100 ms with each try: 0, 100, 200 up to 1900 ms, about 19 seconds in all.
    // The call after the twentieth try gives up with the report above.
    m_nextEntryTry = currentTimeMillis() + static_cast<int64_t>(m_entryTries) * 100;
    ++m_entryTries;
}

void CGameSocket::OnUpdate(unsigned long tick)
{
    DomainIo::OnUpdate(tick);
    // The timers are checked on every third tick only, so a deadline can be noticed slightly late.
    if (tick % 3)
        return;
    const int64_t now = currentTimeMillis();
    m_lastUpdate = now;
    if (m_loginDeadline > 0 && m_loginDeadline < now)
    {
        // Switched off before anything else, so that the next update does not report the same
        // timeout again.
        m_loginDeadline = -1;
        CGameSocket::OnDisConnected();
        report("GameToSelectRole", 11039);
        // The scripts run by report may have ended this connection, so no member is touched after
        // it.
        return;
    }
    if (m_nextEntryTry > 0 && m_nextEntryTry < now)
        enterRoom();
}

void CGameSocket::OnDisConnected()
{
    DomainIo::OnDisConnected();
    setCurrent(nullptr);
}

bool CGameSocket::OnDelete()
{
    setCurrent(nullptr);
    return true;
}

long CGameSocket::netFun(int id, const char* data, IOMSG* msg)
{
    const int length = data ? (msg ? msg->length : static_cast<int>(std::strlen(data))) : 0;
    switch (id)
    {
    case kGoOut:
        // A payload shorter than the 4-byte reason is dropped without a report, yet still counts
        // as handled.
        if (length >= 4)
        {
            const auto* b = reinterpret_cast<const uint8_t*>(data);
            // The reason comes low byte first: 10 2B 00 00 is 0x2B10, or 11024. Reading through
            // uint8_t keeps bytes above 127 from being sign-extended.
            const int32_t why =
                static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                     static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
            trace("GoOut why %d\n", why);
            report("GameToLogin", why);
        }
        return 1;
    case kUserDestroyed:
    {
        script::VREFT<CGameSocket> hold(this);
        // Raises the script event of this name. The C++ method OnDisConnected, which clears the
        // current socket, is not called directly here.
        scriptprc("OnDisConnected");
        trace("-----------> 网络上调用 OnDisConnected\n");
        return 1;
    }
    case kFullUCount:
        report("GameToSelectRole", 121005);
        return 1;
    case kSetRoomName:
        if (length > 0)
        {
            // The text up to its zero or the payload's end.
            const void* end = std::memchr(data, 0, static_cast<size_t>(length));
            // The new name replaces the one from SetGroupName, and the entry is sent again at once
            // for that room.
            m_roomName.assign(data, end ? static_cast<const char*>(end) - data : static_cast<size_t>(length));
            trace("CGameSocket::SetRoomName:%s\n", m_roomName.c_str());
            enterRoom();
        }
        else
            alert("CGameSocket::SetRoomName:网络消息错误");
        return 1;
    case kDtLock:
        report("GameToLogin", 11040);
        return 1;
    default:
        return DomainIo::netFun(id, data, msg);
    }
}

const script::MemberTable& CGameSocket::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<CGameSocket, DomainIo>({
        M::event("GameToLogin", "() raised on the window: the game server sent the player back to the login (UITipManager's ShowTipFromId(code) tells why)"),
        M::event("GameToSelectRole", "() raised on the window: the game server sent the player back to the role choice (UITipManager's ShowTipFromId(code) tells why)"),
        M::event("OnDisConnected", "() the game server ended the player's session"),
        M::method("ReRegThis",
                  [](CGameSocket& s, MemberArgs&)
                  {
                      s.ReRegThis();
                      return Ret::ok();
                  }).doc("() makes this the process's current game connection"),
        M::method("SETID",
                  [](CGameSocket& s, MemberArgs& a)
                  {
                      s.SETID(static_cast<int32_t>(a.toLong(0)));
                      return Ret::ok();
                  }).doc("(player) the player's id on the game server"),
        M::setter("SETID",
                  [](CGameSocket& s, MemberArgs& a)
                  {
                      s.SETID(static_cast<int32_t>(a.toLong(0)));
                      return true;
                  }).doc("(player) as SETID(player)"),
        M::method("SetGroupName",
                  [](CGameSocket& s, MemberArgs& a)
                  {
                      s.SetGroupName(std::string(a.text(0)).c_str());
                      return Ret::ok();
                  }).doc("(room) the room the connection enters on the game server"),
        M::method("open",
                  [](CGameSocket& s, MemberArgs& a)
                  {
                      // The deadline, then DomainIo's open with the same address.
                      if (a.has(0))
                          s.ArmLoginDeadline();
                      // norun hands the call on to the inherited open, so the deadline is already
                      // running when the connecting starts. Without an address no deadline is set.
                      return Ret::norun();
                  }).doc("(address) as the domain connection's open, and the login must succeed within 10 seconds"),
    });
    return t;
}
