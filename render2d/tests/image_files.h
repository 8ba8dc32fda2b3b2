#pragma once
// Image files the render tests make: uncompressed 32-bit top-down TGA, and a
// name source that tells an image table their paths.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "ixgraphicsnull.h"

namespace imagetest
{
class Names : public ixgraphicsnull
{
public:
    const char* getImageName(int id) override
    {
        auto it = names.find(id);
        return it == names.end() ? nullptr : it->second.c_str();
    }
    std::map<int, std::string> names;
};

// The bytes of a w x h TGA whose pixel (x, y) is pixel(x, y) (0xAARRGGBB).
template <class F> std::string tgaBytes(int w, int h, F pixel)
{
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = char(w & 0xFF);
    t[13] = char(w >> 8);
    t[14] = char(h & 0xFF);
    t[15] = char(h >> 8);
    t[16] = 32;
    t[17] = 0x28;
    t.resize(t.size() + size_t(w) * size_t(h) * 4);
    char* at = t.data() + 18;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, at += 4)
        {
            const uint32_t p = pixel(x, y);
            std::memcpy(at, &p, 4);
        }
    return t;
}
} // namespace imagetest
