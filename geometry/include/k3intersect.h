#pragma once
// Whether two 3D primitives meet and, where asked, where. Inputs come by
// reference; outputs go through pointers, any of which may be null; every
// test returns nonzero on a hit. A K3Line3 holds an origin O and a direction
// D with points O + t*D, so t counts in lengths of D.
#include "k3box.h"
#include "k3shape.h"
#include "qfxgeometry_api.h"

// Planes and lines.

// The whole line (any t) against the plane. 0 when the normal and the
// direction are perpendicular within 1e-6; otherwise t and the point.
QFXGEOMETRY_API int IntersectPlaneLine(const D3DXPLANE& plane, const K3Line3& line, float* t,
                                       D3DVECTOR* point);
// The same without tolerance: only an exactly parallel line gives 0.
QFXGEOMETRY_API int IntersectPlaneLine_PN(D3DVECTOR* point, const D3DXPLANE& plane, const D3DVECTOR& origin,
                                          const D3DVECTOR& direction);
// The plane's signed value a*x + b*y + c*z + d at the point.
QFXGEOMETRY_API float PointPlaneDistance(const D3DVECTOR& p, const D3DXPLANE& plane);
// The sign of p . (a x b) turned round: 1 when negative, -1 when positive.
QFXGEOMETRY_API int WhichSide3D(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b);
// The point common to three planes; 0 when their normals are dependent.
QFXGEOMETRY_API int IntersectPlane3(const D3DXPLANE& p1, const D3DXPLANE& p2, const D3DXPLANE& p3,
                                    D3DVECTOR* point);
// The line common to two planes: its point nearest the origin and the
// direction n1 x n2 (not normalised). 0 when the normals are parallel.
QFXGEOMETRY_API int IntersectPlane2(const D3DXPLANE& p1, const D3DXPLANE& p2, D3DVECTOR* point,
                                    D3DVECTOR* direction);

// Triangles. A hit is (1 - u - v)*v0 + u*v1 + v*v2 = O + t*D; both faces
// count and t may be negative (the whole line).

// Rejects a determinant below 1e-4 in size. u and v may be left holding
// unscaled partial values when the test fails.
QFXGEOMETRY_API int IntersectTriangleLine(const D3DVECTOR& origin, const D3DVECTOR& direction,
                                          const D3DVECTOR& v0, const D3DVECTOR& v1, const D3DVECTOR& v2,
                                          float* u, float* v, float* t);
// Mesh picking: rejects a determinant within 1e-6 of zero and writes uv and
// t only on a hit.
QFXGEOMETRY_API int IntersectTriangleLine(const D3DVECTOR& v0, const D3DVECTOR& v1, const D3DVECTOR& v2,
                                          const K3Line3& line, K3Vector2* uv, float* t);
// The same test compiled into the caller, for loops over a whole mesh
// (line picking), where a call per triangle costs as much as the test and
// almost every triangle fails at its first bound, so testing step by step
// wins. Scattered single tests do better with the branch-free form above.
// Same values, same answers.
inline int IntersectTriangleLineInline(const D3DVECTOR& v0, const D3DVECTOR& v1, const D3DVECTOR& v2,
                                       const K3Line3& line, K3Vector2* uv, float* t)
{
    // Component by component, in the order of the vector helpers (cross,
    // then dot left to right), so the values are those of the other form;
    // loading each float on its own keeps the corners out of memory
    // copies, which cost more than the test itself.
    const float dx = line.direction.x, dy = line.direction.y, dz = line.direction.z;
    const float ax = v0.x, ay = v0.y, az = v0.z;
    const float e1x = v1.x - ax, e1y = v1.y - ay, e1z = v1.z - az;
    const float e2x = v2.x - ax, e2y = v2.y - ay, e2z = v2.z - az;
    const float px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
    const float signedDet = e1x * px + e1y * py + e1z * pz;
    if (signedDet > -0.000001f && signedDet < 0.000001f)
        return 0;
    const bool front = signedDet > 0.0f;
    const float ox = line.origin.x, oy = line.origin.y, oz = line.origin.z;
    const float sx = front ? ox - ax : ax - ox, sy = front ? oy - ay : ay - oy, sz = front ? oz - az : az - oz;
    const float det = front ? signedDet : -signedDet;
    const float u = sx * px + sy * py + sz * pz;
    if (u < 0.0f || u > det)
        return 0;
    const float qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
    const float v = dx * qx + dy * qy + dz * qz;
    if (v < 0.0f || u + v > det)
        return 0;
    const float inv = 1.0f / det;
    if (uv)
        *uv = K3Vector2(u * inv, v * inv);
    if (t)
        *t = (e2x * qx + e2y * qy + e2z * qz) * inv;
    return 1;
}
QFXGEOMETRY_API int IsIntersectTriangleLine(const D3DVECTOR& origin, const D3DVECTOR& direction,
                                            const D3DVECTOR& v0, const D3DVECTOR& v1, const D3DVECTOR& v2);

// The column x^2 + z^2 = r^2 about the y axis, and the cylinder of it from
// y = 0 to y = h closed by two caps. A line parallel to y never hits.

// The two line parameters of the crossings with the column, ascending.
QFXGEOMETRY_API int IntersectsYColumnLine(float r, const K3Line3& line, K3Vector2* out);
// The nearest hit on the side or a cap: any t for the line, t >= 0 for the
// ray, 0 <= t <= 1 for the segment (direction = end - start).
QFXGEOMETRY_API int IntersectsYCylinderLine(float r, float h, const K3Line3& line, float* t,
                                            K3Vector3* point);
QFXGEOMETRY_API int IntersectsYCylinderRay(float r, float h, const K3Line3& ray, float* t, K3Vector3* point);
QFXGEOMETRY_API int IntersectsYCylinderSegment(float r, float h, const K3Line3& segment, float* t,
                                               K3Vector3* point);

// Spheres. Touching counts as meeting.

QFXGEOMETRY_API int IntersectsSpherePoint(const K3Sphere& sphere, const D3DVECTOR& point);
// roots: the two line parameters, the larger first. A line without direction
// gives 0.
QFXGEOMETRY_API int IntersectsSphereLine(const K3Sphere& sphere, const K3Line3& line, K3Vector2* roots);
QFXGEOMETRY_API int IntersectsSphereRay(const K3Sphere& sphere, const D3DVECTOR& origin,
                                        const D3DVECTOR& direction);
// 1 when the segment crosses the sphere's surface; a segment wholly inside
// gives 0.
QFXGEOMETRY_API int IntersectsSphereSegment(const K3Sphere& sphere, const K3Segment3& segment);
QFXGEOMETRY_API int IntersectsSphereSphere(const K3Sphere& a, const K3Sphere& b);
// Against the box's bounding sphere (its centre and radius).
QFXGEOMETRY_API int IntersectsSphereSphere(const K3Sphere& a, const K3RadiusBox3& b);
QFXGEOMETRY_API int IntersectsSpherePlane(const K3Sphere& sphere, const D3DXPLANE& plane);
// The sphere against the box itself: the distance from the centre to the
// nearest point of the box is at most r. An empty box meets nothing.
QFXGEOMETRY_API int IntersectsSphereBox(const K3Sphere& sphere, const K3Box3& box);
QFXGEOMETRY_API int IntersectsSphereBox(const K3Sphere& sphere, const K3RadiusBox3& box);

// Boxes. Faces count as inside.

QFXGEOMETRY_API int IntersectsBoxPoint(const K3Box3& box, const D3DVECTOR& point);
QFXGEOMETRY_API int IntersectsBoxBox(const K3Box3& a, const K3Box3& b);
// 0 when all eight corners lie strictly on one side of the plane.
QFXGEOMETRY_API int IntersectsBoxPlane(const K3Box3& box, const D3DXPLANE& plane);
// The slab test of the ray origin + t*direction (t >= 0) against the box. t
// receives the entry distance, or the exit distance when the origin is
// inside.
QFXGEOMETRY_API int K3_BoxBoundProbe(const float min[3], const float max[3], const float origin[3],
                                     const float direction[3], float* t);
// The same after a quick miss on the box's bounding sphere.
QFXGEOMETRY_API int K3_BoxBoundProbe(const K3RadiusBox3& box, const float origin[3], const float direction[3],
                                     float* t);
// 1 when the segment crosses the box's surface; a segment wholly inside
// gives 0.
QFXGEOMETRY_API int IntersectsBoxSegment(const K3Box3& box, const D3DVECTOR& start, const D3DVECTOR& end);
