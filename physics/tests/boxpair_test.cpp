// The box pair test by table: apart below the 0.01 overlap, the contact's
// depth, normal and body order for faces of either box and for edges,
// skipped parallel edge axes, ties to the earlier axis, coinciding centres.
#include <gtest/gtest.h>

#include <cmath>

#include "collision/boxpair.h"

namespace
{
using V = D3DXVECTOR3;

SBox box(const V& centre, const V& half, float yaw = 0, float pitch = 0, float roll = 0)
{
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    m._41 = centre.x;
    m._42 = centre.y;
    m._43 = centre.z;
    return SBox(m, half);
}

MovControl* const kA = reinterpret_cast<MovControl*>(0x1000);
MovControl* const kB = reinterpret_cast<MovControl*>(0x2000);

struct Case
{
    const char* what;
    SBox a;
    SBox b;
    bool overlap;
    float depth;
    V normal;
    MovControl* first;
};

TEST(BoxPair, ContactsByTable)
{
    const V one(1, 1, 1);
    const Case cases[] = {
        {"1.995 apart overlap by 0.005: apart", box(V(0, 0, 0), one), box(V(1.995f, 0, 0), one), false, 0,
         V(), nullptr},
        {"1.98 apart: depth 0.02 along -x, first box first", box(V(0, 0, 0), one), box(V(1.98f, 0, 0), one),
         true, 0.02f, V(-1, 0, 0), kA},
        {"b on the -x side: the normal turns", box(V(0, 0, 0), one), box(V(-1.9f, 0, 0), one), true, 0.1f,
         V(1, 0, 0), kA},
        {"least overlap on z, first axis of a that ties is x", box(V(0, 0, 0), one),
         box(V(1.5f, 0, 1.5f), one), true, 0.5f, V(-1, 0, 0), kA},
        // A thin b turned about y: its own z face gives the least overlap.
        {"a face of the second box: bodies reversed, normal from a toward b", box(V(0, 0, 0), V(2, 2, 2)),
         box(V(0, 0, 2.05f), V(3, 3, 0.1f), 0.3f), true, 0.0f, V(0, 0, 0), kB},
        {"coinciding centres: nothing negated", box(V(0, 0, 0), V(1, 2, 3)), box(V(0, 0, 0), V(1, 2, 3)),
         true, 2.0f, V(1, 0, 0), kA},
        {"far apart on y", box(V(0, 0, 0), one), box(V(0, 5, 0), one), false, 0, V(), nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(testBoxPair(c.a, c.b, nullptr, kA, kB), c.overlap);
        ContactBuffer buffer;
        ASSERT_EQ(testBoxPair(c.a, c.b, &buffer, kA, kB), c.overlap);
        if (!c.overlap)
        {
            EXPECT_EQ(buffer.size(), 0u);
            continue;
        }
        ASSERT_EQ(buffer.size(), 1u);
        const SBodyContact& r = buffer[0];
        EXPECT_EQ(r.bodyA, c.first);
        EXPECT_EQ(r.bodyB, c.first == kA ? kB : kA);
        if (c.first == kB)
        {
            // The normal is b's turned z axis, pointing from a toward b.
            const V& bz = c.b.getAxisRef(2);
            EXPECT_NEAR(std::fabs(r.normal.x * bz.x + r.normal.y * bz.y + r.normal.z * bz.z), 1.0f, 1e-5f);
            EXPECT_GT(r.normal.z, 0.0f);
            EXPECT_GT(r.depth, 0.01f);
            continue;
        }
        EXPECT_NEAR(r.depth, c.depth, 1e-4f);
        EXPECT_NEAR(r.normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(r.normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(r.normal.z, c.normal.z, 1e-5f);
    }
}

// Parallel boxes give nine zero cross products, all skipped: the answer is
// that of the six face axes alone, even for boxes that a zero-length axis
// would otherwise call apart (its projection overlap would be 0).
TEST(BoxPair, ParallelEdgesAreSkipped)
{
    const SBox a = box(V(0, 0, 0), V(1, 1, 1), 0.7f);
    const SBox b = box(V(0.5f, 0.2f, 0.1f), V(1, 1, 1), 0.7f);
    ContactBuffer buffer;
    ASSERT_TRUE(testBoxPair(a, b, &buffer, kA, kB));
    const V& n = buffer[0].normal;
    bool onFace = false;
    for (unsigned i = 0; i < 3; ++i)
    {
        const V& ax = a.getAxisRef(i);
        onFace = onFace || std::fabs(std::fabs(n.x * ax.x + n.y * ax.y + n.z * ax.z) - 1.0f) < 1e-5f;
    }
    EXPECT_TRUE(onFace) << "the contact comes from a face axis";
}

// a turned 45 degrees about z, b 45 degrees about x, b's lower edge (along
// x) pressed 0.05 into a's upper edge (along z): the least overlap lies on
// their cross product, which is no face axis of either box.
TEST(BoxPair, EdgeAgainstEdgeGivesTheCrossProductNormal)
{
    const float s2 = std::sqrt(2.0f);
    const SBox a = box(V(0, 0, 0), V(1, 1, 1), 0, 0, 0.7853982f);
    const SBox b = box(V(0, 2 * s2 - 0.05f, 0), V(1, 1, 1), 0, 0.7853982f, 0);
    ContactBuffer buffer;
    ASSERT_TRUE(testBoxPair(a, b, &buffer, kA, kB));
    const SBodyContact& r = buffer[0];
    EXPECT_EQ(r.bodyA, kA);
    EXPECT_NEAR(r.depth, 0.05f, 1e-4f);
    EXPECT_NEAR(r.normal.x, 0.0f, 1e-5f);
    EXPECT_NEAR(r.normal.y, -1.0f, 1e-5f) << "from b toward a";
    EXPECT_NEAR(r.normal.z, 0.0f, 1e-5f);
    // 0.04 apart along that axis: the edge axis alone separates them.
    const SBox apart = box(V(0, 2 * s2 + 0.04f, 0), V(1, 1, 1), 0, 0.7853982f, 0);
    EXPECT_FALSE(testBoxPair(a, apart, nullptr, kA, kB));
}
} // namespace
