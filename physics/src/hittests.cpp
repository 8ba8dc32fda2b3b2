// The plug-in's own forms of the hit tests (hittests.h) and the point in
// triangle test of the octree queries.
#include "hittests.h"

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
    tNear = -3.4028235e38f;
    tFar = 3.4028235e38f;
    for (int a = 0; a < 3; ++a)
    {
        if (std::fabs(dir[a]) < 1e-5f)
        {
            if (origin[a] < boxMin[a] || origin[a] > boxMax[a])
                return false;
            continue;
        }
        float t1 = (boxMin[a] - origin[a]) / dir[a];
        float t2 = (boxMax[a] - origin[a]) / dir[a];
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = t1 > tNear ? t1 : tNear;
        tFar = t2 < tFar ? t2 : tFar;
        if (tNear > tFar)
            return false;
    }
    return true;
}

bool Pnt_Tri_Inside(const D3DXVECTOR3& point, const D3DXVECTOR3& t0, const D3DXVECTOR3& t1,
                    const D3DXVECTOR3& t2, const D3DXVECTOR3& n)
{
    return PointInTriangleProjected(point, t0, t1, t2, n);
}
