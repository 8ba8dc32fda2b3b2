// Plane builders and the line-plane crossing.
#include "d3dx9math.h"

// Builds planes n . p + d = 0 from a point and a normal, which three points give by the cross
// product of two edges, and finds where a line crosses one.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3)
{
    const D3DXVECTOR3 e1 = *p2 - *p1;
    const D3DXVECTOR3 e2 = *p3 - *p1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    const D3DXVECTOR3 p = *p1;
    return D3DXPlaneFromPointNormal(out, &p, &n);
}

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal)
{
    const D3DXVECTOR3 n = *normal;
    *out = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(point, &n));
    return out;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* plane, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2)
{
    const D3DXVECTOR3 n(plane->a, plane->b, plane->c);
    const D3DXVECTOR3 dir = *v2 - *v1;
    const float denom = D3DXVec3Dot(&n, &dir);
    // The line runs parallel to the plane or has no length; out stays untouched.
    if (denom == 0.0f)
        return nullptr;
    // t is not limited to 0..1, so the crossing may lie beyond v1 or v2.
    const float t = -(D3DXVec3Dot(&n, v1) + plane->d) / denom;
    *out = *v1 + dir * t;
    return out;
}
