#pragma once
// Helpers of the XBC tests: an in-memory stream that can be made to write
// short, a builder for hand-made files, and loading from bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "mem_stream.h"
#include "vres2memory.h"
#include "xbcfile.h"

namespace xbctest
{
using Bytes = std::vector<uint8_t>;

// The in-memory stream over a byte vector.
using ByteStream = memtest::MemStreamT<Bytes>;

// Little-endian fields of a hand-made file.
struct Builder
{
    Bytes b;
    Builder& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Builder& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Builder& u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    // A UTF-16 string of ASCII text.
    Builder& wname(const std::string& s)
    {
        u32(uint32_t(s.size()));
        for (char c : s)
            u8(uint8_t(c)).u8(0);
        return u8(0).u8(0);
    }
    Builder& raw(const Bytes& bytes)
    {
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Builder& head(int32_t version) { return u32(XBC_MAGIC).u32(uint32_t(version)); }
    Builder& counts(uint64_t d, uint64_t v, uint64_t c) { return u64(d).u64(v).u64(c); }
};

inline Bytes Save(const XbcFileWrite& w)
{
    ByteStream s;
    EXPECT_EQ(w.Save(s), 1);
    return s.bytes;
}

// A new document loaded from a copy of bytes; *result gets Load's result.
// The caller releases the document.
inline XbcFile* Load(const Bytes& bytes, int* result = nullptr)
{
    auto* res = new VMemoryResPtr();
    res->Create("xbc", bytes.data(), uint32_t(bytes.size()));
    auto* doc = new XbcFile();
    try
    {
        int r = doc->Load(res);
        if (result)
            *result = r;
    }
    catch (...)
    {
        res->Release();
        doc->Release();
        throw;
    }
    res->Release();
    return doc;
}

inline std::string DataOf(const XbcNode& n)
{
    auto& data = const_cast<VSubRes2Memory&>(n.m_data);
    if (!data.Length())
        return std::string();
    auto* p = static_cast<const char*>(data.Ptr());
    std::string s(p ? p : "", p ? data.Length() : 0);
    if (p)
        data.Free();
    return s;
}
} // namespace xbctest
