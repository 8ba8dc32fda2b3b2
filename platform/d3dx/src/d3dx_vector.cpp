// Vector normalisation.
#include <cfloat>
#include <cmath>

#include "d3dx9math.h"

namespace
{
// Scales c[0..n) to unit length. The squared length of a very short or very
// long vector leaves the normal float range (a tiny vector would come out
// inexact or zero, a huge one zero); such vectors are first divided by
// their largest component.
void normalize(float* c, int n)
{
    float sq = 0.0f;
    for (int i = 0; i < n; ++i)
        sq += c[i] * c[i];
    if (!(sq >= FLT_MIN && sq <= FLT_MAX))
    {
        float big = 0.0f;
        for (int i = 0; i < n; ++i)
            big = std::fmax(big, std::fabs(c[i]));
        if (big == 0.0f)
            return; // the zero vector stays zero
        if (big <= FLT_MAX)
        {
            sq = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                c[i] /= big;
                sq += c[i] * c[i];
            }
        }
    }
    const float inv = 1.0f / std::sqrt(sq);
    for (int i = 0; i < n; ++i)
        c[i] *= inv;
}
} // namespace

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    float c[3] = {v->x, v->y, v->z};
    normalize(c, 3);
    *out = D3DXVECTOR3(c[0], c[1], c[2]);
    return out;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    float c[2] = {v->x, v->y};
    normalize(c, 2);
    *out = D3DXVECTOR2(c[0], c[1]);
    return out;
}
