// Detail levels by edge collapse on the null device: the collapse cost,
// collecting with its refusals and seams, the progressive, greedy and
// multi-level reductions with the runs they leave, the index writers, the
// record pools and their generations, and the static mesh's levels drawn
// by detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "meshfixture.h"
#include "model/lodmachine.h"
#include "model/mesh.h"

namespace k3d::model
{
// Levels compared and printed as (start, count).
inline bool operator==(const _LODIndexBuffer::LevelDesc& a, const _LODIndexBuffer::LevelDesc& b)
{
    return a.start == b.start && a.count == b.count;
}
// gtest and the containers find this function and the comparison through the namespace of their
// arguments, so both stand in k3d::model and not among the test's own helpers.
inline void PrintTo(const _LODIndexBuffer::LevelDesc& l, std::ostream* os)
{
    *os << "(" << l.start << ", " << l.count << ")";
}
} // namespace k3d::model

using namespace k3d::model;
using Level = _LODMachine::Level;

namespace
{
using Positions = std::vector<D3DXVECTOR3>;
using Indices = std::vector<uint32_t>;

struct Geometry
{
    Positions p;
    Indices i;
};

// The Part-free worked example: u, v, w1, w2 in the z = 0 plane, faces
// (u, v, w1) and (u, w2, v).
Geometry TwoTriangles()
{
    // u, v, w1 and w2 are the vertices 0 to 3. Both faces look along +z and share the edge u-v, so
    // the mesh is flat and w1 and w2 are mirror images of each other, which gives them equal
    // costs.
    return {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}}, {0, 1, 2, 0, 3, 1}};
}

// A box whose six sides have four vertices of their own: every vertex
// shares its position with two others.
Geometry Box()
{
    Geometry g;
    const float c[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    const int sides[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
    for (const auto& s : sides)
    {
        // Taken before the side's four vertices are added, so the pattern 0 1 2, 0 2 3 counts from
        // the first of them. The six sides give 24 vertices and 36 indices.
        const uint32_t base = uint32_t(g.p.size());
        for (int k : s)
            g.p.push_back({c[k][0], c[k][1], c[k][2]});
        for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u})
            g.i.push_back(base + k);
    }
    return g;
}

// (n + 1)^2 vertices, 2 n^2 triangles over a gently waved height field.
Geometry Grid(uint32_t n, float wave = 0.3f)
{
    Geometry g;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            g.p.push_back({float(x), float(y), wave * std::sin(float(x) * 0.7f) * std::cos(float(y) * 0.4f)});
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x)
        {
            // Vertices run row by row, so the one above a is n + 1 further on. The cell is cut
            // along a-d into (a, b, d) and (a, d, c). Grid(3) has 16 vertices and 18 triangles, or
            // 54 indices.
            const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            for (uint32_t k : {a, b, d, a, d, c})
                g.i.push_back(k);
        }
    return g;
}

void Collect(_LODMachine& m, const Geometry& g)
{
    m.CollectInfo(g.p.data(), unsigned(g.p.size()), g.i.data(), unsigned(g.i.size()));
}

// The indices every face of the machine holds, in list order.
Indices AllIndices(const _LODMachine& m)
{
    // A null target asks for the count alone; the second call writes the indices and must return
    // the same number. After a reduction the list also holds face records that are no longer live,
    // so this can be far longer than the final mesh.
    Indices out(m.BuildPIndex(static_cast<uint32_t*>(nullptr)));
    EXPECT_EQ(m.BuildPIndex(out.data()), out.size());
    return out;
}

// The triangles of a run, each as its sorted corners, as a multiset.
std::multiset<std::vector<uint32_t>> Triangles(const Indices& all, uint32_t start, uint32_t count)
{
    // Sorting the corners drops the winding and the starting corner, and the set drops the order
    // of the faces, so two runs compare equal when they hold the same triangles. It is a multiset
    // so that a triangle listed twice still counts as two.
    std::multiset<std::vector<uint32_t>> out;
    for (uint32_t i = start; i + 3 <= start + count; i += 3)
    {
        std::vector<uint32_t> t(all.begin() + i, all.begin() + i + 3);
        std::sort(t.begin(), t.end());
        out.insert(t);
    }
    return out;
}

ATL::CComPtr<IDirect3DIndexBuffer9> IndexBuffer(IDirect3DDevice9* d3d, const Indices& indices, bool small)
{
    ATL::CComPtr<IDirect3DIndexBuffer9> ib;
    const UINT size = UINT(std::max<size_t>(indices.size(), 1) * (small ? 2 : 4));
    EXPECT_EQ(d3d->CreateIndexBuffer(size, 0, small ? D3DFMT_INDEX16 : D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib.p,
                                     nullptr),
              D3D_OK);
    std::vector<uint16_t> narrow(indices.begin(), indices.end());
    if (!indices.empty())
        meshtest::Fill(ib.p, small ? static_cast<const void*>(narrow.data()) : indices.data(),
                       indices.size() * (small ? 2 : 4));
    return ib;
}

ATL::CComPtr<IDirect3DVertexBuffer9> VertexBuffer(IDirect3DDevice9* d3d, const Positions& p)
{
    ATL::CComPtr<IDirect3DVertexBuffer9> vb;
    EXPECT_EQ(d3d->CreateVertexBuffer(UINT(p.size() * 12), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb.p, nullptr), D3D_OK);
    meshtest::Fill(vb.p, p.data(), p.size() * 12);
    return vb;
}
} // namespace

TEST(LODMachine, CollapseCostsOfTheWorkedExamples)
{
    _LODMachine m;
    Collect(m, TwoTriangles());
    const auto& v = m.GetVertices();
    ASSERT_EQ(v.size(), 4u);
    // The first vertex is the one that goes and the second the one it lands on, so the cost
    // belongs to a direction and not to the edge.
    EXPECT_FLOAT_EQ(_LODMachine::CollapseCost(*v[0], *v[1]), 2.5f);
    // Onto w1 only one face keeps both ends, so the bend c1 over faces
    // with nothing else to compare is 1: (0 x 0.5 + 1)^2.
    EXPECT_FLOAT_EQ(_LODMachine::CollapseCost(*v[0], *v[2]), 1.0f);
    // The neighbours of u are tried in list order, v, w1, w2. The cost of 2.5 onto v loses to the
    // 1 onto w1, and w2 with the same 1 does not replace it, so a later equal cost must not win.
    _LODMachine::ComputeVertexCost(*v[0]);
    EXPECT_EQ(v[0]->Target, v[2]) << "the first of two equal costs wins";
    EXPECT_FLOAT_EQ(v[0]->Cost, 1.0f);

    const Geometry one{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}};
    // Collecting again replaces the machine's lists, so the records reached through v above are
    // not to be read past this line.
    Collect(m, one);
    const auto& w = m.GetVertices();
    EXPECT_FLOAT_EQ(_LODMachine::CollapseCost(*w[0], *w[1]), 25.0f);
    EXPECT_FLOAT_EQ(m.GetFaces()[0]->Area, 0.5f);
    EXPECT_EQ(m.GetFaces()[0]->Normal, D3DXVECTOR3(0, 0, 1));
}

TEST(LODMachine, CollectingBuildsListsInInputOrder)
{
    _LODMachine m;
    Collect(m, TwoTriangles());
    const auto& v = m.GetVertices();
    const auto& f = m.GetFaces();
    ASSERT_EQ(f.size(), 2u);
    auto indices = [](const stl::qfx_vector<LODVertex*>& list)
    {
        std::vector<uint32_t> out;
        for (const LODVertex* x : list)
            out.push_back(x->Index);
        return out;
    };
    // The face (0, 1, 2) gives vertex 0 the neighbours 1 and 2; (0, 3, 1) adds 3 and finds 1 there
    // already. The order matters beyond this test, since it decides which of two equal costs is
    // taken.
    EXPECT_EQ(indices(v[0]->Neighbours), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(indices(v[1]->Neighbours), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(indices(v[3]->Neighbours), (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(v[0]->Faces.size(), 2u);
    EXPECT_EQ(v[2]->Faces.size(), 1u);
    EXPECT_EQ(m.GetSourceIndexCount(), 6u);
    for (const LODVertex* x : v)
    {
        EXPECT_EQ(x->Key(), 0u);
        EXPECT_EQ(x->Cost, FLT_MAX);
        EXPECT_EQ(x->Target, nullptr);
    }

    // Seams by the bytes of the positions: +0.0 and -0.0 are two.
    const Geometry seams{{{0, 0, 0}, {-0.0f, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 2, 4, 1, 3, 4}};
    Collect(m, seams);
    std::vector<int> seam;
    for (const LODVertex* x : m.GetVertices())
        seam.push_back(x->Seam);
    // Vertices 2 and 3 have the same bytes and are marked. Vertices 0 and 1 are equal as floats
    // but differ in the sign bit, so they stay unmarked.
    EXPECT_EQ(seam, (std::vector<int>{0, 0, 1, 1, 0}));
}

TEST(LODMachine, CollectingRefusesWhatLiesOutsideItsLimits)
{
    k3dtest::BuiltDevice d;
    const Geometry g = TwoTriangles();
    _LODMachine m;

    // A trailing partial triangle is left out; the count stays as given.
    Indices partial = g.i;
    partial.push_back(2);
    m.CollectInfo(g.p.data(), 4, partial.data(), 7);
    EXPECT_EQ(m.GetFaces().size(), 2u);
    EXPECT_EQ(m.GetSourceIndexCount(), 7u);

    Indices wrong = g.i;
    // One index of 4 with only four vertices refuses the whole collection, the good first face
    // included, and the faces that the call before had collected are gone as well.
    wrong[4] = 4;
    m.CollectInfo(g.p.data(), 4, wrong.data(), 6);
    EXPECT_TRUE(m.GetVertices().empty());
    EXPECT_TRUE(m.GetFaces().empty());

    const auto vb = VertexBuffer(d.d3d(), g.p);
    struct Case
    {
        const char* name;
        IDirect3DVertexBuffer9* vertices;
        unsigned vertexCount;
        Indices indices;
        bool small;
        unsigned start, count;
        int result;
        size_t faces;
    };
    // Start and count are in indices. A start of 3 skips the three 9s, which lie past the four
    // vertices and would refuse the range if they were read; 3 + 6 = 9 runs past the six indices
    // of the other buffer. The first refused row follows two that worked, so its count of 0 faces
    // also shows that the old lists were dropped.
    const Case cases[] = {
        {"16-bit indices from a start", vb, 4, {9, 9, 9, 0, 1, 2, 0, 3, 1}, true, 3, 6, 1, 2},
        {"32-bit indices", vb, 4, g.i, false, 0, 6, 1, 2},
        {"an index past the vertices", vb, 4, wrong, false, 0, 6, 0, 0},
        {"more vertices than the buffer holds", vb, 5, g.i, false, 0, 6, 0, 0},
        {"a range past the index buffer", vb, 4, g.i, true, 3, 6, 0, 0},
        {"no vertex buffer", nullptr, 4, g.i, false, 0, 6, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto ib = IndexBuffer(d.d3d(), c.indices, c.small);
        EXPECT_EQ(m.CollectInfo(c.vertices, c.vertexCount, ib, c.start, c.count), c.result);
        EXPECT_EQ(m.GetFaces().size(), c.faces);
        if (c.faces)
        {
            EXPECT_EQ(m.GetFaces()[1]->Corners[1]->Index, 3u);
        }
    }
    EXPECT_EQ(m.CollectInfo(vb, 4, nullptr, 0, 6), 0);
}

TEST(LODMachine, ProgressiveCollapseOfTwoTrianglesStepByStep)
{
    _LODMachine m;
    Collect(m, TwoTriangles());
    // u goes onto w1 (cost 1, the least, before v's equal cost): face
    // (u, v, w1) goes, (u, w2, v) becomes (w1, w2, v); the pass's faces are
    // then copied once for the next pass.
    EXPECT_EQ(m.CalcPLOD(1, 0), 1);
    // The list ends up with four faces: the two of the source, the changed face (w1, w2, v) and
    // its copy. Level 1 addresses the third face, from index 6, while GetFirstLive names the copy,
    // number 3, and BuildIndex writes from there.
    EXPECT_EQ(m.GetLevels(), (stl::qfx_vector<Level>{{0, 6}, {6, 3}}));
    EXPECT_EQ(m.GetFirstLive(), 3u);
    EXPECT_EQ(AllIndices(m), (Indices{0, 1, 2, 0, 3, 1, 2, 3, 1, 2, 3, 1}));
    Indices final(m.BuildIndex(static_cast<uint32_t*>(nullptr)));
    EXPECT_EQ(m.BuildIndex(final.data()), 3u);
    EXPECT_EQ(final, (Indices{2, 3, 1}));
    // This counts indices in spite of its name: 3 for the one face that is left.
    EXPECT_EQ(m.GetMinLODFace(), 3u);
    const auto& v = m.GetVertices();
    EXPECT_TRUE(v[0]->Faces.empty());
    EXPECT_TRUE(v[0]->Neighbours.empty());
    ASSERT_EQ(v[2]->Faces.size(), 1u);
    EXPECT_EQ(v[2]->Faces[0], m.GetFaces()[3]) << "the vertices hold the copy, not the level's face";
    // The face now has its corners at (0, 1), (0, -1) and (1, 0), a base of 2 and a height of 1.
    // Each source face had an area of 0.5, so the area has to be worked out anew when a corner
    // moves.
    EXPECT_FLOAT_EQ(m.GetFaces()[3]->Area, 1.0f);

    // The greedy form leaves the one reduced mesh.
    _LODMachine g;
    Collect(g, TwoTriangles());
    EXPECT_EQ(g.CalcLOD(1, 0), 1);
    // The level starts at 0 although the first live face is number 2, so it fits the three indices
    // BuildIndex writes and not a buffer of the whole list.
    EXPECT_EQ(g.GetLevels(), (stl::qfx_vector<Level>{{0, 3}}));
    EXPECT_EQ(g.GetFirstLive(), 2u);
    Indices lod(3);
    EXPECT_EQ(g.BuildIndex(lod.data()), 3u);
    EXPECT_EQ(lod, (Indices{2, 3, 1}));
    std::vector<uint16_t> narrow(3);
    EXPECT_EQ(g.BuildIndex(narrow.data()), 3u);
    EXPECT_EQ(narrow, (std::vector<uint16_t>{2, 3, 1}));
}

TEST(LODMachine, TheBoxIsLockedBySeamsUnlessTheyMayBeUnlocked)
{
    _LODMachine m;
    Collect(m, Box());
    ASSERT_EQ(m.GetVertices().size(), 24u);
    // Each corner of the box is held by three vertices, so all 24 are seams. With 0 as the second
    // argument of the reductions seam vertices stay where they are, so the call succeeds and
    // leaves the full mesh as its one level.
    for (const LODVertex* v : m.GetVertices())
        EXPECT_EQ(v->Seam, 1);
    EXPECT_EQ(m.CalcPLOD(1, 0), 1);
    EXPECT_EQ(m.GetLevels(), (stl::qfx_vector<Level>{{0, 36}}));
    EXPECT_EQ(m.GetFaces().size(), 12u);
    EXPECT_EQ(m.GetFirstLive(), 0u);

    _LODMachine unlocked;
    Collect(unlocked, Box());
    // With 1 the seam marks are cleared on the vertices themselves, so they are still cleared
    // after the call, as the loop below shows.
    EXPECT_EQ(unlocked.CalcPLOD(1, 1), 1);
    EXPECT_GT(unlocked.GetLevels().size(), 1u);
    EXPECT_LT(unlocked.GetMinLODFace(), 36u);
    for (const LODVertex* v : unlocked.GetVertices())
        EXPECT_EQ(v->Seam, 0);

    _LODMachine greedy;
    Collect(greedy, Box());
    EXPECT_EQ(greedy.CalcLOD(1, 0), 1);
    EXPECT_EQ(greedy.GetLevels(), (stl::qfx_vector<Level>{{0, 36}}));
    // The same machine is reduced a second time without collecting, which works because the locked
    // run left its faces as they were.
    EXPECT_EQ(greedy.CalcLOD(1, 1), 1);
    EXPECT_LT(greedy.GetMinLODFace(), 36u);
}

TEST(LODMachine, ATargetAtOrAboveTheFaceCountLeavesTheFullMesh)
{
    const Geometry g = Grid(3);
    for (unsigned target : {18u, 19u, 1000u})
    {
        SCOPED_TRACE(target);
        _LODMachine p;
        Collect(p, g);
        EXPECT_EQ(p.CalcPLOD(target, 1), 1);
        EXPECT_EQ(p.GetLevels(), (stl::qfx_vector<Level>{{0, 54}}));
        _LODMachine l;
        Collect(l, g);
        EXPECT_EQ(l.CalcLOD(target, 1), 1);
        EXPECT_EQ(l.GetLevels(), (stl::qfx_vector<Level>{{0, 54}}));
        EXPECT_EQ(l.GetFirstLive(), 0u);
        _LODMachine ml;
        // The number of levels asked for is still made, each drawing the whole mesh, so a caller
        // can address all four. They are compared as triangles, since a later level starts
        // elsewhere in the list.
        Collect(ml, g);
        EXPECT_EQ(ml.CalcMLOD(target, 4, 1), 1);
        const Indices all = AllIndices(ml);
        ASSERT_EQ(ml.GetLevels().size(), 4u);
        for (const Level& level : ml.GetLevels())
        {
            EXPECT_EQ(level.count, 54u);
            EXPECT_EQ(Triangles(all, level.start, level.count), Triangles(all, 0, 54));
        }
    }
}

TEST(LODMachine, TargetZeroAndMissingLevelsAreRefused)
{
    _LODMachine m;
    EXPECT_EQ(m.GetMinLODFace(), 0u);
    Collect(m, Grid(2));
    EXPECT_EQ(m.CalcLOD(0, 0), 0);
    EXPECT_EQ(m.CalcPLOD(0, 0), 0);
    EXPECT_EQ(m.CalcMLOD(0, 5, 0), 0);
    // A single level is refused, as the step between levels divides by their number less one.
    EXPECT_EQ(m.CalcMLOD(2, 1, 0), 0);
    EXPECT_TRUE(m.GetLevels().empty());
    // The refusals come before any face is touched: the 8 collected faces are still there and no
    // level has been recorded.
    EXPECT_EQ(m.GetFaces().size(), 8u);
    EXPECT_EQ(m.GetMinLODFace(), 0u);
}

TEST(LODMachine, EveryProgressiveLevelAddressesTheFacesLiveAtIt)
{
    const Geometry g = Grid(8);
    const uint32_t n = uint32_t(g.i.size() / 3);
    _LODMachine m;
    Collect(m, g);
    ASSERT_EQ(m.CalcPLOD(10, 0), 1);
    const auto& levels = m.GetLevels();
    ASSERT_GT(levels.size(), 2u);
    EXPECT_EQ(levels[0].start, 0u);
    EXPECT_EQ(levels[0].count, n * 3);
    const Indices all = AllIndices(m);
    EXPECT_EQ(all.size(), m.GetFaces().size() * 3);
    // The list outgrows the 384 source indices because changed faces are added as new records
    // while the old ones stay. Earlier levels go on addressing the old records, which is how one
    // index buffer can serve all the levels.
    EXPECT_GT(all.size(), n * 3);
    for (size_t k = 1; k < levels.size(); ++k)
    {
        EXPECT_LE(uint64_t(levels[k].start) + levels[k].count, all.size());
        EXPECT_LE(levels[k].count, levels[k - 1].count);
    }
    // The final mesh is the last level's run.
    const uint32_t first = m.GetFirstLive() * 3;
    // The live faces may be other records than those of the last run, as with the copied face of
    // the two triangles, so the two are compared as triangles and not by position.
    EXPECT_EQ(Triangles(all, first, uint32_t(all.size()) - first), Triangles(all, levels.back().start, levels.back().count));
    // Up to two faces above the target of 10 are accepted, (10 + 2) x 3 = 36 indices, so a caller
    // must not take the target for an exact count.
    EXPECT_LE(m.GetMinLODFace(), 10u * 3 + 6);
    // No level holds a collapsed vertex together with the vertex it went
    // onto twice in one face: every run is made of real triangles.
    for (const Level& level : levels)
        for (uint32_t i = level.start; i < level.start + level.count; i += 3)
            EXPECT_TRUE(all[i] != all[i + 1] && all[i + 1] != all[i + 2] && all[i] != all[i + 2]);
}

TEST(LODMachine, MultiLevelStepsContinueEachOtherAndRepeatPastTheEnd)
{
    const Geometry g = Grid(4);
    _LODMachine m;
    Collect(m, g);
    // Four steps lead from 32 faces to 8, so the levels after the first hold at most 26, 20, 14
    // and 8 faces, or 78, 60, 42 and 24 indices.
    ASSERT_EQ(m.CalcMLOD(8, 5, 0), 1);
    const auto& levels = m.GetLevels();
    ASSERT_EQ(levels.size(), 5u);
    EXPECT_EQ(levels[0].start, 0u);
    EXPECT_EQ(levels[0].count, 96u);
    EXPECT_EQ(m.GetFirstLive(), 0u);
    for (size_t k = 1; k < levels.size(); ++k)
    {
        EXPECT_EQ(levels[k].start, levels[k - 1].start + levels[k - 1].count) << "runs one after another";
        EXPECT_LE(levels[k].count, levels[k - 1].count);
        // (32 - 8) / 4 = 6 faces a step.
        EXPECT_LE(levels[k].count, (32 - 6 * k) * 3);
    }
    // Each level holds its mesh in full and the runs leave no gaps, so the list ends where the
    // last level does.
    EXPECT_EQ(AllIndices(m).size(), levels.back().start + levels.back().count);

    // Steps of one face past the face count: targets 1 and 0, then wrapped
    // far above it, so the last levels repeat the last mesh.
    const Geometry two = TwoTriangles();
    _LODMachine w;
    Collect(w, two);
    // The targets are 2 - 1 = 1 and 2 - 2 = 0, then 2 - 3, which wraps to the top of the unsigned
    // range. A target above the face count asks for no collapse, so levels 3 and 4 copy level 2.
    ASSERT_EQ(w.CalcMLOD(1, 5, 0), 1);
    const Indices all = AllIndices(w);
    const auto& wl = w.GetLevels();
    ASSERT_EQ(wl.size(), 5u);
    EXPECT_EQ(wl[1].count, 3u);
    for (size_t k = 3; k < wl.size(); ++k)
        EXPECT_EQ(Triangles(all, wl[k].start, wl[k].count), Triangles(all, wl[2].start, wl[2].count));
}

TEST(LODMachine, TheQueuePicksWhatThePlainScanPicks)
{
    struct Case
    {
        const char* name;
        Geometry g;
        unsigned target;
        int seams;
    };
    // On a flat grid many vertices cost the same, so this case shows whether both ways of picking
    // settle ties alike. A queue that returned equal costs in another order would give other
    // triangles.
    Geometry flat = Grid(6, 0.0f);
    Geometry rough = Grid(7, 1.5f);
    const Case cases[] = {
        {"two triangles", TwoTriangles(), 1, 0},      {"the box, seams unlocked", Box(), 1, 1},
        {"a flat grid of equal costs", flat, 4, 0},    {"a waved grid", Grid(9), 12, 0},
        {"a rough grid down to one face", rough, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        _LODMachine queue;
        Collect(queue, c.g);
        const int a = queue.CalcPLOD(c.target, c.seams);
        // Taken out before the second machine collects, as the machines share their record pools
        // and a new collection empties the lists of the others.
        const Indices withQueue = AllIndices(queue);
        const stl::qfx_vector<Level> levelsQueue = queue.GetLevels();
        queue.FinalCleanup();

        _LODMachine scan;
        // Set before collecting, so that no part of this run picks through the queue.
        scan.SetPlainSelection(true);
        Collect(scan, c.g);
        EXPECT_EQ(scan.CalcPLOD(c.target, c.seams), a);
        EXPECT_EQ(scan.GetLevels(), levelsQueue);
        EXPECT_EQ(AllIndices(scan), withQueue);
        // Guards against two runs that agree because neither of them reduced anything.
        EXPECT_GT(levelsQueue.size(), 1u);
    }
}

TEST(LODMachine, IndexWritersOnTheDevice)
{
    k3dtest::BuiltDevice d;
    struct Case
    {
        uint32_t vertices;
        D3DFORMAT asked, made;
    };
    // A format of 0 leaves the choice to the vertex count: 65534 vertices still get 16-bit indices
    // and 65535 get 32-bit ones. A format that is asked for wins over the count, as in the row
    // with three vertices.
    const Case cases[] = {{65534, D3DFORMAT(0), D3DFMT_INDEX16},
                          {65535, D3DFORMAT(0), D3DFMT_INDEX32},
                          {3, D3DFMT_INDEX32, D3DFMT_INDEX32}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vertices);
        Positions p(c.vertices);
        for (uint32_t i = 0; i < c.vertices; ++i)
            p[i] = {float(i), float(i % 7), 0};
        // The last index names the highest vertex, 65533 and 65534 in the large rows, so a wrong
        // width or a cut value shows when it is read back.
        const Indices idx{0, 1, c.vertices - 1};
        _LODMachine m;
        m.CollectInfo(p.data(), c.vertices, idx.data(), 3);
        _LODIndexBuffer b;
        EXPECT_EQ(m.BuildIndex(&d.device(), b, c.asked), 3u);
        EXPECT_EQ(b.GetFormat(), c.made);
        EXPECT_EQ(b.Total, 3u);
        EXPECT_EQ(b.Level, 1u);
        const meshtest::Bytes bytes = meshtest::BufferBytes(b.IndexBuffer.p);
        if (c.made == D3DFMT_INDEX16)
        {
            ASSERT_EQ(bytes.size(), 6u);
            uint16_t last;
            std::memcpy(&last, bytes.data() + 4, 2);
            EXPECT_EQ(last, c.vertices - 1);
        }
        else
        {
            ASSERT_EQ(bytes.size(), 12u);
            uint32_t last;
            std::memcpy(&last, bytes.data() + 8, 4);
            EXPECT_EQ(last, c.vertices - 1);
        }
        EXPECT_EQ(m.BuildIndex(nullptr, b, c.asked), 0u);
    }

    // The progressive buffer: every face, the level table, the source count.
    _LODMachine m;
    Collect(m, TwoTriangles());
    ASSERT_EQ(m.CalcPLOD(1, 0), 1);
    _LODIndexBuffer b;
    // The twelve indices are the four faces of the list, replaced ones included, while Original
    // keeps the 6 that were collected. With four vertices a format of 0 gives 16-bit indices,
    // hence 24 bytes below.
    EXPECT_EQ(m.BuildPIndex(&d.device(), b, D3DFORMAT(0)), 12u);
    EXPECT_EQ(b.Original, 6u);
    EXPECT_EQ(b.Total, 12u);
    ASSERT_EQ(b.Level, 2u);
    EXPECT_EQ(b.GetLevel(1)->start, 6u);
    EXPECT_EQ(b.GetLevel(1)->count, 3u);
    EXPECT_EQ(meshtest::BufferBytes(b.IndexBuffer.p).size(), 24u);
    EXPECT_EQ(m.BuildPIndex(nullptr, b, D3DFORMAT(0)), 0u);

    // A buffer of a format that is no index format cannot be made: nothing
    // is left in it.
    EXPECT_EQ(m.BuildPIndex(&d.device(), b, D3DFMT_A8R8G8B8), 0u);
    // b still held the buffer built above, so the failed call has to clear the old contents,
    // levels included, and not just leave them.
    EXPECT_EQ(b.IndexBuffer.p, nullptr);
    EXPECT_EQ(b.Level, 0u);
}

TEST(LODMachine, ASecondMachinesCleanupLeavesTheFirstWithEmptyLists)
{
    k3dtest::BuiltDevice d;
    _LODMachine first;
    Collect(first, Grid(4));
    ASSERT_EQ(first.GetFaces().size(), 32u);
    // The record pools belong to the machines together, so the second one's work releases records
    // that the first still lists. The generation rises when that happens, which lets a machine
    // tell that its lists are stale and show them as empty.
    const uint64_t generation = _LODMachine::PoolGeneration();
    {
        _LODMachine second;
        Collect(second, Grid(2));
        EXPECT_GT(_LODMachine::PoolGeneration(), generation);
    }
    // Reading the released records would be caught by the sanitizers.
    EXPECT_TRUE(first.GetFaces().empty());
    EXPECT_TRUE(first.GetVertices().empty());
    EXPECT_EQ(first.CalcPLOD(4, 0), 0);
    EXPECT_EQ(first.CalcLOD(4, 0), 0);
    EXPECT_EQ(first.CalcMLOD(4, 3, 0), 0);
    EXPECT_EQ(first.BuildPIndex(static_cast<uint32_t*>(nullptr)), 0u);
    _LODIndexBuffer b;
    EXPECT_EQ(first.BuildPIndex(&d.device(), b, D3DFORMAT(0)), 0u);
    EXPECT_EQ(b.IndexBuffer.p, nullptr);
    // And it collects again.
    Collect(first, Grid(2));
    EXPECT_EQ(first.CalcPLOD(2, 0), 1);
}

TEST(LODMachine, TheRecordPoolsHoldNoBlocksAfterCleanup)
{
    _LODMachine m;
    Collect(m, Grid(20));
    // 441 vertices and 800 faces in blocks of 128 records.
    EXPECT_EQ(_LODMachine::PoolBlocks(1), 4u);
    EXPECT_EQ(_LODMachine::PoolBlocks(0), 7u);
    m.CalcPLOD(50, 0);
    EXPECT_GT(_LODMachine::PoolBlocks(0), 7u);
    m.FinalCleanup();
    EXPECT_EQ(_LODMachine::PoolBlocks(0), 0u);
    EXPECT_EQ(_LODMachine::PoolBlocks(1), 0u);
    // Levels and the counts stay.
    EXPECT_GT(m.GetLevels().size(), 1u);
    EXPECT_EQ(m.GetSourceIndexCount(), 2400u);
}

TEST(LODMachine, AdjacencySidesOfAnIndexBuffer)
{
    k3dtest::BuiltDevice d;
    // The buffer is a temporary that lives to the end of the full expression, so it is released
    // after the call has returned.
    EXPECT_EQ(CollectAdjacencySide(IndexBuffer(d.d3d(), {0, 1, 2, 2, 1, 3}, true), nullptr), 1u);
    EXPECT_EQ(CollectAdjacencySide(nullptr, nullptr), 0u);
}

namespace
{
// A static mesh of the grid, positions in its one slot, one subset over
// every index (or two, split at `split` faces).
void GridMesh(k3dtest::BuiltDevice& d, _Mesh& mesh, uint32_t n, uint32_t split = 0)
{
    const Geometry g = Grid(n);
    const uint32_t faces = uint32_t(g.i.size() / 3);
    // An ASSERT in here ends this helper and not the test that called it, so after a failure the
    // caller goes on with an unfinished mesh.
    ASSERT_EQ(mesh.CreateStaticMesh(&d.device(), faces, D3DPT_TRIANGLELIST, uint32_t(g.p.size()), D3DFVF_XYZ, 0),
              1);
    meshtest::Fill(mesh.Position.Slots[0].p, g.p.data(), g.p.size() * 12);
    // The indices are written as 16-bit values below, so the buffer's format is settled first.
    ASSERT_EQ(mesh.Index.GetFormat(), D3DFMT_INDEX16);
    std::vector<uint16_t> narrow(g.i.begin(), g.i.end());
    meshtest::Fill(mesh.Index.IndexBuffer.p, narrow.data(), narrow.size() * 2);
    ASSERT_EQ(mesh.__CalcVertecis(mesh.Position, 0, 0), 1);
    if (split)
    {
        mesh.Materials.resize(2);
        // Subset ranges are in indices and the split is in faces: 96 of 288 faces give the first
        // subset 288 indices and the second 576.
        SetSubsetRange(mesh.Materials[0], 0, split * 3);
        SetSubsetRange(mesh.Materials[1], split * 3, (faces - split) * 3);
    }
}

uint32_t DrawnTriangles(k3dtest::BuiltDevice& d, _Mesh& mesh, float detail, uint32_t subset = 0)
{
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    k3d::_RenderArgument arg;
    arg.Subset = subset;
    arg.set_Detail(detail);
    // Cleared so that the draws counted are those of this one Render. Each of them must use the
    // subset's level buffer and not the mesh's main one, and their primitives are added up in case
    // there are several.
    d.ClearLog();
    EXPECT_EQ(mesh.Render(world, arg), 1);
    uint32_t drawn = 0;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
        {
            EXPECT_EQ(c.indices, mesh.LOD[subset].IndexBuffer.p);
            drawn += c.primitiveCount;
        }
    return drawn;
}
} // namespace

TEST(LODMachine, AGridReducedByTheMeshDrawsFewerTrianglesAtLowDetail)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    GridMesh(d, mesh, 12);
    // 0xFFFFFFFF asks for the whole mesh, which has one subset here, so one set of levels is made.
    // The grid has 288 faces, or 864 indices, and all of them are still drawn at detail 1.
    ASSERT_EQ(mesh._BuildPLOD(&d.device(), 0xFFFFFFFFu, 30, 0, 0, D3DFORMAT(0)), 1);
    ASSERT_EQ(mesh.LODCount, 1u);
    ASSERT_GT(mesh.LOD[0].Level, 2u);
    EXPECT_EQ(mesh.LOD[0].Original, 864u);
    const uint32_t full = DrawnTriangles(d, mesh, 1.0f);
    const uint32_t low = DrawnTriangles(d, mesh, 0.2f);
    EXPECT_EQ(full, 288u);
    EXPECT_LT(low, full);
    EXPECT_GT(low, 0u);
    uint32_t start = 0, count = 0;
    EXPECT_EQ(mesh.GetPLODIndexBufferF(0, 0.0f, start, count), mesh.LOD[0].IndexBuffer.p);
    EXPECT_LE(count, 3u * 40);

    // The other modes: ten levels, and one reduced mesh.
    _Mesh multi;
    GridMesh(d, multi, 12);
    // The argument before the format picks the mode: 0 is the progressive form, 1 makes ten levels
    // and 2 a single reduced mesh. That last one keeps no full level, so it draws fewer than 288
    // triangles even at detail 1.
    ASSERT_EQ(multi._BuildPLOD(&d.device(), 0xFFFFFFFFu, 30, 0, 1, D3DFORMAT(0)), 1);
    EXPECT_EQ(multi.LOD[0].Level, 10u);
    EXPECT_LT(DrawnTriangles(d, multi, 0.2f), DrawnTriangles(d, multi, 1.0f));
    _Mesh one;
    GridMesh(d, one, 12);
    ASSERT_EQ(one._BuildPLOD(&d.device(), 0xFFFFFFFFu, 30, 0, 2, D3DFORMAT(0)), 1);
    EXPECT_EQ(one.LOD[0].Level, 1u);
    EXPECT_LT(DrawnTriangles(d, one, 1.0f), 288u);
}

TEST(LODMachine, TheMeshsBuildOfSubsetsAndItsRefusals)
{
    k3dtest::BuiltDevice d;
    // Two subsets share the whole mesh's coarsest level by their sizes.
    _Mesh two;
    GridMesh(d, two, 12, 96);
    ASSERT_EQ(two._BuildPLOD(&d.device(), 0xFFFFFFFFu, 30, 0, 0, D3DFORMAT(0)), 1);
    ASSERT_EQ(two.LODCount, 2u);
    for (uint32_t s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        // Original is the subset's own index count, 288 or 576, and not the 864 of the whole mesh.
        EXPECT_EQ(two.LOD[s].Original, SubsetIndexCount(two.Materials[s]));
        EXPECT_LT(DrawnTriangles(d, two, 0.0f, s), DrawnTriangles(d, two, 1.0f, s));
    }

    // Target 0 is target 1.
    _Mesh zero, oneFace;
    GridMesh(d, zero, 6);
    GridMesh(d, oneFace, 6);
    ASSERT_EQ(zero._BuildPLOD(&d.device(), 0, 0, 1, 0, D3DFORMAT(0)), 1);
    ASSERT_EQ(oneFace._BuildPLOD(&d.device(), 0, 1, 1, 0, D3DFORMAT(0)), 1);
    ASSERT_EQ(zero.LOD[0].Level, oneFace.LOD[0].Level);
    EXPECT_EQ(meshtest::BufferBytes(zero.LOD[0].IndexBuffer.p), meshtest::BufferBytes(oneFace.LOD[0].IndexBuffer.p));

    // A target not below the main buffer's faces removes the levels, for
    // the whole mesh and for one subset alike.
    for (unsigned subset : {0xFFFFFFFFu, 0u})
    {
        SCOPED_TRACE(subset);
        ASSERT_NE(zero.LOD, nullptr);
        // 72 is the exact face count of Grid(6), so there is nothing to reduce. The call still
        // returns 1, and a caller has to look at LOD to learn whether levels exist. They are built
        // again at the end of each pass so that the next one has something to remove.
        EXPECT_EQ(zero._BuildPLOD(&d.device(), subset, 72, 0, 0, D3DFORMAT(0)), 1);
        EXPECT_EQ(zero.LOD, nullptr);
        EXPECT_EQ(zero.LODCount, 0u);
        ASSERT_EQ(zero._BuildPLOD(&d.device(), 0, 10, 0, 0, D3DFORMAT(0)), 1);
    }

    EXPECT_EQ(zero._BuildPLOD(nullptr, 0, 10, 0, 0, D3DFORMAT(0)), 0);
    // The mesh has the one subset 0, so 1 is out of range.
    EXPECT_EQ(zero._BuildPLOD(&d.device(), 1, 10, 0, 0, D3DFORMAT(0)), 0);
    _Mesh empty;
    EXPECT_EQ(empty._BuildPLOD(&d.device(), 0xFFFFFFFFu, 10, 0, 0, D3DFORMAT(0)), 0);
    // Positions that cannot be read.
    _Mesh blind;
    GridMesh(d, blind, 4);
    // The slot that holds the grid is not touched; releasing Current is enough to make the
    // positions unreadable, for the whole mesh and for one subset alike.
    blind.Position.Current.Release();
    EXPECT_EQ(blind._BuildPLOD(&d.device(), 0xFFFFFFFFu, 10, 0, 0, D3DFORMAT(0)), 0);
    EXPECT_EQ(blind._BuildPLOD(&d.device(), 0, 10, 0, 0, D3DFORMAT(0)), 0);
}
