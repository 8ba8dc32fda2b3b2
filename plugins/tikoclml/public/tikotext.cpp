#include "tikotext.h"

#include <array>

#include "codepage.h"
#include "toolset.h"

void TrimSpaces(std::string& text)
{
    static const char kBlanks[] = " \t\r";
    const size_t last = text.find_last_not_of(kBlanks);
    if (last == std::string::npos)
    {
        text.clear();
        return;
    }
    text.erase(last + 1);
    text.erase(0, text.find_first_not_of(kBlanks));
}

std::vector<std::string> SplitText(const std::string& source, const std::string& delimiters, unsigned most)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    unsigned count = 0;
    for (;;)
    {
        const size_t found = source.find_first_of(delimiters, pos);
        if (found == pos)
        {
            parts.emplace_back();
            pos = found + 1;
        }
        else if (found == std::string::npos || (most != 0 && count >= most))
        {
            // Leading delimiters can carry the count past the limit; the
            // limit still holds from then on.
            parts.emplace_back(source, pos);
            break;
        }
        else
        {
            parts.emplace_back(source, pos, found - pos);
            pos = found + 1;
        }
        ++count;
    }
    return parts;
}

namespace
{
struct PercentTable
{
    std::array<char, 256> toChar{};
    PercentTable()
    {
        static const char kReserved[] = ",;:? /\\'\"<>%(){}";
        for (int i = 0; i < 16; ++i)
            toChar[static_cast<unsigned char>('A' + i)] = kReserved[i];
    }
};
} // namespace

const char* DecodePercentText(const char* source, std::string& output)
{
    if (!source)
        return nullptr;
    static const PercentTable table;
    for (const char* p = source; *p; ++p)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (codepage::IsDBCSLeadByte(c))
        {
            if (!p[1])
                break;
            output += *p;
            output += *++p;
        }
        else if (c == '%')
        {
            if (!p[1])
                break;
            ++p;
            const unsigned char next = static_cast<unsigned char>(*p);
            output += codepage::IsDBCSLeadByte(next) ? *p : table.toChar[next];
        }
        else
            output += *p;
    }
    return output.c_str();
}

void UnEncodeInPlace(std::string& text)
{
    static std::string copy;
    copy = text;
    text.clear();
    Toolset::unEncode_ex(copy.c_str(), text);
}
