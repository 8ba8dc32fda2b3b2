#pragma once
// Helpers shared by the geometry tests. glm is the independent reference: a
// glm matrix (column vectors, column-major) has the same memory as the D3DX
// matrix (row vectors, row-major) of the same transform.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "qfxgeometry.h"

inline D3DXMATRIX fromGlm(const glm::mat4& g)
{
    return D3DXMATRIX(glm::value_ptr(g));
}

inline glm::mat4 toGlm(const D3DMATRIX& m)
{
    return glm::make_mat4(&m._11);
}

inline void expectMatrixNear(const D3DMATRIX& actual, const D3DMATRIX& expected, float tol = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tol) << "element _" << r + 1 << c + 1;
}

inline void expectVec3Near(const D3DVECTOR& actual, const D3DVECTOR& expected, float tol = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

inline void expectSameRotation(const D3DXQUATERNION& actual, const D3DXQUATERNION& expected,
                               float tol = 1e-5f)
{
    const float dot =
        actual.x * expected.x + actual.y * expected.y + actual.z * expected.z + actual.w * expected.w;
    const float s = dot < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, s * expected.x, tol);
    EXPECT_NEAR(actual.y, s * expected.y, tol);
    EXPECT_NEAR(actual.z, s * expected.z, tol);
    EXPECT_NEAR(actual.w, s * expected.w, tol);
}

inline D3DXMATRIX rotationXYZ(float a, float b, float c)
{
    D3DXMATRIX rx, ry, rz;
    D3DXMatrixRotationX(&rx, a);
    D3DXMatrixRotationY(&ry, b);
    D3DXMatrixRotationZ(&rz, c);
    return rx * ry * rz;
}
