// The facing matrix of the movement control (facing.h).
#include "facing.h"

D3DXQUATERNION ShortestArc(const D3DXVECTOR3& u, const D3DXVECTOR3& v)
{
    D3DXVECTOR3 un, vn, h;
    D3DXVec3Normalize(&un, &u);
    D3DXVec3Normalize(&vn, &v);
    const D3DXVECTOR3 sum = un + vn;
    D3DXVec3Normalize(&h, &sum);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &un, &h);
    return D3DXQUATERNION(axis.x, axis.y, axis.z, D3DXVec3Dot(&un, &h));
}

void FacingMatrix(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXMATRIX& out)
{
    const D3DXVECTOR3 dir = a - b;
    D3DXMATRIX m;
    if ((dir.y + dir.z) * 0 + dir.x >= 0)
    {
        const D3DXQUATERNION q = ShortestArc(D3DXVECTOR3(1, 0, 0), dir);
        D3DXMatrixRotationQuaternion(&m, &q);
    }
    else
    {
        // From -x, after a half turn: the half vector of +x and a direction
        // near -x is undefined.
        const D3DXQUATERNION q = ShortestArc(D3DXVECTOR3(-1, 0, 0), dir);
        D3DXMATRIX half, turn;
        D3DXMatrixRotationY(&half, 3.14159f);
        D3DXMatrixRotationQuaternion(&turn, &q);
        D3DXMatrixMultiply(&m, &half, &turn);
    }
    m._41 = b.x;
    m._42 = b.y;
    m._43 = b.z;
    m._44 = 1;
    out = m;
}
