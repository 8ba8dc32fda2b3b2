#pragma once
// Reading a model part's extend data (UTF-16 XML written by the model
// tools): names compared exactly, indices read as the C library reads wide
// text.
#include <cstdint>

#include "qfxxmlfile.h"

namespace k3d::extenddata
{
inline bool SameText(const qfx_unicode::XString& a, const char16_t* b)
{
    const char16_t* p = static_cast<const char16_t*>(a);
    const int n = a.GetLength();
    int i = 0;
    for (; i < n && b[i]; ++i)
        if (p[i] != b[i])
            return false;
    return i == n && b[i] == 0;
}

// Leading blanks, a sign, digits; anything else ends it, no digits read 0.
inline uint32_t ReadIndex(const qfx_unicode::XString& text)
{
    const char16_t* p = static_cast<const char16_t*>(text);
    const int n = text.GetLength();
    int i = 0;
    while (i < n && (p[i] == u' ' || (p[i] >= u'\t' && p[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (p[i] == u'+' || p[i] == u'-'))
        negative = p[i++] == u'-';
    int64_t v = 0;
    for (; i < n && p[i] >= u'0' && p[i] <= u'9'; ++i)
        if (v < int64_t(1) << 40)
            v = v * 10 + (p[i] - u'0');
    return uint32_t(negative ? -v : v);
}
} // namespace k3d::extenddata
