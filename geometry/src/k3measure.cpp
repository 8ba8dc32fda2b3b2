// Triangle measures, side tests, axis angles, height-map normals and the
// random generator.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "k3measure.h"

namespace
{
// Computes triangle normals and areas, side and coplanarity tests, the angle of a vector in an
// axis plane, normals for a height grid, and pseudo-random numbers. The triangle functions build
// on edgeCross; the angle functions get an angle of up to half a turn from axisCosine and use the
// sign of the other component to extend it to a full turn. Only the generator keeps state: __srand
// sets g_seed and __rand advances it, so the order of those calls decides the numbers.
constexpr float kFullTurn = 6.2831855f;

D3DVECTOR edgeCross(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c)
{
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    return D3DVECTOR{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
}

// acos of k / sqrt(k^2 + other^2), clamped against rounding; NaN-free for
// a zero vector, which has no angle and gives 0 to the caller.
bool axisCosine(float k, float other, float& angle)
{
    const float len = std::sqrt(k * k + other * other);
    if (len == 0.0f)
        return false;
    angle = std::acos(std::clamp(k / len, -1.0f, 1.0f));
    return true;
}

float dot(const D3DVECTOR& a, const D3DVECTOR& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
} // namespace

// A cross product shorter than 0.000001 is returned unscaled even when normalize is set, which
// avoids dividing by zero. The result is built in a local, so out may be one of the corners.
void CalcNormal(D3DVECTOR& out, const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c, int normalize)
{
    D3DVECTOR n = edgeCross(a, b, c);
    if (normalize)
    {
        const float len = std::sqrt(dot(n, n));
        if (len >= 0.000001f)
        {
            n.x /= len;
            n.y /= len;
            n.z /= len;
        }
    }
    out = n;
}

float CalcArea(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c)
{
    return CalcArea2(a, b, c) * 0.5f;
}

float CalcArea2(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c)
{
    const D3DVECTOR n = edgeCross(a, b, c);
    return std::fabs(n.x + n.y + n.z);
}

// The sign comes from the cross product of a - p and b - a. With a = (0,0), b = (1,0) and p =
// (0,1), s is 1 and the result is -1; a point on the line, or a equal to b, gives 0.
int WhichSide2D(const D3DXVECTOR2& p, const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    const float s = (a.x - p.x) * (b.y - a.y) - (a.y - p.y) * (b.x - a.x);
    if (s > 0.0f)
        return -1;
    if (s < 0.0f)
        return 1;
    return 0;
}

// Takes a, b and c as vectors from the origin and compares the two halves of their Gram
// determinant, which is zero when they share a plane through it. The comparison has no tolerance.
int IsSamePlane(const D3DVECTOR& a, const D3DVECTOR& b, const D3DVECTOR& c)
{
    const float aa = dot(a, a), bb = dot(b, b), cc = dot(c, c);
    const float ab = dot(a, b), bc = dot(b, c), ca = dot(c, a);
    const float lhs = aa * bb * cc + 2 * ab * bc * ca;
    const float rhs = ab * ab * cc + ca * ca * bb + bc * bc * aa;
    return lhs == rhs ? 1 : 0;
}

// Measured from +x towards +z, so (0,0,1) gives a quarter turn. A vector along +x gives kFullTurn,
// not 0.
float CalAngleXZ(const D3DVECTOR& v)
{
    float angle;
    if (!axisCosine(v.x, v.z, angle))
        return 0.0f;
    return v.z > 0.0f ? angle : kFullTurn - angle;
}

float CalAngleYZ(const D3DVECTOR& v)
{
    float angle;
    if (!axisCosine(v.y, v.z, angle))
        return 0.0f;
    return v.z < 0.0f ? angle : kFullTurn - angle;
}

float CalAngleXY(const D3DVECTOR& v)
{
    float angle;
    if (!axisCosine(v.y, v.x, angle))
        return 0.0f;
    return v.x < 0.0f ? angle : kFullTurn - angle;
}

void SlopeNormalMapFromHighMap(D3DVECTOR* out, int outStride, const D3DVECTOR* heights, int heightStride,
                               unsigned width, unsigned height, float scale)
{
    if (!out || !heights || width < 2 || height < 2)
        return;
    // Strides are in bytes and may be negative for bottom-up rows, hence the test on their
    // magnitude.
    const int64_t rowBytes = int64_t(width) * int64_t(sizeof(D3DVECTOR));
    if (std::llabs(outStride) < rowBytes || std::llabs(heightStride) < rowBytes)
        return;

    auto heightRow = [&](unsigned r)
    {
        return reinterpret_cast<const D3DVECTOR*>(reinterpret_cast<const char*>(heights) +
                                                  int64_t(r) * heightStride);
    };
    for (unsigned r = 0; r < height; ++r)
    {
        const D3DVECTOR* row = heightRow(r);
        const D3DVECTOR* prev = heightRow(r == 0 ? 0 : r - 1);
        const D3DVECTOR* next = heightRow(r == height - 1 ? r : r + 1);
        D3DVECTOR* dst = reinterpret_cast<D3DVECTOR*>(reinterpret_cast<char*>(out) + int64_t(r) * outStride);
        for (unsigned k = 0; k < width; ++k)
        {
            const unsigned left = k == 0 ? 0 : k - 1;
            const unsigned right = k == width - 1 ? k : k + 1;
            // Neighbours are clamped at the border, so differences there span one cell instead of
            // two. Rows already written are read again as prev, so out must not overlap heights.
            const float dx = row[right].y - row[left].y;
            const float dz = next[k].y - prev[k].y;
            const float len = std::sqrt(dx * dx + scale * scale + dz * dz);
            if (len == 0.0f)
            {
                // Flat ground with scale 0: straight down, or up for -0.
                dst[k] = D3DVECTOR{0.0f, -std::copysign(1.0f, scale), 0.0f};
                continue;
            }
            const float inv = 1.0f / len;
            // With dx = 3, dz = 0 and scale = 4, len is 5 and the normal is (0.6, -0.8, 0).
            dst[k] = D3DVECTOR{dx * inv, -scale * inv, dz * inv};
        }
    }
}

namespace
{
// Loads and stores are atomic but the update is not one step, as documented:
// threads racing may repeat a value, never tear the seed.
std::atomic<uint32_t> g_seed{1};
} // namespace

int __rand()
{
    // Unsigned arithmetic wraps by definition. From seed 1 the new seed is 2745024, whose upper
    // bits give 41; results stay within 0 to 32767.
    const uint32_t seed = g_seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
    g_seed.store(seed, std::memory_order_relaxed);
    return int((seed >> 16) & 0x7FFF);
}

void __srand(uint32_t seed)
{
    g_seed.store(seed, std::memory_order_relaxed);
}
