#pragma once
// Crossings of lines, rays, segments and circles in the plane. Each returns
// nonzero on a hit. Functions with an out point write it as soon as the two
// lines are found not to be parallel, also when the crossing then lies off
// the ray or segment and the result is 0. Parallel means a denominator of
// exactly 0: there is no tolerance.
//
// Whether a crossing X lies on a ray or a segment is decided by sign bits,
// so +0 counts as positive and -0 as negative:
// - ray (origin O, direction D): sign(D) == sign(X - O) in x and in y;
// - segment A-B: sign(X - A) == sign(B - X) in x and in y.
// A crossing coordinate taken from an axis-parallel line is that line's own
// coordinate, so a crossing at a segment's end or along an axis-parallel
// segment passes these rules without rounding trouble.
#include "k3shape.h"
#include "qfxgeometry_api.h"

// The implicit line (a, b, c): a*x + b*y + c = 0.
QFXGEOMETRY_API int IntersectLineLine(const D3DVECTOR& l1, const D3DVECTOR& l2, D3DXVECTOR2& out);
// The implicit line l against the segment a-b.
QFXGEOMETRY_API int IntersectLineSegment(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DVECTOR& l,
                                         D3DXVECTOR2& out);
// The ray o + t*d (t >= 0) against the implicit line l.
QFXGEOMETRY_API int IntersectRadialLine(const D3DXVECTOR2& o, const D3DXVECTOR2& d, const D3DVECTOR& l,
                                        D3DXVECTOR2& out);
QFXGEOMETRY_API int IntersectRadialRadial(const D3DXVECTOR2& o1, const D3DXVECTOR2& d1, const D3DXVECTOR2& o2,
                                          const D3DXVECTOR2& d2, D3DXVECTOR2& out);
// The segment's ends come first, then the ray's origin and direction.
QFXGEOMETRY_API int IntersectRadialSegment(const D3DXVECTOR2& a, const D3DXVECTOR2& b, const D3DXVECTOR2& o,
                                           const D3DXVECTOR2& d, D3DXVECTOR2& out);
QFXGEOMETRY_API int IntersectSegmentSegment(const D3DXVECTOR2& a1, const D3DXVECTOR2& b1,
                                            const D3DXVECTOR2& a2, const D3DXVECTOR2& b2, D3DXVECTOR2& out);
// The infinite lines through p1, p2 and through p3, p4; 0 when they are
// parallel (or a pair of points coincides), else 1 with the crossing.
QFXGEOMETRY_API int IntersectLineLine(const D3DXVECTOR2& p1, const D3DXVECTOR2& p2, const D3DXVECTOR2& p3,
                                      const D3DXVECTOR2& p4, D3DXVECTOR2& out);

// Two parametric lines. 1: they cross at l1.origin + t1*l1.direction ==
// l2.origin + t2*l2.direction (t1, t2 written when not null). Lines whose
// directions are parallel within a relative 1e-6 on the squared sine give 0
// when apart and 2 when they are the same line; nothing is written then.
QFXGEOMETRY_API int IntersectLineLine(const K3Line2& l1, const K3Line2& l2, float* t1, float* t2);

// The line's parameters of its crossings with the circle, the larger first
// in out->x. 0: no crossing (or a line without direction); 1: a tangent (both
// parameters equal); 2: two crossings.
QFXGEOMETRY_API int IntersectCircleLine(const K3Circle2& circle, const K3Line2& line, K3Vector2* out);

// The sides of the rectangle x in [left, right], y in [top, bottom] (y grows
// downwards, as on screen). Side 0 runs from (left, top) to (left, bottom),
// side 2 from (right, top) to (right, bottom).
enum RECTANGLE_SIDE
{
    RECTANGLE_SIDE_LEFT = 0,
    RECTANGLE_SIDE_TOP = 1,
    RECTANGLE_SIDE_RIGHT = 2,
    RECTANGLE_SIDE_BOTTOM = 3,
    RECTANGLE_SIDE_NONE = 4,
};

// The side that the ray o + t*d (t >= 0) crosses first, that is nearest to
// its origin, with out set to the crossing; sides crossed at the same
// distance (a corner) go to the lower side number. RECTANGLE_SIDE_NONE and
// out untouched when the ray crosses no side.
QFXGEOMETRY_API RECTANGLE_SIDE IntersectRadialRectangle(const D3DXVECTOR2& o, const D3DXVECTOR2& d,
                                                        float left, float top, float right, float bottom,
                                                        D3DXVECTOR2& out);
