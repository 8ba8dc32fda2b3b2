// The calls a peer addresses to the connection itself: the hello, the key
// exchange, ping and clock, diagnostics, remote script calls and remote
// creation. What a peer may do here is limited by the connection's
// switches and its list of creatable classes.
#include <cstdarg>
#include <cstring>
#include <string>

#include "imeterhub.h"
#include "ixprobe.h"
#include "lmlscript.h"
#include "streamencrypt.h"
#include "system.h"
#include "window.h"
#include "xio.h"

namespace
{
// The format attribute makes the compiler check the arguments against fmt. It stands on a separate
// declaration because GCC does not take a trailing attribute on a definition.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...)
{
    // Looked up on each call, so a message traced while there is no probe is dropped and later
    // ones come through once there is one.
    ixprobe* probe = ixprobe::getInstance();
    if (!probe)
        return;
    va_list args;
    va_start(args, fmt);
    probe->vtrace(fmt, args);
    va_end(args);
}

// The words of the protocol as the numbers calls arrive with. The spelling of each literal is part
// of what both sides agree on: change one here and the peer's call is no longer recognised. The
// ids are computed at run time, so they are compared with if chains and cannot be case labels.
struct ControlIds
{
    int onSetCrypt = System::hascord("__OnSetCrypt", -1);
    int setCrypt = System::hascord("__SetCrypt", -1);
    int scriptlml = System::hascord("scriptlml", -1);
    int tosnew = System::hascord("TOSNEW", -1);
    int hi = System::hascord("HI", -1);
    int hiok = System::hascord("HIOK", -1);
    int askSystem = System::hascord("~ASKSYSTEM", -1);
    int askPrint = System::hascord("~ASKPRINTFTXT", -1);
    int cp = System::hascord("CP", -1);
    int sp = System::hascord("SP", -1);
    int test = System::hascord("TEST", -1);
    int no = System::hascord("NO", -1);
    int scriptprc = System::hascord("scriptprc", -1);
    // Calls of other levels a relayed call must not carry without the
    // sender's rights: the built-in calls and the database calls (denied
    // with them), and the script and diagnostics calls (each its switch).
    int alert = System::hascord("alert", -1);
    int print = System::hascord("print", -1);
    int pos = System::hascord("pos", -1);
    int src = System::hascord("src", -1);
    int del = System::hascord("del", -1);
    int setDbRow = System::hascord("SETDBROW", -1);
    int setNetDbRow = System::hascord("SetNetDBRow", -1);
    int setNetDbRowEx = System::hascord("SetNetDBRowEx", -1);
    int setNetArrayDbRow = System::hascord("SetNetArrayDBRow", -1);
    int netSelect = System::hascord("NetSelect", -1);
};

const ControlIds& ids()
{
    // Built on the first call and shared from then on, so the words are hashed once and not again
    // for each message.
    static const ControlIds k;
    return k;
}

// Reads eight bytes, lowest first, whatever the byte order of the machine: E8 03 followed by six
// zeros gives 1000. It checks no length, so the caller must have made sure that eight bytes are
// there.
int64_t readI64(const char* p)
{
    uint64_t v = 0;
    // Starts at the highest byte and shifts it up. The cast to uint8_t matters where char is
    // signed: a byte such as 0xE8 would otherwise be sign-extended and set all the bits above it.
    for (int k = 7; k >= 0; --k)
        v = v << 8 | static_cast<uint8_t>(p[k]);
    return static_cast<int64_t>(v);
}

// Clock arithmetic on a peer's numbers wraps as 64-bit words do.
int64_t wrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
int64_t wrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }

// The inverse of readI64, lowest byte first; p must have room for eight bytes.
void putI64(char* p, int64_t value)
{
    const uint64_t v = static_cast<uint64_t>(value);
    for (int k = 0; k < 8; ++k)
        p[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

// The text of a call's data: its bytes up to a zero or the end of the data.
std::string textOf(const char* data, int length)
{
    if (!data || length <= 0)
        return std::string();
    // The search is bounded by length, where strlen would run on past data that carries no zero.
    const void* zero = std::memchr(data, '\0', static_cast<size_t>(length));
    const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : static_cast<size_t>(length);
    return std::string(data, n);
}

// Cuts the next field up to ',' (or the end) off text at at.
std::string field(const std::string& text, size_t& at)
{
    // Past the end means the previous field was the last. Being exactly at the end is different:
    // "a," yields "a", then one empty field, and only then is at beyond the text.
    if (at > text.size())
        return std::string();
    const size_t comma = text.find(',', at);
    const size_t end = comma == std::string::npos ? text.size() : comma;
    std::string out = text.substr(at, end - at);
    // Steps over the comma, or to one past the end when there was none. Callers test at against
    // the size to tell a missing field from an empty one.
    at = end + 1;
    return out;
}

std::string bytesOf(const script::VARDATA& v)
{
    // The length comes from the byte object, so zeros inside the value are kept.
    const auto& b = v.getBytes();
    return std::string(static_cast<const char*>(b), static_cast<size_t>(b.GetLength()));
}
} // namespace

// --- Settings of what a peer may do ----------------------------------------------------

void XIo::setRemoteClasses(const char* list) { m_remoteClasses = list ? list : ""; }

// Tells whether cls is exactly one entry of the comma-separated list, ignoring spaces around the
// entries but not inside them. With "A, B" both "A" and "B" pass and "b" does not; an empty list
// lets nothing through.
bool XIo::remoteClassAllowed(const char* cls) const
{
    if (!cls || !*cls)
        return false;
    size_t at = 0;
    // The last entry ends at the size of the list, which puts at one beyond it and ends the loop.
    // An empty list still takes one pass, with an empty entry.
    while (at <= m_remoteClasses.size())
    {
        size_t end = m_remoteClasses.find(',', at);
        if (end == std::string::npos)
            end = m_remoteClasses.size();
        size_t a = at, b = end;
        while (a < b && m_remoteClasses[a] == ' ')
            ++a;
        while (b > a && m_remoteClasses[b - 1] == ' ')
            --b;
        // The whole entry must equal cls, not just its beginning; b > a skips entries that are
        // empty or only spaces, as in "A,,B".
        if (b > a && m_remoteClasses.compare(a, b - a, cls) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// --- Relays and boxes ----------------------------------------------------------------------

bool XIo::peerMayCall(int id, bool builtins, bool script, bool diagnostics)
{
    const ControlIds& k = ids();
    // The link's own words (handshake, key, clock, creation) would act on a
    // connection of ours, not on the sender's: they go with the built-in rights.
    const bool builtin = id == k.alert || id == k.print || id == k.pos || id == k.src || id == k.del ||
                         id == k.setDbRow || id == k.setNetDbRow || id == k.setNetDbRowEx ||
                         id == k.setNetArrayDbRow || id == k.netSelect || id == k.hi || id == k.hiok ||
                         id == k.setCrypt || id == k.onSetCrypt || id == k.cp || id == k.sp || id == k.tosnew;
    const bool scriptCall = id == k.scriptprc || id == k.scriptlml;
    const bool diagnosticsCall = id == k.askSystem || id == k.askPrint;
    // A call is refused only by the group it belongs to: with builtins off and script on, alert is
    // refused and scriptprc passes. An id in none of the three groups passes whatever the flags
    // are.
    return !((builtin && !builtins) || (scriptCall && !script) || (diagnosticsCall && !diagnostics));
}

// Decides whether a call received here may be passed on, by this connection's own switches. It
// reads the four-byte id that follows the first comma: with the comma at index 5 the id takes
// bytes 6 to 9, so len must be at least 10.
bool XIo::mayRelayCall(const char* msg, int len)
{
    if (!msg || len < 2)
        return true;
    // The search begins at the second byte, so a comma in first place does not count as the
    // separator. Without a comma idAt equals len, and the length test below lets the message pass.
    const void* comma = std::memchr(msg + 1, ',', static_cast<size_t>(len - 1));
    const int idAt = comma ? static_cast<int>(static_cast<const char*>(comma) - msg) + 1 : len;
    // A call without its id reaches no function at a member.
    if (len - idAt < 4)
        return true;
    // Bytes are taken as unsigned and widened before the shift; otherwise a high byte of 0x80 or
    // more would shift into the sign bit of an int.
    const auto* b = reinterpret_cast<const uint8_t*>(msg + idAt);
    const int id = static_cast<int>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                    static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
    if (peerMayCall(id, allowsBuiltinNetCalls(), m_remoteScript != 0, m_remoteDiagnostics != 0))
        return true;
    trace("IO relay refused: call %u needs rights the sender lacks [%s]\n", static_cast<uint32_t>(id),
          getIPaddress().c_str());
    return false;
}

namespace
{
// One box of a peer open at a time, whichever connection asked.
bool g_peerBoxOpen = false;
} // namespace

// Shows a peer's text in a box if this connection has the built-in rights, one box at a time and
// at least a second apart. Boxes that come too soon are counted, not queued. Without an item the
// connection itself shows the box.
void XIo::peerAlert(Item* item, const char* text)
{
    if (!allowsBuiltinNetCalls())
    {
        trace("IO message box from an accepted peer not shown [%s]: %.256s\n", getIPaddress().c_str(),
              text ? text : "");
        return;
    }
    IODATA& d = *m_data;
    const int64_t now = System::currentTimeMillis();
    // A lastBoxTime of 0 means no box was shown yet. After a box that closed at 5000, a request at
    // 5999 is only counted and one at 6000 is shown.
    if (g_peerBoxOpen || (d.lastBoxTime != 0 && now - d.lastBoxTime < 1000))
    {
        ++d.boxesNotShown;
        return;
    }
    // Reported before the next box opens, so the trace gives the number dropped since the one
    // before it.
    reportBoxesNotShown();
    d.lastBoxTime = now;
    // The reference is taken before the box opens and lasts to the end of the function, so the
    // item outlives its own alert call.
    script::VREFT<Item> hold(item ? item : this);
    g_peerBoxOpen = true;
    // The peer's text goes in as an argument, not as the format, so a percent sign in it is shown
    // as it is.
    hold->alert("%s", text ? text : "");
    g_peerBoxOpen = false;
    // The box may have been open a while: the second counts from its end.
    d.lastBoxTime = System::currentTimeMillis();
}

// Writes the count as one line and starts again from zero; when nothing was held back it writes
// nothing.
void XIo::reportBoxesNotShown()
{
    if (m_data->boxesNotShown == 0)
        return;
    trace("IO %u message boxes of the peer not shown (one a second) [%s]\n", m_data->boxesNotShown,
          getIPaddress().c_str());
    m_data->boxesNotShown = 0;
}

// --- Dispatch ---------------------------------------------------------------------------

long XIo::netFun(int id, const char* data, IOMSG* msg)
{
    // The test comes before any state is touched: a call it turns down changes nothing and gives
    // -1.
    if (!checkMainThread("netfun"))
        return -1;
    const ControlIds& k = ids();
    // Without a message the length comes from strlen, so data must then end with a zero. Null data
    // counts as empty even if the message states a length.
    const int length = msg ? (data ? msg->length : 0) : (data ? static_cast<int>(std::strlen(data)) : 0);
    // The peer's answer to __SetCrypt: a first byte other than zero says that it switched
    // encryption on, and an empty answer counts as no.
    if (id == k.onSetCrypt)
    {
        OnSetCryptSvr(length > 0 && data[0] != 0);
        return 1;
    }
    if (id == k.setCrypt)
    {
        // The data is the raw key. An empty one is passed on too, since SetCryptClt must answer
        // the peer even when there is nothing to encrypt with.
        SetCryptClt(reinterpret_cast<const unsigned char*>(data), length > 0 ? static_cast<unsigned long>(length) : 0);
        return 1;
    }
    if (id == k.scriptlml)
    {
        // A refused script still returns 1, so the call counts as handled and does not go on to
        // ItemIo::netFun.
        if (!m_remoteScript)
        {
            trace("scriptlml refused: remote scripts are off on [%s]\n", m_url.c_str());
            return 1;
        }
        const std::string text = textOf(data, length);
        lml(text.c_str());
        return 1;
    }
    // The handler can run scripts, and the code after it still uses this object; the reference
    // keeps it valid for isDestroyed and the base call.
    script::VREFT<XIo> hold(this);
    const int r = HandleControlWord(id, data, msg);
    // The hello is answered with HIOK first, and only then does the key exchange begin: __SetCrypt
    // goes out, the peer answers __OnSetCrypt, and OnSetCryptSvr reports the connection. A
    // connection destroyed while handling the hello sends no key.
    if (id == k.hi && !isDestroyed())
        SetCryptSvr();
    // A negative result means the id is no control word, and the item's own calls get their turn.
    if (r >= 0)
        return r;
    return ItemIo::netFun(id, data, msg);
}

// Returns 1 for each word it knows, even when the request is refused or too short, and -1 only for
// an unknown id. A new branch must keep to this, or netFun hands the same call to ItemIo as well.
int XIo::HandleControlWord(int id, const char* data, IOMSG* msg)
{
    const ControlIds& k = ids();
    const int length = msg ? (data ? msg->length : 0) : (data ? static_cast<int>(std::strlen(data)) : 0);
    if (id == k.tosnew)
    {
        CreateObjectByTosNew(data, length, msg);
        return 1;
    }
    if (id == k.hi)
    {
        too("HIOK", "HIOK,CONNECTED", -1, nullptr, 0);
        return 1;
    }
    // These are taken as handled with nothing to do, which keeps them from reaching
    // ItemIo::netFun.
    if (id == k.hiok || id == k.no)
        return 1;
    if (id == k.askSystem || id == k.askPrint)
    {
        if (!m_remoteDiagnostics)
        {
            trace("diagnostics request refused on [%s]\n", m_url.c_str());
            return 1;
        }
        std::string reply;
        if (id == k.askSystem)
        {
            Window* w = getWindow();
            const char* text = w ? w->getSystemDebugMsg(1) : nullptr;
            reply = std::string("ASKSYSTEM_OK,") + (text ? text : "");
        }
        else
        {
            ixprobe* probe = ixprobe::getInstance();
            const char* text = probe ? probe->getPrintText() : nullptr;
            // Without a print text no reply is sent at all, whereas the system request above
            // answers with an empty text.
            if (!text)
                return 1;
            reply = std::string("ASKPRINTFTXT_OK,") + text;
        }
        // The reply travels as a script call: the part before the comma is the function name, the
        // rest its arguments. The extra byte sends the closing zero along.
        too("scriptprc", reply.c_str(), static_cast<int>(reply.size()) + 1, nullptr, 0);
        return 1;
    }
    // The answering half of the clock measurement. It sends back the peer's time untouched, then
    // that time minus our clock: for 1000 arriving when our clock reads 5020, the second number is
    // -4020.
    if (id == k.cp)
    {
        if (length < 8)
            return 1;
        const int64_t t0 = readI64(data);
        char reply[16];
        putI64(reply, t0);
        putI64(reply + 8, wrapSub(t0, System::currentTimeMillis()));
        too("SP", reply, 16, nullptr, 0);
        return 1;
    }
    // The asking half. The echoed time gives the round trip on our own clock, so the two clocks
    // need not agree. Sent at 1000 and back at 1040, r is 40; with d = -4020 the offset is -4020 +
    // 20 = -4000, our clock minus the peer's.
    if (id == k.sp)
    {
        if (length < 16)
            return 1;
        const int64_t t0 = readI64(data);
        const int64_t d = readI64(data + 8);
        const int32_t r = static_cast<int32_t>(wrapSub(System::currentTimeMillis(), t0));
        // An echoed time later than our clock gives no usable round trip, and neither ping nor
        // offset is changed.
        if (r < 0)
            return 1;
        m_data->lastPing = static_cast<uint32_t>(r);
        // The offset assumes that both ways took equally long, and the possible error shrinks with
        // the round trip. So only a trip shorter than the best so far replaces it, while lastPing
        // follows each answer.
        if (static_cast<uint32_t>(r) < m_data->bestPing)
        {
            m_data->bestPing = static_cast<uint32_t>(r);
            m_data->serverClockOffset = wrapAdd(d, r / 2);
        }
        return 1;
    }
    if (id == k.test)
    {
        trace("test %d\n", length);
        return 1;
    }
    // Splits the text into a name and at most two arguments: "f,a,b,c" calls f with "a" and "b,c".
    // Later commas stay in the second argument.
    if (id == k.scriptprc)
    {
        // Read within the data: a text without its zero ends at the data's end.
        const std::string text = textOf(data, length);
        size_t at = 0;
        const std::string name = field(text, at);
        if (name.empty())
            return 1;
        script::ARGS args;
        // No comma after the name: the function gets the single text "null". "f," differs, passing
        // one empty argument.
        if (at > text.size())
            args.add("null");
        else
        {
            const std::string second = field(text, at);
            args.add(second.c_str());
            // "f,a" gives one argument, while "f,a," gives a second, empty one; hence the test
            // includes equality.
            if (at <= text.size())
                args.add(text.substr(at).c_str());
        }
        scriptprc(name.c_str(), args);
        return 1;
    }
    return -1;
}

// --- Remote creation --------------------------------------------------------------------

Item* XIo::FindRemoteGroup(const char* group)
{
    const std::string& room = m_data->roomName;
    // The group "." stands for the connection's own place while no room is set: the default group
    // if there is one, else the group the connection is in.
    if (std::strcmp(group, ".") == 0 && room.empty())
        return m_data->defaultGroup ? m_data->defaultGroup : getGroup();
    Window* w = getWindow();
    if (!w)
        return nullptr;
    // A room name longer than one character overrides the group the peer asked for, so a
    // connection bound to a room creates only there. Callers must expect null.
    return w->find(room.size() > 1 ? room.c_str() : group, 1000);
}

namespace
{
// Drops items a remote creation made that are gone, then adds made.
void keepMade(std::vector<script::VREFT<Item>>& made, Item* item)
{
    // Moves the live entries to the front in their old order; resize then drops the rest, so the
    // list does not grow with items long gone.
    size_t kept = 0;
    for (size_t i = 0; i < made.size(); ++i)
        if (made[i] && !made[i]->isDestroyed())
            made[kept++] = std::move(made[i]);
    made.resize(kept);
    made.emplace_back(item);
}
} // namespace

// The data reads "group,class,name,function,arguments", and everything after the fourth comma is
// the arguments. For ".,A,x,f,12" the arguments start at index 8 with length 2. Without a function
// the item is only made and named.
void XIo::CreateObjectByTosNew(const char* data, int length, IOMSG* msg)
{
    const std::string all(data && length > 0 ? data : "", data && length > 0 ? static_cast<size_t>(length) : 0);
    size_t at = 0;
    const std::string groupText = field(all, at);
    const std::string cls = field(all, at);
    const std::string name = field(all, at);
    const std::string function = field(all, at);
    // Points into data rather than at a copy, so commas and zeros in the arguments arrive
    // unchanged. With nothing left it is null, with length 0.
    const char* args = at < all.size() ? data + at : nullptr;
    const int argLength = at < all.size() ? static_cast<int>(all.size() - at) : 0;

    // Tested before the group is looked up or anything is made, so a refusal leaves no trace but
    // the message. An empty class name is refused here too.
    if (!remoteClassAllowed(cls.c_str()))
    {
        trace("remote creation refused: class [%s] is not allowed on [%s]\n", cls.c_str(), m_url.c_str());
        return;
    }
    script::VREFT<Item> group(FindRemoteGroup(groupText.c_str()));
    if (!group)
    {
        trace("no this room [%s]:\n", groupText.c_str());
        return;
    }
    script::VREFT<Item> made(__NEW(__FILE__, __LINE__, cls.c_str(), group.get(), false));
    if (!made)
    {
        trace(":无法创建此对象：[%s]\n", cls.c_str());
        return;
    }
    made->setName(name.c_str());
    made->setIo(this);
    if (!m_data->firstObject)
        m_data->firstObject = made.get();
    // The record is what later lets CreateObjectInGroup replace this item by name.
    keepMade(m_remoteMade, made.get());
    if (function.empty())
        return;
    IOMSG local;
    // A given message is reused: name, data and length are overwritten for the new item's call,
    // while its other fields, such as the rawLength counted below, stay as they came.
    IOMSG& m = msg ? *msg : local;
    m.name = function.c_str();
    m.data = args;
    m.length = argLength;
    const int id = System::hascord(function.c_str(), -1);
    made->netFun(id, args, &m);
    if (iMeterHub* stats = AcceptStats())
        stats->record(static_cast<uint32_t>(id), static_cast<uint32_t>(m.rawLength));
}

// Does the work of CreateObjectByTosNew from a parameter text, but with the name before the class:
// group, name, class, then optionally function and its data. It can also replace an item of the
// same name, which the other does not.
void XIo::CreateObjectInGroup(const char* text, int length, IOMSG* msg)
{
    if (!text || length <= 0)
        return;
    script::VARDATA values[5];
    const int n = LmlScript::getParamByStr("ssssv", text, values, length);
    const std::string whole(text, static_cast<size_t>(length));
    // Group, name and class are required; function and data may be missing.
    if (n < 3)
    {
        trace("在指定组产生一个指定对象参数不对[%s] s=%d\n", whole.c_str(), n);
        return;
    }
    const std::string groupText = bytesOf(values[0]);
    const std::string name = bytesOf(values[1]);
    const std::string cls = bytesOf(values[2]);
    if (!remoteClassAllowed(cls.c_str()))
    {
        trace("remote creation refused: class [%s] is not allowed on [%s]\n", cls.c_str(), m_url.c_str());
        return;
    }
    script::VREFT<Item> group(FindRemoteGroup(groupText.c_str()));
    if (!group)
    {
        // With "." and no room the peer named no group of its own, so the lack is on this side and
        // is shown in a box; an unknown group is only traced.
        if (groupText == "." && m_data->roomName.empty())
            alert("accept %s no group", whole.c_str());
        else
            trace("no this room [%s]:\n", groupText.c_str());
        return;
    }
    // A name of one character or none counts as no name: nothing is replaced, and the new item is
    // not given it.
    if (name.size() > 1)
    {
        if (script::VREFT<Item> old = group->find(name.c_str(), 1000))
        {
            // Only an item this connection made remotely may be replaced.
            bool ours = false;
            for (const auto& it : m_remoteMade)
                ours = ours || it.get() == old.get();
            if (!ours)
            {
                trace("remote creation refused: [%s] was not made by this connection\n", name.c_str());
                return;
            }
            trace("netAcceptLine 此名字[%s]对象已存在", name.c_str());
            // Reached only after the class and the group have been accepted, so a request refused
            // for either leaves the existing item alone.
            old->del();
        }
    }
    script::VREFT<Item> made(__NEW(__FILE__, __LINE__, cls.c_str(), group.get(), false));
    if (!made)
    {
        trace(":无法创建此对象：[%s]\n", cls.c_str());
        return;
    }
    if (name.size() > 1)
        made->setName(name.c_str());
    made->setIo(this);
    if (!m_data->firstObject)
        m_data->firstObject = made.get();
    keepMade(m_remoteMade, made.get());
    if (n >= 4)
    {
        IOMSG local;
        IOMSG& m = msg ? *msg : local;
        const std::string function = bytesOf(values[3]);
        const std::string rest = n >= 5 ? bytesOf(values[4]) : std::string();
        // Points into rest, which lives until the end of this block, so the call below must happen
        // inside it.
        m.data = rest.empty() ? nullptr : rest.data();
        m.length = static_cast<int32_t>(rest.size());
        // The qualified name calls ItemIo's version directly, without virtual dispatch to the
        // class of the new item.
        made->ItemIo::netFun(function.c_str(), m);
    }
}

// --- Stream encryption ------------------------------------------------------------------

unsigned long XIo::GenCryptKey(unsigned char* buf, unsigned long capacity) { return GenStreamKey(buf, capacity); }

// The second state is for sending, the first for receiving. Null means that no encryption has been
// set up, so callers here run CreateKey first.
Ctx_ARC4_t* XIo::GetCrypt(bool send)
{
    if (!m_cryptStates)
        return nullptr;
    auto* states = static_cast<Ctx_ARC4_t*>(m_cryptStates);
    return send ? &states[1] : &states[0];
}

// Keeps states that already exist. Starting afresh therefore takes ClearKey first, as both
// SetCryptSvr and SetCryptClt do.
void XIo::CreateKey()
{
    if (!m_cryptStates)
        m_cryptStates = new Ctx_ARC4_t[2]();
}

// The pointer is set to null as well, since GetCrypt and CreateKey tell by it whether states
// exist. Clearing twice does no harm.
void XIo::ClearKey()
{
    delete[] static_cast<Ctx_ARC4_t*>(m_cryptStates);
    m_cryptStates = nullptr;
}

// The server's half of the exchange. It sends the key and makes no states yet; they follow in
// OnSetCryptSvr once the peer has answered. With the switch off it still sends __SetCrypt, empty,
// because the peer's answer is what leads to NotifyConnect.
bool XIo::SetCryptSvr()
{
    ClearKey();
    const unsigned long n = m_cryptSwitch ? GenCryptKey(m_keyBuffer, sizeof m_keyBuffer) : 0;
    m_keyLength = static_cast<int32_t>(n);
    trace("【Cpt】Svr设置加密: 地址=%s, Key=%lu.\n", getIPaddress().c_str(), n);
    too("__SetCrypt", n ? reinterpret_cast<const char*>(m_keyBuffer) : nullptr, static_cast<int>(n), nullptr, 0);
    return true;
}

// The client's half: tries the key, tells the server the outcome, then sets up its own states. It
// reports the connection in either case, unless sending the answer destroyed it.
void XIo::SetCryptClt(const unsigned char* key, unsigned long length)
{
    ClearKey();
    Ctx_ARC4_t temp{};
    // Tried on a local state first, because the answer must say whether it worked before
    // m_cryptStates exists.
    const bool enabled = key && length != 0 && CStreamEncrypt_Arc4::CreateCtx(&temp, key, length) == 1;
    trace("B#【Cpt】Clt设置加密: 地址=%s, Key=%lu.\n", getIPaddress().c_str(), length);
    const char flag = enabled ? 1 : 0;
    script::VREFT<XIo> hold(this);
    // Sent before CreateKey, as the server makes its states only on reading this answer. With the
    // order turned round, the answer would go out while states exist on this side alone.
    too("__OnSetCrypt", &flag, 1, nullptr, 0);
    if (enabled)
    {
        CreateKey();
        *GetCrypt(false) = temp;
        *GetCrypt(true) = temp;
    }
    if (!isDestroyed())
        NotifyConnect();
}

// Ends the handshake on the server. A yes to a key we sent sets up both states; a no to it goes on
// without encryption; and if no key was sent there is nothing to set up. In all three cases the
// connection is then reported.
void XIo::OnSetCryptSvr(bool enabled)
{
    trace("【Cpt】Svr响应设置结果: 地址=%s, 启用=%i.\n", getIPaddress().c_str(), enabled ? 1 : 0);
    if (enabled && m_keyLength > 0)
    {
        CreateKey();
        CStreamEncrypt_Arc4::CreateCtx(GetCrypt(false), m_keyBuffer, static_cast<unsigned long>(m_keyLength));
        *GetCrypt(true) = *GetCrypt(false);
    }
    else if (m_keyLength != 0)
    {
        trace("【Cpt】Svr要求设置加密但客户端启用失败: 地址=%s, 长度=%lu.\n", getIPaddress().c_str(),
              static_cast<unsigned long>(m_keyLength));
        // Forgets the key the peer did not take, so a later answer of yes finds no length and sets
        // up nothing.
        m_keyLength = 0;
    }
    NotifyConnect();
}
