// A sphere swept against one triangle (sweptsphere.h).
//
// The first touch is of one of four kinds: the face's interior (1), an edge
// (2), a corner (3), or the sphere already cutting into the triangle at the
// start (4). The tolerances are fixed: collide-and-slide's thresholds and the
// octree's mesh data were tuned against them.
#include "sweptsphere.h"

#include <cmath>

namespace NCdDyn
{
namespace
{
// Finds where a sphere moving in a straight line first meets a triangle, and keeps the nearest
// contacts found so far. QuIntOfSphAndTri skips ignored faces, then sweep looks for an overlap at
// the start, then a hit inside the face, and failing that takes the boundary point nearest the
// plane hit to edgeSweep or raySphere. A touch goes to AddNearestContact, which weighs it against
// the caller's list. The plane's normal must have unit length, and contacts are made from its
// front.
constexpr float kEps = 1e-5f;
constexpr float kSameDirection = 0.99999f;

using V = D3DXVECTOR3;

float dot(const V& a, const V& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

V cross(const V& a, const V& b)
{
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

V normalized(const V& v)
{
    V out;
    D3DXVec3Normalize(&out, &v);
    return out;
}

// Points on an edge count as inside, and either winding works.
bool insideTriangle(const V& x, const V& t0, const V& t1, const V& t2, const V& n)
{
    static const int kAxes[3] = {0, 2, 1};
    for (int a : kAxes)
    {
        if (t0[a] - x[a] > kEps && t1[a] - x[a] > kEps && t2[a] - x[a] > kEps)
            return false;
        if (x[a] - t0[a] > kEps && x[a] - t1[a] > kEps && x[a] - t2[a] > kEps)
            return false;
    }
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    int u = 2, v = 1; // (z, y)
    // Drops the axis where the normal is largest, so the flattened triangle doesn't collapse
    // towards a line.
    if (ay >= ax && ay >= az)
        u = 0, v = 2;
    else if (az >= ax && az >= ay)
        u = 0, v = 1;
    const float pu = x[u], pv = x[v];
    const float au = t0[u], av = t0[v], bu = t1[u], bv = t1[v], cu = t2[u], cv = t2[v];
    const float e1 = (pu - au) * (bv - av) - (bu - au) * (pv - av);
    const float e2 = (pu - bu) * (cv - bv) - (pv - bv) * (cu - bu);
    if (!((e1 > -kEps && e2 > -kEps) || (e1 < kEps && e2 < kEps)))
        return false;
    const float e3 = (av - cv) * (pu - cu) - (pv - cv) * (au - cu);
    // The larger value carries the winding, as one near zero fits either sign. With e1 = 0, e2 =
    // -3 and e3 = 2, comparing e3 with e1 would accept a point that is outside.
    const float other = std::fabs(e1) >= std::fabs(e2) ? e1 : e2;
    return (e3 > -kEps && other > -kEps) || (e3 < kEps && other < kEps);
}

struct Boundary
{
    V point;
    bool vertex;
    V edgeStart;
    V edge;
};

Boundary closestBoundary(const V& p, const V& t0, const V& t1, const V& t2)
{
    const V* ends[3][2] = {{&t0, &t1}, {&t1, &t2}, {&t2, &t0}};
    V candidate[3];
    float dist[3];
    float param[3];
    for (int i = 0; i < 3; ++i)
    {
        const V& a = *ends[i][0];
        const V ab = *ends[i][1] - a;
        float s = dot(p - a, ab) / dot(ab, ab);
        // Snapping to exactly 0 or 1 lets the equality tests below tell a corner from the inside
        // of an edge.
        if (s < 1e-5f)
            s = 0;
        else if (s > 0.99999f)
            s = 1;
        param[i] = s;
        candidate[i] = a + ab * s;
        const V off = p - candidate[i];
        dist[i] = dot(off, off);
    }
    int pick;
    if (dist[1] <= dist[0])
        pick = dist[2] < dist[1] ? 2 : 1;
    else
        pick = dist[2] <= dist[0] ? 2 : 0;
    return {candidate[pick], param[pick] == 0.0f || param[pick] == 1.0f, *ends[pick][0],
            *ends[pick][1] - *ends[pick][0]};
}

// The distance along the unit direction d from o to the sphere (z, r).
bool raySphere(const V& o, const V& d, const V& z, float r, float& out)
{
    const V m = o - z;
    const float b = dot(d, m);
    float disc = b * b + r * r - dot(m, m);
    if (disc <= -kEps)
        return false;
    if (disc < 0)
        disc = 0;
    const float s = std::sqrt(disc);
    // Takes the nearer crossing, or the farther one when the nearer lies behind. A point 10 ahead
    // of the centre with r = 2 gives b = -10, disc = 4 and a distance of 8.
    if (-b - s > -kEps)
        out = -b - s;
    else if (s - b > -kEps)
        out = s - b;
    else
        return false;
    return true;
}

struct Touch
{
    int kind = 0;
    PhyPlane plane{};
    float dist = 0;
};

// The sphere crossing the edge line W + V·s: kind 2 or nothing.
Touch edgeSweep(const V& w, const V& edge, const V& start, const V& move, const V& dir, float r)
{
    Touch none;
    const V e = normalized(edge);
    if (std::fabs(dot(dir, e)) > kSameDirection)
        return none;
    // m is normal to the plane that holds the edge and the direction of travel. That plane cuts
    // the sphere in a circle around sp, and p0 is the circle's point facing the edge; with r = 5
    // and h = 3 the circle's radius is 4.
    const V m = normalized(cross(dir, e));
    const float h = dot(m, start) - dot(m, w);
    if (std::fabs(h) > r - kEps)
        return none;
    const V sp = start - m * h;
    const V q = normalized(w + e * dot(sp - w, e) - sp);
    const float s = std::sqrt(r * r - h * h);
    const V p0 = sp + q * s;
    const V k = normalized(cross(m, e));
    const float tau = -(dot(k, p0) - dot(k, w)) / dot(k, dir);
    const V hit = p0 + dir * tau;
    const V run = hit - p0;
    if (dot(move, move) - dot(run, run) < kEps)
        return none;
    // Between the edge's ends the two vectors point opposite ways, so the product is negative: on
    // an edge of length 4, a hit at 1 gives -3 and one at 5 gives 5.
    if (dot(hit - w, hit - w - edge) >= kEps)
        return none;
    Touch t;
    t.kind = 2;
    t.plane.normal = (start - p0) / r;
    t.plane.d = -dot(t.plane.normal, hit);
    t.dist = std::sqrt(dot(run, run));
    return t;
}

Touch sweep(const V& start, const V& end, float r, const V& t0, const V& t1, const V& t2,
            const PhyPlane& plane)
{
    Touch none;
    const V& n = plane.normal;
    const float d = plane.d;
    if (dot(n, start + n * r) + d < -kEps)
        return none; // wholly behind the plane
    float dNear = dot(n, start - n * r) + d;
    if (dNear < -kEps)
    {
        // dNear + r is the centre's height over the plane, so q is the centre dropped onto it.
        // With r = 2 and a height of 1.5, dNear is -0.5, and kind 4 reports that negative depth as
        // its distance.
        const V q = start - n * (dNear + r);
        if (insideTriangle(q, t0, t1, t2, n))
            return {4, plane, dNear};
        const Boundary c = closestBoundary(q, t0, t1, t2);
        const V off = start - c.point;
        const float delta = dot(off, off);
        if (delta < r * r - 2e-5f * r && std::sqrt(delta) - r < -kEps)
        {
            Touch t;
            t.kind = 4;
            t.plane.normal = normalized(off);
            t.plane.d = -dot(t.plane.normal, c.point);
            t.dist = std::sqrt(delta) - r;
            return t;
        }
    }
    else if (dNear < 0)
        dNear = 0;

    const V move = end - start;
    const float lenSq = dot(move, move);
    // Comes after the overlap tests so that a sphere at rest can still report kind 4.
    if (lenSq < 1e-8f)
        return none;
    const float len = std::sqrt(lenSq);
    const V dir = move / len;
    const float nd = dot(n, dir);
    if (nd > -kEps)
        return none;
    const float t = -dNear / nd;
    const bool touchingPlane = dNear > -kEps;
    // A sphere already cutting the plane beside the triangle has a negative t, which says nothing
    // about reach, so this limit applies only to one still in front.
    if (touchingPlane && t + kEps > len)
        return none;
    const V x = start - n * r + dir * t;

    Touch found;
    if (touchingPlane && insideTriangle(x, t0, t1, t2, n))
        found = {1, plane, t};
    else
    {
        const Boundary c = closestBoundary(x, t0, t1, t2);
        if (!c.vertex)
            found = edgeSweep(c.edgeStart, c.edge, start, move, dir, r);
        else
        {
            float tv = 0;
            // Runs the sweep backwards: a ray from the corner against the travel meets the resting
            // sphere after the same distance the sphere needs to reach the corner.
            if (!raySphere(c.point, -dir, start, r, tv))
                return none;
            if (tv < 0)
                tv = 0;
            if (tv + kEps > len)
                return none;
            PhyPlane p;
            p.normal = normalized(start + dir * tv - c.point);
            p.d = -dot(p.normal, c.point);
            // The corner must lie ahead, the contact must not face the triangle's back, and
            // neither end of the edge may stand in front of the contact plane, where the sphere
            // would meet the edge before the corner.
            if (dot(start - c.point, dir) > -kEps || dot(p.normal, n) < -kEps ||
                dot(p.normal, c.edgeStart) + p.d > kEps || dot(p.normal, c.edgeStart + c.edge) + p.d > kEps)
                return none;
            found = {3, p, tv};
        }
    }
    if (found.kind == 0)
        return none;
    if (!(dot(found.plane.normal, dir) <= -kEps && dot(found.plane.normal, n) >= kEps))
        return none;
    return found;
}
} // namespace

// Holds the list to contacts within kEps of its first entry's distance. With 2.0 listed, a contact
// at 1.5 replaces the whole list and one at 2.5 is dropped.
void AddNearestContact(std::vector<sCollision>& contacts, const sCollision& c)
{
    if (contacts.empty())
    {
        contacts.push_back(c);
        return;
    }
    const sCollision& first = contacts.front();
    if (std::fabs(c.dist - first.dist) > kEps)
    {
        if (first.dist > c.dist)
        {
            contacts.clear();
            contacts.push_back(c);
        }
        return;
    }
    // Overlaps of equal depth don't accumulate; the one listed first stays.
    if (c.dist <= -kEps)
        return;
    for (const sCollision& listed : contacts)
        if (dot(listed.plane.normal, c.plane.normal) > kSameDirection)
            return;
    contacts.push_back(c);
}

bool QuIntOfSphAndTri(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float radius, const D3DXVECTOR3& t0,
                      const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const PhyPlane& plane,
                      const SFaceId& face, const std::vector<SFaceId>& ignore,
                      std::vector<sCollision>& contacts)
{
    for (const SFaceId& skip : ignore)
        if (skip == face)
            return false;
    const Touch t = sweep(start, end, radius, t0, t1, t2, plane);
    if (t.kind == 0)
        return false;
    // The result is true for a touched triangle even when its contact is dropped as farther away
    // or a duplicate.
    AddNearestContact(contacts, sCollision{face, t.plane, -1, t.dist, t.kind});
    return true;
}
} // namespace NCdDyn
