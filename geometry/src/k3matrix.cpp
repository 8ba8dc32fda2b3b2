// Operations on K3Matrix4, the element-wise matrix blends, and the 2D and
// column-vector matrices.
#include <algorithm>
#include <cmath>

#include "k3matrix.h"

// Builds, takes apart and blends matrices in two conventions. K3Matrix4 and K3MATRIX33 act on row
// vectors, so translation sits in the last row and the left factor of a product applies first;
// K3MATRIX43 acts on column vectors, with translation at the end of each row. The 4x4 blends go
// through eachElement and touch one position at a time, while operations that mix positions work
// from a local copy or build a local result, so out may be an input. Nothing is clamped or
// normalised in the blends.
const K3Matrix4 K3Matrix4::IDENTITY(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
const K3Matrix4 K3Matrix4::ZERO(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const D3DMATRIX qfxIdentityMatrix = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

namespace
{
float det3(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// With row vectors the first three rows are the images of the axes, so a row's length is the scale
// on that axis.
float rowLength(const D3DMATRIX& m, int r)
{
    return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
}
} // namespace

// Builds the transposed cofactor matrix, which equals the inverse times the determinant. Nothing
// is divided, so a singular matrix works too.
int K3Matrix4::GetAdjoint(D3DXMATRIX& out) const
{
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            // The minor without row i and column j.
            float s[9];
            int n = 0;
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    if (y != i && x != j)
                        s[n++] = m[y][x];
            const float minor = det3(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
            // The swapped indices do the transposing, and the sign alternates like a chessboard: i
            // = 0, j = 1 is negated and stored in row 1, column 0.
            r.m[j][i] = ((i + j) & 1) ? -minor : minor;
        }
    out = r;
    return 1;
}

// Replaces the scale instead of multiplying it. A row (0, 3, 0) with a wanted scale of 6 gets k =
// 2 and becomes (0, 6, 0).
void K3Matrix4::SetScale(float sx, float sy, float sz)
{
    const float scale[3] = {sx, sy, sz};
    for (int r = 0; r < 3; ++r)
    {
        const float len = rowLength(*this, r);
        // A row of length zero has no direction to stretch and stays zero.
        const float k = len > 0.0f ? scale[r] / len : 0.0f;
        for (int c = 0; c < 3; ++c)
            m[r][c] *= k;
    }
}

// Lengths are never negative, so a mirrored axis reads as a positive scale.
void K3Matrix4::GetScale(D3DXVECTOR3& out) const
{
    out = D3DXVECTOR3(rowLength(*this, 0), rowLength(*this, 1), rowLength(*this, 2));
}

// Scale and translation are read out first, because the call rebuilds the whole matrix in place.
void K3Matrix4::SetRotation(const D3DXQUATERNION& q)
{
    D3DXVECTOR3 scale;
    GetScale(scale);
    const D3DXVECTOR3 translation(_41, _42, _43);
    D3DXMatrixTransformation(this, nullptr, nullptr, &scale, nullptr, &q, &translation);
}

// Puts the angle about Y in x, the angle about X in y and the angle about Z in z, in radians, for
// a rotation applied in the order X, Y, Z. A quarter turn about Z has _11 = 0 and _12 = 1, so z
// becomes pi / 2.
void K3Matrix4::GetYawPicthRoll(D3DVECTOR& out) const
{
    // For a pure rotation this is the size of the cosine of the Y angle, so x stays within -pi / 2
    // to pi / 2.
    const float d = std::sqrt(_11 * _11 + _12 * _12);
    out.x = std::atan2(-_13, d);
    if (d > 0.001f)
    {
        out.y = std::atan2(_23, _33);
        out.z = std::atan2(_12, _11);
    }
    else
    {
        // Near a quarter turn about Y the X and Z turns share one axis and cannot be told apart,
        // so the whole turn is given to Z.
        out.y = 0.0f;
        out.z = std::atan2(-_21, _22);
    }
}

// A negative determinant means the axes are mirrored and gives 0; a singular matrix gives 1.
int K3Matrix4::IsParity() const
{
    const float d = det3(_11, _12, _13, _21, _22, _23, _31, _32, _33);
    return d >= 0.0f ? 1 : 0; // NaN compares false
}

namespace
{
// Writes each element as soon as f returns it, so an f that reads other positions of out would see
// a mix of old and new values.
template <typename F> void eachElement(D3DMATRIX& out, F f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.m[r][c] = f(r, c);
}
} // namespace

void Negative(D3DMATRIX& out, const D3DMATRIX& a)
{
    eachElement(out, [&](int r, int c) { return -a.m[r][c]; });
}

void Addition(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b)
{
    eachElement(out, [&](int r, int c) { return a.m[r][c] + b.m[r][c]; });
}

void Subtration(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b)
{
    eachElement(out, [&](int r, int c) { return a.m[r][c] - b.m[r][c]; });
}

void Multiply(D3DMATRIX& out, const D3DMATRIX& a, float s)
{
    eachElement(out, [&](int r, int c) { return a.m[r][c] * s; });
}

void Division(D3DMATRIX& out, const D3DMATRIX& a, float s)
{
    // One division serves all the elements; s must not be 0.
    const float k = 1.0f / s;
    eachElement(out, [&](int r, int c) { return a.m[r][c] * k; });
}

// Plain linear interpolation per element, so a blend of two rotations is in general not a
// rotation. A t outside 0 to 1 extrapolates.
void SlerpLinear(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b, float t)
{
    eachElement(out, [&](int r, int c) { return a.m[r][c] + (b.m[r][c] - a.m[r][c]) * t; });
}

void MulAdd(D3DMATRIX& out, const D3DMATRIX& a, float s, const D3DMATRIX& b)
{
    eachElement(out, [&](int r, int c) { return a.m[r][c] * s + b.m[r][c]; });
}

// Adds to what out already holds, so out must be set before the first call of a weighted sum.
void MulAdd(D3DMATRIX& out, const D3DMATRIX& a, float s)
{
    eachElement(out, [&](int r, int c) { return out.m[r][c] + a.m[r][c] * s; });
}

void AddMul(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b, float s)
{
    eachElement(out, [&](int r, int c) { return (a.m[r][c] + b.m[r][c]) * s; });
}

void SlerpLinear(float* out, const float* first, const float* last, float t, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = first[i] + (last[i] - first[i]) * t;
}

void SlerpLinear(D3DXVECTOR4& out, const D3DXVECTOR4& first, const D3DXVECTOR4& last, float t)
{
    out = D3DXVECTOR4(first.x + (last.x - first.x) * t, first.y + (last.y - first.y) * t,
                      first.z + (last.z - first.z) * t, first.w + (last.w - first.w) * t);
}

float DotProduct2(const D3DXVECTOR4& a, const D3DXVECTOR4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

void Multiply(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b)
{
    // Each element of a and b is read three times, so writing straight to out would spoil the
    // product when out is an input.
    K3MATRIX33 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = a.m[i * 3] * b.m[j] + a.m[i * 3 + 1] * b.m[3 + j] + a.m[i * 3 + 2] * b.m[6 + j];
    out = r;
}

void MulAdd(K3MATRIX33& out, const K3MATRIX33& a, float s, const K3MATRIX33& b)
{
    for (int i = 0; i < 9; ++i)
        out.m[i] = a.m[i] * s + b.m[i];
}

void AddMul(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b, float s)
{
    for (int i = 0; i < 9; ++i)
        out.m[i] = (a.m[i] + b.m[i]) * s;
}

void SlerpLinear(K3MATRIX33& out, const K3MATRIX33& a, const K3MATRIX33& b, float t)
{
    for (int i = 0; i < 9; ++i)
        out.m[i] = a.m[i] + (b.m[i] - a.m[i]) * t;
}

void RotationZ(K3MATRIX33& out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    // Turns the row vector (1, 0) into (c, s), so a positive angle goes from +X towards +Y.
    out = K3MATRIX33{{{c, s, 0, -s, c, 0, 0, 0, 1}}};
}

void Transpose(K3MATRIX33& out, const K3MATRIX33& a)
{
    const K3MATRIX33 r{{{a.m0, a.m3, a.m6, a.m1, a.m4, a.m7, a.m2, a.m5, a.m8}}};
    out = r;
}

// Scales first, then rotates, then translates. With scale (2, 3), a quarter turn and translation
// (5, 0), the point (1, 0) goes to (2, 0), (0, 2) and finally (5, 2).
void Transformation(K3MATRIX33& out, const D3DXVECTOR2& scale, float angle, const D3DXVECTOR2& translation)
{
    const float c = std::cos(angle), s = std::sin(angle);
    out = K3MATRIX33{
        {{c * scale.x, s * scale.x, 0, -s * scale.y, c * scale.y, 0, translation.x, translation.y, 1}}};
}

// Reads back the parts of a matrix laid out as in Transformation. The scales are row lengths, and
// the angle comes from an arc cosine, so it lies from 0 to pi.
void Decompose(const K3MATRIX33& a, D3DXVECTOR2& scale, float& angle, D3DXVECTOR2& translation)
{
    const K3MATRIX33 m = a;
    translation = D3DXVECTOR2(m.m6, m.m7);
    scale = D3DXVECTOR2(std::sqrt(m.m0 * m.m0 + m.m1 * m.m1), std::sqrt(m.m3 * m.m3 + m.m4 * m.m4));
    // The cosine may round just past 1; a zero x axis has no angle.
    angle = scale.x > 0.0f ? std::acos(std::clamp(m.m0 / scale.x, -1.0f, 1.0f)) : 0.0f;
}

float Determinant(const K3MATRIX33& a)
{
    return det3(a.m0, a.m1, a.m2, a.m3, a.m4, a.m5, a.m6, a.m7, a.m8);
}

// Divides the transposed cofactors by the determinant; on a return of 0, out is left as it was.
int Inverse(K3MATRIX33& out, const K3MATRIX33& a)
{
    const float d = Determinant(a);
    if (d == 0.0f || !std::isfinite(d))
        return 0;
    const float k = 1.0f / d;
    const K3MATRIX33 r{
        {{(a.m4 * a.m8 - a.m5 * a.m7) * k, (a.m2 * a.m7 - a.m1 * a.m8) * k, (a.m1 * a.m5 - a.m2 * a.m4) * k,
          (a.m5 * a.m6 - a.m3 * a.m8) * k, (a.m0 * a.m8 - a.m2 * a.m6) * k, (a.m2 * a.m3 - a.m0 * a.m5) * k,
          (a.m3 * a.m7 - a.m4 * a.m6) * k, (a.m1 * a.m6 - a.m0 * a.m7) * k,
          (a.m0 * a.m4 - a.m1 * a.m3) * k}}};
    out = r;
    return 1;
}

// Leaves out m3, m7 and m11, so directions are not moved by the translation.
void K3XVec3TransformNormal(D3DVECTOR& out, const D3DVECTOR& v, const K3MATRIX43& mat)
{
    const D3DVECTOR p = v;
    out.x = mat.m0 * p.x + mat.m1 * p.y + mat.m2 * p.z;
    out.y = mat.m4 * p.x + mat.m5 * p.y + mat.m6 * p.z;
    out.z = mat.m8 * p.x + mat.m9 * p.y + mat.m10 * p.z;
}

void K3XVec3TransformCoord(D3DVECTOR& out, const D3DVECTOR& v, const K3MATRIX43& mat)
{
    const D3DVECTOR p = v;
    out.x = mat.m0 * p.x + mat.m1 * p.y + mat.m2 * p.z + mat.m3;
    out.y = mat.m4 * p.x + mat.m5 * p.y + mat.m6 * p.z + mat.m7;
    out.z = mat.m8 * p.x + mat.m9 * p.y + mat.m10 * p.z + mat.m11;
}

// The w component weights the translation: 1 moves the vector as a point, 0 treats it as a
// direction.
void TransformCoord(D3DVECTOR& out, const D3DXVECTOR4& v, const K3MATRIX43& mat)
{
    const D3DXVECTOR4 p = v;
    out.x = mat.m0 * p.x + mat.m1 * p.y + mat.m2 * p.z + mat.m3 * p.w;
    out.y = mat.m4 * p.x + mat.m5 * p.y + mat.m6 * p.z + mat.m7 * p.w;
    out.z = mat.m8 * p.x + mat.m9 * p.y + mat.m10 * p.z + mat.m11 * p.w;
}

int RotationAxis(K3MATRIX43& out, const D3DVECTOR& axis, float angle)
{
    const float len = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    if (len < 1e-6f)
        return 0;
    const float x = axis.x / len, y = axis.y / len, z = axis.z / len;
    // The terms below are in row-vector form; negating the angle transposes the rotation into the
    // column-vector form that K3MATRIX43 needs. About Z by a quarter turn, s is -1 and (1, 0, 0)
    // goes to (0, 1, 0).
    const float c = std::cos(-angle), s = std::sin(-angle), k = 1.0f - c;
    out = K3MATRIX43{{{k * x * x + c, k * x * y + s * z, k * x * z - s * y, 0, //
                       k * x * y - s * z, k * y * y + c, k * y * z + s * x, 0, //
                       k * x * z + s * y, k * y * z - s * x, k * z * z + c, 0}}};
    return 1;
}

// Here the vector is a row, unlike the K3MATRIX43 overload. The resulting w is dropped without
// dividing by it.
void TransformCoord(D3DVECTOR& out, const D3DXVECTOR4& v, const D3DMATRIX& mat)
{
    const D3DXMATRIX m(mat);
    D3DXVECTOR4 r;
    D3DXVec4Transform(&r, &v, &m);
    out = D3DVECTOR{r.x, r.y, r.z};
}
