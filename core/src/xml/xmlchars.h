#pragma once
// Character classes and entities of the XML dialect, shared by the reader
// and the writer. Every character below 256 is classified by one table; a
// wide character of 256 or more is a name and a text character only.
#include <array>
#include <cstddef>
#include <cstdint>

namespace qfx::xml
{
enum : uint8_t
{
    kSpace = 1,      // space, TAB, LF, CR
    kName = 2,       // all but NUL, white space, & " / = , < >
    kQuote = 4,      // " and '
    kText = 8,       // all but NUL, < >
    kEntity = 16,    // &
    kEscape = 32,    // written as an entity: ' " < > & space TAB CR LF
    kValueStop = 64, // where a quoted value's scan looks closer: ' " & NUL
};

constexpr std::array<uint8_t, 256> MakeClasses()
{
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
    {
        uint8_t f = 0;
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (space)
            f |= kSpace;
        if (c != 0 && !space && c != '&' && c != '"' && c != '/' && c != '=' && c != ',' && c != '<' &&
            c != '>')
            f |= kName;
        if (c == '"' || c == '\'')
            f |= kQuote;
        if (c != 0 && c != '<' && c != '>')
            f |= kText;
        if (c == '&')
            f |= kEntity;
        if (space || c == '\'' || c == '"' || c == '<' || c == '>' || c == '&')
            f |= kEscape;
        if (c == '\'' || c == '"' || c == '&' || c == 0)
            f |= kValueStop;
        t[size_t(c)] = f;
    }
    return t;
}
inline constexpr std::array<uint8_t, 256> kClasses = MakeClasses();

inline uint8_t Class(char c)
{
    return kClasses[static_cast<unsigned char>(c)];
}
inline uint8_t Class(char16_t c)
{
    return c < 256 ? kClasses[c] : uint8_t(kName | kText);
}
template <class T> inline bool Is(T c, uint8_t f)
{
    return (Class(c) & f) != 0;
}

struct Entity
{
    const char* name; // after the '&', with its ';'
    uint8_t length;
    char ch;
};
// Searched in this order; the first name that matches wins, and a character
// is written with the first row that holds it.
inline constexpr Entity kEntities[] = {
    {"apos;", 5, '\''}, {"quot;", 5, '"'}, {"lt;", 3, '<'},   {"gt;", 3, '>'},  {"amp;", 4, '&'},
    {"eq;", 3, '='},    {"sp;", 3, ' '},   {"tab;", 4, '\t'}, {"cr;", 3, '\r'}, {"lf;", 3, '\n'},
};

// The entity name that escapes c on output, or null.
inline const Entity* EscapeOf(unsigned c)
{
    if (c >= 256 || !(kClasses[c] & kEscape))
        return nullptr;
    for (const Entity& e : kEntities)
        if (static_cast<unsigned char>(e.ch) == c)
            return &e;
    return nullptr;
}

template <class T> inline const T* SkipSpace(const T* p, const T* end)
{
    while (p < end && Is(*p, kSpace))
        ++p;
    return p;
}
template <class T> inline const T* SkipName(const T* p, const T* end)
{
    while (p < end && Is(*p, kName))
        ++p;
    return p;
}
} // namespace qfx::xml
