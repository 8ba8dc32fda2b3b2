// The scroll bar's model (scrollmodel.h).
#include "scrollmodel.h"

#include <cmath>
#include <cstdint>

namespace
{
// Float to integer toward zero, bounded so that a huge range cannot
// overflow the integer fields.
int Trunc(float v)
{
    // Only not-a-number differs from itself. It would pass both limit tests below and reach the
    // cast, which is undefined for it.
    if (!(v == v))
        return 0;
    constexpr float kLimit = 1.0e9f;
    if (v > kLimit)
        return static_cast<int>(kLimit);
    if (v < -kLimit)
        return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

// Pixel differences of any two coordinates, held at the integer range.
int Clamp(int64_t v)
{
    return static_cast<int>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}
} // namespace

ScrollModel::ScrollModel()
{
    // Each call recomputes the total and the scale, so the last one decides: the span of 1
    // replaces the range length 100 with 1, giving a total of 21 and a scale of 100/21.
    SetThumbLength(20);
    SetRangeLength(100);
    SetTrackLength(100);
    SetSpan(1.0f);
}

void ScrollModel::SetThumbLength(int n)
{
    m_thumbLength = static_cast<float>(n);
    SetTotal(Trunc(static_cast<float>(m_rangeLength) + m_thumbLength));
}

void ScrollModel::SetRangeLength(int n)
{
    m_rangeLength = n;
    SetTotal(Trunc(static_cast<float>(n) + m_thumbLength));
}

void ScrollModel::SetTrackLength(int n)
{
    m_trackLength = n;
    SetScale(static_cast<float>(m_trackLength) / m_total);
}

void ScrollModel::SetTotal(int n)
{
    m_total = static_cast<float>(n > 0 ? n : 1);
    SetScale(static_cast<float>(m_trackLength) / m_total);
}

void ScrollModel::SetScale(float s)
{
    // Changes of length or total end here. The offset in model units stays and only its pixels
    // follow the new scale.
    m_scale = s;
    m_thumbPixels = s * m_thumbLength;
    m_offsetPixels = m_offsetUnits * s;
}

void ScrollModel::SetSpan(float d)
{
    m_span = d;
    SetRangeLength(Trunc(d * m_k1));
}

void ScrollModel::SetK1(float k)
{
    if (k == 0.0f || !std::isfinite(k))
        return;
    m_k1 = k;
    SetRangeLength(Trunc(m_span * k));
}

void ScrollModel::SetRange(float min, float max)
{
    if (!std::isfinite(min) || !std::isfinite(max))
        return;
    m_minimum = min;
    m_maximum = max;
    // With k1 1, thumb 20 and track 100, a range of 0 to 80 gives a total of 100 and a scale of 1.
    SetSpan(max - min);
}

void ScrollModel::SetTrack(int start, int end)
{
    m_trackStart = start;
    m_trackEnd = end;
    // Widened before subtracting, since two int coordinates can lie further apart than an int
    // holds.
    SetTrackLength(Clamp(int64_t(end) - start));
}

void ScrollModel::SetValue(float v)
{
    if (v != v)
        return;
    if (v < m_minimum)
        v = m_minimum;
    // Tested last, so the maximum wins when it lies below the minimum.
    if (v > m_maximum)
        v = m_maximum;
    SetOffset(v - m_minimum);
}

void ScrollModel::SetOffset(float o)
{
    m_offset = o;
    m_offsetUnits = o * m_k1;
    m_offsetPixels = m_offsetUnits * m_scale;
}

void ScrollModel::SetFromPixel(int p)
{
    if (m_scale == 0.0f || !std::isfinite(m_scale))
        return;
    // The inverse of SetOffset: with track start 10, scale 2 and k1 1, pixel 60 gives 50 pixels,
    // 25 units and offset 25. The fields are written only once the result is known to be finite.
    const float pixels = static_cast<float>(int64_t(p) - m_trackStart);
    const float units = pixels / m_scale;
    const float offset = units / m_k1;
    if (!std::isfinite(offset))
        return;
    m_offsetPixels = pixels;
    m_offsetUnits = units;
    m_offset = offset;
}

int ScrollModel::ThumbPosition() const
{
    return Trunc(static_cast<float>(m_trackStart) + m_offsetPixels);
}

int ScrollModel::ThumbSize() const
{
    return Trunc(m_thumbPixels);
}

int ScrollModel::ThumbTravelEnd() const
{
    return Trunc(static_cast<float>(m_trackStart) + static_cast<float>(m_rangeLength) * m_scale);
}
