// Index buffers with detail levels on the null device: one level over a
// whole buffer, the inline pair and the level list, copies that outlive
// their source, both stored forms with their refusals, and the adjacency
// of a triangle list.
#include <gtest/gtest.h>

#include "d3dx9mesh.h"
#include "meshfixture.h"

using namespace k3d::model;
using meshtest::Bytes;
using Level = _LODIndexBuffer::LevelDesc;

namespace
{
// An index buffer node: the levels and the indices in the data block, less
// `cut` bytes; "Format" as a 4-byte raw value unless absent (0).
REF<XbcFile> IndexNode(uint32_t total, uint32_t original, const std::vector<Level>& levels,
                       const Bytes& indices, uint32_t format, size_t cut = 0, int32_t levelCount = -1)
{
    // The data block holds the level table first and the indices straight after it. The cut comes
    // off the end, so it reaches the indices before the levels. A levelCount of 0 or more replaces
    // the true number of levels, which lets a record claim more than it stores.
    return meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetValueDW("Total", total);
            w.SetValueDW("Original", original);
            w.SetValueDW("Level", levelCount < 0 ? uint32_t(levels.size()) : uint32_t(levelCount));
            if (format)
                w.SetValueData("Format", format);
            Bytes data = meshtest::BytesOf(levels);
            data.insert(data.end(), indices.begin(), indices.end());
            data.resize(data.size() - std::min(cut, data.size()));
            meshtest::WriteData(&w, data);
        });
}

// The values 0, 7, 14 and so on modulo 50. As 7 and 50 share no factor, the first 50 all differ,
// so a shifted or swapped index shows in the byte comparisons.
Bytes Indices16(uint32_t n)
{
    std::vector<uint16_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = uint16_t(i * 7 % 50);
    return meshtest::BytesOf(v);
}

std::vector<Level> Levels(std::initializer_list<Level> l)
{
    return std::vector<Level>(l);
}
} // namespace

TEST(LODIndexBuffer, OneLevelOverTheWholeBuffer)
{
    k3dtest::BuiltDevice d;
    _LODIndexBuffer b;
    ASSERT_EQ(b.CreateOneLOD(d.d3d(), 300, D3DFMT_INDEX16, 0), 1);
    EXPECT_EQ(b.Total, 300u);
    EXPECT_EQ(b.Original, 300u);
    EXPECT_EQ(b.Level, 1u);
    EXPECT_EQ(b.LevelTable, b.Inline);
    EXPECT_EQ(b.LevelTable[0].start, 0u);
    EXPECT_EQ(b.LevelTable[0].count, 300u);
    EXPECT_EQ(b.Size, 600u);
    D3DINDEXBUFFER_DESC desc{};
    ASSERT_EQ(b.IndexBuffer.p->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Size, 600u);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
    // The second creation replaces the first on the same object: 10 indices of 4 bytes make a Size
    // of 40, with nothing left of the 600.
    ASSERT_EQ(b.CreateOneLOD(d.d3d(), 10, D3DFMT_INDEX32, D3DXMESH_IB_MANAGED), 1);
    EXPECT_EQ(b.Size, 40u);
    ASSERT_EQ(b.IndexBuffer.p->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
}

TEST(LODIndexBuffer, TwoLevelsLiveInsideThreeInTheList)
{
    k3dtest::BuiltDevice d;
    _LODIndexBuffer two;
    ASSERT_EQ(two.Load(d.d3d(), IndexNode(12, 12, Levels({{0, 12}, {0, 6}}), Indices16(12), D3DFMT_INDEX16), 0), 1);
    // Two levels still fit in Inline and leave Levels empty; with three the whole table lives in
    // Levels. Code that reads levels should go through LevelTable or GetLevel, which work for
    // both, and expect null from GetLevel for a number at or past Level.
    EXPECT_EQ(two.LevelTable, two.Inline);
    EXPECT_TRUE(two.Levels.empty());
    EXPECT_EQ(two.GetLevel(1)->count, 6u);
    EXPECT_EQ(meshtest::BufferBytes(two.IndexBuffer.p), Indices16(12));

    _LODIndexBuffer three;
    ASSERT_EQ(three.Load(d.d3d(), IndexNode(12, 12, Levels({{0, 12}, {0, 6}, {6, 3}}), Indices16(12), D3DFMT_INDEX16), 0),
              1);
    EXPECT_EQ(three.LevelTable, three.Levels.data());
    EXPECT_EQ(three.GetLevel(2)->start, 6u);
    EXPECT_EQ(three.GetLevel(3), nullptr);
}

TEST(LODIndexBuffer, ACopyOfFiveLevelsOutlivesItsSource)
{
    k3dtest::BuiltDevice d;
    const auto levels = Levels({{0, 30}, {0, 24}, {0, 18}, {0, 12}, {0, 6}});
    // On the heap so that it can be destroyed before the copies are read. With five levels the
    // table lives in Levels, and a LevelTable pointer copied as it stands would be left pointing
    // into the deleted source.
    auto* source = new _LODIndexBuffer;
    ASSERT_EQ(source->Load(d.d3d(), IndexNode(30, 30, levels, Indices16(30), D3DFMT_INDEX16), 0), 1);
    _LODIndexBuffer copy(*source);
    _LODIndexBuffer assigned;
    assigned = *source;
    delete source;
    for (_LODIndexBuffer* b : {&copy, &assigned})
    {
        ASSERT_EQ(b->Level, 5u);
        EXPECT_EQ(b->LevelTable, b->Levels.data());
        for (uint32_t i = 0; i < 5; ++i)
            EXPECT_EQ(b->LevelTable[i].count, levels[i].count);
        EXPECT_EQ(meshtest::BufferBytes(b->IndexBuffer.p), Indices16(30));
    }
    // The device buffer, unlike the level table, is shared: both copies hold the same interface,
    // and their references keep it alive once the source is gone.
    EXPECT_EQ(copy.IndexBuffer.p, assigned.IndexBuffer.p);
}

TEST(LODIndexBuffer, NoIndicesLoadsWithoutABufferAndSavesFormat101)
{
    k3dtest::BuiltDevice d;
    _LODIndexBuffer b;
    // A missing "Format" is accepted here because there are no indices to make a buffer for, and
    // the one empty level still counts as a level. With no buffer to ask, Save writes the 16-bit
    // format, 101.
    ASSERT_EQ(b.Load(d.d3d(), IndexNode(0, 0, Levels({{0, 0}}), {}, 0), 0), 1);
    EXPECT_EQ(b.IndexBuffer.p, nullptr);
    EXPECT_EQ(b.Level, 1u);
    XbcFileWrite w;
    ASSERT_EQ(b.Save(&w, 0), 1);
    REF<XbcFile> node = modeltest::ReadBack(w);
    uint32_t format = 0;
    ASSERT_TRUE(node->GetValueData("Format", format));
    EXPECT_EQ(format, 101u);
}

TEST(LODIndexBuffer, A32BitBufferSavesFormat102AndItsIndicesAfterTheLevels)
{
    k3dtest::BuiltDevice d;
    _LODIndexBuffer b;
    ASSERT_EQ(b.CreateOneLOD(d.d3d(), 6, D3DFMT_INDEX32, D3DXMESH_32BIT), 1);
    // 70000 does not fit in 16 bits and would come back as 4464 if the indices were narrowed on
    // the way.
    const std::vector<uint32_t> indices = {0, 1, 2, 70000, 3, 1};
    meshtest::Fill(b.IndexBuffer.p, indices.data(), 24);
    XbcFileWrite w;
    ASSERT_EQ(b.Save(&w, 0), 1);
    REF<XbcFile> node = modeltest::ReadBack(w);
    uint32_t format = 0;
    ASSERT_TRUE(node->GetValueData("Format", format));
    EXPECT_EQ(format, 102u);
    Bytes want = meshtest::BytesOf(Levels({{0, 6}}));
    const Bytes idx = meshtest::BytesOf(indices);
    want.insert(want.end(), idx.begin(), idx.end());
    ASSERT_EQ(node->m_data.Length(), want.size());
    EXPECT_EQ(Bytes(static_cast<const uint8_t*>(node->m_data.Ptr()), static_cast<const uint8_t*>(node->m_data.Ptr()) + want.size()),
              want);
    // The bytes just compared are released before the node is loaded, so Load has to get the block
    // from the node again.
    node->m_data.Free();

    _LODIndexBuffer back;
    ASSERT_EQ(back.Load(d.d3d(), node, D3DXMESH_32BIT), 1);
    EXPECT_EQ(back.GetFormat(), D3DFMT_INDEX32);
    EXPECT_EQ(meshtest::BufferBytes(back.IndexBuffer.p), idx);

    // The flat form the same way round.
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(b.Save(file, 0), 1);
    const Bytes flat = meshtest::FileBytes(file);
    // The one level takes 8 of these 48 bytes and the six 32-bit indices 24. The load below passes
    // no 32-bit flag, so the index width has to come from the record itself.
    EXPECT_EQ(flat.size(), 12u + 8 + 4 + 24);
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _LODIndexBuffer again;
    ASSERT_EQ(again.Load(d.d3d(), reader, 0), 1);
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(meshtest::BufferBytes(again.IndexBuffer.p), idx);
}

TEST(LODIndexBuffer, RefusedRecordsLeaveTheBufferEmpty)
{
    k3dtest::BuiltDevice d;
    struct Case
    {
        const char* name;
        REF<XbcFile> node;
    };
    // The level {8, 6} ends at 14 with a Total of 12. 0x20000000 levels of 8 bytes make 2^32
    // bytes, which is 0 in 32 bits, so a size worked out that narrowly would seem to fit the empty
    // block. The absent format is refused because there are 12 indices that need a buffer.
    const Case cases[] = {
        {"a level past Total", IndexNode(12, 12, Levels({{0, 12}, {8, 6}}), Indices16(12), D3DFMT_INDEX16)},
        {"a level whose end wraps", IndexNode(12, 12, Levels({{0xFFFFFFF0u, 0x20}}), Indices16(12), D3DFMT_INDEX16)},
        {"indices cut short", IndexNode(12, 12, Levels({{0, 12}}), Indices16(12), D3DFMT_INDEX16, 1)},
        {"the level table cut short", IndexNode(0, 0, Levels({{0, 0}, {0, 0}}), {}, 0, 4)},
        {"more levels than the block holds", IndexNode(0, 0, {}, {}, 0, 0, 0x20000000)},
        {"no format for its indices", IndexNode(12, 12, Levels({{0, 12}}), Indices16(12), 0)},
        {"a format that is no index format", IndexNode(12, 12, Levels({{0, 12}}), Indices16(12), 21)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        _LODIndexBuffer b;
        // The object starts out with a buffer, so the checks below show that a refused load
        // empties it, where a refused _KeyTime load keeps what it had.
        ASSERT_EQ(b.CreateOneLOD(d.d3d(), 3, D3DFMT_INDEX16, 0), 1);
        EXPECT_EQ(b.Load(d.d3d(), c.node, 0), 0);
        EXPECT_EQ(b.IndexBuffer.p, nullptr);
        EXPECT_EQ(b.Level, 0u);
        EXPECT_EQ(b.Size, 0u);
    }
    // The flat form: a record cut inside its indices.
    _LODIndexBuffer full;
    ASSERT_EQ(full.CreateOneLOD(d.d3d(), 6, D3DFMT_INDEX16, 0), 1);
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(full.Save(file, 0), 1);
    Bytes flat = meshtest::FileBytes(file);
    flat.pop_back();
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _LODIndexBuffer b;
    EXPECT_EQ(b.Load(d.d3d(), reader, 0), 0);
    EXPECT_EQ(b.IndexBuffer.p, nullptr);
}

TEST(LODIndexBuffer, FailedCreationOrLockLoadsNothing)
{
    k3dtest::BuiltDevice d;
    REF<XbcFile> node = IndexNode(12, 12, Levels({{0, 12}}), Indices16(12), D3DFMT_INDEX16);
    for (D3D9_NULL_FAULT fault : {D3D9_NULL_FAULT_CREATE_BUFFER, D3D9_NULL_FAULT_LOCK_BUFFER})
    {
        _LODIndexBuffer b;
        // The fault is set by a free function and not on the device object, so it has to be
        // cleared before other calls run. The load is checked with EXPECT, which carries on after
        // a failure, so the reset below is reached either way.
        D3D9NullInjectFault(fault, 1);
        EXPECT_EQ(b.Load(d.d3d(), node, 0), 0);
        D3D9NullInjectFault(fault, 0);
        EXPECT_EQ(b.IndexBuffer.p, nullptr);
    }
    _LODIndexBuffer b;
    ASSERT_EQ(b.Load(d.d3d(), node, 0), 1);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    XbcFileWrite w;
    EXPECT_EQ(b.Save(&w, 0), 0);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 0);
    EXPECT_EQ(b._Test(), 1);
    _LODIndexBuffer none;
    EXPECT_EQ(none._Test(), 0);
}

TEST(Neighbor, TheAdjacencyOfTwoTriangles)
{
    const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    std::vector<Neighbor::N_Vectex> vertices;
    std::vector<Neighbor::N_Face> faces;
    std::vector<Neighbor::N_Edge> edges;
    ASSERT_EQ(Neighbor::BuildNeighbor(vertices, faces, edges, indices, 6), 1);

    ASSERT_EQ(edges.size(), 5u);
    // Edges are sorted by their lower vertex and then by the higher one, whichever way a face runs
    // through them: 2 to 1 in the second face is the same edge, number 2, as 1 to 2 in the first.
    const uint32_t wantEdges[5][2] = {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}};
    for (int e = 0; e < 5; ++e)
    {
        EXPECT_EQ(edges[e].v[0], wantEdges[e][0]) << e;
        EXPECT_EQ(edges[e].v[1], wantEdges[e][1]) << e;
    }
    ASSERT_EQ(faces.size(), 2u);
    // A face lists its edges in corner order: 0-1, 1-2 and 2-0 are the edges 0, 2 and 1.
    EXPECT_EQ(std::vector<uint32_t>(faces[0].edges, faces[0].edges + 3), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ(std::vector<uint32_t>(faces[1].edges, faces[1].edges + 3), (std::vector<uint32_t>{2, 3, 4}));
    EXPECT_EQ(std::vector<uint32_t>(faces[1].v, faces[1].v + 3), (std::vector<uint32_t>{2, 1, 3}));
    EXPECT_EQ(edges[2].faces, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(edges[0].faces, (std::vector<uint32_t>{0}));

    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(vertices[1].index, 1u);
    EXPECT_EQ(vertices[1].faces, (std::vector<uint32_t>{0, 1}));
    // Vertex 1 gets the edges of both its faces without repeats: 0, 2, 1 from the first, then 3
    // and 4 from the second. Edges 1 and 4 do not touch the vertex, so the list is wider than the
    // edges that meet there.
    EXPECT_EQ(vertices[1].edges, (std::vector<uint32_t>{0, 2, 1, 3, 4}));
    EXPECT_EQ(vertices[0].edges, (std::vector<uint32_t>{0, 2, 1}));
    // Vertex 0 is a corner of face 0 alone, yet face 1 is listed as well, as it shares edge 2,
    // which stands in this vertex's edge list.
    EXPECT_EQ(vertices[0].faces, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(vertices[0].reserved.empty());

    EXPECT_EQ(Neighbor::BuildNeighbor(vertices, faces, edges, static_cast<const uint16_t*>(nullptr), 6), 0);
    EXPECT_EQ(Neighbor::BuildNeighbor(vertices, faces, edges, indices, 0), 0);
    // A 32-bit index naming a vertex past any sensible count is refused.
    const uint32_t far[] = {0, 1, 0xFFFFFFFFu};
    EXPECT_EQ(Neighbor::BuildNeighbor(vertices, faces, edges, far, 3), 0);
}
