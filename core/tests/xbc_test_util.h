#pragma once
// Helpers of the XBC tests: an in-memory stream that can be made to write
// short, a builder for hand-made files, and loading from bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qfxfile.h"
#include "vres2memory.h"
#include "xbcfile.h"

namespace xbctest
{
using Bytes = std::vector<uint8_t>;

// A stream over a byte vector. Writes stop after `limit` bytes in all.
class ByteStream : public VFile_Base
{
public:
    explicit ByteStream(uint32_t limit = UINT32_MAX) : m_limit(limit) {}
    Bytes bytes;

    int Open(const char*, uint32_t) override { return 1; }
    int Flush() override { return 1; }
    void Close() override {}
    void Abort() override {}
    uint32_t Read(void* buf, uint32_t n) override
    {
        uint32_t left = uint32_t(bytes.size()) - m_pos;
        n = n < left ? n : left;
        if (n)
            std::memcpy(buf, bytes.data() + m_pos, n);
        m_pos += n;
        return n;
    }
    uint32_t Write(const void* buf, uint32_t n) override
    {
        uint32_t room = m_limit - m_written;
        n = n < room ? n : room;
        if (!n)
            return 0;
        if (m_pos + n > bytes.size())
            bytes.resize(m_pos + n);
        std::memcpy(bytes.data() + m_pos, buf, n);
        m_pos += n;
        m_written += n;
        return n;
    }
    VFile_Base* Duplicate() override { return nullptr; }
    uint32_t GetPosition() override { return m_pos; }
    uint32_t Seek(int32_t off, SeekPosition from) override
    {
        int64_t base = from == begin ? 0 : from == current ? m_pos : int64_t(bytes.size());
        int64_t to = base + off;
        m_pos = uint32_t(to < 0 ? 0 : to > int64_t(bytes.size()) ? bytes.size() : to);
        return m_pos;
    }
    int SetLength(uint32_t n) override
    {
        bytes.resize(n);
        return 1;
    }
    uint32_t GetLength() override { return uint32_t(bytes.size()); }
    uint32_t GetBufferPtr(BufferCommand, uint32_t, void**, void**) override { return 0; }

private:
    uint32_t m_pos = 0;
    uint32_t m_written = 0;
    uint32_t m_limit;
};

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
