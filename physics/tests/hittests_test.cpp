// The plug-in's own hit test forms: the triangle test without weights, the
// infinite line against a box, the point in triangle test.
#include <gtest/gtest.h>

#include <limits>

#include "hittests.h"
#include "primitives.h"

namespace
{
using V = D3DXVECTOR3;

TEST(PluginSegTriHit, AnswersAsTheGeometryLibrarysTest)
{
    // The triangle lies in the plane y = 0 and its normal n is passed in as +y, so the side with y
    // > 0 is the front.
    V a(0, 0, 0), b(1, 0, 0), c(0, 0, 1), n(0, 1, 0);
    V down0(0.2f, 1, 0.2f), down1(0.2f, -1, 0.2f);
    float t = -1;
    // The segment runs from y = 1 to y = -1 and meets the plane halfway, so t is a fraction of the
    // segment: 0.5.
    EXPECT_TRUE(Seg_Tri_Hit(down0, down1, a, b, c, n, 0.0f, t, true));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // With the last argument true a segment travelling along the normal is refused; the same
    // segment hits when it is false.
    EXPECT_FALSE(Seg_Tri_Hit(down1, down0, a, b, c, n, 0.0f, t, true)); // out of the back
    EXPECT_TRUE(Seg_Tri_Hit(down1, down0, a, b, c, n, 0.0f, t, false));
}

TEST(LnAABBHit, TableOfCases)
{
    const V lo(0, 0, 0), hi(1, 1, 1);
    struct Case
    {
        const char* what;
        V origin, dir;
        bool hit;
        float tNear, tFar;
    };
    const float inf = 3.4028235e38f;
    // tNear and tFar count in multiples of dir, not in distance: from x = -2 with dir 2 the box is
    // entered at (0 + 2) / 2 = 1 and left at (1 + 2) / 2 = 1.5. The line reaches both ways, so a
    // box behind the origin still hits, with negative values.
    const Case cases[] = {
        {"origin inside", V(0.5f, 0.5f, 0.5f), V(1, 0, 0), true, -0.5f, 0.5f},
        {"from the left, scaled direction", V(-2, 0.5f, 0.5f), V(2, 0, 0), true, 1.0f, 1.5f},
        {"behind the origin", V(3, 0.5f, 0.5f), V(1, 0, 0), true, -3.0f, -2.0f},
        {"parallel outside its slab", V(-1, 2, 0.5f), V(1, 0, 0), false, 0, 0},
        {"diagonal miss", V(-1, 0, 0.5f), V(1, 3, 0), false, 0, 0},
        {"no direction inside", V(0.5f, 0.5f, 0.5f), V(0, 0, 0), true, -inf, inf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float tNear = 9, tFar = 9;
        ASSERT_EQ(Ln_AABB_Hit(c.origin, c.dir, lo, hi, tNear, tFar), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(tNear, c.tNear);
            EXPECT_FLOAT_EQ(tFar, c.tFar);
        }
    }
    float tNear = 0, tFar = 0;
    ASSERT_TRUE(Ln_AABB_Hit(V(0.5f, 0.5f, 0.5f), V(0, -1, 0), lo, hi, tNear, tFar));
    EXPECT_LT(tNear, 0.0f);
    EXPECT_GT(tFar, 0.0f);
}

TEST(PntTriInside, EdgesCountAndTheDominantAxisIsDropped)
{
    const V a(0, 0, 0), b(1, 0, 0), c(0, 0, 1), up(0, 1, 0);
    EXPECT_TRUE(Pnt_Tri_Inside(V(0.5f, 0, 0.5f), a, b, c, up));
    EXPECT_TRUE(Pnt_Tri_Inside(V(0.1f, 0, 0.1f), a, b, c, up));
    // The edge from b to c is x + z = 1: 0.5 + 0.5 lies on it and counts as inside, 0.6 + 0.6 =
    // 1.2 is past it.
    EXPECT_FALSE(Pnt_Tri_Inside(V(0.6f, 0, 0.6f), a, b, c, up));
    // A point off the plane is judged by its projection.
    EXPECT_TRUE(Pnt_Tri_Inside(V(0.1f, 7, 0.1f), a, b, c, up));
}
} // namespace
