#pragma once
// Animated-cursor files made by the tests: frames of solid colour with a
// transparent corner, in the RIFF "ACON" layout the reader takes.
#include <cstdint>
#include <string>
#include <vector>

namespace anitest
{
inline void put16(std::string& b, uint32_t v)
{
    b += char(v & 0xFF);
    b += char((v >> 8) & 0xFF);
}
inline void put32(std::string& b, uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void chunk(std::string& b, const char* tag, const std::string& body)
{
    b.append(tag, 4);
    put32(b, uint32_t(body.size()));
    b += body;
    if (body.size() % 2)
        b += '\0';
}

struct Frame
{
    int side = 32;
    int bits = 8;
    int hotX = 0;
    int hotY = 0;
    uint8_t red = 0; // the frame's colour: (red, 0, 255 - red)
};

// One cursor picture: palette index 1 everywhere, the top-left 2 x 2 pixels
// transparent.
inline std::string cursorFile(const Frame& f)
{
    const uint32_t colours = 1u << f.bits;
    const uint32_t colourStride = ((uint32_t(f.side) * uint32_t(f.bits) + 31) / 32) * 4;
    const uint32_t maskStride = ((uint32_t(f.side) + 31) / 32) * 4;
    std::string dib;
    put32(dib, 40);
    put32(dib, uint32_t(f.side));
    put32(dib, uint32_t(f.side) * 2);
    put16(dib, 1);
    put16(dib, uint32_t(f.bits));
    put32(dib, 0);
    put32(dib, (colourStride + maskStride) * uint32_t(f.side));
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, colours);
    put32(dib, 0);
    for (uint32_t i = 0; i < colours; ++i)
        put32(dib, i == 1 ? (uint32_t(f.red) << 16 | (255u - f.red)) : 0);
    // Index 1 in every pixel.
    const uint32_t perByte = 8 / uint32_t(f.bits);
    uint8_t pattern = 0;
    for (uint32_t i = 0; i < perByte; ++i)
        pattern = uint8_t(pattern << f.bits | 1);
    for (int y = 0; y < f.side; ++y)
        dib += std::string(colourStride, char(pattern));
    // Rows bottom up: the last two rows stored are the picture's top.
    for (int y = f.side - 1; y >= 0; --y)
    {
        std::string row(maskStride, '\0');
        if (y < 2)
            row[0] = char(0xC0);
        dib += row;
    }
    std::string b;
    put16(b, 0);
    put16(b, 2);
    put16(b, 1);
    b += char(f.side == 256 ? 0 : f.side);
    b += char(f.side == 256 ? 0 : f.side);
    b += '\0';
    b += '\0';
    put16(b, uint32_t(f.hotX));
    put16(b, uint32_t(f.hotY));
    put32(b, uint32_t(dib.size()));
    put32(b, 22);
    return b + dib;
}

struct Cursor
{
    std::vector<Frame> frames;
    std::vector<uint32_t> rates; // empty: no rate chunk
    std::vector<uint32_t> seq;   // empty: no seq chunk
    uint32_t steps = 0;          // 0: as many as frames (or seq entries)
    uint32_t displayRate = 10;
};

inline std::string aniFile(const Cursor& c)
{
    const uint32_t steps = c.steps ? c.steps : uint32_t(c.seq.empty() ? c.frames.size() : c.seq.size());
    std::string anih;
    put32(anih, 36);
    put32(anih, uint32_t(c.frames.size()));
    put32(anih, steps);
    for (int i = 0; i < 4; ++i)
        put32(anih, 0);
    put32(anih, c.displayRate);
    put32(anih, c.seq.empty() ? 1 : 3);
    std::string body = "ACON";
    chunk(body, "anih", anih);
    if (!c.rates.empty())
    {
        std::string r;
        for (uint32_t v : c.rates)
            put32(r, v);
        chunk(body, "rate", r);
    }
    if (!c.seq.empty())
    {
        std::string s;
        for (uint32_t v : c.seq)
            put32(s, v);
        chunk(body, "seq ", s);
    }
    std::string list = "fram";
    for (const Frame& f : c.frames)
        chunk(list, "icon", cursorFile(f));
    chunk(body, "LIST", list);
    std::string file = "RIFF";
    put32(file, uint32_t(body.size()));
    return file + body;
}

// Two frames of 18 jiffies, red then blue, hot spot (1, 1).
inline std::string twoFrames()
{
    Cursor c;
    c.frames = {Frame{32, 8, 1, 1, 255}, Frame{32, 8, 1, 1, 0}};
    c.rates = {18, 18};
    return aniFile(c);
}
} // namespace anitest
