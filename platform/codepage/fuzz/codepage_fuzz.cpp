// Feeds arbitrary bytes to the conversions and the double-byte-aware
// searches and checks what must hold for any input.
#include "codepage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace codepage;

namespace
{
void Check(bool ok)
{
    if (!ok)
        std::abort();
}

// Character starts of a zero-terminated text by a forward walk.
std::vector<bool> Boundaries(const std::string& text)
{
    std::vector<bool> start(text.size() + 1, false);
    size_t i = 0;
    while (i < text.size() && text[i] != '\0')
    {
        start[i] = true;
        i += IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && text[i + 1] != '\0' ? 2 : 1;
    }
    start[i] = true;
    return start;
}

void CheckConversions(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // GBK: one UTF-16 unit per character; after replacement the text is
    // stable through another round.
    std::u16string wide = GbkToUtf16(bytes);
    Check(wide.size() <= size);
    for (char16_t& c : wide)
        if (c == 0xFFFD)
            c = u'?';
    Check(GbkToUtf16(Utf16ToGbk(wide)) == wide);
    Check(GbkToUtf8(bytes) == Utf16ToUtf8(GbkToUtf16(bytes)));

    // UTF-8: decoding is stable once re-encoded.
    std::u16string fromUtf8 = Utf8ToUtf16(bytes);
    Check(fromUtf8.size() <= size);
    Check(Utf8ToUtf16(Utf16ToUtf8(fromUtf8)) == fromUtf8);
    Utf8ToGbk(bytes);

    // The bytes as UTF-16 units, surrogates unpaired or not.
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * 2);
    std::string utf8 = Utf16ToUtf8(units);
    std::u16string back = Utf8ToUtf16(utf8);
    Check(back.size() == units.size());
    for (size_t i = 0; i < units.size(); ++i)
        Check(back[i] == units[i] || back[i] == 0xFFFD);
    Check(Utf16ToGbk(units).size() <= 2 * units.size());
}

// The strict conversions file names go through: what they accept comes
// back unchanged, and the UTF-8 test agrees with the decoder.
void CheckStrict(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check(IsValidUtf8(bytes) == (Utf16ToUtf8(Utf8ToUtf16(bytes)) == bytes));

    std::string gbk, utf8;
    if (Utf8ToGbkStrict(bytes, gbk))
    {
        Check(IsValidUtf8(bytes) && IsValidGbk(gbk));
        Check(GbkToUtf8Strict(gbk, utf8) && utf8 == bytes);
    }
    else
        Check(gbk.empty());
    if (GbkToUtf8Strict(bytes, utf8))
        Check(IsValidGbk(bytes) && IsValidUtf8(utf8));
    else
        Check(utf8.empty() && !IsValidGbk(bytes));
}

void CheckSearches(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // First byte: where the text ends and the searched text begins.
    size_t split = 1 + data[0] % size;
    std::string text(reinterpret_cast<const char*>(data + 1), split - 1);
    std::string sub(reinterpret_cast<const char*>(data + split), size - split);
    text.resize(std::strlen(text.c_str()));
    sub.resize(std::strlen(sub.c_str()));

    const std::vector<bool> start = Boundaries(text);
    for (size_t i = 0; i < text.size(); ++i)
    {
        size_t s = CharStart(text, i);
        Check(s <= i && start[s]);
        Check(start[i] ? s == i : s == i - 1);
    }

    // StrStrA finds the first match that starts and ends on character
    // starts of the text.
    const char* found = StrStrA(text.c_str(), sub.c_str());
    const char* expect = nullptr;
    for (size_t i = 0; i + sub.size() <= text.size(); ++i)
        if (start[i] && start[i + sub.size()] && text.compare(i, sub.size(), sub) == 0)
        {
            expect = text.c_str() + i;
            break;
        }
    Check(found == expect);

    if (!sub.empty())
    {
        unsigned ch = static_cast<unsigned char>(sub[0]);
        if (sub.size() >= 2 && IsDBCSLeadByte(static_cast<unsigned char>(sub[0])))
            ch = (ch << 8) | static_cast<unsigned char>(sub[1]);
        const char* c = StrChrA(text.c_str(), ch);
        if (c)
        {
            size_t off = static_cast<size_t>(c - text.c_str());
            Check(start[off]);
            Check(std::memcmp(c, sub.data(), ch > 0xFF ? 2 : 1) == 0);
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckConversions(data, size);
    CheckStrict(data, size);
    CheckSearches(data, size);
    return 0;
}
