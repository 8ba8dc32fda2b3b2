// What a "udp://" peer sends, before and after ENet: datagrams of any bytes
// into the pre-reader that catches announced packets over the limit, and
// control packets (hello, ping, pong, close, and unknown kinds) of any bytes
// at any time of our own clock into a connection. The pre-reader reads only
// inside the datagram and names only peers of the host; a connection answers
// every ping with one pong and keeps its clock figures sane.
//
// Input: byte 0 picks the part (even: datagram, odd: control packets).
// Datagram: byte 1 the host's peer count, byte 2 the limit in 64-byte units,
// then the datagram. Control packets: 8 bytes of the clock, then packets of
// a kind byte, a length byte and that many bytes.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there
// (datagrams built the way ENet builds them, and the control packets the
// connection itself writes) and ends.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <enet/enet.h>

#include "xkeel.h"
#include "xlumoimp.h"

// The base services of xkeel, found beside the program as the transport finds them.
XKEEL_DEFINE_GETTERS()

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int64_t g_clock = 0;
int64_t fuzzClock(void*)
{
    return g_clock;
}

// A connection whose wire keeps what it is asked to send.
class FuzzPlug : public xlumo::Plug
{
public:
    FuzzPlug(xlumo::Controller& ctr, xlumoplugcallback* cb) : Plug(ctr, cb, 4096, false) {}
    std::vector<std::pair<uint8_t, std::string>> sent;

protected:
    void wireSend(uint8_t kind, const char* data, size_t length) override
    {
        sent.push_back({kind, std::string(data, length)});
    }
    void wireClose(bool) override {}
    void wireFlush() override {}
    bool wireFinished() const override { return true; }
    void wirePump(int64_t) override {}
};

void datagram(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const size_t peers = data[0];
    const size_t limit = size_t(data[1]) * 64;
    // A copy of exactly the datagram's length, so any read past it is seen.
    std::vector<uint8_t> bytes(data + 2, data + size);
    const int peer = xlumo::oversizedAnnouncer(bytes.data(), bytes.size(), peers, limit);
    check(peer >= -1 && peer < int(peers));
}

void controls(const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    // Our own clock: monotonic milliseconds, never negative nor near the end
    // of 64 bits (a peer's clock in the packets is the outside input).
    constexpr int64_t kClockEnd = int64_t(1) << 62;
    uint64_t start = 0;
    std::memcpy(&start, data, 8);
    g_clock = int64_t(start % uint64_t(kClockEnd));
    static xlumo::Controller* ctr = []
    {
        auto* c = new xlumo::Controller(false);
        c->setClock(fuzzClock, nullptr);
        return c;
    }();
    xref<xlumoplugcallback> cb(new xlumoplugcallback);
    auto* plug = new FuzzPlug(*ctr, cb);
    plug->start(0);
    size_t at = 8;
    size_t pings = 0;
    while (at + 2 <= size)
    {
        const uint8_t kind = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        std::vector<char> packet(data + at + 2, data + at + 2 + length);
        if (kind == xlumo::kPing && length == 8)
            ++pings;
        plug->wirePacket(kind, packet.data(), packet.size());
        at += 2 + length;
        // The clock moves on between packets, as far as the input says.
        g_clock = std::min(g_clock + int64_t(kind), kClockEnd - 1);
        plug->pump(g_clock);
    }
    plug->pump(g_clock);
    size_t pongs = 0;
    for (const auto& s : plug->sent)
        if (s.first == xlumo::kPong)
        {
            check(s.second.size() == 16);
            ++pongs;
        }
    check(pongs <= pings);
    check(plug->getPing() >= 0);
    (void)plug->getServerTime();
    plug->close(0);
    delete plug;
}

// ENet's wire form: a 2-byte header (peer id with flags), then commands.
struct DatagramWriter
{
    std::string bytes;
    void u8(uint32_t v) { bytes += char(v); }
    void be16(uint32_t v)
    {
        u8(v >> 8);
        u8(v);
    }
    void be32(uint32_t v)
    {
        be16(v >> 16);
        be16(v);
    }
    void header(uint16_t peer, bool sentTime)
    {
        be16(peer | (sentTime ? ENET_PROTOCOL_HEADER_FLAG_SENT_TIME : 0));
        if (sentTime)
            be16(0x1234);
    }
    void command(uint8_t command, uint8_t channel, uint16_t sequence)
    {
        u8(command | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
        u8(channel);
        be16(sequence);
    }
    void reliable(uint8_t channel, uint16_t sequence, const std::string& payload)
    {
        command(ENET_PROTOCOL_COMMAND_SEND_RELIABLE, channel, sequence);
        be16(uint16_t(payload.size()));
        bytes += payload;
    }
    void fragment(uint8_t channel, uint16_t sequence, uint32_t total, const std::string& payload)
    {
        command(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT, channel, sequence);
        be16(sequence); // start sequence number
        be16(uint16_t(payload.size()));
        be32(1);        // fragment count
        be32(0);        // fragment number
        be32(total);
        be32(0);        // fragment offset
        bytes += payload;
    }
};

std::string clockBytes(int64_t v)
{
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i)
        out[size_t(i)] = char(uint64_t(v) >> (8 * i));
    return out;
}

void writeSeeds(const std::string& folder)
{
    auto save = [&](const std::string& name, const std::string& bytes)
    { std::ofstream(folder + "/" + name, std::ios::binary) << bytes; };

    DatagramWriter data;
    data.header(0, true);
    data.reliable(0, 1, "hello, block");
    save("datagram_data", std::string("\x00\x04\x10", 3) + data.bytes);

    DatagramWriter control;
    control.header(1, false);
    control.reliable(1, 7, std::string(1, char(xlumo::kPing)) + clockBytes(1000));
    control.reliable(1, 8, std::string(1, char(xlumo::kHello)));
    save("datagram_control", std::string("\x00\x04\x10", 3) + control.bytes);

    DatagramWriter over;
    over.header(2, false);
    over.fragment(0, 3, 70000, std::string(64, 'x'));
    save("datagram_oversized", std::string("\x00\x04\x10", 3) + over.bytes);

    // Control packets as the connection writes them: a ping (its clock), a
    // pong (the ping's clock and the answerer's), a close.
    std::string packets = clockBytes(5000);
    auto packet = [&](uint8_t kind, const std::string& body)
    {
        packets += char(kind);
        packets += char(body.size());
        packets += body;
    };
    packet(xlumo::kHello, "");
    packet(xlumo::kPing, clockBytes(4990));
    packet(xlumo::kPong, clockBytes(4980) + clockBytes(123456789));
    packet(xlumo::kData, "data between");
    packet(xlumo::kClose, "");
    save("controls", std::string(1, '\x01') + packets);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ORVANE_FUZZ_SEEDS"))
    {
        writeSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        datagram(data + 1, size - 1);
    else
        controls(data + 1, size - 1);
    return 0;
}
