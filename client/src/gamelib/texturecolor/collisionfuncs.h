#pragma once
// The game library's own family of small geometry and colour routines that
// sit beside the ground picking. The segment, triangle and box tests the
// ground pick itself runs (Seg_Tri_Hit, Seg_AABB_HitTest, Seg_AABB_Hit,
// Seg_OBB_Hit, Sphere_OBB_Hit, PointInTriangle2D, PointInTriangleProjected)
// come from the geometry library (segmenthit.h), one implementation shared
// with the physics plug-in. Everything here is single precision except the
// colour pair, which computes in double.
//
// None of these is exported: the physics plug-in has routines of the same
// names, and the two must never bind to each other when both are loaded.
#include <cstdint>

#include "d3dx9math.h"
#include "segmenthit.h"

#define KSC_INTERNAL __attribute__((visibility("hidden")))

// An oriented box is its half extents and a matrix whose rows 1 to 3 are its
// axes and whose row 4 is its centre.
KSC_INTERNAL bool Seg_OBB_HitTest(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& half,
                                  const D3DXMATRIX& box);
// True when a corner of the triangle lies in the box (bounds included); a
// triangle crossing the box with all corners outside is not found.
KSC_INTERNAL bool Tri_AABB_Test(const D3DXVECTOR3& min, const D3DXVECTOR3& max, const D3DXVECTOR3& p0,
                                const D3DXVECTOR3& p1, const D3DXVECTOR3& p2);
// Separating axes: the three axes of each box and their nine cross products.
KSC_INTERNAL bool OBB_OBB_Test(const D3DXVECTOR3& halfA, const D3DXMATRIX& boxA, const D3DXVECTOR3& halfB,
                               const D3DXMATRIX& boxB);
// Two-sided ray and triangle: t along dir, u and v the weights of p1 and p2.
KSC_INTERNAL bool Seg_Tri_Intersect(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& p0,
                                    const D3DXVECTOR3& p1, const D3DXVECTOR3& p2, float& t, float& u, float& v);
// Where the segment enters the sphere (t 0 when it starts inside).
KSC_INTERNAL bool Seg_Sphere_Hit(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& centre,
                                 float radius, float& t);
// As Seg_Sphere_Hit, with the point nearest the centre on the segment and the
// depth of the sphere at that point.
KSC_INTERNAL bool Seg_Sphere_HitPoint(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR3& centre,
                                      float radius, float& t, D3DXVECTOR3& point, float& depth);
// The cylinder about the y axis from y = 0 to height: the segment's parameter
// range inside it.
KSC_INTERNAL bool Seg_YCylinder_Hit(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float radius, float height,
                                    float& t0, float& t1);
KSC_INTERNAL bool AlwaysFalse();
KSC_INTERNAL D3DXVECTOR3 Direction(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
KSC_INTERNAL float YawBetween(const D3DXVECTOR3& from, const D3DXVECTOR3& to);
// a: angle from the y axis; b: heading in the x-z plane.
KSC_INTERNAL void DirectionToAngles(const D3DXVECTOR3& dir, float& a, float& b);
// A matrix whose x axis points from `from` to `to` (its length when scale is
// set) and whose translation is `from`.
KSC_INTERNAL void AlignMatrixToDirection(D3DXMATRIX& out, const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                                         bool scale);
KSC_INTERNAL void QuatFromTo(D3DXQUATERNION& out, const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// The rotation from a to 2h - a for the unit half vector h.
KSC_INTERNAL void QuatFromHalfVector(D3DXQUATERNION& out, const D3DXVECTOR3& a, const D3DXVECTOR3& h);
KSC_INTERNAL void RotateAboutY(D3DXVECTOR3& out, const D3DXVECTOR3& v, float angle);
// Squared distance from the point to the segment start + t dir, t in [0, 1];
// t within 0.00001 of an end snaps to it.
KSC_INTERNAL float PointSegmentDistanceSq(const D3DXVECTOR3& point, const D3DXVECTOR3& start,
                                          const D3DXVECTOR3& dir, float& t);
// The world bounds of an oriented box given as 16 floats (rows).
KSC_INTERNAL void BoxToAabb(const float* matrix, const D3DXVECTOR3& half, D3DXVECTOR3& min, D3DXVECTOR3& max);
// Hue on 0..239, saturation and lightness on 0..240; red in the low byte.
KSC_INTERNAL uint32_t HslToRgb(float hue, float saturation, float lightness);
// Red in bits 16-23 (the opposite order of HslToRgb), hue out on 0..240;
// returns the lightness.
KSC_INTERNAL int RgbToHsl(uint32_t colour, int& hue, int& saturation, int& lightness);
