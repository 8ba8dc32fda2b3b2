#pragma once
// The 4x4 matrix (row vectors, D3DX layout), the 2D affine matrix K3MATRIX33
// and the column-vector matrix K3MATRIX43, with the element-wise arithmetic
// used to blend matrices. Every output may be one of the inputs.
#include "k3vector.h"
#include "qfxgeometry_api.h"

struct QFXGEOMETRY_API K3Matrix4 : public D3DXMATRIX
{
    K3Matrix4() = default;
    constexpr K3Matrix4(const D3DMATRIX& mat) : D3DXMATRIX(mat) {}
    constexpr K3Matrix4(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
                        float f24, float f31, float f32, float f33, float f34, float f41, float f42,
                        float f43, float f44)
        : D3DXMATRIX(f11, f12, f13, f14, f21, f22, f23, f24, f31, f32, f33, f34, f41, f42, f43, f44)
    {
    }

    // The adjugate (transposed cofactors): this * out = det * identity.
    int GetAdjoint(D3DXMATRIX& out) const;
    // Rows 1..3 (as 3-vectors) rescaled to the lengths sx, sy, sz; a zero
    // row stays zero. Fourth entries and the translation row are untouched.
    void SetScale(float sx, float sy, float sz);
    // The lengths of rows 1..3 as 3-vectors.
    void GetScale(D3DXVECTOR3& out) const;
    // Replaces the rotation, keeping the row lengths and the translation.
    void SetRotation(const D3DXQUATERNION& q);
    // x: the turn about y; y: about x; z: about z, for a matrix built as
    // RotationX * RotationY * RotationZ. Falls back to a zero x turn when
    // the first row points along z.
    void GetYawPicthRoll(D3DVECTOR& out) const;
    // 1 when the upper 3x3 keeps handedness (determinant >= 0), else 0.
    int IsParity() const;

    static const K3Matrix4 IDENTITY;
    static const K3Matrix4 ZERO;
};

static_assert(sizeof(K3Matrix4) == sizeof(D3DXMATRIX));

QFXGEOMETRY_API extern const D3DMATRIX qfxIdentityMatrix;

// Element-wise over all sixteen elements.
QFXGEOMETRY_API void Negative(D3DMATRIX& out, const D3DMATRIX& a);
QFXGEOMETRY_API void Addition(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b);
QFXGEOMETRY_API void Subtration(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b);
QFXGEOMETRY_API void Multiply(D3DMATRIX& out, const D3DMATRIX& a, float s);
QFXGEOMETRY_API void Division(D3DMATRIX& out, const D3DMATRIX& a, float s);
QFXGEOMETRY_API void SlerpLinear(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b,
                                 float t);                                                    // a + (b - a) t
QFXGEOMETRY_API void MulAdd(D3DMATRIX& out, const D3DMATRIX& a, float s, const D3DMATRIX& b); // a s + b
QFXGEOMETRY_API void MulAdd(D3DMATRIX& out, const D3DMATRIX& a, float s);                     // out + a s
QFXGEOMETRY_API void AddMul(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b, float s); // (a + b) s

// out[i] = first[i] + (last[i] - first[i]) * t for i < n.
QFXGEOMETRY_API void SlerpLinear(float* out, const float* first, const float* last, float t, int n);
QFXGEOMETRY_API void SlerpLinear(D3DXVECTOR4& out, const D3DXVECTOR4& first, const D3DXVECTOR4& last,
                                 float t);
QFXGEOMETRY_API float DotProduct2(const D3DXVECTOR4& a, const D3DXVECTOR4& b);

// (x, y, w) * M for row vectors in the plane: rows 0 and 1 are the images of
// the axes (m2 = m5 = 0), row 2 the translation (m6, m7) with m8 = 1.
struct K3MATRIX33
{
    union
    {
        struct
        {
            float m0, m1, m2, m3, m4, m5, m6, m7, m8;
        };
        float m[9];
    };
};

// Applied to column vectors: output i = row i . (x, y, z) + the row's fourth
// entry (m3, m7, m11).
struct K3MATRIX43
{
    union
    {
        struct
        {
            float m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11;
        };
        float m[12];
    };
};

static_assert(sizeof(K3MATRIX33) == 36 && sizeof(K3MATRIX43) == 48);

QFXGEOMETRY_API void Multiply(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b);
QFXGEOMETRY_API void MulAdd(K3MATRIX33& out, const K3MATRIX33& a, float s, const K3MATRIX33& b);
QFXGEOMETRY_API void AddMul(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b, float s);
QFXGEOMETRY_API void SlerpLinear(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b, float t);
QFXGEOMETRY_API void RotationZ(K3MATRIX33& out, float angle);
QFXGEOMETRY_API void Transpose(K3MATRIX33& out, const K3MATRIX33& a);
// Scale, then turn by angle, then translate.
QFXGEOMETRY_API void Transformation(K3MATRIX33& out, const D3DXVECTOR2& scale, float angle,
                                    const D3DXVECTOR2& translation);
// The angle comes from the cosine alone, so it lies in [0, pi]: a turn by
// 3pi/2 reads back as pi/2. A zero x scale gives the angle 0.
QFXGEOMETRY_API void Decompose(const K3MATRIX33& a, D3DXVECTOR2& scale, float& angle,
                               D3DXVECTOR2& translation);
QFXGEOMETRY_API float Determinant(const K3MATRIX33& a);
// 1 and the inverse in out; 0 when a is singular, out untouched.
QFXGEOMETRY_API int Inverse(K3MATRIX33& out, const K3MATRIX33& a);

QFXGEOMETRY_API void K3XVec3TransformNormal(D3DVECTOR& out, const D3DVECTOR& v, const K3MATRIX43& mat);
QFXGEOMETRY_API void K3XVec3TransformCoord(D3DVECTOR& out, const D3DVECTOR& v, const K3MATRIX43& mat);
// Row i of mat dotted with (x, y, z, w).
QFXGEOMETRY_API void TransformCoord(D3DVECTOR& out, const D3DXVECTOR4& v, const K3MATRIX43& mat);
// The rotation by -angle about the axis, as column-vector rows with a zero
// translation; 0 and out untouched when the axis is shorter than 1e-6.
QFXGEOMETRY_API int RotationAxis(K3MATRIX43& out, const D3DVECTOR& axis, float angle);

// (x, y, z, w) * mat, first three components, not divided by w.
QFXGEOMETRY_API void TransformCoord(D3DVECTOR& out, const D3DXVECTOR4& v, const D3DMATRIX& mat);
