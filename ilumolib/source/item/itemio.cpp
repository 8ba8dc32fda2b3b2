// ItemIo: an item's network calls (messages, routes, received calls, a lost
// connection), the sharing of items with peers and the database row hooks.
#include "itemio.h"

#include <cstring>
#include <string>

#include "child.h"
#include "item.h"
#include "ioframe.h"
#include "ixprobe.h"
#include "lmlscript.h"
#include "stringmethod.h"
#include "system.h"
#include "xevent.h"
#include "xio.h"
#include "xmem.h"
#include "xp2pctr.h"

namespace
{
// The text form of a script answer, appended to out; nothing for a call
// that did not run or answered nothing.
void appendText(xmem& out, const script::CFUNRESULT& r)
{
    if (script::ScriptObject* value = r.to_scriptobject())
    {
        // The text is held in a local so that bytes stays valid through the append. The length is
        // taken up to the first zero byte.
        script::CHashString text = value->to_string();
        if (const char* bytes = static_cast<const char*>(text))
            out.append(bytes, std::strlen(bytes));
    }
}

// The class the item was made under by a script, else its own class.
const char* classNameOf(ItemIo* item)
{
    const char* name = item->getLmlClassName();
    if (!name || !*name)
        name = item->getClassName();
    return name ? name : "";
}

// Widened to 64 bits because the log formats print it with %I64d; a 32-bit pointer passed there
// would be read together with the argument after it.
long long addressOf(const void* item) { return static_cast<long long>(reinterpret_cast<intptr_t>(item)); }

// A call message into out, in the connection format's one builder.
void buildCall(std::string& out, const char* name, const char* function, const void* data, int& length)
{
    // length goes in as the size of data and comes out as the size of the finished message, which
    // is what the callers then send.
    ioframe::BuildCall(out, name, function, data, length);
}

// The module's call buffer, for callers that take a builder's pointer. The
// item's own routes build each message in a buffer of their own, so an
// answer sent from inside a send cannot overwrite a message in flight.
xmem& callBuffer()
{
    static xmem buffer(__FILE__, __LINE__, "ItemIo::getTocBuf", 1024, 256);
    return buffer;
}

// The built-in call names, interned on first use.
struct BuiltinIds
{
    int alert = System::hascord("alert", -1);
    int print = System::hascord("print", -1);
    int pos = System::hascord("pos", -1);
    int src = System::hascord("src", -1);
    int del = System::hascord("del", -1);
};

const BuiltinIds& builtinIds()
{
    static const BuiltinIds ids;
    return ids;
}

// The runtime's own row hooks: nothing is registered to serve them.
int defaultGetDbRowBuf(xmem&, const char* dbName, const char* tableName, int selectIndex, const void*,
                       const uint8_t*, int fieldCount, const char*, const char*)
{
    ixprobe::getInstance()->trace("not reg GetDbRowBuf:DBNAME:[%s] TBNAME:[%s] selectIndex=%d feild=%d",
                                  dbName ? dbName : "", tableName ? tableName : "", selectIndex, fieldCount);
    // Nothing was written: a caller that saves the buffer must not take it
    // for a good one.
    return 0;
}

int defaultGetSomeDbRowBuf(xmem&, xref<TBDATA::CDBRow>*, int, const uint8_t*, int, const char*, const char*)
{
    return 0;
}

int defaultSetDbRowByBuf(const void*, uint32_t size)
{
    ixprobe::getInstance()->trace("not reg SetDbRowByBuf:datasz=%d", static_cast<int>(size));
    return -1;
}

// An answer not above zero lets netFun go on to the built-in calls.
long defaultDbNetFun(Item*, int, const char*, IOMSG&) { return -1; }
} // namespace

// The hooks start out on the defaults above, so the wrappers at the end call them without a null
// test. Whoever replaces one must put in a real function.
ItemIo::PRC_GetDbRowBuf ItemIo::_PRC_GetDbRowBuf = defaultGetDbRowBuf;
ItemIo::PRC_GetSomeDbRowBuf ItemIo::_PRC_GetSomeDbRowBuf = defaultGetSomeDbRowBuf;
ItemIo::PRC_SetDbRowByBuf ItemIo::_PRC_SetDbRowByBuf = defaultSetDbRowByBuf;
ItemIo::PRC_DbNetFun ItemIo::_PRC_DbNetFun = defaultDbNetFun;

ItemIo::ItemIo() = default;

// Deletion has normally dropped the io already; an item that goes without a
// deletion lets its reference go here.
ItemIo::~ItemIo() = default;

// --- Connection --------------------------------------------------------------

void ItemIo::setIo(Item* io)
{
    if (io != m_pIo.get())
        m_pIo = io;
}

void ItemIo::send(const void* data, int length, IPADDRESS* address)
{
    Item* io = m_pIo.get();
    // An item bound to itself that is not a connection has nowhere to send.
    if (!data || !io || io == static_cast<Item*>(this))
        return;
    // Sending may make this item drop its connection, so the connection is held until its send has
    // returned.
    script::VREFT<Item> hold(io);
    io->send(data, length, address);
}

void ItemIo::updateIo(unsigned long updateCount)
{
    Item* me = static_cast<Item*>(this);
    Item* io = m_pIo.get();
    // A lost connection affects items by kind: a group lets go of it and lives on, any other item
    // is deleted. An item that is its own io is not tested.
    if (io && io != me && (io->isDestroyed() || !io->isConnected()))
    {
        if (isGroup())
            m_pIo = nullptr;
        else
        {
            // After the deletion nothing more of the item may be touched, hence the return.
            me->del();
            return;
        }
    }
    // Asked once, on the first update, and only if nothing has set the share state yet. The
    // probe's content is thrown away; what counts is whether the class or a script can supply a
    // share.
    if (updateCount == 0 && m_share == 0)
    {
        xmem probe(__FILE__, __LINE__, "ItemIo::updateIo", 0, 64);
        if (getSelfShare(&probe) || getPrcCode("getSelfShare"))
            m_share = 1;
    }
}

// --- Messages ----------------------------------------------------------------

char* ItemIo::getTocBuf(const char* name, const char* function, const void* data, int& length, uint8_t)
{
    if (function && function[0] == '-')
        alert("现在不支持非安全模式函数:[%s]", function);
    std::string message;
    buildCall(message, name, function, data, length);
    // The pointer returned is into the one shared buffer: the next getTocBuf or getTooBuf
    // overwrites it. The caller has to go by length, as no closing zero is added.
    xmem& buffer = callBuffer();
    buffer.setSize(0);
    buffer.append(message.data(), message.size());
    return buffer.getBuf();
}

char* ItemIo::getTooBuf(const char* function, const void* data, int& length, uint8_t flag)
{
    // Builds the form without an item name, as too() sends it.
    return getTocBuf(nullptr, function, data, length, flag);
}

// Answers null and leaves length alone, so a caller has to test the pointer first.
char* ItemIo::getToPBuf(const char*, const char*, const void*, int&, uint8_t) { return nullptr; }

namespace
{
// The item routes' builder: the message in a buffer of the call's own (a
// CallText, or a std::string to change it).
template <class Buffer>
void callMessage(Buffer& message, ItemIo* item, const char* name, const char* function, const void* data,
                 int& length)
{
    if (function && function[0] == '-')
        item->alert("现在不支持非安全模式函数:[%s]", function);
    ioframe::BuildCall(message, name, function, data, length);
}
} // namespace

void ItemIo::toc(const char* function, const void* data, int length, IPADDRESS* address, uint8_t)
{
    // The message is addressed by the item's name, so an unnamed item sends nothing and reports
    // its class instead.
    if (!getName())
    {
        System::Alert("toc no name %s\n", classNameOf(this));
        return;
    }
    ioframe::CallText message;
    callMessage(message, this, getName(), function, data, length);
    send(message.data(), length, address);
}

void ItemIo::tos(const char* function, const void* data, int length, uint8_t)
{
    if (!getName())
    {
        System::Alert("tos no name %s this=%I64d\n", classNameOf(this), addressOf(this));
        return;
    }
    ioframe::CallText message;
    callMessage(message, this, getName(), function, data, length);
    // Unlike toc, which uses the item's own connection, this prefers the group's; see sendlnToS
    // for the choice.
    sendlnToS(message.data(), length);
}

void ItemIo::too(const char* function, const void* data, int length, IPADDRESS* address, uint8_t)
{
    // No name goes into this message, so an unnamed item can send it too.
    ioframe::CallText message;
    callMessage(message, this, nullptr, function, data, length);
    send(message.data(), length, address);
}

void ItemIo::top(const char* name, const char* function, const void* data, int length, IPADDRESS* address,
                 uint8_t)
{
    alert("no ItemIo::top");
    std::string message;
    callMessage(message, this, name, function, data, length);
    // The first byte is changed after building, which is why the message is a std::string here and
    // not a CallText.
    message[0] = 'P';
    send(message.data(), length, address);
}

void ItemIo::toG(const char* function, const void* data, int length, Item* except, bool)
{
    ioframe::CallText message;
    callMessage(message, this, getName(), function, data, length);
    __sendGroup(message.data(), except, length);
}

void ItemIo::tog(const char* function, const void* data, int length, bool)
{
    // The item itself is the exception, so the other members get the call and it does not.
    toG(function, data, length, static_cast<Item*>(this), false);
}

void ItemIo::__sendGroup(const void* message, Item* except, int length)
{
    if (isDestroyed())
        return;
    // The group is held because a member's send may take this item out of it. Without a group the
    // message goes over the item's own connection, and except plays no part.
    script::VREFT<Item> group(getGroup());
    if (!group)
    {
        send(message, length, nullptr);
        return;
    }
    if (Child* members = group->getChild())
        members->send(message, except, length, nullptr);
}

void ItemIo::sendlnToS(const void* message, int length)
{
    Item* group = getGroup();
    Item* io = group ? group->getIo() : nullptr;
    // The group's connection is preferred and the item's own is the fallback. If neither is
    // usable, the message is dropped with a trace.
    if (!io || io->isDestroyed())
        io = m_pIo.get();
    if (!io || io->isDestroyed())
    {
        ixprobe::getInstance()->trace("sendlnToS no create io!\n");
        return;
    }
    script::VREFT<Item> hold(io);
    io->send(message, length, nullptr);
}

void ItemIo::toGByClip(const char* function, const void* data, int length, Item* except, RECT& rect)
{
    ioframe::CallText message;
    callMessage(message, this, getName(), function, data, length);
    if (isDestroyed())
        return;
    script::VREFT<Item> group(getGroup());
    if (!group)
    {
        send(message.data(), length, nullptr);
        return;
    }
    // rect comes in relative to this item and is shifted in place: 5 to 25 at a left of 100
    // becomes 105 to 125. The caller's own rectangle is changed, but only when there is a group.
    const int left = getLeft(), topEdge = getTop();
    rect.left += left;
    rect.right += left;
    rect.top += topEdge;
    rect.bottom += topEdge;
    Event e(Event::EVENT_SENDUSECLIP, reinterpret_cast<uintptr_t>(message.data()), length, nullptr, except);
    // The record carries bare addresses of the message and the rectangle. Both may be gone when
    // this call returns, so a handler must not keep them.
    e.x = reinterpret_cast<intptr_t>(&rect);
    group->outEventToChild(&e, true, false);
}

void ItemIo::tos_new(const char* room, const char* className, const char* function, const void* data, int length)
{
    // With no room, class "A", function "f" and the text "hi" at length -1, the request is
    // ".,A,?,f,hi" and a closing zero, 11 bytes in all. Without a function its comma is left out
    // as well.
    std::string request;
    request.append(room ? room : ".");
    request.push_back(',');
    if (className)
        request.append(className);
    request.append(",?,");
    if (function)
    {
        request.append(function);
        request.push_back(',');
    }
    if (const char* text = static_cast<const char*>(data))
    {
        // A negative length means a text whose closing zero is sent too; a length of zero adds no
        // data.
        if (length < 0)
            length = static_cast<int>(std::strlen(text)) + 1;
        if (length > 0)
            request.append(text, static_cast<size_t>(length));
    }
    too("TOSNEW", request.data(), static_cast<int>(request.size()), nullptr, 0);
}

// --- Receiving ---------------------------------------------------------------

long ItemIo::netFun(int id, const char* data, IOMSG* msg)
{
    IOMSG local;
    if (!msg)
    {
        // A call made from inside the process: the data is a text.
        local.data = data;
        local.length = data ? static_cast<int32_t>(std::strlen(data)) : 0;
        // From here on msg is not null, whoever made the call. A call from inside the process has
        // no connection, which the built-in check below accepts.
        msg = &local;
    }
    // The registered hook comes first: an answer above zero ends the call, so it can also take
    // over a built-in name.
    if (_PRC_DbNetFun(static_cast<Item*>(this), id, data, *msg) > 0)
        return 1;
    const BuiltinIds& ids = builtinIds();
    const bool builtin = id == ids.alert || id == ids.print || id == ids.pos || id == ids.src || id == ids.del;
    if (builtin && (!msg->connection || msg->connection->allowsBuiltinNetCalls()))
    {
        // The bytes come from a peer: they are read only up to the message's
        // length, as a text that ends there at the latest.
        const int length = data && msg->length > 0 ? msg->length : 0;
        const std::string text(data ? data : "", static_cast<size_t>(length));
        // The text is passed as an argument to a "%s" format, so percent signs in it are printed
        // and not interpreted.
        if (id == ids.alert)
        {
            // A peer's boxes are limited by its connection; a datagram's
            // (its connection a peer-to-peer controller) are only traced.
            if (auto* io = dynamic_cast<XIo*>(msg->connection))
                io->peerAlert(static_cast<Item*>(this), text.c_str());
            else if (dynamic_cast<xp2plumo*>(msg->connection))
                ixprobe::getInstance()->trace("netFun: message box of a datagram not shown: %.256s\n", text.c_str());
            else
                alert("%s", text.c_str());
        }
        else if (id == ids.print)
            ixprobe::getInstance()->trace("%s", text.c_str());
        else if (id == ids.pos)
        {
            script::VARDATA values[2];
            // The item moves only if both numbers were read; a text with just one leaves it where
            // it is.
            if (LmlScript::getParamByStr("dd", text.c_str(), values, -1) == 2)
                setPos(static_cast<int>(values[0].getInt()), static_cast<int>(values[1].getInt()));
        }
        else if (id == ids.src)
            setSrc(text.c_str());
        else
            del();
        // A built-in counts as handled even when it changed nothing. After del() the item is not
        // touched again.
        return 1;
    }
    // A refused built-in is then treated like an unknown call: it may still go to the children,
    // where each netFun makes the same check with the same connection.
    if (builtin)
        ixprobe::getInstance()->trace("netFun: built-in call refused on [%s]\n", getName() ? getName() : "");
    if (m_bAutoNetFunToAllSub)
        return netFunToAllSub(id, data, msg);
    // Tells the caller that nobody handled the call; netFunToAllSub answers the same when there
    // are no children.
    return -1;
}

long ItemIo::netFun(const char* function, IOMSG& msg)
{
    // Only the pointer is stored, so function must stay valid for as long as msg is used.
    msg.name = function;
    return netFun(System::hascord(function, -1), msg.data, &msg);
}

long ItemIo::netFunToAllSub(int id, const char* data, IOMSG* msg)
{
    return m_child ? m_child->netFun(id, data, msg) : -1;
}

void ItemIo::setAutoNetFunToAllSub(bool on)
{
    m_bAutoNetFunToAllSub = on ? 1 : 0;
    if (g_SystemLog)
        ixprobe::getInstance()->traceLevel(1, "setAutoNetFunToAllSub %d %s %I64d\n", on ? 1 : 0,
                                           classNameOf(this), addressOf(this));
}

// --- Sharing -----------------------------------------------------------------

bool ItemIo::getNewShare(xmem& out)
{
    if (m_share == 0)
        return false;
    // The payload is collected apart from out, so that each false answer leaves out unchanged.
    xmem payload(__FILE__, __LINE__, "ItemIo::getNewShare", 0, 1024);
    if (!getShare(&payload))
    {
        // Drops whatever a refusing getShare had already written, before the script's answer takes
        // its place.
        payload.setSize(0);
        script::CFUNRESULT r = scriptprc("getShare");
        if (!r.IsCall())
            return false;
        appendText(payload, r);
    }
    if (payload.size() == 0)
        return false;
    const char* name = getName() ? getName() : "";
    // A name of "item1" and a payload of "x" give "c.,item1,x", the same frame that toG_new and
    // outAllShar build.
    out.append("c.,", 3);
    out.append(name, std::strlen(name));
    out.append(",", 1);
    out.append(payload.getBuf(), payload.size());
    return true;
}

void ItemIo::outAllShar()
{
    if (!getName())
    {
        System::Alert("outAllShar no name %s\n", classNameOf(this));
        return;
    }
    script::VREFT<Item> group(getGroup());
    if (!group)
        return;
    Item* me = static_cast<Item*>(this);
    script::VREFT<Item> keep(me);
    xmem buffer(__FILE__, __LINE__, "ItemIo::outAllShar", 256, 256);
    // The frame is written first, so that either source, the class or the script, appends its
    // payload straight after it.
    buffer.append("c.,", 3);
    buffer.append(getName());
    buffer.append(",", 1);
    if (getSelfShare(&buffer))
        send(buffer.getBuf(), static_cast<int>(buffer.size()), nullptr);
    else
    {
        script::CFUNRESULT r = scriptprc("getSelfShare");
        if (r.IsCall())
        {
            appendText(buffer, r);
            send(buffer.getBuf(), static_cast<int>(buffer.size()), nullptr);
        }
    }
    // Each shared member sends its record through the newcomer.
    Event e(Event::EVENT_OUTOTHERSHAR, 0, 0, me, me);
    // toChildren is false, so the record goes to the group's direct members and not to the items
    // inside them.
    group->outEventToChild(&e, false, false);
    buffer.setSize(0);
    if (!getShare(&buffer))
    {
        buffer.setSize(0);
        appendText(buffer, scriptprc("getShare"));
    }
    // Passed without the frame, which toG_new adds. The item itself is left out, having sent its
    // own record above.
    if (buffer.size() > 0)
        tog_new(buffer.getBuf(), static_cast<int>(buffer.size()));
}

void ItemIo::toG_new(const char* data, Item* except, int length)
{
    // An empty text counts as no data, but a zero first byte with a positive length is taken as
    // binary data and sent.
    if (data && *data == '\0' && length < 1)
        data = nullptr;
    if (!data)
        return;
    if (!getName())
    {
        System::Alert("toG_new no name %s\n", classNameOf(this));
        return;
    }
    // The closing zero is counted, so "ab" is sent as 3 bytes.
    if (length < 0)
        length = static_cast<int>(std::strlen(data)) + 1;
    const char* name = getName();
    // The record is a copy made before anything is sent, so a send that changes the name or the
    // caller's data cannot alter what later members get.
    std::string record("c.,");
    record.append(name);
    record.push_back(',');
    record.append(data, static_cast<size_t>(length));
    if (isDestroyed())
        return;
    Item* me = static_cast<Item*>(this);
    const int size = static_cast<int>(record.size());
    script::VREFT<Item> group(getGroup());
    if (!group)
    {
        // Without a group the record leaves by the item's own connection, and the share state
        // stays as it was.
        sendToGNew(me, record.data(), nullptr, size);
        return;
    }
    if (Child* members = group->getChild())
    {
        // A member's send may change the list: its size is read each step.
        for (int i = 0; i < members->size(); ++i)
        {
            // Each member is held while it sends, since its send may remove it from the list. The
            // exception is sorted out here, so sendToGNew gets none.
            script::VREFT<Item> member(members->elementAt(i));
            if (member && !member->isDestroyed() && member.get() != except)
                member->sendToGNew(me, record.data(), nullptr, size);
        }
    }
    // Marks the item as shared with its group. updateIo probes only at 0, so it does not set this
    // back to 1.
    m_share = 2;
}

void ItemIo::tog_new(const char* data, int length) { toG_new(data, static_cast<Item*>(this), length); }

void ItemIo::sendToGNew(Item*, const char* data, Item* except, int length)
{
    // Runs on the receiving member and uses that member's connection, not the sharing item's.
    if (static_cast<Item*>(this) != except)
        send(data, length, nullptr);
}

// No exception is given, so the item's own connection gets the call as well. netFun at the
// receiving end knows "del" as a built-in and deletes the item if its connection allows that.
void ItemIo::delshare() { toG("del", nullptr, 0, nullptr, false); }

void ItemIo::getDelMsg(String& out)
{
    // Replaces what out held: an item named "item1" gives "ritem1,del", an unnamed one "r,del".
    out = "r";
    out += getName() ? getName() : "";
    out += ",del";
}

// --- Database row hooks ------------------------------------------------------

int ItemIo::GetDbRowBuf(xmem& out, const char* dbName, const char* tableName, int selectIndex, const void* key,
                        const uint8_t* fields, int fieldCount, const char* recDbName, const char* recTableName)
{
    // The hook's answer is passed on as it is; with the default in place that is 0, meaning
    // nothing was written to out.
    return _PRC_GetDbRowBuf(out, dbName, tableName, selectIndex, key, fields, fieldCount, recDbName, recTableName);
}

int ItemIo::GetSomeDbRowBuf(xmem& out, xref<TBDATA::CDBRow>* rows, int rowCount, const uint8_t* fields,
                            int fieldCount, const char* recDbName, const char* recTableName)
{
    return _PRC_GetSomeDbRowBuf(out, rows, rowCount, fields, fieldCount, recDbName, recTableName);
}

// With no hook registered this answers -1 and the data is not stored.
int ItemIo::SetDbRowByBuf(const void* data, uint32_t size) { return _PRC_SetDbRowByBuf(data, size); }
