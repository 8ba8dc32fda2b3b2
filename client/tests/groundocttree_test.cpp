// The ground's triangle octree: how it splits and widens its boxes, what a
// segment query finds (against a walk over every triangle), the dump, and
// meshes whose indices point outside their positions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "gamelib/texturecolor/phyocttree.h"
#include "groundgrid.h"
#include "segmenthit.h"

namespace
{
using groundtest::Grid;
using groundtest::flatGrid;
using groundtest::makeGrid;

struct Built
{
    explicit Built(const Grid& g, float minNode = 1.0f)
    {
        tree.m_minNodeSize = minNode;
        tree.SetMesh(g.positions.data(), static_cast<int>(g.positions.size()), g.indices.data(),
                     static_cast<int>(g.indices.size()));
        built = tree.BuildTree();
    }
    PhyOctTree tree;
    bool built = false;
};

// Every triangle listed in some leaf below node.
void collectLeafTriangles(const PhyOctTree::Node* node, std::vector<int32_t>& out)
{
    if (!node)
        return;
    if (node->leaf)
        out.insert(out.end(), node->triangles.begin(), node->triangles.end());
    for (const PhyOctTree::Node* c : node->children)
        collectLeafTriangles(c, out);
}

TEST(GroundOctree, AFlatGroundGetsAThinYExtentAndACubeOfItsWidth)
{
    Built b(flatGrid(4, 2.0f, 3.0f)); // 8 wide in x and z, flat at y = 3
    ASSERT_TRUE(b.built);
    EXPECT_FLOAT_EQ(b.tree.m_meshMin.y, 3.0f);
    EXPECT_FLOAT_EQ(b.tree.m_meshMax.y - b.tree.m_meshMin.y, 0.2f);
    const K3Vector3 side = b.tree.m_rootMax - b.tree.m_rootMin;
    EXPECT_FLOAT_EQ(side.x, side.y);
    EXPECT_FLOAT_EQ(side.x, side.z);
    EXPECT_NEAR(side.x, 8.0f, 0.02f);
}

TEST(GroundOctree, ThirtyTwoTrianglesSplitUnlessTheNodeIsNarrowerThanTheMinimum)
{
    struct Case
    {
        const char* what;
        int triangles;
        float cell;    // 4 x 4 cells
        float minNode; // 1.0 by default, 5.0 for ground models
        bool leaf;
    };
    const Case cases[] = {
        {"31 triangles", 31, 2.0f, 1.0f, true},
        {"32 triangles", 32, 2.0f, 1.0f, false},
        {"32 triangles narrower than 5", 32, 1.0f, 5.0f, true},
        {"32 triangles wider than 5", 32, 2.0f, 5.0f, false},
        {"32 triangles narrower than 1", 32, 0.2f, 1.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Grid g = flatGrid(4, c.cell);
        g.indices.resize(c.triangles * 3);
        Built b(g, c.minNode);
        ASSERT_TRUE(b.built);
        EXPECT_EQ(b.tree.root()->leaf, c.leaf);
        if (c.leaf)
        {
            EXPECT_EQ(int(b.tree.root()->triangles.size()), c.triangles);
            EXPECT_EQ(b.tree.m_nodeCount, 1);
            EXPECT_EQ(b.tree.m_leafTriRefs, c.triangles);
        }
        else
        {
            EXPECT_TRUE(b.tree.root()->triangles.empty());
            EXPECT_GT(b.tree.m_leafCount, 1);
            EXPECT_GE(b.tree.m_leafTriRefs, c.triangles); // boundary triangles sit in several leaves
        }
    }
}

TEST(GroundOctree, EmptyOctantsStayNullAndTheRootCubeIsWidenedByEveryCornerPass)
{
    // 32 triangles over 8 x 8, flat: the root splits once; its upper y half
    // holds nothing.
    const Grid g = flatGrid(4, 2.0f);
    Built b(g);
    ASSERT_TRUE(b.built);
    const PhyOctTree::Node* root = b.tree.root();
    ASSERT_FALSE(root->leaf);
    for (int k = 0; k < 8; ++k)
    {
        SCOPED_TRACE(k);
        if (k & 2)
            EXPECT_EQ(root->children[k], nullptr);
        else
        {
            ASSERT_NE(root->children[k], nullptr);
            EXPECT_TRUE(root->children[k]->leaf);
        }
    }
    // Widened by the build (0.001), by the root's own pass and by child 0
    // (lo) and child 7 (hi, even though that child is empty).
    const float s = 8.0f;
    const float w = 0.001f;
    K3Vector3 lo = b.tree.m_meshMin, hi = b.tree.m_meshMin + K3Vector3(s, s, s);
    for (int pass = 0; pass < 3; ++pass)
    {
        lo -= K3Vector3(w, w, w);
        hi += K3Vector3(w, w, w);
    }
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_FLOAT_EQ(b.tree.m_rootMin[a], lo[a]) << a;
        EXPECT_FLOAT_EQ(b.tree.m_rootMax[a], hi[a]) << a;
    }
    // The root node's own box was taken before its children widened it.
    EXPECT_FLOAT_EQ(root->min.x, b.tree.m_meshMin.x - 2 * w);
    // Child 0 runs from the twice-widened corner to the centre, both widened.
    EXPECT_FLOAT_EQ(root->children[0]->min.x, b.tree.m_meshMin.x - 3 * w);
    const float centre = (root->min.x + root->max.x) / 2;
    EXPECT_FLOAT_EQ(root->children[0]->max.x, centre + w);
    // Child 1 starts at the centre that child 0 widened, widened back down.
    EXPECT_FLOAT_EQ(root->children[1]->min.x, centre); // widened up by child 0, down by its own pass
}

TEST(GroundOctree, ChildRangeEntersAtZeroFromInsideAndExitsAtOneInside)
{
    Built b(flatGrid(4, 2.0f));
    const PhyOctTree::Node* child = b.tree.root()->children[0]; // x and z in [0, 4]
    ASSERT_NE(child, nullptr);
    struct Case
    {
        const char* what;
        K3Vector3 from, to;
        float enter, exit;
    };
    const Case cases[] = {
        {"starts inside", K3Vector3(1, 0.1f, 1), K3Vector3(9, 0.1f, 1), 0, 0.375125f},
        {"ends inside", K3Vector3(-7, 0.1f, 1), K3Vector3(1, 0.1f, 1), 0.874625f, 1},
        {"both inside", K3Vector3(1, 0.1f, 1), K3Vector3(2, 0.1f, 1), 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OctRay ray{c.from, c.to, c.to - c.from, {}, 0, 0, 1};
        float enter = -1, exit = -1;
        ASSERT_TRUE(b.tree.ChildRange(ray, child, enter, exit));
        EXPECT_NEAR(enter, c.enter, 1e-5f);
        EXPECT_NEAR(exit, c.exit, 1e-5f);
    }
    OctRay ray{K3Vector3(1, 0.1f, 1), K3Vector3(2, 0.1f, 1), {}, {}, 0, 0, 1};
    float enter = 0, exit = 0;
    EXPECT_FALSE(b.tree.ChildRange(ray, nullptr, enter, exit));
}

TEST(GroundOctree, ATriangleFacingAwayIsNeverHit)
{
    Grid down = flatGrid(4, 2.0f);
    for (size_t i = 0; i < down.indices.size(); i += 3)
        std::swap(down.indices[i], down.indices[i + 1]); // planes face -y
    Built b(down);
    OctHit hit{};
    EXPECT_FALSE(b.tree.SegmentQuery(K3Vector3(3.3f, 500, 3.1f), K3Vector3(3.3f, -500, 3.1f), hit));
    ASSERT_TRUE(b.tree.SegmentQuery(K3Vector3(3.3f, -500, 3.1f), K3Vector3(3.3f, 500, 3.1f), hit));
    EXPECT_NEAR(hit.point.y, 0, 1e-3f);
    EXPECT_NEAR(hit.normal.y, -1, 1e-6f);
}

TEST(GroundOctree, DumpOfALeafRootListsItsTriangles)
{
    // Ten triangles of which only 4 and 9 have indices inside the positions.
    Grid g = flatGrid(4, 2.0f);
    g.indices.resize(30);
    for (int t = 0; t < 10; ++t)
        if (t != 4 && t != 9)
            g.indices[t * 3 + 1] = 1000 + t;
    Built b(g);
    ASSERT_TRUE(b.built);
    ASSERT_TRUE(b.tree.root()->leaf);
    const std::string path = ::testing::TempDir() + "groundoct_dump.txt";
    EXPECT_EQ(b.tree.DumpToFile(path.c_str()), 0); // fclose's success
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "root\n4 9 \n");
    std::remove(path.c_str());
    EXPECT_EQ(b.tree.DumpToFile("/nonexistent-dir/x/dump.txt"), 0);
}

TEST(GroundOctree, DumpOfASplitTreeNumbersTheChildrenFromOne)
{
    Built b(flatGrid(4, 2.0f));
    const std::string path = ::testing::TempDir() + "groundoct_dump2.txt";
    b.tree.DumpToFile(path.c_str());
    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "root");
    EXPECT_EQ(second, "1"); // child 0, written as 1
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line.substr(0, 1), " "); // its triangles, indented once
    std::remove(path.c_str());
}

// The octree against a walk of Seg_Tri_Hit over every triangle (cull on, the
// first of equal parameters winning) on a hilly 64 x 64 ground.
TEST(GroundOctree, SegmentQueryFindsWhatAWalkOverEveryTriangleFinds)
{
    const Grid g = makeGrid(64, 1.0f, [](float x, float z) { return 3 * std::sin(x / 7) + 2 * std::cos(z / 5); });
    Built b(g, 5.0f);
    ASSERT_TRUE(b.built);
    const PhyOctTree& tree = b.tree;
    auto walk = [&](const K3Vector3& from, const K3Vector3& to, int& tri, float& t) {
        tri = -1;
        t = 10;
        for (int i = 0; i < g.triangles(); ++i)
        {
            const auto& r = tree.records()[i];
            float p = 0;
            const K3Vector3& p0 = g.positions[g.indices[i * 3]];
            const K3Vector3& p1 = g.positions[g.indices[i * 3 + 1]];
            const K3Vector3& p2 = g.positions[g.indices[i * 3 + 2]];
            if (Seg_Tri_Hit(from, to, p0, p1, p2, r.n, r.d, p, true, nullptr, nullptr) && p < t)
                t = p, tri = i;
        }
        return tri >= 0;
    };
    std::mt19937 rng(1570);
    std::uniform_real_distribution<float> xz(-4, 68), off(-20, 20), y(-30, 30);
    int hits = 0, ties = 0;
    for (int i = 0; i < 10000; ++i)
    {
        K3Vector3 from, to;
        if (i % 2 == 0)
        {
            const float x = xz(rng), z = xz(rng);
            from = K3Vector3(x, 500, z), to = K3Vector3(x, -500, z);
        }
        else
        {
            from = K3Vector3(xz(rng), y(rng), xz(rng));
            to = from + K3Vector3(off(rng), y(rng), off(rng));
        }
        OctHit hit{};
        const bool found = tree.SegmentQuery(from, to, hit);
        int tri = -1;
        float t = 0;
        const bool walked = walk(from, to, tri, t);
        ASSERT_EQ(found, walked) << i;
        if (!found)
            continue;
        ++hits;
        const D3DXVECTOR3 dir = to - from;
        EXPECT_NEAR(hit.distance / D3DXVec3Length(&dir), t, 1e-5f) << i;
        if (hit.triangle != tri)
        {
            // Only a shared edge may give another triangle, at the same t.
            const auto& r = tree.records()[hit.triangle];
            float p = 0;
            ASSERT_TRUE(Seg_Tri_Hit(from, to, g.positions[g.indices[hit.triangle * 3]],
                                    g.positions[g.indices[hit.triangle * 3 + 1]],
                                    g.positions[g.indices[hit.triangle * 3 + 2]], r.n, r.d, p, true, nullptr,
                                    nullptr));
            EXPECT_NEAR(p, t, 1e-5f) << i;
            ++ties;
        }
        // The weights put the point back together.
        const K3Vector3& p0 = g.positions[g.indices[hit.triangle * 3]];
        const K3Vector3& p1 = g.positions[g.indices[hit.triangle * 3 + 1]];
        const K3Vector3& p2 = g.positions[g.indices[hit.triangle * 3 + 2]];
        const D3DXVECTOR3 back = p0 * hit.u + p1 * hit.v + p2 * (1 - hit.u - hit.v);
        EXPECT_NEAR(back.x, hit.point.x, 1e-3f) << i;
        EXPECT_NEAR(back.z, hit.point.z, 1e-3f) << i;
    }
    EXPECT_GT(hits, 4000);
    EXPECT_LT(ties, 20);
}

TEST(GroundOctree, IndicesOutsideThePositionsAndATrailingPairAreSkipped)
{
    Grid g = flatGrid(8, 1.0f);
    const int good = g.triangles();
    // A triangle far beyond the positions, one with a negative index, one
    // just past the end, and two trailing indices.
    const int32_t n = static_cast<int32_t>(g.positions.size());
    for (int32_t i : {0, 1, 99999, 2, -5, 3, 4, 5, n, 6, 7})
        g.indices.push_back(i);
    Built b(g);
    ASSERT_TRUE(b.built);
    ASSERT_EQ(int(b.tree.records().size()), good + 3);
    for (int t = good; t < good + 3; ++t)
        EXPECT_FALSE(b.tree.records()[t].valid) << t;
    std::vector<int32_t> listed;
    collectLeafTriangles(b.tree.root(), listed);
    for (int32_t t : listed)
        EXPECT_LT(t, good);
    OctHit hit{};
    ASSERT_TRUE(b.tree.SegmentQuery(K3Vector3(0.3f, 10, 0.2f), K3Vector3(0.3f, -10, 0.2f), hit));
    EXPECT_LT(hit.triangle, good);
    EXPECT_FALSE(b.tree.SegmentQuery(K3Vector3(30, 10, 30), K3Vector3(30, -10, 30), hit));
}

// Forty copies of one slanted triangle lie in every box along their plane,
// and no box is too small to split: the build stops on its budget of
// triangle entries instead of copying them down 32 levels.
TEST(GroundOctree, ManyTrianglesInEveryBoxEndTheBuild)
{
    Grid g;
    g.positions = {K3Vector3(0, 0, 0), K3Vector3(0, 100, 100), K3Vector3(100, 100, 0)};
    for (int i = 0; i < 40; ++i)
        for (int32_t k : {0, 1, 2})
            g.indices.push_back(k);
    Built b(g, 0.0f);
    ASSERT_TRUE(b.built);
    // The budget (64 entries a triangle and 4096), overrun at most by the
    // siblings still to come on the path being built when it ran out.
    EXPECT_LT(b.tree.m_leafTriRefs, 40 * 64 + 4096 + PhyOctTree::kMaxDepth * 8 * 40);
    EXPECT_GT(b.tree.m_leafCount, 1);
    OctHit hit{};
    EXPECT_TRUE(b.tree.SegmentQuery(K3Vector3(10, 300, 10), K3Vector3(10, -300, 10), hit) ||
                b.tree.SegmentQuery(K3Vector3(10, -300, 10), K3Vector3(10, 300, 10), hit));
}

TEST(GroundOctree, AnEmptyMeshBuildsNoRootAndAnswersNothing)
{
    PhyOctTree tree;
    tree.SetMesh(nullptr, 0, nullptr, 0);
    EXPECT_FALSE(tree.BuildTree());
    OctHit hit{};
    EXPECT_FALSE(tree.SegmentQuery(K3Vector3(0, 1, 0), K3Vector3(0, -1, 0), hit));
    K3Vector3 one(1, 2, 3);
    const int32_t idx[2] = {0, 0};
    tree.SetMesh(&one, 1, idx, 2); // a vertex but no whole triangle
    EXPECT_FALSE(tree.BuildTree());
}
} // namespace
