// IEEE half-precision conversions.
#include <cstdint>
#include <cstring>

#include "d3dx9math.h"

namespace
{
float halfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000) << 16;
    const uint32_t exp = (h >> 10) & 0x1F;
    const uint32_t mant = h & 0x3FF;
    uint32_t bits;
    if (exp == 0)
    {
        // Zero or subnormal: mant * 2^-24, exact in a float.
        float f = float(mant) * (1.0f / 16777216.0f);
        std::memcpy(&bits, &f, 4);
        bits |= sign;
    }
    else if (exp == 31)
    {
        bits = sign | 0x7F800000u | (mant << 13);
    }
    else
    {
        bits = sign | ((exp + 112) << 23) | (mant << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const uint32_t abs = bits & 0x7FFFFFFF;
    if (abs > 0x7F800000u)
        return uint16_t(sign | 0x7E00 | ((abs >> 13) & 0x3FF)); // NaN stays NaN
    if (abs >= 0x477FF000u)
        return uint16_t(sign | 0x7C00); // 65520 and above round to infinity
    const uint32_t e = abs >> 23;
    if (abs < 0x38800000u)
    {
        // Below the smallest normal half: a subnormal or zero.
        if (e < 102)
            return sign; // under half of the smallest subnormal
        const uint32_t m = (abs & 0x7FFFFF) | 0x800000;
        const uint32_t shift = 126 - e;
        uint32_t r = m >> shift;
        const uint32_t rem = m & ((1u << shift) - 1);
        const uint32_t half = 1u << (shift - 1);
        if (rem > half || (rem == half && (r & 1)))
            ++r;
        return uint16_t(sign | r);
    }
    uint32_t h = ((e - 112) << 10) | ((abs >> 13) & 0x3FF);
    const uint32_t rem = abs & 0x1FFF;
    if (rem > 0x1000 || (rem == 0x1000 && (h & 1)))
        ++h; // a carry into the exponent is the correct next value
    return uint16_t(sign | h);
}
} // namespace

FLOAT* D3DXFloat16To32Array(FLOAT* out, const D3DXFLOAT16* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i] = halfToFloat(in[i].value);
    return out;
}

D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const FLOAT* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i].value = floatToHalf(in[i]);
    return out;
}
