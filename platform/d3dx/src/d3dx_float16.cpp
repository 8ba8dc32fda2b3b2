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
        out[i] = D3DXFloat32To16(in[i]);
    return out;
}
