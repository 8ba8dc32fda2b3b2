// The oriented box: scale moved from the axes into the half extents, and the
// twelve edges in their fixed order.
#include <gtest/gtest.h>

#include <cmath>

#include "motionkit_test.h"
#include "sbox.h"

namespace
{
using V = D3DXVECTOR3;
using motionkit_test::identity;

TEST(SBox, NormalizeMovesAxisScaleIntoTheHalfSize)
{
    struct Case
    {
        const char* what;
        V axisX;
        V half;
        V expectAxis;
        V expectHalf;
    };
    // The two lengths lie on either side of normalize's tolerance: a squared length off by 5e-6 is
    // left as it is, and one off by 2e-5 is rescaled.
    const float kept = std::sqrt(1.000005f);
    const float scaled = std::sqrt(1.00002f);
    // Axis length times half size is the same before and after: an axis of length 2 with half size
    // 1 becomes length 1 with half size 2. A zero axis has no direction to scale, so both values
    // stay.
    const Case cases[] = {
        {"length 2", V(2, 0, 0), V(1, 1, 1), V(1, 0, 0), V(2, 1, 1)},
        {"squared length 1.000005 kept", V(kept, 0, 0), V(1, 1, 1), V(kept, 0, 0), V(1, 1, 1)},
        {"squared length 1.00002 rescaled", V(scaled, 0, 0), V(1, 1, 1), V(1, 0, 0), V(scaled, 1, 1)},
        {"zero axis kept", V(0, 0, 0), V(3, 1, 1), V(0, 0, 0), V(3, 1, 1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX m = identity();
        m._11 = c.axisX.x, m._12 = c.axisX.y, m._13 = c.axisX.z;
        m._41 = 5, m._42 = 6, m._43 = 7;
        m._14 = 0.25f; // carried along untouched
        const SBox box(m, c.half);
        const V& x = box.getAxisRef(0);
        EXPECT_NEAR(x.x, c.expectAxis.x, 1e-6f);
        EXPECT_EQ(x.y, c.expectAxis.y);
        EXPECT_EQ(x.z, c.expectAxis.z);
        EXPECT_NEAR(box.halfSize.x, c.expectHalf.x, 1e-6f);
        EXPECT_EQ(box.halfSize.y, c.expectHalf.y);
        EXPECT_EQ(box.halfSize.z, c.expectHalf.z);
        EXPECT_EQ(box.getTransform()._41, 5);
        EXPECT_EQ(box.getTransform()._43, 7);
        EXPECT_EQ(box.getTransform()._14, 0.25f);
    }
}

TEST(SBox, AxisReferencesReachTheRowsOfTheTransform)
{
    SBox box(identity(), V(1, 1, 1));
    // Writing through the reference changes the matrix alone. The half size follows only with
    // normalize, which turns 3 and 1 into 1 and 3.
    box.getAxisRef(2) = V(0, 0, 3);
    EXPECT_EQ(box.transform._33, 3);
    box.normalize();
    EXPECT_EQ(box.transform._33, 1);
    EXPECT_EQ(box.halfSize.z, 3);
    const SBox& view = box;
    // Comparing addresses shows that the const overload also refers to the matrix's row and not to
    // a copy.
    EXPECT_EQ(&view.getAxisRef(1).x, &box.transform._21);
}

TEST(SBox, GetSidesLeavesExactlyTwelveEdgesInTheirOrder)
{
    const SBox box(identity(), V(1, 2, 3));
    // The list starts with 20 entries, so 12 afterwards means that old content is replaced, not
    // added to.
    std::vector<std::pair<V, V>> sides(20);
    box.getSides(sides);
    EXPECT_EQ(sides.size(), 12u);
    std::vector<std::pair<V, V>> fresh;
    box.getSides(fresh);
    ASSERT_EQ(fresh.size(), 12u);
    EXPECT_EQ(fresh[0].first, V(1, 2, -3));
    EXPECT_EQ(fresh[0].second, V(1, 2, 3));
    EXPECT_EQ(fresh[8].first, V(1, -2, 3));
    EXPECT_EQ(fresh[8].second, V(1, 2, 3));
    // Four edges along each axis, each of its full length.
    for (int e = 0; e < 12; ++e)
    {
        const V run = fresh[e].second - fresh[e].first;
        // An edge is twice the half size along its axis: 6 for z, 2 for x, 4 for y. Edges run
        // along an axis, so the sum of absolute components is the length.
        const float expected[3] = {6, 2, 4}; // z, x, y in groups of four
        EXPECT_FLOAT_EQ(std::fabs(run.x) + std::fabs(run.y) + std::fabs(run.z), expected[e / 4]) << e;
    }
    EXPECT_EQ(sides, fresh);

    // The corners are placed by the whole transform.
    D3DXMATRIX turned;
    // A quarter turn takes the corner (1, 2, -3) to about (-3, 2, -1), and the shift of 10 makes
    // it (7, 2, -1).
    D3DXMatrixRotationY(&turned, 1.5707964f);
    turned._41 = 10;
    SBox moved(turned, V(1, 2, 3));
    moved.getSides(fresh);
    V expected;
    const V local(1, 2, -3);
    D3DXVec3TransformCoord(&expected, &local, &turned);
    EXPECT_EQ(fresh[0].first, expected);
}
} // namespace
