// Intersection tests in 3D: planes, triangles, the vertical cylinder,
// spheres and boxes.
#include "k3intersect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <initializer_list>

namespace
{

// Decides whether shapes meet, giving 1 for a hit and 0 for a miss. The line tests solve for t in
// origin + t * direction, so t counts lengths of direction, not world units. The three public
// cylinder tests share CylinderHit and differ only in the span of t they accept. The segment tests
// for spheres and boxes use end minus start as the direction, run the line or ray test, and then
// keep t from 0 to 1. No state is held between calls, and outputs have meaning only after a hit.
D3DXVECTOR3 Vec(const D3DVECTOR& v)
{
    return D3DXVECTOR3(v);
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

D3DXVECTOR3 Normal(const D3DXPLANE& p)
{
    return D3DXVECTOR3(p.a, p.b, p.c);
}

// Which part of a line a cylinder hit may lie on.
enum class Span
{
    Line,
    Ray,
    Segment,
};

// Both ends are inclusive, so a hit exactly at the origin or at the segment's end counts. A NaN
// fails the Ray and Segment tests.
bool InSpan(Span span, float t)
{
    switch (span)
    {
    case Span::Ray:
        return t >= 0.0f;
    case Span::Segment:
        return t >= 0.0f && t <= 1.0f;
    case Span::Line:
        break;
    }
    return true;
}

// Collects up to four candidates, two on the side and two on the caps, and keeps the smallest t
// inside the span. The axis is Y, with the base at y = 0 and the top at y = h. With r = 1, h = 2,
// origin (-3, 1, 0) and direction (1, 0, 0), the sides give t = 4 and 2, so the hit is t = 2 at
// (-1, 1, 0).
int CylinderHit(float r, float h, const K3Line3& line, Span span, float* t, K3Vector3* point)
{
    const D3DXVECTOR3& o = line.origin;
    const D3DXVECTOR3& d = line.direction;
    // Y is left out, which reduces the side to a circle in the XZ plane and gives a quadratic in
    // t.
    const float a = d.x * d.x + d.z * d.z;
    const float b = 2.0f * (o.x * d.x + o.z * d.z);
    const float c = o.x * o.x + o.z * o.z - r * r;
    const float disc = b * b - 4.0f * a * c;
    // A vertical line has a = 0 and b = 0, so disc is 0 and it leaves here, before the divisions
    // by 2a.
    if (disc < 0.000001f)
        return 0;
    if (span == Span::Line && !t && !point)
        return 1;

    const float root = std::sqrt(disc);
    // FLT_MAX lets the first accepted candidate win; found, not best, tells whether there was one.
    float best = FLT_MAX;
    bool found = false;
    const auto consider = [&](float cand)
    {
        if (InSpan(span, cand) && cand < best)
        {
            best = cand;
            found = true;
        }
    };
    // Sides first, then the bottom and the top cap: a tie keeps the earlier.
    for (const float side : {(root - b) / (2.0f * a), (-root - b) / (2.0f * a)})
    {
        // A root lies on the infinite column, so it counts only if its height is between the two
        // caps.
        const float y = o.y + side * d.y;
        if (y >= 0.0f && y <= h)
            consider(side);
    }
    // A line with almost no Y movement never reaches a cap plane at a usable t, and the division
    // below needs d.y away from zero.
    if (std::fabs(d.y) >= 0.000001f)
    {
        for (const float capY : {0.0f, h})
        {
            const float cap = (capY - o.y) / d.y;
            const float x = o.x + cap * d.x;
            const float z = o.z + cap * d.z;
            // The cap plane is infinite; only a crossing within r of the axis lies on the disc.
            if (x * x + z * z <= r * r)
                consider(cap);
        }
    }
    if (!found)
        return 0;
    if (t)
        *t = best;
    if (point)
        *point = K3Vector3(o + d * best);
    return 1;
}

// Half extents and centre of a box given by its corners; false when the box
// is empty on some axis.
bool BoxCentreHalf(const D3DXVECTOR3& min, const D3DXVECTOR3& max, D3DXVECTOR3& centre, D3DXVECTOR3& half)
{
    // Equal corners pass, so a box that is flat on an axis, or a single point, is still a box.
    if (min.x > max.x || min.y > max.y || min.z > max.z)
        return false;
    centre = (min + max) * 0.5f;
    half = (max - min) * 0.5f;
    return true;
}

// Sums the squared gap on each axis where the centre lies beyond the box's face, which is the
// squared distance to the nearest box point. For a box from 0 to 2 and a centre at (3, 1, 1), the
// gaps are 1, -1 and -1, so dist2 is 1 and a radius of 1 just touches, which counts as a hit.
int SphereAgainstBox(const K3Sphere& sphere, const D3DXVECTOR3& min, const D3DXVECTOR3& max)
{
    D3DXVECTOR3 centre;
    D3DXVECTOR3 half;
    if (!BoxCentreHalf(min, max, centre, half))
        return 0;
    const float* s = sphere.center;
    const float* c = centre;
    const float* e = half;
    float dist2 = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float gap = std::fabs(s[i] - c[i]) - e[i];
        // A negative gap means the centre is between the two faces on this axis and adds no
        // distance.
        if (gap > 0.0f)
            dist2 += gap * gap;
    }
    return dist2 <= sphere.radius * sphere.radius ? 1 : 0;
}

} // namespace

// Puts the line into the plane equation and solves for t, which may be negative because the line
// runs both ways. For the plane (0, 1, 0, -2), origin (0, 5, 0) and direction (0, -1, 0), nd is -1
// and t is -(5 - 2) / -1 = 3, giving (0, 2, 0).
int IntersectPlaneLine(const D3DXPLANE& plane, const K3Line3& line, float* t, D3DVECTOR* point)
{
    const D3DXVECTOR3 n = Normal(plane);
    const float nd = Dot(n, line.direction);
    // The limit is on the raw dot product, so it depends on the lengths of the normal and the
    // direction as well as on the angle.
    if (nd > -0.000001f && nd < 0.000001f)
        return 0;
    if (!t && !point)
        return 1;
    const float tt = -(Dot(n, line.origin) + plane.d) / nd;
    if (t)
        *t = tt;
    if (point)
        *point = line.origin + line.direction * tt;
    return 1;
}

int IntersectPlaneLine_PN(D3DVECTOR* point, const D3DXPLANE& plane, const D3DVECTOR& origin,
                          const D3DVECTOR& direction)
{
    const D3DXVECTOR3 n = Normal(plane);
    const float nd = Dot(n, Vec(direction));
    // Only an exact zero counts as parallel here, unlike the small band in IntersectPlaneLine.
    if (nd == 0.0f)
        return 0;
    if (point)
    {
        const float t = -(Dot(n, Vec(origin)) + plane.d) / nd;
        *point = Vec(origin) + Vec(direction) * t;
    }
    return 1;
}

// The result is signed, positive on the side the normal points to, and it is a true distance only
// if the normal has unit length.
float PointPlaneDistance(const D3DVECTOR& p, const D3DXPLANE& plane)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

// Tells on which side of the plane through the world origin, a and b the point lies. The sign is
// reversed: with a = (1, 0, 0) and b = (0, 1, 0), p = (0, 0, 1) gives s = 1 and the result -1.
int WhichSide3D(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b)
{
    const float s = Dot(Vec(p), Cross(Vec(a), Vec(b)));
    if (s < 0.0f)
        return 1;
    if (s > 0.0f)
        return -1;
    return 0;
}

// Solves the three plane equations as one linear system: the normals are the rows, and the point
// is the inverse times the negated d values.
int IntersectPlane3(const D3DXPLANE& p1, const D3DXPLANE& p2, const D3DXPLANE& p3, D3DVECTOR* point)
{
    // The last row and column are those of the identity, so the determinant is that of the three
    // normals.
    const D3DXMATRIX normals(p1.a, p1.b, p1.c, 0, p2.a, p2.b, p2.c, 0, p3.a, p3.b, p3.c, 0, 0, 0, 0, 1);
    D3DXMATRIX inv;
    // The inverse fails when the normals do not span space, for example when two planes are
    // parallel; point is then left untouched.
    if (!D3DXMatrixInverse(&inv, nullptr, &normals))
        return 0;
    if (point)
    {
        float* out = &point->x;
        for (int i = 0; i < 3; ++i)
            out[i] = -(p1.d * inv.m[i][0] + p2.d * inv.m[i][1] + p3.d * inv.m[i][2]);
    }
    return 1;
}

int IntersectPlane2(const D3DXPLANE& p1, const D3DXPLANE& p2, D3DVECTOR* point, D3DVECTOR* direction)
{
    const D3DXVECTOR3 dir = Cross(Normal(p1), Normal(p2));
    // The cross product of parallel normals is zero, and then there is no single line to report.
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f)
        return 0;
    // The third plane through the origin across the line picks the line's
    // point nearest the origin.
    const D3DXPLANE across(dir.x, dir.y, dir.z, 0.0f);
    D3DVECTOR p;
    if (!IntersectPlane3(p1, p2, across, &p))
        return 0;
    if (point)
        *point = p;
    // The direction is the raw cross product and is not normalised.
    if (direction)
        *direction = dir;
    return 1;
}

// Solves for the barycentric weights u of v1 and v of v2, and for t along the line. Both faces are
// hit, and t is not tested, so a hit behind the origin also returns 1. On a miss u and v may
// already hold unscaled values.
int IntersectTriangleLine(const D3DVECTOR& origin, const D3DVECTOR& direction, const D3DVECTOR& v0,
                          const D3DVECTOR& v1, const D3DVECTOR& v2, float* u, float* v, float* t)
{
    // Callers may pass null for what they do not want.
    float uu;
    float vv;
    float tt;
    // The tests below read u and v back through the pointers, so a null one must point at a local
    // first.
    if (!u)
        u = &uu;
    if (!v)
        v = &vv;
    if (!t)
        t = &tt;

    const D3DXVECTOR3 e1 = Vec(v1) - Vec(v0);
    const D3DXVECTOR3 e2 = Vec(v2) - Vec(v0);
    const D3DXVECTOR3 p = Cross(Vec(direction), e2);
    float det = Dot(e1, p);
    D3DXVECTOR3 s;
    // On the back face both det and s change sign, so one set of range tests serves both faces.
    if (det > 0.0f)
    {
        s = Vec(origin) - Vec(v0);
    }
    else
    {
        det = -det;
        s = Vec(v0) - Vec(origin);
    }
    // Close to zero the line runs nearly along the triangle's plane, or the triangle has almost no
    // area.
    if (det < 0.0001f)
        return 0;
    *u = Dot(s, p);
    // The weights are still multiplied by det, so they are compared with det rather than 1, and
    // the division waits until the hit is certain.
    if (*u < 0.0f || *u > det)
        return 0;
    const D3DXVECTOR3 q = Cross(s, e1);
    *v = Dot(Vec(direction), q);
    if (*v < 0.0f || *u + *v > det)
        return 0;
    *t = Dot(e2, q);
    const float inv = 1.0f / det;
    *u *= inv;
    *v *= inv;
    *t *= inv;
    return 1;
}

// Same solution as the overload above, but uv and t are written only on a hit, and the flat band
// is 0.000001 instead of 0.0001. For v0 = (0, 0, 0), v1 = (1, 0, 0), v2 = (0, 1, 0), origin (0.25,
// 0.25, -1) and direction (0, 0, 1), signedDet is -1 and the result is u = v = 0.25, t = 1.
int IntersectTriangleLine(const D3DVECTOR& v0, const D3DVECTOR& v1, const D3DVECTOR& v2, const K3Line3& line,
                          K3Vector2* uv, float* t)
{
    // Every step is computed and the tests are judged together at the end:
    // picking throws rays that fail at any step, and a branch per step
    // costs more in mispredictions than the arithmetic it would skip. The
    // values are the same as step by step (s is V0 - O itself on the back
    // face, not the negated O - V0, so a zero keeps its sign).
    const D3DXVECTOR3& dir = line.direction;
    const D3DXVECTOR3 e1 = Vec(v1) - Vec(v0);
    const D3DXVECTOR3 e2 = Vec(v2) - Vec(v0);
    const D3DXVECTOR3 p = Cross(dir, e2);
    const float signedDet = Dot(e1, p);
    const bool flat = signedDet > -0.000001f && signedDet < 0.000001f;
    const bool front = signedDet > 0.0f;
    const D3DXVECTOR3 toOrigin = line.origin - Vec(v0);
    const D3DXVECTOR3 fromOrigin = Vec(v0) - line.origin;
    const D3DXVECTOR3 s(front ? toOrigin.x : fromOrigin.x, front ? toOrigin.y : fromOrigin.y,
                        front ? toOrigin.z : fromOrigin.z);
    const float det = front ? signedDet : -signedDet;
    const float u = Dot(s, p);
    const D3DXVECTOR3 q = Cross(s, e1);
    const float v = Dot(dir, q);
    // The single | evaluates each operand, whereas || would bring back the branches.
    const bool outside = flat | (u < 0.0f) | (u > det) | (v < 0.0f) | (u + v > det);
    if (outside)
        return 0;
    const float inv = 1.0f / det;
    if (uv)
        *uv = K3Vector2(u * inv, v * inv);
    if (t)
        *t = Dot(e2, q) * inv;
    return 1;
}

int IsIntersectTriangleLine(const D3DVECTOR& origin, const D3DVECTOR& direction, const D3DVECTOR& v0,
                            const D3DVECTOR& v1, const D3DVECTOR& v2)
{
    return IntersectTriangleLine(origin, direction, v0, v1, v2, nullptr, nullptr, nullptr);
}

// The column has no caps. The two parameters come out in ascending order, so out holds the entry
// in x and the exit in y.
int IntersectsYColumnLine(float r, const K3Line3& line, K3Vector2* out)
{
    const D3DXVECTOR3& o = line.origin;
    const D3DXVECTOR3& d = line.direction;
    const float a = d.x * d.x + d.z * d.z;
    const float b = 2.0f * (o.x * d.x + o.z * d.z);
    const float c = o.x * o.x + o.z * o.z - r * r;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.000001f)
        return 0;
    if (out)
    {
        const float root = std::sqrt(disc);
        const float t1 = (root - b) / (2.0f * a);
        const float t2 = (-root - b) / (2.0f * a);
        *out = t1 <= t2 ? K3Vector2(t1, t2) : K3Vector2(t2, t1);
    }
    return 1;
}

int IntersectsYCylinderLine(float r, float h, const K3Line3& line, float* t, K3Vector3* point)
{
    return CylinderHit(r, h, line, Span::Line, t, point);
}

int IntersectsYCylinderRay(float r, float h, const K3Line3& ray, float* t, K3Vector3* point)
{
    return CylinderHit(r, h, ray, Span::Ray, t, point);
}

int IntersectsYCylinderSegment(float r, float h, const K3Line3& segment, float* t, K3Vector3* point)
{
    return CylinderHit(r, h, segment, Span::Segment, t, point);
}

int IntersectsSpherePoint(const K3Sphere& sphere, const D3DVECTOR& point)
{
    const D3DXVECTOR3 d = Vec(point) - sphere.center;
    return sphere.radius >= std::sqrt(Dot(d, d)) ? 1 : 0;
}

// A tangent line counts, with two equal roots. The larger root comes first, the reverse of
// IntersectsYColumnLine: for a unit sphere at the origin, a start at (-3, 0, 0) and direction (1,
// 0, 0), roots is (4, 2).
int IntersectsSphereLine(const K3Sphere& sphere, const K3Line3& line, K3Vector2* roots)
{
    const D3DXVECTOR3& d = line.direction;
    const D3DXVECTOR3 oc = line.origin - sphere.center;
    const float a = Dot(d, d);
    // Without a direction there is no line, and the roots would be 0/0.
    if (a == 0.0f)
        return 0;
    const float b = 2.0f * Dot(d, oc);
    const float c = Dot(oc, oc) - sphere.radius * sphere.radius;
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f)
        return 0;
    if (roots)
    {
        const float root = std::sqrt(disc);
        *roots = K3Vector2((root - b) / (2.0f * a), (-root - b) / (2.0f * a));
    }
    return 1;
}

int IntersectsSphereRay(const K3Sphere& sphere, const D3DVECTOR& origin, const D3DVECTOR& direction)
{
    const D3DXVECTOR3 o = Vec(origin);
    const D3DXVECTOR3 d = Vec(direction);
    return D3DXSphereBoundProbe(&sphere.center, sphere.radius, &o, &d) ? 1 : 0;
}

// Looks for a crossing of the sphere's surface between the ends. A segment of zero length has no
// direction and returns 0.
int IntersectsSphereSegment(const K3Sphere& sphere, const K3Segment3& segment)
{
    K3Line3 line;
    line.origin = segment.start;
    line.direction = K3Vector3(segment.end - segment.start);
    K3Vector2 roots;
    if (!IntersectsSphereLine(sphere, line, &roots))
        return 0;
    const auto inside = [](float t) { return t >= 0.0f && t <= 1.0f; };
    return inside(roots.x) || inside(roots.y) ? 1 : 0;
}

int IntersectsSphereSphere(const K3Sphere& a, const K3Sphere& b)
{
    const D3DXVECTOR3 d = a.center - b.center;
    return a.radius + b.radius >= std::sqrt(Dot(d, d)) ? 1 : 0;
}

// Uses the box's own centre and radius, not its min and max, so it compares two spheres.
int IntersectsSphereSphere(const K3Sphere& a, const K3RadiusBox3& b)
{
    const D3DXVECTOR3 d = a.center - b.center;
    return a.radius + b.radius >= std::sqrt(Dot(d, d)) ? 1 : 0;
}

// Relies on a plane normal of unit length, since the radius is compared with the raw plane value.
int IntersectsSpherePlane(const K3Sphere& sphere, const D3DXPLANE& plane)
{
    return sphere.radius >= std::fabs(PointPlaneDistance(sphere.center, plane)) ? 1 : 0;
}

int IntersectsSphereBox(const K3Sphere& sphere, const K3Box3& box)
{
    return SphereAgainstBox(sphere, box.min, box.max);
}

int IntersectsSphereBox(const K3Sphere& sphere, const K3RadiusBox3& box)
{
    return SphereAgainstBox(sphere, box.min, box.max);
}

int IntersectsBoxPoint(const K3Box3& box, const D3DVECTOR& point)
{
    return box.min.x <= point.x && point.x <= box.max.x && box.min.y <= point.y && point.y <= box.max.y &&
                   box.min.z <= point.z && point.z <= box.max.z
               ? 1
               : 0;
}

// Boxes are apart if they are apart on one axis. Touching faces count as meeting.
int IntersectsBoxBox(const K3Box3& a, const K3Box3& b)
{
    if (a.min.x > b.max.x || b.min.x > a.max.x)
        return 0;
    if (a.min.y > b.max.y || b.min.y > a.max.y)
        return 0;
    if (a.min.z > b.max.z || b.min.z > a.max.z)
        return 0;
    return 1;
}

int IntersectsBoxPlane(const K3Box3& box, const D3DXPLANE& plane)
{
    int above = 0;
    int below = 0;
    for (int i = 0; i < 8; ++i)
    {
        // Bits 4, 2 and 1 of i pick max or min on x, y and z, so 0 to 7 visit each corner once.
        const D3DXVECTOR3 corner(i & 4 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                 i & 1 ? box.max.z : box.min.z);
        const float value = PointPlaneDistance(corner, plane);
        if (value > 0.0f)
            ++above;
        else if (value < 0.0f)
            ++below;
    }
    // A corner exactly on the plane adds to neither count, so a box that only touches the plane
    // still meets it.
    return above == 8 || below == 8 ? 0 : 1;
}

// Clips the ray against the pair of faces on each axis and intersects the spans. For a box from 0
// to 2, origin (-1, 1, 1) and direction (1, 0, 0), the x span is 1 to 3 and t is 1.
int K3_BoxBoundProbe(const float min[3], const float max[3], const float origin[3], const float direction[3],
                     float* t)
{
    // Once the span is empty or behind the origin it stays so, so the three
    // axes are folded first and judged once, without branches in between.
    float tmin = -FLT_MAX;
    float tmax = FLT_MAX;
    bool parallelOutside = false;
    for (int i = 0; i < 3; ++i)
    {
        parallelOutside |= std::fabs(direction[i]) < 0.000001f && (origin[i] < min[i] || origin[i] > max[i]);
        // A direction of exactly 0 gives infinite (or, on a face, 0/0) span
        // ends, which restrict nothing: the axis is passed over.
        if (direction[i] == 0.0f)
            continue;
        const float t1 = (min[i] - origin[i]) / direction[i];
        const float t2 = (max[i] - origin[i]) / direction[i];
        // A negative direction meets the max face first, so the two ends are sorted before they
        // narrow the span.
        tmin = std::max(tmin, std::min(t1, t2));
        tmax = std::min(tmax, std::max(t1, t2));
    }
    if (parallelOutside || tmin > tmax || tmax < 0.0f)
        return 0;
    // When the origin is inside the box, tmin is not positive and t is the way out instead of the
    // way in.
    if (t)
        *t = tmin > 0.0f ? tmin : tmax;
    return 1;
}

// Rejects by the bounding sphere before the face test runs, so radius must cover the whole box or
// real hits are lost.
int K3_BoxBoundProbe(const K3RadiusBox3& box, const float origin[3], const float direction[3], float* t)
{
    const D3DXVECTOR3 o(origin);
    const D3DXVECTOR3 d(direction);
    const D3DXVECTOR3 toCentre = box.center - o;
    const float dd = Dot(d, d);
    float dist2;
    // Too short a direction cannot be divided by dd, so the distance is taken from the origin
    // point itself.
    if (dd < 0.000001f)
    {
        dist2 = Dot(toCentre, toCentre);
    }
    else
    {
        // Removing the part of toCentre along d leaves the perpendicular from the line to the
        // centre.
        const D3DXVECTOR3 off = toCentre - d * (Dot(d, toCentre) / dd);
        dist2 = Dot(off, off);
    }
    if (dist2 >= box.radius * box.radius)
        return 0;
    return K3_BoxBoundProbe(box.min, box.max, origin, direction, t);
}

int IntersectsBoxSegment(const K3Box3& box, const D3DVECTOR& start, const D3DVECTOR& end)
{
    const D3DXVECTOR3 dir = Vec(end) - Vec(start);
    float t;
    if (!K3_BoxBoundProbe(box.min, box.max, &start.x, dir, &t))
        return 0;
    // The direction spans the whole segment, so a t above 1 lies past the end.
    return t >= 0.0f && t <= 1.0f ? 1 : 0;
}
