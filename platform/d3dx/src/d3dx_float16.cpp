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

// Round to nearest, ties to even; 65520 and above become infinity, NaN
// keeps its top payload bits. The normal range rebiases the exponent and
// rounds in one integer addition, which is what pose messages and vertex
// packing spend their time in.
uint16_t floatToHalf(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    uint32_t abs = bits & 0x7FFFFFFF;
    if (abs >= 0x477FF000u) [[unlikely]]
    {
        if (abs > 0x7F800000u)
            return uint16_t(sign | 0x7E00 | ((abs >> 13) & 0x3FF)); // NaN stays NaN
        return uint16_t(sign | 0x7C00);
    }
    if (abs < 0x38800000u) [[unlikely]]
    {
        // A subnormal or zero: adding 0.5 lines the half's bits up at the
        // bottom of the float's mantissa, rounded to nearest even by the
        // addition itself.
        const uint32_t magicBits = 0x3F000000u;
        float a, magic;
        std::memcpy(&a, &abs, 4);
        std::memcpy(&magic, &magicBits, 4);
        a += magic;
        uint32_t r;
        std::memcpy(&r, &a, 4);
        return uint16_t(sign | (r - magicBits));
    }
    // Exponent bias 127 to 15, plus just under half a unit, plus the odd bit
    // for ties; a carry into the exponent is the correct next value.
    abs += 0xC8000FFFu + ((abs >> 13) & 1);
    return uint16_t(sign | (abs >> 13));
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
