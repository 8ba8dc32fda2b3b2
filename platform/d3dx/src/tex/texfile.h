#pragma once
// Texture files in memory: what a reader makes of one, and the writers.
//
// Readers check every header field, count, size and palette index against
// the data before use and answer false for a file they refuse. Pictures
// are limited to kMaxSide texels a side and kMaxTexels in all, so that a
// small forged file cannot ask for gigabytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "d3dx9tex.h"
#include "texformat.h"

namespace d3dx_tex
{
constexpr UINT kMaxSide = 16384;
constexpr uint64_t kMaxTexels = uint64_t(1) << 26;

// What a file holds. The pictures are in `format`: the file's own for DDS,
// 8-bit colour (A8R8G8B8, alpha 255 where the file has none) for the
// others, whose own format `info` tells.
struct FileImage
{
    D3DXIMAGE_INFO info{};
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT faces = 1;
    UINT levels = 1;
    std::vector<Plane> planes; // face by face, each level by level
    bool hasPalette = false;   // `palette` holds the file's
    bool paletteAlpha = false; // a palettised file with transparent entries
    PALETTEENTRY palette[256]{};

    const Plane& At(UINT face, UINT level) const { return planes[size_t(face) * levels + level]; }
};

// What to read: the header only, or the pictures as well.
enum class Read
{
    Info,
    Pixels
};

// Any file by its content (DDS, PNG, JPEG and BMP by their signatures,
// TGA by a header that makes sense).
bool ReadImage(const uint8_t* data, size_t size, Read what, FileImage* image);

bool ReadDds(const uint8_t* data, size_t size, Read what, FileImage* image);
bool ReadTga(const uint8_t* data, size_t size, Read what, FileImage* image);
bool ReadBmp(const uint8_t* data, size_t size, Read what, FileImage* image);
bool ReadPng(const uint8_t* data, size_t size, Read what, FileImage* image);
bool ReadJpeg(const uint8_t* data, size_t size, Read what, FileImage* image);

// True when a picture of that size is within the limits.
bool SizeAllowed(uint64_t width, uint64_t height, uint64_t depth = 1);

// What the writers are given: the texture's planes in its format (all
// faces and levels; the picture writers use the first).
struct SaveImage
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    UINT faces = 1;
    UINT levels = 1;
    std::vector<Plane> planes; // as in FileImage
};

bool WriteDds(const SaveImage& image, std::vector<uint8_t>* out);
// 8-bit colour pictures. `alpha` keeps the alpha channel (32 bits), `grey`
// writes 8-bit grey where the file format has it.
bool WriteTga(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out);
bool WriteBmp(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out);
bool WritePng(const Argb& picture, bool alpha, bool grey, std::vector<uint8_t>* out);
// Baseline JPEG at this quality; alpha is dropped.
constexpr int kJpegQuality = 95;
bool WriteJpeg(const Argb& picture, bool grey, std::vector<uint8_t>* out);

// Little-endian fields.
inline uint32_t Le16(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(std::vector<uint8_t>* out, uint32_t v)
{
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int k = 0; k < 4; ++k)
        out->push_back(uint8_t(v >> (8 * k)));
}

// A texel of 8-bit colour stored as A8R8G8B8 bytes.
inline void StoreTexel(uint8_t* to, uint32_t c)
{
    to[0] = uint8_t(c);
    to[1] = uint8_t(c >> 8);
    to[2] = uint8_t(c >> 16);
    to[3] = uint8_t(c >> 24);
}

// A texel as picture files store it: grey (its red, all three being equal
// for grey pictures), or blue, green, red and, with alpha, alpha.
inline void AppendTexel(std::vector<uint8_t>* out, uint32_t c, bool alpha, bool grey)
{
    if (grey)
    {
        out->push_back(uint8_t(c >> 16));
        return;
    }
    out->push_back(uint8_t(c));
    out->push_back(uint8_t(c >> 8));
    out->push_back(uint8_t(c >> 16));
    if (alpha)
        out->push_back(uint8_t(c >> 24));
}
} // namespace d3dx_tex
