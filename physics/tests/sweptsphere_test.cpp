// The swept sphere against one triangle: the kinds of first touch at their
// tolerances, and the collector that keeps only the nearest touches.
#include <gtest/gtest.h>

#include <cmath>

#include "primitives.h"
#include "sweptsphere.h"

namespace
{
using V = D3DXVECTOR3;

const PhyPlane kFloor{V(0, 1, 0), 0};
// The small floor triangle with corners at the origin, +x and +z.
const V kA(0, 0, 0), kB(1, 0, 0), kC(0, 0, 1);
const SFaceId kFace{0x1234, 7};

struct Outcome
{
    bool result;
    std::vector<sCollision> contacts;
};

Outcome sweepSmall(const V& start, const V& end, float r)
{
    Outcome o;
    o.result = NCdDyn::QuIntOfSphAndTri(start, end, r, kA, kB, kC, kFloor, kFace, {}, o.contacts);
    return o;
}

float length(const V& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

TEST(SweptSphere, KindsAtTheirTolerances)
{
    // The corner case: a sphere cutting the plane whose centre projects
    // outside, containing the origin corner. At |centre - corner|^2 = 0.19 the
    // corner is deep; at r^2 - 0.5e-5 it lies within the 2e-5 * r margin and
    // the test falls through to the sweep (which finds nothing moving up).
    const float deepA = 0.3f;
    const float marginA = std::sqrt((0.25f - 0.000005f - 0.01f) / 2);
    struct Case
    {
        const char* what;
        V start, end;
        bool result;
        int kind;
        float dist;
        V normal;
    };
    const V deep(-deepA, 0.1f, -deepA);
    const V deepNormal = deep / length(deep);
    const Case cases[] = {
        {"resting on the face, moving in", V(0.2f, 0.5f, 0.2f), V(0.2f, -0.5f, 0.2f), true, 1, 0, V(0, 1, 0)},
        {"9e-6 behind counts as touching", V(0.2f, 0.499991f, 0.2f), V(0.2f, -0.5f, 0.2f), true, 1, 0,
         V(0, 1, 0)},
        {"2e-5 behind is embedded", V(0.2f, 0.49998f, 0.2f), V(0.2f, -0.5f, 0.2f), true, 4, -0.00002f,
         V(0, 1, 0)},
        {"falling on the face", V(0.2f, 2.5f, 0.2f), V(0.2f, 0, 0.2f), true, 1, 2.0f, V(0, 1, 0)},
        {"touch exactly at the end point", V(0.2f, 1.5f, 0.2f), V(0.2f, 0.5f, 0.2f), false, 0, 0, V(0, 0, 0)},
        {"moving away", V(0.2f, 0.6f, 0.2f), V(0.2f, 1.6f, 0.2f), false, 0, 0, V(0, 0, 0)},
        {"moving along the plane", V(0.2f, 0.6f, 0.2f), V(1.2f, 0.6f, 0.2f), false, 0, 0, V(0, 0, 0)},
        {"wholly behind", V(0.2f, -0.6f, 0.2f), V(0.2f, -2, 0.2f), false, 0, 0, V(0, 0, 0)},
        {"too short a move", V(0.2f, 1, 0.2f), V(0.2f, 1 - 0.00005f, 0.2f), false, 0, 0, V(0, 0, 0)},
        {"embedded corner", deep, deep + V(0, 1, 0), true, 4, length(deep) - 0.5f, deepNormal},
        {"corner within the margin falls through", V(-marginA, 0.1f, -marginA), V(-marginA, 1.1f, -marginA),
         false, 0, 0, V(0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Outcome o = sweepSmall(c.start, c.end, 0.5f);
        EXPECT_EQ(o.result, c.result);
        if (!c.result)
        {
            EXPECT_TRUE(o.contacts.empty());
            continue;
        }
        ASSERT_EQ(o.contacts.size(), 1u);
        const sCollision& got = o.contacts[0];
        EXPECT_EQ(got.type, c.kind);
        EXPECT_NEAR(got.dist, c.dist, 2e-6f);
        EXPECT_NEAR(got.plane.normal.x, c.normal.x, 1e-5f);
        EXPECT_NEAR(got.plane.normal.y, c.normal.y, 1e-5f);
        EXPECT_NEAR(got.plane.normal.z, c.normal.z, 1e-5f);
        EXPECT_EQ(got.tag, -1);
        EXPECT_EQ(got.faceId, kFace);
    }
}

TEST(SweptSphere, EdgeAndCornerTouchesPutTheCentreOneRadiusFromTheFeature)
{
    struct Case
    {
        const char* what;
        V start;
        int kind;
        V feature;     // a point of the feature touched
        V featureLine; // the edge direction (zero for a corner)
    };
    const Case cases[] = {
        {"the edge along z", V(-1, 0.6f, 0.5f), 2, V(0, 0, 0), V(0, 0, 1)},
        {"the corner at the origin", V(-1, 0.6f, -0.3f), 3, V(0, 0, 0), V(0, 0, 0)},
    };
    const float r = 0.5f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const V move(2, -1, 0);
        const Outcome o = sweepSmall(c.start, c.start + move, r);
        ASSERT_TRUE(o.result);
        ASSERT_EQ(o.contacts.size(), 1u);
        const sCollision& got = o.contacts[0];
        EXPECT_EQ(got.type, c.kind);
        const V centre = c.start + move / length(move) * got.dist;
        V off = centre - c.feature;
        off -= c.featureLine * (off.x * c.featureLine.x + off.y * c.featureLine.y + off.z * c.featureLine.z);
        EXPECT_NEAR(length(off), r, 1e-4f);
        // The contact plane runs through the touch point, normal towards
        // the centre.
        EXPECT_NEAR(got.plane.normal.x * centre.x + got.plane.normal.y * centre.y +
                        got.plane.normal.z * centre.z + got.plane.d,
                    r, 1e-4f);
    }
}

sCollision record(float dist, const V& normal, uint32_t tri = 0)
{
    return sCollision{SFaceId{1, tri}, PhyPlane{normal, 0}, -1, dist, dist < 0 ? 4 : 1};
}

TEST(SweptSphere, TheCollectorKeepsOnlyTheNearestTouches)
{
    const V up(0, 1, 0), side(1, 0, 0), slant(0.6f, 0.8f, 0);
    struct Case
    {
        const char* what;
        sCollision added;
        std::vector<float> expectDists;
    };
    const Case cases[] = {
        {"5e-6 farther, another normal, appended", record(1.000005f, side), {1.0f, 1.000005f}},
        {"5e-6 farther, the same normal, dropped", record(1.000005f, up), {1.0f}},
        {"2e-5 farther, dropped", record(1.00002f, side), {1.0f}},
        {"2e-5 nearer, empties the list", record(0.99998f, slant), {0.99998f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<sCollision> list = {record(1.0f, up)};
        NCdDyn::AddNearestContact(list, c.added);
        ASSERT_EQ(list.size(), c.expectDists.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_FLOAT_EQ(list[i].dist, c.expectDists[i]);
    }
    // Of embedded records at one depth only the first stays.
    std::vector<sCollision> embedded = {record(-0.01f, up)};
    NCdDyn::AddNearestContact(embedded, record(-0.01f, side));
    EXPECT_EQ(embedded.size(), 1u);
    std::vector<sCollision> empty;
    NCdDyn::AddNearestContact(empty, record(3, side));
    EXPECT_EQ(empty.size(), 1u);
}

TEST(SweptSphere, AFlatFloorsTwoFacesMakeOneRecord)
{
    // A quad of two triangles; the sphere lands on their shared diagonal.
    const V a(-1, 0, -1), b(1, 0, -1), c(1, 0, 1), d(-1, 0, 1);
    std::vector<sCollision> list;
    const V start(0, 2, 0), end(0, 0, 0);
    EXPECT_TRUE(NCdDyn::QuIntOfSphAndTri(start, end, 0.5f, a, b, c, kFloor, SFaceId{1, 0}, {}, list));
    EXPECT_TRUE(NCdDyn::QuIntOfSphAndTri(start, end, 0.5f, a, c, d, kFloor, SFaceId{1, 1}, {}, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].faceId.triIndex, 0u);
    EXPECT_FLOAT_EQ(list[0].dist, 1.5f);
}

TEST(SweptSphere, IgnoredFacesAndDroppedRecords)
{
    const V start(0.2f, 2.5f, 0.2f), end(0.2f, 0, 0.2f);
    std::vector<sCollision> list = {record(0.25f, V(1, 0, 0), 9)};
    // An ignored face answers false and leaves the list, though it is hit.
    EXPECT_FALSE(
        NCdDyn::QuIntOfSphAndTri(start, end, 0.5f, kA, kB, kC, kFloor, kFace, {SFaceId{5, 5}, kFace}, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].faceId.triIndex, 9u);
    // A touch farther than the listed one is dropped, but still answered.
    EXPECT_TRUE(NCdDyn::QuIntOfSphAndTri(start, end, 0.5f, kA, kB, kC, kFloor, kFace, {}, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].faceId.triIndex, 9u);
}
} // namespace
