#pragma once
// Segment, triangle and box hit tests shared by the physics plug-in and the
// game's ground picking. A segment runs from p0 (t = 0) to p1 (t = 1). Boxes
// are axis-aligned (minimum and maximum corner, bounds included) or oriented:
// half extents and a matrix whose rows 1 to 3 are the unit, perpendicular
// axes and whose row 4 is the centre. Planes are n . x + d = 0 with a unit n.
//
// The parallel tolerance 1e-7 is compared in double precision, and a point
// counts as inside a triangle while none of its barycentric weights is below
// -1e-6 (so points on an edge are inside).
#include "d3dx9math.h"
#include "qfxgeometry_api.h"

// Barycentric weights of p in the 2D triangle (a, b, c): wA and wB are
// written when their pointers are given; true when the point is inside.
QFXGEOMETRY_API bool PointInTriangle2D(float px, float py, float ax, float ay, float bx, float by, float cx,
                                       float cy, float* wA = nullptr, float* wB = nullptr);

// The same for a point in the plane of the 3D triangle (t0, t1, t2) with
// normal n: the axis of n's largest component is dropped (x, then y, then z
// on ties) and the rest is the 2D test.
QFXGEOMETRY_API bool PointInTriangleProjected(const D3DXVECTOR3& point, const D3DXVECTOR3& t0,
                                              const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                                              const D3DXVECTOR3& n, float* wA = nullptr, float* wB = nullptr);

// The segment against the triangle (t0, t1, t2) in the plane (n, d). t is
// written once the segment crosses the plane, hit or not. A segment parallel
// to the plane never hits; with oneSided only segments entering through the
// front (n . (p1 - p0) < 0) count. u and v, when given, receive the weights of
// t0 and t1 at the hit.
QFXGEOMETRY_API bool Seg_Tri_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& t0,
                                 const D3DXVECTOR3& t1, const D3DXVECTOR3& t2, const D3DXVECTOR3& n, float d,
                                 float& t, bool oneSided, float* u, float* v);

// Whether the segment may touch the box: conservative, as a fast first test.
// A segment parallel to an axis that is not wholly beyond one face counts.
QFXGEOMETRY_API bool Seg_AABB_HitTest(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& boxMin,
                                      const D3DXVECTOR3& boxMax);

// Where the segment enters the box: t and the outward normal of the entry
// face (faces tried x, y, z). Only entry faces count, so a segment starting
// inside hits nothing, unless startInsideHits, which answers t = 0 and a zero
// normal. On a miss t and normal are left as they were.
QFXGEOMETRY_API bool Seg_AABB_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& boxMin,
                                  const D3DXVECTOR3& boxMax, D3DXVECTOR3& normal, float& t,
                                  bool startInsideHits);

// Seg_AABB_Hit in the box's own frame; the normal comes back in world
// orientation (no translation). On a miss t and normal are left alone.
QFXGEOMETRY_API bool Seg_OBB_Hit(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& halfSize,
                                 const D3DXMATRIX& box, float& t, D3DXVECTOR3& normal, bool startInsideHits);

// Whether the sphere touches or overlaps the oriented box (touching counts).
QFXGEOMETRY_API bool Sphere_OBB_Hit(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& halfSize,
                                    const D3DXMATRIX& box);
