#pragma once
// The picture writers of the sample game's assets, shared with the tests
// that draw pages (client/tests/support/hudpage): uncompressed 32-bit TGA,
// top row first, from a function of the pixel (0xAARRGGBB).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qfxdiskname.h"

namespace gameassets
{
using Bytes = std::vector<uint8_t>;

inline bool writeBytes(const std::string& path, const Bytes& bytes)
{
    FILE* f = qfx::disk::FOpen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline void put16(Bytes& b, unsigned v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

inline void put32(Bytes& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline bool writeTga(const std::string& path, int width, int height,
                     const std::function<uint32_t(int, int)>& pixel)
{
    Bytes b(12, 0);
    b[2] = 2; // uncompressed true colour
    put16(b, unsigned(width));
    put16(b, unsigned(height));
    b.push_back(32);
    b.push_back(0x28); // 8 alpha bits, top row first
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put32(b, pixel(x, y)); // B, G, R, A
    return writeBytes(path, b);
}

// A picture of one colour (0x00RRGGBB), opaque.
inline bool writeFlatTga(const std::string& path, int width, int height, uint32_t rgb)
{
    return writeTga(path, width, height, [rgb](int, int) { return 0xFF000000u | rgb; });
}
} // namespace gameassets
