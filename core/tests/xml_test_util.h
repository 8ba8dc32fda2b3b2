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

#include "mem_stream.h"
#include "qfxstring.h"

namespace texttest
{
// The in-memory stream over a byte string.
using MemStream = memtest::MemStreamT<std::string>;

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
