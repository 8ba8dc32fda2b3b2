// The position frame readers (see the header).
#include "kschatframes.h"

#include <cmath>
#include <cstring>

#include "d3dx9math.h"

namespace chatframes
{
namespace
{
uint16_t u16(const char* at)
{
    return uint16_t(uint8_t(at[0]) | uint16_t(uint8_t(at[1])) << 8);
}

// n half floats from at into out, with the layer's conversion.
void halves(const char* at, float* out, unsigned n)
{
    D3DXFLOAT16 in[5];
    for (unsigned i = 0; i < n; ++i)
        in[i].value = u16(at + 2 * i);
    D3DXFloat16To32Array(out, in, n);
}

bool finite(const float* v, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}
} // namespace

Read ReadM0Serial(const char* data, size_t size, uint16_t& serial)
{
    if (!data || size < 2)
        return Read::Short;
    serial = u16(data);
    return Read::Ok;
}

Read ReadM0(const char* data, size_t size, M0Frame& out)
{
    if (!data || size < kM0Size)
        return Read::Short;
    out.serial = u16(data);
    out.state = int16_t(u16(data + 2));
    halves(data + 4, out.pos, 3);
    return finite(out.pos, 3) ? Read::Ok : Read::NonFinite;
}

Read ReadM1(const char* data, size_t size, M1Frame& out)
{
    if (!data || size < kM1Size)
        return Read::Short;
    float v[5] = {0, 0, 0, 0, 0};
    const unsigned n = size >= kM1FullSize ? 5 : 4;
    halves(data, v, n);
    if (!finite(v, n))
        return Read::NonFinite;
    std::memcpy(out.pos, v, sizeof out.pos);
    out.rote1 = v[3];
    out.rote2 = v[4];
    return Read::Ok;
}

bool TakeSerial(uint16_t& expected, uint16_t serial)
{
    if (expected == 0)
        expected = serial;
    if (serial != expected)
        return false;
    // 16-bit wrap: after 65535 the expected serial is 0 again, which takes
    // the next frame as a new start.
    expected = uint16_t(serial + 1);
    return true;
}
} // namespace chatframes
