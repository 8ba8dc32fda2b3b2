#pragma once
// Field readers, the checked writer and name conversions of the XND forms.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "qfxxnd.h"

namespace xnd
{
// Smallest records of each form, checked before anything is created for
// them: a count cannot make the readers build more than the bytes hold.
constexpr uint32_t kPlainNameBytes = 128;
constexpr uint32_t kPlainAttribBytes = kPlainNameBytes + 8;
constexpr uint32_t kPlainNodeBytes = kPlainNameBytes + 8 + 4 + 4 + 4;
constexpr uint32_t kSafeAttribBytes = 4 + 2 + 8 + 8;
constexpr uint32_t kSafeNodeBytes = 4 + 2 + 8 + 4 + 8 + 8;

// Appends a node the list is to hold; released when the list cannot grow.
inline void Append(std::vector<XNDNode*>& list, XNDNode* node)
{
    try
    {
        list.push_back(node);
    }
    catch (...)
    {
        node->Release();
        throw;
    }
}

[[noreturn]] inline void Fail()
{
    throw io_exception();
}

inline void Take(VMemoryReader& r, void* dest, uint32_t n)
{
    if (r.Read(dest, n) != n)
        Fail();
}

inline uint32_t ReadU32(VMemoryReader& r)
{
    uint8_t b[4];
    Take(r, b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline uint64_t ReadU64(VMemoryReader& r)
{
    uint64_t low = ReadU32(r);
    return low | uint64_t(ReadU32(r)) << 32;
}

// UTF-16 units up to the first zero among the n at p (little-endian).
inline std::u16string Units(const uint8_t* p, uint32_t n)
{
    std::u16string s;
    for (uint32_t i = 0; i < n; ++i)
    {
        char16_t u = char16_t(p[2 * i] | p[2 * i + 1] << 8);
        if (!u)
            break;
        s.push_back(u);
    }
    return s;
}

// A plain name field: 64 units of which the last is never read.
inline std::u16string ReadPlainName(VMemoryReader& r)
{
    uint8_t field[kPlainNameBytes];
    Take(r, field, kPlainNameBytes);
    return Units(field, XND_PLAIN_NAME_UNITS);
}

// A safe string: count N, then N + 1 units; the count is checked against
// the bytes left before anything is made for it.
inline std::u16string ReadSafeString(VMemoryReader& r)
{
    uint32_t n = ReadU32(r);
    uint64_t bytes = (uint64_t(n) + 1) * 2;
    if (bytes > r.Left())
        Fail();
    const uint8_t* p = r.m_base + r.m_pos;
    r.m_pos += uint32_t(bytes);
    return Units(p, n);
}

// The fields whose form differs: a name, and a count, offset or size (32
// bits plain, 64 safe).
inline std::u16string ReadName(VMemoryReader& r, bool safe)
{
    return safe ? ReadSafeString(r) : ReadPlainName(r);
}

inline uint64_t ReadCount(VMemoryReader& r, bool safe)
{
    return safe ? ReadU64(r) : ReadU32(r);
}

// The smallest attribute and node records of a form.
inline uint32_t AttribBytes(bool safe)
{
    return safe ? kSafeAttribBytes : kPlainAttribBytes;
}

inline uint32_t NodeBytes(bool safe)
{
    return safe ? kSafeNodeBytes : kPlainNodeBytes;
}

inline qfx_singlebyte::XString Narrow(const std::u16string& s)
{
    return s.empty() ? qfx_singlebyte::XString() : qfx_singlebyte::XString(s.data(), int(s.size()));
}

inline qfx_unicode::XString Wide(const std::u16string& s)
{
    return s.empty() ? qfx_unicode::XString() : qfx_unicode::XString(s.data(), int(s.size()));
}

inline qfx_unicode::XString Wide(const char* name)
{
    return name && *name ? qfx_unicode::XString(name) : qfx_unicode::XString();
}

inline qfx_unicode::XString Wide(const qfx_singlebyte::XString& name)
{
    return name.IsEmpty() ? qfx_unicode::XString()
                          : qfx_unicode::XString(static_cast<const char*>(name), name.GetLength());
}

// Writes little-endian fields; after the first short write every later
// write is skipped and ok stays false.
class Writer
{
public:
    explicit Writer(VFile_Base& file) : m_file(file) {}

    bool ok = true;

    void Put(const void* data, uint32_t n)
    {
        if (ok && n && m_file.Write(data, n) != n)
            ok = false;
    }
    void U32(uint32_t v)
    {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        Put(b, 4);
    }
    void U64(uint64_t v)
    {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    // A plain name field: the units, a zero, zeros to the end.
    void PlainName(const qfx_unicode::XString& name)
    {
        uint8_t field[kPlainNameBytes] = {};
        const int n = name.GetLength() < XND_PLAIN_NAME_UNITS ? name.GetLength() : XND_PLAIN_NAME_UNITS;
        for (int i = 0; i < n; ++i)
        {
            field[2 * i] = uint8_t(name[i]);
            field[2 * i + 1] = uint8_t(uint16_t(name[i]) >> 8);
        }
        Put(field, kPlainNameBytes);
    }
    void Name(const qfx_unicode::XString& name, bool safe)
    {
        if (safe)
            SafeString(name);
        else
            PlainName(name);
    }
    // Plain counts, offsets and sizes keep the low 32 bits.
    void Count(uint64_t v, bool safe)
    {
        if (safe)
            U64(v);
        else
            U32(uint32_t(v));
    }
    // A safe string: count, units, zero unit.
    void SafeString(const qfx_unicode::XString& s)
    {
        const uint32_t n = uint32_t(s.GetLength());
        std::string bytes(size_t(n) * 2 + 6, '\0');
        bytes[0] = char(n);
        bytes[1] = char(n >> 8);
        bytes[2] = char(n >> 16);
        bytes[3] = char(n >> 24);
        for (uint32_t i = 0; i < n; ++i)
        {
            bytes[4 + 2 * i] = char(s[int(i)]);
            bytes[5 + 2 * i] = char(uint16_t(s[int(i)]) >> 8);
        }
        Put(bytes.data(), uint32_t(bytes.size()));
    }

private:
    VFile_Base& m_file;
};
} // namespace xnd
