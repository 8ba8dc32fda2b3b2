#pragma once
// The sound files the effect and sound tests write: a mono 16-bit PCM wave
// of that many frames at 22,050 a second, a saw tooth.
#include <cstdint>
#include <string>

namespace wavefile
{
inline std::string Wave(uint32_t frames)
{
    auto u32 = [](std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [](std::string& s, uint16_t v)
    {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    };
    const uint32_t bytes = frames * 2;
    std::string w = "RIFF";
    u32(w, 36 + bytes);
    w += "WAVEfmt ";
    u32(w, 16);
    u16(w, 1);
    u16(w, 1);
    u32(w, 22050);
    u32(w, 22050 * 2);
    u16(w, 2);
    u16(w, 16);
    w += "data";
    u32(w, bytes);
    for (uint32_t i = 0; i < frames; ++i)
        u16(w, uint16_t(int16_t((i % 64) * 256 - 8192)));
    return w;
}
} // namespace wavefile
