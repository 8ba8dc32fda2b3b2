#pragma once
// Texture files made by the tests: TGA pictures and DDS files of DXT
// blocks, written byte by byte, and a resource factory that serves files
// from memory and notes every name it is asked for.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vres2memory.h"

namespace k3dtest
{
inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// A 32-bit true-colour TGA, top row first, of the colours colour (x, y)
// gives as 0xAARRGGBB.
inline std::vector<uint8_t> Tga(uint32_t width, uint32_t height,
                                const std::function<uint32_t(uint32_t, uint32_t)>& colour)
{
    std::vector<uint8_t> out{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16(out, width);
    Put16(out, height);
    out.push_back(32);
    out.push_back(0x28); // top-left origin, 8 bits of alpha
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
        {
            const uint32_t c = colour(x, y);
            out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
        }
    return out;
}

inline std::vector<uint8_t> SolidTga(uint32_t width, uint32_t height, uint32_t colour)
{
    return Tga(width, height, [colour](uint32_t, uint32_t) { return colour; });
}

struct DdsSpec
{
    uint32_t width = 64;
    uint32_t height = 16;
    const char* fourCC = "DXT1"; // null: uncompressed A8R8G8B8
    uint32_t mipCount = 7;       // written with DDSD_MIPMAPCOUNT when not 0
    uint32_t caps2 = 0;          // 0xFE00 for a cube map with all faces
    uint32_t levelsOfData = 0;   // levels whose blocks follow (0: mipCount, at least 1)
};

// The bytes of level l of a DXT file: its level number in every byte, so
// that a copy that takes another level's bytes shows.
inline size_t DxtLevelBytes(uint32_t w, uint32_t h, uint32_t blockBytes)
{
    return size_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * blockBytes;
}

inline std::vector<uint8_t> Dds(const DdsSpec& s)
{
    std::vector<uint8_t> out{'D', 'D', 'S', ' '};
    Put32(out, 124);
    Put32(out, 0x1007 | (s.mipCount ? 0x20000u : 0u)); // caps, height, width, pixel format
    Put32(out, s.height);
    Put32(out, s.width);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, s.mipCount);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);
    if (s.fourCC)
    {
        Put32(out, 4); // DDPF_FOURCC
        out.insert(out.end(), s.fourCC, s.fourCC + 4);
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    else
    {
        Put32(out, 0x41); // DDPF_RGB | DDPF_ALPHAPIXELS
        Put32(out, 0);
        Put32(out, 32);
        Put32(out, 0x00FF0000);
        Put32(out, 0x0000FF00);
        Put32(out, 0x000000FF);
        Put32(out, 0xFF000000);
    }
    Put32(out, 0x1000 | (s.caps2 ? 0x8u : 0u));
    Put32(out, s.caps2);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    const uint32_t block = s.fourCC ? (std::strcmp(s.fourCC, "DXT1") == 0 ? 8 : 16) : 0;
    const uint32_t levels = s.levelsOfData ? s.levelsOfData : std::max(1u, s.mipCount);
    const uint32_t faces = s.caps2 ? 6 : 1;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0, w = s.width, h = s.height; l < levels;
             ++l, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
        {
            const size_t n = block ? DxtLevelBytes(w, h, block) : size_t(w) * h * 4;
            out.insert(out.end(), n, uint8_t(l + 1));
        }
    return out;
}

// Serves named files from memory (the names as asked, exactly) and notes
// every name asked for, in order.
class MemoryFactory : public AuxIUnknown<MemoryFactory, VResFactory>
{
public:
    VRes2Memory* CreateRes(const char* name, int flag) override
    {
        std::function<void(const std::string&)> hook;
        std::vector<uint8_t> data;
        bool found = false;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            asked.push_back(name ? name : "(null)");
            hook = onAsk;
            auto it = files.find(name ? name : "");
            if (it != files.end())
            {
                data = it->second;
                found = true;
            }
        }
        if (hook)
            hook(name ? name : "");
        if (!found)
            return nullptr;
        auto* res = new VMemoryResPtr();
        res->Create(name, data.data(), uint32_t(data.size()));
        (void)flag;
        return res;
    }
    void Add(const std::string& name, std::vector<uint8_t> data)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        files[name] = std::move(data);
    }
    std::vector<std::string> Asked()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return asked;
    }
    void ClearAsked()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        asked.clear();
    }
    // Called (outside the factory's lock) with every name asked for.
    std::function<void(const std::string&)> onAsk;

private:
    std::mutex m_lock;
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<std::string> asked;
};

// A folder of its own under the temporary folder, removed with the object.
class TempDir
{
public:
    explicit TempDir(const std::string& tag)
    {
        path = std::filesystem::temp_directory_path() / (tag + "_" + std::to_string(::getpid()) + "_" +
                                                         std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(path);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& data) const
    {
        const std::filesystem::path file = path / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return file.string();
    }
    std::filesystem::path path;
};
} // namespace k3dtest
