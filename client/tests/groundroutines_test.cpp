// The geometry and colour routines beside the ground pick: the segment,
// triangle and box tests the ground octree runs (from the geometry library)
// and the game library's own family, each by a table of its edge cases.
#define GLM_ENABLE_EXPERIMENTAL
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/glm.hpp>
#include <glm/gtx/intersect.hpp>

#include "gamelib/texturecolor/collisionfuncs.h"

namespace
{
using V = D3DXVECTOR3;
constexpr float kPi = 3.14159265f;

// Builds a rotation about y with the box centre in the fourth row, the row-vector layout of D3DX.
// At 90 degrees the first row, which is where local x ends up, is (0, 0, -1).
D3DXMATRIX turnedY(float degrees, const V& centre)
{
    D3DXMATRIX m;
    D3DXMatrixRotationY(&m, (degrees * kPi / 180));
    // Set after the rotation, because D3DXMatrixRotationY writes the whole matrix and would reset
    // a translation stored earlier.
    m._41 = centre.x, m._42 = centre.y, m._43 = centre.z;
    return m;
}

// A floor triangle at y = 0 facing up (n = (0, 1, 0), d = 0).
const V kT0(0, 0, 0), kT1(0, 0, 2), kT2(2, 0, 0);
// The normal follows from the winding: (kT1 - kT0) x (kT2 - kT0) = (0, 0, 2) x (2, 0, 0) = (0, 4,
// 0). Swapping two corners would need this normal negated, or the cull cases would change sides.
const V kUp(0, 1, 0);

TEST(GroundSegTriHit, TableOfCases)
{
    struct Case
    {
        const char* what;
        V from, to;
        bool cull;
        bool hit;
    };
    // The long edge is the line x + z = 2, and the edge itself belongs to the triangle: (1, 1)
    // hits, while (1.01, 1.01) sums to 2.02 and misses. A segment lying in the plane has no single
    // crossing point and counts as a miss, even where it runs through the triangle.
    const Case cases[] = {
        {"segment in the triangle's plane", V(-1, 0, 0.5f), V(3, 0, 0.5f), false, false},
        {"back face crossed with cull", V(0.5f, -1, 0.5f), V(0.5f, 1, 0.5f), true, false},
        {"back face crossed without cull", V(0.5f, -1, 0.5f), V(0.5f, 1, 0.5f), false, true},
        {"front face crossed with cull", V(0.5f, 1, 0.5f), V(0.5f, -1, 0.5f), true, true},
        {"exactly on the long edge", V(1, 1, 1), V(1, -1, 1), true, true},
        {"just beyond the long edge", V(1.01f, 1, 1.01f), V(1.01f, -1, 1.01f), true, false},
        {"stops above the plane", V(0.5f, 2, 0.5f), V(0.5f, 1, 0.5f), true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t = -1, u = -1, v = -1;
        EXPECT_EQ(Seg_Tri_Hit(c.from, c.to, kT0, kT1, kT2, kUp, 0, t, c.cull, &u, &v), c.hit);
    }
}

TEST(GroundSegTriHit, AHitAtTheFirstVertexWeighsItOne)
{
    float t = -1, u = -1, v = -1;
    // The segment drops 4 units and meets the plane after 1, so t = 1/4: a fraction of the
    // segment, not a length. u weighs the first vertex and v the second, leaving 1 - u - v for the
    // third.
    ASSERT_TRUE(Seg_Tri_Hit(V(0, 1, 0), V(0, -3, 0), kT0, kT1, kT2, kUp, 0, t, true, &u, &v));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_FLOAT_EQ(u, 1.0f);
    EXPECT_FLOAT_EQ(v, 0.0f);
}

// Random segments against random triangles: the same hits and parameters as
// glm's ray test, away from the edges where the two tolerances differ.
TEST(GroundSegTriHit, AgreesWithGlmOnRandomPairs)
{
    // A fixed seed makes a failing index i name the same pair when the same build runs again.
    std::mt19937 rng(151);
    std::uniform_real_distribution<float> coord(-5, 5);
    auto rv = [&] { return V(coord(rng), coord(rng), coord(rng)); };
    int hits = 0, compared = 0;
    for (int i = 0; i < 100000; ++i)
    {
        const V p0 = rv(), p1 = rv(), p2 = rv(), from = rv(), to = rv();
        V e1 = p1 - p0, e2 = p2 - p0, n;
        D3DXVec3Cross(&n, &e1, &e2);
        // The cross product's length is twice the area, so triangles under 0.25 in area are
        // skipped. In slivers the normal and the weights lose too much precision to compare.
        if (D3DXVec3Length(&n) < 0.5f)
            continue;
        D3DXVec3Normalize(&n, &n);
        // Taken from the already normalised n, so that n.p + d is the signed distance of p from
        // the plane and is zero at p0.
        const float d = -D3DXVec3Dot(&n, &p0);
        float t = 0, u = 0, v = 0;
        // Culling is off because the winding is random and glm accepts both sides; with it on,
        // hits from behind would show up as disagreements.
        const bool ours = Seg_Tri_Hit(from, to, p0, p1, p2, n, d, t, false, &u, &v);
        // Left unnormalised on purpose: glm's distance then counts in lengths of the segment and
        // compares directly with t.
        const V dir = to - from;
        glm::vec2 bary(0, 0);
        float dist = 0;
        // glm's test is two-sided and has no end: the segment is [0, 1] of it.
        const bool theirs = glm::intersectRayTriangle(glm::vec3(from.x, from.y, from.z),
                                                      glm::vec3(dir.x, dir.y, dir.z), glm::vec3(p0.x, p0.y, p0.z),
                                                      glm::vec3(p1.x, p1.y, p1.z), glm::vec3(p2.x, p2.y, p2.z), bary,
                                                      dist) &&
                            dist >= 0 && dist <= 1;
        const float theirT = dist, b1 = bary.x, b2 = bary.y;
        // Weights of p0, p1 and p2 by glm's barycentric pair.
        const float w0 = 1 - b1 - b2, w1 = b1, w2 = b2;
        // Width of the border, in weight and in t, within which the two tests may disagree.
        const float margin = 1e-3f;
        // A glm hit near an edge or a segment end may round to a miss in the other test, so it is
        // dropped before anything is compared.
        if (theirs && (w0 < margin || w1 < margin || w2 < margin || theirT < margin || theirT > 1 - margin))
            continue;
        if (!theirs && ours)
        {
            // A miss by glm must not be a clear hit of ours.
            EXPECT_TRUE(u < margin || v < margin || 1 - u - v < margin || t < margin || t > 1 - margin) << i;
            // Borderline hits are left out of the count. What reaches the comparison below is a
            // clear hit by glm or a miss by both, so a mismatch there means that a clear hit was
            // lost.
            continue;
        }
        ++compared;
        EXPECT_EQ(ours, theirs) << i;
        if (ours && theirs)
        {
            ++hits;
            EXPECT_NEAR(t, theirT, 1e-4f) << i;
            EXPECT_NEAR(u, w0, 1e-3f) << i;
            EXPECT_NEAR(v, w1, 1e-3f) << i;
        }
    }
    // Without these floors the test would still pass if the filters above threw nearly every pair
    // away.
    EXPECT_GT(compared, 50000);
    EXPECT_GT(hits, 1000);
}

TEST(GroundSegAABB, HitTestTableOfCases)
{
    const V lo(0, 0, 0), hi(2, 2, 2);
    struct Case
    {
        const char* what;
        V from, to;
        bool hit;
    };
    // The first case has no extent in x or z, so a test that divides by the step on each axis must
    // treat those two apart. The third crosses x = 0 halfway, at (0, 1.25, 1), and ends inside the
    // box.
    const Case cases[] = {
        {"vertical inside x and z, overlapping y (parallel step)", V(1, 5, 1), V(1, 1.5f, 1), true},
        {"vertical, wholly above the box", V(1, 5, 1), V(1, 3, 1), false},
        {"slanted through the min x face", V(-1, 1, 1.2f), V(1, 1.5f, 0.8f), true},
        {"slanted, both ends beyond the max z face", V(-1, 1, 3), V(3, 1, 4), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Seg_AABB_HitTest(c.from, c.to, lo, hi), c.hit);
    }
}

TEST(GroundSegAABB, HitTableOfCases)
{
    const V lo(0, 0, 0), hi(2, 2, 2);
    struct Case
    {
        const char* what;
        V from, to;
        bool startInside;
        bool hit;
        V normal;
        float t;
    };
    // Both entries cover 4 units and reach their face after 2, giving t = 0.5 and that face's
    // outward normal. A start inside counts as a hit only with the flag, and then has no face to
    // report: t is 0 and the normal is zero.
    const Case cases[] = {
        {"from inside without the flag", V(1, 1, 1), V(1, 5, 1), false, false, V(9, 9, 9), 9},
        {"from inside with the flag", V(1, 1, 1), V(1, 5, 1), true, true, V(0, 0, 0), 0},
        {"entry through +y", V(1, 4, 1), V(1, 0, 1), false, true, V(0, 1, 0), 0.5f},
        {"entry through -x", V(-2, 1, 1), V(2, 1, 1), false, true, V(-1, 0, 0), 0.5f},
        {"beyond one face", V(3, 1, 1), V(4, 1, 1), true, false, V(9, 9, 9), 9},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The nines are sentinels. The miss rows expect them back, which pins down that a miss
        // leaves both outputs untouched.
        V n(9, 9, 9);
        float t = 9;
        EXPECT_EQ(Seg_AABB_Hit(c.from, c.to, lo, hi, n, t, c.startInside), c.hit);
        EXPECT_EQ(n, c.normal);
        EXPECT_FLOAT_EQ(t, c.t);
    }
}

TEST(GroundOBB, SegmentAndSphereAgainstATurnedBox)
{
    // Turned 90 degrees about y: its local x axis is world -z, so its local
    // -x face looks along world +z.
    const D3DXMATRIX box = turnedY(90, V(10, 0, 0));
    const V half(1, 1, 1);
    float t = -1;
    V n(9, 9, 9);
    // The box reaches z = 1 and the segment runs from z = 5 to 0, so it enters after 4 of 5 units,
    // t = 0.8. The normal must come back in world space; in the box's own space it would be -x.
    ASSERT_TRUE(Seg_OBB_Hit(V(10, 0, 5), V(10, 0, 0), half, box, t, n, false));
    EXPECT_NEAR(n.x, 0, 1e-6f);
    EXPECT_NEAR(n.y, 0, 1e-6f);
    EXPECT_NEAR(n.z, 1, 1e-6f);
    EXPECT_NEAR(t, 0.8f, 1e-6f);

    EXPECT_TRUE(Seg_OBB_HitTest(V(10, 0, 5), V(10, 0, 0), half, box));
    EXPECT_FALSE(Seg_OBB_HitTest(V(12, 0, 5), V(12, 0, 3), half, box));

    // The centre is 2 from the face at z = 1, equal to the radius, and touching counts as a hit.
    // At z = 3.01 the gap is 2.01 and it misses.
    EXPECT_TRUE(Sphere_OBB_Hit(V(10, 0, 3), 2.0f, half, box)); // touching the face
    EXPECT_FALSE(Sphere_OBB_Hit(V(10, 0, 3.01f), 2.0f, half, box));
}

TEST(GroundOBB, BoxesSeparatedOnlyAlongAnEdgeCrossAxisDoNotOverlap)
{
    D3DXMATRIX a, rx, ry, b;
    D3DXMatrixIdentity(&a);
    D3DXMatrixRotationX(&rx, (45 * kPi / 180));
    D3DXMatrixRotationY(&ry, (45 * kPi / 180));
    // With row vectors this turns about x first and then about y, which leaves b's edges skew to
    // a's. If the edges were parallel, the cross axes would add nothing to the face axes.
    D3DXMatrixMultiply(&b, &rx, &ry);
    const V half(1, 1, 1);
    struct Case
    {
        const char* what;
        float distance; // along (1, 1, 0)
        bool overlap;
    };
    // At 3.0 the deciding axis is a's z crossed with b's third axis, about (0.82, 0.58, 0). Along
    // it the centres are 2.96 apart while each box reaches 1.39, together 2.79, so there is a gap.
    // At 4.5 the x offset of 3.18 already exceeds the 2.71 that both boxes reach along x.
    const Case cases[] = {
        {"overlapping", 2.5f, true},
        {"apart only on an edge cross axis", 3.0f, false},
        {"apart on a face axis", 4.5f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float s = c.distance / std::sqrt(2.0f);
        b._41 = s, b._42 = s, b._43 = 0;
        EXPECT_EQ(OBB_OBB_Test(half, a, half, b), c.overlap);
        // Swapping the boxes must not change the answer, although the two sets of axes trade
        // places.
        EXPECT_EQ(OBB_OBB_Test(half, b, half, a), c.overlap);
    }
    // The middle case really passes all six face axes.
    b._41 = b._42 = 3.0f / std::sqrt(2.0f);
    const V between(b._41, b._42, 0);
    // Axes 0 to 2 are the faces of a and 3 to 5 those of b, read from the matrix rows.
    for (int f = 0; f < 6; ++f)
    {
        const D3DXMATRIX& m = f < 3 ? a : b;
        const V axis(m.m[f % 3][0], m.m[f % 3][1], m.m[f % 3][2]);
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i)
        {
            const V ai(a.m[i][0], a.m[i][1], a.m[i][2]), bi(b.m[i][0], b.m[i][1], b.m[i][2]);
            // A box's reach along an axis is the sum of its half extents times the absolute dot
            // products. The half extents are all 1 here and are left out; other sizes would have
            // to be multiplied in.
            ra += std::fabs(D3DXVec3Dot(&ai, &axis));
            rb += std::fabs(D3DXVec3Dot(&bi, &axis));
        }
        EXPECT_LE(std::fabs(D3DXVec3Dot(&between, &axis)), ra + rb) << f;
    }
}

TEST(GroundTriangleTests, TriAabbAndTheTwoSidedRayTest)
{
    // A corner lying exactly on the box's corner counts as inside.
    EXPECT_TRUE(Tri_AABB_Test(V(-1, -1, -1), V(1, 1, 1), V(1, 1, 1), V(5, 5, 5), V(6, 5, 5)));
    // Crossing the box with every corner outside is not seen.
    EXPECT_FALSE(Tri_AABB_Test(V(-1, -1, -1), V(1, 1, 1), V(-5, 0, -5), V(5, 0, -5), V(0, 0, 9)));

    struct Case
    {
        const char* what;
        V p1, p2;
        V origin, dir;
        bool hit;
        float t;
    };
    // The hits have t = 2 with a direction of length 1, so the test does not stop at the end of
    // dir: it is a ray, and t counts in lengths of dir. The tiny triangle has a determinant of
    // 0.001 * 0.001 = 0.000001 and is rejected as degenerate although the ray passes through it.
    const Case cases[] = {
        {"front face", V(0, 0, 1), V(1, 0, 0), V(0.25f, 2, 0.25f), V(0, -1, 0), true, 2},
        {"back face", V(1, 0, 0), V(0, 0, 1), V(0.25f, 2, 0.25f), V(0, -1, 0), true, 2},
        {"det below 0.0001", V(0.001f, 0, 0), V(0, 0, 0.001f), V(0.0001f, 2, 0.0001f), V(0, -1, 0), false, 0},
        {"outside the triangle", V(0, 0, 1), V(1, 0, 0), V(0.75f, 2, 0.75f), V(0, -1, 0), false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t = 0, u = 0, v = 0;
        EXPECT_EQ(Seg_Tri_Intersect(c.origin, c.dir, V(0, 0, 0), c.p1, c.p2, t, u, v), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
}

TEST(GroundSphere, SegmentAgainstASphere)
{
    struct Case
    {
        const char* what;
        V from, to;
        bool hit;
        float t;
    };
    const V centre(0, 0, 0);
    // A start inside the sphere is a hit at t = 0. The last case travels 4 of its 10 units before
    // x = -1, so t = 0.4.
    const Case cases[] = {
        {"from inside", V(0.5f, 0, 0), V(5, 0, 0), true, 0},
        {"centre behind the start", V(2, 0, 0), V(5, 0, 0), false, 0},
        {"line misses", V(-5, 2, 0), V(5, 2, 0), false, 0},
        {"stops short", V(-5, 0, 0), V(-2, 0, 0), false, 0},
        {"enters at x = -1", V(-5, 0, 0), V(5, 0, 0), true, 0.4f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t = -1;
        EXPECT_EQ(Seg_Sphere_Hit(c.from, c.to, centre, 1.0f, t), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(t, c.t);
        }
    }
    float t = -1, depth = -1;
    V point;
    // At height 0.6 the half chord is sqrt(1 - 0.36) = 0.8. The segment enters at x = -0.8, which
    // is 4.2 of 10 units, while the point returned is the chord's middle and not the entry.
    ASSERT_TRUE(Seg_Sphere_HitPoint(V(-5, 0.6f, 0), V(5, 0.6f, 0), centre, 1.0f, t, point, depth));
    EXPECT_NEAR(t, 0.42f, 1e-5f);
    EXPECT_NEAR(point.x, 0, 1e-5f); // nearest the centre
    EXPECT_NEAR(depth, 0.8f, 1e-5f);
    // From inside, the point is the start itself. Depth is again sqrt(1 - 0.36) = 0.8, not the 0.4
    // left between the start and the surface.
    ASSERT_TRUE(Seg_Sphere_HitPoint(V(0.6f, 0, 0), V(5, 0, 0), centre, 1.0f, t, point, depth));
    EXPECT_EQ(t, 0);
    EXPECT_EQ(point, V(0.6f, 0, 0));
    EXPECT_NEAR(depth, 0.8f, 1e-5f);
}

TEST(GroundCylinder, SegmentAgainstTheYCylinder)
{
    struct Case
    {
        const char* what;
        V from, to;
        bool hit;
        float t0, t1;
    };
    // The vertical segment reports the full range 0 to 1 although it ends at y = 3, above the
    // height of 2: t0 and t1 are where the circle is crossed and are not clipped to the top.
    // Across the axis, x = -1 and x = 1 lie 1 and 3 units along a run of 4.
    const Case cases[] = {
        {"vertical inside the circle", V(0.5f, -1, 0), V(0.5f, 3, 0), true, 0, 1},
        {"vertical outside the circle", V(2, -1, 0), V(2, 3, 0), false, 0, 0},
        {"across the axis", V(-2, 1, 0), V(2, 1, 0), true, 0.25f, 0.75f},
        {"across, above the top", V(-2, 3, 0), V(2, 3, 0), false, 0, 0},
        {"passing beside", V(-2, 1, 2), V(2, 1, 2), false, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t0 = -1, t1 = -1;
        EXPECT_EQ(Seg_YCylinder_Hit(c.from, c.to, 1.0f, 2.0f, t0, t1), c.hit);
        if (c.hit)
        {
            EXPECT_FLOAT_EQ(t0, c.t0);
            EXPECT_FLOAT_EQ(t1, c.t1);
        }
    }
}

TEST(GroundVectors, DirectionsAnglesAndRotations)
{
    EXPECT_FALSE(AlwaysFalse());
    EXPECT_EQ(Direction(V(1, 2, 3), V(4, 6, 8)), V(3, 4, 5));
    // The way from the first point to the second is +z, so yaw is measured from +x and grows
    // towards +z.
    EXPECT_FLOAT_EQ(YawBetween(V(1, 0, 1), V(1, 0, 3)), kPi / 2);
    float a = 0, b = 0;
    DirectionToAngles(V(0, 0, 1), a, b);
    EXPECT_FLOAT_EQ(a, kPi / 2);
    // The direction is horizontal and the second angle is still pi / 2, so it is not an elevation
    // above the ground, which would be 0.
    EXPECT_FLOAT_EQ(b, kPi / 2);
    V r;
    // A positive angle takes +x to +z here, the opposite sense to D3DXMatrixRotationY in turnedY,
    // so angles cannot be passed between the two without a change of sign.
    RotateAboutY(r, V(1, 5, 0), kPi / 2);
    EXPECT_NEAR(r.x, 0, 1e-6f);
    EXPECT_EQ(r.y, 5);
    EXPECT_NEAR(r.z, 1, 1e-6f);

    D3DXQUATERNION q;
    // Lengths 2 and 3 check that the inputs need not be unit vectors and that their lengths do not
    // leak into the rotation.
    QuatFromTo(q, V(2, 0, 0), V(0, 0, 3));
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    V x(1, 0, 0), turned;
    D3DXVec3TransformCoord(&turned, &x, &m);
    EXPECT_NEAR(turned.x, 0, 1e-6f);
    EXPECT_NEAR(turned.z, 1, 1e-6f);
}

TEST(GroundVectors, AlignMatrixToDirection)
{
    struct Case
    {
        const char* what;
        V to;
        bool scale;
        V row0;
    };
    const V from(1, 2, 3);
    // Row 0 is the direction from the position to the target, at unit length or, when scaled, at
    // its full length, here 4. In the last case (-4, 0, 0.5) has length 4.0311, which gives
    // -0.992278 and 0.124035; it lies close to the half turn but still has a half vector.
    const Case cases[] = {
        {"towards +z", V(1, 2, 7), false, V(0, 0, 1)},
        {"towards +z scaled", V(1, 2, 7), true, V(0, 0, 4)},
        // x and -x have no half vector: the half turn does it.
        {"towards -x, the half turn", V(-2, 2, 3), true, V(-3, 0, 0)},
        {"towards -x and a little z", V(-3, 2, 3.5f), false, V(-0.992278f, 0, 0.124035f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        D3DXMATRIX m;
        AlignMatrixToDirection(m, from, c.to, c.scale);
        EXPECT_NEAR(m._11, c.row0.x, 1e-5f);
        EXPECT_NEAR(m._12, c.row0.y, 1e-5f);
        EXPECT_NEAR(m._13, c.row0.z, 1e-5f);
        EXPECT_EQ(V(m._41, m._42, m._43), from);
        EXPECT_EQ(m._44, 1);
        // The other two axes stay a unit frame.
        const V y(m._21, m._22, m._23), z(m._31, m._32, m._33);
        // Holds in the scaled cases too: scaling stretches row 0 and leaves the other two rows at
        // length 1.
        EXPECT_NEAR(D3DXVec3Length(&y), 1, 1e-5f);
        EXPECT_NEAR(D3DXVec3Length(&z), 1, 1e-5f);
    }
}

TEST(GroundVectors, PointSegmentDistanceClampsNearTheEnds)
{
    struct Case
    {
        const char* what;
        V point;
        float t, dist2;
    };
    const V start(0, 0, 0), dir(10, 0, 0);
    const Case cases[] = {
        {"middle", V(5, 2, 0), 0.5f, 4},
        {"just after the start snaps to it", V(0.00005f, 1, 0), 0, 1 + 0.00005f * 0.00005f},
        {"before the start", V(-3, 4, 0), 0, 25},
        {"just before the end snaps to it", V(9.99995f, 1, 0), 1, 1 + 0.00005f * 0.00005f},
        {"beyond the end", V(13, 4, 0), 1, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        float t = -1;
        EXPECT_NEAR(PointSegmentDistanceSq(c.point, start, dir, t), c.dist2, 1e-4f);
        // Compared exactly, since this is what shows the snap: unsnapped, the second case would
        // give t = 0.000005. The squared distance differs by far less than its tolerance and could
        // not tell.
        EXPECT_EQ(t, c.t);
    }
}

TEST(GroundVectors, BoxToAabbOfATurnedBox)
{
    const D3DXMATRIX m = turnedY(90, V(10, 20, 30));
    V lo, hi;
    // The quarter turn swaps the x and z half extents, so the box reaches 3 in x, 2 in y and 1 in
    // z around (10, 20, 30).
    BoxToAabb(&m._11, V(1, 2, 3), lo, hi);
    EXPECT_NEAR(lo.x, 7, 1e-5f);
    EXPECT_NEAR(hi.x, 13, 1e-5f);
    EXPECT_NEAR(lo.y, 18, 1e-5f);
    EXPECT_NEAR(hi.y, 22, 1e-5f);
    EXPECT_NEAR(lo.z, 29, 1e-5f);
    EXPECT_NEAR(hi.z, 31, 1e-5f);
}

TEST(GroundColours, HslAndRgbKeepTheirOwnByteOrdersAndHueScales)
{
    struct Case
    {
        const char* what;
        float h, s, l;
        uint32_t rgb; // red in the low byte
    };
    // Saturation and lightness run to 240, but hue is scaled by 239. Grey shows that channels are
    // cut and not rounded: 120 / 240 * 255 = 127.5 becomes 0x7f.
    const Case cases[] = {
        {"red", 0, 240, 120, 0x0000ff},
        {"black", 0, 0, 0, 0},
        {"white", 0, 0, 240, 0xffffff},
        {"green at a third of 239", 239.0f / 3, 240, 120, 0x00ff00},
        {"grey", 100, 0, 120, 0x7f7f7f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HslToRgb(c.h, c.s, c.l), c.rgb);
    }
    int h = -1, s = -1, l = -1;
    // The return value is the lightness, the same as l. With red in the high byte here and in the
    // low byte above, a colour passed from one function to the other needs its red and blue
    // swapped.
    EXPECT_EQ(RgbToHsl(0xff0000, h, s, l), 120); // red in bits 16-23 here
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 240);
    EXPECT_EQ(l, 120);
    RgbToHsl(0x0000ff, h, s, l); // blue: two thirds of 240
    EXPECT_EQ(h, 160);
    // Grey has no hue, and h and s still hold blue's values from the call before, so the zeros
    // show that both are written.
    RgbToHsl(0x808080, h, s, l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
}
} // namespace
