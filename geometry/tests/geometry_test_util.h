#pragma once
// Helpers shared by the geometry tests: those of the D3DX math tests (glm as
// the independent reference) and a few of the geometry's own.
#include "d3dx_test_util.h"
#include "qfxgeometry.h"

inline D3DXMATRIX rotationXYZ(float a, float b, float c)
{
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, a);
    D3DXMatrixRotationY(&ry, b);
    D3DXMatrixRotationZ(&rz, c);
    return rx * ry * rz;
}
