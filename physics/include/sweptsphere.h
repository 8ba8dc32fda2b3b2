#pragma once
// A sphere swept in a straight line against one triangle.
#include <vector>

#include "collisiontypes.h"
#include "motionkit_api.h"

namespace NCdDyn
{
// Whether, where and how a sphere of the radius moving from start to end
// first touches the triangle (t0, t1, t2) in plane; edges run t0->t1,
// t1->t2, t2->t0. A touch is handed to the collector, which keeps in contacts
// only the nearest touches found so far (one distance, distinct normals).
// True when the sphere touches, even when the collector dropped the record;
// false at once for a face listed in ignore.
MOTIONKIT_API bool QuIntOfSphAndTri(const D3DXVECTOR3& start, const D3DXVECTOR3& end, float radius,
                                    const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2,
                                    const PhyPlane& plane, const SFaceId& face,
                                    const std::vector<SFaceId>& ignore, std::vector<sCollision>& contacts);
} // namespace NCdDyn
