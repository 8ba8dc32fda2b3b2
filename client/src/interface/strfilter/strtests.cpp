// The name character tests.
#include "strtests.h"

#include <cstdint>

#include "codepage.h"

namespace ksc::strfilter
{
namespace
{
bool isAlpha(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAlnum(uint8_t c)
{
    return isAlpha(c) || (c >= '0' && c <= '9');
}
// The text up to its first zero byte, as a C caller hands it.
std::string_view untilZero(std::string_view text)
{
    const size_t zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}
// The byte at i, the terminating zero past the end.
uint8_t at(std::string_view text, size_t i)
{
    return i < text.size() ? uint8_t(text[i]) : 0;
}
} // namespace

bool Test1(std::string_view text)
{
    text = untilZero(text);
    for (size_t i = 0; i < text.size();)
    {
        const uint8_t c = at(text, i);
        if (c < 0x80)
        {
            if (!isAlnum(c))
                return false;
            ++i;
            continue;
        }
        // A lead byte at the end pairs with the terminating zero; the walk
        // ends there and never reads past it.
        const unsigned value = unsigned(c) * 256u + at(text, i + 1);
        if (value < 0xB0A0 || value > 0xFEA0)
            return false;
        i += 2;
    }
    return true;
}

bool Test2(std::string_view text)
{
    text = untilZero(text);
    for (size_t i = 0; i < text.size();)
    {
        const uint8_t c = at(text, i);
        if (c < 0x80 || c == 0xA1)
        {
            if (!isAlnum(c))
                return false;
            ++i;
            continue;
        }
        if (at(text, i + 1) == 0xA0)
            return false;
        i += 2;
    }
    return true;
}

bool Test3(std::string_view text)
{
    text = untilZero(text);
    bool chinese = false, latin = false;
    for (size_t i = 0; i < text.size();)
    {
        const uint8_t a = at(text, i);
        if (codepage::IsDBCSLeadByte(a))
        {
            const uint8_t b = at(text, i + 1);
            const bool gb2312 = a >= 0xB0 && a <= 0xF7 && b >= 0xA1 && b <= 0xFE;
            const bool row55 = a == 0xD7 && b >= 0xA1 && b <= 0xF9;
            const bool gbk3 =
                a >= 0x81 && a <= 0xA0 && ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE));
            const bool gbk4 =
                a >= 0xAA && a <= 0xFE && ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xA0));
            if (!(gb2312 || row55 || gbk3 || gbk4))
                return false;
            chinese = true;
            i += 2;
            continue;
        }
        if (!isAlpha(a))
            return false;
        latin = true;
        ++i;
    }
    return !(chinese && latin);
}
} // namespace ksc::strfilter
