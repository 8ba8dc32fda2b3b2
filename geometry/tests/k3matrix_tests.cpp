// K3Matrix4 operations, element-wise blends, K3MATRIX33 and K3MATRIX43.
#include <cmath>
#include <numbers>

#include "geometry_test_util.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// The first matrix is affine, the second has a non-trivial fourth column, and in the third the
// second row is twice the first, so its determinant is 0.
const K3Matrix4 kGeneral[] = {
    K3Matrix4(2, 0.5f, -1, 0, 0.25f, 3, 0.75f, 0, -0.5f, 1, 1.5f, 0, 4, -2, 7, 1),
    K3Matrix4(1, 2, 3, 0.1f, -2, 1, 0.5f, 0.2f, 0.3f, -0.7f, 2, -0.1f, 5, 6, -7, 1.5f),
    K3Matrix4(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1), // singular
};

TEST(K3Matrix4, AdjointTimesMatrixIsDeterminantTimesIdentity)
{
    for (const K3Matrix4& m : kGeneral)
    {
        D3DXMATRIX adj;
        // The adjoint exists for singular matrices too, so success is expected for all three. For
        // the singular one the product below must be the zero matrix.
        EXPECT_EQ(m.GetAdjoint(adj), 1);
        const float det = glm::determinant(toGlm(m));
        expectMatrixNear(m * adj, K3Matrix4::IDENTITY * det, 1e-4f);
        // Where an inverse exists the adjoint is det times it.
        D3DXMATRIX inv;
        // D3DXMatrixInverse returns null when it cannot invert, which skips the comparison that
        // would need the inverse.
        if (D3DXMatrixInverse(&inv, nullptr, &m))
            expectMatrixNear(adj, inv * det, 1e-4f);
    }
    // The output may be the matrix itself.
    K3Matrix4 self = kGeneral[0];
    D3DXMATRIX expected;
    // The reference is taken into a separate matrix first, since the next call overwrites its own
    // input.
    self.GetAdjoint(expected);
    self.GetAdjoint(self);
    expectMatrixNear(self, expected, 0);
}

TEST(K3Matrix4, ScaleRowsAndKeepTranslation)
{
    K3Matrix4 m(3, 0, 4, 7, 0, 0, 0, 8, 0, 2, 0, 9, 10, 11, 12, 1);
    D3DXVECTOR3 scale;
    m.GetScale(scale);
    // Each scale is the length of the first three entries of a row: (3, 0, 4) gives 5, and the
    // fourth entry 7 does not count.
    EXPECT_EQ(scale, D3DXVECTOR3(5, 0, 2));

    // A zero row stays zero; the others get unit length times the factor;
    // fourth entries and the translation row stay.
    m.SetScale(2, 2, 2);
    expectMatrixNear(m, K3Matrix4(1.2f, 0, 1.6f, 7, 0, 0, 0, 8, 0, 2, 0, 9, 10, 11, 12, 1), 1e-6f);
    // The factors set the scale and do not multiply the previous one. Row (1.2, 0, 1.6) has length
    // 2, so -1 turns it into (-0.6, 0, -0.8), and the zero row ignores its factor 5.
    m.SetScale(-1, 5, 0.5f);
    expectMatrixNear(m, K3Matrix4(-0.6f, 0, -0.8f, 7, 0, 0, 0, 8, 0, 0.5f, 0, 9, 10, 11, 12, 1), 1e-6f);
}

TEST(K3Matrix4, SetRotationReplacesOnlyTheRotation)
{
    // Scale (2, 3, 4), some rotation, translation (5, 6, 7).
    const D3DXVECTOR3 s(2, 3, 4), t(5, 6, 7);
    D3DXQUATERNION old, q;
    D3DXQuaternionRotationYawPitchRoll(&old, 0.4f, 1.0f, -0.3f);
    D3DXQuaternionRotationYawPitchRoll(&q, -1.2f, 0.2f, 2.0f);
    K3Matrix4 m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &old, &t);

    m.SetRotation(q);
    D3DXMATRIX expected;
    // This is the same scale and translation built from scratch with the new quaternion. Any trace
    // of the old rotation would show as a difference.
    D3DXMatrixTransformation(&expected, nullptr, nullptr, &s, nullptr, &q, &t);
    expectMatrixNear(m, expected, 1e-5f);
    D3DXVECTOR3 scale;
    m.GetScale(scale);
    EXPECT_NEAR(scale.x, 2, 1e-5f);
    EXPECT_NEAR(scale.y, 3, 1e-5f);
    EXPECT_NEAR(scale.z, 4, 1e-5f);
}

TEST(K3Matrix4, YawPitchRollRoundTrip)
{
    // A matrix turned about x by a, then y by b, then z by c reads back as
    // (b, a, c): x holds the turn about y, y the turn about x.
    const struct
    {
        float a, b, c;
    } cases[] = {{0, 0, 0},     {0.3f, 0, 0},        {0, 0.4f, 0},
                 {0, 0, -0.5f}, {0.7f, -1.2f, 2.5f}, {-2.0f, 0.9f, -3.0f}};
    for (const auto& c : cases)
    {
        const K3Matrix4 m = rotationXYZ(c.a, c.b, c.c);
        D3DVECTOR v;
        m.GetYawPicthRoll(v);
        expectVec3Near(v, {c.b, c.a, c.c}, 1e-5f);
    }

    D3DVECTOR v{9, 9, 9};
    K3Matrix4::IDENTITY.GetYawPicthRoll(v);
    expectVec3Near(v, {0, 0, 0}, 0);

    // First row (0, 0, -1): d = 0, so x = pi/2, y = 0 and z from _21, _22.
    const K3Matrix4 gimbal = rotationXYZ(0, kPi / 2, 0);
    const K3Matrix4 turned(0, 0, -1, 0, 0.6f, 0.8f, 0, 0, 0.8f, -0.6f, 0, 0, 0, 0, 0, 1);
    turned.GetYawPicthRoll(v);
    // At the pole the turns about x and z act about the same axis and cannot be separated. All of
    // it is reported in z, here atan2(-0.6, 0.8), about -0.644.
    expectVec3Near(v, {kPi / 2, 0, std::atan2(-0.6f, 0.8f)}, 1e-6f);
    gimbal.GetYawPicthRoll(v);
    EXPECT_NEAR(v.x, kPi / 2, 1e-6f);
    EXPECT_EQ(v.y, 0);
    EXPECT_NEAR(v.z, 0, 1e-6f);
}

TEST(K3Matrix4, IsParity)
{
    D3DXMATRIX r;
    D3DXMatrixRotationYawPitchRoll(&r, 0.3f, 0.2f, 0.1f);
    // The cases together pin down the rule: 1 when the determinant of the upper 3x3 part is at
    // least 0, otherwise 0. A NaN fails that comparison and gives 0.
    const struct
    {
        const char* name;
        K3Matrix4 m;
        int parity;
    } cases[] = {
        {"identity", K3Matrix4::IDENTITY, 1},
        {"rotation", K3Matrix4(r), 1},
        {"one negated axis", K3Matrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0},
        {"two negated axes", K3Matrix4(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1},
        {"flattened (determinant 0)", K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1), 1},
        {"not a number", K3Matrix4(NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0},
        {"translation does not count", K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, -5, -5, -1), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.m.IsParity(), c.parity);
    }
}

TEST(MatrixBlend, ElementWiseFunctionsAllowAliasing)
{
    const D3DMATRIX& a = kGeneral[0];
    const D3DMATRIX& b = kGeneral[1];
    using Fn = void (*)(D3DMATRIX&, const D3DMATRIX&, const D3DMATRIX&);
    const struct
    {
        const char* name;
        Fn f;
        float (*expected)(float, float);
    } cases[] = {
        {"Addition", Addition, [](float x, float y) { return x + y; }},
        {"Subtration", Subtration, [](float x, float y) { return x - y; }},
        {"Negative", [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX&) { Negative(o, x); },
         [](float x, float) { return -x; }},
        {"Multiply", [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX&) { Multiply(o, x, 2.5f); },
         [](float x, float) { return x * 2.5f; }},
        {"Division", [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX&) { Division(o, x, 4.0f); },
         [](float x, float) { return x / 4.0f; }},
        {"SlerpLinear",
         [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX& y) { SlerpLinear(o, x, y, 0.25f); },
         [](float x, float y) { return x + (y - x) * 0.25f; }},
        {"MulAdd", [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX& y) { MulAdd(o, x, 3.0f, y); },
         [](float x, float y) { return x * 3.0f + y; }},
        {"AddMul", [](D3DMATRIX& o, const D3DMATRIX& x, const D3DMATRIX& y) { AddMul(o, x, y, 0.5f); },
         [](float x, float y) { return (x + y) * 0.5f; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Working copies are needed because a and b refer to the shared constants, and the calls
        // below write into their operands.
        D3DMATRIX out, first = a, second = b;
        // The three calls cover a separate output, an output that is the first operand, and one
        // that is the second. Each must give the same sixteen values.
        c.f(out, a, b);
        c.f(first, first, b);
        c.f(second, a, second);
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
            {
                const float e = c.expected(a.m[r][k], b.m[r][k]);
                EXPECT_FLOAT_EQ(out.m[r][k], e);
                EXPECT_FLOAT_EQ(first.m[r][k], e);
                EXPECT_FLOAT_EQ(second.m[r][k], e);
            }
    }

    // The accumulating form adds to what out holds.
    D3DMATRIX acc = b;
    MulAdd(acc, a, -2.0f);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(acc.m[r][k], b.m[r][k] + a.m[r][k] * -2.0f);
}

TEST(MatrixBlend, LinearBlendsOfArraysAndVectors)
{
    // Seven values: one group of four and a remainder of three.
    const float first[7] = {0, 1, 2, 3, 4, 5, 6};
    const float last[7] = {10, -1, 2, 7, 0, 15, -6};
    // The eighth element is a guard: a blend of seven values that ran on to a full second group of
    // four would overwrite the 99.
    float out[8] = {0, 0, 0, 0, 0, 0, 0, 99};
    SlerpLinear(out, first, last, 0.5f, 7);
    const float expected[8] = {5, 0, 2, 5, 2, 10, 0, 99};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
    // A count of zero must write nothing, so out[0] keeps the 5 from the call before.
    SlerpLinear(out, first, last, 0.5f, 0);
    EXPECT_FLOAT_EQ(out[0], 5);

    D3DXVECTOR4 v;
    // For the last component, 8 + (-8 - 8) * 0.75 = -4.
    SlerpLinear(v, D3DXVECTOR4(0, 2, 4, 8), D3DXVECTOR4(4, 2, 0, -8), 0.75f);
    EXPECT_EQ(v, D3DXVECTOR4(3, 2, 1, -4));
    // All four components take part: 5 + 12 + 21 + 32 = 70.
    EXPECT_FLOAT_EQ(DotProduct2(D3DXVECTOR4(1, 2, 3, 4), D3DXVECTOR4(5, 6, 7, 8)), 70);
}

// Values are given row by row, so g and h land in m6 and m7, the translation entries for row
// vectors.
K3MATRIX33 m33(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    return K3MATRIX33{{{a, b, c, d, e, f, g, h, i}}};
}

void expect33Near(const K3MATRIX33& a, const K3MATRIX33& b, float tol = 1e-6f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "m" << i;
}

// Applies a K3MATRIX33 to the row vector (x, y, 1).
D3DXVECTOR2 apply(const K3MATRIX33& m, float x, float y)
{
    // The third column is not read and there is no division, so the result is right only for
    // matrices whose last column is (0, 0, 1).
    return D3DXVECTOR2(x * m.m0 + y * m.m3 + m.m6, x * m.m1 + y * m.m4 + m.m7);
}

TEST(K3Matrix33, ProductRotationAndTranspose)
{
    const K3MATRIX33 a = m33(1, 2, 3, 4, 5, 6, 7, 8, 10), b = m33(-1, 0, 2, 3, 1, -2, 0.5f, 4, 1);
    // By hand: row i of a times column j of b.
    const K3MATRIX33 ab = m33(6.5f, 14, 1, 14, 29, 4, 22, 48, 8);
    K3MATRIX33 out;
    Multiply(out, a, b);
    expect33Near(out, ab);
    K3MATRIX33 alias = a;
    // Each product entry needs a whole row and column of the inputs, so results written straight
    // into an aliased operand would spoil later entries. Both operand positions are tried.
    Multiply(alias, alias, b);
    expect33Near(alias, ab);
    alias = b;
    Multiply(alias, a, alias);
    expect33Near(alias, ab);

    Transpose(out, a);
    expect33Near(out, m33(1, 4, 7, 2, 5, 8, 3, 6, 10));
    alias = a;
    Transpose(alias, alias);
    expect33Near(alias, m33(1, 4, 7, 2, 5, 8, 3, 6, 10));

    RotationZ(out, kPi / 2);
    const D3DXVECTOR2 p = apply(out, 1, 0);
    // A quarter turn carries (1, 0) to (0, 1), which fixes the sign of the sine for row vectors.
    EXPECT_NEAR(p.x, 0, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);

    MulAdd(out, a, 2, b);
    // The scalar applies to a alone: the first entry is 1 * 2 + -1 = 1.
    expect33Near(out, m33(1, 4, 8, 11, 11, 10, 14.5f, 20, 21));
    AddMul(out, a, b, 0.5f);
    expect33Near(out, m33(0, 1, 2.5f, 3.5f, 3, 2, 3.75f, 6, 5.5f));
    // A blend at one half equals half the sum, so the expected values are those of AddMul above.
    SlerpLinear(out, a, b, 0.5f);
    expect33Near(out, m33(0, 1, 2.5f, 3.5f, 3, 2, 3.75f, 6, 5.5f));
}

TEST(K3Matrix33, TransformationAndDecompose)
{
    const struct
    {
        D3DXVECTOR2 s;
        float angle;
        D3DXVECTOR2 t;
        // Kept apart from the input angle because an arc cosine returns only 0 to pi, so the sign
        // and anything beyond half a turn are lost.
        float expectedAngle;
    } cases[] = {
        {{1, 1}, 0, {0, 0}, 0},
        {{2, 3}, 0.5f, {4, -5}, 0.5f},
        {{0.5f, 2}, kPi, {1, 1}, kPi},
        // The angle comes from the cosine alone: 3pi/2 reads back as pi/2,
        // and -1 as 1.
        {{1, 1}, 3 * kPi / 2, {0, 0}, kPi / 2},
        {{3, 1}, -1.0f, {2, 2}, 1.0f},
    };
    for (const auto& c : cases)
    {
        K3MATRIX33 m;
        Transformation(m, c.s, c.angle, c.t);
        // Scale, then turn, then move: (1, 0) lands at t + s.x (cos, sin).
        const D3DXVECTOR2 p = apply(m, 1, 0);
        // In the second case (1, 0) is stretched to (2, 0), turned by 0.5 and moved by (4, -5),
        // which ends near (5.755, -4.041).
        EXPECT_NEAR(p.x, c.t.x + c.s.x * std::cos(c.angle), 1e-5f);
        EXPECT_NEAR(p.y, c.t.y + c.s.x * std::sin(c.angle), 1e-5f);
        EXPECT_EQ(m.m2, 0);
        EXPECT_EQ(m.m5, 0);
        EXPECT_EQ(m.m8, 1);

        D3DXVECTOR2 s, t;
        // An arc cosine cannot return -1, so this seed reveals an angle that was never written.
        float angle = -1;
        Decompose(m, s, angle, t);
        EXPECT_NEAR(s.x, c.s.x, 1e-5f);
        EXPECT_NEAR(s.y, c.s.y, 1e-5f);
        // The tolerance is wider than elsewhere because the arc cosine is very steep near -1 and
        // 1: a cosine error of 1e-7 at pi shifts the angle by about 4e-4.
        EXPECT_NEAR(angle, c.expectedAngle, 1e-3f);
        EXPECT_EQ(t, c.t);
    }

    // No x axis: no angle, rather than NaN.
    D3DXVECTOR2 s, t;
    float angle = -1;
    // The x row has length 0, and normalising it would compute 0 / 0. The scale is still reported
    // as (0, 1).
    Decompose(m33(0, 0, 0, 0, 1, 0, 5, 6, 1), s, angle, t);
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(s, D3DXVECTOR2(0, 1));
}

TEST(K3Matrix33, DeterminantAndInverse)
{
    const K3MATRIX33 invertible[] = {m33(1, 2, 3, 4, 5, 6, 7, 8, 10), m33(2, 0, 0, 0, 3, 0, 4, 5, 1),
                                     m33(0.5f, -1, 0, 2, 0.25f, 0, -3, 7, 1)};
    for (const K3MATRIX33& a : invertible)
    {
        // make_mat3 fills columns, so the transpose restores the rows of a. The first matrix has
        // determinant 2 + 4 - 9 = -3.
        const glm::mat3 g = glm::transpose(glm::make_mat3(a.m));
        EXPECT_NEAR(Determinant(a), glm::determinant(g), 1e-4f);
        K3MATRIX33 inv;
        ASSERT_EQ(Inverse(inv, a), 1);
        K3MATRIX33 product;
        // Multiplying back checks the inverse by its definition, without a second set of hand-made
        // values.
        Multiply(product, a, inv);
        expect33Near(product, m33(1, 0, 0, 0, 1, 0, 0, 0, 1), 1e-5f);
        K3MATRIX33 alias = a;
        ASSERT_EQ(Inverse(alias, alias), 1);
        expect33Near(alias, inv, 0);
    }

    // The second row is twice the first, and the small whole numbers cancel without rounding,
    // which allows the exact comparison with 0.
    const K3MATRIX33 singular = m33(1, 2, 0, 2, 4, 0, 3, 3, 1);
    EXPECT_EQ(Determinant(singular), 0);
    K3MATRIX33 out = m33(9, 9, 9, 9, 9, 9, 9, 9, 9);
    EXPECT_EQ(Inverse(out, singular), 0);
    expect33Near(out, m33(9, 9, 9, 9, 9, 9, 9, 9, 9), 0);
}

TEST(K3Matrix43, TransformsAreColumnVectorProducts)
{
    // Three rows of four: the fourth entry of each row, 10, 20 and 30, is the translation added to
    // that component.
    const K3MATRIX43 m{{{1, 2, 3, 10, 4, 5, 6, 20, 7, 8, 9, 30}}};
    const D3DVECTOR v{1, -1, 2};
    D3DVECTOR out;
    K3XVec3TransformNormal(out, v, m);
    // The first row gives 1 - 2 + 6 = 5. The coordinate form below adds the translation 10 and
    // gives 15.
    expectVec3Near(out, {5, 11, 17}, 0);
    K3XVec3TransformCoord(out, v, m);
    expectVec3Near(out, {15, 31, 47}, 0);
    D3DVECTOR alias = v;
    // Every output component depends on all of v, so the function must finish reading v before it
    // overwrites it.
    K3XVec3TransformCoord(alias, alias, m);
    expectVec3Near(alias, {15, 31, 47}, 0);
    alias = v;
    K3XVec3TransformNormal(alias, alias, m);
    expectVec3Near(alias, {5, 11, 17}, 0);
    TransformCoord(out, D3DXVECTOR4(1, -1, 2, 0.5f), m);
    // Here w scales the translation: 5 + 0.5 * 10 = 10.
    expectVec3Near(out, {10, 21, 32}, 0);
}

TEST(K3Matrix43, RotationAxisTurnsLikeTheRowVectorRotation)
{
    // Built with the negated angle for column vectors, it turns a vector the
    // same way as the D3DX rotation by the angle does for row vectors, and as
    // the right-handed turn of glm.
    const struct
    {
        D3DVECTOR axis;
        float angle;
    } cases[] = {{{0, 0, 1}, kPi / 2}, {{1, 1, 0}, 0.7f}, {{-0.3f, 2, 0.5f}, -2.2f}, {{0, 5, 0}, kPi}};
    const D3DXVECTOR3 v(1, 2, 3);
    for (const auto& c : cases)
    {
        K3MATRIX43 m;
        ASSERT_EQ(RotationAxis(m, c.axis, c.angle), 1);
        // A pure rotation about the origin leaves the translation entries at zero.
        EXPECT_EQ(m.m3, 0);
        EXPECT_EQ(m.m7, 0);
        EXPECT_EQ(m.m11, 0);
        D3DVECTOR ours;
        K3XVec3TransformNormal(ours, v, m);

        const D3DXVECTOR3 axis(c.axis);
        D3DXMATRIX r;
        D3DXMatrixRotationAxis(&r, &axis, c.angle);
        D3DXVECTOR3 rowResult;
        D3DXVec3TransformNormal(&rowResult, &v, &r);
        expectVec3Near(ours, rowResult, 1e-5f);

        const glm::vec4 g = glm::rotate(glm::mat4(1), c.angle, glm::vec3(c.axis.x, c.axis.y, c.axis.z)) *
                            glm::vec4(1, 2, 3, 0);
        expectVec3Near(ours, {g.x, g.y, g.z}, 1e-5f);
    }

    K3MATRIX43 untouched{{{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}}};
    EXPECT_EQ(RotationAxis(untouched, D3DVECTOR{0, 0, 0}, 1.0f), 0);
    // The limit is not an exact test for zero: an axis of length 1e-7 is refused as well. In both
    // cases the matrix keeps its old contents.
    EXPECT_EQ(RotationAxis(untouched, D3DVECTOR{1e-7f, 0, 0}, 1.0f), 0);
    for (float f : untouched.m)
        EXPECT_EQ(f, 7);
}

TEST(K3Matrix43, Vector4TimesMatrixKeepsXyzWithoutDividing)
{
    const D3DMATRIX m = K3Matrix4(1, 0, 0, 1, 0, 2, 0, 0, 0, 0, 3, 0, 10, 20, 30, 5);
    D3DVECTOR out;
    TransformCoord(out, D3DXVECTOR4(1, 1, 1, 2), m);
    // x is 1 * 1 + 2 * 10 = 21, so w scales the translation row. The transformed w would be 1 + 2
    // * 5 = 11, and none of the results is divided by it.
    expectVec3Near(out, {21, 42, 63}, 0);
}
} // namespace
