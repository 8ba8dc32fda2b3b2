// Box, capsule and segment proximity tests of hit detection.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "motionkit_test.h"
#include "primitives.h"

namespace
{
using V = D3DXVECTOR3;
using motionkit_test::identity;

// Builds a box pose from a rotation and a centre. D3DX matrices act on row vectors, so the
// translation sits in the fourth row. Whatever translation the rotation matrix held is replaced,
// not added to.
D3DXMATRIX at(const D3DXMATRIX& turn, const V& centre)
{
    D3DXMATRIX m = turn;
    m._41 = centre.x, m._42 = centre.y, m._43 = centre.z;
    return m;
}

void expectVec(const V& got, const V& want, float tol)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

TEST(OBBContact, TouchingOverlapsForTheSeparatingAxisTestButIsNoContact)
{
    const V half(1, 1, 1);
    struct Case
    {
        const char* what;
        V centreB;
        bool overlap;
        bool contact;
    };
    // Both half sizes are 1, so the depth along x is 2 minus the centre distance. At 2 the depth
    // is 0 and the boxes still overlap; at 2.001 there is a gap. The two functions differ for
    // shallow depths: 0.005 is an overlap but no contact, while 0.02 is both, so the contact's
    // tolerance must stay between those two depths.
    const Case cases[] = {
        {"faces touching", V(2, 0, 0), true, false},
        {"apart", V(2.001f, 0, 0), false, false},
        {"0.005 deep", V(1.995f, 0, 0), true, false},
        {"0.02 deep", V(1.98f, 0, 0), true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const D3DXMATRIX a = identity(), b = at(identity(), c.centreB);
        EXPECT_EQ(OBB_Overlap(a, half, b, half), c.overlap);
        EXPECT_EQ(OBB_OBB_Contact(SBox(a, half), SBox(b, half), nullptr, nullptr), c.contact);
    }
    // The loop above passes null for both outputs; here they are asked for.
    V point, normal;
    ASSERT_TRUE(
        OBB_OBB_Contact(SBox(identity(), half), SBox(at(identity(), V(1.98f, 0, 0)), half), &point, &normal));
    // Tolerance 0 asks for the exact axis. The normal runs from B to A, and B stands at +x, hence
    // -x. The point's x is B's near face, 1.98 - 1 = 0.98, while y and z tie between B's corners
    // and are expected to settle at +1.
    expectVec(normal, V(-1, 0, 0), 0);
    expectVec(point, V(0.98f, 1, 1), 1e-6f); // B's corner nearest A
    // A turned 45 degrees about y: B's x face is the least overlap. The
    // normal still points from B towards A, the point is A's corner nearest B.
    D3DXMATRIX diamond;
    // The angle is pi/4, which turns A's vertical edge towards B. A then reaches sqrt(2) = 1.414
    // along x and B's face lies at 2.3 - 1 = 1.3, so the overlap is about 0.114, less than on the
    // other axes.
    D3DXMatrixRotationY(&diamond, 0.78539816f);
    ASSERT_TRUE(
        OBB_OBB_Contact(SBox(diamond, half), SBox(at(identity(), V(2.3f, 0, 0)), half), &point, &normal));
    expectVec(normal, V(-1, 0, 0), 1e-6f);
    expectVec(point, V(std::sqrt(2.0f), 1, 0), 1e-5f);
}

TEST(OBBContact, EdgeAgainstEdgeContactPoints)
{
    // A turned 45 degrees about x (its top edge runs along x), B turned 45
    // degrees about z and set above it (its bottom edge runs along z): the
    // least overlap is on A.x x B.z and the edges cross inside both.
    D3DXMATRIX ta, tb;
    D3DXMatrixRotationX(&ta, 0.78539816f);
    D3DXMatrixRotationZ(&tb, 0.78539816f);
    const V half(1, 1, 1);
    // Each box reaches sqrt(2) = 1.414 towards the other. A's top edge is at y = 1.414 and B's
    // bottom edge at 2.8 - 1.414 = 1.386, so they overlap by about 0.028. The expected point is
    // halfway between the two edges, at 1.4, which is h / 2. A height above 2.828 would part the
    // boxes.
    const float h = 2.8f;
    V point, normal;
    ASSERT_TRUE(OBB_OBB_Contact(SBox(ta, half), SBox(at(tb, V(0, h, 0)), half), &point, &normal));
    expectVec(normal, V(0, -1, 0), 1e-5f);
    expectVec(point, V(0, h / 2, 0), 1e-5f);
}

TEST(SegSegDist, DistancesAndClosestPoints)
{
    struct Case
    {
        const char* what;
        V p0, d0, p1, d1;
        float sq;
        V c0, c1;
    };
    // A segment is a start and a whole direction vector, so it ends at p + d and d need not have
    // length 1. In the second row the nearest points are the end (1, 0, 0) and the start (3, 0,
    // 2), which gives 2 * 2 + 2 * 2 = 8: the result is the squared distance. The parallel row
    // gives 2 * 2 + 1 * 1 = 5, and the last row has a zero direction, a segment that is one point.
    const Case cases[] = {
        {"crossing above", V(-1, 0, 0), V(2, 0, 0), V(0, 1, -1), V(0, 0, 2), 1, V(0, 0, 0), V(0, 1, 0)},
        {"beyond both ends", V(0, 0, 0), V(1, 0, 0), V(3, 0, 2), V(0, 0, 1), 8, V(1, 0, 0), V(3, 0, 2)},
        {"end against the side", V(0, 0, 0), V(1, 0, 0), V(2, -1, 0), V(0, 2, 0), 1, V(1, 0, 0), V(2, 0, 0)},
        {"parallel, apart along the line", V(0, 0, 0), V(1, 0, 0), V(3, 1, 0), V(1, 0, 0), 5, V(1, 0, 0),
         V(3, 1, 0)},
        {"a point against a segment", V(0.5f, 2, 0), V(0, 0, 0), V(0, 0, 0), V(1, 0, 0), 4, V(0.5f, 2, 0),
         V(0.5f, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        V c0, c1;
        EXPECT_NEAR(Seg_Seg_Dist(c.p0, c.d0, c.p1, c.d1, &c0, &c1), c.sq, 1e-5f);
        expectVec(c0, c.c0, 1e-5f);
        expectVec(c1, c.c1, 1e-5f);
    }
}

TEST(CapsuleContact, NormalsAndSurfacePoints)
{
    struct Case
    {
        const char* what;
        V pA, pB, dirA, dirB;
        V normal;
    };
    // The normal points from B towards A. When the two axis points coincide their difference gives
    // no direction: for crossing axes the expected normal is dirA x dirB, here x cross z = -y. For
    // parallel axes that product is zero as well, and the answer is the direction opposite to A's
    // axis.
    const Case cases[] = {
        {"apart", V(0, 0, 0), V(0, 1, 0), V(1, 0, 0), V(0, 0, 1), V(0, -1, 0)},
        {"axes crossing", V(0, 0, 0), V(0, 0, 0), V(1, 0, 0), V(0, 0, 1), V(0, -1, 0)},
        {"parallel axes at distance 0", V(0.5f, 0, 0), V(0.5f, 0, 0), V(2, 0, 0), V(1, 0, 0), V(-1, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The call takes points on the axes and overwrites them with points on the surfaces, so it
        // works on copies and the table keeps the inputs. In the first row A's point moves 0.3 up
        // to y = 0.3, and B's moves 0.2 down from 1 to 0.8.
        V pA = c.pA, pB = c.pB, normal;
        Capsule_Contact(pA, pB, 0.3f, 0.2f, c.dirA, c.dirB, normal);
        expectVec(normal, c.normal, 1e-6f);
        expectVec(pA, c.pA - c.normal * 0.3f, 1e-6f);
        expectVec(pB, c.pB + c.normal * 0.2f, 1e-6f);
    }
}

TEST(SegOBBDist, ZeroAndTinyDirectionComponentsTakeTheSamePath)
{
    const V axes[3] = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)};
    const V half(1, 1, 1);
    // The segment passes over the box at y = 2 and the top face is at y = 1, so the squared
    // distance is 1. A tiny y component changes the height by at most 5e-6 over the whole segment,
    // far below the tolerances, so all three values must give the same answer.
    for (float tiny : {0.0f, 5e-6f, -5e-6f})
    {
        V segPoint, boxPoint;
        const float sq =
            Seg_OBB_Dist(V(-3, 2, 0.2f), V(6, tiny, 0), V(0, 0, 0), axes, half, &segPoint, &boxPoint);
        EXPECT_NEAR(sq, 1.0f, 1e-4f) << tiny;
        EXPECT_NEAR(boxPoint.y, 1.0f, 1e-5f);
        EXPECT_NEAR(segPoint.y - boxPoint.y, 1.0f, 1e-4f);
    }
    // Beyond an end the end point answers; a point of a segment counts.
    V segPoint;
    // The segment runs away from the box, from x = 3 to 4, so its start is nearest, 2 from the
    // face at x = 1, and the square is 4. The last call is a zero-length segment 2 above the top
    // face. Between them these calls also show that either output pointer may be null.
    EXPECT_NEAR(Seg_OBB_Dist(V(3, 0, 0), V(1, 0, 0), V(0, 0, 0), axes, half, &segPoint, nullptr), 4.0f,
                1e-5f);
    expectVec(segPoint, V(3, 0, 0), 0);
    EXPECT_NEAR(Seg_OBB_Dist(V(0, 3, 0), V(0, 0, 0), V(0, 0, 0), axes, half, nullptr, nullptr), 4.0f, 1e-5f);
}

// The exact squared distance of a point and the box.
double pointBox(const V& p, const V& c, const V axes[3], const V& half)
{
    // Works in the box's own frame: the offset from the centre is projected on each axis, and only
    // the part beyond the half extent counts. A projection of 3 with an extent of 1 adds 4, and a
    // point inside adds nothing. The axes must be unit length and perpendicular for the sum to be
    // a squared distance.
    double sq = 0;
    for (int i = 0; i < 3; ++i)
    {
        const double x = (p.x - c.x) * axes[i].x + (p.y - c.y) * axes[i].y + (p.z - c.z) * axes[i].z;
        const double e = half[i];
        if (x < -e)
            sq += (x + e) * (x + e);
        else if (x > e)
            sq += (x - e) * (x - e);
    }
    return sq;
}

TEST(SegOBBDist, MatchesASampledMinimumOnRandomPairs)
{
    // The fixed seed gives the same pairs on every run, so the pair number in a failure message
    // leads back to the same input.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> pos(-4, 4), ext(0.2f, 2), angle(-3.14159f, 3.14159f);
    for (int pair = 0; pair < 1000; ++pair)
    {
        D3DXMATRIX turn;
        D3DXMatrixRotationYawPitchRoll(&turn, angle(rng), angle(rng), angle(rng));
        // The rows of the rotation are the box's axes in world space.
        const V axes[3] = {V(turn._11, turn._12, turn._13), V(turn._21, turn._22, turn._23),
                           V(turn._31, turn._32, turn._33)};
        const V centre(pos(rng), pos(rng), pos(rng)), half(ext(rng), ext(rng), ext(rng));
        const V start(pos(rng), pos(rng), pos(rng));
        V dir(pos(rng), pos(rng), pos(rng));
        // Some segments along a box face or edge: the one- and two-zero cases.
        if (pair % 10 == 1)
            dir = axes[0] * dir.x + axes[1] * dir.y;
        // A direction built from two axes has one zero component in the box's frame, and one built
        // from a single axis has two. The remainders do not meet, so 100 of the 1000 pairs are of
        // the first kind and 50 of the second.
        if (pair % 20 == 3)
            dir = axes[2] * dir.z;

        V segPoint, boxPoint;
        const float sq = Seg_OBB_Dist(start, dir, centre, axes, half, &segPoint, &boxPoint);

        // The distance along the segment is convex: a coarse sampling, then
        // a ternary search about the best sample.
        auto f = [&](double t) { return pointBox(start + dir * static_cast<float>(t), centre, axes, half); };
        int best = 0;
        for (int i = 1; i <= 100; ++i)
            if (f(i / 100.0) < f(best / 100.0))
                best = i;
        // By convexity the minimum lies within one sample step of the best sample. The clamps keep
        // the bracket on the segment: a best of 0 gives 0 to 0.01.
        double lo = std::max(0.0, (best - 1) / 100.0), hi = std::min(1.0, (best + 1) / 100.0);
        for (int it = 0; it < 80; ++it)
        {
            // Each round drops the outer third next to the larger value. The conditional on the
            // left picks which bound to assign, and the one on the right picks its new value.
            // After 80 rounds the bracket has shrunk to rounding level.
            const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
            (f(m1) < f(m2) ? hi : lo) = f(m1) < f(m2) ? m2 : m1;
        }
        // The best coarse sample stays a candidate, so rounding in the search cannot make the
        // reference worse than the sampling already was.
        const double sampled = std::min(f((lo + hi) / 2), f(best / 100.0));
        // Distances are compared rather than squares, which makes the tolerance a length. ASSERT
        // ends the test at the first bad pair, while the checks below let the loop go on.
        ASSERT_NEAR(std::sqrt(sq), std::sqrt(sampled), 1e-4) << "pair " << pair;
        // The points answered are that far apart, and the box point is on
        // the box.
        const V gap = segPoint - boxPoint;
        EXPECT_NEAR(gap.x * gap.x + gap.y * gap.y + gap.z * gap.z, sq, 1e-3f) << "pair " << pair;
        // The limit is on a square: 1e-8 allows the box point to stand 1e-4 off the box.
        EXPECT_LT(pointBox(boxPoint, centre, axes, half), 1e-8) << "pair " << pair;
    }
}

TEST(CapsuleBoxContact, NormalFromTheBoxToTheCapsule)
{
    // The segment point is input and output: it comes back moved by the radius against the normal,
    // onto the capsule's surface, here 2 - 0.5 = 1.5.
    V seg(0, 2, 0), normal;
    Capsule_Box_Contact(V(0, 1, 0), seg, V(0, 0, 0), 0.5f, normal);
    expectVec(normal, V(0, 1, 0), 1e-6f);
    expectVec(seg, V(0, 1.5f, 0), 1e-6f);
    // The segment reaching the box: towards the box centre.
    V inside(0, 0.5f, 0);
    // With the segment point equal to the box point there is no direction between them. The normal
    // then runs from the box centre to that point, and the surface point lands at 0.5 - 0.5 = 0.
    Capsule_Box_Contact(V(0, 0.5f, 0), inside, V(0, 0, 0), 0.5f, normal);
    expectVec(normal, V(0, 1, 0), 1e-6f);
    expectVec(inside, V(0, 0, 0), 1e-6f);
}

TEST(SegSphereHit, TableOfCases)
{
    const V c(0, 0, 0);
    const float r = 1;
    struct Case
    {
        const char* what;
        V a, b;
        bool hit;
        float entry; // -1: not written
        V closest;
        float halfChord;
    };
    // The entry is a fraction of the segment: from x = -3 the sphere begins at -1, 2 of 6 along.
    // The half chord is sqrt(r * r - d * d) for the closest point's distance d from the centre. In
    // the row ending inside, d across is 0.6, so the chord reaches 0.8, the segment enters at x =
    // -0.8, and the entry is 2.2 of 2.5. Starting inside leaves the entry unwritten, except that a
    // segment of no length answers 0.
    const Case cases[] = {
        {"through the middle", V(-3, 0, 0), V(3, 0, 0), true, 2.0f / 6, V(0, 0, 0), 1},
        {"from inside pointing away", V(0.6f, 0, 0), V(3, 0, 0), true, -1, V(0.6f, 0, 0), 0.8f},
        {"from outside pointing away", V(2, 0, 0), V(3, 0, 0), false, -1, V(9, 9, 9), -1},
        {"passing beside", V(-3, 1.5f, 0), V(3, 1.5f, 0), false, -1, V(9, 9, 9), -1},
        {"ending before the sphere", V(-3, 0, 0), V(-1.5f, 0, 0), false, -1, V(9, 9, 9), -1},
        {"ending inside", V(-3, 0.6f, 0), V(-0.5f, 0.6f, 0), true, 2.2f / 2.5f, V(-0.5f, 0.6f, 0), 0.8f},
        {"no length, inside", V(0, 0.6f, 0), V(0, 0.6f, 0), true, 0, V(0, 0.6f, 0), 0.8f},
        {"no length, outside", V(0, 1.5f, 0), V(0, 1.5f, 0), false, -1, V(9, 9, 9), -1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // These starting values are outside what a hit gives, and the rows that miss expect them
        // back, so a miss must leave all three outputs alone.
        float entry = -1, chord = -1;
        V closest(9, 9, 9);
        ASSERT_EQ(Seg_Sphere_Hit(k.a, k.b, c, r, &entry, &closest, &chord), k.hit);
        EXPECT_NEAR(entry, k.entry, 1e-6f);
        expectVec(closest, k.closest, 1e-6f);
        EXPECT_NEAR(chord, k.halfChord, 1e-6f);
        EXPECT_FALSE(std::isnan(entry) || std::isnan(closest.x) || std::isnan(chord));
    }
}

TEST(OBBBounds, HoldTheBoxHoweverItIsTurned)
{
    const V half(1, 2, 3);
    D3DXMATRIX aboutY;
    D3DXMatrixRotationY(&aboutY, 0.5f);
    V lo, hi;
    OBB_Bounds(at(aboutY, V(10, 0, 0)), half, lo, hi);
    // Turned about y: the usual extent sums.
    const float ex = 1 * std::fabs(aboutY._11) + 3 * std::fabs(aboutY._31);
    // Each half extent counts by the size of its axis's component along the world axis. With the
    // angle 0.5, ex is about 0.878 + 1.438 = 2.316 and ez about 0.479 + 2.633 = 3.112; the y axis
    // adds to neither.
    const float ez = 1 * std::fabs(aboutY._13) + 3 * std::fabs(aboutY._33);
    expectVec(lo, V(10 - ex, -2, -ez), 1e-5f);
    expectVec(hi, V(10 + ex, 2, ez), 1e-5f);

    // Turned about all three axes: every corner inside, and some on each
    // bound.
    D3DXMATRIX turned;
    D3DXMatrixRotationYawPitchRoll(&turned, 0.4f, 0.7f, 1.1f);
    OBB_Bounds(turned, half, lo, hi);
    V reachLo(1e9f, 1e9f, 1e9f), reachHi(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < 8; ++i)
    {
        // Each bit of i picks the sign of one coordinate, so 0 to 7 covers every corner; i = 5 is
        // (1, -2, 3).
        const V local(i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 3.0f : -3.0f);
        V corner;
        D3DXVec3TransformCoord(&corner, &local, &turned);
        for (int k = 0; k < 3; ++k)
        {
            reachLo[k] = std::min(reachLo[k], corner[k]);
            reachHi[k] = std::max(reachHi[k], corner[k]);
        }
    }
    // Comparing with the corners' own extremes checks both ways: bounds that are too small fail,
    // and so do bounds that are too loose.
    expectVec(lo, reachLo, 1e-5f);
    expectVec(hi, reachHi, 1e-5f);
}
} // namespace
