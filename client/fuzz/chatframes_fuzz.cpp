// Other players' frame and init-record readers on arbitrary bytes: the
// "M0" and "M1" frames, the "ChatInit" head, and the serial rule over a run
// of frames. Each reader gets its input in a block of exactly its length,
// so a read past it is caught.
// Input: the first byte picks the reader (0 M0, 1 M1, 2 ChatInit head,
// 3 a run of M0 frames of 10 bytes each with the serial rule); the rest is
// the payload.
// Checks: a reader refuses exactly the inputs shorter than its fields;
// what it accepts is finite and matches the bytes decoded by hand; M1's
// second rotation is 0 below 10 bytes; the head's share begins after the
// inburst byte only on map type 3; the serial rule takes a frame exactly
// when its serial is the expected one (or none is expected) and then
// expects the next.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "d3dx9math.h"
#include "fuzzcheck.h"
#include "kschatframes.h"

namespace
{
uint16_t u16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

float half(const uint8_t* p)
{
    D3DXFLOAT16 h;
    h.value = u16(p);
    float f = 0;
    D3DXFloat16To32Array(&f, &h, 1);
    return f;
}

bool same(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t which = data[0] % 4;
    const size_t n = size - 1;
    std::unique_ptr<uint8_t[]> block(new uint8_t[n ? n : 1]);
    if (n)
        std::memcpy(block.get(), data + 1, n);
    const uint8_t* b = block.get();
    const char* p = reinterpret_cast<const char*>(b);
    using chatframes::Read;
    switch (which)
    {
    case 0:
    {
        chatframes::M0Frame f;
        const Read r = chatframes::ReadM0(p, n, f);
        check((r == Read::Short) == (n < chatframes::kM0Size));
        if (r == Read::Short)
            break;
        check(f.serial == u16(b));
        check(f.state == int16_t(u16(b + 2)));
        bool finite = true;
        for (int i = 0; i < 3; ++i)
        {
            check(same(f.pos[i], half(b + 4 + 2 * i)));
            finite = finite && std::isfinite(f.pos[i]);
        }
        check((r == Read::Ok) == finite);
        break;
    }
    case 1:
    {
        chatframes::M1Frame f;
        const Read r = chatframes::ReadM1(p, n, f);
        check((r == Read::Short) == (n < chatframes::kM1Size));
        if (r != Read::Ok)
            break;
        for (int i = 0; i < 3; ++i)
            check(same(f.pos[i], half(b + 2 * i)) && std::isfinite(f.pos[i]));
        check(same(f.rote1, half(b + 6)) && std::isfinite(f.rote1));
        if (n >= chatframes::kM1FullSize)
            check(same(f.rote2, half(b + 8)) && std::isfinite(f.rote2));
        else
            check(f.rote2 == 0.0f);
        break;
    }
    case 2:
    {
        chatframes::ChatInitHead h;
        const bool ok = chatframes::ReadChatInitHead(p, n, h);
        const size_t shareAt = n ? (b[0] == 3 ? 18u : 17u) : 0;
        check(ok == (n > 0 && n >= shareAt + 4));
        if (!ok)
            break;
        check(h.mapType == b[0] && h.shareAt == shareAt);
        check(h.inburst == (b[0] == 3 ? b[17] : 0));
        check(h.port[1] == u16(b + 13) && h.number[0] == u16(b + 7));
        int32_t user;
        std::memcpy(&user, b + shareAt, 4);
        check(h.userId == user);
        break;
    }
    default:
    {
        uint16_t expected = 0;
        for (size_t at = 0; at + chatframes::kM0Size <= n; at += chatframes::kM0Size)
        {
            uint16_t serial = 0;
            check(chatframes::ReadM0Serial(p + at, n - at, serial) == Read::Ok);
            const uint16_t before = expected;
            const bool taken = chatframes::TakeSerial(expected, serial);
            check(taken == (before == 0 || serial == before));
            check(taken ? expected == uint16_t(serial + 1) : expected == before);
        }
        break;
    }
    }
    return 0;
}
