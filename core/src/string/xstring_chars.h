#pragma once
// Character helpers shared by the string, path and text modules.
//
// Single-byte text is GBK: a lead byte followed by a non-zero byte is one
// character, and its trail byte (which may be '\\' or an ASCII letter) is
// never matched, folded or split on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codepage.h"

namespace qfx::chars
{
// Units of the character that starts at p (1 or 2), looking at most at
// p[0 .. avail-1].
inline size_t CharLen(const char* p, size_t avail)
{
    return (avail >= 2 && codepage::IsDBCSLeadByte(static_cast<unsigned char>(p[0])) && p[1] != 0) ? 2 : 1;
}
inline size_t CharLen(const char16_t*, size_t)
{
    return 1;
}

// Zero-terminated length.
template <class T> inline size_t Length(const T* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

// The first single-byte character ch in the zero-terminated text s, stepping
// over double-byte characters; null when absent.
inline const char* FindChar(const char* s, char ch)
{
    while (*s)
    {
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(*s)) && s[1] != 0)
        {
            s += 2;
            continue;
        }
        if (*s == ch)
            return s;
        ++s;
    }
    return nullptr;
}
inline const char16_t* FindChar(const char16_t* s, char16_t ch)
{
    for (; *s; ++s)
        if (*s == ch)
            return s;
    return nullptr;
}

// True when the character c (n units) occurs as a whole character in the
// zero-terminated set.
template <class T> inline bool SetHas(const T* set, const T* c, size_t n)
{
    if (!set)
        return false;
    const size_t setLen = Length(set);
    for (size_t i = 0; i < setLen;)
    {
        const size_t k = CharLen(set + i, setLen - i);
        if (k == n && set[i] == c[0] && (n == 1 || set[i + 1] == c[1]))
            return true;
        i += k;
    }
    return false;
}

// The first occurrence of sub in the zero-terminated text s, starting at a
// character boundary; null for an empty sub (single-byte) and when absent.
// True when p starts a character of the text that starts at s: the run of
// lead-range bytes just before p pairs up into whole characters.
inline bool AtCharStart(const char* s, const char* p)
{
    size_t run = 0;
    while (p > s && codepage::IsDBCSLeadByte(static_cast<unsigned char>(p[-1])))
        --p, ++run;
    return run % 2 == 0;
}

// The C library's search finds candidates; a candidate counts only when it
// starts a character, and a sub ending in a lone lead byte matches only at
// the end of the text (else it would swallow a trail byte).
inline const char* FindText(const char* s, const char* sub, const char* textStart = nullptr)
{
    // Characters are counted from textStart when the search starts inside
    // a text (the start may fall on a trail byte).
    const char* base = textStart ? textStart : s;
    if (!sub || !*sub)
        return nullptr;
    const size_t len = std::strlen(sub);
    bool endsOnLoneLead = false;
    for (size_t i = 0; i < len;)
    {
        const size_t k = CharLen(sub + i, len - i);
        endsOnLoneLead = k == 1 && codepage::IsDBCSLeadByte(static_cast<unsigned char>(sub[i]));
        i += k;
    }
    const char* from = s;
    while (const char* cand = std::strstr(from, sub))
    {
        if (AtCharStart(base, cand) && !(endsOnLoneLead && cand[len]))
            return cand;
        from = cand + 1;
    }
    return nullptr;
}
inline const char16_t* FindText(const char16_t* s, const char16_t* sub, const char16_t* = nullptr)
{
    if (!*sub)
        return s;
    for (; *s; ++s)
    {
        size_t i = 0;
        while (sub[i] && s[i] == sub[i])
            ++i;
        if (!sub[i])
            return s;
    }
    return nullptr;
}

template <class T> inline T FoldLower(T c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<T>(c - 'A' + 'a') : c;
}
template <class T> inline T FoldUpper(T c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<T>(c - 'a' + 'A') : c;
}

// White space: the C runtime's single-byte class; for UTF-16 the Unicode
// white-space characters.
inline bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool IsSpace(char16_t c)
{
    if (c == u' ' || (c >= u'\t' && c <= u'\r'))
        return true;
    switch (c)
    {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}
} // namespace qfx::chars
