// Regions and their random points. The arithmetic (integer truncations,
// single or double precision, the order of draws) is the one the NPCs were
// tuned on, so that a seeded map finds the same points; only the places
// where it would divide by zero or take the arc sine of a value beyond 1
// are held in range (a degenerate disc or region gives its edge point).
#include "airegion.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kRandMax = 32767.0f;
constexpr float kTwoPi = 6.28318f;

// asin's argument kept within [-1, 1]; a zero divisor gives the edge.
double Ratio(double a, double b)
{
    if (b == 0.0)
        return a < 0.0 ? -1.0 : 1.0;
    return std::clamp(a / b, -1.0, 1.0);
}

// The half-width of a circle of radius d at offset t from its centre.
double HalfChord(double d, double t)
{
    return std::fabs(d * std::cos(std::asin(Ratio(t, d))));
}

// Distances the circle search truncates to integers: beyond 2^30 (or not
// a number) there is no map that size, and the integer sums below would
// overflow; such a search finds no point.
bool Truncate(double v, int& out)
{
    if (!(std::fabs(v) < 1073741824.0))
        return false;
    out = static_cast<int>(v);
    return true;
}

bool Failed(const K3Vector3& q)
{
    return q.x == kNoRegionPoint || q.z == kNoRegionPoint;
}
} // namespace

void RotateRegionXZ(float a, float& x, float& z)
{
    const float r = a * 3.1415927f / 180.0f;
    const float c = std::cos(r);
    const float s = std::sin(r);
    const float nx = c * x - s * z;
    const float nz = s * x + c * z;
    x = nx;
    z = nz;
}

bool Region::Contains(const K3Vector3&) const
{
    return false;
}

K3Vector3 Region::RandomPoint()
{
    return K3Vector3(0.0f, 0.0f, 0.0f);
}

bool Region::RandomPointNear(const K3Vector3&, float, K3Vector3& q)
{
    q = K3Vector3(0.0f, 0.0f, 0.0f);
    return true;
}

bool Region::RandomPointAround(const K3Vector3&, float, K3Vector3& q)
{
    q = K3Vector3(0.0f, 0.0f, 0.0f);
    return true;
}

// Rectangles

void RectRgn::CacheTurn() const
{
    const float r = -angle * 3.1415927f / 180.0f;
    m_cos = std::cos(r);
    m_sin = std::sin(r);
    m_turnAngle = angle;
}

K3Vector3 RectRgn::RandomPoint()
{
    float x = Draw() * width / kRandMax - width / 2;
    float z = Draw() * depth / kRandMax - depth / 2;
    RotateRegionXZ(angle, x, z);
    return K3Vector3(x + centre.x, centre.y, z + centre.z);
}

namespace
{
// One axis of the rectangle's near search: v (the candidate on this axis)
// is brought inside [lo, hi] when it lies beyond an edge, at a place the
// disc of radius d about (pv, pw) reaches; w (the other axis) is redrawn
// within [wlo, whi] where the disc's row at v misses the rectangle.
template <class Draw>
void NearAxis(Draw draw, double pv, double pw, double d, double lo, double hi, double extent, double wlo,
              double whi, float& v, float& w)
{
    if (v > hi)
    {
        const double e = hi;
        if (e < pv - d)
        {
            v = kNoRegionPoint;
            return;
        }
        double u = HalfChord(d, w - pw);
        if (pv - u < e)
        {
            v = static_cast<float>(e - draw() * std::min(e - (pv - u), extent) / kRandMax);
            return;
        }
        const double b = HalfChord(d, pv - e);
        const double a = std::max(pw - b, wlo);
        const double z = std::min(pw + b, whi);
        if (z < a)
        {
            v = kNoRegionPoint;
            return;
        }
        w = static_cast<float>(a + draw() * (z - a) / kRandMax);
        u = HalfChord(d, w - pw);
        v = static_cast<float>(e - draw() * std::min(std::fabs(pv - u - e), extent) / kRandMax);
    }
    else if (v < lo)
    {
        const double e = lo;
        if (e > pv + d)
        {
            v = kNoRegionPoint;
            return;
        }
        double u = HalfChord(d, w - pw);
        if (pv + u > e)
        {
            v = static_cast<float>(e + draw() * std::min(pv + u - e, extent) / kRandMax);
            return;
        }
        const double b = HalfChord(d, e - pv);
        const double a = std::max(pw - b, wlo);
        const double z = std::min(pw + b, whi);
        if (z < a)
        {
            v = kNoRegionPoint;
            return;
        }
        w = static_cast<float>(a + draw() * (z - a) / kRandMax);
        u = HalfChord(d, w - pw);
        v = static_cast<float>(e + draw() * std::min(std::fabs(pv + u - e), extent) / kRandMax);
    }
}

// One axis of the rectangle's around search: v lies beyond an edge of
// [lo, hi]; w is drawn where the circle crosses the edge's line inside
// [wlo, whi], and v is put on the circle at that w. False when there is
// no such place.
template <class Draw>
bool AroundAxis(Draw draw, double pv, double pw, double d, double lo, double hi, double wlo, double whi,
                float& v, float& w)
{
    const double e = v > hi ? hi : lo;
    if ((v > hi && pv - d > e) || (v < lo && pv + d < e))
        return false;
    const double b = HalfChord(d, pv - e);
    const double a = std::max(pw - b, wlo);
    const double z = std::min(pw + b, whi);
    if (z < a)
        return false;
    w = static_cast<float>(a + draw() * (z - a) / kRandMax);
    const double h = d * std::cos(std::asin(Ratio(w - pw, d)));
    const double plus = pv + h;
    const double minus = pv - h;
    const bool plusIn = lo <= plus && plus <= hi;
    const bool minusIn = lo <= minus && minus <= hi;
    double chosen;
    if (plusIn && minusIn)
        chosen = (draw() & 1) ? plus : minus;
    else if (plusIn)
        chosen = plus;
    else if (minusIn)
        chosen = minus;
    else
        chosen = (lo + hi) / 2 < pv ? minus : plus;
    v = static_cast<float>(chosen);
    return true;
}
} // namespace

bool RectRgn::RandomPointNear(const K3Vector3& p, float d, K3Vector3& q)
{
    q = K3Vector3(kNoRegionPoint, p.y, kNoRegionPoint);
    if (d <= 0.0f || width <= 0.0f)
        return false;
    auto draw = [this] { return Draw(); };
    const double xlo = centre.x - width / 2;
    const double xhi = centre.x + width / 2;
    const double zlo = centre.z - depth / 2;
    const double zhi = centre.z + depth / 2;
    const float r = d * Draw() / kRandMax;
    const float theta = Draw() * kTwoPi / kRandMax;
    float x = p.x + std::cos(theta) * r;
    float z = p.z + std::sin(theta) * r;
    NearAxis(draw, p.x, p.z, d, xlo, xhi, width, zlo, zhi, x, z);
    if (x == kNoRegionPoint)
        return false;
    NearAxis(draw, p.z, p.x, d, zlo, zhi, depth, xlo, xhi, z, x);
    if (z == kNoRegionPoint || x == kNoRegionPoint)
        return false;
    float ox = x - centre.x;
    float oz = z - centre.z;
    RotateRegionXZ(angle, ox, oz);
    q = K3Vector3(ox + centre.x, p.y, oz + centre.z);
    return true;
}

bool RectRgn::RandomPointAround(const K3Vector3& p, float d, K3Vector3& q)
{
    q = K3Vector3(kNoRegionPoint, p.y, kNoRegionPoint);
    if (d <= 0.0f || width <= 0.0f || depth <= 0.0f)
        return false;
    const double xlo = centre.x - width / 2;
    const double xhi = centre.x + width / 2;
    const double zlo = centre.z - depth / 2;
    const double zhi = centre.z + depth / 2;
    if (xlo > p.x + d || xhi < p.x - d || zlo > p.z + d || zhi < p.z - d)
        return false;
    auto draw = [this] { return Draw(); };
    const float theta = Draw() * kTwoPi / kRandMax;
    float x = p.x + d * std::cos(theta);
    float z = p.z + d * std::sin(theta);
    if (x > xhi || x < xlo)
    {
        if (!AroundAxis(draw, p.x, p.z, d, xlo, xhi, zlo, zhi, x, z))
            return false;
    }
    else if (z > zhi || z < zlo)
    {
        if (!AroundAxis(draw, p.z, p.x, d, zlo, zhi, xlo, xhi, z, x))
            return false;
    }
    x = static_cast<float>(std::clamp<double>(x, xlo, xhi));
    z = static_cast<float>(std::clamp<double>(z, zlo, zhi));
    float ox = x - centre.x;
    float oz = z - centre.z;
    RotateRegionXZ(angle, ox, oz);
    q = K3Vector3(ox + centre.x, p.y, oz + centre.z);
    return !Failed(q);
}

// Circles

K3Vector3 RoundRgn::RandomPoint()
{
    const float theta = Draw() * kTwoPi / kRandMax;
    const float r = Draw() * radius / kRandMax;
    return K3Vector3(centre.x + std::cos(theta) * r, centre.y, centre.z + std::sin(theta) * r);
}

bool RoundRgn::RandomPointNear(const K3Vector3& p, float d, K3Vector3& q)
{
    return NearOrAround(p, d, q, false);
}

bool RoundRgn::RandomPointAround(const K3Vector3& p, float d, K3Vector3& q)
{
    return NearOrAround(p, d, q, true);
}

bool RoundRgn::NearOrAround(const K3Vector3& p, float d, K3Vector3& q, bool around)
{
    const K3Vector3& c = centre;
    const float R = radius;
    q = K3Vector3(kNoRegionPoint, p.y, kNoRegionPoint);
    const float dx = p.x - c.x;
    const float dz = p.z - c.z;
    int b = 0;
    int f = 0;
    int g = 0;
    if (!Truncate(std::sqrt(dx * dx + dz * dz), b) || !Truncate(d, f) || !Truncate(R, g))
        return false;
    if (d < 0.0f || R < 0.0f || d + R < static_cast<float>(b))
        return false;

    if (b + f <= g)
    {
        // The search disc lies inside the region.
        const float r = around ? static_cast<float>(f) : static_cast<float>((int64_t(Draw()) * f) / 32767);
        const float theta = Draw() * kTwoPi / kRandMax;
        q.x = p.x + std::cos(theta) * r;
        q.z = p.z + std::sin(theta) * r;
        return !Failed(q);
    }
    if (f >= b + g)
    {
        // The region lies inside the search disc.
        const float r = around ? static_cast<float>(g) : static_cast<float>((int64_t(Draw()) * g) / 32767);
        const float theta = Draw() * kTwoPi / kRandMax;
        q.x = c.x + std::cos(theta) * r;
        q.z = c.z + std::sin(theta) * r;
        return !Failed(q);
    }

    // The two circles cross (b > 0 here): L is the distance from p, along
    // the line to c, of the chord through the crossings.
    const double L = (double(b) * b + double(f) * f - double(g) * g) * 0.5 / b;
    double w;
    double s;
    if (!around)
    {
        w = double((b - g) + (int64_t(f - b + g) * Draw()) / 32767);
        double h;
        if (L <= w)
            h = std::cos(std::asin(Ratio(w, f))) * d;
        else
            h = std::cos(std::asin(Ratio(w - b, g))) * R;
        s = -h + Draw() * 2 * h / 32767;
    }
    else
    {
        w = L + (f - L) * Draw() / 32767;
        const double h = std::cos(std::asin(Ratio(w, f))) * d;
        s = (Draw() & 1) ? -h : h;
    }
    double e;
    if (std::fabs(c.x - p.x) < 1e-6)
        e = c.z - p.z > 0 ? 4.7123889 : 1.5707963;
    else
        e = std::atan((double(c.z) - p.z) / (double(c.x) - p.x));
    if (p.x >= c.x)
        e += 3.1415926;
    q.x = static_cast<float>(p.x + (std::cos(e) * w - std::sin(e) * s));
    q.z = static_cast<float>(p.z + (std::sin(e) * w + std::cos(e) * s));
    return !Failed(q);
}
