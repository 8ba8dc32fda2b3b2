#pragma once
// Distances between points, lines, rays, segments and planes, with the
// parameters of the closest points. All but DistancePointPlane and
// xPointLineSquareDistance return the squared distance. A K3Line3 is a line
// (any t) or a ray (t >= 0) as the function's name says, with points
// origin + t*direction; a K3Segment3 has the points start + t*(end - start),
// 0 <= t <= 1. Parameter pointers may be null.
#include "k3shape.h"
#include "qfxgeometry_api.h"

// A direction shorter than 1e-3 makes the line its origin point (t = 0).
QFXGEOMETRY_API float DistanceSquaredPointLine(const D3DVECTOR& p, const K3Line3& line, float* t);
QFXGEOMETRY_API float DistanceSquaredPointRay(const D3DVECTOR& p, const K3Line3& ray, float* t);
QFXGEOMETRY_API float DistanceSquaredPointSegment(const D3DVECTOR& p, const K3Segment3& segment, float* t);
// The signed plane value at p; foot receives p - value*(a, b, c), the foot of
// the perpendicular when the normal has unit length.
QFXGEOMETRY_API float DistancePointPlane(const D3DVECTOR& p, const D3DXPLANE& plane, D3DVECTOR* foot);

// Two primitives: t1 on the first, t2 on the second. A primitive without
// extent (a segment whose ends coincide, a line or ray with a zero direction)
// is taken as its start point with parameter 0.
QFXGEOMETRY_API float DistanceSquaredLineLine(const K3Line3& l1, const K3Line3& l2, float* t1, float* t2);
QFXGEOMETRY_API float DistanceSquaredLineSegment(const K3Line3& line, const K3Segment3& segment, float* t1,
                                                 float* t2);
QFXGEOMETRY_API float DistanceSquaredLineRay(const K3Line3& line, const K3Line3& ray, float* t1, float* t2);
QFXGEOMETRY_API float DistanceSquaredSegmentSegment(const K3Segment3& s1, const K3Segment3& s2, float* t1,
                                                    float* t2);
QFXGEOMETRY_API float DistanceSquaredSegmentRay(const K3Segment3& segment, const K3Line3& ray, float* t1,
                                                float* t2);
QFXGEOMETRY_API float DistanceSquaredRayRay(const K3Line3& r1, const K3Line3& r2, float* t1, float* t2);

// The distance itself, not squared, from p to the infinite line through a
// and b; the distance to a when a and b coincide.
QFXGEOMETRY_API float xPointLineSquareDistance(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b);
