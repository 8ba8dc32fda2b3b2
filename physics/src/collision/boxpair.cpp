// The box pair test (boxpair.h).
#include "boxpair.h"

#include <cmath>

namespace
{
float dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

D3DXVECTOR3 cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
} // namespace

bool testBoxPair(const SBox& a, const SBox& b, ContactBuffer* buffer, MovControl* bodyOfA, MovControl* bodyOfB)
{
    const D3DXVECTOR3 ca(a.transform._41, a.transform._42, a.transform._43);
    const D3DXVECTOR3 cb(b.transform._41, b.transform._42, b.transform._43);
    const D3DXVECTOR3 d = cb - ca;
    const D3DXVECTOR3* axA[3] = {&a.getAxisRef(0), &a.getAxisRef(1), &a.getAxisRef(2)};
    const D3DXVECTOR3* axB[3] = {&b.getAxisRef(0), &b.getAxisRef(1), &b.getAxisRef(2)};
    const float* ha = &a.halfSize.x;
    const float* hb = &b.halfSize.x;

    float minDepth = 3.4028235e38f;
    int best = -1;
    D3DXVECTOR3 bestAxis(0, 0, 0);
    for (int index = 0; index < 15; ++index)
    {
        D3DXVECTOR3 l;
        if (index < 3)
            l = *axA[index];
        else if (index < 6)
            l = *axB[index - 3];
        else
            l = cross(*axA[(index - 6) / 3], *axB[(index - 6) % 3]);
        const float len2 = dot(l, l);
        // Nearly parallel edges give no axis.
        if (len2 < 1e-4f)
            continue;
        l *= 1.0f / std::sqrt(len2);
        const float rA = std::fabs(dot(l, *axA[0])) * ha[0] + std::fabs(dot(l, *axA[1])) * ha[1] +
                         std::fabs(dot(l, *axA[2])) * ha[2];
        const float rB = std::fabs(dot(l, *axB[0])) * hb[0] + std::fabs(dot(l, *axB[1])) * hb[1] +
                         std::fabs(dot(l, *axB[2])) * hb[2];
        const float overlap = rA + rB - std::fabs(dot(d, l));
        // Boxes that interpenetrate by less than this count as apart.
        if (overlap < 0.01f)
            return false;
        if (overlap < minDepth)
        {
            minDepth = overlap;
            best = index;
            bestAxis = l;
        }
    }
    if (!buffer)
        return true;

    SBodyContact& c = buffer->next();
    c.depth = minDepth;
    if (best >= 3 && best < 6)
    {
        // A face of b: b is the one pushed along the normal.
        c.normal = *axB[best - 3];
        if (dot(c.normal, -d) > 0)
            c.normal = -c.normal;
        c.bodyA = bodyOfB;
        c.bodyB = bodyOfA;
    }
    else
    {
        c.normal = best < 3 ? *axA[best] : bestAxis;
        if (dot(c.normal, d) > 0)
            c.normal = -c.normal;
        c.bodyA = bodyOfA;
        c.bodyB = bodyOfB;
    }
    buffer->commit();
    return true;
}
