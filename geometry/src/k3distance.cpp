// Distances between points, lines, rays, segments and planes.
#include "k3distance.h"

#include <algorithm>
#include <cmath>

namespace
{

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

enum class Kind
{
    Line,
    Ray,
    Segment,
};

// A line, ray or segment as origin + t*direction; a segment keeps its end so
// that its far end point is exact.
struct Prim
{
    D3DXVECTOR3 origin;
    D3DXVECTOR3 direction;
    D3DXVECTOR3 end;
    Kind kind;
};

Prim FromLine(const K3Line3& line, Kind kind)
{
    return Prim{line.origin, line.direction, line.origin, kind};
}

Prim FromSegment(const K3Segment3& s)
{
    return Prim{s.start, s.end - s.start, s.end, Kind::Segment};
}

bool IsPoint(const Prim& p)
{
    return p.direction.x == 0.0f && p.direction.y == 0.0f && p.direction.z == 0.0f;
}

bool InRange(const Prim& p, float t)
{
    switch (p.kind)
    {
    case Kind::Ray:
        return t >= 0.0f;
    case Kind::Segment:
        return t >= 0.0f && t <= 1.0f;
    case Kind::Line:
        break;
    }
    return true;
}

float Clamp(const Prim& p, float t)
{
    if (p.kind == Kind::Line)
        return t;
    if (t < 0.0f)
        return 0.0f;
    if (p.kind == Kind::Segment && t > 1.0f)
        return 1.0f;
    return t;
}

D3DXVECTOR3 PointAt(const Prim& p, float t)
{
    if (p.kind == Kind::Segment && t == 1.0f)
        return p.end;
    return p.origin + p.direction * t;
}

// The point against a primitive: the closest point of the whole line, then
// moved to the nearer end of the primitive's range when it lies outside.
float PointToPrim(const D3DXVECTOR3& point, const Prim& p, float* t)
{
    const D3DXVECTOR3 w = point - p.origin;
    const float len2 = Dot(p.direction, p.direction);
    float tt = 0.0f;
    float result;
    if (len2 < 0.000001f)
    {
        result = Dot(w, w);
    }
    else
    {
        tt = Dot(p.direction, w) / len2;
        if (!InRange(p, tt))
        {
            tt = Clamp(p, tt);
            const D3DXVECTOR3 off = point - PointAt(p, tt);
            result = Dot(off, off);
        }
        else
        {
            const D3DXVECTOR3 off = w - p.direction * tt;
            result = Dot(off, off);
        }
    }
    if (t)
        *t = tt;
    return result;
}

float PrimToPrim(const Prim& p1, const Prim& p2, float* t1, float* t2)
{
    float s1 = 0.0f;
    float s2 = 0.0f;
    float result;
    if (IsPoint(p1))
    {
        result = PointToPrim(p1.origin, p2, &s2);
    }
    else if (IsPoint(p2))
    {
        result = PointToPrim(p2.origin, p1, &s1);
    }
    else
    {
        const D3DXVECTOR3 w = p1.origin - p2.origin;
        const float a = Dot(p1.direction, p1.direction);
        const float b = Dot(p1.direction, p2.direction);
        const float c = Dot(p2.direction, p2.direction);
        const float d = Dot(p1.direction, w);
        const float e = Dot(p2.direction, w);
        const float den = a * c - b * b;
        // Parallel when the squared sine of the angle between the directions
        // is below 1e-6, whatever their lengths: an absolute bound would call
        // all short directions parallel.
        if (den < 0.000001f * a * c)
        {
            s1 = -d / a;
            // |w + s1 D1|^2 is w.w - d^2/a without the cancellation.
            const D3DXVECTOR3 off = w + p1.direction * s1;
            result = Dot(off, off);
        }
        else
        {
            s1 = (b * e - c * d) / den;
            s2 = (a * e - b * d) / den;
            const D3DXVECTOR3 off = w + p1.direction * s1 - p2.direction * s2;
            result = Dot(off, off);
        }
        if (!InRange(p1, s1) || !InRange(p2, s2))
        {
            // The distance is convex in both parameters, so when the closest
            // points of the full lines lie outside the ranges, the closest
            // pair has one of them at an end of its range: try every end
            // against the other primitive. Clamping one parameter and then
            // the other misses the minimum when both are out of range.
            bool found = false;
            const auto consider = [&](float candidate, float c1, float c2)
            {
                if (!found || candidate < result)
                {
                    found = true;
                    result = candidate;
                    s1 = c1;
                    s2 = c2;
                }
            };
            float other = 0.0f;
            for (const float end : {0.0f, 1.0f})
            {
                if (p1.kind == Kind::Line || (end == 1.0f && p1.kind == Kind::Ray))
                    continue;
                const float r = PointToPrim(PointAt(p1, end), p2, &other);
                consider(r, end, other);
            }
            for (const float end : {0.0f, 1.0f})
            {
                if (p2.kind == Kind::Line || (end == 1.0f && p2.kind == Kind::Ray))
                    continue;
                const float r = PointToPrim(PointAt(p2, end), p1, &other);
                consider(r, other, end);
            }
        }
    }
    if (t1)
        *t1 = s1;
    if (t2)
        *t2 = s2;
    return result;
}

} // namespace

float DistanceSquaredPointLine(const D3DVECTOR& p, const K3Line3& line, float* t)
{
    return PointToPrim(p, FromLine(line, Kind::Line), t);
}

float DistanceSquaredPointRay(const D3DVECTOR& p, const K3Line3& ray, float* t)
{
    return PointToPrim(p, FromLine(ray, Kind::Ray), t);
}

float DistanceSquaredPointSegment(const D3DVECTOR& p, const K3Segment3& segment, float* t)
{
    return PointToPrim(p, FromSegment(segment), t);
}

float DistancePointPlane(const D3DVECTOR& p, const D3DXPLANE& plane, D3DVECTOR* foot)
{
    const float s = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
    if (foot)
        *foot = D3DXVECTOR3(p.x - s * plane.a, p.y - s * plane.b, p.z - s * plane.c);
    return s;
}

float DistanceSquaredLineLine(const K3Line3& l1, const K3Line3& l2, float* t1, float* t2)
{
    return PrimToPrim(FromLine(l1, Kind::Line), FromLine(l2, Kind::Line), t1, t2);
}

float DistanceSquaredLineSegment(const K3Line3& line, const K3Segment3& segment, float* t1, float* t2)
{
    return PrimToPrim(FromLine(line, Kind::Line), FromSegment(segment), t1, t2);
}

float DistanceSquaredLineRay(const K3Line3& line, const K3Line3& ray, float* t1, float* t2)
{
    return PrimToPrim(FromLine(line, Kind::Line), FromLine(ray, Kind::Ray), t1, t2);
}

float DistanceSquaredSegmentSegment(const K3Segment3& s1, const K3Segment3& s2, float* t1, float* t2)
{
    return PrimToPrim(FromSegment(s1), FromSegment(s2), t1, t2);
}

float DistanceSquaredSegmentRay(const K3Segment3& segment, const K3Line3& ray, float* t1, float* t2)
{
    return PrimToPrim(FromSegment(segment), FromLine(ray, Kind::Ray), t1, t2);
}

float DistanceSquaredRayRay(const K3Line3& r1, const K3Line3& r2, float* t1, float* t2)
{
    return PrimToPrim(FromLine(r1, Kind::Ray), FromLine(r2, Kind::Ray), t1, t2);
}

float xPointLineSquareDistance(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b)
{
    const D3DXVECTOR3 ab = D3DXVECTOR3(b) - D3DXVECTOR3(a);
    const D3DXVECTOR3 pa = D3DXVECTOR3(a) - D3DXVECTOR3(p);
    const float len2 = Dot(ab, ab);
    // A line through one point: the distance to that point.
    const float s = len2 > 0.0f ? Dot(ab, pa) / len2 : 0.0f;
    const D3DXVECTOR3 off = pa - ab * s;
    return std::sqrt(Dot(off, off));
}
