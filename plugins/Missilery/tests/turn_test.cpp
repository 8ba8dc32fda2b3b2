// The homing step's arithmetic: turn limits, the view cone and the cases
// where acos or the turn axis would give not-a-number velocities.
#include <gtest/gtest.h>

#include <cmath>

#include "msturn.h"

using VMissile::TurnResult;
using VMissile::turnToward;

namespace
{
constexpr float kDeg = 3.1415927f / 180.0f;

float angleBetween(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const double c = D3DXVec3Dot(&a, &b) / (D3DXVec3Length(&a) * D3DXVec3Length(&b));
    return static_cast<float>(std::acos(std::fmax(-1.0, std::fmin(1.0, c))));
}

D3DXVECTOR3 offAxis(float degrees)
{
    return D3DXVECTOR3(std::cos(degrees * kDeg), std::sin(degrees * kDeg), 0);
}
} // namespace

TEST(MsTurn, TurnsByAtMostTheLimitAndKeepsTheSpeed)
{
    // Flying along +x at 7 units/s; the target 30 degrees off in the xy plane.
    const D3DXVECTOR3 v(7, 0, 0);
    D3DXVECTOR3 target = offAxis(30) * 20.0f;
    D3DXVECTOR3 out;
    ASSERT_EQ(turnToward(v, target, std::cos(60 * kDeg), 10 * kDeg, &out), TurnResult::Turned);
    EXPECT_NEAR(D3DXVec3Length(&out), 7.0f, 1e-4f);
    EXPECT_NEAR(angleBetween(v, out) / kDeg, 10.0f, 1e-3f);
    // Towards the target, in its plane.
    EXPECT_GT(out.y, 0.0f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);

    // Step after step: 20 then 30 degrees, then on course.
    D3DXVECTOR3 second;
    ASSERT_EQ(turnToward(out, target, std::cos(60 * kDeg), 10 * kDeg, &second), TurnResult::Turned);
    EXPECT_NEAR(angleBetween(v, second) / kDeg, 20.0f, 1e-3f);
    D3DXVECTOR3 third;
    ASSERT_EQ(turnToward(second, target, std::cos(60 * kDeg), 10 * kDeg, &third), TurnResult::Turned);
    EXPECT_NEAR(angleBetween(third, target), 0.0f, 1e-3f);
    D3DXVECTOR3 untouched(9, 9, 9);
    EXPECT_EQ(turnToward(target * 0.5f, target, -1.0f, 10 * kDeg, &untouched), TurnResult::OnCourse);
    EXPECT_EQ(untouched, D3DXVECTOR3(9, 9, 9));
}

TEST(MsTurn, SmallerOffsetsAreReachedInOneStep)
{
    const D3DXVECTOR3 v(0, 0, 3);
    const D3DXVECTOR3 target(std::sin(4 * kDeg), 0, std::cos(4 * kDeg));
    D3DXVECTOR3 out;
    ASSERT_EQ(turnToward(v, target * 5.0f, 0.5f, 10 * kDeg, &out), TurnResult::Turned);
    EXPECT_NEAR(angleBetween(out, target), 0.0f, 1e-3f);
    EXPECT_NEAR(D3DXVec3Length(&out), 3.0f, 1e-4f);
}

TEST(MsTurn, RefusalsLeaveTheVelocity)
{
    struct Case
    {
        const char* what;
        D3DXVECTOR3 v, toTarget;
        float viewCos;
        TurnResult expected;
    } cases[] = {
        {"standing still", {0, 0, 0.00001f}, {1, 0, 0}, -1.0f, TurnResult::NoSpeed},
        {"target on the projectile", {1, 0, 0}, {0.00005f, 0, 0}, -1.0f, TurnResult::AtTarget},
        {"straight ahead", {2, 0, 0}, {10, 0, 0}, 1.0f, TurnResult::OnCourse},
        // Without "Init" the cone is a line: anything not dead ahead is lost.
        {"a degree off with the initial cone", {1, 0, 0}, offAxis(1), 1.0f, TurnResult::OutOfView},
        {"outside a 45 degree cone", {1, 0, 0}, offAxis(50), std::cos(45 * kDeg), TurnResult::OutOfView},
    };
    for (const Case& c : cases)
    {
        D3DXVECTOR3 out(5, 6, 7);
        EXPECT_EQ(turnToward(c.v, c.toTarget, c.viewCos, 10 * kDeg, &out), c.expected) << c.what;
        EXPECT_EQ(out, D3DXVECTOR3(5, 6, 7)) << c.what;
    }
}

TEST(MsTurn, TargetStraightBehindWithAFullConeGivesAFiniteTurn)
{
    // acos(-1) is pi and v x d is zero: the axis falls back to a perpendicular.
    for (const D3DXVECTOR3& v : {D3DXVECTOR3(4, 0, 0), D3DXVECTOR3(0, 4, 0), D3DXVECTOR3(0, 0, -4)})
    {
        D3DXVECTOR3 out;
        ASSERT_EQ(turnToward(v, -v * 3.0f, std::cos(180 * kDeg), 10 * kDeg, &out), TurnResult::Turned);
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        EXPECT_NEAR(D3DXVec3Length(&out), 4.0f, 1e-4f);
        EXPECT_NEAR(angleBetween(v, out) / kDeg, 10.0f, 1e-3f);
    }
    // Off the axes the dot product may round a step past -1: then the
    // target counts as outside even the full cone; either way no NaN.
    for (D3DXVECTOR3 v : {D3DXVECTOR3(0.3f, 0.4f, 0.8660254f), D3DXVECTOR3(1.1f, -2.3f, 0.7f),
                          D3DXVECTOR3(-0.577f, 0.577f, 0.577f)})
    {
        D3DXVECTOR3 out(0, 0, 0);
        const TurnResult r = turnToward(v, -v * 3.0f, std::cos(180 * kDeg), 10 * kDeg, &out);
        EXPECT_TRUE(r == TurnResult::Turned || r == TurnResult::OutOfView);
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
        if (r == TurnResult::Turned)
        {
            EXPECT_NEAR(angleBetween(v, out) / kDeg, 10.0f, 1e-2f);
        }
    }
}
