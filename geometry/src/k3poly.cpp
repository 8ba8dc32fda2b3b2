// Planar polygons: plane building, point tests, classification, splitting
// and the line, ray and segment hits.
#include "k3poly.h"

#include <algorithm>
#include <cmath>

#include "k3intersect.h"

namespace
{

// Keeps a polygon as an ordered vertex list with a plane derived from it, and answers point, side,
// split and hit queries. The plane is stored, not computed on demand, so it must be refreshed
// after vertices change and before a query that reads it. Splitting measures vertices against the
// cutting plane, walks the outline once and rebuilds the plane of each requested piece. The hit
// tests first meet the stored plane through IntersectPlaneLine, then pass the point to IsInPoly.
constexpr float kOnPlane = 0.000001f;

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// Vertices within kOnPlane of zero count for neither side, so values 0, 0, 2 give PLANE_FRONT and
// 0, 2, -3 give PLANE_SPANNING. An empty list gives PLANE_ON.
template <typename Value> PLANE_CLASSIFY_TYPE ClassifyBy(const std::vector<K3Vector3>& vertices, Value value)
{
    bool front = false;
    bool back = false;
    for (const K3Vector3& v : vertices)
    {
        const float d = value(v);
        if (d > kOnPlane)
            front = true;
        else if (d < -kOnPlane)
            back = true;
    }
    if (front && back)
        return PLANE_SPANNING;
    if (front)
        return PLANE_FRONT;
    if (back)
        return PLANE_BACK;
    return PLANE_ON;
}

// Where the edge from a to b (plane values da, db) meets the plane. An end
// on the plane is taken as it stands rather than recomputed, so that the
// same vertex reached from its two edges compares equal; an edge lying in
// the plane gives its end.
K3Vector3 EdgeCrossing(const D3DXPLANE& by, const K3Vector3& a, float da, const K3Vector3& b, float db)
{
    if (db == 0.0f)
        return b;
    if (da == 0.0f)
        return a;
    D3DXVECTOR3 hit;
    if (!D3DXPlaneIntersectLine(&hit, &by, &a, &b))
        return b;
    return K3Vector3(hit);
}

// A piece with fewer than 3 vertices is no polygon.
void Finish(K3Poly* piece)
{
    if (!piece)
        return;
    if (piece->vertices.size() < 3)
        piece->Clear();
    else
        piece->UpdatePlane();
}

// Splits src into the pieces that are asked for (either may be null). The
// pieces must not be src.
void Split(const K3Poly& src, const D3DXPLANE& by, K3Poly* front, K3Poly* back)
{
    if (front)
        front->Clear();
    if (back)
        back->Clear();
    const std::vector<K3Vector3>& v = src.vertices;
    const size_t n = v.size();
    // The pieces are already empty here, and the code below reads d[0], which needs at least one
    // vertex.
    if (n == 0)
        return;

    std::vector<float> d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = D3DXPlaneDotCoord(&by, &v[i]);

    const auto add = [](K3Poly* piece, const K3Vector3& p)
    {
        if (piece)
            piece->vertices.push_back(p);
    };
    // A vertex on the plane is also the crossing point of both its edges;
    // it goes into each piece once, not once per edge.
    const auto addCrossing = [](K3Poly* piece, const K3Vector3& p, bool closing)
    {
        if (!piece)
            return;
        std::vector<K3Vector3>& out = piece->vertices;
        if (!out.empty() && (out.back() == p || (closing && out.front() == p)))
            return;
        out.push_back(p);
    };
    // A first vertex exactly on the plane starts both pieces. Zero is tested exactly here, without
    // the kOnPlane tolerance used by ClassifyBy.
    if (d[0] >= 0.0f)
        add(front, v[0]);
    if (d[0] <= 0.0f)
        add(back, v[0]);
    // Edges from v[i-1] to v[i], the closing edge last (i == n).
    for (size_t i = 1; i <= n; ++i)
    {
        const size_t prev = i - 1;
        const size_t cur = i % n;
        // The product is zero or negative when the ends lie on opposite sides or one touches the
        // plane. For a square with corners (0,0), (2,0), (2,2), (0,2) cut at x = 1, d is -1, 1, 1,
        // -1: the edges i = 1 and i = 3 add (1,0) and (1,2) to both pieces, and each piece ends
        // with four vertices.
        if (d[prev] * d[cur] <= 0.0f)
        {
            const K3Vector3 cross = EdgeCrossing(by, v[prev], d[prev], v[cur], d[cur]);
            addCrossing(front, cross, i == n);
            addCrossing(back, cross, i == n);
        }
        // The closing edge ends at v[0], which was placed before the loop. A vertex with d[i]
        // equal to 0 is skipped below because EdgeCrossing has just returned it for both pieces.
        if (i < n)
        {
            if (d[i] > 0.0f)
                add(front, v[i]);
            else if (d[i] < 0.0f)
                add(back, v[i]);
        }
    }
    Finish(front);
    Finish(back);
}

} // namespace

K3Poly::K3Poly() : plane(0.0f, 0.0f, 0.0f, 0.0f) {}

K3Poly::K3Poly(const K3Vector3* points, int count) : plane(0.0f, 0.0f, 0.0f, 0.0f)
{
    // With fewer than three points the plane keeps its zero value, since UpdatePlane then returns
    // early.
    __AddVertex(points, count);
    UpdatePlane();
}

K3Poly::K3Poly(const std::vector<K3Vector3>& points) : plane(0.0f, 0.0f, 0.0f, 0.0f), vertices(points)
{
    UpdatePlane();
}

// Leaves the plane as it was; only a later update with three or more vertices replaces it.
void K3Poly::Clear()
{
    vertices.clear();
}

// Appends without touching the plane, so the caller must update it. The points must not lie inside
// this polygon's own vector, because inserting a vector's own range into itself is undefined.
void K3Poly::__AddVertex(const K3Vector3* points, int count)
{
    if (!points || count <= 0)
        return;
    vertices.insert(vertices.end(), points, points + count);
}

// Passing 0 for update saves recomputing the plane for each vertex while an outline is being
// built; the last call, or UpdatePlane, must then bring it up to date.
void K3Poly::AddVertex(const K3Vector3& point, int update)
{
    vertices.push_back(point);
    if (update)
        UpdatePlane();
}

void K3Poly::AddVertex(float x, float y, float z, int update)
{
    AddVertex(K3Vector3(x, y, z), update);
}

// Looks at the first three vertices only, so it suits outlines whose first corner turns the same
// way as the whole; UpdatePlane has no such need.
void K3Poly::UpdatePlaneFast()
{
    if (vertices.size() < 3)
        return;
    D3DXPlaneFromPoints(&plane, &vertices[0], &vertices[1], &vertices[2]);
}

void K3Poly::UpdatePlane()
{
    const size_t n = vertices.size();
    if (n < 3)
        return;
    // The area-weighted normal of the whole outline (Newell's sums, taken
    // relative to the first vertex for precision). Triangles of consecutive
    // vertices of a concave polygon turn both ways, so their average is
    // shorter than 1 and can even point the wrong way.
    D3DXVECTOR3 area(0.0f, 0.0f, 0.0f);
    float extent = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3 a = vertices[i] - vertices[0];
        const D3DXVECTOR3 b = vertices[(i + 1) % n] - vertices[0];
        // For the unit square (0,0), (1,0), (1,1), (0,1) in the xy plane the sums give (0,0,2):
        // the length is twice the area and the direction follows the winding.
        area.x += (a.y - b.y) * (a.z + b.z);
        area.y += (a.z - b.z) * (a.x + b.x);
        area.z += (a.x - b.x) * (a.y + b.y);
        extent = std::max(extent, D3DXVec3LengthSq(&a));
    }
    const float areaLength = D3DXVec3Length(&area);
    // extent is a squared distance, the same unit as an area, so the limit works alike for tiny
    // and huge polygons. Sums that overflowed also go on to the fallback.
    if (areaLength > 0.000001f * extent && std::isfinite(areaLength))
    {
        const D3DXVECTOR3 normal = area / areaLength;
        D3DXPlaneFromPointNormal(&plane, &vertices[0], &normal);
        return;
    }
    // No area (the vertices lie on one line): the average of the triangles.
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (size_t c = 0; c + 2 < n; ++c)
    {
        D3DXVECTOR3 normal = Cross(vertices[c + 1] - vertices[c], vertices[c + 2] - vertices[c]);
        const float len = D3DXVec3Length(&normal);
        if (len >= 0.000001f)
            normal /= len;
        sum += normal;
    }
    const D3DXVECTOR3 average = sum / static_cast<float>(n - 2);
    D3DXPlaneFromPointNormal(&plane, &vertices[0], &average);
}

// Both steps belong together: IsInPoly expects the winding to agree with the plane normal, and
// changing just one would make it reject inner points.
void K3Poly::Mirror()
{
    plane = -plane;
    std::reverse(vertices.begin(), vertices.end());
}

void K3Poly::GetMirrorPoly(K3Poly& out) const
{
    if (&out != this)
        out = *this;
    out.Mirror();
}

// The distance limit holds in world units only while the plane normal has unit length.
int K3Poly::IsIn(const D3DVECTOR& point) const
{
    if (vertices.size() < 3)
        return 0;
    const D3DXVECTOR3 p(point);
    if (std::fabs(D3DXPlaneDotCoord(&plane, &p)) > kOnPlane)
        return 0;
    return IsInPoly(point);
}

// Tests the point against the inner side of each edge, which describes the polygon only if it is
// convex. Points on an edge count as in, and an offset along the normal has no effect, so a point
// off the plane is judged by its projection.
int K3Poly::IsInPoly(const D3DVECTOR& point) const
{
    const size_t n = vertices.size();
    if (n < 3)
        return 0;
    const D3DXVECTOR3 p(point);
    const D3DXVECTOR3 normal(plane.a, plane.b, plane.c);
    for (size_t i = 0; i < n; ++i)
    {
        const D3DXVECTOR3& from = vertices[i];
        const D3DXVECTOR3& to = vertices[(i + 1) % n];
        // For an edge from (0,0) to (1,0), normal +z and p = (0.5,0.5), the value is 0.5, so p is
        // on the inner side.
        if (Dot(normal, Cross(p - to, from - to)) < 0.0f)
            return 0;
    }
    return 1;
}

PLANE_CLASSIFY_TYPE K3Poly::Classify(const D3DXPLANE& against) const
{
    return ClassifyBy(vertices, [&](const K3Vector3& v) { return D3DXPlaneDotCoord(&against, &v); });
}

PLANE_CLASSIFY_TYPE K3Poly::ClassifyX(float x) const
{
    return ClassifyBy(vertices, [x](const K3Vector3& v) { return v.x - x; });
}

PLANE_CLASSIFY_TYPE K3Poly::ClassifyY(float y) const
{
    return ClassifyBy(vertices, [y](const K3Vector3& v) { return v.y - y; });
}

PLANE_CLASSIFY_TYPE K3Poly::ClassifyZ(float z) const
{
    return ClassifyBy(vertices, [z](const K3Vector3& v) { return v.z - z; });
}

float K3Poly::CalcArea() const
{
    const size_t n = vertices.size();
    if (n < 3)
        return 0.0f;
    float total = 0.0f;
    for (size_t i = 1; i + 1 < n; ++i)
    {
        const D3DXVECTOR3 c = Cross(vertices[i] - vertices[0], vertices[i + 1] - vertices[0]);
        total += std::fabs(c.x + c.y + c.z);
    }
    return total * 0.5f;
}

// This is the mean of the vertices, not the centroid of the area: extra vertices along one edge
// pull it towards that edge.
K3Vector3 K3Poly::GetCenter() const
{
    if (vertices.empty())
        return K3Vector3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 sum(0.0f, 0.0f, 0.0f);
    for (const K3Vector3& v : vertices)
        sum += v;
    return K3Vector3(sum / static_cast<float>(vertices.size()));
}

int K3Poly::IsConvex() const
{
    const size_t n = vertices.size();
    if (n <= 3)
        return 1;
    const std::vector<K3Vector3>& v = vertices;
    // The turn at v[0] sets the expected direction. Comparing by dot product needs no plane, and
    // straight corners give 0 and pass.
    const D3DXVECTOR3 reference = Cross(v[0] - v[n - 1], v[1] - v[0]);
    for (size_t i = 1; i < n; ++i)
    {
        const D3DXVECTOR3 turn = Cross(v[i] - v[i - 1], v[(i + 1) % n] - v[i]);
        if (Dot(turn, reference) < 0.0f)
            return 0;
    }
    return 1;
}

void K3Poly::SplitByPlane(const D3DXPLANE& by, K3Poly& front, K3Poly& back) const
{
    // One object cannot hold both pieces, so the call leaves it unchanged.
    if (&front == &back)
        return;
    if (&front == this || &back == this)
    {
        // Split clears its outputs before reading the source, so a polygon that is also an output
        // must be copied first.
        const K3Poly copy(*this);
        Split(copy, by, &front, &back);
        return;
    }
    Split(*this, by, &front, &back);
}

void K3Poly::SplitFrontByPlane(const D3DXPLANE& by, K3Poly& out) const
{
    if (&out == this)
    {
        const K3Poly copy(*this);
        Split(copy, by, &out, nullptr);
        return;
    }
    Split(*this, by, &out, nullptr);
}

void K3Poly::SplitBackByPlane(const D3DXPLANE& by, K3Poly& out) const
{
    if (&out == this)
    {
        const K3Poly copy(*this);
        Split(copy, by, nullptr, &out);
        return;
    }
    Split(*this, by, nullptr, &out);
}

// t goes to the plane test before the polygon is checked, so a result of 0 does not promise that t
// is untouched; point is written only on a hit.
int IntersectsPolyLine(const K3Poly& poly, const K3Line3& line, float* t, D3DVECTOR* point)
{
    D3DVECTOR hit;
    if (!IntersectPlaneLine(poly.plane, line, t, &hit))
        return 0;
    if (!poly.IsInPoly(hit))
        return 0;
    if (point)
        *point = hit;
    return 1;
}

int IntersectsPolyRadial(const K3Poly& poly, const K3Line3& ray, float* t, D3DVECTOR* point)
{
    float tt;
    D3DVECTOR hit;
    // The order matters: tt and hit are read only after the plane test succeeds. A negative tt
    // lies behind the ray's origin.
    if (!IntersectPlaneLine(poly.plane, ray, &tt, &hit) || tt < 0.0f || !poly.IsInPoly(hit))
        return 0;
    if (t)
        *t = tt;
    if (point)
        *point = hit;
    return 1;
}

int IntersectsPolySegment(const K3Poly& poly, const K3Segment3& segment, D3DVECTOR* point)
{
    K3Line3 line;
    line.origin = segment.start;
    // The direction is left unnormalised so that t runs from 0 at the start to 1 at the end; a
    // plane three quarters of the way along gives 0.75.
    line.direction = K3Vector3(segment.end - segment.start);
    float t;
    D3DVECTOR hit;
    if (!IntersectPlaneLine(poly.plane, line, &t, &hit) || t < 0.0f || t > 1.0f || !poly.IsInPoly(hit))
        return 0;
    if (point)
        *point = hit;
    return 1;
}
