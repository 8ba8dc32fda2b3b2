// Ping answers of any bytes from any sender: an answer (its word, the
// request's stamp, a user count) is stored under its sender, counted as it
// came; anything else stores nothing. The stored result reads back through
// the page command.
//
// With ORVANE_FUZZ_SEEDS set to a folder, writes the seed corpus there
// (answers as the game server writes them, a request, short and long
// datagrams) and ends.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ixprobe.h"
#include "xudp.h"

// No trace sink in the harness.
ixprobe* ixprobe::getInstance() { return nullptr; }

namespace
{
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

std::vector<unsigned char> words(std::initializer_list<uint32_t> values)
{
    std::vector<unsigned char> out;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return out;
}

void writeSeeds(const std::string& folder)
{
    std::vector<unsigned char> longAnswer = words({gatehouse::kPingAnswer, 1000, 42});
    longAnswer.resize(1023, 0x5A);
    const struct
    {
        const char* name;
        std::vector<unsigned char> bytes;
    } seeds[] = {
        {"answer", words({gatehouse::kPingAnswer, 123456, 321})},
        {"answer_full_count", words({gatehouse::kPingAnswer, 0xFFFFFFFFu, 0x80000000u})},
        {"answer_long", longAnswer},
        {"request", words({gatehouse::kPingRequest, 99})},
        {"short", words({gatehouse::kPingAnswer, 5})},
    };
    for (const auto& s : seeds)
        std::ofstream(folder + "/" + s.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(s.bytes.data()), static_cast<std::streamsize>(s.bytes.size()));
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
    // A fresh object per input: what it stores goes with it.
    gatehouse::xudp object;
    gatehouse::xudp* pings = &object;
    static uint32_t sender = 0;
    // A sender of its own per input, as answers from many servers come.
    ++sender;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000001u + (sender >> 16));
    from.sin_port = htons(static_cast<uint16_t>(1 + sender % 65535));
    pings->Handle(data, size, from);

    int ping = -1, count = -1;
    const bool stored = pings->Result(from, ping, count);
    uint32_t word = 0, users = 0;
    if (size >= 12)
    {
        std::memcpy(&word, data, 4);
        std::memcpy(&users, data + 8, 4);
    }
    check(stored == (size >= 12 && word == gatehouse::kPingAnswer));
    if (stored)
        check(count == static_cast<int>(users));
    return 0;
}
