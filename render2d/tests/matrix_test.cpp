// The 3 x 3 matrices of 2D transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "uiquad.h"

namespace
{
// Checks the matrix operations against values worked out by hand, with the nine entries held row
// by row. matrixOf builds the expected matrices and expectNear compares entry by entry, exactly
// where the tolerance is 0. Points are row vectors, so a translation sits in entries 6 and 7, and
// the in-place operations multiply on the right of the matrix passed first.
Matrix3 matrixOf(std::initializer_list<float> values)
{
    // Callers pass exactly nine values; a shorter list would leave identity entries at the end,
    // since a new matrix starts as the identity.
    Matrix3 m;
    int i = 0;
    for (float v : values)
        m.m[i++] = v;
    return m;
}

void expectNear(const Matrix3& got, const Matrix3& want, float tolerance = 1e-6f)
{
    for (int i = 0; i < 9; ++i)
        EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "entry " << i;
}

const float kPi = std::numbers::pi_v<float>;
} // namespace

TEST(Matrix3, ANewMatrixIsTheIdentityAndACopyTakesTheValues)
{
    Matrix3 m;
    EXPECT_TRUE(m.IsIdentity());
    Matrix3 source = matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix3 copy(source);
    expectNear(copy, source, 0);
    EXPECT_FALSE(copy.IsIdentity());
}

TEST(Matrix3, RotationBuildsTheRotationRows)
{
    // A row vector (1, 0) turned by a quarter goes to (0, -1), the first row of the second case.
    struct Case
    {
        float angle;
        Matrix3 expected;
    } cases[] = {
        {0, matrixOf({1, 0, 0, 0, 1, 0, 0, 0, 1})},
        {kPi / 2, matrixOf({0, -1, 0, 1, 0, 0, 0, 0, 1})},
        {kPi, matrixOf({-1, 0, 0, 0, -1, 0, 0, 0, 1})},
        {kPi / 6, matrixOf({std::sqrt(3.0f) / 2, -0.5f, 0, 0.5f, std::sqrt(3.0f) / 2, 0, 0, 0, 1})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.angle);
        expectNear(Matrix3::Rotation(c.angle), c.expected);
    }
}

TEST(Matrix3, RotateTranslateAndScaleChangeTheMatrixInPlace)
{
    struct Case
    {
        const char* what;
        void (*apply)(Matrix3&);
        Matrix3 expected;
    } cases[] = {
        // The translation row (3, 4, 1) times the quarter turn.
        {"rotate", [](Matrix3& m) { Matrix3::Rotate(m, kPi / 2); }, matrixOf({0, -1, 0, 1, 0, 0, 4, -3, 1})},
        {"translate", [](Matrix3& m) { Matrix3::Translate(m, 10, -2); },
         matrixOf({1, 0, 0, 0, 1, 0, 13, 2, 1})},
        {"scale", [](Matrix3& m) { Matrix3::Scale(m, 2); }, matrixOf({2, 0, 0, 0, 2, 0, 6, 8, 2})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Matrix3 m;
        // Starting from a translation shows the side of the multiplication: a rotation multiplied
        // on the left would leave the row (3, 4, 1) as it was.
        Matrix3::Translate(m, 3, 4);
        c.apply(m);
        expectNear(m, c.expected);
    }
}

TEST(Matrix3, MultiplyIsTheOrdinaryProductWithTheLeftOperandChanged)
{
    Matrix3 a = matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 9});
    Matrix3 b = matrixOf({9, 8, 7, 6, 5, 4, 3, 2, 1});
    Matrix3::Multiply(a, b);
    // Tolerance 0 works because small integers are exact in float. The first entry is 1*9 + 2*6 +
    // 3*3 = 30.
    expectNear(a, matrixOf({30, 24, 18, 84, 69, 54, 138, 114, 90}), 0);
    // Not commutative: the other order differs.
    Matrix3 c = matrixOf({9, 8, 7, 6, 5, 4, 3, 2, 1});
    Matrix3::Multiply(c, matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    expectNear(c, matrixOf({90, 114, 138, 54, 69, 84, 18, 24, 30}), 0);
}

TEST(Matrix3, TransformPointUsesXYAndRhwAsARowVector)
{
    struct Case
    {
        Matrix3 m;
        float x, y, rhw;
        float ex, ey, erhw;
    } cases[] = {
        {matrixOf({1, 0, 0, 0, 1, 0, 5, 6, 1}), 1, 2, 1, 6, 8, 1},
        {matrixOf({1, 0, 0, 0, 1, 0, 5, 6, 1}), 1, 2, 2, 11, 14, 2}, // the translation scales with rhw
        {matrixOf({1, 2, 3, 4, 5, 6, 7, 8, 9}), 1, 1, 1, 12, 15, 18},
        {matrixOf({2, 0, 0, 0, 2, 0, 0, 0, 2}), 3, 4, 1, 6, 8, 2},
    };
    for (const Case& c : cases)
    {
        UIVertex v{};
        v.x = c.x;
        v.y = c.y;
        v.z = 0.75f;
        v.rhw = c.rhw;
        // No division by rhw follows: the last case gives (6, 8) with rhw 2, not (3, 4).
        Matrix3::TransformPoint(c.m, v);
        EXPECT_FLOAT_EQ(v.x, c.ex);
        EXPECT_FLOAT_EQ(v.y, c.ey);
        EXPECT_FLOAT_EQ(v.rhw, c.erhw);
        // Depth takes no part in the 2D transform, so the value set above must come back
        // unchanged.
        EXPECT_EQ(v.z, 0.75f);
    }
}

TEST(Matrix3, ScalingTheIdentityByTwoDoublesRhw)
{
    Matrix3 m;
    Matrix3::Scale(m, 2);
    EXPECT_EQ(m.m[8], 2.0f);
    UIVertex v{};
    v.rhw = 1.0f;
    Matrix3::TransformPoint(m, v);
    EXPECT_EQ(v.rhw, 2.0f);
}

TEST(Matrix3, ARotationFollowedByItsInverseIsTheIdentity)
{
    for (float a : {0.1f, 1.0f, 2.5f, -4.0f})
    {
        Matrix3 m;
        Matrix3::Translate(m, 17, -3);
        Matrix3 start = m;
        Matrix3::Rotate(m, a);
        Matrix3::Rotate(m, -a);
        // Near 17 neighbouring floats lie about 2e-6 apart, so the default tolerance would be too
        // tight for the translation row.
        expectNear(m, start, 1e-5f);

        Matrix3 r = Matrix3::Rotation(a);
        Matrix3::Multiply(r, Matrix3::Rotation(-a));
        expectNear(r, Matrix3(), 1e-6f);
    }
}
