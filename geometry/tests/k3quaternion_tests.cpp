// K3Quaternion operations.
#include <cmath>
#include <numbers>

#include "geometry_test_util.h"

namespace
{
// Quaternion results are compared with glm, with the D3DX rotation matrix or with values worked
// out by hand. The recurring question is direction: whether a function reads matrix rows or
// columns, and whether it turns forwards or backwards. Inputs come from an axis and angle helper
// and a shared list of angle triples, and conversions that have an inverse are also run there and
// back.
constexpr float kPi = std::numbers::pi_v<float>;

// Builds (n sin(angle/2), cos(angle/2)) and scales its own copy of the axis to unit length first,
// so callers may pass (1, 2, 3). A quarter turn about z gives about (0, 0, 0.7071, 0.7071).
K3Quaternion axisAngle(D3DXVECTOR3 axis, float angle)
{
    D3DXVec3Normalize(&axis, &axis);
    const float s = std::sin(angle / 2);
    return K3Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2));
}

// b stays within a quarter turn and a and c within half a turn either way. Outside those ranges
// another triple describes the same rotation, and the round trip could return that one instead.
const struct
{
    float a, b, c;
} kEulers[] = {{0, 0, 0},    {0.5f, 0, 0},        {0, 0.5f, 0},
               {0, 0, 0.5f}, {0.7f, -1.2f, 2.5f}, {-2.0f, 0.9f, -3.0f}};

TEST(K3Quaternion, FromEularTurnsAboutXThenYThenZ)
{
    for (const auto& e : kEulers)
    {
        K3Quaternion q;
        q.FromEular(e.a, e.b, e.c);
        // Independent: the product of the three axis turns, z last.
        const glm::quat g = glm::angleAxis(e.c, glm::vec3(0, 0, 1)) *
                            glm::angleAxis(e.b, glm::vec3(0, 1, 0)) * glm::angleAxis(e.a, glm::vec3(1, 0, 0));
        expectSameRotation(q, D3DXQUATERNION(g.x, g.y, g.z, g.w));
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        expectMatrixNear(m, rotationXYZ(e.a, e.b, e.c));

        // Round trip through the matrix: (b, a, c) by GetYawPicthRoll.
        D3DVECTOR v;
        K3Matrix4(m).GetYawPicthRoll(v);
        expectVec3Near(v, {e.b, e.a, e.c}, 1e-5f);
    }

    K3Quaternion q;
    q.FromEular(0, 0, kPi);
    // Separate components also fix the sign: (0, 0, -1, 0) is the same half turn but would fail
    // here.
    EXPECT_NEAR(q.x, 0, 1e-7f);
    EXPECT_NEAR(q.y, 0, 1e-7f);
    EXPECT_NEAR(q.z, 1, 1e-7f);
    EXPECT_NEAR(q.w, 0, 1e-7f);
}

TEST(K3Quaternion, AxesAreTheRotationMatrixRowsAndColumns)
{
    // The identity matrix is symmetric and cannot tell rows from columns; the other two can. The
    // last turn, 2.9, gives a trace of about -0.94, where w is small and rebuilding the quaternion
    // by dividing by it would lose precision.
    const K3Quaternion qs[] = {K3Quaternion::IDENTITY, axisAngle({1, 2, 3}, 0.8f),
                               axisAngle({0, -1, 0.2f}, 2.9f)};
    for (const K3Quaternion& q : qs)
    {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        expectVec3Near(q.XAxis(), {m._11, m._12, m._13}, 1e-6f);
        expectVec3Near(q.YAxis(), {m._21, m._22, m._23}, 1e-6f);
        expectVec3Near(q.ZAxis(), {m._31, m._32, m._33}, 1e-6f);

        D3DVECTOR x, y, z;
        q.ToAxes(x, y, z);
        expectVec3Near(x, {m._11, m._21, m._31}, 0);
        expectVec3Near(y, {m._12, m._22, m._32}, 0);
        expectVec3Near(z, {m._13, m._23, m._33}, 0);

        K3Quaternion back;
        // FromAxes takes the columns that ToAxes returns. The rows from XAxis, YAxis and ZAxis
        // would rebuild the conjugate.
        back.FromAxes(x, y, z);
        expectSameRotation(back, q, 1e-5f);
    }
}

TEST(K3Quaternion, TimesVectorRotatesByTheConjugate)
{
    const D3DVECTOR vs[] = {{1, 0, 0}, {0, 2, -1}, {3, -4, 5}};
    const K3Quaternion qs[] = {axisAngle({0, 0, 1}, kPi / 2), axisAngle({1, 1, 1}, 1.1f),
                               axisAngle({2, -1, 0}, -2.5f)};
    for (const K3Quaternion& q : qs)
        for (const D3DVECTOR& v : vs)
        {
            const D3DVECTOR r = q * v;
            // The glm constructor takes w first, unlike the D3DX order x, y, z, w.
            const glm::quat g(q.w, q.x, q.y, q.z);
            const glm::vec3 expected = glm::inverse(g) * glm::vec3(v.x, v.y, v.z);
            expectVec3Near(r, {expected.x, expected.y, expected.z}, 1e-5f);
            // The same as the rotation matrix applied to a column vector.
            D3DXMATRIX m;
            // D3DX multiplies a row vector from the left for the forward turn, so using the same
            // matrix on a column vector turns backwards, as q * v does.
            D3DXMatrixRotationQuaternion(&m, &q);
            expectVec3Near(r,
                           {m._11 * v.x + m._12 * v.y + m._13 * v.z, m._21 * v.x + m._22 * v.y + m._23 * v.z,
                            m._31 * v.x + m._32 * v.y + m._33 * v.z},
                           1e-5f);
        }
    // A quarter turn about z taken backwards sends +x to -y.
    expectVec3Near(axisAngle({0, 0, 1}, kPi / 2) * D3DVECTOR{1, 0, 0}, {0, -1, 0}, 1e-6f);
    // The quaternion product still works beside the vector form.
    const K3Quaternion a = axisAngle({0, 0, 1}, 0.5f);
    // Both factors share an axis, so the angles add to 0.5 + 0.5 = 1.0 and the check does not
    // depend on the order of multiplication.
    expectSameRotation(a * a, axisAngle({0, 0, 1}, 1.0f), 1e-6f);
}

// The half angle t is the arc cosine of w, so a negative w gives a t above pi/2: cos(2.0) comes
// back as 2.0, not as the shorter turn the other way. GetLog and Log must agree exactly.
TEST(K3Quaternion, Log)
{
    const struct
    {
        const char* name;
        K3Quaternion q, expected;
    } cases[] = {
        {"identity", K3Quaternion::IDENTITY, {0, 0, 0, 0}},
        // (n sin t, cos t) -> (n t, 0).
        {"half angle 0.6 about z", {0, 0, std::sin(0.6f), std::cos(0.6f)}, {0, 0, 0.6f, 0}},
        {"half angle 1.2 about (0.6, 0.8, 0)",
         {0.6f * std::sin(1.2f), 0.8f * std::sin(1.2f), 0, std::cos(1.2f)},
         {0.72f, 0.96f, 0, 0}},
        {"|w| not below 1 keeps xyz", {0.1f, 0.2f, 0.3f, 1.5f}, {0.1f, 0.2f, 0.3f, 0}},
        {"negative w", {0, std::sin(2.0f), 0, std::cos(2.0f)}, {0, 2.0f, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const K3Quaternion original = c.q;
        const K3Quaternion log = c.q.GetLog();
        EXPECT_EQ(c.q, original);
        EXPECT_NEAR(log.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(log.y, c.expected.y, 1e-5f);
        EXPECT_NEAR(log.z, c.expected.z, 1e-5f);
        EXPECT_EQ(log.w, 0);
        K3Quaternion inPlace = c.q;
        inPlace.Log();
        EXPECT_EQ(inPlace, log);
    }
}

TEST(K3Quaternion, ToYawPicthRollReadsAxisAngles)
{
    // The axis (1, 0, 1)/sqrt2 lies at pi/4 in x-z (z > 0) and at 3pi/2 in
    // y-z (y = 0, z not negative).
    const K3Quaternion q = axisAngle({1, 0, 1}, 1.0f);
    // c receives the turn angle, while a and b receive the direction of the axis in y-z and x-z.
    float a = 0, b = 0, c = 0;
    q.ToYawPicthRoll(a, b, c);
    EXPECT_NEAR(c, 1.0f, 1e-5f);
    EXPECT_NEAR(b, kPi / 4, 1e-5f);
    EXPECT_NEAR(a, 3 * kPi / 2, 1e-5f);

    // No turn: no axis; every angle is 0, none NaN.
    K3Quaternion::IDENTITY.ToYawPicthRoll(a, b, c);
    // The variables still hold the earlier nonzero angles, so exact zeros show that all three were
    // written.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 0);
}
} // namespace
