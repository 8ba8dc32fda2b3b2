// XbcValue: storage, byte view and text form.
#include "xbcvalue.h"

#include <cinttypes>
#include <cstdio>

#include "res/res_alloc.h"

using SString = qfx_singlebyte::XString;
using WString = qfx_unicode::XString;

const char* qfx_bad_cast::what() const noexcept
{
    return "bad cast";
}

const char* qfx_bad_alloc::what() const noexcept
{
    return "bad allocation";
}

XbcValue::~XbcValue()
{
    clear();
}

// Releases what the payload owns, by type: the heap block, or the string object through an
// explicit destructor call because it was built in place. Numbers own nothing.
void XbcValue::clear()
{
    switch (m_type)
    {
    case typeBinary:
    {
        Block b;
        std::memcpy(&b, m_payload, sizeof b);
        res::FreeBlock(b.data);
        break;
    }
    case typeString:
        reinterpret_cast<SString*>(m_payload)->~SString();
        break;
    case typeWString:
        reinterpret_cast<WString*>(m_payload)->~WString();
        break;
    default:
        break;
    }
    // An inline type owns nothing, so a second clear, or the destructor after a clear, does not
    // release the same payload again.
    m_type = typeInt32;
}

// Byte count of what ptr() points at, terminators included: the narrow string "abc" gives 4, the
// wide one 2 * 3 + 2 = 8.
uint32_t XbcValue::size() const
{
    switch (m_type)
    {
    case typeInt8:
        return 1;
    case typeInt16:
        return 2;
    case typeInt32:
    case typeFloat:
        return 4;
    case typeInt64:
    case typeDouble:
        return 8;
    case typeString:
        return uint32_t(reinterpret_cast<const SString*>(m_payload)->GetLength()) + 1;
    case typeWString:
        return 2 * uint32_t(reinterpret_cast<const WString*>(m_payload)->GetLength()) + 2;
    case typeBinary:
    {
        Block b;
        std::memcpy(&b, m_payload, sizeof b);
        return b.size;
    }
    default:
        return 0;
    }
}

// Numbers are stored in the payload itself, so their pointer lies inside this object; an empty
// binary gives null. The result must not be used after the value is cleared or destroyed.
const void* XbcValue::ptr() const
{
    switch (m_type)
    {
    case typeString:
        return static_cast<const char*>(*reinterpret_cast<const SString*>(m_payload));
    case typeWString:
        return static_cast<const char16_t*>(*reinterpret_cast<const WString*>(m_payload));
    case typeBinary:
    {
        Block b;
        std::memcpy(&b, m_payload, sizeof b);
        return b.data;
    }
    default:
        return m_payload;
    }
}

// Copies at most n bytes and returns how many were copied. A string cut short by n arrives without
// its terminator.
uint32_t XbcValue::read(void* dest, uint32_t n) const
{
    uint32_t count = size();
    if (n < count)
        count = n;
    // An empty binary has a null pointer, which memcpy must not be given even for zero bytes.
    if (count)
        std::memcpy(dest, ptr(), count);
    return count;
}

SString XbcValue::format() const
{
    char buf[64];
    switch (m_type)
    {
    case typeInt8:
    case typeInt16:
    case typeInt32:
        // Four payload bytes whatever the code: narrow kinds print zero-extended.
        std::snprintf(buf, sizeof buf, "%d", Number<int32_t>());
        return SString(buf);
    case typeInt64:
        std::snprintf(buf, sizeof buf, "%" PRId64 "L", Number<int64_t>());
        return SString(buf);
    case typeFloat:
        // Six decimals, then the letter f; the widest float fits the buffer.
        std::snprintf(buf, sizeof buf, "%ff", double(Number<float>()));
        return SString(buf);
    case typeDouble:
    {
        // Large doubles need more than the stack buffer.
        int n = std::snprintf(nullptr, 0, "%f", Number<double>());
        SString s;
        char* p = s.GetBufferSetLength(n);
        // The first pass only measured; this one writes n characters plus the terminator, hence n
        // + 1. For 1.5 the text is "1.500000" and n is 8.
        std::snprintf(p, size_t(n) + 1, "%f", Number<double>());
        return s;
    }
    case typeString:
        return *reinterpret_cast<const SString*>(m_payload);
    case typeWString:
    {
        const WString& w = *reinterpret_cast<const WString*>(m_payload);
        return SString(static_cast<const char16_t*>(w), w.GetLength());
    }
    case typeBinary:
    {
        static const char digits[] = "0123456789ABCDEF";
        Block b;
        std::memcpy(&b, m_payload, sizeof b);
        SString s;
        if (!b.size)
            return s;
        char* p = s.GetBufferSetLength(int(2 * b.size));
        for (uint32_t i = 0; i < b.size; ++i)
        {
            p[2 * i] = digits[b.data[i] >> 4];
            p[2 * i + 1] = digits[b.data[i] & 15];
        }
        return s;
    }
    default:
        return SString();
    }
}

// Builds a copy straight over the payload without releasing what was there, so this value must own
// nothing on entry.
void XbcValue::assign(const XbcValue& other)
{
    switch (other.m_type)
    {
    case typeBinary:
    {
        Block b;
        std::memcpy(&b, other.m_payload, sizeof b);
        // The byte overload makes its own copy of the block and sets the type, so each value frees
        // its own.
        assign(b.data, b.size);
        return;
    }
    case typeString:
        new (m_payload) SString(*reinterpret_cast<const SString*>(other.m_payload));
        break;
    case typeWString:
        new (m_payload) WString(*reinterpret_cast<const WString*>(other.m_payload));
        break;
    default:
        std::memcpy(m_payload, other.m_payload, 8);
        break;
    }
    // Set last: if a string copy throws, the old type stays and the destructor will not destroy a
    // string that was never built.
    m_type = other.m_type;
}

void XbcValue::assign(const void* data, size_t n)
{
    if (n > 0x7FFFFFFF)
        throw qfx_bad_alloc();
    Block b{uint32_t(n), nullptr};
    if (n)
    {
        b.data = static_cast<uint8_t*>(res::AllocBlock(n, "XbcValue::assign"));
        // Thrown before the payload or the type changes, so a failed copy leaves the value as it
        // was.
        if (!b.data)
            throw qfx_bad_alloc();
        std::memcpy(b.data, data, n);
    }
    std::memcpy(m_payload, &b, sizeof b);
    m_type = typeBinary;
}
