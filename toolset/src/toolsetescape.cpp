// The escaped text form: thirteen characters that the servers' message
// syntax reserves, each written as '%' and a code letter. A leading space
// marks an escaped text; since every space is escaped, a text that needed no
// escape never begins with one. Double-byte characters stay whole.
#include <array>

#include "codepage.h"
#include "toolset.h"

namespace
{
constexpr char kSpecial[] = {'?', ' ', '/', '\\', '\'', '"', '<', '>', '%', '(', ')', '{', '}'};

struct EscapeTables
{
    std::array<char, 256> toLetter{};
    std::array<char, 256> toChar{};
    EscapeTables()
    {
        for (size_t i = 0; i < sizeof(kSpecial); ++i)
        {
            const char letter = static_cast<char>('A' + i);
            toLetter[static_cast<unsigned char>(kSpecial[i])] = letter;
            toChar[static_cast<unsigned char>(letter)] = kSpecial[i];
        }
    }
};

bool isLead(char c)
{
    return codepage::IsDBCSLeadByte(static_cast<unsigned char>(c));
}
} // namespace

char Toolset::_getEncodeChr_ex(char c, int decode)
{
    static const EscapeTables tables;
    if (isLead(c))
        return c;
    const unsigned char u = static_cast<unsigned char>(c);
    return decode == 0 ? tables.toLetter[u] : tables.toChar[u];
}

const char* Toolset::toEncode_ex(const char* text, std::string& out)
{
    if (!text || !*text)
        return nullptr;
    std::string encoded;
    bool escaped = false;
    for (const char* p = text; *p; ++p)
    {
        if (isLead(*p))
        {
            if (!p[1])
            {
                encoded += *p; // a lone lead byte at the end
                break;
            }
            // Only an ASCII trail byte can be reserved; a trail byte in the
            // lead range would come back from the table as itself.
            const char letter = isLead(p[1]) ? 0 : _getEncodeChr_ex(p[1], 0);
            if (letter)
            {
                // The trail byte is reserved: escape the lead byte too, so the
                // decoder does not take the pair as it stands.
                encoded += '%';
                encoded += *p;
                encoded += '%';
                encoded += letter;
                escaped = true;
            }
            else
            {
                encoded += *p;
                encoded += p[1];
            }
            ++p;
            continue;
        }
        const char letter = _getEncodeChr_ex(*p, 0);
        if (letter)
        {
            encoded += '%';
            encoded += letter;
            escaped = true;
        }
        else
            encoded += *p;
    }
    out += encoded;
    if (escaped)
        out.insert(out.begin(), ' ');
    return out.c_str();
}

const char* Toolset::unEncode_ex(const char* text, std::string& out)
{
    if (!text)
        return nullptr;
    if (*text != ' ')
    {
        out = text;
        return out.c_str();
    }
    for (const char* p = text + 1; *p; ++p)
    {
        if (isLead(*p))
        {
            out += *p;
            if (!p[1])
                break; // a lone lead byte at the end is kept, then the walk ends
            out += *++p;
            continue;
        }
        if (*p != '%')
        {
            out += *p;
            continue;
        }
        if (!p[1])
            break;
        ++p;
        // '%' and a lead byte: the escaped lead byte of a pair whose trail
        // byte follows as its own escape. Any other byte that is no code
        // letter decodes to a zero byte.
        out += isLead(*p) ? *p : _getEncodeChr_ex(*p, 1);
    }
    return out.c_str();
}
