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
    return text ? clampInt(std::strtoll(text, nullptr, 10)) : 0;
}
} // namespace lumo_wide
