#pragma once
// Peer-to-peer datagrams over UDP with a relay server. Every client has a
// 64-bit user id; the relay server tells it its public address; peers are
// pinged directly and through the server, and a broadcast takes the faster
// path to each peer (both while nothing is measured).
//
// Packet (little-endian, read and written field by field): a 24-byte header
//   0-3   bits 0-3 type, bits 4-29 total length, bits 30-31 zero
//   4-7   zero
//   8-15  sender's user id; in the server's type-1 answer the receiver's
//         public address (8-byte address record)
//   16    relay count: 0 direct; the address count of a relay request; not 0
//         on a packet the server forwarded
//   17-23 zero
// then the payload and, in a relay request, the address list.
//
// Only the relay server's address is trusted with type-1 answers and
// forwarded packets; a peer's own traffic is taken from its public, local
// or confirmed address, and a new confirmed address only from a pong that
// echoes one of our own recent pings.
//
// Runs on one thread (the runtime's main thread); the transport is polled.
// Needs the transport's interface, xlumo.h.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "xlumo.h"
#include "xtraceprint.h"

struct XP2PPEER
{
    uint64_t id = 0;
    uint16_t lastPing = 65535;      // direct, ms; 65535 nothing measured
    uint16_t minPing = 65535;       // smallest direct
    uint16_t lastProxyPing = 65535; // through the server
    uint16_t minProxyPing = 65535;  // smallest through the server
    XLUMOIPADDRESS pub{};
    XLUMOIPADDRESS loc{};
    XLUMOIPADDRESS confirmed{}; // where its direct packets come from; 0 until one came
    int64_t createTime = 0;
    // The times of the last direct pings sent to it, for checking pongs
    // that come from a new address.
    int64_t pingSent[4] = {};
    unsigned pingNext = 0;
};

class xp2p
{
public:
    static constexpr int kHeader = 24;
    static constexpr int kMaxDatagram = 2000;
    static constexpr int kMaxRecvPerFrame = 1000;
    static constexpr int kMaxRelay = 119;
    // A pong from a new address counts only for a ping this recent (ms).
    static constexpr int64_t kPongWindow = 5000;
    enum Type
    {
        HELLO = 1,
        PING = 4,
        PONG = 5,
        DATA = 6,
    };

    // The UDP object comes from the controller; a null controller or a
    // refused creation leaves the engine without transport (it sends and
    // receives nothing).
    explicit xp2p(xlumoctr* controller)
    {
        if (controller)
            m_udp = controller->createUdp();
        m_loc = hostAddress();
    }
    virtual ~xp2p()
    {
        if (m_udp)
            m_udp->Release(__FILE__, __LINE__, "xp2p::~xp2p");
    }
    xp2p(const xp2p&) = delete;
    xp2p& operator=(const xp2p&) = delete;

    // A data packet came (payload after the header).
    virtual void OnData(uint64_t from, const char* data, int length, const XLUMOIPADDRESS& address)
    {
        (void)from;
        (void)data;
        (void)length;
        (void)address;
    }
    // The first public address arrived.
    virtual void OnConnectedOfServer() {}

    // Sends to every peer by its preferred path (force: directly as well to
    // those reached through the server). False when nothing could be sent:
    // a type above 15, no own id, or a packet longer than a receiver takes.
    virtual bool Broadcast(const char* data, int length, int type, bool force)
    {
        if (type < 0 || type > 15 || m_id == 0 || length < 0 || (length > 0 && !data))
        {
            tracef("p2p broadcast refused: type %d id %d\n", type, static_cast<int>(m_id));
            return false;
        }
        if (length > kMaxDatagram - kHeader)
        {
            tracef("p2p broadcast refused: %d bytes\n", length);
            return false;
        }
        std::string packet = header(type, kHeader + length, m_id, 0);
        packet.append(data ? data : "", static_cast<size_t>(length));
        const int64_t now = currentTime();
        int64_t pingTime = 0;
        const bool isPing = type == PING && length >= 8;
        if (isPing)
            pingTime = readI64(data);
        std::vector<XLUMOIPADDRESS> relay;
        for (auto& [id, peer] : m_peers)
        {
            const bool proxy = proxyPreferred(peer, now);
            const bool direct = !proxy || force || peer.minPing == 65535;
            if (proxy)
                relay.push_back(peer.pub);
            if (direct)
            {
                sendToPeer(&peer, packet.data(), static_cast<int>(packet.size()));
                if (isPing)
                {
                    peer.pingSent[peer.pingNext % 4] = pingTime;
                    ++peer.pingNext;
                }
            }
        }
        // One request holds at most kMaxRelay addresses: more go in several.
        for (size_t at = 0; at < relay.size(); at += kMaxRelay)
        {
            const size_t n = std::min(relay.size() - at, static_cast<size_t>(kMaxRelay));
            BroadcastByProxy(data, length, type, relay.data() + at, static_cast<int>(n));
        }
        return true;
    }

    // One relay request to the server: the payload goes to every listed
    // address. False (nothing sent) for a count outside 1..119.
    bool BroadcastByProxy(const char* data, int length, int type, const XLUMOIPADDRESS* list, int count)
    {
        if (count <= 0 || count > kMaxRelay || !list || length < 0 || (length > 0 && !data) || type < 0 ||
            type > 15)
            return false;
        std::string packet = header(type, kHeader + length + 8 * count, m_id, static_cast<uint8_t>(count));
        packet.append(data ? data : "", static_cast<size_t>(length));
        for (int i = 0; i < count; ++i)
            appendAddress(packet, list[i]);
        if (m_udp)
            m_udp->sendTo(packet.data(), static_cast<int>(packet.size()), nullptr);
        return true;
    }

    void setId(uint64_t id)
    {
        m_id = id;
        tracef("p2p setid %d\n", static_cast<int>(id));
    }
    uint64_t getId() const { return m_id; }
    // Forgets the peers and the own id (the owner leaves the match); the
    // transport stays.
    void reset()
    {
        m_peers.clear();
        m_id = 0;
    }

    void connectTo(const char* host, int port)
    {
        m_peers.clear();
        m_server = XLUMOIPADDRESS{};
        tracef("p2p connectto:%s:%d\r\n", host ? host : "", port);
        if (m_udp && host && m_udp->connect(host, port))
        {
            m_server = m_udp->getServerAddress();
            m_loc.port = m_udp->getLocalPort();
        }
        tracef("C#p2p 我的局域网 %s\n", addressText(m_loc));
    }

    XP2PPEER* addPeer(uint64_t id, const XLUMOIPADDRESS& pub, const XLUMOIPADDRESS& loc)
    {
        tracef("C#p2p add %d %s ", static_cast<int>(id), addressText(pub));
        tracef("p2p  %s\r\n", addressText(loc));
        XP2PPEER* peer = getPeer(id, true);
        peer->id = id;
        peer->pub = pub;
        peer->loc = loc;
        return peer;
    }

    XP2PPEER* getPeer(uint64_t id, bool create)
    {
        auto it = m_peers.find(id);
        if (it != m_peers.end())
            return &it->second;
        if (!create)
            return nullptr;
        XP2PPEER& peer = m_peers[id];
        peer.id = id;
        peer.createTime = currentTime();
        return &peer;
    }

    // Forgets the peer (a player who left); an unknown id changes nothing.
    void removePeer(uint64_t id) { m_peers.erase(id); }

    void sendToPeer(XP2PPEER* peer, const char* packet, int length)
    {
        if (!peer || !m_udp)
            return;
        if (peer->confirmed.port != 0)
        {
            m_udp->sendTo(packet, length, &peer->confirmed);
            return;
        }
        m_udp->sendTo(packet, length, &peer->pub);
        if (!same(peer->loc, peer->pub))
            m_udp->sendTo(packet, length, &peer->loc);
    }

    // Once a frame: pings, the hello to the server, then the datagrams that
    // wait (at most kMaxRecvPerFrame).
    void update(int64_t now)
    {
        if (fires(m_pingLast, 200, now) && m_id != 0)
        {
            char time[8];
            writeI64(time, now);
            Broadcast(time, 8, PING, true);
        }
        if (fires(m_helloLast, 800, now) && m_udp)
        {
            const std::string hello = header(HELLO, kHeader, m_id, 0);
            m_udp->sendTo(hello.data(), kHeader, nullptr);
        }
        char buf[kMaxDatagram];
        for (int i = 0; i < kMaxRecvPerFrame; ++i)
        {
            if (!m_udp || !m_udp->isOpen())
                break;
            XLUMOIPADDRESS from{};
            const int n = m_udp->recvFrom(buf, kMaxDatagram, &from);
            if (n < 1)
                break;
            onDatagram(buf, n, from);
        }
    }

    // One received datagram; what does not pass the checks is dropped.
    void onDatagram(const char* buf, int length, const XLUMOIPADDRESS& from)
    {
        if (!buf || length < kHeader || length > kMaxDatagram)
            return;
        const uint32_t word = readU32(buf);
        if (static_cast<int>((word >> 4) & 0x3FFFFFF) != length)
            return;
        const int type = static_cast<int>(word & 0xF);
        const uint8_t relayCount = static_cast<uint8_t>(buf[16]);
        const bool fromServer = m_server.port != 0 && same(from, m_server);
        // The public address and forwarded packets come only from the server.
        if ((type == HELLO || relayCount != 0) && !fromServer)
            return;
        if (type == HELLO)
        {
            XLUMOIPADDRESS pub{};
            std::memcpy(pub.ip, buf + 8, 4);
            pub.port = static_cast<int32_t>(readU32(buf + 12));
            if (same(pub, m_pub))
                return;
            m_pub = pub;
            tracef("C#p2p 我的公网网址 %s\n", addressText(m_pub));
            if (!m_connected)
            {
                m_connected = true;
                OnConnectedOfServer();
            }
            return;
        }
        XP2PPEER* peer = getPeer(readU64(buf + 8), false);
        if (!peer)
            return;
        const char* payload = buf + kHeader;
        const int payloadLength = length - kHeader;
        if ((type == PING || type == PONG) && payloadLength < 8)
            return;
        const int64_t now = currentTime();
        if (relayCount == 0)
        {
            const bool known = same(from, peer->pub) || same(from, peer->loc) ||
                               (peer->confirmed.port != 0 && same(from, peer->confirmed));
            if (!known && !(type == PONG && echoesOurPing(*peer, readI64(payload), now)))
                return;
            if (peer->confirmed.port == 0)
                tracef("C#p2p accept %s\r\n", addressText(from));
            peer->confirmed = from;
        }
        switch (type)
        {
        case PING:
            if (relayCount != 0)
                BroadcastByProxy(payload, 8, PONG, &peer->pub, 1);
            else
            {
                std::string answer(buf, static_cast<size_t>(length));
                writeU64(answer.data() + 8, m_id);
                writeU32(answer.data(), (word & ~0xFu) | PONG);
                sendToPeer(peer, answer.data(), length);
            }
            break;
        case PONG:
        {
            // Unsigned: a peer's time may be anything.
            const uint16_t ms = static_cast<uint16_t>((static_cast<uint64_t>(now) - readU64(payload)) & 0xFFFF);
            if (relayCount != 0)
            {
                peer->lastProxyPing = ms;
                if (ms < peer->minProxyPing)
                    peer->minProxyPing = ms;
            }
            else
            {
                peer->lastPing = ms;
                if (ms < peer->minPing)
                    peer->minPing = ms;
            }
            break;
        }
        case DATA:
            OnData(peer->id, payload, payloadLength, from);
            break;
        default:
            break;
        }
    }

    // The last relayed time when the relayed path is preferred, else the
    // last direct one; 65535 for an unknown id.
    uint16_t getPing(uint64_t id)
    {
        XP2PPEER* peer = getPeer(id, false);
        if (!peer)
            return 65535;
        return proxyPreferred(*peer, currentTime()) ? peer->lastProxyPing : peer->lastPing;
    }

    // Whether the peer is better reached through the server.
    static bool proxyPreferred(const XP2PPEER& peer, int64_t now)
    {
        if (peer.minPing == 65535)
            return true;
        if (peer.minProxyPing == 65535)
            return now < peer.createTime || now - peer.createTime < 1000;
        return peer.minProxyPing + 30 < peer.minPing;
    }

    const XLUMOIPADDRESS& getPublicAddress() const { return m_pub; }
    const XLUMOIPADDRESS& getLocalAddress() const { return m_loc; }
    const XLUMOIPADDRESS& getServerAddress() const { return m_server; }
    bool isConnectedOfServer() const { return m_connected; }
    const std::map<uint64_t, XP2PPEER>& peers() const { return m_peers; }
    ixudp* getUdp() const { return m_udp; }

    // "a.b.c.d:low high" in one process-wide buffer (valid until the next call).
    static const char* addressText(const XLUMOIPADDRESS& a)
    {
        static char text[64];
        const uint32_t port = static_cast<uint32_t>(a.port);
        std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d %d", a.ip[0], a.ip[1], a.ip[2], a.ip[3],
                      static_cast<int>(port & 0xFFFF), static_cast<int>(port >> 16));
        return text;
    }
    static bool same(const XLUMOIPADDRESS& a, const XLUMOIPADDRESS& b)
    {
        return std::memcmp(a.ip, b.ip, 4) == 0 && a.port == b.port;
    }

    static std::string header(int type, int total, uint64_t id, uint8_t relayCount)
    {
        std::string h(kHeader, '\0');
        writeU32(h.data(), (static_cast<uint32_t>(type) & 0xF) | ((static_cast<uint32_t>(total) & 0x3FFFFFF) << 4));
        writeU64(h.data() + 8, id);
        h[16] = static_cast<char>(relayCount);
        return h;
    }
    static void appendAddress(std::string& out, const XLUMOIPADDRESS& a)
    {
        char b[8];
        std::memcpy(b, a.ip, 4);
        writeU32(b + 4, static_cast<uint32_t>(a.port));
        out.append(b, 8);
    }
    static uint32_t readU32(const char* p)
    {
        const auto* u = reinterpret_cast<const uint8_t*>(p);
        return static_cast<uint32_t>(u[0]) | static_cast<uint32_t>(u[1]) << 8 | static_cast<uint32_t>(u[2]) << 16 |
               static_cast<uint32_t>(u[3]) << 24;
    }
    static uint64_t readU64(const char* p)
    {
        return static_cast<uint64_t>(readU32(p)) | static_cast<uint64_t>(readU32(p + 4)) << 32;
    }
    static int64_t readI64(const char* p) { return static_cast<int64_t>(readU64(p)); }
    static void writeU32(char* p, uint32_t v)
    {
        for (int k = 0; k < 4; ++k)
            p[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
    }
    static void writeU64(char* p, uint64_t v)
    {
        writeU32(p, static_cast<uint32_t>(v));
        writeU32(p + 4, static_cast<uint32_t>(v >> 32));
    }
    static void writeI64(char* p, int64_t v) { writeU64(p, static_cast<uint64_t>(v)); }

protected:
    // The clock of creation times and ping times (ms).
    virtual int64_t currentTime()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    virtual void trace(const char* line) { xtraceprint("%s", line); }
    void tracef(const char* fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[512];
        va_list args;
        va_start(args, fmt);
        std::vsnprintf(line, sizeof line, fmt, args);
        va_end(args);
        trace(line);
    }

    // The first IPv4 address of the host name, port 0; 0 when it has none.
    XLUMOIPADDRESS hostAddress()
    {
        XLUMOIPADDRESS a{};
        char name[256] = {};
        if (gethostname(name, sizeof name - 1) != 0)
        {
            tracef("3#无法取得主机名");
            return a;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found)
            return a;
        const addrinfo* v4 = nullptr;
        for (const addrinfo* i = found; i && !v4; i = i->ai_next)
            if (i->ai_family == AF_INET && i->ai_addr)
                v4 = i;
        if (!v4)
            tracef("3#没有适当协议族的支持,无法设置网络");
        else
        {
            sockaddr_in in{};
            std::memcpy(&in, v4->ai_addr, sizeof in);
            std::memcpy(a.ip, &in.sin_addr.s_addr, 4);
        }
        freeaddrinfo(found);
        return a;
    }

private:
    static bool fires(int64_t& last, int64_t interval, int64_t now)
    {
        if (now - last < interval)
            return false;
        last = now;
        return true;
    }
    static bool echoesOurPing(const XP2PPEER& peer, int64_t time, int64_t now)
    {
        if (time > now || static_cast<uint64_t>(now) - static_cast<uint64_t>(time) > kPongWindow)
            return false;
        for (int64_t sent : peer.pingSent)
            if (sent != 0 && sent == time)
                return true;
        return false;
    }

    ixudp* m_udp = nullptr;
    std::map<uint64_t, XP2PPEER> m_peers;
    XLUMOIPADDRESS m_server{};
    uint64_t m_id = 0;
    int64_t m_pingLast = 0;
    int64_t m_helloLast = 0;
    XLUMOIPADDRESS m_pub{};
    XLUMOIPADDRESS m_loc{};
    bool m_connected = false;
};
