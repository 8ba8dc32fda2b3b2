#pragma once
// Files the track camera tests write: camera animation files byte by byte
// and rule tables in the comma-separated table format, in a folder of the
// test's own that goes with it.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "d3dx9math.h"
#include "lumofile.h"

namespace tracktest
{
struct AnimKey
{
    uint32_t time;
    D3DXVECTOR3 eye, lookAt, up;
    float extra;
};

inline void Put32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}
inline void PutF(std::string& out, float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    Put32(out, w);
}
inline void PutV(std::string& out, const D3DXVECTOR3& v)
{
    PutF(out, v.x);
    PutF(out, v.y);
    PutF(out, v.z);
}

// The bytes of a camera animation file; count, when not -1, is written in
// place of the number of keys.
inline std::string AnimBytes(int64_t loop, const std::vector<AnimKey>& keys, int64_t count = -1)
{
    std::string b;
    Put32(b, uint32_t(uint64_t(loop)));
    Put32(b, uint32_t(uint64_t(loop) >> 32));
    Put32(b, count == -1 ? uint32_t(keys.size()) : uint32_t(count));
    for (const AnimKey& k : keys)
    {
        Put32(b, k.time);
        Put32(b, 0x5a5a5a5a);
        PutV(b, k.eye);
        PutV(b, k.lookAt);
        PutV(b, k.up);
    }
    for (const AnimKey& k : keys)
    {
        Put32(b, 7);
        Put32(b, 8);
        PutF(b, k.extra);
        for (int i = 0; i < 7; ++i)
            Put32(b, 0xffffffff);
    }
    return b;
}

class Folder
{
public:
    Folder()
    {
        static int serial = 0;
        m_path = (std::filesystem::temp_directory_path() /
                  ("trackcam_" + std::to_string(getpid()) + "_" + std::to_string(++serial)))
                     .string() +
                 "/";
        std::filesystem::create_directories(m_path);
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::string path = m_path + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        File::removeFromeMem(path.c_str());
        return path;
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A rule table: the header, data row 0 (the second header line, no rule)
// and the rows given.
inline std::string Table(const std::vector<std::string>& rows)
{
    std::string t = "id,name,dist,angles,fov,follow,c6,c7,anim,line,c10,c11,c12,end,min,max,c16\r\n";
    t += "0,second header,1;1;1\r\n";
    for (const std::string& r : rows)
        t += r + "\r\n";
    return t;
}

// Columns 0 to 16 of a row, empty where not given; values by ';'.
inline std::string Row(std::initializer_list<std::pair<int, std::string>> cells)
{
    std::vector<std::string> c(17);
    for (const auto& [x, v] : cells)
        c[size_t(x)] = v;
    std::string r;
    for (size_t i = 0; i < c.size(); ++i)
        r += (i ? "," : "") + c[i];
    return r;
}
} // namespace tracktest
