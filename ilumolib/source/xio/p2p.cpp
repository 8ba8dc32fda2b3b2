// xp2plumo and the script class "xp2pctr": peer-to-peer data packets as
// named calls, and the methods scripts reach the engine with.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ixprobe.h"
#include "scriptvalue.h"
#include "system.h"
#include "window.h"
#include "xio.h"
#include "xp2pctr.h"

// --- xp2plumo -----------------------------------------------------------------------

void xp2plumo::OnData(uint64_t from, const char* data, int length, const XLUMOIPADDRESS& address)
{
    // A negative length would become a huge count in the unsigned cast below.
    if (length < 1)
        return;
    // The receiving call takes a pointer it could write through, so it gets a copy of the const
    // address.
    XLUMOIPADDRESS sender = address;
    XIo::OnAcceptNetData(getItem(from), datagramRights(), data, static_cast<unsigned long>(length), &sender);
}

void xp2plumo::trace(const char* line)
{
    // The line goes in as an argument, so percent signs in it are not read as formats.
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace("%s", line);
}

// --- xp2pctr ------------------------------------------------------------------------

xp2pctr::xp2pctr() : xp2plumo(XIo::controller())
{
    // Datagrams come from any peer in the table: they may not delete, move
    // or re-source our items, nor write to the database.
    setAllowBuiltinNetCalls(false);
}

// Builds the rights afresh from the current flags, so a changed setting counts from the next
// packet on. The source pointer is plain; XIo::OnAcceptNetData holds a reference to it while it
// dispatches.
XIo::DatagramRights xp2pctr::datagramRights()
{
    XIo::DatagramRights rights;
    rights.source = this;
    rights.builtins = allowsBuiltinNetCalls();
    rights.script = m_remoteScript;
    rights.diagnostics = m_remoteDiagnostics;
    return rights;
}

xp2pctr::~xp2pctr() = default;

void xp2pctr::update()
{
    Item::update();
    xp2p::update(System::currentTimeMillis());
}

int64_t xp2pctr::currentTime() { return System::currentTimeMillis(); }

void xp2pctr::OnConnectedOfServer()
{
    trace("p2p 连接服务器成功\r\n");
    scriptprc("OnConnectedOfServer", script::ARGS(static_cast<long>(getPublicAddress().port & 0xFFFF)));
}

// The sender's id plays no part: calls from whichever user go to the item set with setItem, or to
// this object when none is set.
Item* xp2pctr::getItem(uint64_t) { return m_item ? m_item.get() : this; }

// This object itself is stored as null, since getItem falls back to it anyway.
void xp2pctr::setItem(Item* item) { m_item = item == this ? nullptr : item; }

bool xp2pctr::sendCall(Item* item, const char* function, const char* data, int length)
{
    if (!item)
    {
        trace("p2ptog err who==null");
        return false;
    }
    // getTocBuf takes the data length in size and leaves the length of the finished call there,
    // which is what Broadcast needs.
    int size = length;
    const char* call = item->getTocBuf(item->getName(), function, data, size, 0);
    if (!call || size < 1)
        return false;
    return Broadcast(call, size, DATA, false);
}

// --- Script members ------------------------------------------------------------------

namespace
{
using M = script::Members<xp2pctr>;
using script::MemberArgs;
using script::Ret;

// User ids are script integers (32-bit), extended with their sign.
uint64_t userIdOf(MemberArgs& a, int i)
{
    // Script value -1 becomes 0xFFFFFFFFFFFFFFFF. GetUserID cuts back to the low 32 bits, so a
    // script reads the same -1 again.
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a.toLong(i))));
}

// "a.b.c.d": each part read as atoi reads it; missing parts are 0.
XLUMOIPADDRESS addressOf(std::string_view host, long port)
{
    XLUMOIPADDRESS a{};
    // The view need not end in a terminator, which atoi and strchr rely on.
    const std::string text(host);
    const char* p = text.c_str();
    for (int i = 0; i < 4 && p; ++i)
    {
        a.ip[i] = static_cast<uint8_t>(std::atoi(p));
        p = std::strchr(p, '.');
        if (p)
            ++p;
    }
    a.port = static_cast<int32_t>(port & 0xFFFF);
    return a;
}

Ret doAdd(xp2pctr& p, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    const XLUMOIPADDRESS address = addressOf(a.text(1), a.toLong(2));
    // The script gives one address, so it serves as both the public and the local one.
    p.addPeer(userIdOf(a, 0), address, address);
    return Ret::ok();
}

Ret doAdd2(xp2pctr& p, MemberArgs& a)
{
    // The cast gives null for an object of another class, which is then reported as an error.
    auto* other = dynamic_cast<xp2pctr*>(a.object(0));
    if (!other)
        return Ret::err();
    p.addPeer(other->getId(), other->getPublicAddress(), other->getLocalAddress());
    return Ret::ok();
}

Ret doLogin(xp2pctr& p, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    // The id is set first, so it is in place when the connection starts.
    p.setId(userIdOf(a, 0));
    p.connectTo(std::string(a.text(1)).c_str(), static_cast<int>(a.toLong(2)));
    return Ret::ok();
}

Ret doConnectTo(xp2pctr& p, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    p.connectTo(std::string(a.text(0)).c_str(), static_cast<int>(a.toLong(1)));
    return Ret::ok();
}

// The data argument of a send: a text or a byte buffer. A number is never
// taken for a memory address.
bool bytesOf(MemberArgs& a, int i, std::string& out)
{
    // On failure out is left as it was, and the caller must not send it.
    script::VREF v = a.value(i);
    if (!v)
        return false;
    switch (v->valueKind())
    {
    case script::ValueKind::String:
    {
        const std::string_view t = a.text(i);
        out.assign(t.data(), t.size());
        return true;
    }
    case script::ValueKind::Data:
    {
        auto* d = static_cast<script::VARDATA*>(v.get());
        // Of the data values, just these two types hold plain bytes; the others are refused.
        if (d->type() != script::VARDATA::STRING && d->type() != script::VARDATA::BYTES)
            return false;
        const auto& bytes = d->getBytes();
        out.assign(static_cast<const char*>(bytes), static_cast<size_t>(bytes.GetLength()));
        return true;
    }
    default:
        return false;
    }
}

Ret doP2pTog(xp2pctr& p, MemberArgs& a)
{
    if (a.count() < 4)
        return Ret::err();
    std::string bytes;
    if (!bytesOf(a, 2, bytes))
    {
        ixprobe::getInstance()->trace("p2ptog: the data is not a text or byte buffer\n");
        return Ret::err();
    }
    // The count can shorten the data but not lengthen it: with 5 bytes, a count of 3 sends 3 and a
    // count of 100 sends 5. A negative count is an error.
    const long count = a.toLong(3);
    if (count < 0)
        return Ret::err();
    if (static_cast<size_t>(count) < bytes.size())
        bytes.resize(static_cast<size_t>(count));
    // An argument that is not an Item becomes null, which sendCall traces and refuses. The script
    // is not told the result of the send.
    auto* item = dynamic_cast<Item*>(a.object(0));
    p.sendCall(item, std::string(a.text(1)).c_str(), bytes.data(), static_cast<int>(bytes.size()));
    return Ret::ok();
}

Ret doP2pScriptTog(xp2pctr& p, MemberArgs& a)
{
    if (a.count() < 3)
        return Ret::err();
    const std::string text(a.text(2));
    auto* item = dynamic_cast<Item*>(a.object(0));
    // The size is passed explicitly, so no terminator is counted as data, and an empty text goes
    // in as length 0 instead of -1.
    p.sendCall(item, std::string(a.text(1)).c_str(), text.data(), static_cast<int>(text.size()));
    return Ret::ok();
}
} // namespace

const script::MemberTable& xp2pctr::scriptMemberTable()
{
    // Built once, on the first call, and shared from then on; the reference returned stays valid.
    static const script::MemberTable t = script::MemberTable::make<xp2pctr, Item>({
        M::event("OnConnectedOfServer", "(port) connected to the meeting server: the public port it sees"),
        M::method("add", [](xp2pctr& p, MemberArgs& a) { return doAdd(p, a); }).doc("(user, host, port) adds a peer: the user id and its address"),
        M::method("add2", [](xp2pctr& p, MemberArgs& a) { return doAdd2(p, a); }).doc("(peer) adds another peer object's user, with its public and local addresses"),
        M::method("login", [](xp2pctr& p, MemberArgs& a) { return doLogin(p, a); }).doc("(user, host, port) takes the user id and connects to the meeting server at host, port"),
        M::method("connectto", [](xp2pctr& p, MemberArgs& a) { return doConnectTo(p, a); }).doc("(host, port) connects to the meeting server at host, port"),
        M::method("p2ptog", [](xp2pctr& p, MemberArgs& a) { return doP2pTog(p, a); }).doc("(item, function, data, bytes) sends the first bytes of the data (a text or byte buffer) to the peers as a call of the item's function"),
        M::method("p2pscripttog", [](xp2pctr& p, MemberArgs& a) { return doP2pScriptTog(p, a); }).doc("(item, function, text) sends the text to the peers as a call of the item's function"),
        M::method("SetUserID",
                  [](xp2pctr& p, MemberArgs& a)
                  {
                      if (!a.has(0))
                          return Ret::err();
                      // The id is widened as in add and login, so the same script number names the
                      // same user in each of them.
                      p.setId(userIdOf(a, 0));
                      return Ret::ok();
                  }).doc("(user) this side's user id"),
        M::method("GetUserID",
                  [](xp2pctr& p, MemberArgs&)
                  { return Ret::integer(static_cast<long>(static_cast<int32_t>(p.getId() & 0xFFFFFFFFu))); }).doc("() this side's user id"),
        M::method("getPing",
                  [](xp2pctr& p, MemberArgs& a)
                  {
                      if (!a.has(0))
                          return Ret::err();
                      return Ret::integer(p.getPing(userIdOf(a, 0)));
                  }).doc("(user) the round trip to that peer, in ms"),
        M::method("gethost", [](xp2pctr& p, MemberArgs&)
                  { return Ret::text(xp2p::addressText(p.getPublicAddress())); }).doc("() this side's address as the server sees it, \"a.b.c.d:port\""),
        M::method("getloc", [](xp2pctr& p, MemberArgs&)
                  { return Ret::text(xp2p::addressText(p.getLocalAddress())); }).doc("() this side's address on its own network, \"a.b.c.d:port\""),
    });
    return t;
}
