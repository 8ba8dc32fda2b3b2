// "udp://": ENet. One host per listening object (shared by the connections
// it accepted) or per outgoing connection; one peer per connection. Data
// blocks travel as reliable packets on channel 0, control packets (a kind
// byte, then the payload) reliably on channel 1. ENet's own disconnect is
// the close notice.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include <enet/enet.h>

#include "xlumoimp.h"

namespace xlumo
{
namespace
{
constexpr int64_t kLingerMs = 3000;
// Connections one listening slot serves at once. Every pump walks all of a
// host's peer records, so this bounds the cost of each service call: at the
// wire's maximum (4095) the walk, not the traffic, set the pace.
constexpr size_t kSlotPeers = 512;
// Events served per host and pump: this many per connection of the host.
constexpr int kEventsPerPeer = 64;
// The longest control packet: its kind byte and a pong.
constexpr size_t kControlLimit = 17;

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The host being served, for the intercept below.
thread_local EnetHost* t_serving = nullptr;

// Reads the commands of each datagram before ENet does, to catch a peer
// announcing a packet over the limit. ENet refuses such a packet itself (its
// limit is ours) but only drops it, which would leave the connection hanging
// on a packet that never comes; the peer caught here is ended instead.
int ENET_CALLBACK intercept(ENetHost* host, ENetEvent*)
{
    EnetHost* serving = t_serving;
    if (!serving || serving->host() != host)
        return 0;
    serving->sawDatagram(host->receivedData, host->receivedDataLength);
    int peerId = oversizedAnnouncer(host->receivedData, host->receivedDataLength, host->peerCount,
                                    serving->maxPacket());
    if (peerId >= 0)
        serving->oversized.push_back(&host->peers[peerId]);
    return 0;
}
} // namespace

namespace
{
uint16_t be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}
uint32_t be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
} // namespace

// Walks by offsets, each checked against the length before it is used: the
// datagram is the peer's, every size in it too.
int oversizedAnnouncer(const uint8_t* data, size_t length, size_t peerCount, size_t maxPacket)
{
    if (!data || length < 2)
        return -1;
    uint16_t word = be16(data);
    if (word & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)
        return -1;
    uint16_t peerId = word & ~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK);
    if (peerId >= peerCount)
        return -1;
    size_t at = (word & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    while (at <= length && length - at >= sizeof(ENetProtocolCommandHeader))
    {
        const uint8_t* p = data + at;
        uint8_t command = p[0] & ENET_PROTOCOL_COMMAND_MASK;
        if (command >= ENET_PROTOCOL_COMMAND_COUNT)
            return -1;
        size_t size = enet_protocol_command_size(command);
        if (size == 0 || size > length - at)
            return -1;
        size_t carried = 0;
        size_t announced = 0;
        switch (command)
        {
        case ENET_PROTOCOL_COMMAND_SEND_RELIABLE:
            announced = carried = be16(p + 4);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE:
        case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED:
            announced = carried = be16(p + 6);
            break;
        case ENET_PROTOCOL_COMMAND_SEND_FRAGMENT:
        case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE_FRAGMENT:
            carried = be16(p + 6);
            announced = be32(p + 16);
            break;
        default:
            break;
        }
        size_t limit = p[1] == 0 ? maxPacket : kControlLimit;
        if (announced > limit)
            return peerId;
        at += size + carried;
    }
    return -1;
}

class EnetPlug : public Plug
{
public:
    EnetPlug(Controller& ctr, std::shared_ptr<EnetHost> host, ENetPeer* peer, bool connected,
             xlumoplugcallback* cb, size_t max)
        : Plug(ctr, cb, max, !connected), m_host(std::move(host)), m_peerObj(peer), m_connectedWire(connected)
    {
        m_peerObj->data = this;
        m_peer = toRecord(peer->address.host, peer->address.port);
        if (connected)
            wireConnected();
    }
    ~EnetPlug() override
    {
        if (m_peerObj)
        {
            m_peerObj->data = nullptr;
            enet_peer_reset(m_peerObj);
        }
    }

    // Events of this connection's peer.
    void onConnect()
    {
        m_connectedWire = true;
        for (auto& q : m_early)
            put(q.first, q.second.data(), q.second.size());
        m_early.clear();
        wireConnected();
    }
    void onDisconnect()
    {
        m_peerObj = nullptr;
        if (!m_closing)
            wireEnded();
    }
    void onReceive(ENetPacket* packet, uint8_t channel)
    {
        const char* data = reinterpret_cast<const char*>(packet->data);
        size_t length = packet->dataLength;
        if (channel == 0)
            wirePacket(kData, data, length);
        else if (length >= 1 && controlLength(uint8_t(data[0])) == static_cast<int>(length - 1))
            wirePacket(uint8_t(data[0]), data + 1, length - 1);
        else
            endFromWire();
    }
    void endFromWire()
    {
        if (m_peerObj)
        {
            m_peerObj->data = nullptr;
            enet_peer_disconnect_now(m_peerObj, 0);
            m_peerObj = nullptr;
        }
        wireEnded();
    }

protected:
    void wireSend(uint8_t kind, const char* data, size_t length) override
    {
        if (!m_peerObj || m_closing)
            return;
        // Data goes as it stands; a control packet behind its kind byte.
        std::vector<char> control;
        if (kind != kData)
        {
            control.push_back(static_cast<char>(kind));
            control.insert(control.end(), data, data + length);
            data = control.data();
            length = control.size();
        }
        if (!m_connectedWire)
            m_early.emplace_back(kind, std::vector<char>(data, data + length));
        else
            put(kind, data, length);
    }

    void wireClose(bool graceful) override
    {
        if (!m_peerObj || m_closing)
            return;
        if (graceful && m_connectedWire)
        {
            enet_peer_disconnect_later(m_peerObj, 0);
            m_closing = true;
            m_deadline = steadyMs() + kLingerMs;
            return;
        }
        m_peerObj->data = nullptr;
        enet_peer_disconnect_now(m_peerObj, 0);
        m_peerObj = nullptr;
        m_early.clear();
    }

    bool wireFinished() const override { return m_peerObj == nullptr; }

    void wireFlush() override
    {
        if (m_peerObj && m_connectedWire)
            enet_host_flush(m_host->host());
    }

    void wirePump(int64_t) override
    {
        if (m_closing && m_peerObj && steadyMs() >= m_deadline)
        {
            m_peerObj->data = nullptr;
            enet_peer_reset(m_peerObj);
            m_peerObj = nullptr;
        }
    }

private:
    void put(uint8_t kind, const char* bytes, size_t length)
    {
        ENetPacket* packet = enet_packet_create(bytes, length, ENET_PACKET_FLAG_RELIABLE);
        if (!packet)
            return;
        tap(bytes, length);
        if (enet_peer_send(m_peerObj, kind == kData ? 0 : 1, packet) != 0)
            enet_packet_destroy(packet);
        else
            m_host->queued();
    }

    std::shared_ptr<EnetHost> m_host;
    ENetPeer* m_peerObj;
    bool m_connectedWire;
    bool m_closing = false;
    int64_t m_deadline = 0;
    std::vector<std::pair<uint8_t, std::vector<char>>> m_early;
};

class EnetSlot : public Slot
{
public:
    EnetSlot(Controller& ctr, std::shared_ptr<EnetHost> host, xsocketscallback* cb, size_t max)
        : Slot(ctr, cb, max), m_host(std::move(host))
    {
        m_host->slot = this;
        ENetAddress bound{};
        if (enet_socket_get_address(m_host->host()->socket, &bound) == 0)
            m_port = bound.port;
    }
    ~EnetSlot() override { stopListening(); }

    // The host's service does the work.
    int pump() override { return 0; }

    // A newcomer from the host's service.
    void arrived(ENetPeer* peer)
    {
        uintptr_t token = ++m_nextToken;
        m_waiting[token] = peer;
        offer(token);
        auto it = m_waiting.find(token);
        if (it != m_waiting.end())
        {
            enet_peer_disconnect_now(peer, 0);
            m_waiting.erase(it);
        }
    }

    Plug* adopt(uintptr_t token, xlumoplugcallback* cb) override
    {
        auto it = m_waiting.find(token);
        if (it == m_waiting.end())
            return nullptr;
        ENetPeer* peer = it->second;
        m_waiting.erase(it);
        return new EnetPlug(m_ctr, m_host, peer, true, cb, m_max);
    }

protected:
    void stopListening() override
    {
        if (m_host && m_host->slot == this)
            m_host->slot = nullptr;
    }

private:
    std::shared_ptr<EnetHost> m_host;
    uintptr_t m_nextToken = 0;
    std::map<uintptr_t, ENetPeer*> m_waiting;
};

EnetHost::~EnetHost()
{
    if (m_host)
        enet_host_destroy(m_host);
}

int EnetHost::fd() const
{
    return static_cast<int>(m_host->socket);
}

void EnetHost::flush()
{
    // Each pass over the host walks every peer record: none when nothing
    // was queued since the last.
    if (!m_queued)
        return;
    m_queued = false;
    enet_host_flush(m_host);
}

// One round of socket work a pump: what has arrived is read (the first
// call), then the events it queued are handed over without touching the
// socket again, so that what their handlers send waits for the pump's one
// flush and goes out in as few datagrams as the path takes.
int EnetHost::service()
{
    int calls = 0;
    int budget = kEventsPerPeer * static_cast<int>(m_host->connectedPeers + 1);
    ENetEvent event;
    // The service's own passes send what is queued so far.
    m_queued = false;
    for (int n = 0; n < budget; ++n)
    {
        t_serving = this;
        int r = n == 0 ? enet_host_service(m_host, &event, 0) : enet_host_check_events(m_host, &event);
        t_serving = nullptr;
        for (ENetPeer* peer : oversized)
        {
            if (auto* plug = static_cast<EnetPlug*>(peer->data))
                plug->endFromWire();
            else if (peer->state != ENET_PEER_STATE_DISCONNECTED)
                enet_peer_disconnect_now(peer, 0);
        }
        oversized.clear();
        if (r <= 0)
            break;
        auto* plug = static_cast<EnetPlug*>(event.peer ? event.peer->data : nullptr);
        switch (event.type)
        {
        case ENET_EVENT_TYPE_CONNECT:
            if (plug)
                plug->onConnect();
            else if (event.peer->state != ENET_PEER_STATE_CONNECTED)
                break;
            else if (slot && slot->isOpen())
            {
                slot->arrived(event.peer);
                ++calls;
            }
            else
                enet_peer_disconnect_now(event.peer, 0);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            if (plug)
            {
                event.peer->data = nullptr;
                plug->onDisconnect();
            }
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            if (plug)
                plug->onReceive(event.packet, event.channelID);
            enet_packet_destroy(event.packet);
            break;
        default:
            break;
        }
    }
    return calls;
}

void EnetHost::sawDatagram(const uint8_t* data, size_t length)
{
    // A request to connect comes before the peer has a number of ours: its
    // header names the largest one.
    if (data && length >= 2 &&
        ((data[0] << 8 | data[1]) & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID)
        m_connectSeen = true;
}

void EnetHost::expireHalfOpen(int64_t now)
{
    // A record becomes half-open only by a request to connect; with none
    // since the last walk and none left half-open by it, there is nothing
    // to walk the records for.
    if (!m_connectSeen && m_halfOpen == 0)
        return;
    m_connectSeen = false;
    m_halfOpen = 0;
    m_halfOpenSince.resize(m_host->peerCount, 0);
    for (size_t i = 0; i < m_host->peerCount; ++i)
    {
        ENetPeer* peer = &m_host->peers[i];
        // Requests from outside that have not become a connection of ours.
        const bool halfOpen = !peer->data && (peer->state == ENET_PEER_STATE_ACKNOWLEDGING_CONNECT ||
                                              peer->state == ENET_PEER_STATE_CONNECTION_PENDING ||
                                              peer->state == ENET_PEER_STATE_CONNECTION_SUCCEEDED);
        int64_t& since = m_halfOpenSince[i];
        if (!halfOpen)
            since = 0;
        else if (since == 0)
            since = now == 0 ? 1 : now;
        else if (now - since >= xlumoctr::kHalfOpenMs)
        {
            // ENet would retry its answer for up to 30 s, holding the record.
            enet_peer_reset(peer);
            since = 0;
        }
        if (since != 0)
            ++m_halfOpen;
    }
}

std::shared_ptr<EnetHost> Controller::newEnetHost(const sockaddr_in* bind, size_t peers, size_t maxPacket)
{
    ENetAddress address{};
    if (bind)
    {
        address.host = bind->sin_addr.s_addr;
        address.port = ntohs(bind->sin_port);
    }
    ENetHost* host = enet_host_create(bind ? &address : nullptr, peers, 2, 0, 0);
    if (!host)
        return nullptr;
    // ENet holds no packet over our limit (or over the longest control
    // packet), and the intercept tells us who tried.
    host->maximumPacketSize = std::max(maxPacket, kControlLimit);
    host->maximumWaitingData = std::max(maxPacket, kControlLimit);
    host->intercept = intercept;
    // Peers from one address, counted by ENet over every record not free.
    host->duplicatePeers = m_perAddress;
    auto h = std::make_shared<EnetHost>(host, maxPacket);
    m_hosts.push_back(h);
    return h;
}

Plug* newEnetClient(Controller& ctr, const sockaddr_in& to, xlumoplugcallback* cb, size_t maxPacket)
{
    std::shared_ptr<EnetHost> host = ctr.newEnetHost(nullptr, 1, maxPacket);
    if (!host)
        return nullptr;
    ENetAddress address{};
    address.host = to.sin_addr.s_addr;
    address.port = ntohs(to.sin_port);
    ENetPeer* peer = enet_host_connect(host->host(), &address, 2, 0);
    if (!peer)
        return nullptr;
    return new EnetPlug(ctr, host, peer, false, cb, maxPacket);
}

Slot* newEnetSlot(Controller& ctr, const sockaddr_in& at, xsocketscallback* cb, size_t maxPacket)
{
    std::shared_ptr<EnetHost> host = ctr.newEnetHost(&at, kSlotPeers, maxPacket);
    if (!host)
        return nullptr;
    return new EnetSlot(ctr, host, cb, maxPacket);
}
} // namespace xlumo
