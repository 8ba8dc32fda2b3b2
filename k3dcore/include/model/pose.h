#pragma once
// The pose arithmetic that tracks, actions and the skin player share:
// a transform kept as rotation, position and scale, blended between two
// keys, and turned into the matrix it stands for.
//
// The matrix of a pose scales, then rotates, then translates (row vectors):
// rows 1 to 3 are the rotation matrix's rows times scale x, y and z, row 4
// is (position, 1). That is D3DXMatrixTransformation with no scaling
// centre, scaling rotation or rotation centre, built directly.
//
// Inline: these run per bone per frame.
#include "d3dx9math.h"

namespace k3d::model
{
inline void PoseMatrix(D3DXMATRIX& out, const D3DXQUATERNION& q, const D3DXVECTOR3& position,
                       const D3DXVECTOR3& scale)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float xx = x * x, yy = y * y, zz = z * z;
    const float xy = x * y, xz = x * z, yz = y * z;
    const float wx = w * x, wy = w * y, wz = w * z;
    out._11 = (1 - 2 * (yy + zz)) * scale.x;
    out._12 = 2 * (xy + wz) * scale.x;
    out._13 = 2 * (xz - wy) * scale.x;
    out._14 = 0;
    out._21 = 2 * (xy - wz) * scale.y;
    out._22 = (1 - 2 * (xx + zz)) * scale.y;
    out._23 = 2 * (yz + wx) * scale.y;
    out._24 = 0;
    out._31 = 2 * (xz + wy) * scale.z;
    out._32 = 2 * (yz - wx) * scale.z;
    out._33 = (1 - 2 * (xx + yy)) * scale.z;
    out._34 = 0;
    out._41 = position.x;
    out._42 = position.y;
    out._43 = position.z;
    out._44 = 1;
}

// a + (b - a) t, per component.
inline D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t)
{
    return D3DXVECTOR3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t);
}
inline float Lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}
} // namespace k3d::model
