#pragma once
// The transport's inner classes. The controller owns every connection and
// listening object; a user's last Release only marks it, and the controller
// frees it once its socket work is done and no pump is running, so closing
// or releasing from inside a callback is always safe.
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "packetreader.h"
#include "xlumo.h"

struct _ENetHost;
struct _ENetPeer;

namespace xlumo
{
class Controller;
class EnetHost;

enum class Scheme
{
    Udp,
    Tcp,
};

// "udp://host:port" or "tcp://host:port"; an empty host is 0.0.0.0. Names
// are resolved (IPv4 only).
bool parseAddress(const char* text, Scheme& scheme, sockaddr_in& out);
bool resolveHost(const char* host, int port, sockaddr_in& out);
XLUMOIPADDRESS toRecord(const sockaddr_in& a);
XLUMOIPADDRESS toRecord(uint32_t hostNetworkOrder, int port);

// The common part of both kinds of connection: blocks, ciphers, control
// packets, time-outs and the delivery of what arrived. The wire below is the
// socket (TCP) or the ENet peer.
class Plug : public ixlumoplug
{
public:
    // client: the connecting end (connected once the accepting end greets it).
    Plug(Controller& ctr, xlumoplugcallback* callback, size_t maxPacket, bool client);
    ~Plug() override;

    int AddRef() override;
    int GetRef() override;
    int Release(const char* file, int line, const char* func) override;
    void start(int mode) override;
    void setRecvTimeout(int ms) override { m_recvTimeout = ms; }
    void close(int mode) override;
    void setUdpCheckLostDelay(int ms) override { m_checkLostDelay = ms; }
    void setHelloDelay(int ms) override { m_helloDelay = ms; }
    int getPing() override { return m_ping; }
    int64_t getServerTime() override;
    int send(const char* data, int length, int flags) override;
    xlumoplugcallback* getCallback() override { return m_cb.get(); }
    XLUMOIPADDRESS getPeerAddress() override { return m_peer; }
    void setTap(Tap tap, void* context) override
    {
        m_tap = tap;
        m_tapContext = context;
    }
    bool isAlive() override { return !m_closed && !m_ended && !m_endQueued; }

    // One round of the controller's pump: socket work, delivery, timers.
    // Answers the callbacks run.
    int pump(int64_t now);
    // Nothing more to do on the wire and the user is gone: free it.
    bool reapable() const { return m_userGone && wireFinished(); }
    bool userGone() const { return m_userGone; }
    // Ends the connection from below (lost, refused, over the limit, closed
    // by the peer): onDisconnect follows in order, after what arrived before.
    void wireEnded();
    // The same, for an end found outside the wire's reading (a failed write
    // inside send): always waits for the pump.
    void queueEnd();
    // Called by the wire.
    void wireConnected();
    void wirePacket(uint8_t kind, const char* data, size_t length);
    size_t maxPacket() const { return m_max; }
    void tap(const char* bytes, size_t length)
    {
        if (m_tap)
            m_tap(m_tapContext, bytes, length);
    }
    // Nothing waits for delivery (a wire stops reading while anything does).
    bool inboxEmpty() const { return m_inbox.empty(); }

protected:
    // A whole packet to the peer, in order.
    virtual void wireSend(uint8_t kind, const char* data, size_t length) = 0;
    // graceful: send what is queued, then the close notice, within a bounded
    // time; else drop everything at once.
    virtual void wireClose(bool graceful) = 0;
    // Hands what is queued to the socket now, without waiting.
    virtual void wireFlush() = 0;
    virtual bool wireFinished() const = 0;
    virtual void wirePump(int64_t now) = 0;

    Controller& m_ctr;
    XLUMOIPADDRESS m_peer{};

private:
    struct Entry
    {
        uint8_t kind; // a PacketKind, or kConnectedMark / kEndedMark
        std::vector<char> bytes;
    };
    static constexpr uint8_t kConnectedMark = 0x10;
    static constexpr uint8_t kEndedMark = 0x11;

    int deliver(int64_t now);
    int handle(uint8_t kind, const char* data, size_t length);
    int deliverData(const char* data, size_t length);
    int timers(int64_t now);
    int endNow();
    void sendControl(uint8_t kind, const char* data, size_t length);
    void finishBlock();

    int m_ref = 1;
    bool m_client;
    bool m_greeted = false;
    bool m_userGone = false;
    bool m_started = false;
    bool m_closed = false;
    bool m_ended = false; // ended from below; onDisconnect given or due
    bool m_endQueued = false;
    bool m_connected = false; // the connected mark was delivered
    xref<xlumoplugcallback> m_cb;
    size_t m_max;

    std::deque<Entry> m_inbox;
    size_t m_inboxBytes = 0;
    std::vector<char> m_pending; // offered to onRead, not yet consumed

    std::vector<char> m_block;
    bool m_blockOpen = false;
    bool m_blockBad = false;
    std::vector<char> m_scratch;   // a part being enciphered
    std::vector<char> m_scratchIn; // a part being deciphered

    int m_recvTimeout = 60000;
    int m_checkLostDelay = 150;
    int m_helloDelay = 900;
    int64_t m_lastRecv = 0;
    int64_t m_lastSent = 0;
    int64_t m_lastCheck = 0;
    int64_t m_nextPing = 0;
    int m_ping = 0;
    bool m_haveTime = false;
    int64_t m_clockOffset = 0;

    Tap m_tap = nullptr;
    void* m_tapContext = nullptr;
};

class Slot : public ixlumoslot
{
public:
    Slot(Controller& ctr, xsocketscallback* callback, size_t maxPacket);
    ~Slot() override;
    int AddRef() override { return ++m_ref; }
    int Release(const char* file, int line, const char* func) override;
    void close() override;
    xsocketscallback* getCallback() override { return m_cb.get(); }
    int getPort() override { return m_port; }

    bool isOpen() const { return m_open; }
    bool reapable() const { return m_ref <= 0; }
    size_t maxPacket() const { return m_max; }
    // Socket work; answers the callbacks run.
    virtual int pump() = 0;
    // The connection for a newcomer this object offered and still holds.
    virtual Plug* adopt(uintptr_t token, xlumoplugcallback* callback) = 0;

protected:
    // Offers a newcomer by its token; true when onAccept adopted it.
    bool offer(uintptr_t token);
    virtual void stopListening() = 0;

    Controller& m_ctr;
    xref<xsocketscallback> m_cb;
    size_t m_max;
    int m_port = 0;
    bool m_open = true;

private:
    int m_ref = 1;
};

class Controller : public xlumoctr
{
public:
    // attachToTimer: the published controller is pumped by system-timer
    // list 1 from its first object on.
    explicit Controller(bool attachToTimer = false);
    ~Controller() override;

    ixlumoslot* listen(const char* address, xsocketscallback* callback) override;
    ixlumoplug* adopt(ixlumoslot* slot, uintptr_t socket, unsigned char flag,
                      xlumoplugcallback* callback) override;
    ixlumoplug* connect(const char* address, xlumoplugcallback* callback) override;
    ixudp* createUdp() override;
    int pump() override;
    void wait(int ms) override;
    void setClock(Clock clock, void* context) override
    {
        m_clock = clock;
        m_clockContext = context;
    }
    void setMaxPacketSize(size_t bytes) override { m_max = bytes == 0 ? 1 : bytes; }
    size_t getMaxPacketSize() override { return m_max; }
    void setMaxPerAddress(size_t connections) override
    {
        m_perAddress = connections == 0 ? 1 : std::min(connections, kMaxPerAddress);
    }
    size_t maxPerAddress() const { return m_perAddress; }

    int64_t now();
    int64_t pingClock();
    bool inPump() const { return m_depth > 0; }
    void reapSoon();
    void addPlug(Plug* plug) { m_plugs.push_back(plug); }

    // Socket descriptors to wait on; the wires register and remove them.
    void watchFd(int fd) { m_fds.push_back(fd); }
    void unwatchFd(int fd);
    std::shared_ptr<EnetHost> newEnetHost(const sockaddr_in* bind, size_t peers, size_t maxPacket);

private:
    void attach();
    void reap();

    Clock m_clock = nullptr;
    void* m_clockContext = nullptr;
    size_t m_max = kDefaultMaxPacket;
    size_t m_perAddress = kMaxPerAddress;
    int m_depth = 0;
    bool m_reaping = false;
    bool m_attachToTimer;
    bool m_attached = false;
    std::vector<Plug*> m_plugs;
    std::vector<Slot*> m_slots;
    std::vector<std::shared_ptr<EnetHost>> m_hosts;
    std::vector<int> m_fds;
};

// The peer number in the header of an ENet datagram (as it arrived, before
// ENet reads it) when one of its commands announces a packet over its limit
// (maxPacket on channel 0, the longest control packet on the others); -1
// when none does or the datagram ends being readable first.
int oversizedAnnouncer(const uint8_t* data, size_t length, size_t peerCount, size_t maxPacket);

// Fresh connections of each wire.
Plug* newTcpClient(Controller& ctr, const sockaddr_in& to, xlumoplugcallback* cb, size_t maxPacket);
Plug* newEnetClient(Controller& ctr, const sockaddr_in& to, xlumoplugcallback* cb, size_t maxPacket);
Slot* newTcpSlot(Controller& ctr, const sockaddr_in& at, xsocketscallback* cb, size_t maxPacket);
Slot* newEnetSlot(Controller& ctr, const sockaddr_in& at, xsocketscallback* cb, size_t maxPacket);
ixudp* newUdp(Controller& ctr);

// One ENet host: a listening object's, shared by the connections it
// accepted, or an outgoing connection's own.
class EnetHost
{
public:
    EnetHost(_ENetHost* host, size_t maxPacket) : m_host(host), m_max(maxPacket) {}
    ~EnetHost();
    _ENetHost* host() const { return m_host; }
    // Serves the host once with a zero wait; answers the callbacks run.
    int service();
    // Sends what was queued since the host last sent.
    void flush();
    // A packet was queued on one of the host's peers.
    void queued() { m_queued = true; }
    int fd() const;
    class EnetSlot* slot = nullptr;
    // Peers caught announcing a packet over the limit while being served.
    std::vector<_ENetPeer*> oversized;
    // Drops the peers whose connection request has not completed within
    // kHalfOpenMs of when this first saw it (now on the controller's clock).
    void expireHalfOpen(int64_t now);
    // Every datagram as it arrives, before ENet reads it.
    void sawDatagram(const uint8_t* data, size_t length);
    size_t maxPacket() const { return m_max; }

private:
    _ENetHost* m_host;
    size_t m_max;
    std::vector<int64_t> m_halfOpenSince; // per peer record; 0: not half-open
    bool m_queued = false;                // packets wait for a pass over the host
    bool m_connectSeen = false;           // a request to connect came since the last walk
    size_t m_halfOpen = 0;                // records the last walk left half-open
};
} // namespace xlumo
