#pragma once
// Scaling of 8-bit colour pictures and the colour key.
#include "texformat.h"

namespace d3dx_tex
{
// To width x height x depth with the filter of a D3DX filter value (its low
// byte): NONE copies without scaling (cropped, or padded with transparent
// black), POINT takes the nearest texel, anything else averages the
// covered area (box).
Argb Resample(const Argb& in, UINT width, UINT height, UINT depth, DWORD filter);

// The next level of a chain: half the size (never below 1). The mip filters
// NONE and POINT take one texel of each block, others average it.
Argb NextLevel(const Argb& in, DWORD mipFilter);

// Turns each opaque texel of the key's colour into transparent black.
// True when any texel matched.
bool ApplyColourKey(Argb* picture, D3DCOLOR key);
// The same on A8R8G8B8 bytes.
bool ApplyColourKey(Plane* plane, D3DCOLOR key);
// True when the picture holds an opaque texel of the key's colour.
bool HasColourKey(const Argb& picture, D3DCOLOR key);
} // namespace d3dx_tex
