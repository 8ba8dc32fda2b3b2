#pragma once
// A pose at b whose local +x axis points from b towards a.
#include "d3dx9math.h"

void FacingMatrix(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXMATRIX& out);

// The shortest-arc rotation from u to v: about u x h by twice the angle of u
// and h, h the half vector of the two normalised.
D3DXQUATERNION ShortestArc(const D3DXVECTOR3& u, const D3DXVECTOR3& v);
