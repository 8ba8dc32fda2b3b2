// BSTR: a malloc block holding a 32-bit byte count, the UTF-16 text and a
// zero terminator; the BSTR points at the text. Plain malloc so that a text
// made in one library may be freed in another.
#include <cstdlib>
#include <cstring>

#include "codepage.h"
#include "comvariant.h"

namespace
{
// Steps back over the count to the start of the malloc block. Call it only with a non-null BSTR
// made by AllocBytes; with other pointers the count, and the address handed to free, would be
// garbage.
uint32_t* Header(BSTR text)
{
    return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(text) - sizeof(uint32_t));
}

BSTR AllocBytes(const void* bytes, uint32_t byteCount)
{
    // Odd byte counts are kept; the terminator is a full character after them.
    if (byteCount > UINT32_MAX - 8)
    {
        // The margin of 8 covers the 4-byte count and the 4 zero bytes, so the size summed below
        // cannot wrap even where size_t has 32 bits.
        return nullptr;
    }
    char* block = static_cast<char*>(std::malloc(sizeof(uint32_t) + byteCount + 2 * sizeof(OLECHAR)));
    if (!block)
    {
        return nullptr;
    }
    std::memcpy(block, &byteCount, sizeof(uint32_t));
    char* text = block + sizeof(uint32_t);
    if (bytes)
    {
        std::memcpy(text, bytes, byteCount);
    }
    else
    {
        // A null source asks for a zeroed text of the given length, so a null pointer with length
        // 0 still yields an allocated, empty BSTR.
        std::memset(text, 0, byteCount);
    }
    // Two zero characters, not one: after 3 bytes of text the zeros fill bytes 3 to 6, so the
    // aligned character at bytes 4 and 5 is wholly zero.
    std::memset(text + byteCount, 0, 2 * sizeof(OLECHAR));
    return reinterpret_cast<BSTR>(text);
}
} // namespace

BSTR SysAllocString(const OLECHAR* text)
{
    if (!text)
    {
        return nullptr;
    }
    uint32_t n = 0;
    while (text[n])
    {
        ++n;
    }
    // The scan ends at the first zero, so a text with embedded zeros must go through
    // SysAllocStringLen directly.
    return SysAllocStringLen(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length)
{
    if (length > (UINT32_MAX - 8) / sizeof(OLECHAR))
    {
        // Without this limit the byte count would wrap: 0x80000001 characters would become 2
        // bytes.
        return nullptr;
    }
    return AllocBytes(text, length * sizeof(OLECHAR));
}

void SysFreeString(BSTR text)
{
    if (text)
    {
        std::free(Header(text));
    }
}

uint32_t SysStringByteLen(BSTR text)
{
    return text ? *Header(text) : 0;
}

uint32_t SysStringLen(BSTR text)
{
    // The division drops an odd last byte: 3 bytes count as 1 character.
    return SysStringByteLen(text) / sizeof(OLECHAR);
}

BSTR SysAllocStringGbk(std::string_view gbk)
{
    std::u16string wide = codepage::GbkToUtf16(gbk);
    return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string SysStringToGbk(BSTR text)
{
    return codepage::Utf16ToGbk(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

// ---- _bstr_t

_bstr_t::_bstr_t(const char* gbk) : m_str(gbk ? SysAllocStringGbk(gbk) : nullptr) {}

_bstr_t::_bstr_t(std::string_view gbk) : m_str(SysAllocStringGbk(gbk)) {}

_bstr_t::_bstr_t(const OLECHAR* text) : m_str(SysAllocString(text)) {}

// With copy false the object takes over the caller's BSTR and frees it later. With copy true a
// null text becomes an allocated empty one.
_bstr_t::_bstr_t(BSTR text, bool copy) : m_str(copy ? SysAllocStringLen(text, SysStringLen(text)) : text) {}

_bstr_t::_bstr_t(const _bstr_t& other) : m_str(SysAllocStringLen(other.m_str, other.length())) {}

_bstr_t::_bstr_t(_bstr_t&& other) noexcept : m_str(other.m_str)
{
    // Both destructors would otherwise free the same block.
    other.m_str = nullptr;
}

_bstr_t& _bstr_t::operator=(const _bstr_t& other)
{
    if (this != &other)
    {
        BSTR copy = SysAllocStringLen(other.m_str, other.length());
        SysFreeString(m_str);
        m_str = copy;
    }
    return *this;
}

_bstr_t& _bstr_t::operator=(_bstr_t&& other) noexcept
{
    if (this != &other)
    {
        SysFreeString(m_str);
        m_str = other.m_str;
        other.m_str = nullptr;
    }
    return *this;
}

_bstr_t::~_bstr_t()
{
    SysFreeString(m_str);
}

// Hands ownership to the caller, who must release the text with SysFreeString.
BSTR _bstr_t::Detach()
{
    BSTR s = m_str;
    m_str = nullptr;
    return s;
}
