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

bool testBoxPair(const SBox& a, const SBox& b, ContactBuffer* buffer, MovControl* bodyOfA,
                 MovControl* bodyOfB)
{
    const D3DXVECTOR3 ca(a.transform._41, a.transform._42, a.transform._43);
    const D3DXVECTOR3 cb(b.transform._41, b.transform._42, b.transform._43);
    const D3DXVECTOR3 d = cb - ca;
    const D3DXVECTOR3* axA[3] = {&a.getAxisRef(0), &a.getAxisRef(1), &a.getAxisRef(2)};
    const D3DXVECTOR3* axB[3] = {&b.getAxisRef(0), &b.getAxisRef(1), &b.getAxisRef(2)};
    const float* ha = &a.halfSize.x;
    const float* hb = &b.halfSize.x;

    // Boxes whose bounding spheres are apart are apart: some axis separates
    // them. Most pairs of a crowd end here.
    const float reach = std::sqrt(dot(a.halfSize, a.halfSize)) + std::sqrt(dot(b.halfSize, b.halfSize));
    if (dot(d, d) > reach * reach)
        return false;

    // The axes are unit and perpendicular: every projection below comes
    // from r[i][j] = axis i of a . axis j of b and from d along the axes,
    // each row made when its face axis is reached.
    float r[3][3], ar[3][3], ta[3], tb[3];
    float minDepth = 3.4028235e38f;
    int best = -1;
    // Face axes: a's, then b's.
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            r[i][j] = dot(*axA[i], *axB[j]);
            ar[i][j] = std::fabs(r[i][j]);
        }
        ta[i] = dot(d, *axA[i]);
        const float rB = ar[i][0] * hb[0] + ar[i][1] * hb[1] + ar[i][2] * hb[2];
        const float overlap = ha[i] + rB - std::fabs(ta[i]);
        // Boxes that interpenetrate by less than this count as apart.
        if (overlap < 0.01f)
            return false;
        if (overlap < minDepth)
        {
            minDepth = overlap;
            best = i;
        }
    }
    for (int j = 0; j < 3; ++j)
    {
        tb[j] = dot(d, *axB[j]);
        const float rA = ar[0][j] * ha[0] + ar[1][j] * ha[1] + ar[2][j] * ha[2];
        const float overlap = rA + hb[j] - std::fabs(tb[j]);
        if (overlap < 0.01f)
            return false;
        if (overlap < minDepth)
        {
            minDepth = overlap;
            best = 3 + j;
        }
    }
    // Edge axes: axis i of a across axis j of b, |L|^2 = 1 - r[i][j]^2.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j)
        {
            const float len2 = 1.0f - r[i][j] * r[i][j];
            // Nearly parallel edges give no axis.
            if (len2 < 1e-4f)
                continue;
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float rA = ha[i1] * ar[i2][j] + ha[i2] * ar[i1][j];
            const float rB = hb[j1] * ar[i][j2] + hb[j2] * ar[i][j1];
            const float dl = ta[i2] * r[i1][j] - ta[i1] * r[i2][j];
            const float overlap = (rA + rB - std::fabs(dl)) / std::sqrt(len2);
            if (overlap < 0.01f)
                return false;
            if (overlap < minDepth)
            {
                minDepth = overlap;
                best = 6 + 3 * i + j;
            }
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
        if (best < 3)
            c.normal = *axA[best];
        else
        {
            c.normal = cross(*axA[(best - 6) / 3], *axB[(best - 6) % 3]);
            c.normal *= 1.0f / std::sqrt(dot(c.normal, c.normal));
        }
        if (dot(c.normal, d) > 0)
            c.normal = -c.normal;
        c.bodyA = bodyOfA;
        c.bodyB = bodyOfB;
    }
    buffer->commit();
    return true;
}
