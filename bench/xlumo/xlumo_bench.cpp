// A thousand 256-byte blocks a round, from one end of a loopback connection
// to the other, through the transport and without it, in one run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "xkeel.h"
#include "xlumoimp.h"

// Times the movement of 260-byte blocks (a 4-byte length and 256 bytes of body) across loopback by
// four routes: the transport under its tcp and udp schemes, bare TCP sockets, and ENet. Each
// benchmark connects both ends outside the timed loop, then in one thread queues a round and
// drives sender and receiver in turn until the receiving end has counted it. RatioReporter
// collects the time per block as runs are reported, so main can print the ratios only after the
// benchmarks have run.
XKEEL_DEFINE_GETTERS()

namespace
{
constexpr int kBlocks = 1000;
constexpr size_t kBody = 256;

// Takes whole length-prefixed blocks, as the runtime's connections do.
class Counter : public xlumoplugcallback
{
public:
    // Returns only the bytes of whole blocks, so the count depends on the caller offering the
    // unused tail again with what follows it. With 600 bytes available, two blocks use 520; the
    // last 80 hold a header but only 76 of 256 body bytes, so 520 is returned.
    unsigned long onRead(char* buf, unsigned long avail) override
    {
        unsigned long used = 0;
        while (avail - used >= 4)
        {
            uint32_t n;
            std::memcpy(&n, buf + used, 4);
            // Subtracting on the left cannot wrap, because the loop condition guarantees 4 bytes,
            // whereas adding 4 to a huge n could overflow.
            if (avail - used - 4 < n)
                break;
            used += 4 + n;
            ++blocks;
        }
        return used;
    }
    long blocks = 0;
};

class Acceptor : public xsocketscallback
{
public:
    explicit Acceptor(xlumoctr& ctr) : m_ctr(ctr) {}
    // Keeps only the latest connection: another accept would replace both counter and plug. The
    // setup loop in xlumoBlocks tests counter before it reads plug.
    ixlumoplug* onAccept(uintptr_t socket, unsigned char flag) override
    {
        counter = new Counter;
        plug = m_ctr.adopt(getTransportObject(), socket, flag, counter);
        if (plug)
            plug->start(0);
        return plug;
    }
    xref<Counter> counter;
    ixlumoplug* plug = nullptr;

private:
    xlumoctr& m_ctr;
};

void xlumoBlocks(benchmark::State& state, const char* scheme)
{
    xlumo::Controller server, client;
    xref<Acceptor> acceptor(new Acceptor(server));
    // Port 0 lets the system pick a free port, which getPort() then supplies for the client's
    // address.
    ixlumoslot* slot = server.listen((std::string(scheme) + "://127.0.0.1:0").c_str(), acceptor);
    xref<xlumoplugcallback> cb(new xlumoplugcallback);
    ixlumoplug* plug =
        client.connect((std::string(scheme) + "://127.0.0.1:" + std::to_string(slot->getPort())).c_str(), cb);
    plug->start(0);
    // Both controllers are pumped here because this one thread serves both ends of the connection.
    while (!acceptor->counter || !acceptor->plug->isAlive())
    {
        server.pump();
        client.pump();
    }
    std::string body(kBody, 'b');
    uint32_t n = kBody;
    char header[4];
    std::memcpy(header, &n, 4);
    // A running total, since Counter never resets blocks: the second round waits for 2000, not
    // 1000.
    long expected = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            plug->send(header, 4, 1);
            plug->send(body.data(), kBody, 0x100);
        }
        expected += kBlocks;
        while (acceptor->counter->blocks < expected)
        {
            client.pump();
            server.pump();
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    plug->close(0);
    plug->Release(__FILE__, __LINE__, __func__);
    slot->close();
}

void BM_XlumoTcp(benchmark::State& state)
{
    xlumoBlocks(state, "tcp");
}
void BM_XlumoUdp(benchmark::State& state)
{
    xlumoBlocks(state, "udp");
}

// The same framing straight over a pair of non-blocking sockets.
void BM_PlainTcp(benchmark::State& state)
{
    int lfd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    ::bind(lfd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(lfd, 1);
    ::getsockname(lfd, reinterpret_cast<sockaddr*>(&at), &len);
    int out = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(out, reinterpret_cast<sockaddr*>(&at), sizeof at);
    // The blocking connect above completes against the listen backlog, so one thread can connect
    // first and accept afterwards.
    int in = ::accept(lfd, nullptr, nullptr);
    ::close(lfd);
    int one = 1;
    // Non-blocking mode is set only now, as connect and accept relied on blocking. TCP_NODELAY
    // keeps small writes from being held back to be merged.
    for (int fd : {in, out})
    {
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::string body(kBody, 'b');
    uint32_t n = kBody;
    std::vector<char> pending, received;
    // Offset in pending of the first byte the kernel has not yet taken; sent bytes stay in pending
    // until the round ends.
    size_t sentAt = 0;
    char buf[65536];
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
        {
            pending.insert(pending.end(), reinterpret_cast<char*>(&n), reinterpret_cast<char*>(&n) + 4);
            pending.insert(pending.end(), body.begin(), body.end());
            // A full socket buffer gives -1 and leaves sentAt alone, so the next send starts with
            // the backlog.
            ssize_t w = ::send(out, pending.data() + sentAt, pending.size() - sentAt, MSG_NOSIGNAL);
            if (w > 0)
                sentAt += static_cast<size_t>(w);
        }
        long blocks = 0;
        // Sending and receiving alternate because a round is 260,000 bytes, which the socket
        // buffers may not hold at once.
        while (blocks < kBlocks)
        {
            if (sentAt < pending.size())
            {
                ssize_t w = ::send(out, pending.data() + sentAt, pending.size() - sentAt, MSG_NOSIGNAL);
                if (w > 0)
                    sentAt += static_cast<size_t>(w);
            }
            ssize_t r = ::recv(in, buf, sizeof buf, 0);
            if (r > 0)
                received.insert(received.end(), buf, buf + r);
            size_t used = 0;
            while (received.size() - used >= 4)
            {
                uint32_t m;
                std::memcpy(&m, received.data() + used, 4);
                if (received.size() - used - 4 < m)
                    break;
                used += 4 + m;
                ++blocks;
            }
            // Keeps the partial block at the end, so the next recv appends to it.
            received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(used));
        }
        // Nothing unsent is lost here: all 1000 blocks have arrived, so every byte of pending has
        // gone out.
        pending.clear();
        sentAt = 0;
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    ::close(in);
    ::close(out);
}

// Reliable packets on one channel of ENet, with nothing of ours.
void BM_PlainEnet(benchmark::State& state)
{
    enet_initialize();
    ENetAddress at{};
    at.host = htonl(INADDR_LOOPBACK);
    at.port = 0;
    ENetHost* server = enet_host_create(&at, 4, 1, 0, 0);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    // Reads back the port the system chose for port 0, so the client can connect to it.
    enet_socket_get_address(server->socket, &at);
    ENetPeer* peer = enet_host_connect(client, &at, 1, 0);
    ENetEvent ev;
    bool up = false, accepted = false;
    while (!up || !accepted)
    {
        if (enet_host_service(client, &ev, 0) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT)
            up = true;
        if (enet_host_service(server, &ev, 0) > 0 && ev.type == ENET_EVENT_TYPE_CONNECT)
            accepted = true;
    }
    // Each packet carries a whole block, header included, so the receiver counts events instead of
    // parsing lengths.
    std::string block(4 + kBody, 'b');
    uint32_t n = kBody;
    std::memcpy(block.data(), &n, 4);
    for (auto _ : state)
    {
        for (int i = 0; i < kBlocks; ++i)
            enet_peer_send(peer, 0,
                           enet_packet_create(block.data(), block.size(), ENET_PACKET_FLAG_RELIABLE));
        long blocks = 0;
        while (blocks < kBlocks)
        {
            // The sender needs servicing too: that is where it handles acknowledgements and
            // resends of reliable packets.
            while (enet_host_service(client, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(ev.packet);
            while (enet_host_service(server, &ev, 0) > 0)
                if (ev.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    ++blocks;
                    // A received packet belongs to the application, which must free it.
                    enet_packet_destroy(ev.packet);
                }
            enet_host_flush(client);
            enet_host_flush(server);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    enet_peer_reset(peer);
    enet_host_destroy(client);
    enet_host_destroy(server);
    enet_deinitialize();
}

// UseRealTime measures wall time and appends "/real_time" to the run name, which the lookups in
// main must match.
BENCHMARK(BM_XlumoTcp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_XlumoUdp)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlainEnet)->Unit(benchmark::kMicrosecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // By run name: the single run's time, or with repetitions the median
    // (the only runs reported when only aggregates are asked for).
    std::map<std::string, double> nsPerBlock;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
        {
            const bool single = r.run_type == Run::RT_Iteration && r.repetitions <= 1;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            // Other aggregates, such as mean and stddev, share the run name and would overwrite
            // the median. The adjusted time is per iteration in the run's unit: 260 microseconds
            // becomes 0.00026 s, then 260,000 ns, then 260 ns per block.
            if ((single || median) && r.iterations > 0)
                nsPerBlock[r.run_name.str()] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e9 / kBlocks;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.nsPerBlock;
    // Prints nothing unless both runs were recorded, as when a filter leaves one out; checking
    // count first also keeps t[] from inserting a zero entry.
    auto ratio = [&](const char* ours, const char* plain)
    {
        if (t.count(ours) && t.count(plain))
            std::printf("per block: %s %.0f ns, %s %.0f ns, ratio %.2f\n", ours, t[ours], plain, t[plain],
                        t[ours] / t[plain]);
    };
    std::printf("\n");
    ratio("BM_XlumoTcp/real_time", "BM_PlainTcp/real_time");
    ratio("BM_XlumoUdp/real_time", "BM_PlainEnet/real_time");
    benchmark::Shutdown();
    return 0;
}
