// Double-byte-aware scanning of GBK text.
//
// A lead byte followed by any byte other than the terminator forms one
// character with it. Every byte that is not a lead byte ends a character,
// which lets CharStart work backwards without scanning from the start.
#include "codepage.h"

#include <cstring>

namespace codepage
{
namespace
{
bool IsLead(char c)
{
    return IsDBCSLeadByte(static_cast<unsigned char>(c));
}

// Bytes of the character at p (p points at a character start, *p != 0).
size_t CharLength(const char* p)
{
    return IsLead(p[0]) && p[1] != '\0' ? 2 : 1;
}
} // namespace

const char* StrChrA(const char* text, unsigned ch)
{
    if (!text)
        return nullptr;
    for (const char* p = text; *p; p += CharLength(p))
    {
        unsigned c;
        if (CharLength(p) == 2)
            c = (static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8) |
                static_cast<unsigned char>(p[1]);
        else
            c = static_cast<unsigned char>(p[0]);
        if (c == ch)
            return p;
    }
    return nullptr;
}

const char* StrStrA(const char* text, const char* sub)
{
    if (!text || !sub)
        return nullptr;
    const size_t len = std::strlen(sub);
    if (len == 0)
        return text;

    // A substring whose last character is a lead byte with nothing after it
    // would swallow the text's next byte as its trail: it may only match a
    // lone lead byte at the very end of the text.
    size_t i = 0;
    bool endsOnLoneLead = false;
    while (i < len)
    {
        size_t step = CharLength(sub + i);
        endsOnLoneLead = step == 1 && IsLead(sub[i]);
        i += step;
    }

    for (const char* p = text; *p; p += CharLength(p))
    {
        if (std::strncmp(p, sub, len) != 0)
            continue;
        if (endsOnLoneLead && p[len] != '\0')
            continue;
        return p;
    }
    return nullptr;
}

size_t CharStart(std::string_view text, size_t pos)
{
    if (pos >= text.size())
        return text.size();
    if (text[pos] == '\0')
        return pos; // a terminator is never a trail byte
    // The run of lead-range bytes just before pos pairs up from its start,
    // since the byte in front of the run (if any) ended a character.
    size_t run = 0;
    while (run < pos && IsLead(text[pos - run - 1]))
        ++run;
    return (run % 2 == 1) ? pos - 1 : pos;
}

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (IsDBCSLeadByte(x) && i + 1 < a.size())
        {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string BackslashesToSlashes(std::string_view text)
{
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (IsDBCSLeadByte(static_cast<unsigned char>(out[i])) && i + 1 < out.size())
            ++i;
        else if (out[i] == '\\')
            out[i] = '/';
    }
    return out;
}
} // namespace codepage
