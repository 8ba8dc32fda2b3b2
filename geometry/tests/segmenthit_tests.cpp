// Segment, triangle and box hit tests: the tolerances at their edges, the
// face normals, and the oriented box turned back into world orientation.
#include <gtest/gtest.h>

#include <cmath>

#include "segmenthit.h"

namespace
{
using V = D3DXVECTOR3;

// The triangle (0,0,0), (1,0,0), (0,0,1) in the floor plane, facing up.
const V kT0(0, 0, 0), kT1(1, 0, 0), kT2(0, 0, 1), kUp(0, 1, 0);

D3DXMATRIX identityAt(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = x, m._42 = y, m._43 = z;
    return m;
}

TEST(SegTriHit, TableOfCases)
{
    // The weight slack: a point 1e-6 outside along the x + z = 1 edge, in
    // barycentric terms, is accepted; clearly outside is not.
    const float edge = 0.5f;
    struct Case
    {
        const char* what;
        V p0, p1;
        bool oneSided;
        bool hit;
    };
    const Case cases[] = {
        {"segment in the plane", V(0.2f, 0, 0.2f), V(0.3f, 0, 0.3f), false, false},
        {"down through the front", V(0.2f, 1, 0.2f), V(0.2f, -1, 0.2f), true, true},
        {"up out of the back, one-sided", V(0.2f, -1, 0.2f), V(0.2f, 1, 0.2f), true, false},
        {"up out of the back, two-sided", V(0.2f, -1, 0.2f), V(0.2f, 1, 0.2f), false, true},
        {"on the hypotenuse", V(edge, 1, edge), V(edge, -1, edge), true, true},
        {"on a corner", V(1, 1, 0), V(1, -1, 0), true, true},
        {"1e-6 outside the hypotenuse", V(0.5000005f, 1, 0.5000005f), V(0.5000005f, -1, 0.5000005f), true,
         true},
        {"outside the triangle", V(0.6f, 1, 0.6f), V(0.6f, -1, 0.6f), true, false},
        {"plane beyond the end", V(0.2f, 3, 0.2f), V(0.2f, 1, 0.2f), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t = -9;
        EXPECT_EQ(Seg_Tri_Hit(c.p0, c.p1, kT0, kT1, kT2, kUp, 0, t, c.oneSided, nullptr, nullptr), c.hit);
    }
}

TEST(SegTriHit, TheWeightsAndTheParameterOfAHit)
{
    float t = -1, u = -1, v = -1;
    ASSERT_TRUE(Seg_Tri_Hit(V(0.25f, 2, 0.5f), V(0.25f, -2, 0.5f), kT0, kT1, kT2, kUp, 0, t, true, &u, &v));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_NEAR(u, 0.25f, 1e-6f); // weight of t0
    EXPECT_NEAR(v, 0.25f, 1e-6f); // weight of t1
    // A plane at y = 1 (n . x - 1 = 0): the parameter counts from p0.
    const V a(0, 1, 0), b(1, 1, 0), c(0, 1, 1);
    ASSERT_TRUE(Seg_Tri_Hit(V(0.1f, 3, 0.1f), V(0.1f, 0, 0.1f), a, b, c, kUp, -1, t, true, nullptr, nullptr));
    EXPECT_NEAR(t, 2.0f / 3.0f, 1e-6f);
}

TEST(SegTriHit, AWallDropsTheAxisOfItsNormal)
{
    // A wall in the plane x = 2, facing -x: the test runs on (y, z).
    const V a(2, 0, 0), b(2, 1, 0), c(2, 0, 1), n(-1, 0, 0);
    float t = 0;
    EXPECT_TRUE(Seg_Tri_Hit(V(0, 0.2f, 0.2f), V(3, 0.2f, 0.2f), a, b, c, n, 2, t, true, nullptr, nullptr));
    EXPECT_NEAR(t, 2.0f / 3.0f, 1e-6f);
    EXPECT_FALSE(Seg_Tri_Hit(V(0, 0.8f, 0.8f), V(3, 0.8f, 0.8f), a, b, c, n, 2, t, true, nullptr, nullptr));
}

TEST(SegAABBHitTest, TableOfCases)
{
    const V lo(0, 0, 0), hi(1, 1, 1);
    struct Case
    {
        const char* what;
        V p0, p1;
        bool hit;
    };
    const Case cases[] = {
        {"start inside", V(0.5f, 0.5f, 0.5f), V(5, 5, 5), true},
        {"only the midpoint inside", V(-1, 0.5f, 0.5f), V(2, 0.5f, 0.5f), true},
        {"both ends beyond the +y face", V(-1, 2, 0.5f), V(3, 2.5f, 0.5f), false},
        // Not moving in x, passing the y-z corner diagonally outside but not
        // wholly beyond one face: the conservative answer is true.
        {"no x movement, diagonal outside", V(0.5f, 0.5f, -1), V(0.5f, 2, 0.5f), true},
        {"in through -x, out through +y", V(-0.2f, 0.1f, 0.4f), V(0.8f, 3.1f, 0.5f), true},
        {"passing a corner", V(-1, 0.9f, 2), V(0.5f, 2.1f, 0.5f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Seg_AABB_HitTest(c.p0, c.p1, lo, hi), c.hit);
    }
}

TEST(SegAABBHit, TableOfCases)
{
    const V lo(0, 0, 0), hi(1, 1, 1);
    struct Case
    {
        const char* what;
        V p0, p1;
        bool startInsideHits;
        bool hit;
        V normal;
        float t;
    };
    const Case cases[] = {
        {"from inside, not counted", V(0.5f, 0.5f, 0.5f), V(3, 0.5f, 0.5f), false, false, V(9, 9, 9), 9},
        {"from inside, counted", V(0.5f, 0.5f, 0.5f), V(3, 0.5f, 0.5f), true, true, V(0, 0, 0), 0},
        {"down through +y", V(0.5f, 3, 0.5f), V(0.5f, -1, 0.5f), false, true, V(0, 1, 0), 0.5f},
        {"through -x", V(-1, 0.5f, 0.5f), V(1, 0.5f, 0.5f), false, true, V(-1, 0, 0), 0.5f},
        {"back through +z", V(0.5f, 0.5f, 2), V(0.5f, 0.5f, 0), false, true, V(0, 0, 1), 0.5f},
        {"beyond one face", V(2, 0, 0), V(3, 1, 1), false, false, V(9, 9, 9), 9},
        {"missing beside", V(-1, 0.5f, 1.5f), V(2, 0.5f, 1.2f), false, false, V(9, 9, 9), 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        V normal(9, 9, 9);
        float t = 9;
        EXPECT_EQ(Seg_AABB_Hit(c.p0, c.p1, lo, hi, normal, t, c.startInsideHits), c.hit);
        EXPECT_EQ(normal, c.normal);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST(SegOBBHit, ABoxTurnedAboutYGivesTheWorldNormalWithoutTheCentre)
{
    // Turned 90 degrees about y and moved to (10, 0, 5): local x is world -z.
    D3DXMATRIX box;
    D3DXMatrixRotationY(&box, 1.5707964f);
    box._41 = 10, box._42 = 0, box._43 = 5;
    const V axisX(box._11, box._12, box._13);
    const V half(1, 1, 1);
    // Enter the local -x face: come from the world point centre - 3 * axisX.
    const V centre(10, 0, 5);
    const V p0 = centre - axisX * 3.0f, p1 = centre;
    float t = -1;
    V normal(9, 9, 9);
    ASSERT_TRUE(Seg_OBB_Hit(p0, p1, half, box, t, normal, false));
    EXPECT_NEAR(t, 2.0f / 3.0f, 1e-5f);
    EXPECT_NEAR(normal.x, -axisX.x, 1e-6f);
    EXPECT_NEAR(normal.y, -axisX.y, 1e-6f);
    EXPECT_NEAR(normal.z, -axisX.z, 1e-6f);

    // A miss leaves both outputs alone.
    t = 7;
    normal = V(9, 9, 9);
    EXPECT_FALSE(Seg_OBB_Hit(V(0, 5, 0), V(1, 5, 0), half, box, t, normal, false));
    EXPECT_EQ(t, 7);
    EXPECT_EQ(normal, V(9, 9, 9));
}

TEST(SphereOBBHit, TouchingCountsAsAHit)
{
    const D3DXMATRIX box = identityAt(0, 0, 0);
    const V half(1, 2, 3);
    struct Case
    {
        V centre;
        float radius;
        bool hit;
    };
    const Case cases[] = {
        {V(2, 0, 0), 1, true},                                 // touching the +x face exactly
        {V(2.001f, 0, 0), 1, false}, {V(0, 0, 0), 0.1f, true}, // centre inside
        {V(2, 3, 0), 1.4f, false},                             // beyond an edge: sqrt(2) > 1.4
        {V(2, 3, 0), 1.5f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sphere_OBB_Hit(c.centre, c.radius, half, box), c.hit) << c.centre.x << "," << c.centre.y;
    // The centre is taken in the box's frame.
    EXPECT_TRUE(Sphere_OBB_Hit(V(12, 0, 0), 1, half, identityAt(10, 0, 0)));
}
} // namespace
