#pragma once
// Script numbers may be anything: arithmetic on them is done wide and the
// result kept inside int.
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace lumo_wide
{
__extension__ typedef __int128 Wide;

inline int clampInt(Wide v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// A decimal text as atoi reads it (up to the first non-digit, 0 when none),
// kept inside int.
inline int readInt(const char* text)
{
    if (!text)
        return 0;
    // The common short form (an optional sign, up to nine digits, then
    // anything but a digit) read here; spaces, long numbers and the rest as
    // strtoll reads them.
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    auto digit = [](char c) { return static_cast<unsigned>(c - '0') < 10; };
    int value = 0;
    int digits = 0;
    while (digits < 9 && digit(*p))
    {
        value = value * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits > 0 && !digit(*p))
        return negative ? -value : value;
    return clampInt(std::strtoll(text, nullptr, 10));
}
} // namespace lumo_wide
