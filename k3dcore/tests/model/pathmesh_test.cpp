// The navigation mesh on the null device: sides from index buffers, the
// stored form with its refusals, picking between stacked floors, and the
// path search with its straightening.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "framefixture.h"
#include "k3drenderable.h"
#include "meshfixture.h"
#include "model/framemodel.h"
#include "modelfixture.h"
#include "scenefixture.h"
#include "model/pathmesh.h"

using namespace PathEngine;
using meshtest::Bytes;

namespace
{
// Creates an index buffer in the managed pool and copies the indices in, either as 16-bit or as
// 32-bit values. The EXPECT checks only report a failure and carry on, because a function that
// returns a value cannot use the ASSERT forms.
ATL::CComPtr<IDirect3DIndexBuffer9> Indices(IDirect3DDevice9* d3d, const std::vector<uint32_t>& indices,
                                            bool small)
{
    ATL::CComPtr<IDirect3DIndexBuffer9> ib;
    // The length is in bytes, so the element width goes in here: seven small indices give 14
    // bytes, three wide ones give 12.
    const UINT size = UINT(indices.size() * (small ? 2 : 4));
    EXPECT_EQ(d3d->CreateIndexBuffer(size, 0, small ? D3DFMT_INDEX16 : D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib.p, nullptr),
              D3D_OK);
    void* data = nullptr;
    EXPECT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
    for (size_t i = 0; i < indices.size(); ++i)
        if (small)
        {
            // Narrowing keeps the low 16 bits, so callers that want an index above 65535 must ask
            // for the wide format.
            const uint16_t v = uint16_t(indices[i]);
            std::memcpy(static_cast<uint8_t*>(data) + i * 2, &v, 2);
        }
        else
            std::memcpy(static_cast<uint8_t*>(data) + i * 4, &indices[i], 4);
    ib->Unlock();
    return ib;
}

// A mesh of the triangles over the positions.
void Make(_Mesh& mesh, IDirect3DDevice9* d3d, const std::vector<uint32_t>& indices,
          const std::vector<K3Vector3>& positions)
{
    // The sides come from the indices and their midpoints from the positions, so the index buffer
    // goes in first. A failed ASSERT leaves this helper alone and not the TEST that called it.
    ASSERT_EQ(mesh.BuildMesh(Indices(d3d, indices, false)), 1);
    K3Vector3* v = mesh.BuildVertex(unsigned(positions.size()));
    for (size_t i = 0; i < positions.size(); ++i)
        v[i] = positions[i];
    // Must follow the copy above: the midpoints and half vectors of the sides are worked out from
    // the positions, and would otherwise describe whatever BuildVertex handed out.
    mesh.UpdateVertex();
}

// A strip of squares along x, two triangles each, 1 wide; square i spans
// x from i to i + 1 and its triangles are 2i and 2i + 1.
void Strip(_Mesh& mesh, IDirect3DDevice9* d3d, uint32_t squares)
{
    std::vector<K3Vector3> p;
    // One column more than there are squares. Column i holds vertex 2i at y = 0 and vertex 2i + 1
    // at y = 1, so neighbouring squares share a column and with it a side.
    for (uint32_t i = 0; i <= squares; ++i)
    {
        p.emplace_back(float(i), 0.f, 0.f);
        p.emplace_back(float(i), 1.f, 0.f);
    }
    std::vector<uint32_t> idx;
    for (uint32_t i = 0; i < squares; ++i)
    {
        // Square 0 gives triangles (0, 2, 1) and (1, 2, 3), which share the diagonal 1-2. Square 1
        // starts with (2, 4, 3), which shares the upright side 2-3 with triangle 1. Every triangle
        // is thus joined to the next, and n squares have 2n - 1 shared sides.
        const uint32_t a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
        idx.insert(idx.end(), {a, c, b, b, c, d});
    }
    Make(mesh, d3d, idx, p);
}

// Compares by EXPECT_FLOAT_EQ, which allows four units in the last place. An expected 0 therefore
// leaves practically no room for rounding error.
void ExpectVec(const K3Vector3& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// A navigation-mesh node with the given header and data block.
REF<XbcFile> MeshNode(int64_t magic, int32_t version, uint32_t t, uint32_t s, uint32_t v, const Bytes& data)
{
    // The counts are written as given and are not derived from the data, which lets a caller pair
    // a good block with a wrong header.
    return meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(magic);
            w.SetValueI("Version", version);
            w.SetValueDW("T_Count", t);
            w.SetValueDW("S_Count", s);
            w.SetValueDW("V_Count", v);
            meshtest::WriteData(&w, data);
        });
}

// Returns the raw data block of a saved mesh, taken from the node after a round trip through the
// writer. The bytes are copied out before m_data is freed, so the result stands on its own and can
// be patched.
Bytes Saved(const _Mesh& mesh)
{
    XbcFileWrite writer;
    EXPECT_EQ(mesh.Save(&writer), 1);
    REF<XbcFile> back = modeltest::ReadBack(writer);
    const void* p = back->m_data.Ptr();
    Bytes out(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + back->m_data.Length());
    back->m_data.Free();
    return out;
}

// The magic a stored mesh must carry; the refusal cases below change one letter of it.
constexpr int64_t kPathMesh = modeltest::MagicOf("PATHMESH");

// A binary tree of triangles `depth` levels deep below triangle 0: the
// second and third sides of each lead on to a triangle of its own. The
// corners lie close together, so the straight distances to the lone last
// triangle far away hardly differ and a search towards it widens level by
// level. Triangle i is the i-th made, breadth first.
void Tree(_Mesh& mesh, IDirect3DDevice9* d3d, int depth)
{
    // The root triangle. Every triangle made later adds one corner and two sides, which is what
    // the side count in the full-list case relies on.
    std::vector<K3Vector3> p{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    std::vector<uint32_t> idx{0, 1, 2};
    struct Tri
    {
        uint32_t a, b, c;
        int level;
    };
    std::vector<Tri> made{{0, 1, 2, 0}};
    for (size_t i = 0; i < made.size(); ++i)
    {
        // A copy and not a reference, since the push_back below may move the vector's storage
        // while t is still in use.
        const Tri t = made[i];
        if (t.level == depth)
            continue;
        // A child takes the shared side as its own a-b, so the side leading back to the parent is
        // its first and these two are the free ones. The root (0, 1, 2) gets the children (1, 2,
        // 3) and (2, 0, 4).
        for (const auto& [x, y] : {std::pair{t.b, t.c}, std::pair{t.c, t.a}})
        {
            const uint32_t n = uint32_t(p.size());
            // The remainders keep x within 0 to 1.2 and z within 0 to 1.6 however deep the tree
            // grows, against a goal at x = 1000.
            p.emplace_back(float(n % 13) * 0.1f, 0.f, float(n % 17) * 0.1f);
            idx.insert(idx.end(), {x, y, n});
            made.push_back({x, y, n, t.level + 1});
        }
    }
    // The lone triangle uses three fresh vertices, so it shares no side with the tree and cannot
    // be reached. Being added last, it has the highest triangle index.
    const uint32_t g = uint32_t(p.size());
    p.insert(p.end(), {{1000, 0, 0}, {1001, 0, 0}, {1000, 0, 1}});
    idx.insert(idx.end(), {g, g + 1, g + 2});
    Make(mesh, d3d, idx, p);
}
} // namespace

// Edges are taken triangle by triangle as 0-1, 1-2, 2-0. A new pair gets the next side number and
// a known pair, in either direction, is reused: the second triangle starts with 2-1, finds side 1,
// and adds only sides 3 and 4.
TEST(PathMesh, SidesFollowTheOrderEdgesAreFirstMet)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    ASSERT_EQ(mesh.BuildMesh(Indices(d.d3d(), {0, 1, 2, 2, 1, 3}, false)), 1);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    ASSERT_EQ(mesh.sides.size(), 5u);
    // The lower vertex index comes first in a side, so the closing edge 2-0 is stored as {0, 2}
    // and 3-2 as {2, 3}.
    const uint32_t expected[5][2] = {{0, 1}, {1, 2}, {0, 2}, {1, 3}, {2, 3}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(mesh.sides[i].verts[0], expected[i][0]) << i;
        EXPECT_EQ(mesh.sides[i].verts[1], expected[i][1]) << i;
        EXPECT_EQ(mesh.sides[i].index, uint32_t(i));
        EXPECT_EQ(mesh.sides[i].stamp, 0u);
    }
    // Side 1 is the shared one and lists both triangles in the order they were met; slots without
    // a triangle hold -1.
    EXPECT_EQ(mesh.sides[1].tris[0], 0);
    EXPECT_EQ(mesh.sides[1].tris[1], 1);
    EXPECT_EQ(mesh.sides[1].tris[2], -1);
    EXPECT_EQ(mesh.sides[0].tris[1], -1);
    const uint32_t tri0[3] = {0, 1, 2}, tri1[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(mesh.triangles[0].sides[k], tri0[k]);
        EXPECT_EQ(mesh.triangles[1].sides[k], tri1[k]);
    }
    // Unlike the vertices of a side, those of a triangle keep the order of the index buffer, here
    // 2, 1, 3.
    EXPECT_EQ(mesh.triangles[1].verts[0], 2u);
    EXPECT_EQ(mesh.searchStamp, 0u);
}

// Seven indices make two triangles and the odd one is dropped. The mesh is reused throughout, so
// each BuildMesh also has to replace what the one before it left.
TEST(PathMesh, WholeTrianglesOnlyFromEitherIndexWidth)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    ASSERT_EQ(mesh.BuildMesh(Indices(d.d3d(), {0, 1, 2, 2, 1, 3, 3}, true)), 1);
    EXPECT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1].verts[2], 3u);
    // 70000 does not fit 16 bits and would come back as 4464 if the buffer were read at the narrow
    // width. No vertices exist here: BuildMesh does not compare indices with a vertex count,
    // whereas Build refuses an index past the vertices.
    ASSERT_EQ(mesh.BuildMesh(Indices(d.d3d(), {70000, 1, 2}, false)), 1);
    EXPECT_EQ(mesh.triangles[0].verts[0], 70000u);
    // A null buffer reports failure and still empties the mesh, so the previous triangles do not
    // survive a failed build.
    EXPECT_EQ(mesh.BuildMesh(nullptr), 0);
    EXPECT_TRUE(mesh.triangles.empty());
    EXPECT_TRUE(mesh.sides.empty());
}

// All four triangles lie on edge 0-1, two of them running it backwards. A side has three slots:
// triangles 0 and 1 take the first two, triangle 2 lands in the third, and triangle 3 then
// overwrites it.
TEST(PathMesh, AnEdgeOfFourTrianglesKeepsTheFirstTwoAndTheLast)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    ASSERT_EQ(mesh.BuildMesh(Indices(d.d3d(), {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5}, false)), 1);
    EXPECT_EQ(mesh.sides[0].tris[0], 0);
    EXPECT_EQ(mesh.sides[0].tris[1], 1);
    EXPECT_EQ(mesh.sides[0].tris[2], 3);
}

// The midpoint is half the sum of the two ends and the half vector half their difference, from the
// first vertex to the second. For side 1, from (2, 0, 0) to (0, 2, 0), that gives (1, 1, 0) and
// (-1, 1, 0), so mid minus half and mid plus half are the ends.
TEST(PathMesh, MidpointAndHalfVectorOfASide)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Make(mesh, d.d3d(), {0, 1, 2}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    ExpectVec(mesh.sides[0].mid, 1, 0, 0);
    ExpectVec(mesh.sides[0].half, 1, 0, 0);
    ExpectVec(mesh.sides[1].mid, 1, 1, 0);
    ExpectVec(mesh.sides[1].half, -1, 1, 0);
}

TEST(PathMesh, SaveThenLoadReproducesTheMesh)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 3);
    // Search stamps belong to the running mesh and not to its stored form. They are set to 9 here
    // so that the zeros expected after loading cannot simply be copies of zeros.
    mesh.sides[2].stamp = 9;
    mesh.triangles[1].stamp = 9;
    mesh.searchStamp = 9;
    XbcFileWrite writer;
    ASSERT_EQ(mesh.Save(&writer), 1);
    EXPECT_EQ(mesh.Save(nullptr), 0);
    REF<XbcFile> node = modeltest::ReadBack(writer);

    _Mesh back;
    ASSERT_EQ(back.Load(node), 1);
    ASSERT_EQ(back.triangles.size(), mesh.triangles.size());
    ASSERT_EQ(back.sides.size(), mesh.sides.size());
    ASSERT_EQ(back.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(back.searchStamp, 0u);
    for (size_t i = 0; i < mesh.triangles.size(); ++i)
    {
        EXPECT_EQ(back.triangles[i].stamp, 0u);
        // Three 32-bit indices, 12 bytes, are compared at once; a side's two vertex indices below
        // take 8.
        EXPECT_EQ(std::memcmp(back.triangles[i].sides, mesh.triangles[i].sides, 12), 0);
        EXPECT_EQ(std::memcmp(back.triangles[i].verts, mesh.triangles[i].verts, 12), 0);
    }
    for (size_t i = 0; i < mesh.sides.size(); ++i)
    {
        const SideInfo &a = back.sides[i], &b = mesh.sides[i];
        EXPECT_EQ(a.stamp, 0u);
        EXPECT_EQ(a.index, uint32_t(i));
        EXPECT_EQ(std::memcmp(a.tris, b.tris, 12), 0);
        EXPECT_EQ(std::memcmp(a.verts, b.verts, 8), 0);
        // The midpoint and half vector take no space in the stored block, so matching values mean
        // Load derived them again from the vertices.
        ExpectVec(a.mid, b.mid.x, b.mid.y, b.mid.z);
        ExpectVec(a.half, b.half.x, b.half.y, b.half.z);
    }
    for (size_t i = 0; i < mesh.vertices.size(); ++i)
        ExpectVec(back.vertices[i], mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z);
}

TEST(PathMesh, RefusedFilesLeaveTheMeshEmpty)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Make(mesh, d.d3d(), {0, 1, 2}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}});
    const Bytes good = Saved(mesh);
    // The block holds 36 bytes of vertices, then 24 for the triangle (three sides, three
    // vertices), then 20 for each side (three triangles, two vertices), 120 in all. Stamps, side
    // numbers, midpoints and half vectors are left out.
    ASSERT_EQ(good.size(), 3 * 12 + 24 + 3 * 20u);
    // The unchanged block must load under this header; otherwise the refusals below could have a
    // cause other than the one thing each case alters.
    ASSERT_EQ(_Mesh().Load(MeshNode(kPathMesh, 1, 1, 3, 3, good)), 1);

    // Byte offsets of one triangle's first side index and first vertex
    // index, and of the first side's first triangle and vertex index.
    const size_t triSide = 36, triVert = 48, sideTri = 60, sideVert = 72;
    // Works on a copy, so each case differs from the good block in a single 32-bit value.
    auto patched = [&](size_t at, uint32_t value)
    {
        Bytes b = good;
        std::memcpy(&b[at], &value, 4);
        return b;
    };
    struct Case
    {
        const char* what;
        REF<XbcFile> node;
    } cases[] = {
        {"version 2", MeshNode(kPathMesh, 2, 1, 3, 3, good)},
        {"another magic", MeshNode(modeltest::MagicOf("PATHMESX"), 1, 1, 3, 3, good)},
        {"a count of another type", meshtest::Node(
                                        [&](XbcNodeWriter& w)
                                        {
                                            // The magic and version are right here, so the refusal
                                            // has to come from the counts: T_Count is written as a
                                            // 64-bit value where MeshNode writes a DWORD.
                                            w.SetMagic(kPathMesh);
                                            w.SetValueI("Version", 1);
                                            w.SetValueI64("T_Count", 1);
                                            meshtest::WriteData(&w, good);
                                        })},
        {"a short block", MeshNode(kPathMesh, 1, 1, 3, 3, Bytes(good.begin(), good.end() - 1))},
        {"counts past the block", MeshNode(kPathMesh, 1, 0xFFFFFFFFu, 3, 3, good)},
        {"a triangle's side past the sides", MeshNode(kPathMesh, 1, 1, 3, 3, patched(triSide, 3))},
        {"a triangle's vertex past the vertices", MeshNode(kPathMesh, 1, 1, 3, 3, patched(triVert, 3))},
        {"a side's triangle past the triangles", MeshNode(kPathMesh, 1, 1, 3, 3, patched(sideTri, 1))},
        {"a side's triangle below -1", MeshNode(kPathMesh, 1, 1, 3, 3, patched(sideTri, 0xFFFFFFFEu))},
        {"a side's vertex past the vertices", MeshNode(kPathMesh, 1, 1, 3, 3, patched(sideVert, 7))},
    };
    // Each patched index is just outside its range: with three sides and three vertices 3 is the
    // first bad value, and with one triangle it is 1. For a side's triangle -1 is valid and means
    // none, so -2 is tried. The huge T_Count matters because 0xFFFFFFFF times 24 wraps in 32 bits,
    // and the total would then come to 72 and seem to fit in 120 bytes.
    for (const Case& c : cases)
    {
        // The mesh starts out filled, so finding it empty afterwards shows that the refused Load
        // cleared it.
        _Mesh m;
        Strip(m, d.d3d(), 1);
        EXPECT_EQ(m.Load(c.node), 0) << c.what;
        EXPECT_TRUE(m.triangles.empty() && m.sides.empty() && m.vertices.empty()) << c.what;
    }
    EXPECT_EQ(mesh.Load(nullptr), 0);
    EXPECT_TRUE(mesh.triangles.empty());
}

// The upper floor is listed first, so taking the first triangle on the ray's line, without regard
// to distance or direction, would give the wrong answer from between the floors.
TEST(PathMesh, PickFindsTheFloorBelowTheOrigin)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    // Two floors at y = 0 and y = 10, the upper one first in the list.
    Make(mesh, d.d3d(), {0, 1, 2, 3, 4, 5},
         {{-5, 10, -5}, {5, 10, -5}, {-5, 10, 5}, {-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}});
    // 99 is no triangle of this mesh, so it shows whether Pick has written to the location.
    LocationInfo at{99, 0, 0};
    // From y = 5 pointing down, the floor at y = 10 lies behind the origin and must not count; the
    // hit is triangle 1 at y = 0.
    EXPECT_EQ(mesh.Pick(K3Line3{{-1, 5, -1}, {0, -1, 0}}, at), 1);
    EXPECT_EQ(at.tri, 1u);
    ExpectVec(mesh.GetPosition(at), -1, 0, -1);
    // From y = 50 both floors are ahead and the nearer one, at y = 10, wins.
    EXPECT_EQ(mesh.Pick(K3Line3{{-1, 50, -1}, {0, -1, 0}}, at), 1);
    EXPECT_EQ(at.tri, 0u);
    // The location is reset to the marker, because a miss has to leave the caller's value alone
    // and not merely return 0.
    at = LocationInfo{99, 0, 0};
    EXPECT_EQ(mesh.Pick(K3Line3{{-1, -5, -1}, {0, -1, 0}}, at), 0);
    EXPECT_EQ(at.tri, 99u);
}

// With start and goal in the same triangle there are no sides to cross, and the path is the two
// points, goal first. The stamp stays at 5 because no search is run.
TEST(PathFind, OneTriangleGivesGoalThenStart)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 2);
    mesh.searchStamp = 5;
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {0, 0.5f, 0.2f}), 1);
    ASSERT_EQ(mesh.path.size(), 2u);
    ExpectVec(mesh.path[0].pos, mesh.goalPos.x, mesh.goalPos.y, mesh.goalPos.z);
    ExpectVec(mesh.path[1].pos, mesh.startPos.x, mesh.startPos.y, mesh.startPos.z);
    EXPECT_EQ(mesh.path[0].side, nullptr);
    EXPECT_EQ(mesh.searchStamp, 5u);
}

// A path is stored from the goal back to the start. Its two ends have no side, and each point
// between them sits on the side that is crossed there.
TEST(PathFind, NeighboursMeetAtTheirSharedSide)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    // Triangles 0 and 1 share the diagonal of the unit square.
    Strip(mesh, d.d3d(), 1);
    const LocationInfo from{0, 0.1f, 0.1f}, to{1, 0.4f, 0.4f};
    ASSERT_EQ(mesh.FindPath(from, to), 1);
    ASSERT_EQ(mesh.path.size(), 3u);
    ExpectVec(mesh.path[0].pos, mesh.GetPosition(to).x, mesh.GetPosition(to).y, 0);
    ASSERT_NE(mesh.path[1].side, nullptr);
    // Triangle 0 is (0, 2, 1), so its second side is the diagonal 2-1, with its midpoint at (0.5,
    // 0.5).
    EXPECT_EQ(mesh.path[1].side, &mesh.sides[mesh.triangles[0].sides[1]]);
    ExpectVec(mesh.path[1].pos, 0.5f, 0.5f, 0);
    // The parameter runs along the half vector from the midpoint, so 0 is the midpoint, where the
    // search leaves every crossing.
    EXPECT_EQ(mesh.path[1].sideParam, 0.f);
    ExpectVec(mesh.path[2].pos, mesh.GetPosition(from).x, mesh.GetPosition(from).y, 0);
    // A real search takes the next stamp, here 0 to 1.
    EXPECT_EQ(mesh.searchStamp, 1u);
}

TEST(PathFind, ALongStripChainsEverySharedSide)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 5);
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {9, 0.3f, 0.3f}), 1);
    // Goal, nine shared sides, start.
    ASSERT_EQ(mesh.path.size(), 11u);
    for (size_t i = 1; i + 1 < mesh.path.size(); ++i)
        ASSERT_NE(mesh.path[i].side, nullptr) << i;
    // Each side point lies further from the goal than the one before it.
    for (size_t i = 2; i + 1 < mesh.path.size(); ++i)
        EXPECT_LE(mesh.path[i].pos.x, mesh.path[i - 1].pos.x + 1e-6f) << i;
    auto length = [&]
    {
        float sum = 0;
        for (size_t i = 1; i < mesh.path.size(); ++i)
        {
            const K3Vector3 &p = mesh.path[i - 1].pos, &q = mesh.path[i].pos;
            sum += std::hypot(p.x - q.x, p.y - q.y, p.z - q.z);
        }
        return sum;
    };
    const float before = length();
    // The argument is the number of passes over the inner points. A point is moved with regard to
    // its two neighbours, so further passes let a change spread along the path.
    mesh.FixPath(2);
    // Straighter, and every inner point still on its side.
    EXPECT_LT(length(), before);
    for (size_t i = 1; i + 1 < mesh.path.size(); ++i)
    {
        const NodeInfo& n = mesh.path[i];
        // A parameter beyond -1 or 1 would lie past an end of the side and take the path outside
        // the mesh. The position must also agree with the parameter, as mid + half * sideParam.
        ASSERT_LE(std::fabs(n.sideParam), 1.f) << i;
        ExpectVec(n.pos, n.side->mid.x + n.side->half.x * n.sideParam, n.side->mid.y + n.side->half.y * n.sideParam,
                  0);
    }
}

// Failure is reported as 0, but a usable path is still left: it leads from the start to the
// reached side nearest the goal, so its front is a side point and not the goal itself.
TEST(PathFind, AnUnreachableGoalLeavesAPathTowardsIt)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    // A strip of two squares and a lone triangle far along x.
    Make(mesh, d.d3d(), {0, 2, 1, 1, 2, 3, 2, 4, 3, 3, 4, 5, 6, 7, 8},
         {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {10, 0, 0}, {11, 0, 0}, {10, 1, 0}});
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {4, 0.2f, 0.2f}), 0);
    ASSERT_NE(mesh.nearestSide, nullptr);
    ASSERT_GE(mesh.path.size(), 2u);
    // The side nearest the goal is the strip's far end, from (2,0) to (2,1).
    EXPECT_EQ(mesh.path.front().side, mesh.nearestSide);
    // That side belongs to a single triangle. It is reached as a side of triangle 3 although
    // nothing lies beyond it.
    ExpectVec(mesh.path.front().pos, 2, 0.5f, 0);
    EXPECT_EQ(mesh.path.back().side, nullptr);
    ExpectVec(mesh.path.back().pos, mesh.startPos.x, mesh.startPos.y, mesh.startPos.z);
}

// Both searches fail, since the goal is cut off, and the difference is in how many sides they
// reached. With eight levels the list never fills and the whole tree is stamped; with eleven it
// fills and the search stops early.
TEST(PathFind, AFullOpenListEndsTheSearchAsIfTheGoalWereUnreachable)
{
    k3dtest::BuiltDevice d;
    // Eight levels never hold more than about 512 open sides; eleven fill
    // the 1024 entries long before every side is reached.
    for (const auto& [depth, fills] : {std::pair{8, false}, std::pair{11, true}})
    {
        SCOPED_TRACE(depth);
        _Mesh mesh;
        Tree(mesh, d.d3d(), depth);
        const uint32_t goal = uint32_t(mesh.triangles.size() - 1);
        // Levels 0 to depth hold 2^(depth + 1) - 1 triangles and the lone one makes it a power of
        // two: 512 for depth 8, 4096 for depth 11.
        ASSERT_EQ(mesh.triangles.size(), (size_t(2) << depth));
        // The three sides of the lone triangle are taken off because no search from the tree can
        // stamp them. The root brings three sides and every other tree triangle two new ones, so
        // depth 8 has 3 + 2 * 510 = 1023.
        const size_t treeSides = mesh.sides.size() - 3;
        ASSERT_EQ(treeSides, 3 + 2 * (mesh.triangles.size() - 2));
        EXPECT_EQ(mesh.FindPath({0, 0.3f, 0.3f}, {goal, 0.3f, 0.3f}), 0);
        size_t reached = 0;
        // A side was reached by the latest search exactly when its stamp equals searchStamp; older
        // or untouched sides carry another number.
        for (const SideInfo& side : mesh.sides)
            reached += side.stamp == mesh.searchStamp;
        if (fills)
        {
            EXPECT_LT(reached, treeSides);
        }
        else
        {
            EXPECT_EQ(reached, treeSides);
        }
        // Either way the path leads from the side taken nearest the goal to
        // the start.
        ASSERT_NE(mesh.nearestSide, nullptr);
        ASSERT_GE(mesh.path.size(), 2u);
        EXPECT_EQ(mesh.path.front().side, mesh.nearestSide);
        EXPECT_EQ(mesh.path.back().side, nullptr);
    }
}

// The fan is mirrored about x = 0, with the start at (0, 0.9) and the goal at (0, -1), the middle
// of the bottom edge. Left and right midpoints differ only in the sign of x, so their distances
// are equal to the bit and the order of queueing has to decide.
TEST(PathFind, EqualCostsTakeTheSideQueuedFirst)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    // A fan about A = (0, 0): the start triangle above, two wedges left and
    // right, the goal below; both ways cost exactly the same, and the side
    // of the right wedge, queued first, is taken first.
    Make(mesh, d.d3d(), {0, 1, 2, 0, 3, 1, 2, 4, 0, 0, 4, 3},
         {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0}});
    ASSERT_EQ(mesh.FindPath({0, 0.45f, 0.45f}, {3, 0.5f, 0.5f}), 1);
    ASSERT_EQ(mesh.path.size(), 4u);
    ExpectVec(mesh.path[0].pos, 0, -1, 0);
    ExpectVec(mesh.path[1].pos, 0.5f, -0.5f, 0);
    ExpectVec(mesh.path[2].pos, 0.5f, 0.5f, 0);
    // The left way was queued with the same cost.
    const SideInfo& left = mesh.sides[mesh.triangles[2].sides[1]];
    ExpectVec(left.mid, -0.5f, -0.5f, 0);
    EXPECT_EQ(left.stamp, mesh.searchStamp);
    EXPECT_EQ(left.fCost, mesh.path[1].side->fCost);
}

// The edge runs from (1, -1) to (1, 1), with A at the origin and C varying. B moves to where the
// line A-C crosses the edge: for C = (2, -1) that is y = -0.5 at x = 1. For C = (2, 4) it would be
// y = 2, outside the edge, and B is left where it was and not clamped.
TEST(PathFind, FixPathMovesInnerPointsWithinTheirSides)
{
    SideInfo side{};
    side.mid = K3Vector3(1, 0, 0);
    side.half = K3Vector3(0, 1, 0);
    struct Case
    {
        K3Vector3 c;
        unsigned passes;
        float y, param;
    } cases[] = {
        {{2, 2, 0}, 1, 1, 1},  // the line from A to C crosses the edge's end
        {{2, 4, 0}, 1, 0, 0},  // it meets the edge's line at 2: B stays
        {{2, 2, 0}, 0, 0, 0},  // no passes
        {{2, -1, 0}, 2, -0.5f, -0.5f},
    };
    for (const Case& c : cases)
    {
        _Mesh mesh;
        // The mesh itself has no sides; FixPath works from the side pointers held in the path, so
        // a local SideInfo is enough.
        mesh.path = {{{2, 2, 0}, nullptr, 0}, {{1, 0, 0}, &side, 0}, {{0, 0, 0}, nullptr, 0}};
        mesh.path[0].pos = c.c;
        mesh.FixPath(c.passes);
        ExpectVec(mesh.path[1].pos, 1, c.y, 0);
        EXPECT_FLOAT_EQ(mesh.path[1].sideParam, c.param);
        ExpectVec(mesh.path[0].pos, c.c.x, c.c.y, c.c.z);
        ExpectVec(mesh.path[2].pos, 0, 0, 0);
    }
    // Two points have no inner one between them, so there is nothing to move.
    _Mesh two;
    two.path = {{{5, 5, 0}, nullptr, 0}, {{0, 0, 0}, nullptr, 0}};
    two.FixPath(3);
    ExpectVec(two.path[0].pos, 5, 5, 0);
}

// Triangles 0 and 1 exist, so 2 is the first index out of range. The start and the goal are each
// tried, and a refusal must come before the old path or the stamp is touched.
TEST(PathFind, ALocationPastTheTrianglesChangesNothing)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 1);
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {1, 0.2f, 0.2f}), 1);
    const size_t n = mesh.path.size();
    EXPECT_EQ(mesh.FindPath({2, 0, 0}, {1, 0, 0}), 0);
    EXPECT_EQ(mesh.FindPath({0, 0, 0}, {0xFFFFFFFFu, 0, 0}), 0);
    EXPECT_EQ(mesh.path.size(), n);
    EXPECT_EQ(mesh.searchStamp, 1u);
}

// Path nodes point into the mesh's own list of sides, so replacing that list would leave them
// dangling. Each way of replacing it has to null those pointers while keeping the positions, which
// a caller may still be following.
TEST(PathFind, AKeptPathLosesItsSidesWhenTheMeshIsReplaced)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 2);
    // Saved before the loop, while the mesh is whole, so that the second round has a node to load.
    const REF<XbcFile> saved = [&]
    {
        XbcFileWrite w;
        mesh.Save(&w);
        return modeltest::ReadBack(w);
    }();
    for (int how = 0; how < 3; ++how)
    {
        ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {3, 0.2f, 0.2f}), 1);
        ASSERT_GE(mesh.path.size(), 3u);
        std::vector<K3Vector3> before;
        for (const NodeInfo& n : mesh.path)
            before.push_back(n.pos);
        if (how == 0)
            mesh.FinalCleanup();
        else if (how == 1)
            ASSERT_EQ(mesh.Load(saved), 1);
        else
            ASSERT_EQ(mesh.BuildMesh(Indices(d.d3d(), {0, 1, 2}, false)), 1);
        ASSERT_EQ(mesh.path.size(), before.size()) << how;
        for (const NodeInfo& n : mesh.path)
            EXPECT_EQ(n.side, nullptr) << how;
        // Points without a side have nothing to slide along, so straightening must skip them and
        // leave every position as it was.
        mesh.FixPath(2);
        for (size_t i = 0; i < before.size(); ++i)
            ExpectVec(mesh.path[i].pos, before[i].x, before[i].y, before[i].z);
        // The next round needs the strip again, since FindPath refuses locations in the emptied or
        // smaller mesh.
        Strip(mesh, d.d3d(), 2);
    }
}

// Stamps spare each search from clearing the visited marks of the one before, which works only
// while numbers do not repeat. After 0xFFFFFFFF they do, so the old marks have to be cleared at
// that point.
TEST(PathFind, TheSearchStampWrapsCleanly)
{
    k3dtest::BuiltDevice d;
    _Mesh mesh;
    Strip(mesh, d.d3d(), 3);
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {5, 0.2f, 0.2f}), 1);
    const size_t n = mesh.path.size();
    // Records stamped 1 by the search above would look visited to a search
    // numbered 1 after the wrap.
    mesh.searchStamp = 0xFFFFFFFFu;
    ASSERT_EQ(mesh.FindPath({0, 0.1f, 0.1f}, {5, 0.2f, 0.2f}), 1);
    // The number goes from 0xFFFFFFFF to 1 and not to 0, because 0 is what a freshly built record
    // carries and would look visited.
    EXPECT_EQ(mesh.searchStamp, 1u);
    EXPECT_EQ(mesh.path.size(), n);
    for (const TriaInfo& t : mesh.triangles)
        EXPECT_LE(t.stamp, 1u);
}

namespace
{
class PathMeshBuild : public modeltest::PipeScene
{
protected:
    // Builds a frame model from a spec and returns its render-able interface. The mesh's resources
    // are restored before the model gets it, so there are device buffers for Build to read.
    REF<k3d::_RenderAble> Model(const frametest::FrameSpec& spec)
    {
        REF<k3d::model::_FrameMesh> mesh = k3d::model::_HlpCreateFrameMesh(&dev());
        EXPECT_EQ(mesh->Load(frametest::FrameNode(spec), "walk.kms", 0), 1);
        EXPECT_EQ(mesh->RestoreResource(), 1);
        REF<k3d::model::_FrameModel> model = k3d::model::_HlpCreateFrameModel();
        model->set_Model(mesh);
        void* out = nullptr;
        EXPECT_EQ(model->QueryInterface(k3d::IID_RenderAble, &out), 1);
        return REF<k3d::_RenderAble>(static_cast<k3d::_RenderAble*>(out));
    }
};
} // namespace

// The four corners form a square of side 2 in the xz plane, split by the diagonal from (2, 0, 0)
// to (0, 0, 2).
TEST_F(PathMeshBuild, AFrameModelsPartGivesTheMeshOfItsTriangles)
{
    frametest::FrameSpec spec;
    spec.positions = {{0, 0, 0, 2, 0, 0, 0, 0, 2, 2, 0, 2}};
    REF<k3d::_RenderAble> model = Model(spec);
    _Mesh mesh;
    // A path made beforehand, which Build must leave in place although it replaces the mesh around
    // it.
    mesh.path = {{{1, 2, 3}, nullptr, 0}};
    ASSERT_EQ(mesh.Build(model.get(), 0, k3d::TimeTick{}, 0), 1);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    ASSERT_EQ(mesh.sides.size(), 5u);
    ASSERT_EQ(mesh.vertices.size(), 4u);
    ExpectVec(mesh.vertices[3], 2, 0, 2);
    // The shared side (1, 2) runs from (2, 0, 0) to (0, 0, 2).
    ExpectVec(mesh.sides[1].mid, 1, 0, 1);
    ExpectVec(mesh.sides[1].half, -1, 0, 1);
    EXPECT_EQ(mesh.path.size(), 1u);
    LocationInfo at{};
    // At x = z = 1.5 the sum is 3, beyond the diagonal where x + z = 2, so the hit is the second
    // triangle. The direction is 1000 long, so it need not be a unit vector.
    ASSERT_EQ(mesh.Pick(K3Line3{{1.5f, 500, 1.5f}, {0, -1000, 0}}, at), 1);
    EXPECT_EQ(at.tri, 1u);

    EXPECT_EQ(mesh.Build(nullptr, 0, k3d::TimeTick{}, 0), 0);
    EXPECT_TRUE(mesh.triangles.empty() && mesh.sides.empty() && mesh.vertices.empty());
}

// Index 4 in the second triangle is past the vertices. The first triangle is sound, yet the whole
// build fails and leaves nothing behind, so no half-built mesh can be searched.
TEST_F(PathMeshBuild, AnIndexPastTheVerticesFails)
{
    frametest::FrameSpec spec;
    spec.indices = {0, 1, 2, 2, 1, 4};
    REF<k3d::_RenderAble> model = Model(spec);
    _Mesh mesh;
    EXPECT_EQ(mesh.Build(model.get(), 0, k3d::TimeTick{}, 0), 0);
    EXPECT_TRUE(mesh.triangles.empty() && mesh.sides.empty() && mesh.vertices.empty());
}
