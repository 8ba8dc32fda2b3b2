#pragma once
// Test helpers: a scratch folder, files in it, a package writer, and a
// callback that records its run.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ixcallbackmgr.h"
#include "xcallback.h"

namespace xleaftest
{
// A folder of its own under the system's temporary folder, removed with
// everything in it at the end.
class TempDir
{
public:
    TempDir()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "xleaf-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = templ + "/";
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder, ending in '/'.
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& rest) const { return m_path + rest; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void putU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// The checksum the package writer stores (the same rule as the reader's, kept
// apart so a fault in one does not hide in the other).
inline uint32_t lpk3Checksum(const std::string& bytes)
{
    uint32_t result = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
    {
        const int32_t b = static_cast<signed char>(bytes[i]);
        const uint32_t c = static_cast<uint32_t>(i) * static_cast<uint32_t>(b);
        result ^= c / 2 + static_cast<uint32_t>(b) + c / 3 + static_cast<uint32_t>(b / 2);
    }
    return result;
}

struct Lpk3Entry
{
    std::string name;
    uint32_t size;
    uint32_t offset;
    uint32_t checksum;
};

// The directory and trailer for the entries, as the package writer lays
// them out.
inline std::string lpk3Directory(const std::vector<Lpk3Entry>& entries)
{
    std::string dir;
    for (const Lpk3Entry& e : entries)
    {
        putU32(dir, e.size);
        putU32(dir, e.offset);
        putU32(dir, e.checksum);
        putU32(dir, 0);
        putU32(dir, 0);
        putU32(dir, 0);
        dir += e.name;
        dir.push_back('\0');
    }
    putU32(dir, static_cast<uint32_t>(entries.size()));
    putU32(dir, static_cast<uint32_t>(dir.size() - 4 + 16));
    dir.append("LPK3.1", 7);
    dir.push_back('*');
    return dir;
}

// A whole package: the files' bytes one after the other from offset 0, each
// on a 2048-byte block boundary as the writer places them, then the
// directory.
inline std::string lpk3Package(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string data;
    std::vector<Lpk3Entry> entries;
    for (const auto& [name, bytes] : files)
    {
        data.resize((data.size() + 2047) / 2048 * 2048, '\0');
        entries.push_back(Lpk3Entry{name, static_cast<uint32_t>(bytes.size()),
                                    static_cast<uint32_t>(data.size()), lpk3Checksum(bytes)});
        data += bytes;
    }
    return data + lpk3Directory(entries);
}

// A callback that records the value it was posted with.
class RecordingCallback : public xcallback
{
public:
    void run() override
    {
        ++runs;
        value = getValue()->getInt64();
    }
    int runs = 0;
    int64_t value = 0;
};

// Pumps the process's callback manager until done() holds; returns done().
// The minute it may wait is only spent when something is wrong: a loaded
// machine can stall the loader thread for seconds.
template <class Done> bool pumpUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        ixcallbackmgr::getInstance()->pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
} // namespace xleaftest
