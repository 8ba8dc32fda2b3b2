#pragma once
// The plug-in's internal geometry: the angle constants of its start, the
// point in triangle test of the octree queries, the contact collector of the
// swept-sphere test, and the box, capsule and segment proximity tests of hit
// detection. None of it is exported.
#include <vector>

#include "collisiontypes.h"
#include "d3dx9math.h"
#include "sbox.h"

// cos 120 and cos 30 degrees in single precision, computed by the start
// (-0.50000026 and 0.86602528): ground and ceiling thresholds.
extern float kCos120;
extern float kCos30;

// A point in the triangle's plane inside the triangle (the dominant axis of n
// dropped; barycentric weights may be down to -1e-6).
bool Pnt_Tri_Inside(const D3DXVECTOR3& point, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                    const D3DXVECTOR3& t2, const D3DXVECTOR3& n);

namespace NCdDyn
{
// Keeps contacts at the nearest distance (within 1e-5) with pairwise distinct
// normals: a nearer record empties the list, a farther one is dropped, and of
// embedded records at one depth only the first stays.
void AddNearestContact(std::vector<sCollision>& contacts, const sCollision& c);
} // namespace NCdDyn

// a x b.
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
// Rescales v to unit length only when its squared length is 2e-5 or more
// away from 1.
void NormalizeIfNeeded(D3DXVECTOR3& v);

// Separating-axis test over the 15 axes; touching counts as overlap.
bool OBB_Overlap(const D3DXMATRIX& a, const D3DXVECTOR3& halfA, const D3DXMATRIX& b,
                 const D3DXVECTOR3& halfB);

// True when the boxes overlap by at least 0.01 on every tested axis; then the
// contact point and the normal (pointing from B towards A) of the axis of
// least overlap are written where asked.
bool OBB_OBB_Contact(const SBox& a, const SBox& b, D3DXVECTOR3* point, D3DXVECTOR3* normal);

// Squared distance of the segments p0 + s * d0 and p1 + t * d1 (s, t in
// [0, 1]), with their closest points where asked.
float Seg_Seg_Dist(const D3DXVECTOR3& p0, const D3DXVECTOR3& d0, const D3DXVECTOR3& p1, const D3DXVECTOR3& d1,
                   D3DXVECTOR3* closest0, D3DXVECTOR3* closest1);

// Moves the closest axis points of two touching capsules onto their
// surfaces; normal points from capsule B towards capsule A.
void Capsule_Contact(D3DXVECTOR3& pA, D3DXVECTOR3& pB, float rA, float rB, const D3DXVECTOR3& dirA,
                     const D3DXVECTOR3& dirB, D3DXVECTOR3& normal);

// Squared distance of the segment start + s * dir (s in [0, 1]) and the box
// (centre, unit axes, half extents), with the closest points where asked.
float Seg_OBB_Dist(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& centre,
                   const D3DXVECTOR3 axes[3], const D3DXVECTOR3& half, D3DXVECTOR3* segmentPoint,
                   D3DXVECTOR3* boxPoint);

// Moves the segment's closest point onto the capsule surface facing the box;
// normal points from the box towards the capsule.
void Capsule_Box_Contact(const D3DXVECTOR3& boxPoint, D3DXVECTOR3& segmentPoint, const D3DXVECTOR3& boxCentre,
                         float radius, D3DXVECTOR3& normal);

// The segment a -> b against the sphere (c, r): the entry parameter (not
// written when a lies inside), the closest segment point and the half chord.
bool Seg_Sphere_Hit(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, float r, float* entry,
                    D3DXVECTOR3* closest, float* halfChord);

// The world bounds of the box.
void OBB_Bounds(const D3DXMATRIX& box, const D3DXVECTOR3& half, D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax);
