#pragma once
// The network transport library xlumo ("xlumo.dll" beside the program): the
// controller xlumoctr publishes itself as "xlumoctr" in the service registry.
//
// Two address schemes, IPv4 only:
//  - "udp://host:port": reliable ordered packets over UDP (ENet), the form
//    every connection of the runtime hands the transport;
//  - "tcp://host:port": TCP, each packet behind a 32-bit length word.
// Both carry the same packets and give the same callbacks.
//
// Blocks: send flag 1 opens a block, 0x10 continues it, 0x100 ends it; one
// block travels as one packet. encryptOut runs on each part as it is handed
// over; on receipt each packet goes through decryptIn just before its bytes
// are offered to onRead, one packet at a time, so a key installed while one
// packet is handled applies from the next one.
//
// Threads: none. Every callback runs inside pump(), on the thread that calls
// it (the main thread; the published controller is pumped once a frame by a
// system-timer list). Sockets are non-blocking. No callback runs after close.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "xobject.h"
#include "xprocess.h"
#include "xservice.h"
#include "winmsgbox.h"
#include "winprocess.h"

// The 8-byte address record: the four address bytes in dotted order, then
// the port. A port of 0 means no address.
struct XLUMOIPADDRESS
{
    uint8_t ip[4];
    int32_t port;
};
static_assert(sizeof(XLUMOIPADDRESS) == 8, "the address record is 8 bytes");

class ixlumoplug;
class ixlumoslot;

// What a connection tells its user. The transport holds one counted
// reference to it while the connection is open and drops it at close.
class xlumoplugcallback : public xobject
{
public:
    // The transport stores its connection object here (no reference).
    virtual void setTransportObject(ixlumoplug* plug) { m_plug = plug; }
    virtual ixlumoplug* getTransportObject() { return m_plug; }
    // Bytes arrived: answers how many were consumed; the rest is offered
    // again with the next bytes.
    virtual unsigned long onRead(char* /*buf*/, unsigned long avail) { return avail; }
    // The connection ended (peer closed, lost, refused, over the limit). Once.
    virtual void onDisconnect() {}
    virtual void onConnected() {}
    // Outgoing and incoming bytes, enciphered and deciphered in place (at most
    // 65535 bytes a call; longer blocks come in parts): answer the bytes to
    // use, *size may be changed. Null ends the connection.
    virtual char* encryptOut(int /*word*/, char* buf, uint16_t* /*size*/) { return buf; }
    virtual char* decryptIn(int /*word*/, char* buf, uint16_t* /*size*/) { return buf; }

private:
    ixlumoplug* m_plug = nullptr;
};

// What a listening object tells its user.
class xsocketscallback : public xobject
{
public:
    // A peer arrived, known by socket until adopted: answer the connection
    // made with xlumoctr::adopt, or null to turn the peer away.
    virtual ixlumoplug* onAccept(uintptr_t /*socket*/, unsigned char /*flag*/) { return nullptr; }
    virtual void setTransportObject(ixlumoslot* slot) { m_slot = slot; }
    virtual ixlumoslot* getTransportObject() { return m_slot; }

private:
    ixlumoslot* m_slot = nullptr;
};

// A connection. connect and adopt hand the caller its first reference
// (count 1); the connection keeps none of its own: the holder closes it and
// releases every reference it took. A connection released to 0 unclosed is
// closed at once (as close(0)).
class ixlumoplug
{
public:
    virtual int AddRef() = 0;
    virtual int GetRef() = 0;
    virtual int Release(const char* file, int line, const char* func) = 0;
    // Lets callbacks run; until then events wait.
    virtual void start(int mode) = 0;
    // No packet for this long (ms) ends the connection; 0 never. 60000 first.
    virtual void setRecvTimeout(int ms) = 0;
    // 0: drop what is queued and close at once (the program is exiting);
    // 15: send what is queued first, within a bounded time. No callback runs
    // after close.
    virtual void close(int mode) = 0;
    // How often the receive time-out is checked (ms), 150 first.
    virtual void setUdpCheckLostDelay(int ms) = 0;
    // A hello goes out after this long without sending (ms); 0 never. 900 first.
    virtual void setHelloDelay(int ms) = 0;
    // Round trip of the last ping exchange, ms; 0 before the first.
    virtual int getPing() = 0;
    // The peer's clock as estimated from the ping exchanges; 0 before the first.
    virtual int64_t getServerTime() = 0;
    // Hands over a part of a block (flags above). Answers length, or -1 when
    // the connection is closed or ended. A block over the limit, or one the
    // cipher refuses, answers -1 and ends the connection.
    virtual int send(const char* data, int length, int flags) = 0;
    virtual xlumoplugcallback* getCallback() = 0;
    virtual XLUMOIPADDRESS getPeerAddress() = 0;

    // Ours, for tests: every byte the connection hands to its socket (under
    // "udp://" the packet bytes given to ENet) goes to the tap too. Null stops.
    typedef void (*Tap)(void* context, const char* bytes, size_t length);
    virtual void setTap(Tap tap, void* context) = 0;
    // True while open and not ended (or about to end).
    virtual bool isAlive() = 0;

protected:
    virtual ~ixlumoplug() = default;
};

// A listening object. listen answers it with count 1, a reference the object
// holds for itself while it listens: close drops it.
class ixlumoslot
{
public:
    virtual int AddRef() = 0;
    virtual int Release(const char* file, int line, const char* func) = 0;
    // Stops accepting; connections adopted from it go on. No callback after.
    virtual void close() = 0;
    virtual xsocketscallback* getCallback() = 0;
    // Ours: the port bound (listening on port 0 picks one).
    virtual int getPort() = 0;

protected:
    virtual ~ixlumoslot() = default;
};

// A UDP object for datagrams. createUdp answers it with count 1.
class ixudp
{
public:
    virtual int AddRef() = 0;
    virtual int Release(const char* file, int line, const char* func) = 0;
    // Sets the server (a dotted address or a name, and a port). False when
    // the host does not resolve.
    virtual bool connect(const char* host, int port) = 0;
    virtual XLUMOIPADDRESS getServerAddress() = 0;
    virtual int getLocalPort() = 0;
    // Sends one datagram to the address, or to the server when null.
    // Answers the bytes sent, -1 on failure.
    virtual int sendTo(const char* data, int length, const XLUMOIPADDRESS* to) = 0;
    virtual bool isOpen() = 0;
    // One waiting datagram (cut to capacity) and its sender: answers its
    // length, below 1 when none is waiting.
    virtual int recvFrom(char* buf, int capacity, XLUMOIPADDRESS* from) = 0;

protected:
    virtual ~ixudp() = default;
};

class xlumoctr
{
public:
    static constexpr char buildDate[] = "2010年2月9日9:50:13";

    // "udp://host:port" or "tcp://host:port" (host empty or 0.0.0.0 for every
    // address). Null when the address cannot be read or bound.
    virtual ixlumoslot* listen(const char* address, xsocketscallback* callback) = 0;
    // The connection for a socket offered by onAccept; null for a socket the
    // listening object did not offer or already gave away.
    virtual ixlumoplug* adopt(ixlumoslot* slot, uintptr_t socket, unsigned char flag,
                              xlumoplugcallback* callback) = 0;
    // Starts connecting; onConnected or onDisconnect follows. Null when the
    // address cannot be read.
    virtual ixlumoplug* connect(const char* address, xlumoplugcallback* callback) = 0;
    virtual ixudp* createUdp() = 0;

    // Ours. Runs every callback due and a bounded amount of work per
    // connection; answers the number of callbacks run.
    virtual int pump() = 0;
    // Blocks until a socket of this controller has something to read or ms
    // pass (tests and benchmarks wait on this between pumps).
    virtual void wait(int ms) = 0;
    // The millisecond clock of the time-outs, hellos and pings (null: the
    // monotonic clock; the ping exchange then carries the wall clock).
    typedef int64_t (*Clock)(void* context);
    virtual void setClock(Clock clock, void* context) = 0;
    // The largest packet a connection or listening object made from now on
    // accepts; a longer one ends the connection. The default fits the
    // largest frame of the runtime's connections.
    virtual void setMaxPacketSize(size_t bytes) = 0;
    virtual size_t getMaxPacketSize() = 0;

    static constexpr size_t kDefaultMaxPacket = 4 + 0x3FFFFFF;
    // Ours. Connections a listening object made from now on holds at once
    // from one source address, half-open ones included (a further request
    // from that address is ignored); at most and by default 4095. Under
    // "udp://" a connection request not completed within 4 s is dropped
    // whatever this is.
    virtual void setMaxPerAddress(size_t connections) = 0;
    static constexpr size_t kMaxPerAddress = 4095;
    static constexpr int kHalfOpenMs = 4000;

    // Found through the service registry; provider "xlumo.dll".
    static xlumoctr* getInstance();

protected:
    virtual ~xlumoctr() = default;
};

// The getter's protocol: lookup, load of the provider on a miss, lookup
// again; still missing: the box naming "xlumoctr" and a fatal end. A
// different build stamp: the box with the expected and the found stamp,
// Abort, Retry and Ignore; Retry stops in a debugger and ends the process.
// Answers null only where a test hook kept the process alive.
inline xlumoctr* xlumoLookup(const char* provider)
{
    void* found = xservice::lookup("xlumoctr", provider, nullptr, xservice::OnMissing::Fatal);
    if (!found)
        return nullptr;
    const char* date = reinterpret_cast<const char*>(
        static_cast<uintptr_t>(xsharedatamap::instance()->get("_system_instance_save_time_xlumoctr")));
    if (!date || std::string_view(date) != xlumoctr::buildDate)
    {
        char text[1024];
        std::snprintf(text, sizeof text, "严重错误:\r\n  dll[%s]版本时间不一致[%s] [%s]！", "xlumo.dll",
                      xlumoctr::buildDate, date ? date : "");
        if (MessageBoxA(nullptr, text, "错误报告", MB_ABORTRETRYIGNORE | MB_ICONSTOP) == IDRETRY)
        {
            debugBreak();
            ExitProcess(platform_win::kFatalExitCode);
            return nullptr;
        }
    }
    return static_cast<xlumoctr*>(found);
}

// Defines xlumoctr::getInstance() with a cache of its own in the module that
// expands it (once per module).
#define XLUMO_DEFINE_GETTER() XLUMO_DEFINE_GETTER_FROM("xlumo.dll")
#define XLUMO_DEFINE_GETTER_FROM(provider)                                                                   \
    xlumoctr* xlumoctr::getInstance()                                                                        \
    {                                                                                                        \
        static xlumoctr* const cached = xlumoLookup(provider);                                               \
        return cached;                                                                                       \
    }
