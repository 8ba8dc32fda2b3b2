// The plug-in's own forms of the hit tests (hittests.h) and the point in
// triangle test of the octree queries.
#include "hittests.h"

#include <algorithm>
#include <cmath>

#include "primitives.h"

bool Seg_Tri_Hit(D3DXVECTOR3& p0, D3DXVECTOR3& p1, D3DXVECTOR3& t0, D3DXVECTOR3& t1, D3DXVECTOR3& t2,
                 D3DXVECTOR3& n, float d, float& t, bool oneSided)
{
    return Seg_Tri_Hit(static_cast<const D3DXVECTOR3&>(p0), p1, t0, t1, t2, n, d, t, oneSided, nullptr,
                       nullptr);
}

bool Ln_AABB_Hit(const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, const D3DXVECTOR3& boxMin,
                 const D3DXVECTOR3& boxMax, float& tNear, float& tFar)
{
    float nearT = -3.4028235e38f, farT = 3.4028235e38f;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {dir.x, dir.y, dir.z};
    const float lo[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float hi[3] = {boxMax.x, boxMax.y, boxMax.z};
    bool hit = true;
    for (int a = 0; a < 3 && hit; ++a)
    {
        if (std::fabs(d[a]) < 1e-5f)
        {
            // Hardly moving along this axis: it restricts nothing, but a line
            // outside its slab never enters.
            hit = o[a] >= lo[a] && o[a] <= hi[a];
            continue;
        }
        const float t1 = (lo[a] - o[a]) / d[a];
        const float t2 = (hi[a] - o[a]) / d[a];
        nearT = std::max(nearT, std::min(t1, t2));
        farT = std::min(farT, std::max(t1, t2));
        hit = nearT <= farT;
    }
    tNear = nearT;
    tFar = farT;
    return hit;
}

bool Pnt_Tri_Inside(const D3DXVECTOR3& point, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                    const D3DXVECTOR3& t2, const D3DXVECTOR3& n)
{
    return PointInTriangleProjected(point, t0, t1, t2, n);
}
