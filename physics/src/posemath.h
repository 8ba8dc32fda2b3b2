#pragma once
// The translation row of a row-vector pose matrix, read, written and moved.
#include "d3dx9math.h"

inline D3DXVECTOR3 TranslationOf(const D3DXMATRIX& m)
{
    return D3DXVECTOR3(m._41, m._42, m._43);
}

inline void SetTranslation(D3DXMATRIX& m, const D3DXVECTOR3& t)
{
    m._41 = t.x;
    m._42 = t.y;
    m._43 = t.z;
}

inline void MoveTranslation(D3DXMATRIX& m, const D3DXVECTOR3& d)
{
    m._41 += d.x;
    m._42 += d.y;
    m._43 += d.z;
}
