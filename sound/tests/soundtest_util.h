#pragma once
// Fixtures made at test time: Ogg Vorbis sines (oggencode.h),
// wave files built byte by byte, and temporary paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dsound.h"
#include "oggencode.h"

namespace soundtest
{
using Bytes = std::vector<uint8_t>;

inline std::string TempPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() /
            ("orvane_sound_" + std::to_string(getpid()) + "_" + name))
        .string();
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline uint32_t U32At(const Bytes& b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
           (uint32_t(b[at + 3]) << 24);
}

// The sine every Ogg fixture holds, channel c at frequency × (c + 1), half
// of full scale.
inline double Sine(uint32_t frame, int channel, uint32_t rate, double frequency)
{
    return 0.5 * std::sin(2 * M_PI * frequency * (channel + 1) * frame / rate);
}

// An Ogg Vorbis stream of frames of the sine, encoded at quality 0.6.
inline Bytes EncodeOgg(int channels, uint32_t rate, uint32_t frames, double frequency = 440.0)
{
    Bytes out = EncodeVorbis(channels, rate, frames, 0.6f, 20240601, 1024,
                             [&](uint32_t frame, int c) { return Sine(frame, c, rate, frequency); });
    if (out.empty())
        ADD_FAILURE() << "vorbisenc refused " << channels << " channels at " << rate;
    return out;
}

// Little-endian byte building for hand-made wave files.
struct Builder
{
    Bytes b;
    Builder& id(const char* four)
    {
        b.insert(b.end(), four, four + 4);
        return *this;
    }
    Builder& u16(uint16_t v)
    {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
        return *this;
    }
    Builder& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Builder& bytes(const Bytes& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// "RIFF" <size> <form> followed by the given chunks, with the RIFF size
// filled in.
inline Bytes Riff(const char* form, const Bytes& chunks)
{
    Builder w;
    w.id("RIFF").u32(uint32_t(4 + chunks.size())).id(form).bytes(chunks);
    return w.b;
}

inline Bytes Chunk(const char* id, const Bytes& data)
{
    Builder w;
    w.id(id).u32(uint32_t(data.size())).bytes(data);
    if (data.size() & 1)
        w.b.push_back(0);
    return w.b;
}

// The 16 bytes of a "fmt " chunk's fixed part.
inline Bytes FmtFields(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    uint16_t align = uint16_t(channels * bits / 8);
    Builder w;
    w.u16(tag).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
    return w.b;
}

inline Bytes Ramp(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// A PCM wave file holding data.
inline Bytes PcmWave(const Bytes& data, uint16_t channels = 1, uint32_t rate = 22050, uint16_t bits = 16)
{
    Bytes chunks = Chunk("fmt ", FmtFields(WAVE_FORMAT_PCM, channels, rate, bits));
    Bytes d = Chunk("data", data);
    chunks.insert(chunks.end(), d.begin(), d.end());
    return Riff("WAVE", chunks);
}
} // namespace soundtest
