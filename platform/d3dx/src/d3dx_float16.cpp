// IEEE half-precision conversions.
#include <cstdint>
#include <cstring>

#include "d3dx9math.h"

// Converts runs of n values between half and full precision one by one, returning out; n of zero
// touches nothing.
FLOAT* D3DXFloat16To32Array(FLOAT* out, const D3DXFLOAT16* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i] = D3DXFloat16To32(in[i]);
    return out;
}

D3DXFLOAT16* D3DXFloat32To16Array(D3DXFLOAT16* out, const FLOAT* in, UINT n)
{
    for (UINT i = 0; i < n; ++i)
        out[i] = D3DXFloat32To16(in[i]);
    return out;
}
