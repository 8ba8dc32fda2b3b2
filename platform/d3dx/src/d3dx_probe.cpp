// Ray probes against bounding boxes and spheres.
#include "d3dx9math.h"

// Tells whether a ray, from its position onward only, meets a box or a sphere, without giving the
// distance; the direction need not have unit length.
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max, const D3DXVECTOR3* rayPosition,
                       const D3DXVECTOR3* rayDirection)
{
    // Slab test over t in [0, +inf).
    float tmin = 0.0f;
    float tmax = __builtin_inff();
    const float* lo = *min;
    const float* hi = *max;
    const float* o = *rayPosition;
    const float* d = *rayDirection;
    for (int i = 0; i < 3; ++i)
    {
        if (d[i] == 0.0f)
        {
            // A ray parallel to this pair of faces meets the box only if it starts between them.
            if (o[i] < lo[i] || o[i] > hi[i])
                return 0;
            continue;
        }
        const float inv = 1.0f / d[i];
        float t1 = (lo[i] - o[i]) * inv;
        float t2 = (hi[i] - o[i]) * inv;
        if (t1 > t2)
        {
            const float s = t1;
            t1 = t2;
            t2 = s;
        }
        if (t1 > tmin)
            tmin = t1;
        if (t2 < tmax)
            tmax = t2;
        // A box behind the ray ends here too: its tmax is negative while tmin starts at 0.
        if (tmin > tmax)
            return 0;
    }
    return 1;
}

BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* center, FLOAT radius, const D3DXVECTOR3* rayPosition,
                          const D3DXVECTOR3* rayDirection)
{
    const D3DXVECTOR3 oc = *rayPosition - *center;
    const float c = D3DXVec3LengthSq(&oc) - radius * radius;
    if (c <= 0.0f)
        return 1; // the ray starts inside
    const float a = D3DXVec3LengthSq(rayDirection);
    const float b = D3DXVec3Dot(&oc, rayDirection);
    if (a == 0.0f || b > 0.0f)
        return 0; // standing still or moving away from an outside start
    // The discriminant of |oc + t * d|^2 = radius^2 with halved b; zero means the ray just
    // touches.
    return b * b - a * c >= 0.0f ? 1 : 0;
}
