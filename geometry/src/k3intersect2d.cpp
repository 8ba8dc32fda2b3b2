// Crossings in the plane: lines, rays, segments, circles.
#include "k3intersect2d.h"

#include <cmath>

namespace
{

// Finds where lines cross in the plane, then decides whether the crossing lies on the ray or
// segment asked for. CrossLines handles lines given by a point and a direction, CrossImplicit
// those given as x * X + y * Y + z = 0, and OnRay and OnSegment judge the point by the signs of
// its differences. The ray and segment tests store the crossing before judging it, so out may
// change even when they return 0. The K3Line2 and circle tests report parameters along the lines
// instead of a point.
float Cross(const D3DXVECTOR2& u, const D3DXVECTOR2& w)
{
    return u.x * w.y - u.y * w.x;
}

float Dot(const D3DXVECTOR2& u, const D3DXVECTOR2& w)
{
    return u.x * w.x + u.y * w.y;
}

// The rules compare sign bits, not values: +0 and -0 differ.
bool SameSign(float a, float b)
{
    return std::signbit(a) == std::signbit(b);
}

// On each axis the step from o to x must have the sign of d. For d = (1, 0) and o = (0, 0), x =
// (3, 0) passes because both y values are +0.
bool OnRay(const D3DXVECTOR2& x, const D3DXVECTOR2& o, const D3DXVECTOR2& d)
{
    return SameSign(d.x, x.x - o.x) && SameSign(d.y, x.y - o.y);
}

// Between the ends, the steps from a to x and from x to b have the same sign. From 1 to 5, x = 3
// gives 2 and 2, while x = 6 gives 5 and -1.
bool OnSegment(const D3DXVECTOR2& x, const D3DXVECTOR2& a, const D3DXVECTOR2& b)
{
    return SameSign(x.x - a.x, b.x - x.x) && SameSign(x.y - a.y, b.y - x.y);
}

// The crossing of p + s*e with q + t*f; false when cross(e, f) is exactly 0.
// A coordinate along which one of the lines does not move is taken from that
// line as it stands, so that the sign rules see exact differences there.
bool CrossLines(const D3DXVECTOR2& p, const D3DXVECTOR2& e, const D3DXVECTOR2& q, const D3DXVECTOR2& f,
                D3DXVECTOR2& out)
{
    const float den = Cross(e, f);
    if (den == 0.0f)
        return false;
    // Taking the cross product with f removes t and leaves s. For p = (0, 0), e = (2, 0), q = (1,
    // -1) and f = (0, 2), den is 4, s is 0.5 and the crossing is (1, 0).
    const float s = Cross(q - p, f) / den;
    out.x = e.x == 0.0f ? p.x : (f.x == 0.0f ? q.x : p.x + s * e.x);
    out.y = e.y == 0.0f ? p.y : (f.y == 0.0f ? q.y : p.y + s * e.y);
    return true;
}

// The crossing of p + s*e with the implicit line l; false when parallel.
bool CrossImplicit(const D3DXVECTOR2& p, const D3DXVECTOR2& e, const D3DVECTOR& l, D3DXVECTOR2& out)
{
    const float den = l.x * e.x + l.y * e.y;
    if (den == 0.0f)
        return false;
    const float s = -(l.x * p.x + l.y * p.y + l.z) / den;
    // With l.y = 0 the line is vertical at -l.z / l.x; den was not 0, so l.x cannot be 0 here. The
    // next line does the same for a horizontal one.
    out.x = e.x == 0.0f ? p.x : (l.y == 0.0f ? -l.z / l.x : p.x + s * e.x);
    out.y = e.y == 0.0f ? p.y : (l.x == 0.0f ? -l.z / l.y : p.y + s * e.y);
    return true;
}

} // namespace

// Solves the two implicit equations by Cramer's rule. The lines (1, 0, -1) and (0, 1, -2), that is
// X = 1 and Y = 2, give det = -1 and the point (1, 2).
int IntersectLineLine(const D3DVECTOR& l1, const D3DVECTOR& l2, D3DXVECTOR2& out)
{
    const float det = l2.x * l1.y - l1.x * l2.y;
    if (det == 0.0f)
        return 0;
    out.x = (l1.z * l2.y - l2.z * l1.y) / det;
    out.y = (l2.z * l1.x - l1.z * l2.x) / det;
    return 1;
}

int IntersectLineSegment(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DVECTOR& l, D3DXVECTOR2& out)
{
    if (!CrossImplicit(a, b - a, l, out))
        return 0;
    return OnSegment(out, a, b) ? 1 : 0;
}

int IntersectRadialLine(const D3DXVECTOR2& o, const D3DXVECTOR2& d, const D3DVECTOR& l, D3DXVECTOR2& out)
{
    if (!CrossImplicit(o, d, l, out))
        return 0;
    return OnRay(out, o, d) ? 1 : 0;
}

int IntersectRadialRadial(const D3DXVECTOR2& o1, const D3DXVECTOR2& d1, const D3DXVECTOR2& o2,
                          const D3DXVECTOR2& d2, D3DXVECTOR2& out)
{
    if (!CrossLines(o1, d1, o2, d2, out))
        return 0;
    return OnRay(out, o1, d1) && OnRay(out, o2, d2) ? 1 : 0;
}

int IntersectRadialSegment(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& o,
                           const D3DXVECTOR2& d, D3DXVECTOR2& out)
{
    if (!CrossLines(a, b - a, o, d, out))
        return 0;
    return OnSegment(out, a, b) && OnRay(out, o, d) ? 1 : 0;
}

int IntersectSegmentSegment(const D3DXVECTOR2& a1, const D3DXVECTOR2& b1, const D3DXVECTOR2& a2,
                            const D3DXVECTOR2& b2, D3DXVECTOR2& out)
{
    if (!CrossLines(a1, b1 - a1, a2, b2 - a2, out))
        return 0;
    return OnSegment(out, a1, b1) && OnSegment(out, a2, b2) ? 1 : 0;
}

int IntersectLineLine(const D3DXVECTOR2& p1, const D3DXVECTOR2& p2, const D3DXVECTOR2& p3,
                      const D3DXVECTOR2& p4, D3DXVECTOR2& out)
{
    return CrossLines(p1, p2 - p1, p3, p4 - p3, out) ? 1 : 0;
}

// Returns 1 for a crossing, 0 for parallel lines apart and 2 for lines that coincide; t1 and t2
// are written only for 1.
int IntersectLineLine(const K3Line2& l1, const K3Line2& l2, float* t1, float* t2)
{
    const D3DXVECTOR2& d1 = l1.direction;
    const D3DXVECTOR2& d2 = l2.direction;
    const float k = Cross(d1, d2);
    const D3DXVECTOR2 delta = l2.origin - l1.origin;
    // Both sides are squared and scaled by the lengths, so the test depends on the angle alone:
    // its sine must exceed 0.001.
    if (k * k > Dot(d1, d1) * Dot(d2, d2) * 0.000001f)
    {
        if (t1)
            *t1 = Cross(delta, d2) / k;
        if (t2)
            *t2 = Cross(delta, d1) / k;
        return 1;
    }
    // The lines are parallel here, so they coincide if the step between the origins runs along d1
    // too. Equal origins give 0 and so 2.
    const float apart = Cross(delta, d1);
    return apart * apart > Dot(delta, delta) * Dot(d1, d1) * 0.000001f ? 0 : 2;
}

// Returns the number of crossings, with 1 for a tangent. The larger parameter comes first in out.
int IntersectCircleLine(const K3Circle2& circle, const K3Line2& line, K3Vector2* out)
{
    const D3DXVECTOR2 oc = line.origin - circle.center;
    const float e = Dot(line.direction, oc);
    const float h = Dot(line.direction, line.direction);
    // A line without direction has no parameters to report.
    if (h == 0.0f)
        return 0;
    // This is a quarter of the usual discriminant, as e is half the linear term; hence the roots
    // are divided by h, not 2h.
    const float q = e * e - h * (Dot(oc, oc) - circle.radius * circle.radius);
    if (q < 0.0f)
        return 0;
    if (out)
    {
        const float root = std::sqrt(q);
        *out = K3Vector2((root - e) / h, (-root - e) / h);
    }
    return q > 0.0f ? 2 : 1;
}

RECTANGLE_SIDE IntersectRadialRectangle(const D3DXVECTOR2& o, const D3DXVECTOR2& d, float left, float top,
                                        float right, float bottom, D3DXVECTOR2& out)
{
    // The row number is cast to RECTANGLE_SIDE below, so the order left, top, right, bottom must
    // match the enum's values.
    const D3DXVECTOR2 corners[4][2] = {
        {D3DXVECTOR2(left, top), D3DXVECTOR2(left, bottom)},
        {D3DXVECTOR2(left, top), D3DXVECTOR2(right, top)},
        {D3DXVECTOR2(right, top), D3DXVECTOR2(right, bottom)},
        {D3DXVECTOR2(left, bottom), D3DXVECTOR2(right, bottom)},
    };
    RECTANGLE_SIDE best = RECTANGLE_SIDE_NONE;
    float bestDist = 0.0f;
    for (int side = 0; side < 4; ++side)
    {
        // A local point keeps crossings that are rejected or farther away out of the caller's
        // result.
        D3DXVECTOR2 x;
        if (!IntersectRadialSegment(corners[side][0], corners[side][1], o, d, x))
            continue;
        // The distance is scaled by the length of d, which does not matter when comparing points
        // on one ray.
        const float dist = Dot(x - o, d);
        // The strict comparison lets the earlier side win a tie at a corner.
        if (best == RECTANGLE_SIDE_NONE || dist < bestDist)
        {
            best = static_cast<RECTANGLE_SIDE>(side);
            bestDist = dist;
            out = x;
        }
    }
    return best;
}
