#include "xmpp/xmpptextcodec.h"

#include <cstring>

#include "codepage.h"

namespace xmpptext
{
namespace
{
// The escape alphabet of the shared helper library: '%' and 'A' + place.
constexpr char kReserved[] = "? /\\'\"<>%(){}";
// The received-body alphabet: '%' and 'A' + place.
constexpr char kPercentReserved[] = ",;:? /\\'\"<>%(){}";

bool isLead(char c)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(c));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}
} // namespace

void TrimBlanks(std::string& text)
{
    size_t last = text.size();
    while (last > 0 && isBlank(text[last - 1]))
        --last;
    text.erase(last);
    size_t first = 0;
    while (first < text.size() && isBlank(text[first]))
        ++first;
    text.erase(0, first);
}

bool Encode(const char* text, std::string& out)
{
    if (!text || !*text)
        return false;
    const size_t start = out.size();
    bool replaced = false;
    for (const char* p = text; *p; ++p)
    {
        if (isLead(*p) && p[1])
        {
            out.push_back(p[0]);
            out.push_back(p[1]);
            ++p;
            continue;
        }
        const char* hit = std::strchr(kReserved, *p);
        if (hit)
        {
            out.push_back('%');
            out.push_back(static_cast<char>('A' + (hit - kReserved)));
            replaced = true;
        }
        else
            out.push_back(*p);
    }
    if (replaced)
        out.insert(start, 1, ' ');
    return true;
}

void Unencode(const char* text, std::string& out)
{
    if (!text)
        return;
    if (text[0] != ' ')
    {
        out += text;
        return;
    }
    constexpr size_t kCount = sizeof kReserved - 1;
    for (const char* p = text + 1; *p; ++p)
    {
        if (isLead(*p) && p[1])
        {
            out.push_back(p[0]);
            out.push_back(p[1]);
            ++p;
            continue;
        }
        if (*p == '%' && p[1])
        {
            const unsigned place = static_cast<unsigned char>(p[1]) - 'A';
            out.push_back(place < kCount ? kReserved[place] : '\0');
            ++p;
            continue;
        }
        out.push_back(*p);
    }
}

void EncodeStanzaText(std::string& text)
{
    TrimBlanks(text);
    if (text.empty())
        return;
    std::string encoded;
    Encode(text.c_str(), encoded);
    text.swap(encoded);
}

void UnencodeInPlace(std::string& text)
{
    std::string copy;
    copy.swap(text);
    Unencode(copy.c_str(), text);
}

void DecodePercent(const char* text, std::string& out)
{
    if (!text)
        return;
    constexpr size_t kCount = sizeof kPercentReserved - 1;
    for (const char* p = text; *p; ++p)
    {
        if (isLead(*p))
        {
            if (!p[1])
                return;
            out.push_back(p[0]);
            out.push_back(p[1]);
            ++p;
            continue;
        }
        if (*p == '%')
        {
            if (!p[1])
                return;
            ++p;
            if (isLead(*p))
            {
                // A double-byte character after '%' stays whole.
                if (!p[1])
                    return;
                out.push_back(p[0]);
                out.push_back(p[1]);
                ++p;
                continue;
            }
            const unsigned place = static_cast<unsigned char>(*p) - 'A';
            out.push_back(place < kCount ? kPercentReserved[place] : '\0');
            continue;
        }
        out.push_back(*p);
    }
}
} // namespace xmpptext
