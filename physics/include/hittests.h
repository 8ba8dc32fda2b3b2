#pragma once
// The segment, line and sphere hit tests MotionKit2 exports. The box and
// sphere tests are those of the geometry library (segmenthit.h), which the
// plug-in hands on under the same names; the plug-in adds the triangle test
// in its own form (no weights) and the infinite line against a box.
#include "d3dx9math.h"
#include "motionkit_api.h"
#include "segmenthit.h"

// The segment against the triangle (t0, t1, t2) in the plane n . x + d = 0;
// t is written once the segment crosses the plane. With oneSided only
// segments entering through the front count.
MOTIONKIT_API bool Seg_Tri_Hit(D3DXVECTOR3& p0, D3DXVECTOR3& p1, D3DXVECTOR3& t0, D3DXVECTOR3& t1,
                               D3DXVECTOR3& t2, D3DXVECTOR3& n, float d, float& t, bool oneSided);

// The infinite line origin + dir * t against the box (slab method): the
// parameters where it enters and leaves, in units of dir and not limited to
// t >= 0. An axis dir hardly moves along (below 1e-5) restricts nothing but
// refuses a line outside its slab.
MOTIONKIT_API bool Ln_AABB_Hit(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& boxMin,
                               const D3DXVECTOR3& boxMax, float& tNear, float& tFar);
