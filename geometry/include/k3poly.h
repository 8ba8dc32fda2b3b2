#pragma once
// A planar polygon: a closed, ordered list of vertices and the plane they lie
// in. Vertices running counter-clockwise seen from the side the normal points
// to have the inside of their edges on the left. The plane follows the
// vertices only through UpdatePlane, UpdatePlaneFast, the constructors from
// vertices, AddVertex with its update flag, Mirror and copying.
#include <vector>

#include "k3shape.h"
#include "qfxgeometry_api.h"

// How a polygon lies against a plane, with a tolerance of 1e-6.
enum PLANE_CLASSIFY_TYPE
{
    PLANE_ON = 0,       // every vertex within the tolerance, or no vertex at all
    PLANE_FRONT = 1,    // some vertex in front, none behind
    PLANE_BACK = 2,     // some vertex behind, none in front
    PLANE_SPANNING = 3, // vertices on both sides
};

class QFXGEOMETRY_API K3Poly
{
public:
    D3DXPLANE plane;
    std::vector<K3Vector3> vertices;

    // No vertices and the plane (0, 0, 0, 0).
    K3Poly();
    // Copies the vertices, then UpdatePlane. A negative count or a null
    // array gives no vertices.
    K3Poly(const K3Vector3* points, int count);
    explicit K3Poly(const std::vector<K3Vector3>& points);
    K3Poly(const K3Poly& other) = default;
    K3Poly& operator=(const K3Poly& other) = default;

    // Removes the vertices; the plane stays.
    void Clear();
    // Appends vertices without touching the plane.
    void __AddVertex(const K3Vector3* points, int count);
    void AddVertex(const K3Vector3& point, int update);
    void AddVertex(float x, float y, float z, int update);

    // The plane through the first three vertices.
    void UpdatePlaneFast();
    // The plane through the first vertex with the average of the normals of
    // the triangles (v[c], v[c+1], v[c+2]), each normalised unless shorter
    // than 1e-6; the average itself is not normalised again.
    void UpdatePlane();
    // The same polygon seen from the other side: the whole plane negated,
    // so that it still holds the vertices, and the vertices reversed.
    void Mirror();
    void GetMirrorPoly(K3Poly& out) const;

    // 1 when the point lies within 1e-6 of the plane and inside or on every
    // edge. IsInPoly skips the plane test: the point is in effect projected
    // along the normal. Both are 0 with fewer than 3 vertices.
    int IsIn(const D3DVECTOR& point) const;
    int IsInPoly(const D3DVECTOR& point) const;

    PLANE_CLASSIFY_TYPE Classify(const D3DXPLANE& against) const;
    // The same with the plane x = value (y, z): the vertex's coordinate minus
    // the value as the plane value.
    PLANE_CLASSIFY_TYPE ClassifyX(float x) const;
    PLANE_CLASSIFY_TYPE ClassifyY(float y) const;
    PLANE_CLASSIFY_TYPE ClassifyZ(float z) const;

    // Half the sum over the fan triangles of |x + y + z| of their cross
    // products: the area for a polygon perpendicular to an axis, not in
    // general. Callers that need the true area of a slanted polygon must not
    // use it.
    float CalcArea() const;
    // The average of the vertices; the origin for a polygon without any.
    K3Vector3 GetCenter() const;
    // 1 when no turn goes against the turn at the first vertex; straight
    // runs pass, and 3 or fewer vertices are convex.
    int IsConvex() const;

    // Splits by a plane into the part in front (value >= 0) and behind
    // (value <= 0). Crossing points join both pieces; a vertex exactly on
    // the plane joins each piece once. A piece left with fewer than 3
    // vertices is emptied, else it gets its plane by UpdatePlane. Nothing
    // happens when front and back are the same object; this polygon may be
    // one of them.
    void SplitByPlane(const D3DXPLANE& by, K3Poly& front, K3Poly& back) const;
    void SplitFrontByPlane(const D3DXPLANE& by, K3Poly& out) const;
    void SplitBackByPlane(const D3DXPLANE& by, K3Poly& out) const;
};

// The line (any t), ray (t >= 0) or segment (0 <= t <= 1 from start to end)
// against the polygon: a hit on its plane (not parallel within 1e-6) at a
// point inside its edges. IntersectsPolyLine writes t on every plane hit,
// inside or not; the others write only on success.
QFXGEOMETRY_API int IntersectsPolyLine(const K3Poly& poly, const K3Line3& line, float* t, D3DVECTOR* point);
QFXGEOMETRY_API int IntersectsPolyRadial(const K3Poly& poly, const K3Line3& ray, float* t, D3DVECTOR* point);
QFXGEOMETRY_API int IntersectsPolySegment(const K3Poly& poly, const K3Segment3& segment, D3DVECTOR* point);
