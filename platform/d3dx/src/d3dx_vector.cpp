// Vector transforms and normalisation.
#include <cfloat>
#include <cmath>

#include "d3dx9math.h"

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z;
    const float w = x * m._14 + y * m._24 + z * m._34 + m._44;
    const float rx = x * m._11 + y * m._21 + z * m._31 + m._41;
    const float ry = x * m._12 + y * m._22 + z * m._32 + m._42;
    const float rz = x * m._13 + y * m._23 + z * m._33 + m._43;
    out->x = rx / w;
    out->y = ry / w;
    out->z = rz / w;
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXVECTOR4 v4(*v, 1.0f);
    return D3DXVec4Transform(out, &v4, mat);
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z;
    out->x = x * m._11 + y * m._21 + z * m._31;
    out->y = x * m._12 + y * m._22 + z * m._32;
    out->z = x * m._13 + y * m._23 + z * m._33;
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* mat)
{
    const D3DXMATRIX& m = *mat;
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    out->x = x * m._11 + y * m._21 + z * m._31 + w * m._41;
    out->y = x * m._12 + y * m._22 + z * m._32 + w * m._42;
    out->z = x * m._13 + y * m._23 + z * m._33 + w * m._43;
    out->w = x * m._14 + y * m._24 + z * m._34 + w * m._44;
    return out;
}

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
