// gml lexer.
#include "lexer.h"
#include "codepage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gml
{
namespace
{
// Any byte from 0x80 up counts as a letter, so names can hold GBK characters. The same test
// follows a number, so a digit run with such a byte right after it is malformed rather than split
// into two tokens.
bool isNameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Returns -1 for anything else, including the 0 that number() reads past the end, so the digit
// loops testing for >= 0 also stop at the end of the source.
int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Longest first, so "<<=" wins over "<<" and "<".
const char* const kPuncts[] = {
    "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=", "*=", "/=", "%=", "&=",
    "|=",  "^=",  "<<", ">>", "+",  "-",  "*",  "/",  "%",  "=",  "<",  ">",  "!",  "~",  "&",  "|",
    "^",   "?",   ":",  ".",  ",",  ";",  "(",  ")",  "[",  "]",  "{",  "}",
};
} // namespace

// The lexer keeps only a view, so the source text must outlive it. firstLine is the number given
// to the first line, which lets a piece cut from a larger text report that text's line numbers.
Lexer::Lexer(std::string_view source, int firstLine) : m_src(source), m_line(firstLine)
{
    // A UTF-8 mark at the start of a file is not part of the text.
    if (m_src.size() >= 3 && m_src.substr(0, 3) == "\xEF\xBB\xBF")
        m_pos = 3;
}

Token Lexer::error(const std::string& message)
{
    // From here on scan() yields only End tokens, so the first error stops the stream and a caller
    // looping until End still finishes.
    m_failed = true;
    Token t;
    t.kind = TokKind::Error;
    t.line = m_line;
    t.text = message;
    return t;
}

// newline is only ever set to true here, so the caller must clear it first.
bool Lexer::skipSpace(bool& newline)
{
    while (m_pos < m_src.size())
    {
        char c = m_src[m_pos];
        if (c == '\n')
        {
            ++m_line;
            newline = true;
            ++m_pos;
        }
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
            ++m_pos;
        else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '/')
        {
            // Trail bytes are 0x40 and above, so a line break is never one.
            while (m_pos < m_src.size() && m_src[m_pos] != '\n')
                ++m_pos;
        }
        else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '*')
        {
            // m_line moves on while the comment is searched for its end. Restoring this value
            // makes an unterminated comment report the line where it opened, not the last line of
            // the source.
            int startLine = m_line;
            m_pos += 2;
            for (;;)
            {
                if (m_pos + 1 >= m_src.size())
                {
                    m_line = startLine;
                    m_error = "unterminated comment";
                    return false;
                }
                if (m_src[m_pos] == '*' && m_src[m_pos + 1] == '/')
                {
                    m_pos += 2;
                    break;
                }
                if (m_src[m_pos] == '\n')
                {
                    // A line break inside a block comment counts as one between the tokens on
                    // either side.
                    ++m_line;
                    newline = true;
                }
                ++m_pos;
            }
        }
        else
            break;
    }
    return true;
}

Token Lexer::next()
{
    Token t = scan();
    // Set here once because scan() has many exits; at this point m_pos is one past whatever was
    // consumed.
    t.end = m_pos;
    return t;
}

Token Lexer::scan()
{
    if (m_failed)
    {
        Token t;
        t.line = m_line;
        return t;
    }
    bool newline = false;
    if (!skipSpace(newline))
        return error(m_error);
    Token t;
    t.line = m_line;
    t.newline = newline;
    t.pos = m_pos;
    // The token still has its default kind, End, and carries the last line number and the newline
    // flag.
    if (m_pos >= m_src.size())
        return t;

    unsigned char c = static_cast<unsigned char>(m_src[m_pos]);
    if (c == 0)
        return error("unexpected zero byte");
    // Must come before the operator table: ".5" is a number, while a point with no digit after it
    // falls through to the "." operator.
    if (isDigit(c) || (c == '.' && m_pos + 1 < m_src.size() && isDigit(static_cast<unsigned char>(m_src[m_pos + 1]))))
    {
        Token n = number();
        // number() builds its own token and knows nothing of the space skipped before it, so the
        // newline flag and start offset are copied in. string() is treated the same way.
        n.newline = newline;
        n.pos = t.pos;
        return n;
    }
    if (c == '"' || c == '\'')
    {
        Token s = string(static_cast<char>(c));
        s.newline = newline;
        s.pos = t.pos;
        return s;
    }
    if (isNameStart(c))
    {
        size_t start = m_pos;
        while (m_pos < m_src.size())
        {
            unsigned char b = static_cast<unsigned char>(m_src[m_pos]);
            // A pair is taken whole because its second byte may equal an ASCII sign such as 0x5B,
            // "[", which would otherwise cut the name short.
            if (codepage::IsDBCSLeadByte(b) && m_pos + 1 < m_src.size() && static_cast<unsigned char>(m_src[m_pos + 1]) >= 0x40)
                m_pos += 2;
            else if (isNameStart(b) || isDigit(b))
                ++m_pos;
            else
                break;
        }
        t.kind = TokKind::Name;
        t.text.assign(m_src.substr(start, m_pos - start));
        return t;
    }
    for (const char* p : kPuncts)
    {
        size_t n = std::strlen(p);
        // compare() clamps the length at the end of the source, so a longer operator simply fails
        // to match there.
        if (m_src.compare(m_pos, n, p) == 0)
        {
            t.kind = TokKind::Punct;
            t.text = p;
            m_pos += n;
            return t;
        }
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "unexpected character 0x%02X", c);
    return error(buf);
}

Token Lexer::number()
{
    Token t;
    t.line = m_line;
    size_t start = m_pos;
    // Reads as 0 past the end, so the lookahead below needs no bounds checks.
    auto at = [&](size_t i) -> unsigned char { return i < m_src.size() ? static_cast<unsigned char>(m_src[i]) : 0; };

    if (at(m_pos) == '0' && (at(m_pos + 1) == 'x' || at(m_pos + 1) == 'X'))
    {
        m_pos += 2;
        uint64_t v = 0;
        int digits = 0;
        while (hexValue(at(m_pos)) >= 0)
        {
            // Leading zeros count towards the sixteen, so the shift below never pushes a digit out
            // of v.
            if (++digits > 16)
                return error("hexadecimal number too long");
            v = (v << 4) | static_cast<uint64_t>(hexValue(at(m_pos)));
            ++m_pos;
        }
        if (digits == 0)
            return error("malformed number");
        if (isNameStart(at(m_pos)) || isDigit(at(m_pos)))
            return error("malformed number");
        t.kind = TokKind::Int;
        // Sixteen digits cover the 64 bits: 0xFFFFFFFFFFFFFFFF is -1, as a
        // cast in C gives.
        t.ival = static_cast<int64_t>(v);
        return t;
    }

    bool real = false;
    while (isDigit(at(m_pos)))
        ++m_pos;
    if (at(m_pos) == '.' && isDigit(at(m_pos + 1)))
    {
        real = true;
        ++m_pos;
        while (isDigit(at(m_pos)))
            ++m_pos;
    }
    else if (at(m_pos) == '.' && !isNameStart(at(m_pos + 1)))
    {
        // "1." is a real; "1.x" is a member of 1 (and an error later).
        real = true;
        ++m_pos;
    }
    if (at(m_pos) == 'e' || at(m_pos) == 'E')
    {
        // Looks ahead with e and moves m_pos only once a digit is certain: "1e+5" is a real, "1e+"
        // is malformed.
        size_t e = m_pos + 1;
        if (at(e) == '+' || at(e) == '-')
            ++e;
        if (!isDigit(at(e)))
            return error("malformed number");
        real = true;
        m_pos = e;
        while (isDigit(at(m_pos)))
            ++m_pos;
    }
    // Copied before the suffix is passed, so "1.5f" is converted from "1.5". The suffix needs a
    // real: "10f" is malformed.
    std::string text(m_src.substr(start, m_pos - start));
    // A C float suffix is allowed and means nothing here.
    if (real && (at(m_pos) == 'f' || at(m_pos) == 'F') && !isNameStart(at(m_pos + 1)) && !isDigit(at(m_pos + 1)))
        ++m_pos;
    if (isNameStart(at(m_pos)) || isDigit(at(m_pos)))
        return error("malformed number");

    if (!real)
    {
        // Decimal integers: up to 2^63 - 1; 2^63 only as the operand of a
        // unary minus; anything larger becomes a real, as Lua reads it.
        uint64_t v = 0;
        bool overflow = false;
        for (char d : text)
        {
            uint64_t digit = static_cast<uint64_t>(d - '0');
            // The test for v * 10 + digit > UINT64_MAX, rearranged so that it cannot wrap. With v
            // at 1844674407370955161, a next digit of 5 still fits and 6 overflows.
            if (v > (UINT64_MAX - digit) / 10)
            {
                overflow = true;
                break;
            }
            v = v * 10 + digit;
        }
        if (!overflow && v <= static_cast<uint64_t>(INT64_MAX))
        {
            t.kind = TokKind::Int;
            t.ival = static_cast<int64_t>(v);
            return t;
        }
        // The token still becomes a Real. The flag is what tells 9223372036854775808 from
        // 9223372036854775809, since both round to the same double.
        if (!overflow && v == static_cast<uint64_t>(INT64_MAX) + 1)
            t.minMagnitude = true;
    }
    t.kind = TokKind::Real;
    errno = 0;
    t.dval = std::strtod(text.c_str(), nullptr);
    return t;
}

Token Lexer::string(char quote)
{
    Token t;
    // Taken before any line continuation advances m_line, so the token carries the line of its
    // opening quote.
    t.line = m_line;
    t.kind = TokKind::String;
    ++m_pos;
    for (;;)
    {
        if (m_pos >= m_src.size())
            return error("unterminated string");
        unsigned char c = static_cast<unsigned char>(m_src[m_pos]);
        // Only the quote that opened the string closes it; the other kind is copied as an ordinary
        // character.
        if (c == static_cast<unsigned char>(quote))
        {
            ++m_pos;
            return t;
        }
        if (c == '\n')
            return error("unterminated string");
        if (codepage::IsDBCSLeadByte(c) && m_pos + 1 < m_src.size() && static_cast<unsigned char>(m_src[m_pos + 1]) >= 0x40)
        {
            // A double-byte character, copied whole: a second byte of 0x5C is
            // part of the character, not an escape.
            t.text.append(m_src.substr(m_pos, 2));
            m_pos += 2;
            continue;
        }
        if (c != '\\')
        {
            t.text.push_back(static_cast<char>(c));
            ++m_pos;
            continue;
        }
        // An escape.
        ++m_pos;
        if (m_pos >= m_src.size())
            return error("unterminated string");
        unsigned char e = static_cast<unsigned char>(m_src[m_pos++]);
        switch (e)
        {
        case 'n': t.text.push_back('\n'); break;
        case 'r': t.text.push_back('\r'); break;
        case 't': t.text.push_back('\t'); break;
        case 'a': t.text.push_back('\a'); break;
        case 'b': t.text.push_back('\b'); break;
        case 'f': t.text.push_back('\f'); break;
        case 'v': t.text.push_back('\v'); break;
        case '\n':
            // A backslash before a line break continues the string.
            ++m_line;
            break;
        case 'x': {
            int v = 0, n = 0;
            // Takes at most two digits, so "\x414" gives "A" followed by "4".
            while (n < 2 && m_pos < m_src.size() && hexValue(static_cast<unsigned char>(m_src[m_pos])) >= 0)
            {
                v = v * 16 + hexValue(static_cast<unsigned char>(m_src[m_pos]));
                ++m_pos;
                ++n;
            }
            if (n == 0)
                return error("malformed \\x escape");
            t.text.push_back(static_cast<char>(v));
            break;
        }
        default:
            if (e >= '0' && e <= '7')
            {
                int v = e - '0', n = 1;
                // Up to three octal digits in all: "\101" gives 65, "A". Three digits can reach
                // 511, so the mask below keeps the low byte and "\400" gives 0.
                while (n < 3 && m_pos < m_src.size() && m_src[m_pos] >= '0' && m_src[m_pos] <= '7')
                {
                    v = v * 8 + (m_src[m_pos] - '0');
                    ++m_pos;
                    ++n;
                }
                t.text.push_back(static_cast<char>(v & 0xFF));
            }
            else if (codepage::IsDBCSLeadByte(e) && m_pos < m_src.size() && static_cast<unsigned char>(m_src[m_pos]) >= 0x40)
            {
                // "\" before a double-byte character escapes nothing.
                t.text.push_back(static_cast<char>(e));
                // The second byte is taken together with the first; left for the next round, a
                // 0x5C there would be read as a new escape.
                t.text.push_back(m_src[m_pos++]);
            }
            else if (e == '\\' || e == '"' || e == '\'' || e == '?')
                t.text.push_back(static_cast<char>(e));
            else if (e >= 0x20 && e < 0x7F)
                return error(std::string("unknown escape '\\") + static_cast<char>(e) + "'");
            else
                return error("unknown escape");
        }
    }
}
} // namespace gml
