// Segment, triangle and box hit tests (segmenthit.h). All arithmetic is in
// single precision except the comparisons with the parallel tolerance, which
// promote to double as the callers' tuned thresholds expect.
#include "segmenthit.h"

namespace
{
// Tests segments against triangles and boxes, and spheres against oriented boxes. Segments are
// written as p0 + dir * t with t from 0 to 1, so t is a fraction of the segment and not a
// distance. Triangle hits find the plane point first and then reduce the inside test to two
// dimensions. Oriented boxes are handled by moving the input into box coordinates, where the
// axis-aligned code or a per-axis distance applies.
constexpr double kParallel = 1e-7;
// Weights slightly below zero still count as inside, so that rounding does not lose points on an
// edge shared by two triangles.
constexpr float kWeightSlack = -0.000001f;
constexpr float kBoundsGrow = 0.0001f;

float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool inside(const D3DXVECTOR3& p, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
}

// Both ends strictly beyond the same face.
bool beyondOneFace(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    for (int i = 0; i < 3; ++i)
    {
        if (p0[i] < lo[i] && p1[i] < lo[i])
            return true;
        if (p0[i] > hi[i] && p1[i] > hi[i])
            return true;
    }
    return false;
}

// The limit applies to the raw component, not to an angle, so a very short segment also counts as
// parallel.
bool parallel(float component)
{
    return component >= -kParallel && component <= kParallel;
}

// The parameter where the segment meets the entry face of axis a, and
// whether that point lies within the box on the other two axes.
bool entryOnAxis(int a, const D3DXVECTOR3& p0, const D3DXVECTOR3& dir, const D3DXVECTOR3& lo,
                 const D3DXVECTOR3& hi, float& t)
{
    // dir[a] must not be zero, which callers ensure with parallel. Moving up the axis enters
    // through lo: from -3 with dir 4 and lo -1, t is 0.5.
    const float face = dir[a] > 0 ? lo[a] : hi[a];
    t = (face - p0[a]) / dir[a];
    if (t < 0.0f || t > 1.0f)
        return false;
    const D3DXVECTOR3 at = p0 + dir * t;
    // Axis a is left out because rounding could put the point just off the face it was computed to
    // lie on.
    for (int b = 0; b < 3; ++b)
        if (b != a && (at[b] < lo[b] || at[b] > hi[b]))
            return false;
    return true;
}

// A point in box coordinates: its offsets from the centre along the axes.
D3DXVECTOR3 toBox(const D3DXVECTOR3& p, const D3DXMATRIX& box)
{
    const D3DXVECTOR3 r(p.x - box._41, p.y - box._42, p.z - box._43);
    // Projects onto the first three matrix rows, which undoes the box's turn only if those rows
    // are perpendicular and of unit length.
    return D3DXVECTOR3(r.x * box._11 + r.y * box._12 + r.z * box._13,
                       r.x * box._21 + r.y * box._22 + r.z * box._23,
                       r.x * box._31 + r.y * box._32 + r.z * box._33);
}
} // namespace

// Each weight is a signed area over that of the whole triangle, so the winding cancels out. For
// (0,0), (4,0), (0,4) and the point (1,1), den is 16, a is 0.5, and b and c are 0.25. The weights
// are written even when the result is false. With den 0 they become infinite or NaN, at least one
// comparison fails and the result is false.
bool PointInTriangle2D(float px, float py, float ax, float ay, float bx, float by, float cx, float cy,
                       float* wA, float* wB)
{
    auto cross = [](float ux, float uy, float vx, float vy) { return ux * vy - uy * vx; };
    const float den = cross(bx - ax, by - ay, cx - ax, cy - ay);
    const float a = cross(bx - px, by - py, cx - px, cy - py) / den;
    const float c = cross(ax - px, ay - py, bx - px, by - py) / den;
    const float b = 1.0f - a - c;
    if (wA)
        *wA = a;
    if (wB)
        *wB = b;
    return a >= kWeightSlack && b >= kWeightSlack && c >= kWeightSlack;
}

bool PointInTriangleProjected(const D3DXVECTOR3& p, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                              const D3DXVECTOR3& t2, const D3DXVECTOR3& n, float* wA, float* wB)
{
    const float ax = n.x < 0 ? -n.x : n.x;
    const float ay = n.y < 0 ? -n.y : n.y;
    const float az = n.z < 0 ? -n.z : n.z;
    int u = 0, v = 1; // the two axes kept
    // Drops the axis where the normal is largest, since that projection keeps the most area and
    // cannot flatten a triangle seen edge-on.
    if (ax >= ay && ax >= az)
        u = 1, v = 2;
    else if (ay >= ax && ay >= az)
        u = 0, v = 2;
    return PointInTriangle2D(p[u], p[v], t0[u], t0[v], t1[u], t1[v], t2[u], t2[v], wA, wB);
}

bool Seg_Tri_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                 const D3DXVECTOR3& t2, const D3DXVECTOR3& n, float d, float& t, bool oneSided, float* u,
                 float* v)
{
    const D3DXVECTOR3 dir = p1 - p0;
    const float nd = dot(n, dir);
    if (nd > -kParallel && nd < kParallel)
        return false;
    // With oneSided set, only segments running against the normal can hit.
    if (oneSided && nd >= 0)
        return false;
    // Solves n·x + d = 0 along the segment. For the plane z = 1 (d = -1) and z going from 3 to -1,
    // nd is -4 and t is 0.5. t is written before the remaining tests, so it means nothing when the
    // result is false.
    t = (-dot(n, p0) - d) / nd;
    if (t < 0.0f || t > 1.0f)
        return false;
    const D3DXVECTOR3 q = p0 + dir * t;
    for (int i = 0; i < 3; ++i)
    {
        float lo = t0[i], hi = t0[i];
        lo = t1[i] < lo ? t1[i] : lo;
        hi = t1[i] > hi ? t1[i] : hi;
        lo = t2[i] < lo ? t2[i] : lo;
        hi = t2[i] > hi ? t2[i] : hi;
        // Cheap rejection by the triangle's bounds. The margin is needed because an axis-aligned
        // triangle has bounds of zero thickness.
        if (q[i] < lo - kBoundsGrow || q[i] > hi + kBoundsGrow)
            return false;
    }
    return PointInTriangleProjected(q, t0, t1, t2, n, u, v);
}

bool Seg_AABB_HitTest(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& lo,
                      const D3DXVECTOR3& hi)
{
    const D3DXVECTOR3 mid = (p0 + p1) * 0.5f;
    if (inside(p0, lo, hi) || inside(p1, lo, hi) || inside(mid, lo, hi))
        return true;
    if (beyondOneFace(p0, p1, lo, hi))
        return false;
    const D3DXVECTOR3 dir = p1 - p0;
    // entryOnAxis divides by each component, so a segment with a near-zero one is answered here,
    // as a hit, before the loop.
    if (parallel(dir.x) || parallel(dir.y) || parallel(dir.z))
        return true;
    float t = 0;
    for (int a = 0; a < 3; ++a)
        if (entryOnAxis(a, p0, dir, lo, hi, t))
            return true;
    return false;
}

bool Seg_AABB_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi,
                  D3DXVECTOR3& normal, float& t, bool startInsideHits)
{
    if (beyondOneFace(p0, p1, lo, hi))
        return false;
    // The zero normal tells callers that no face was crossed. Without this option a start strictly
    // inside gives no hit, as the entry faces lie behind it.
    if (startInsideHits && inside(p0, lo, hi))
    {
        normal = D3DXVECTOR3(0, 0, 0);
        t = 0;
        return true;
    }
    const D3DXVECTOR3 dir = p1 - p0;
    for (int a = 0; a < 3; ++a)
    {
        // Skipping avoids dividing by almost zero; the other axes can still find the entry point.
        // At an edge or corner the lowest axis wins.
        if (parallel(dir[a]))
            continue;
        float at = 0;
        if (entryOnAxis(a, p0, dir, lo, hi, at))
        {
            D3DXVECTOR3 n(0, 0, 0);
            n[a] = dir[a] > 0 ? -1.0f : 1.0f;
            normal = n;
            t = at;
            return true;
        }
    }
    return false;
}

bool Seg_OBB_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& halfSize,
                 const D3DXMATRIX& box, float& t, D3DXVECTOR3& normal, bool startInsideHits)
{
    const D3DXVECTOR3 lo = -halfSize;
    D3DXVECTOR3 local(0, 0, 0);
    // Turning and shifting both ends keeps fractions along the segment, so t needs no conversion
    // back.
    if (!Seg_AABB_Hit(toBox(p0, box), toBox(p1, box), lo, halfSize, local, t, startInsideHits))
        return false;
    D3DXMATRIX turn = box;
    // The normal is a direction, and D3DXVec3Transform would otherwise add the box centre to it.
    turn._41 = turn._42 = turn._43 = 0.0f;
    D3DXVECTOR4 world;
    D3DXVec3Transform(&world, &local, &turn);
    normal = D3DXVECTOR3(world.x, world.y, world.z);
    return true;
}

bool Sphere_OBB_Hit(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& halfSize,
                    const D3DXMATRIX& box)
{
    const D3DXVECTOR3 c = toBox(centre, box);
    float sum = 0;
    for (int i = 0; i < 3; ++i)
    {
        const float h = halfSize[i];
        if (c[i] < -h)
            sum += (c[i] + h) * (c[i] + h);
        else if (c[i] > h)
            sum += (c[i] - h) * (c[i] - h);
    }
    // sum is the squared distance from the centre to the nearest point of the box, 0 when inside.
    // For half size 1 and c = (3,2,0) it is 4 + 1 = 5, so radius 2 misses; touching counts as a
    // hit.
    return sum <= radius * radius;
}
