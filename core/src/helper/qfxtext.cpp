// Text conversions between GBK and UTF-16, and decoding of text files.
#include <cstring>
#include <string>

#include "codepage.h"
#include "qfxhelper.h"
#include "string/xstring_chars.h"

namespace
{
// Returns the units written including the terminator, or 0 with out untouched when they do not
// fit. The sum is done in 64 bits so that it cannot wrap before the comparison.
template <class Out> int CopyOut(const Out* text, size_t n, Out* out, int size)
{
    // The terminator must fit as well.
    if (static_cast<int64_t>(n) + 1 > size)
        return 0;
    std::memcpy(out, text, n * sizeof(Out));
    out[n] = 0;
    return static_cast<int>(n + 1);
}

// UTF-16 little-endian units from bytes (a trailing odd byte is dropped).
std::u16string Utf16Units(const unsigned char* p, size_t bytes, bool bigEndian)
{
    std::u16string units(bytes / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
    {
        const unsigned lo = bigEndian ? p[2 * i + 1] : p[2 * i];
        const unsigned hi = bigEndian ? p[2 * i] : p[2 * i + 1];
        units[i] = static_cast<char16_t>(lo | (hi << 8));
    }
    return units;
}

// Ansi stands for data without a byte order mark, which the callers read as GBK. Utf16 covers both
// byte orders; the units are already put in order.
enum class Encoding
{
    Ansi,
    Utf16
};

// Splits the data into its encoding and the text part.
Encoding Classify(const unsigned char* p, size_t size, std::u16string& wide)
{
    if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF)
    {
        wide = Utf16Units(p + 2, size - 2, true);
        return Encoding::Utf16;
    }
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE)
    {
        // A single little-endian mark is dropped. When two stand in a row the whole data is
        // converted, so both remain in the text as U+FEFF.
        const bool doubled = size >= 4 && p[2] == 0xFF && p[3] == 0xFE;
        wide = doubled ? Utf16Units(p, size, false) : Utf16Units(p + 2, size - 2, false);
        return Encoding::Utf16;
    }
    return Encoding::Ansi;
}
} // namespace

int _qfxUnicode2Ansi(const char16_t* text, char* out, int size)
{
    if (!text || !out)
        return 0;
    const size_t len = qfx::chars::Length(text);
    if (size == -1)
        size = static_cast<int>(len + 1);
    const std::string gbk = codepage::Utf16ToGbk(std::u16string_view(text, len));
    return CopyOut(gbk.data(), gbk.size(), out, size);
}

// Returns the units written with the terminator, or 0 for null arguments or too small a buffer. A
// size of -1 takes the room from the text's byte count: two two-byte characters allow 5 units and
// use 3.
int _qfxAnsi2Unicode(const char* text, char16_t* out, int size)
{
    if (!text || !out)
        return 0;
    const size_t len = std::strlen(text);
    if (size == -1)
        size = static_cast<int>(len + 1);
    const std::u16string wide = codepage::GbkToUtf16(std::string_view(text, len));
    return CopyOut(wide.data(), wide.size(), out, size);
}

// Marked UTF-16 is converted to GBK; other data is copied byte for byte. data needs no terminator,
// since size alone sets its end.
qfx_singlebyte::XString& _qfxParseString(qfx_singlebyte::XString& out, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size == 0)
    {
        out.Empty();
        return out;
    }
    std::u16string wide;
    if (Classify(p, size, wide) == Encoding::Utf16)
    {
        const std::string gbk = codepage::Utf16ToGbk(wide);
        out = qfx_singlebyte::XString(gbk.data(), static_cast<int>(gbk.size()));
    }
    else
    {
        out = qfx_singlebyte::XString(reinterpret_cast<const char*>(p), static_cast<int>(size));
    }
    return out;
}

qfx_unicode::XString& _qfxParseString(qfx_unicode::XString& out, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p || size == 0)
    {
        out.Empty();
        return out;
    }
    std::u16string wide;
    // Classify leaves wide empty for unmarked data, which is then decoded as GBK.
    if (Classify(p, size, wide) != Encoding::Utf16)
        wide = codepage::GbkToUtf16(std::string_view(reinterpret_cast<const char*>(p), size));
    out = qfx_unicode::XString(wide.data(), static_cast<int>(wide.size()));
    return out;
}

// Swaps byte by byte and needs no buffer, whatever the count. The two ranges must not partly
// overlap, or bytes already swapped would be moved again.
void memswp(void* a, void* b, size_t count)
{
    auto* x = static_cast<unsigned char*>(a);
    auto* y = static_cast<unsigned char*>(b);
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char t = x[i];
        x[i] = y[i];
        y[i] = t;
    }
}
