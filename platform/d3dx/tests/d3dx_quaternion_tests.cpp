// Quaternion conversions, products and interpolation.
#include <cmath>
#include <numbers>

#include "d3dx_test_util.h"

namespace
{
// Compares the D3DX quaternion functions with three kinds of reference: quaternions built from
// axis and angle, glm, and the matrix functions of the same library. The tests walk tables of
// rotations and mostly compare through expectSameRotation, which accepts q and -q alike, because
// the two describe one rotation. Where the sign or the raw components matter, as in the axis-angle
// and normalise tests, the components are compared directly. The tests only read the shared table,
// so their order is free.
constexpr float kPi = std::numbers::pi_v<float>;

// Builds the reference quaternion (axis * sin(angle / 2), cos(angle / 2)) without the library's
// own quaternion code. A half turn about z, for example, gives (0, 0, 1, 0) up to rounding.
D3DXQUATERNION axisAngle(D3DXVECTOR3 axis, float angle)
{
    // The axis is taken by value, so normalising in place leaves the caller's table row as it was.
    // Without this step an axis such as (1, 2, 3) would give a quaternion that is not of unit
    // length.
    D3DXVec3Normalize(&axis, &axis);
    const float s = std::sin(angle / 2);
    return D3DXQUATERNION(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
}

struct AxisAngle
{
    D3DXVECTOR3 axis;
    // In radians; the sign gives the sense of the turn about the axis.
    float angle;
};

// Small angles take the trace branch; turns near pi about each axis take the
// branch of that axis's diagonal element.
const AxisAngle kRotations[] = {
    {{0, 0, 1}, 0.3f},  {{1, 2, 3}, 1.0f},    {{1, 0, 0}, 3.0f}, {{0, 1, 0}, 3.1f},
    {{0, 0, 1}, -3.0f}, {{1, -1, 0.2f}, kPi}, {{0, 1, 0}, 0.0f}, {{-2, 0.5f, 1}, 2.5f},
};

TEST(D3DXQuaternion, RotationMatrixRecoversTheQuaternion)
{
    for (const AxisAngle& r : kRotations)
    {
        const D3DXQUATERNION expected = axisAngle(r.axis, r.angle);
        D3DXMATRIX m;
        // The axis goes in as the table has it, often not of unit length, so the matrix function
        // has to normalise it itself to agree with axisAngle.
        D3DXMatrixRotationAxis(&m, &r.axis, r.angle);
        D3DXQUATERNION q;
        EXPECT_EQ(D3DXQuaternionRotationMatrix(&q, &m), &q);
        expectSameRotation(q, expected, 1e-5f);
        expectSameRotation(q, fromGlm(glm::quat_cast(toGlm(m))), 1e-5f);
    }
}

TEST(D3DXQuaternion, YawPitchRollMatchesTheMatrixForm)
{
    const struct
    {
        float yaw, pitch, roll;
    } cases[] = {{0, 0, 0},    {0.5f, 0, 0},        {0, 0.5f, 0},
                 {0, 0, 0.5f}, {0.3f, -1.1f, 2.0f}, {-2.5f, 1.4f, -0.7f}};
    for (const auto& c : cases)
    {
        D3DXQUATERNION q;
        EXPECT_EQ(D3DXQuaternionRotationYawPitchRoll(&q, c.yaw, c.pitch, c.roll), &q);
        // glm applies the rightmost factor first, so this product rolls about z, then pitches
        // about x, then yaws about y. Another order would agree only for the rows that turn about
        // a single axis.
        const glm::quat g = glm::angleAxis(c.yaw, glm::vec3(0, 1, 0)) *
                            glm::angleAxis(c.pitch, glm::vec3(1, 0, 0)) *
                            glm::angleAxis(c.roll, glm::vec3(0, 0, 1));
        expectSameRotation(q, fromGlm(g));

        D3DXMATRIX fromQ, direct;
        // The second check stays within D3DX: the quaternion turned into a matrix has to equal the
        // matrix built straight from the three angles.
        D3DXMatrixRotationQuaternion(&fromQ, &q);
        D3DXMatrixRotationYawPitchRoll(&direct, c.yaw, c.pitch, c.roll);
        expectMatrixNear(fromQ, direct);
    }
}

TEST(D3DXQuaternion, MultiplyChainsRotationsLikeMatrices)
{
    for (const AxisAngle& a : kRotations)
        for (const AxisAngle& b : kRotations)
        {
            const D3DXQUATERNION qa = axisAngle(a.axis, a.angle), qb = axisAngle(b.axis, b.angle);
            D3DXQUATERNION q;
            EXPECT_EQ(D3DXQuaternionMultiply(&q, &qa, &qb), &q);
            D3DXMATRIX ma, mb, mq;
            D3DXMatrixRotationQuaternion(&ma, &qa);
            D3DXMatrixRotationQuaternion(&mb, &qb);
            D3DXMatrixRotationQuaternion(&mq, &q);
            // With row vectors ma * mb applies a first and b second, so D3DXQuaternionMultiply(&q,
            // &qa, &qb) has to mean the same order. Swapping the operands would show up for pairs
            // with different axes.
            expectMatrixNear(mq, ma * mb);
            // Zero tolerance: the operator has to give the same numbers as the function, apart
            // from a common sign.
            expectSameRotation(qa * qb, q, 0);
        }
}

TEST(D3DXQuaternion, ToAxisAngle)
{
    const struct
    {
        D3DXQUATERNION q;
        D3DXVECTOR3 axis;
        float angle;
    } cases[] = {
        {axisAngle({0, 0, 1}, 1.0f), {0, 0, std::sin(0.5f)}, 1.0f},
        {axisAngle({0, 1, 0}, kPi), {0, 1, 0}, kPi},
        {{0, 0, 0, 1}, {0, 0, 0}, 0},
        // Rounding can push w just past 1; the angle must not become NaN.
        {{0, 0, 0, 1.0000001f}, {0, 0, 0}, 0},
        {{0, 0, 0, -1.0000001f}, {0, 0, 0}, 2 * kPi},
        // The axis is handed back as it stands, not normalised.
        {{2, 0, 0, 0}, {2, 0, 0}, kPi},
    };
    for (const auto& c : cases)
    {
        D3DXVECTOR3 axis;
        // Starts at a value no row expects, so an angle that is never written fails the
        // comparison.
        float angle = -1;
        D3DXQuaternionToAxisAngle(&c.q, &axis, &angle);
        expectVec3Near(axis, c.axis, 1e-6f);
        EXPECT_NEAR(angle, c.angle, 1e-5f);
        // Either output may be null when the caller wants just the other; these two calls only
        // have to return without writing through the null pointer.
        D3DXQuaternionToAxisAngle(&c.q, nullptr, &angle);
        D3DXQuaternionToAxisAngle(&c.q, &axis, nullptr);
    }
}

TEST(D3DXQuaternion, SlerpMatchesReferenceAlongTheShorterArc)
{
    const struct
    {
        D3DXQUATERNION a, b;
    } pairs[] = {
        {axisAngle({0, 0, 1}, 0), axisAngle({0, 0, 1}, 2.0f)},
        {axisAngle({1, 2, 3}, 0.5f), axisAngle({-1, 0, 2}, 2.5f)},
        // b in the other hemisphere: the shorter way is towards -b.
        {axisAngle({0, 1, 0}, 0.2f), -axisAngle({0, 1, 0}, 1.0f)},
        // Nearly equal: the linear blend takes over.
        {axisAngle({1, 0, 0}, 1.0f), axisAngle({1, 0, 0}, 1.0f + 1e-5f)},
    };
    // Both ends are included, so t = 0 has to give a and t = 1 has to give b, or -b for the pair
    // in the other hemisphere.
    const float ts[] = {0, 0.25f, 0.5f, 0.9f, 1};
    for (const auto& p : pairs)
        for (float t : ts)
        {
            D3DXQUATERNION q;
            EXPECT_EQ(D3DXQuaternionSlerp(&q, &p.a, &p.b, t), &q);
            // glm's constructor takes w first, while D3DXQUATERNION stores it last.
            const glm::quat ga(p.a.w, p.a.x, p.a.y, p.a.z), gb(p.b.w, p.b.x, p.b.y, p.b.z);
            expectSameRotation(q, fromGlm(glm::slerp(ga, gb, t)), 1e-5f);
            // The output may be the first input: the result has to match the separate output
            // exactly.
            D3DXQUATERNION inPlace = p.a;
            D3DXQuaternionSlerp(&inPlace, &inPlace, &p.b, t);
            expectSameRotation(inPlace, q, 0);
        }

    // By hand: halfway between no turn and a half turn about z is a quarter
    // turn about z.
    const D3DXQUATERNION a(0, 0, 0, 1), b(0, 0, 1, 0);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &a, &b, 0.5f);
    expectSameRotation(q, axisAngle({0, 0, 1}, kPi / 2), 1e-6f);
}

TEST(D3DXQuaternion, Normalize)
{
    const struct
    {
        D3DXQUATERNION in, expected;
    } cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, 1}},
        {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, 3, 0, -4}, {0, 0.6f, 0, -0.8f}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        D3DXQUATERNION q;
        EXPECT_EQ(D3DXQuaternionNormalize(&q, &c.in), &q);
        // Compared component by component, since expectSameRotation would let a flipped sign pass.
        // (0, 3, 0, -4) has length 5 and has to keep its negative w: (0, 0.6, 0, -0.8). The zero
        // quaternion stays zero instead of becoming NaN.
        EXPECT_NEAR(q.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6f);
    }
}
} // namespace
