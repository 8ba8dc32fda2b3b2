// Strings and value records of the XBC readers.
#include "xbc_io.h"

namespace xbc
{
namespace
{
// Built from single bytes, so neither the alignment of p nor the machine's byte order matters.
uint16_t Unit(const uint8_t* p, uint32_t i)
{
    return uint16_t(p[2 * i] | p[2 * i + 1] << 8);
}
} // namespace

qfx_unicode::XString ReadWide(VMemoryReader& r)
{
    uint32_t n = ReadU32(r);
    // Moves the cursor past all n units and the terminator, even if a zero unit ends the text
    // sooner; the next field is found by the stored count. For n = 3 that is 8 bytes.
    const uint8_t* p = TakeString(r, n, 2);
    uint32_t len = 0;
    while (len < n && Unit(p, len) != 0)
        ++len;
    qfx_unicode::XString s;
    if (len)
    {
        char16_t* out = s.GetBufferSetLength(int(len));
        for (uint32_t i = 0; i < len; ++i)
            out[i] = char16_t(Unit(p, i));
    }
    return s;
}

namespace
{
// The innermost scope living on this thread; null makes ReadName work without a cache.
thread_local NameCacheScope* t_names = nullptr;
} // namespace

NameCacheScope::NameCacheScope() : m_previous(t_names)
{
    t_names = this;
}

NameCacheScope::~NameCacheScope()
{
    // Puts the enclosing scope back, so nested scopes must end in reverse order and on the thread
    // that created them.
    t_names = m_previous;
}

qfx_singlebyte::XString ReadName(VMemoryReader& r)
{
    uint32_t n = ReadU32(r);
    const uint8_t* p = TakeString(r, n, 2);
    uint32_t len = 0;
    bool ascii = true;
    for (; len < n; ++len)
    {
        uint16_t u = Unit(p, len);
        if (u == 0)
            break;
        ascii = ascii && u < 0x80;
    }
    // Returning here keeps empty names away from the cache, where a byte count of 0 marks an
    // unused slot and would match.
    if (!len)
        return qfx_singlebyte::XString();
    NameCacheScope::Slot* slot = nullptr;
    const uint32_t bytes = 2 * len;
    if (ascii && t_names && bytes <= NameCacheScope::kLongestBytes)
    {
        uint32_t h = 2166136261u;
        for (uint32_t i = 0; i < bytes; ++i)
            h = (h ^ p[i]) * 16777619u;
        // The high half of the hash is folded into the low bits that pick the slot. Two names may
        // share a slot; the byte comparison below tells them apart.
        slot = &t_names->slots[(h ^ h >> 16) % NameCacheScope::kSlots];
        if (slot->bytes == bytes && std::memcmp(slot->raw, p, bytes) == 0)
            return slot->name;
    }
    if (ascii)
    {
        // GBK is ASCII below 0x80: no conversion needed.
        qfx_singlebyte::XString s;
        char* out = s.GetBufferSetLength(int(len));
        for (uint32_t i = 0; i < len; ++i)
            out[i] = char(p[2 * i]);
        if (slot)
        {
            // Overwrites whatever name held the slot before, so a collision costs a fresh string
            // but never gives a wrong one.
            slot->bytes = bytes;
            std::memcpy(slot->raw, p, bytes);
            slot->name = s;
        }
        return s;
    }
    // Names with a unit of 0x80 or above need the real conversion and aren't cached, since slot is
    // still null for them.
    std::u16string units(len, u'\0');
    for (uint32_t i = 0; i < len; ++i)
        units[i] = char16_t(Unit(p, i));
    return qfx_singlebyte::XString(units.data(), int(len));
}

qfx_singlebyte::XString ReadNarrow(VMemoryReader& r)
{
    uint32_t n = ReadU32(r);
    const uint8_t* p = TakeString(r, n, 1);
    // Searches the n counted bytes and not the terminator; without a zero among them the whole
    // count is the text.
    const void* zero = std::memchr(p, 0, n);
    uint32_t len = zero ? uint32_t(static_cast<const uint8_t*>(zero) - p) : n;
    return len ? qfx_singlebyte::XString(reinterpret_cast<const char*>(p), int(len))
               : qfx_singlebyte::XString();
}

// A cut record is reported in two ways: the string cases throw io_exception from TakeString, the
// others return false. In both, v has already been cleared.
bool ReadValue(VMemoryReader& r, XbcValue& v)
{
    v.clear();
    uint32_t code = ReadU32(r);
    switch (code)
    {
    case XbcValue::typeString:
        v = XbcValue(ReadNarrow(r));
        return true;
    case XbcValue::typeWString:
        v = XbcValue(ReadWide(r));
        return true;
    case XbcValue::typeBinary:
    {
        uint32_t n = ReadU32(r);
        // Checked before the block is allocated: a cut block is a bad record.
        if (n > r.Left() || n > 0x7FFFFFFF)
            return false;
        v = XbcValue(r.m_base + r.m_pos, n);
        r.m_pos += n;
        return true;
    }
    default:
    {
        // Any code without its own case lands here and takes 8 bytes. Testing the remainder first
        // means the read below can't come up short.
        if (r.Left() < 8)
            return false;
        uint64_t payload = 0;
        r.Read(&payload, 8);
        // The code and the 8 bytes exactly as the file holds them.
        v = XbcValue::Raw(code, &payload);
        return true;
    }
    }
}
} // namespace xbc
