#pragma once
// Helpers of the XML, INI and string-resource tests: an in-memory stream
// that can be made to fall short, a scratch folder, and byte views.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qfxfile.h"
#include "qfxstring.h"

namespace texttest
{
// A write-only stream over a byte string. After `limit` bytes in all,
// writes take nothing more.
class MemStream : public VFile_Base
{
public:
    explicit MemStream(uint32_t limit = UINT32_MAX) : m_limit(limit) {}
    std::string bytes;

    int Open(const char*, uint32_t) override { return 1; }
    int Flush() override { return 1; }
    void Close() override {}
    void Abort() override {}
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void* buf, uint32_t n) override
    {
        const uint32_t room = m_limit - uint32_t(bytes.size());
        n = n < room ? n : room;
        bytes.append(static_cast<const char*>(buf), n);
        ++writes;
        return n;
    }
    VFile_Base* Duplicate() override { return nullptr; }
    uint32_t GetPosition() override { return uint32_t(bytes.size()); }
    uint32_t Seek(int32_t, SeekPosition) override { return uint32_t(bytes.size()); }
    int SetLength(uint32_t) override { return 0; }
    uint32_t GetLength() override { return uint32_t(bytes.size()); }
    uint32_t GetBufferPtr(BufferCommand, uint32_t, void**, void**) override { return 0; }

    int writes = 0;

private:
    uint32_t m_limit;
};

// A scratch folder, removed with everything in it.
class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/orvane_textXXXXXX";
        const char* made = mkdtemp(tmpl);
        if (!made)
            std::abort();
        path = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Writes bytes to name inside the folder; returns the full path.
    std::string Put(const std::string& name, const std::string& bytes) const
    {
        const std::string full = path + "/" + name;
        FILE* f = std::fopen(full.c_str(), "wb");
        if (!f)
            std::abort();
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return full;
    }
    std::string Get(const std::string& name) const
    {
        std::string out;
        FILE* f = std::fopen((path + "/" + name).c_str(), "rb");
        if (!f)
            return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        std::fclose(f);
        return out;
    }

    std::string path;
};

inline std::string S(const qfx_singlebyte::XString& s)
{
    return std::string(static_cast<const char*>(s), size_t(s.GetLength()));
}
inline std::u16string S(const qfx_unicode::XString& s)
{
    return std::u16string(static_cast<const char16_t*>(s), size_t(s.GetLength()));
}

// UTF-16 little-endian bytes of text.
inline std::string Utf16Bytes(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(char(c & 0xFF));
        out.push_back(char(c >> 8));
    }
    return out;
}
} // namespace texttest
