#pragma once
// The time an animated object is asked about: the animation time selects
// the key frames of key-time tables, tracks and actions; the clock time is
// the caller's running clock, on which start times, cross-fades and
// releases are measured. Both in milliseconds.
#include <cstdint>

namespace k3d
{
struct TimeTick
{
    int64_t m_AniTime = 0;
    int64_t m_CurTime = 0;
};

static_assert(sizeof(TimeTick) == 16);
} // namespace k3d
