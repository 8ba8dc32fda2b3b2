#pragma once
// Character helpers shared by the string, path and text modules.
//
// Single-byte text is GBK: a lead byte followed by a non-zero byte is one
// character, and its trail byte (which may be '\\' or an ASCII letter) is
// never matched, folded or split on its own.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Zero-terminated length (the C library's vectorised scan).
template <class T> inline size_t Length(const T* p)
{
    return std::char_traits<T>::length(p);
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
// The first k bytes equal to needle in [hay, hay + n), k >= 1; null when
// absent. Sixteen positions at a time are screened on the needle's first and
// last bytes together, and only those that pass both are compared.
inline const char* SearchBytes(const char* hay, size_t n, const char* needle, size_t k)
{
    if (k > n)
        return nullptr;
    if (k == 1)
        return static_cast<const char*>(std::memchr(hay, needle[0], n));
    const size_t starts = n - k + 1;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[k - 1]);
    for (; i + 16 <= starts; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + k - 1));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask)
        {
            const size_t at = i + unsigned(__builtin_ctz(mask));
            if (std::memcmp(hay + at + 1, needle + 1, k - 2) == 0)
                return hay + at;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i)
        if (hay[i] == needle[0] && hay[i + k - 1] == needle[k - 1] && std::memcmp(hay + i + 1, needle + 1, k - 2) == 0)
            return hay + i;
    return nullptr;
}

// As above over the text [s, end), end pointing at its terminator; a zero
// before end still ends the text, as it ends the search above. The known end
// lets the candidates be found with SearchBytes instead of strstr.
inline const char* FindText(const char* s, const char* end, const char* sub, const char* textStart)
{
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
    const char* clean = s; // [s, clean) holds no zero
    while (from < end)
    {
        const char* cand = SearchBytes(from, size_t(end - from), sub, len);
        if (!cand)
            return nullptr;
        // A zero before the candidate ends the text there.
        if (cand > clean && std::memchr(clean, 0, size_t(cand - clean)))
            return nullptr;
        clean = cand;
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

inline const char16_t* FindText(const char16_t* s, const char16_t*, const char16_t* sub, const char16_t* textStart)
{
    return FindText(s, sub, textStart);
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
