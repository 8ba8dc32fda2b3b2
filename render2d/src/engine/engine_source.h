#pragma once
// The source name and lines the engine's assertions and trace marks have
// always reported, so reports read the same whatever file holds the code.
#include <climits>
#include <cmath>

namespace engine
{
// Truncation toward zero as the engine's size arithmetic does it; a value
// beyond the int range (an absurd scale factor) stops at its end, and NaN
// gives 0, rather than being undefined.
inline int truncate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(v);
}

inline constexpr char kSource[] = "flatrender_ok.cpp";
inline constexpr int kScaleAssertLine = 129;
inline constexpr int kFontAssertLine = 216;
inline constexpr int kEffectAssertLine = 473;
inline constexpr int kRenderBeginLine = 482;
inline constexpr int kRenderEndLine = 484;
inline constexpr int kAlphaAssertLine = 490;
} // namespace engine
