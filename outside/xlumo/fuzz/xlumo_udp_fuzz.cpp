// Datagrams of any bytes between two UDP objects on the loopback address,
// read back into buffers of any capacity: a datagram arrives cut to the
// capacity, byte for byte, from the sender's port; an address record of any
// bytes is refused or sent to, never read past.
//
// Input: byte 0 the receiving capacity (0 to 255, times 8), bytes 1-8 an
// address record (its first byte is kept on the loopback network), then the
// datagram.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there
// (datagrams as the runtime's peers write them: the transport's control
// packets and blocks behind their kind byte, and address records) and ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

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

struct Pair
{
    xlumo::Controller ctr{false};
    ixudp* from = ctr.createUdp();
    ixudp* to = ctr.createUdp();
};

// A datagram waiting at `to`, within a second.
int receive(Pair& p, char* buf, int capacity, XLUMOIPADDRESS& sender)
{
    for (int i = 0; i < 1000; ++i)
    {
        int n = p.to->recvFrom(buf, capacity, &sender);
        if (n > 0)
            return n;
        p.ctr.wait(1);
    }
    return 0;
}

std::string record(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int32_t port)
{
    std::string out{char(a), char(b), char(c), char(d)};
    for (int i = 0; i < 4; ++i)
        out += char(uint32_t(port) >> (8 * i));
    return out;
}

void writeSeeds(const std::string& folder)
{
    auto save = [&](const std::string& name, const std::string& bytes)
    { std::ofstream(folder + "/" + name, std::ios::binary) << bytes; };
    std::string ping(1, char(xlumo::kPing));
    for (int i = 0; i < 8; ++i)
        ping += char(0x10 + i);
    save("ping_full", std::string(1, '\x20') + record(127, 0, 0, 1, 0) + ping);
    save("ping_cut", std::string(1, '\x01') + record(127, 0, 0, 1, 0) + ping);
    save("block", std::string(1, '\xFF') + record(127, 0, 0, 1, 0) + std::string(1, char(xlumo::kData)) +
                      std::string(1500, 'b'));
    save("bad_port", std::string(1, '\x10') + record(127, 0, 0, 1, 70000) + "x");
    save("empty", std::string(1, '\x10') + record(127, 0, 0, 1, 0));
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
    static Pair* pair = new Pair;
    check(pair->from && pair->to);
    if (size < 9)
        return 0;
    const int capacity = data[0] * 8;
    XLUMOIPADDRESS target;
    std::memcpy(&target, data + 1, sizeof target);
    target.ip[0] = 127; // never off this machine
    const std::vector<char> datagram(data + 9, data + size);
    const int length = static_cast<int>(datagram.size());

    // An address record of any bytes: a port outside 1-65535 is refused.
    const bool goodPort = target.port > 0 && target.port <= 65535;
    XLUMOIPADDRESS drop = target;
    drop.port = goodPort ? -1 : target.port;
    check(pair->from->sendTo(datagram.data(), length, &drop) == -1);

    XLUMOIPADDRESS here{{127, 0, 0, 1}, pair->to->getLocalPort()};
    const int sent = pair->from->sendTo(datagram.data(), length, &here);
    if (sent != length || length == 0 || length > 65507)
        return 0;
    std::vector<char> buf(size_t(capacity) + 1, '\x7F');
    XLUMOIPADDRESS sender{};
    if (capacity == 0)
    {
        // No room reads nothing; the datagram stays for a read with room.
        check(pair->to->recvFrom(buf.data(), 0, &sender) == 0);
        std::vector<char> rest(65536);
        check(receive(*pair, rest.data(), int(rest.size()), sender) == length);
        return 0;
    }
    const int got = receive(*pair, buf.data(), capacity, sender);
    check(got == std::min(length, capacity));
    check(std::memcmp(buf.data(), datagram.data(), size_t(got)) == 0);
    check(buf[size_t(capacity)] == '\x7F');
    check(sender.port == pair->from->getLocalPort() && sender.ip[0] == 127);
    return 0;
}
