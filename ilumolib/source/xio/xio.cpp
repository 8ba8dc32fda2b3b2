// XIo: opening by URL, the transport's callbacks, connecting and losing a
// connection, accepted connections and their deletion, framing on send and
// on receipt, and the queue of messages received while the main loop stalls.
#include "xio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "iodispatch.h"
#include "ioframe.h"
#include "ixprobe.h"
#include "screen.h"
#include "streamencrypt.h"
#include "system.h"
#include "window.h"
#include "winprofile.h"
#include "xlumo.h"

// Carries messages between items and the transport, for client connections, listening ones and
// those accepted from them. The transport reaches an XIo through a callback object that can be
// detached, which is how a connection is silenced before it is dropped. Received bytes go from
// __OnRead to accept, and then to dispatch or, while the main loop stalls, into a queue that later
// messages and update() drain in order. Sends are framed singly or gathered into a batch until
// flushSend. Handlers may close or delete the object, so many paths hold a reference and check the
// state again after a call.
XLUMO_DEFINE_GETTER()

uint32_t XIo::SOCKETCOUNT = 0;

namespace
{
// Incremented before use, so the first record gets id 1 and the ids differ within one run.
std::atomic<uint64_t> g_ioSerial{0};
// While this is null, controller() falls back to the shared instance.
xlumoctr* g_controller = nullptr;
uint32_t g_maxPerAddress = XIo::kDefaultMaxPerAddress;
size_t g_maxHeldBytes = XIo::kDefaultMaxHeldBytes;
uint32_t g_maxNewTableNames = XIo::kDefaultMaxNewTableNames;

void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* fmt, ...)
{
    ixprobe* probe = ixprobe::getInstance();
    if (!probe)
        return;
    va_list args;
    va_start(args, fmt);
    probe->vtrace(fmt, args);
    va_end(args);
}

// Close mode of a transport connection: drop everything while the program
// exits, else send what is queued first.
int closeMode()
{
    return Screen::screen && Screen::screen->getDelTime() > 0 ? 0 : 15;
}

bool programExiting() { return Screen::screen && Screen::screen->getDelTime() > 0; }

// Gives an empty text instead of null, since the result is printed with %s.
const char* scriptClassOf(XIo* io)
{
    const char* name = io->getLmlClassName();
    if (!name || !*name)
        name = io->getClassName();
    return name ? name : "";
}

void putHeader(char out[4], uint32_t length) { ioframe::PutHeader(out, length); }
} // namespace

// --- Transport callbacks -------------------------------------------------------

// The connection's callback: holds the XIo until detached.
class xlumoplugcallback2 : public xlumoplugcallback
{
public:
    explicit xlumoplugcallback2(XIo* io) : m_io(io) {}
    void detach() { m_io = nullptr; }

    unsigned long onRead(char* buf, unsigned long avail) override
    {
        // The reference keeps the XIo alive through the read, even if handling the data
        // disconnects it and detaches this callback.
        script::VREFT<XIo> io(m_io);
        if (!io || !io->isActive())
            return avail;
        return io->__OnRead(buf, avail);
    }
    void onDisconnect() override
    {
        script::VREFT<XIo> io(m_io);
        if (io && io->isActive())
            io->disConnected();
    }
    void onConnected() override
    {
        script::VREFT<XIo> io(m_io);
        if (!io)
            return;
        // Connected() sets its timeouts through m_plug, so the plug must be stored first.
        io->__setNetPlug(getTransportObject());
        io->Connected();
    }
    // Blocks pass through the connection's RC4 states once the handshake
    // installed them.
    char* encryptOut(int, char* buf, uint16_t* size) override { return cipher(true, buf, size); }
    char* decryptIn(int, char* buf, uint16_t* size) override { return cipher(false, buf, size); }

private:
    char* cipher(bool send, char* buf, uint16_t* size)
    {
        XIo* io = m_io.get();
        if (!io)
            return nullptr;
        // Sending and receiving have separate states. Until one is installed, blocks pass
        // unchanged.
        Ctx_ARC4_t* state = io->GetCrypt(send);
        if (!state || !buf || !size)
            return buf;
        // RC4 xors the data with a key stream, so one call serves both directions, in place and
        // without changing the size. The state moves on with each block, so both ends must process
        // the same bytes in the same order.
        CStreamEncrypt_Arc4::Encrypt(state, reinterpret_cast<unsigned char*>(buf), *size);
        return buf;
    }

    script::VREFT<XIo> m_io;
};

// The listening callback.
class xsocketscallback2 : public xsocketscallback
{
public:
    explicit xsocketscallback2(XIo* io) : m_io(io) {}
    void detach() { m_io = nullptr; }

    ixlumoplug* onAccept(uintptr_t socket, unsigned char flag) override
    {
        script::VREFT<XIo> io(m_io);
        // After detach a new socket is refused by returning null.
        if (!io)
            return nullptr;
        return io->__onAccept(getTransportObject(), socket, flag);
    }

private:
    script::VREFT<XIo> m_io;
};

namespace
{
void detachCallback(ixlumoplug* plug)
{
    // A callback of another class is left alone. After detach, later transport events no longer
    // reach the XIo.
    if (auto* cb = dynamic_cast<xlumoplugcallback2*>(plug->getCallback()))
        cb->detach();
}

// Gives back the reference that came with the plug and the one added by AddRef in __open or
// __setServerIo. The plug must not be used afterwards.
void releaseTwice(ixlumoplug* plug)
{
    plug->Release(__FILE__, __LINE__, __func__);
    plug->Release(__FILE__, __LINE__, __func__);
}
} // namespace

// --- The record and the object ------------------------------------------------------

IODATA::IODATA()
{
    // Starts noAcceptDelay ms in the future, until open() or Connected() puts in the real time.
    lastRecvTime = System::currentTimeMillis() + noAcceptDelay;
    ioId = ++g_ioSerial;
    sendBatch.reserve(64);
}

IODATA::~IODATA() = default;

XIo::XIo() : m_data(new IODATA())
{
    // Counts living objects, connected or not; the destructor takes this one off again.
    ++SOCKETCOUNT;
}

XIo::~XIo()
{
    trace("~XIO %p\n", static_cast<void*>(this));
    --SOCKETCOUNT;
    // close() still works on m_data, so the record is deleted last.
    close();
    ClearKey();
    // These references were added by __myChildIoCanDdel. Here they are just given back, without
    // calling del on the children.
    for (XIo* child : m_data->pendingDeletes)
        child->Release();
    m_data->pendingDeletes.clear();
    delete m_data;
}

void XIo::setController(xlumoctr* controller) { g_controller = controller; }

xlumoctr* XIo::controller() { return g_controller ? g_controller : xlumoctr::getInstance(); }

// Zero is raised to 1, so that one connection per address stays possible.
void XIo::setMaxPerAddress(uint32_t n) { g_maxPerAddress = n == 0 ? 1 : n; }
uint32_t XIo::maxPerAddress() { return g_maxPerAddress; }
void XIo::setMaxHeldBytes(size_t bytes) { g_maxHeldBytes = bytes; }
size_t XIo::maxHeldBytes() { return g_maxHeldBytes; }
void XIo::setMaxNewTableNames(uint32_t n) { g_maxNewTableNames = n; }
uint32_t XIo::maxNewTableNames() { return g_maxNewTableNames; }

// Reads three limits from the [net] section. A key that is missing or empty leaves its limit alone
// without a trace. The new values go into file-wide settings shared by all XIo objects.
void XIo::applyNetSettings(const char* iniPath)
{
    if (!iniPath)
        return;
    // A value that is not a whole number above 0 is traced and the default kept.
    auto read = [iniPath](const char* key, uint64_t limit, uint64_t& out)
    {
        char value[32] = {};
        GetPrivateProfileStringA("net", key, "", value, sizeof value, iniPath);
        if (!value[0])
            return false;
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an older error
        // would be taken for this one.
        errno = 0;
        const unsigned long long n = std::strtoull(value, &end, 10);
        // "12x" fails because end stops at the x. The minus sign is tested apart, since strtoull
        // accepts it and wraps the number around.
        if (end == value || *end || errno || n == 0 || n > limit || value[0] == '-')
        {
            trace("lumo2.ini: [net] %s is not a number from 1 to %llu: %s\n", key,
                  static_cast<unsigned long long>(limit), value);
            return false;
        }
        out = n;
        return true;
    };
    uint64_t n = 0;
    if (read("maxperaddress", 4095, n))
        setMaxPerAddress(static_cast<uint32_t>(n));
    if (read("maxheldmb", 4096, n))
        setMaxHeldBytes(static_cast<size_t>(n) << 20);
    if (read("maxtablenames", 0xFFFFFFFFu, n))
        setMaxNewTableNames(static_cast<uint32_t>(n));
}

bool XIo::mainLoopStalled(uint32_t ms)
{
    // Before the first frame ends there is no loop to be stalled.
    if (Screen::LASTFRAMETIME == 0)
        return false;
    return System::currentTimeMillis() - Screen::LASTFRAMETIME > static_cast<int64_t>(ms);
}

// --- Opening -----------------------------------------------------------------------

void XIo::open(const char* url)
{
    // Starts one of three kinds: a self driver without a transport, a listening server or a
    // client. The earlier state flags are reset first, and a URL with none of the known prefixes
    // leaves the object unconnected.
    if (!url)
        return;
    trace("IO open [%s] %s\n", url, scriptClassOf(this));
    m_url = url;
    m_data->lastRecvTime = System::currentTimeMillis();
    m_data->autoOpen = 1;
    m_connected = 0;
    m_isclient = 0;
    auto starts = [url](const char* prefix) { return std::strncmp(url, prefix, std::strlen(prefix)) == 0; };
    if (starts("self:://server"))
    {
        trace("open io self driver\n");
        m_connected = 1;
    }
    else if (starts("self:://client"))
    {
        trace("open io self client driver\n");
        m_connected = 1;
        m_isclient = 1;
    }
    else if (starts("tcps:://") || starts("tcps://") || starts("sockets:://") || starts("sockets://"))
    {
        const int opened = __openserver(std::strstr(url, "://") + 3);
        setGroup(1);
        // A listening connection counts as connected only when it listens.
        m_connected = opened ? 1 : 0;
    }
    else if (starts("tcp:://") || starts("tcp://") || starts("socket:://") || starts("socket://"))
    {
        // m_connected stays 0 here; Connected() sets it when the transport reports success.
        m_isclient = 1;
        __open(url);
    }
}

int XIo::__open(const char* url)
{
    // Messages gathered for an earlier connection must not go out on the new one.
    m_data->sendBatch.clear();
    if (m_plug)
    {
        alert("open err m_pixlumoplug!=NULL %s %p file=%s", url, static_cast<void*>(this),
              static_cast<const char*>(getCreateFile()));
        // The old connection goes first, so that its callbacks stop.
        ixlumoplug* old = m_plug;
        // Cleared before closing, so that code run by the close finds no plug to use or release
        // again.
        m_plug = nullptr;
        detachCallback(old);
        old->close(closeMode());
        releaseTwice(old);
    }
    const char* rest = std::strstr(url, "://");
    const std::string address = std::string("udp://") + (rest ? rest + 3 : url);
    xlumoctr* ctr = controller();
    if (!ctr)
        return 0;
    xref<xlumoplugcallback2> cb(new xlumoplugcallback2(this));
    ixlumoplug* plug = ctr->connect(address.c_str(), cb);
    if (!plug)
    {
        // Without this the unused callback would go on holding this object.
        cb->detach();
        trace("open io err address [%s]\n", address.c_str());
        return 0;
    }
    // The second of the two references that releaseTwice gives back.
    plug->AddRef();
    m_plug = plug;
    // Started after m_plug is set, so a callback that comes early finds the plug in place.
    plug->start(0);
    return 1;
}

// Reads parts split by ';'. The first may be host:port, and then a later port= is ignored; class=
// names the class made for accepted connections. "myhost:7000;class=foo;port=9" listens on myhost
// port 7000 and makes foo objects. Returns 1 when listening, 0 on failure.
int XIo::__openserver(const char* setting)
{
    if (!setting)
        return 0;
    const std::string text(setting);
    std::string host, port;
    bool hostForm = false;
    size_t at = 0;
    bool first = true;
    // For the last part end is text.size(), so at becomes one more than that and the loop stops.
    while (at <= text.size())
    {
        size_t end = text.find(';', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(at, end - at);
        const size_t eq = part.find('=');
        if (eq != std::string::npos)
        {
            const std::string key = part.substr(0, eq), value = part.substr(eq + 1);
            if (key == "class")
                m_data->acceptClass = value;
            else if (key == "port" && !hostForm)
                port = value;
        }
        else if (first && part.find(':') != std::string::npos)
        {
            const size_t colon = part.rfind(':');
            host = part.substr(0, colon);
            port = part.substr(colon + 1);
            hostForm = true;
        }
        first = false;
        at = end + 1;
    }
    // The limit of five digits keeps atoi in range; "99999" still fails against 65535, and "0"
    // passes.
    const bool portOk = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
                        std::atoi(port.c_str()) <= 65535;
    if (!portOk)
    {
        trace("open io err 未定义port %s", setting);
        return 0;
    }
    if (host.empty())
        host = "0.0.0.0";
    // The address field holds 32 bytes: a longer address is refused, never cut.
    char address[32];
    const int n = std::snprintf(address, sizeof address, "udp://%s:%d", host.c_str(), std::atoi(port.c_str()));
    // snprintf returns the length it needed, so 32 or more means the text was cut. With a
    // five-digit port the host can have 19 characters.
    if (n < 0 || n >= static_cast<int>(sizeof address))
    {
        trace("open io err address too long %s\n", setting);
        return 0;
    }
    if (m_slot)
    {
        // Listening again: the old listening object stops first.
        ixlumoslot* old = m_slot;
        m_slot = nullptr;
        if (auto* cb = dynamic_cast<xsocketscallback2*>(old->getCallback()))
            cb->detach();
        old->close();
        old->Release(__FILE__, __LINE__, __func__);
    }
    xlumoctr* ctr = controller();
    if (!ctr)
        return 0;
    // The limit is handed over when listening starts, so a later setMaxPerAddress takes effect at
    // the next listen.
    ctr->setMaxPerAddress(g_maxPerAddress);
    xref<xsocketscallback2> cb(new xsocketscallback2(this));
    ixlumoslot* slot = ctr->listen(address, cb);
    if (!slot)
    {
        cb->detach();
        trace("open io err listen %s\n", address);
        return 0;
    }
    // This reference is the one given back by close() or by listening again.
    slot->AddRef();
    m_slot = slot;
    // The host and the port really taken (a free one for port 0); the
    // transport carries listening connections of every scheme over udp://.
    trace("**********SERVER listening on %s:%d (transport %s)**********\n", host.c_str(), slot->getPort(), address);
    return 1;
}

int XIo::getListenPort() { return m_slot ? m_slot->getPort() : 0; }

// --- Accepting --------------------------------------------------------------------

ixlumoplug* XIo::__onAccept(ixlumoslot* slot, uintptr_t socket, unsigned char flag)
{
    // Each null return in here turns the new connection down.
    if (!checkMainThread("__onAccept"))
        return nullptr;
    if (m_data->acceptClass.empty())
        m_data->acceptClass = "xio";
    const char* cls = m_routingMode ? "io" : m_data->acceptClass.c_str();
    script::VREFT<Item> made(__NEW(__FILE__, __LINE__, cls, this, false));
    // The class name comes from the setting and may name an item that is no XIo; such an item is
    // deleted again.
    XIo* child = dynamic_cast<XIo*>(made.get());
    if (!child)
    {
        trace("new [%s] socket err no[%s]", cls, scriptClassOf(this));
        if (made)
            made->del();
        return nullptr;
    }
    if (programExiting())
    {
        child->del();
        return nullptr;
    }
    // disConnected() reads this flag to decide whether the object deletes itself when its peer
    // goes.
    child->m_data->isAccepted = 1;
    // A peer that connected to us may not delete, move or re-source our
    // items with the built-in calls.
    child->setAllowBuiltinNetCalls(false);
    child->setRemoteClasses(m_remoteClasses.c_str());
    return child->__setServerIo(this, slot, socket, flag, m_routingMode);
}

ixlumoplug* XIo::__setServerIo(XIo* server, ixlumoslot* slot, uintptr_t socket, unsigned char flag, uint8_t)
{
    if (!checkMainThread("__setServerIo"))
        return nullptr;
    // __mydel() asks this server whether the object may be deleted at once.
    m_data->serverIo = server;
    xlumoctr* ctr = controller();
    if (!ctr)
        return nullptr;
    xref<xlumoplugcallback2> cb(new xlumoplugcallback2(this));
    ixlumoplug* plug = ctr->adopt(slot, socket, flag, cb);
    if (!plug)
    {
        cb->detach();
        return nullptr;
    }
    // releaseTwice counts on one reference here plus the one added next, so another count is
    // traced.
    if (plug->GetRef() != 1)
        trace("XIo::__setServerIo ref=%d", plug->GetRef());
    plug->AddRef();
    m_plug = plug;
    plug->start(0);
    return plug;
}

void XIo::setServerIo(Item* io) { m_data->serverIo = dynamic_cast<XIo*>(io); }

// Stores the pointer without adding a reference.
void XIo::__setNetPlug(ixlumoplug* plug) { m_plug = plug; }

// --- Connected and lost ---------------------------------------------------------------

void XIo::Connected()
{
    if (!checkMainThread("Connected") || isDestroyed())
        return;
    // Set before the group is looked up, so the timeout holds even when there is no group and the
    // method returns early.
    if (m_plug)
        m_plug->setRecvTimeout(static_cast<int>(m_data->noAcceptDelay));
    m_data->lastRecvTime = System::currentTimeMillis();
    // Without a group the connection is not marked as connected and no greeting is sent.
    script::VREFT<Item> group(getGroup());
    if (!group)
        return;
    group->setIo(this);
    if (m_isclient)
        trace("Connected %s\n", m_url.c_str());
    // Set before the greeting below, because send() drops messages while the object is not
    // connected.
    m_connected = 1;
    if (m_plug)
    {
        m_plug->setUdpCheckLostDelay(static_cast<int>(m_data->udpCheckLostDelay));
        m_plug->setHelloDelay(static_cast<int>(m_data->helloDelay));
    }
    m_data->lastRecvTime = System::currentTimeMillis();
    // The client side alone greets; an accepted connection waits for its peer.
    if (m_isclient)
        too("HI", "HI,CONNECTED", -1, nullptr, 0);
}

void XIo::NotifyConnect()
{
    // The native handler runs before the script event.
    OnConnected();
    scriptprc("OnConnected");
}

void XIo::ResetIoData()
{
    m_data->values.clear();
    m_data->recvQueue.clear();
    // accept() measures the held bytes against this count, so it must be cleared together with the
    // queue.
    m_data->recvQueueBytes = 0;
    m_data->tableNames.clear();
    m_data->sendBatch.clear();
}

void XIo::disConnected()
{
    if (!checkMainThread("disConnected"))
        return;
    // The handlers and __mydel below may drop the last other reference.
    script::VREFT<XIo> hold(this);
    ResetIoData();
    ixlumoplug* plug = m_plug;
    // Taking the plug out first means a nested close() finds nothing to close, and a handler that
    // opens a new connection keeps its new plug while the old one is released below.
    m_plug = nullptr;
    if (m_connected)
    {
        // Cleared before the handlers run, so one connection reports its loss once. A connection
        // that did not get as far as Connected() reports nothing.
        m_connected = 0;
        if (m_isclient)
            trace(" io [%s] disConnected\n", m_url.c_str());
        if (isActive())
        {
            OnDisConnected();
            scriptprc("OnDisConnected");
        }
    }
    m_data->bestPing = 1234567;
    if (plug)
    {
        plug->close(closeMode());
        detachCallback(plug);
        releaseTwice(plug);
    }
    // An accepted object is of no use without its peer, so it goes too if closeServerPlugAutoDelIo
    // is set.
    if (m_data->isAccepted && m_data->closeServerPlugAutoDelIo)
        __mydel();
}

void XIo::close()
{
    if (!checkMainThread("close"))
        return;
    m_data->sendBatch.clear();
    if (m_slot)
    {
        ixlumoslot* slot = m_slot;
        m_slot = nullptr;
        if (auto* cb = dynamic_cast<xsocketscallback2*>(slot->getCallback()))
            cb->detach();
        slot->close();
        slot->Release(__FILE__, __LINE__, __func__);
    }
    if (m_plug)
    {
        ixlumoplug* plug = m_plug;
        m_plug = nullptr;
        // Detached before closing, so the transport does not report this loss. disConnected() is
        // called directly instead; it finds m_plug null, which leaves the release to this method.
        detachCallback(plug);
        plug->close(closeMode());
        disConnected();
        trace("close pixlumoplug ref=%d\r\n", plug->GetRef());
        releaseTwice(plug);
    }
}

bool XIo::del()
{
    // When the base refuses, nothing below runs.
    if (!ItemActive::del())
        return false;
    if (!checkMainThread("del"))
        return true;
    // Clearing the group's connection and the lists below may drop references to this object.
    script::VREFT<XIo> hold(this);
    close();
    m_data->sendBatch.clear();
    m_data->firstObject = nullptr;
    m_remoteMade.clear();
    if (Item* group = ItemSystem::getGroup())
        if (group->ItemIo::getIo() == this)
            group->setIo(nullptr);
    __DelAllChildIoInList();
    return true;
}

// --- Per frame --------------------------------------------------------------------

void XIo::update()
{
    script::VREFT<XIo> hold(this);
    if (Window::IsWillExit())
    {
        del();
        return;
    }
    __CheckDelChildIo();
    // Counted before draining, so the total includes the messages about to be handled.
    Window::NETQUEUED += static_cast<uint32_t>(m_data->recvQueue.size());
    DrainDelayedMessages(true);
    // A drained message may have deleted this object.
    if (isDestroyed())
        return;
    Item::update();
    // Letting go of a destroyed first object also makes getGroup() fall back to the object's own
    // group.
    if (m_data->firstObject && m_data->firstObject->isDestroyed())
        m_data->firstObject = nullptr;
}

Item* XIo::getGroup()
{
    Item* first = m_data->firstObject.get();
    if (first && first->isActive())
        return first->getGroup();
    return ItemSystem::getGroup();
}

// --- Deleting accepted connections --------------------------------------------------

bool XIo::__myIsDestroy() { return m_data->deleting != 0 || isDestroyed(); }

void XIo::__mydel()
{
    if (m_data->deleting)
        return;
    // Set first: del() and close() can lead through disConnected() back here, and accept() turns
    // messages away once it is set.
    m_data->deleting = 1;
    script::VREFT<XIo> hold(this);
    XIo* server = m_data->serverIo;
    // When the server says no, it has already queued this object, so just the connection is closed
    // here and the object waits for the server's update.
    if (!server || server->__myChildIoCanDdel(this))
    {
        del();
        return;
    }
    close();
    m_data->sendBatch.clear();
}

// Answers true when the child may be deleted now. False means it was put in pendingDeletes with a
// reference of its own, so the caller must not delete it. A limit of 0 turns the waiting off.
bool XIo::__myChildIoCanDdel(XIo* child)
{
    const uint32_t limit = m_data->delIoWndUpdateCanMaxDelay;
    if (limit == 0 || !mainLoopStalled(limit) || isDestroyed())
        return true;
    child->AddRef();
    m_data->pendingDeletes.push_back(child);
    return false;
}

void XIo::__CheckDelChildIo()
{
    // The stall is tested again for each child, so deleting stops if the loop has fallen behind
    // meanwhile.
    while (!m_data->pendingDeletes.empty() && !mainLoopStalled(m_data->delIoWndUpdateCanMaxDelay))
    {
        XIo* child = m_data->pendingDeletes.front();
        // Removed before del(), which may run code that changes the list.
        m_data->pendingDeletes.erase(m_data->pendingDeletes.begin());
        child->del();
        child->Release();
    }
}

void XIo::__DelAllChildIoInList()
{
    // Unlike __CheckDelChildIo this does not look at the stall: the server itself is going, and
    // nothing would delete these children later.
    while (!m_data->pendingDeletes.empty())
    {
        XIo* child = m_data->pendingDeletes.front();
        m_data->pendingDeletes.erase(m_data->pendingDeletes.begin());
        child->del();
        child->Release();
    }
}

// --- Sending -------------------------------------------------------------------------

void XIo::send(const void* data, int length, IPADDRESS* to)
{
    if (!checkMainThread("send"))
        return;
    if (length <= 0 || !data)
    {
        trace("XIo::send len=%d\n", length);
        return;
    }
    if (!isConnected() || !m_plug)
        return;
    const char* msg = static_cast<const char*>(data);
    RecordSent(msg, length);
    IODATA& d = *m_data;
    // The record length must fit one byte, so longer messages go out as frames of their own, as do
    // those with an address.
    if (d.batching && !to && length < 250)
    {
        // One length byte, then the message: the records ForEachMessage walks through after the
        // leading "s".
        d.sendBatch.push_back(static_cast<char>(length));
        d.sendBatch.append(msg, static_cast<size_t>(length));
        if (d.sendBatch.size() > 1024)
            flushSend();
        // flushSend() turns batching off, so it is turned on again for the messages that follow.
        d.batching = 1;
        return;
    }
    // What was gathered goes first, which keeps the messages in order. flushSend() clears the
    // flag, so it is saved and put back.
    const uint32_t batching = d.batching;
    flushSend();
    d.batching = batching;
    // Flushing may have lost the connection.
    if (!m_plug)
        return;
    char header[4];
    putHeader(header, static_cast<uint32_t>(length));
    // If the header fails, the message must not follow: its first bytes would be read as a header.
    if (m_plug->send(header, 4, 1) < 0)
        return;
    m_plug->send(msg, length, 0x100);
    SENDLENGTH += static_cast<uint32_t>(length);
}

void XIo::send_2(const char* msg, int len, IPADDRESS* to) { send(msg, len, to); }

void XIo::startSend() { m_data->batching = 1; }

void XIo::flushSend()
{
    IODATA& d = *m_data;
    // Batching ends even if there is nothing to send or no connection.
    d.batching = 0;
    if (!isConnected() || !m_plug || d.sendBatch.empty())
        return;
    const uint32_t n = static_cast<uint32_t>(d.sendBatch.size());
    char header[4];
    // One more for the "s" in front. Messages of 10 and 20 bytes make 11 + 21 = 32 bytes of
    // records, announced as 33.
    putHeader(header, n + 1);
    // The batch is taken first: a send that ends the connection empties it.
    std::string batch;
    batch.swap(d.sendBatch);
    // m_plug is tested again after each send, since a send can end the connection and clear it.
    if (m_plug->send(header, 4, 1) >= 0 && m_plug && m_plug->send("s", 1, 0x10) >= 0 && m_plug)
        m_plug->send(batch.data(), static_cast<int>(n), 0x100);
    SENDLENGTH += n;
    batch.clear();
    // Gives the emptied buffer back so its memory is reused, unless new messages were gathered
    // during the send.
    if (d.sendBatch.empty())
        d.sendBatch.swap(batch);
}

// --- Receiving ------------------------------------------------------------------------

unsigned long XIo::__OnRead(char* buf, unsigned long avail)
{
    // Returns how many bytes were used up; 0 asks for more data. One call handles one frame at
    // most: a frame of length 300 needs 304 bytes and uses 304, and what follows is left for the
    // next call.
    if (!checkMainThread("__OnRead"))
        return avail;
    uint32_t length = 0;
    if (!ioframe::ReadHeader(buf, avail, length))
        return 0;
    if (length > m_maxFrame)
    {
        // A peer that announces more than we take is not waited for.
        trace("IO frame too long %u > %u [%s]\n", length, m_maxFrame, m_url.c_str());
        script::VREFT<XIo> hold(this);
        disConnected();
        return avail;
    }
    if (static_cast<unsigned long>(length) + 4 > avail)
        return 0;
    accept(buf + 4, static_cast<int>(length), nullptr);
    READLENGTH += length + 4;
    return length + 4;
}

int XIo::accept(char* msg, int len, IPADDRESS* from)
{
    if (!checkMainThread("accept") || __myIsDestroy())
        return 0;
    IODATA& d = *m_data;
    if (mainLoopStalled(d.checkWndDelay))
    {
        // A peer that sends more than we hold for it is let go: the main loop
        // may stay stalled for long.
        const size_t bytes = 8 + static_cast<size_t>(len);
        // Written as a subtraction so that the sum cannot overflow; the first test makes sure the
        // subtraction does not go below zero.
        if (bytes > g_maxHeldBytes || d.recvQueueBytes > g_maxHeldBytes - bytes)
        {
            trace("IO held messages over %zu bytes while the main loop stalls, closing [%s]\n", g_maxHeldBytes,
                  m_isclient ? m_url.c_str() : getIPaddress().c_str());
            script::VREFT<XIo> hold(this);
            disConnected();
            return -1;
        }
        d.recvQueueBytes += bytes;
        // Without a sender the eight bytes stay zero, which marks the entry as having none.
        auto copy = std::make_unique<std::string>(8, '\0');
        if (from)
            std::memcpy(copy->data(), from, 8);
        copy->append(msg, static_cast<size_t>(len));
        d.recvQueue.push_back(std::move(copy));
        return 0;
    }
    script::VREFT<XIo> hold(this);
    // Held messages are older than this one, so they are handled first.
    DrainDelayedMessages(false);
    // One of them may have ended the connection or deleted this object.
    if (__myIsDestroy() || !isActive())
        return 0;
    const int r = DispatchReceivedFrame(this, m_data, nullptr, m_isclient != 0, msg, len, from);
    reportBoxesNotShown();
    // After a deletion there is nothing left to disconnect.
    if (r == -1 && !__myIsDestroy())
        disConnected();
    return r;
}

int XIo::accept_2(char*, int, IPADDRESS*) { return 0; }

void XIo::DrainDelayedMessages(bool fromUpdate)
{
    IODATA& d = *m_data;
    // Fixed at the start, so entries that arrive while draining wait for a later pass.
    const size_t n = d.recvQueue.size();
    if (n == 0)
        return;
    if (fromUpdate)
    {
        if (mainLoopStalled(d.checkWndDelay))
        {
            if (d.lastDrainFrame <= Window::NETFRAME)
                Window::NETWAITING += static_cast<uint32_t>(n);
            return;
        }
        // A drain stores NETFRAME + 1 below. After one in frame 7 the value is 8, so another
        // update in frame 7 stops here and frame 8 goes on.
        if (d.lastDrainFrame > Window::NETFRAME)
            return;
    }
    script::VREFT<XIo> hold(this);
    // The size is tested again because a handler that disconnects empties the queue.
    for (size_t i = 0; i < n && i < d.recvQueue.size(); ++i)
    {
        // Moving the entry out leaves a null in its place. A drain nested inside a handler skips
        // it, so no message is handled twice.
        std::unique_ptr<std::string> entry = std::move(d.recvQueue[i]);
        if (!entry)
            continue;
        // The count may have been reset meanwhile, and the minimum keeps it from wrapping below
        // zero.
        d.recvQueueBytes -= std::min(d.recvQueueBytes, entry->size());
        if (isActive())
        {
            IPADDRESS address{};
            std::memcpy(&address, entry->data(), 8);
            // Four zero bytes at the front of the address mean there is no sender, and null is
            // passed on.
            uint32_t first = 0;
            std::memcpy(&first, entry->data(), 4);
            const int r = DispatchReceivedFrame(this, m_data, nullptr, m_isclient != 0, entry->data() + 8,
                                                static_cast<int>(entry->size() - 8), first ? &address : nullptr);
            reportBoxesNotShown();
            if (r == -1 && !__myIsDestroy())
                disConnected();
        }
        if (d.recvQueue.empty() || __myIsDestroy())
            break;
    }
    // Entries that came in while draining stay, in order.
    size_t kept = 0;
    // Closes the gaps left by handled entries and keeps the order of the others.
    for (size_t i = 0; i < d.recvQueue.size(); ++i)
        if (d.recvQueue[i])
            d.recvQueue[kept++] = std::move(d.recvQueue[i]);
    d.recvQueue.resize(kept);
    d.lastDrainFrame = Window::NETFRAME + 1;
}

// Dispatches a body that came outside a connection: there is no XIo and no record, so names are
// looked up from target and the rights decide which calls are allowed.
void XIo::OnAcceptNetData(Item* target, const DatagramRights& rights, const char* msg, unsigned long len,
                          IPADDRESS* from)
{
    // The length is cast to int below, so larger values are refused.
    if (!target || !msg || len == 0 || len > 0x7FFFFFFFul)
        return;
    script::VREFT<Item> hold(target);
    // A handler may delete the target or the source, and both must last until the dispatch
    // returns.
    script::VREFT<Item> holdSource(rights.source);
    DispatchReceivedFrame(nullptr, nullptr, target, true, msg, static_cast<int>(len), from, &rights);
}

void XIo::OnAcceptNetData(Item* target, const DatagramRights& rights, const char* msg, unsigned long len,
                          XLUMOIPADDRESS* from)
{
    static_assert(sizeof(XLUMOIPADDRESS) == sizeof(IPADDRESS), "the two address records are alike");
    IPADDRESS address{};
    // The bytes are copied as they stand, which the size check above allows. A null sender stays
    // null in the call below.
    if (from)
        std::memcpy(&address, from, sizeof address);
    OnAcceptNetData(target, rights, msg, len, from ? &address : nullptr);
}

// --- Small native operations --------------------------------------------------------

int XIo::getPing() { return m_plug ? m_plug->getPing() : 0; }

int64_t XIo::getCurrentTimeMillisOfServer() { return m_plug ? m_plug->getServerTime() : 0; }

void XIo::setPingSpeed(float perSecond)
{
    // Written as a negation so that NaN is refused as well as zero and negative rates.
    if (!(perSecond > 0))
        return;
    // Pings per second to milliseconds between them: 2 gives 500, 4 gives 250.
    m_data->pingInterval = static_cast<uint32_t>(1000.0f / perSecond);
    trace("set ping delay %d\n", static_cast<int>(m_data->pingInterval));
}

void XIo::setNoAcceptDelayTime(int ms)
{
    // Kept so that Connected() can apply it to a later connection; an open one gets it right away.
    m_data->noAcceptDelay = static_cast<uint32_t>(ms);
    if (m_plug)
        m_plug->setRecvTimeout(ms);
}

std::string XIo::getIPaddress()
{
    if (!m_plug)
        return std::string();
    const XLUMOIPADDRESS peer = m_plug->getPeerAddress();
    IPADDRESS a{};
    std::memcpy(&a, &peer, sizeof a);
    // A port of 0 is taken as no known peer, and the result is empty, as it is without a
    // connection.
    if (a.port == 0)
        return std::string();
    return getIPaddress(a);
}

std::string XIo::getIPaddress(const IPADDRESS& a)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", a.ip[0], a.ip[1], a.ip[2], a.ip[3], a.port);
    return text;
}

// Reads exactly "a.b.c.d:port" in plain digits; signs, spaces, missing parts and trailing text
// fail.
bool XIo::getIPaddress(const char* text, IPADDRESS& out)
{
    if (!text)
        return false;
    long values[5] = {};
    const char* p = text;
    for (int i = 0; i < 5; ++i)
    {
        if (*p < '0' || *p > '9')
            return false;
        long v = 0;
        while (*p >= '0' && *p <= '9')
        {
            v = v * 10 + (*p - '0');
            if (v > 0x7FFFFFFF)
                return false;
            ++p;
        }
        values[i] = v;
        const char end = i < 3 ? '.' : (i == 3 ? ':' : '\0');
        if (*p != end)
            return false;
        if (*p)
            ++p;
    }
    for (int i = 0; i < 4; ++i)
    {
        // Parts before a bad one are already stored, so out is to be used just when the result is
        // true.
        if (values[i] > 255)
            return false;
        out.ip[i] = static_cast<uint8_t>(values[i]);
    }
    out.port = static_cast<int32_t>(values[4]);
    return true;
}
