// The triangle octree: how it splits, what each query finds, the marks that
// keep a triangle listed twice from being found twice, and agreement with a
// plain loop over every triangle.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <set>

#include "hittests.h"
#include "phyworld/nxphy/phyocttree.h"
#include "primitives.h"
#include "phyworld_test.h"
#include "sweptsphere.h"

namespace
{
using namespace phyworld_test;

struct Tree
{
    // Builds at once and keeps build's answer in built, because a fatal assertion cannot be used
    // in a constructor; the tests decide whether to assert it. The last argument of init counts
    // indices, three to a triangle.
    explicit Tree(const Tris& t) : tree(&tree)
    {
        tree.init(static_cast<uint32_t>(t.vertices.size()), t.vertices.data(), t.indices.data(),
                  static_cast<uint32_t>(t.indices.size()));
        built = tree.build();
    }
    PhyOctTree tree;
    bool built;
};

// count small floor squares of side 0.2 in a row along x, step apart.
Tris scattered(int count, float step, float y = 0)
{
    Tris t;
    // One right triangle per step, its legs 0.2 long along z and x and its face up, so count is
    // also the number of triangles.
    for (int i = 0; i < count; ++i)
        t.add(V(i * step, y, 0), V(i * step, y, 0.2f), V(i * step + 0.2f, y, 0));
    return t;
}

void forEachLeaf(const PhyOctNode* node, const std::function<void(const PhyOctNode&)>& visit)
{
    // Covers a tree without a root as well as empty child slots, so the loop below needs no check.
    // A triangle listed in several leaves is met once in each of them.
    if (!node)
        return;
    if (node->leaf)
        visit(*node);
    for (const PhyOctNode* child : node->children)
        forEachLeaf(child, visit);
}

TEST(Octree, FewerThanThirtyTwoTrianglesMakeOneLeafAndMoreSpreadWideSplit)
{
    struct Case
    {
        const char* what;
        int triangles;
        float step;
        bool rootIsLeaf;
    };
    // A split needs 32 triangles and enough width. The last of the 40 starts at 0.78 and ends at
    // 0.98, so that row stays under 1, while 32 triangles a unit apart reach to 31.2.
    const Case cases[] = {
        {"31 triangles", 31, 1.0f, true},
        {"32 triangles spread wider than 1", 32, 1.0f, false},
        {"40 triangles within 0.8 across x", 40, 0.02f, true}, // narrower than a node may be
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tree t(scattered(c.triangles, c.step));
        ASSERT_TRUE(t.built);
        EXPECT_EQ(t.tree.root()->leaf, c.rootIsLeaf);
        if (c.rootIsLeaf)
        {
            EXPECT_EQ(t.tree.root()->tris.size(), size_t(c.triangles));
            EXPECT_EQ(t.tree.nodeCount(), 1);
        }
        else
        {
            EXPECT_TRUE(t.tree.root()->tris.empty()); // inner nodes keep no list
            EXPECT_GT(t.tree.leafCount(), 1);
        }
        // Every triangle lies in some leaf.
        std::set<uint32_t> listed;
        forEachLeaf(t.tree.root(),
                    [&](const PhyOctNode& leaf) { listed.insert(leaf.tris.begin(), leaf.tris.end()); });
        // Counted in a set, because a triangle crossing a boundary is listed in more than one
        // leaf.
        EXPECT_EQ(listed.size(), size_t(c.triangles));
        EXPECT_EQ(t.tree.maxLeafTriangles() <= c.triangles, true);
    }
}

TEST(Octree, AFlatMeshGetsSomeHeightAndTheRootCubeItsLargestExtent)
{
    Tris t;
    // The extents are 8 by 0 by 3. The height grows from nothing to 0.2 by moving the top to 5.2,
    // while the bottom stays at 5.
    t.add(V(0, 5, 0), V(0, 5, 3), V(8, 5, 0));
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    const K3Box3& vb = tree.tree.vertexBounds();
    EXPECT_NEAR(vb.max.y - vb.min.y, 0.2f, 1e-6f);
    EXPECT_EQ(vb.min, V(0, 5, 0));
    const K3Box3& cube = tree.tree.rootCube();
    for (int a = 0; a < 3; ++a)
    {
        // The cube grows from the lower corner and not around the middle: on z it runs from -0.001
        // to 8.001 although the triangle ends at 3.
        EXPECT_FLOAT_EQ(cube.min[a], vb.min[a] - 0.001f);
        EXPECT_FLOAT_EQ(cube.max[a] - cube.min[a], 8 + 0.002f);
    }
}

TEST(Octree, NoTrianglesMeansNoRootAndNoQueryFinds)
{
    const V vertices[] = {V(0, 0, 0), V(1, 1, 1)};
    PhyOctTree tree(nullptr);
    tree.init(2, vertices, nullptr, 0);
    EXPECT_FALSE(tree.build());
    EXPECT_FALSE(tree.hasRoot());
    PhyOctFaceHit hit{};
    EXPECT_FALSE(tree.raycastSegment(V(0, 5, 0), V(0, -5, 0), hit));
    std::vector<PhySphereContact> contacts;
    EXPECT_FALSE(tree.sphereContacts(V(0, 0, 0), 5, contacts));
    std::vector<sCollision> swept;
    EXPECT_FALSE(tree.sweepSphere(V(0, 5, 0), V(0, -5, 0), 1, swept, {}));
    EXPECT_FALSE(tree.overlapsBox(V(-5, -5, -5), V(5, 5, 5)));
    // Nor do vertices alone without an init.
    PhyOctTree empty(nullptr);
    EXPECT_FALSE(empty.build());
}

TEST(Octree, SegmentsCrossOnlyFrontFacesAndFindTheNearerOfStackedTriangles)
{
    // Two large floors stacked, many small ones around so the tree splits and
    // the two land in different leaves.
    struct Case
    {
        const char* what;
        bool facingUp;
        V from, to;
        float distance; // -1: no hit
        float hitY;
    };
    // Distances are measured along the segment from its start: from 10 down to the floor at 3 is
    // 7, from -10 up to the one at 1 is 11. The segment ending at 3.5 stops half a unit short.
    const Case cases[] = {
        {"down onto upward faces: the upper floor", true, V(5, 10, 5), V(5, -10, 5), 7, 3},
        {"up onto downward faces: the lower floor", false, V(5, -10, 5), V(5, 10, 5), 11, 1},
        {"up through the backs of upward faces", true, V(5, -10, 5), V(5, 10, 5), -1, 0},
        {"a segment along the floors' plane", true, V(-1, 3, 5), V(20, 3, 5), -1, 0},
        {"a segment ending above the upper floor", true, V(5, 10, 5), V(5, 3.5f, 5), -1, 0},
        {"a segment of no length", true, V(5, 3, 5), V(5, 3, 5), -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tris t;
        for (float y : {1.0f, 3.0f})
        {
            if (c.facingUp)
                t.floor(5, y, 5, 4);
            else
            {
                // Wound the other way round: the cross product of the edges (8, 0, 0) and (8, 0,
                // 8) points down.
                t.add(V(1, y, 1), V(9, y, 1), V(9, y, 9));
                t.add(V(1, y, 1), V(9, y, 9), V(1, y, 9));
            }
        }
        // The small squares are placed at even x and z, so the segments at x = 5, z = 5 pass
        // between them.
        for (int i = 0; i < 80; ++i)
            t.floor(float(i % 10) * 2, (i % 3) * 4.0f + 0.5f, float(i / 10) * 2, 0.3f);
        Tree tree(t);
        ASSERT_TRUE(tree.built);
        ASSERT_FALSE(tree.tree.root()->leaf);
        PhyOctFaceHit hit{};
        const bool found = tree.tree.raycastSegment(c.from, c.to, hit);
        EXPECT_EQ(found, c.distance >= 0);
        if (found)
        {
            EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
            EXPECT_NEAR(hit.point.y, c.hitY, 1e-4f);
            // The large floors went in first and have the lowest indices, so a hit on a small
            // square would show here.
            EXPECT_LT(hit.triIndex, 4u);
        }
    }
}

TEST(Octree, SpheresTouchFacesAndEdgesAndATriangleInTwoLeavesOnce)
{
    // One large floor triangle across many leaves among small ones.
    Tris t;
    t.add(V(0, 0, 0), V(0, 0, 16), V(16, 0, 0));
    // Kept at height 4, out of reach of the spheres below, whose highest top is 2.5; they are
    // there to make the tree split.
    for (int i = 0; i < 64; ++i)
        t.floor(float(i % 8) * 2 + 1, 4, float(i / 8) * 2 + 1, 0.2f);
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    int leavesWithBig = 0;
    forEachLeaf(tree.tree.root(), [&](const PhyOctNode& leaf)
                { leavesWithBig += std::count(leaf.tris.begin(), leaf.tris.end(), 0u) ? 1 : 0; });
    // Unless the large triangle lies in at least two leaves, finding it once would prove nothing
    // about the marks.
    ASSERT_GE(leavesWithBig, 2);
    struct Case
    {
        const char* what;
        V centre;
        float radius;
        size_t contacts;
        bool onEdge;
        float depth;
    };
    // On a face the depth is the radius minus the signed height: 1 + 0.5 = 1.5 behind it, 1 - 0.2
    // = 0.8 above it. Beside the edge the centre is 0.707 from (8, 0, 8), inside the radius of 1;
    // the depth column is not read there.
    const Case cases[] = {
        {"a centre 0.5 behind the face", V(2, -0.5f, 2), 1, 1, false, 1.5f},
        {"a centre 0.2 above the face", V(2, 0.2f, 2), 1, 1, false, 0.8f},
        {"at a boundary between leaves", V(8, 0.5f, 4), 1, 1, false, 0.5f},
        {"beside the long edge", V(8.5f, 0, 8.5f), 1, 1, true, -1},
        {"too far above", V(2, 1.5f, 2), 1, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<PhySphereContact> contacts(3); // emptied by a query that runs
        const bool found = tree.tree.sphereContacts(c.centre, c.radius, contacts);
        EXPECT_EQ(found, c.contacts > 0);
        ASSERT_EQ(contacts.size(), c.contacts);
        if (!c.contacts)
            continue;
        const PhySphereContact& k = contacts[0];
        EXPECT_EQ(k.triIndex, 0u);
        EXPECT_EQ(k.onEdge, c.onEdge);
        EXPECT_EQ(k.v1, V(0, 0, 16));
        EXPECT_EQ(k.reserved, 0u);
        if (!c.onEdge)
        {
            EXPECT_NEAR(k.depth, c.depth, 1e-5f);
            // Up even for the centre behind the face: the normal is the triangle's and not the
            // direction to the centre.
            EXPECT_EQ(k.normal, V(0, 1, 0));
            expectNear(k.point, V(c.centre.x, 0, c.centre.z));
        }
        else
        {
            // The closest point of the edge from (0, 0, 16) to (16, 0, 0).
            expectNear(k.point, V(8, 0, 8));
            expectNear(k.normal, V(0.70710677f, 0, 0.70710677f));
        }
    }
    // Outside the root cube: no query runs and the list stays as it was.
    std::vector<PhySphereContact> kept(2);
    EXPECT_FALSE(tree.tree.sphereContacts(V(100, 0, 0), 1, kept));
    EXPECT_EQ(kept.size(), 2u);
}

TEST(Octree, PastTheStampLimitTheMarksAreClearedAndEveryTriangleFoundAgain)
{
    Tris t;
    for (int i = 0; i < 40; ++i)
        t.floor(float(i % 8) * 3, 0, float(i / 8) * 3, 1);
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    std::vector<PhySphereContact> contacts;
    // Stamp 1 marks the triangles near the first corner.
    ASSERT_TRUE(tree.tree.sphereContacts(V(0, 0.5f, 0), 1, contacts));
    const size_t first = contacts.size();
    // A query takes a new stamp and writes it on the triangles it looks at; one that already bears
    // the current stamp is passed over. That is how a triangle in several leaves comes up once.
    EXPECT_EQ(tree.tree.stamp(), 1);
    // The next query after the limit starts again at 1: with the marks kept
    // it would find none of them.
    tree.tree.setStampForTest(PhyOctTree::kStampLimit + 1);
    // The marks of the first query still hold 1, the very value the restarted stamp takes, so the
    // restart has to wipe them before the walk.
    ASSERT_TRUE(tree.tree.sphereContacts(V(0, 0.5f, 0), 1, contacts));
    EXPECT_EQ(tree.tree.stamp(), 1);
    EXPECT_EQ(contacts.size(), first);
    for (const PhyOctPlane& p : tree.tree.planes())
        EXPECT_LE(p.mark, 1);
    // At the limit itself nothing is cleared yet.
    tree.tree.setStampForTest(PhyOctTree::kStampLimit);
    std::vector<sCollision> swept;
    EXPECT_TRUE(tree.tree.sweepSphere(V(0, 5, 0), V(0, -5, 0), 0.5f, swept, {}));
    // The sweep draws on the same stamp as the sphere query. The restart comes strictly past the
    // limit, so this query still runs with the limit plus one.
    EXPECT_EQ(tree.tree.stamp(), PhyOctTree::kStampLimit + 1);
}

TEST(Octree, BoxesOverlapTrianglesNotMereBounds)
{
    Tris t;
    // A sloped triangle: its bounds cover the cube [0, 10]^3 but it passes
    // near one diagonal only.
    t.add(V(0, 0, 0), V(10, 10, 0), V(10, 10, 10));
    // Placed around x = 20 and beyond, clear of the boxes tested; they bring the count past the
    // splitting threshold.
    for (int i = 0; i < 40; ++i)
        t.floor(20 + float(i % 8), 0, float(i / 8), 0.3f);
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    // The triangle lies in the plane x = y. This box holds its point (5, 5, 1); in the next box x
    // exceeds y by at least 6.5, so it misses although it is inside the triangle's bounds.
    EXPECT_TRUE(tree.tree.overlapsBox(V(4.5f, 4.5f, 0.5f), V(5.5f, 5.5f, 1.5f)));
    EXPECT_FALSE(tree.tree.overlapsBox(V(8, 0.5f, 1), V(9, 1.5f, 2))); // under the slope
    EXPECT_FALSE(tree.tree.overlapsBox(V(100, 0, 0), V(101, 1, 1)));   // outside the root cube
}

// ---- Meshes that never end splitting ---------------------------------------

TEST(Octree, TrianglesThatAllOverlapOrBoundsBeyondReasonStillBuildABoundedTree)
{
    struct Case
    {
        const char* what;
        Tris tris;
    };
    std::vector<Case> cases;
    {
        // Every node along their plane holds all of them: four times more
        // nodes per level, twenty levels down.
        Tris t;
        // Halving a million twenty times brings it to about 1, and four to the twentieth is about
        // a million million nodes.
        for (int i = 0; i < 64; ++i)
            t.add(V(0, 0, 0), V(0, 0, 1e6f), V(1e6f, 0, 0));
        // Has to stay the first case: the end of the test takes it up again as cases[0].
        cases.push_back({"64 copies of one wide triangle", t});
    }
    {
        Tris t = scattered(40, 1.0f);
        // The largest float is about 3.4e38, so doubling or squaring this coordinate overflows.
        t.add(V(0, 0, 0), V(0, 0, 1), V(3e38f, 0, 0));
        cases.push_back({"a vertex at the edge of the float range", t});
    }
    {
        Tris t = scattered(40, 1.0f);
        // Half of infinity is still infinity, so no number of splits makes such a node narrow.
        t.add(V(0, 0, 0), V(0, 0, 1), V(std::numeric_limits<float>::infinity(), 0, 0));
        cases.push_back({"an infinite vertex", t});
    }
    {
        Tris t = scattered(40, 1.0f);
        // An ordered comparison with NaN is false, so a width test cannot be counted on to end the
        // splitting.
        t.vertices[0].x = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"a vertex that is not a number", t});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Tree tree(c.tris);
        const size_t triangles = c.tris.indices.size() / 3;
        // Bounded by the triangles, not by the depth the width rule asks for.
        EXPECT_LT(tree.tree.nodeCount(), int(64 * triangles + 4096));
        // Counts a triangle once for each leaf that lists it, so it bounds the memory of the lists
        // as well. For the 64 copies the bound is 64 * 64 + 4096 = 8192.
        EXPECT_LT(tree.tree.leafTriangleSum(), int(64 * triangles + 4096));
    }
    // The wide copies are still found.
    Tree wide(cases[0].tris);
    PhyOctFaceHit hit{};
    EXPECT_TRUE(wide.tree.raycastSegment(V(1000, 10, 1000), V(1000, -10, 1000), hit));
    std::vector<PhySphereContact> contacts;
    EXPECT_TRUE(wide.tree.sphereContacts(V(5000, 0.5f, 5000), 1, contacts));
    // Marks belong to triangles and not to places, so 64 triangles lying on each other are 64
    // contacts, and none of them repeats from another leaf.
    EXPECT_EQ(contacts.size(), 64u);
}

// ---- Against every triangle ------------------------------------------------

float terrainHeight(float x, float z)
{
    // Stays within 4.5 either way: a long swell of 4 plus short ripples of 0.5.
    return 4.0f * std::sin(x * 0.13f) * std::cos(z * 0.11f) + 0.5f * std::sin(x * 0.9f + z * 0.7f);
}

TEST(Octree, SegmentsAgreeWithAPlainLoopOverEveryTriangleOfATerrain)
{
    const Tris t = grid(100, 1.0f, 0, 0, terrainHeight); // 20,000 triangles
    ASSERT_EQ(t.indices.size() / 3, 20000u);
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    struct Triangle
    {
        V a, b, c, n, lo, hi;
        float d;
    };
    // Widens the comparison of bounds, so that rounding cannot throw out a triangle hit right at
    // its rim.
    constexpr float kSlack = 0.01f;
    std::vector<Triangle> triangles;
    for (size_t k = 0; k < t.indices.size(); k += 3)
    {
        Triangle tri{};
        tri.a = t.vertices[t.indices[k]];
        tri.b = t.vertices[t.indices[k + 1]];
        tri.c = t.vertices[t.indices[k + 2]];
        const V e1 = tri.b - tri.a, e2 = tri.c - tri.a;
        D3DXVec3Cross(&tri.n, &e1, &e2);
        D3DXVec3Normalize(&tri.n, &tri.n);
        tri.d = -D3DXVec3Dot(&tri.n, &tri.a);
        for (int a = 0; a < 3; ++a)
        {
            tri.lo[a] = std::min({tri.a[a], tri.b[a], tri.c[a]});
            tri.hi[a] = std::max({tri.a[a], tri.b[a], tri.c[a]});
        }
        triangles.push_back(tri);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> across(-10, 110), up(-8, 12), shortHop(-15, 15);
    int hits = 0, disagreements = 0;
    for (int i = 0; i < 10000; ++i)
    {
        V p0(across(rng), up(rng), across(rng));
        // Half of them long and steep, half short and any way.
        V p1 = i % 2 ? V(across(rng), up(rng), across(rng))
                     : p0 + V(shortHop(rng), shortHop(rng), shortHop(rng));
        // A hit lies in the segment's bounds and the triangle's: the others
        // need no test.
        const V lo(std::min(p0.x, p1.x), std::min(p0.y, p1.y), std::min(p0.z, p1.z));
        const V hi(std::max(p0.x, p1.x), std::max(p0.y, p1.y), std::max(p0.z, p1.z));
        float best = std::numeric_limits<float>::max();
        for (size_t k = 0; k < triangles.size(); ++k)
        {
            const Triangle& tri = triangles[k];
            if (tri.hi.x < lo.x - kSlack || tri.lo.x > hi.x + kSlack || tri.hi.y < lo.y - kSlack ||
                tri.lo.y > hi.y + kSlack || tri.hi.z < lo.z - kSlack || tri.lo.z > hi.z + kSlack)
                continue;
            V a = tri.a, b = tri.b, c = tri.c, n = tri.n;
            float s = 0;
            // s is a fraction of the segment, so the nearest hit has the smallest. best starts at
            // the largest float, which leaves expected false when nothing was hit.
            if (Seg_Tri_Hit(p0, p1, a, b, c, n, tri.d, s, true) && s < best)
                best = s;
        }
        PhyOctFaceHit hit{};
        const bool found = tree.tree.raycastSegment(p0, p1, hit);
        const V delta = p1 - p0;
        const float length = D3DXVec3Length(&delta);
        const bool expected = best <= 1;
        // The tree answers with a distance and the loop with a fraction: 0.25 of a segment 20 long
        // is 5.
        if (found != expected || (found && std::fabs(hit.distance - best * length) > 1e-3f))
            ++disagreements;
        hits += found;
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(hits, 2000); // many of them hit something
}

TEST(Octree, SweepsAndSpheresAgreeWithAPlainLoopOverEveryTriangle)
{
    const Tris t = grid(40, 1.0f, 0, 0, terrainHeight);
    Tree tree(t);
    ASSERT_TRUE(tree.built);
    // The loop takes the tree's own planes, entry k for triangle k, so differently rounded normals
    // cannot set the two sides apart.
    const std::vector<PhyOctPlane>& planes = tree.tree.planes();
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> across(0, 40), up(-3, 8), hop(-3, 3), radius(0.2f, 1.5f),
        above(0.05f, 1.2f);
    for (int i = 0; i < 500; ++i)
    {
        SCOPED_TRACE(i);
        const V p0(across(rng), up(rng), across(rng));
        const V p1 = p0 + V(hop(rng), hop(rng) - 2, hop(rng));
        const float r = radius(rng);
        std::vector<sCollision> viaTree, viaLoop;
        const bool treeFound = tree.tree.sweepSphere(p0, p1, r, viaTree, {});
        bool loopFound = false;
        // The call has to stand before || loopFound: the other way round the loop would skip the
        // sweep test after the first touch, and viaLoop would lack the later ones.
        for (uint32_t k = 0; k < planes.size(); ++k)
            loopFound = NCdDyn::QuIntOfSphAndTri(
                            p0, p1, r, t.vertices[t.indices[k * 3]], t.vertices[t.indices[k * 3 + 1]],
                            t.vertices[t.indices[k * 3 + 2]], planes[k].plane, SFaceId{1, k}, {}, viaLoop) ||
                        loopFound;
        EXPECT_EQ(treeFound, loopFound);
        ASSERT_EQ(viaTree.size(), viaLoop.size());
        if (!viaTree.empty())
        {
            // Touches within 1e-5 share a list, whichever came first.
            EXPECT_NEAR(viaTree[0].dist, viaLoop[0].dist, 1e-5f);
        }

        // A sphere resting on the terrain: every triangle it reaches, once.
        const float x = across(rng), z = across(rng);
        const V centre(x, terrainHeight(x, z) + above(rng), z);
        std::vector<PhySphereContact> contacts;
        tree.tree.sphereContacts(centre, r, contacts);
        std::set<uint32_t> viaContacts, touched;
        for (const PhySphereContact& k : contacts)
        {
            EXPECT_TRUE(viaContacts.insert(k.triIndex).second) << "a triangle twice";
            EXPECT_GT(k.depth, 0);
        }
        for (uint32_t k = 0; k < planes.size(); ++k)
        {
            const V& a = t.vertices[t.indices[k * 3]];
            const V& b = t.vertices[t.indices[k * 3 + 1]];
            const V& c = t.vertices[t.indices[k * 3 + 2]];
            const float dist = D3DXVec3Dot(&planes[k].plane.normal, &centre) + planes[k].plane.d;
            // The plane cuts the sphere only where the centre is less than a radius away on either
            // side. Touching exactly counts as out, which agrees with the depths above being
            // strictly positive.
            if (dist >= r || dist <= -r)
                continue;
            // The centre is dropped onto the plane and tested against the triangle. If it falls
            // outside, an edge may still be within the radius, so the three are tried until one
            // is.
            bool reached =
                Pnt_Tri_Inside(centre - planes[k].plane.normal * dist, a, b, c, planes[k].plane.normal);
            const V* edges[3][2] = {{&a, &b}, {&a, &c}, {&b, &c}};
            for (const auto& e : edges)
                reached = reached || Seg_Sphere_Hit(*e[0], *e[1], centre, r, nullptr, nullptr, nullptr);
            if (reached)
                touched.insert(k);
        }
        // Equal both ways: a triangle reported without being reached fails as much as one that was
        // missed.
        EXPECT_EQ(viaContacts, touched);
    }
}
} // namespace
