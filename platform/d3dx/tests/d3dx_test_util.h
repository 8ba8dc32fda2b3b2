#pragma once
// Helpers shared by the D3DX math tests. glm serves as the independent
// reference: a glm matrix (column vectors, column-major storage) has the same
// memory as the D3DX matrix (row vectors, row-major storage) of the same
// transform, so the two compare element by element.
#include <gtest/gtest.h>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3dx9math.h"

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

// Quaternions q and -q are the same rotation.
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

inline D3DXQUATERNION fromGlm(const glm::quat& q)
{
    return D3DXQUATERNION(q.x, q.y, q.z, q.w);
}

// A few general matrices: rotation, scale, shear, translation and projective
// parts mixed, all invertible.
inline const D3DXMATRIX kGeneralMatrices[] = {
    D3DXMATRIX(2, 0.5f, -1, 0, 0.25f, 3, 0.75f, 0, -0.5f, 1, 1.5f, 0, 4, -2, 7, 1),
    D3DXMATRIX(1, 2, 3, 0.1f, -2, 1, 0.5f, 0.2f, 0.3f, -0.7f, 2, -0.1f, 5, 6, -7, 1.5f),
    D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1),
    D3DXMATRIX(0.9f, -0.3f, 0.2f, 0.05f, 0.1f, 1.2f, -0.4f, 0, -0.2f, 0.3f, 0.8f, 0.01f, -3, 0.5f, 2, 0.9f),
};
