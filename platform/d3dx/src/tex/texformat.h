#pragma once
// Pixel formats of texture files: their storage, and conversion of rows to
// and from 8-bit colour (0xAARRGGBB in a uint32_t, which is A8R8G8B8 in
// memory). Planes are stored tightly: a row of pixels, or of 4 x 4 blocks
// for DXT1 to DXT5, after another; slices after one another.
#include <cstdint>
#include <vector>

#include "d3d9types.h"

namespace d3dx_tex
{
struct FormatInfo
{
    UINT blockBytes = 0; // bytes of a pixel, or of a 4 x 4 block
    UINT blockSize = 0;  // 1 for pixels, 4 for blocks
    bool alpha = false;
    bool convertible = false; // to and from 8-bit colour
};

// False for a format we neither store nor convert.
bool FormatInfoOf(D3DFORMAT format, FormatInfo* info);
inline bool IsCompressed(D3DFORMAT f)
{
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}
bool HasAlpha(D3DFORMAT format);
// The format with alpha that keeps the colour of one without (itself when
// it has alpha or has no such counterpart).
D3DFORMAT WithAlpha(D3DFORMAT format);

// The channel masks of a packed format of up to 32 bits, as DDS files
// describe their pixels (luminance formats: the grey in r).
struct Masks
{
    UINT bits = 0;
    uint32_t r = 0, g = 0, b = 0, a = 0;
    bool luminance = false;
};
bool MasksOf(D3DFORMAT format, Masks* masks);
// D3DFMT_UNKNOWN when no format has those masks.
D3DFORMAT FormatOfMasks(const Masks& masks);

// Bytes of a tightly stored plane; 0 for an unknown format. 64-bit so that
// sizes read from a file cannot wrap.
uint64_t RowBytes(D3DFORMAT format, uint64_t width);
uint64_t PlaneBytes(D3DFORMAT format, uint64_t width, uint64_t height, uint64_t depth = 1);

// A picture of width x height x depth in one format, stored tightly.
struct Plane
{
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    std::vector<uint8_t> bytes;
};

// A picture in 8-bit colour.
struct Argb
{
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    std::vector<uint32_t> pixels;
};

// Both answer false for a format that does not convert.
bool Decode(D3DFORMAT format, const Plane& plane, Argb* out);
bool Encode(D3DFORMAT format, const Argb& in, Plane* out);

// Size of a level of a chain: halved, never below 1.
inline UINT LevelSize(UINT size, UINT level)
{
    return level >= 32 ? 1 : (size >> level ? size >> level : 1);
}
// Levels of the whole chain down to 1 x 1 x 1.
UINT ChainLength(UINT width, UINT height, UINT depth = 1);
} // namespace d3dx_tex
