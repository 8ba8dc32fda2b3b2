// The static mesh on the null device: its nodes and flat records, the
// index buffer and range of a subset by level and by detail, meshes built
// in code, the bound box, the morpher on the blended positions, the draw
// of one subset as the call log shows it, and the sizes it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "d3dx9mesh.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "meshfixture.h"
#include "model/mesh.h"
#include "modelfixture.h"

using namespace k3d::model;
using meshtest::Bytes;
using Level = _LODIndexBuffer::LevelDesc;

namespace
{
// A root node with the mesh's values; the caller adds what it tests.
REF<XbcFile> MeshNode(const std::function<void(XbcNodeWriter&)>& fill)
{
    return meshtest::Node(fill);
}

// Writes the node form of an index buffer: the counts and format as values, then one data block
// with the level table followed by the 16-bit indices. Each level is a start and a count into
// those shared indices, so {3, 9} uses indices 3 to 11. The callers keep every level within total,
// as nothing here checks it.
void PutIndex(XbcNodeWriter* node, uint32_t total, const std::vector<Level>& levels)
{
    node->SetValueDW("Total", total);
    node->SetValueDW("Original", total);
    node->SetValueDW("Level", uint32_t(levels.size()));
    node->SetValueData("Format", uint32_t(D3DFMT_INDEX16));
    Bytes data = meshtest::BytesOf(levels);
    std::vector<uint16_t> indices(total);
    // The indices cycle through 0 to 3, so they stay within the four vertices that TwoSubsets
    // declares, whatever the total is.
    for (uint32_t i = 0; i < total; ++i)
        indices[i] = uint16_t(i % 4);
    const Bytes idx = meshtest::BytesOf(indices);
    // The table has to come before the indices in the block; the level and index counts set above
    // are what tell a reader where one ends and the other begins.
    data.insert(data.end(), idx.begin(), idx.end());
    meshtest::WriteData(node, data);
}

// A mesh of two materials over 60 indices (0-30 and 30-60), with detail
// buffers for subset 0 (levels as given) and none stored for subset 1.
REF<XbcFile> TwoSubsets(const std::vector<Level>& levels, bool withLOD = true)
{
    return MeshNode(
        [&](XbcNodeWriter& w)
        {
            w.SetValueDW("MtlCount", 2);
            // The two ranges meet without overlapping: atom 0 covers 0 to 29 and atom 1 covers 30
            // to 59, which together fill the 60 indices. The differing red value tells the two
            // materials apart.
            for (int i = 0; i < 2; ++i)
            {
                k3d::_SharedMtlAtom atom;
                SetSubsetRange(atom, i * 30, 30);
                atom.Mtl.Diffuse = {float(i), 1, 0, 1};
                atom.Save(w.GetNodeForce(i ? "Mtl1" : "Mtl0"));
            }
            w.SetValueDW("IndexCount", 60);
            w.SetValueDW("VertexCount", 4);
            PutIndex(w.GetNodeForce("Index"), 60, {{0, 60}});
            // Only Index0 is written, yet the tests expect LODCount to be 2 after loading, with
            // Level 0 in the second entry. That empty entry is what sends subset 1 back to the
            // main index buffer.
            if (withLOD)
                PutIndex(w.GetNodeForce("LOD")->GetNodeForce("Index0"), 30, levels);
        });
}

using k3dtest::Draws;

// The bytes the device buffers of the mesh hold.
uint64_t DeviceBytes(const _Mesh& m)
{
    // Adds up the main index buffer, the buffer of every detail entry and every slot of the six
    // streams. It gives the tests a count taken from the buffers themselves to hold against
    // DeviceSize, which runs one higher. A stream's Current buffer is not added separately.
    uint64_t sum = 0;
    auto index = [&](const _LODIndexBuffer& b) { sum += meshtest::BufferBytes(b.IndexBuffer.p).size(); };
    index(m.Index);
    for (uint32_t i = 0; i < m.LODCount; ++i)
        index(m.LOD[i]);
    for (const _StreamPair* s : {&m.Position, &m.Normal, &m.Diffuse, &m.Specular, &m.Texture0, &m.Tangent})
        for (const auto& slot : s->Slots)
            sum += meshtest::BufferBytes(slot.p).size();
    return sum;
}

// The first two corners alone span the box, x -1 to 3, y 0 to 5, z -4 to 2; the other two lie
// inside it. A test may therefore fill two or four vertices and expect the same extremes.
const float kCorners[4][3] = {{-1, 0, 2}, {3, 5, -4}, {0, 1, 0}, {1, 1, 1}};
} // namespace

// A node that names no materials must still be drawable, so loading makes one subset over the
// whole index count. With no detail buffers either, any level asked of that subset leads to the
// main index buffer.
TEST(Mesh, NoMaterialsGiveOneSubsetOverTheIndexCount)
{
    k3dtest::BuiltDevice d;
    _Mesh m;
    m.Load(&d.device(), MeshNode(
                            [](XbcNodeWriter& w)
                            {
                                w.SetValueDW("MtlCount", 0);
                                w.SetValueDW("IndexCount", 36);
                                PutIndex(w.GetNodeForce("Index"), 36, {{0, 36}});
                            }),
           0);
    ASSERT_EQ(m.GetMaterialCount(), 1u);
    EXPECT_EQ(SubsetIndexCount(m.Materials[0]), 36u);
    EXPECT_EQ(m.PrimitiveType, D3DPT_TRIANGLELIST);
    for (uint32_t level : {0u, 3u, 1000u})
    {
        // Both values start at 9, which is neither expected result, so the checks fail if the call
        // leaves them unwritten.
        uint32_t start = 9, count = 9;
        EXPECT_EQ(m.GetPLODIndexBuffer(0, level, start, count), m.Index.IndexBuffer.p);
        EXPECT_NE(m.Index.IndexBuffer.p, nullptr);
        EXPECT_EQ(start, 0u);
        EXPECT_EQ(count, 36u);
    }
    uint32_t start = 0, count = 0;
    // The only subset is 0, so 1 and 7 are out of range; both lookups, by level and by detail,
    // answer null instead of a buffer.
    EXPECT_EQ(m.GetPLODIndexBuffer(1, 0, start, count), nullptr);
    EXPECT_EQ(m.GetPLODIndexBufferF(7, 0.5f, start, count), nullptr);
    // A node without a box gives the empty one.
    EXPECT_EQ(m.BoundBox.min.x, K3RadiusBox3::EMPTYBOX.min.x);

    // The header alone: the same subset, no device objects.
    _Mesh header;
    // PreLoad is given no MtlCount at all and still makes the single subset. From the key times it
    // takes the duration and frame count but not the table, so KeyCount stays 0 although the node
    // stores two times.
    header.PreLoad(&d.device(), MeshNode(
                                    [](XbcNodeWriter& w)
                                    {
                                        w.SetValueDW("IndexCount", 36);
                                        modeltest::PutKeyTime(w.GetNodeForce("KeyTime"),
                                                              modeltest::Table({0, 50}, 50, 9));
                                    }));
    ASSERT_EQ(header.GetMaterialCount(), 1u);
    EXPECT_EQ(SubsetIndexCount(header.Materials[0]), 36u);
    EXPECT_EQ(header.KeyTime.Duration, 50u);
    EXPECT_EQ(header.KeyTime.FrameCount, 9u);
    EXPECT_EQ(header.KeyTime.KeyCount, 0u);
    EXPECT_EQ(header.Index.IndexBuffer.p, nullptr);
}

// A node without PType leaves the mesh's current primitive type alone. A fresh mesh therefore
// shows the triangle list default, while one that held a line list keeps it through DeleteObjects
// and the next Load. Code that reuses a mesh has to reckon with the type left from before.
TEST(Mesh, APrimitiveTypeIsKeptWhenTheNodeHasNone)
{
    k3dtest::BuiltDevice d;
    REF<XbcFile> lines = MeshNode([](XbcNodeWriter& w) { w.SetValueI("PType", D3DPT_LINELIST); });
    REF<XbcFile> none = MeshNode([](XbcNodeWriter& w) { w.SetValueDW("IndexCount", 6); });
    _Mesh fresh;
    fresh.Load(&d.device(), none, 0);
    EXPECT_EQ(fresh.PrimitiveType, D3DPT_TRIANGLELIST);
    _Mesh m;
    m.Load(&d.device(), lines, 0);
    EXPECT_EQ(m.PrimitiveType, D3DPT_LINELIST);
    m.DeleteObjects();
    m.Load(&d.device(), none, 0);
    EXPECT_EQ(m.PrimitiveType, D3DPT_LINELIST);
    EXPECT_EQ(m.set_PrimitiveType(D3DPT_POINTLIST), D3DPT_POINTLIST);
}

// Covers both ways to choose a level: by number, where 0 is the first entry of the table, and by
// detail, where 1 is the finest and 0 the coarsest. Requests outside the range are held to the
// nearest level and do not fail.
TEST(Mesh, DetailLevelsByLevelAndByDetail)
{
    k3dtest::BuiltDevice d;
    _Mesh four;
    four.Load(&d.device(), TwoSubsets({{0, 30}, {0, 24}, {0, 18}, {0, 12}}), 0);
    ASSERT_EQ(four.LODCount, 2u);
    ASSERT_EQ(four.LOD[0].Level, 4u);
    struct ByDetail
    {
        float detail;
        uint32_t level;
    };
    // With four levels the expected entries fit (1 - detail) * 4, cut to a whole number and held
    // to 0 to 3. Detail 0.5 gives 2; 0.2 gives 3.2 and so 3; 0 gives 4, held to 3; 1.3 falls below
    // 0 and is held to 0.
    const ByDetail details[] = {{1.0f, 0}, {0.5f, 2}, {0.2f, 3}, {0.0f, 3}, {1.3f, 0}, {-5.0f, 3}};
    for (const ByDetail& c : details)
    {
        SCOPED_TRACE(c.detail);
        uint32_t start = 99, count = 99;
        EXPECT_EQ(four.GetPLODIndexBufferF(0, c.detail, start, count), four.LOD[0].IndexBuffer.p);
        EXPECT_EQ(count, four.LOD[0].LevelTable[c.level].count);
    }

    _Mesh three;
    three.Load(&d.device(), TwoSubsets({{0, 30}, {0, 21}, {3, 9}}), 0);
    uint32_t start = 0, count = 0;
    // Level 10 of a three-level table is held to the last entry, {3, 9}. That entry starts at 3
    // and not 0, so the check also shows that the start comes from the table.
    EXPECT_EQ(three.GetPLODIndexBuffer(0, 10, start, count), three.LOD[0].IndexBuffer.p);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(three.GetPLODIndexBuffer(0, 1, start, count), three.LOD[0].IndexBuffer.p);
    EXPECT_EQ(count, 21u);

    // Subset 1 has no stored detail buffer: its material range in the main
    // buffer, at any level or detail.
    for (uint32_t level : {0u, 2u, 50u})
    {
        EXPECT_EQ(three.GetPLODIndexBuffer(1, level, start, count), three.Index.IndexBuffer.p);
        EXPECT_EQ(start, 30u);
        EXPECT_EQ(count, 30u);
    }
    EXPECT_EQ(three.GetPLODIndexBufferF(1, 0.0f, start, count), three.Index.IndexBuffer.p);
    EXPECT_EQ(start, 30u);
}

// Checks that the vertex format and primitive count given to CreateStaticMesh decide which streams
// exist, how many indices are made and which single material the mesh starts with.
TEST(Mesh, MeshesBuiltInCode)
{
    k3dtest::BuiltDevice d;
    _Mesh m;
    // 100 triangles need 300 indices. The format 0x212 yields positions, normals and texture
    // coordinates, while Diffuse and Tangent get no slot at all.
    ASSERT_EQ(m.CreateStaticMesh(&d.device(), 100, D3DPT_TRIANGLELIST, 80, 0x212, 0), 1);
    EXPECT_EQ(m.IndexCount, 300u);
    EXPECT_EQ(m.VertexCount, 80u);
    EXPECT_EQ(m.Position.Stride, 12u);
    EXPECT_EQ(m.Normal.Stride, 12u);
    // The stride follows the texture count in the vertex format: 0x212 carries a count of 2 and
    // gives 8 bytes, while the count of 1 in the sizes test gives 4.
    EXPECT_EQ(m.Texture0.Stride, 8u);
    EXPECT_EQ(m.Position.GetSlotCount(), 1u);
    EXPECT_EQ(m.Diffuse.GetSlotCount(), 0u);
    EXPECT_EQ(m.Tangent.GetSlotCount(), 0u);
    EXPECT_EQ(m.Index.GetFormat(), D3DFMT_INDEX16);
    ASSERT_EQ(m.Index.Level, 1u);
    EXPECT_EQ(m.Index.LevelTable[0].count, 300u);
    ASSERT_EQ(m.GetMaterialCount(), 1u);
    EXPECT_EQ(SubsetStart(m.Materials[0]), 0u);
    EXPECT_EQ(SubsetIndexCount(m.Materials[0]), 300u);
    EXPECT_EQ(m.Materials[0].Mtl.dwTextureStage, 1u);
    EXPECT_EQ(m.Materials[0].Mtl.dwOrder, 7u);
    EXPECT_EQ(m.KeyTime.KeyCount, 1u);
    EXPECT_EQ(m.KeyTime.FrameCount, 1u);
    // Worked out: 1920 bytes of positions and normals, 640 of texture coordinates and 600 for 300
    // two-byte indices make 3160, plus the leading 1. The next check reaches the same figure from
    // the buffers, so a stream left out of either sum shows up.
    EXPECT_EQ(m.DeviceSize, 1u + 80 * 12 * 2 + 80 * 8 + 600);
    EXPECT_EQ(uint64_t(m.DeviceSize), 1 + DeviceBytes(m));

    struct Count
    {
        D3DPRIMITIVETYPE type;
        uint32_t primitives, indices;
    };
    // Strips and fans need two indices more than their primitives, a line strip one more, a line
    // list two for each line and a point list one for each point. The 50-triangle strip thus has
    // 52 indices.
    const Count counts[] = {{D3DPT_TRIANGLESTRIP, 50, 52}, {D3DPT_TRIANGLEFAN, 50, 52}, {D3DPT_LINELIST, 10, 20},
                            {D3DPT_LINESTRIP, 10, 11},     {D3DPT_POINTLIST, 7, 7}};
    for (const Count& c : counts)
    {
        SCOPED_TRACE(c.type);
        _Mesh built;
        ASSERT_EQ(built.CreateStaticMesh(&d.device(), c.primitives, c.type, 60, D3DFVF_XYZ | 0x100000,
                                         D3DXMESH_32BIT),
                  1);
        EXPECT_EQ(built.IndexCount, c.indices);
        EXPECT_EQ(built.Index.GetFormat(), D3DFMT_INDEX32);
        EXPECT_EQ(built.Tangent.Stride, 12u);
        // PrimitiveCount is the inverse of the count CreateStaticMesh used, so converting back
        // must return the number first asked for.
        EXPECT_EQ(PrimitiveCount(c.type, c.indices), c.primitives);
    }
    // A buffer that cannot be made.
    _Mesh failed;
    // The fault is set without naming a device, so it is cleared right after the one call it is
    // meant for; left on, it could make later buffer creation fail as well.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 1);
    EXPECT_EQ(failed.CreateStaticMesh(&d.device(), 10, D3DPT_TRIANGLELIST, 30, 0x112, 0), 0);
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_BUFFER, 0);
}

TEST(Mesh, TheBoundBoxOfThePositions)
{
    k3dtest::BuiltDevice d;
    _Mesh m;
    ASSERT_EQ(m.CreateStaticMesh(&d.device(), 2, D3DPT_POINTLIST, 2, D3DFVF_XYZ, 0), 1);
    // 24 bytes are two positions of 12 bytes, matching the two vertices the mesh was created with.
    meshtest::Fill(m.Position.Slots[0].p, kCorners, 24);
    ASSERT_EQ(m.BuildBoundBox(), 1);
    EXPECT_EQ(m.BoundBox.min.x, -1.0f);
    EXPECT_EQ(m.BoundBox.min.y, 0.0f);
    EXPECT_EQ(m.BoundBox.min.z, -4.0f);
    EXPECT_EQ(m.BoundBox.max.x, 3.0f);
    EXPECT_EQ(m.BoundBox.max.y, 5.0f);
    EXPECT_EQ(m.BoundBox.max.z, 2.0f);
    EXPECT_FLOAT_EQ(m.BoundBox.center.x, 1.0f);
    EXPECT_FLOAT_EQ(m.BoundBox.center.y, 2.5f);
    EXPECT_FLOAT_EQ(m.BoundBox.center.z, -1.0f);
    // The radius is half the diagonal of the box: half extents 2, 2.5 and 3 give 4 + 6.25 + 9 =
    // 19.25 under the root.
    EXPECT_NEAR(m.BoundBox.radius, std::sqrt(19.25f), 1e-5f);

    // BuildBoundBox can also fail: after this CreateSlot call it answers 0 where it answered 1
    // before, so callers need to look at its result.
    m.Position.CreateSlot(1, 2, 12);
    EXPECT_EQ(m.BuildBoundBox(), 0);
}

// Takes one mesh through both saved forms, the node tree and the flat record. The second argument
// of Save decides whether positions and normals are written; the materials, indices, colours and
// bound box must come back either way.
TEST(Mesh, SavedWithOrWithoutPositionsAndLoadedAgain)
{
    k3dtest::BuiltDevice d;
    _Mesh m;
    ASSERT_EQ(m.CreateStaticMesh(&d.device(), 2, D3DPT_TRIANGLELIST, 4, 0x152, 0), 1);
    meshtest::Fill(m.Position.Slots[0].p, kCorners, 48);
    const uint32_t colours[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    meshtest::Fill(m.Diffuse.Slots[0].p, colours, 16);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    meshtest::Fill(m.Index.IndexBuffer.p, indices, 12);
    // The name holds a character outside ASCII, so the comparisons after loading also show that
    // its bytes survive both forms. Slot 3 of VSTextFile is used to show that a name returns to
    // its own slot and not to the first free one.
    m.Materials[0].TextFile[0] = "面.tga";
    m.Materials[0].VSTextFile[3] = "height.dds";
    m.Materials[0].Mtl.Diffuse = {0.25f, 0.5f, 0.75f, 1};
    ASSERT_EQ(m.BuildBoundBox(), 1);

    for (int with : {0, 1})
    {
        XbcFileWrite w;
        ASSERT_EQ(m.Save(&w, with), 1);
        EXPECT_EQ(w.GetNode("Position") != nullptr, with == 1);
        EXPECT_EQ(w.GetNode("Normal") != nullptr, with == 1);
        REF<XbcFile> node = modeltest::ReadBack(w);
        ASSERT_TRUE(node);
        _Mesh back;
        back.Load(&d.device(), node, 0);
        ASSERT_EQ(back.GetMaterialCount(), 1u);
        EXPECT_EQ(std::string(static_cast<const char*>(back.Materials[0].TextFile[0])), "面.tga");
        EXPECT_EQ(back.Materials[0].Mtl.Diffuse.g, 0.5f);
        EXPECT_EQ(meshtest::BufferBytes(back.Index.IndexBuffer.p), meshtest::BufferBytes(m.Index.IndexBuffer.p));
        EXPECT_EQ(meshtest::BufferBytes(back.Diffuse.Slots[0].p), meshtest::BufferBytes(m.Diffuse.Slots[0].p));
        // The box must come from the saved node, since the loaded mesh has no position slots from
        // which to work it out.
        EXPECT_EQ(back.BoundBox.max.y, 5.0f);
        EXPECT_EQ(back.KeyTime.KeyCount, 1u);
        EXPECT_EQ(back.Position.GetSlotCount(), 0u); // the owner's to load
    }

    // The flat form, and a mesh loaded from it saves the same record.
    VMemFile file;
    file.Open(nullptr, 0);
    ASSERT_EQ(m.Save(file, 0), 1);
    const Bytes flat = meshtest::FileBytes(file);
    VMemoryReader reader(flat.data(), uint32_t(flat.size()));
    _Mesh back;
    // Set to a type the record does not hold, so that a triangle list afterwards can only have
    // come from the record. The flat form states its type, unlike a node without PType, which
    // leaves the old one in place.
    back.set_PrimitiveType(D3DPT_LINESTRIP);
    back.Load(&d.device(), reader, 0);
    // Nothing may be left over: a remainder would mean that Load and Save disagree on the length
    // of some part.
    EXPECT_EQ(reader.Left(), 0u);
    EXPECT_EQ(back.PrimitiveType, D3DPT_TRIANGLELIST);
    ASSERT_EQ(back.GetMaterialCount(), 1u);
    EXPECT_EQ(std::memcmp(&back.Materials[0].Mtl, &m.Materials[0].Mtl, k3d::MtlDesc::kBytes), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(back.Materials[0].TextFile[0])), "面.tga");
    EXPECT_EQ(std::string(static_cast<const char*>(back.Materials[0].VSTextFile[3])), "height.dds");
    EXPECT_EQ(back.KeyTime.KeyCount, 1u);
    EXPECT_EQ(meshtest::BufferBytes(back.Texture0.Slots[0].p), meshtest::BufferBytes(m.Texture0.Slots[0].p));
    VMemFile file2;
    file2.Open(nullptr, 0);
    ASSERT_EQ(back.Save(file2, 0), 1);
    EXPECT_EQ(meshtest::FileBytes(file2), flat);

    // A flat record whose material count it cannot hold loads no materials.
    Bytes bad = flat;
    const uint32_t huge = 0x00FFFFFF;
    // The material count sits at byte 24 of the flat record, so a change to the fields before it
    // has to move this offset too. The value asks for 16,777,215 materials, far more than the
    // record has bytes for, and Load must stop before it makes any material or index buffer.
    std::memcpy(bad.data() + 24, &huge, 4);
    VMemoryReader badReader(bad.data(), uint32_t(bad.size()));
    _Mesh refused;
    refused.Load(&d.device(), badReader, 0);
    EXPECT_EQ(refused.GetMaterialCount(), 0u);
    EXPECT_EQ(refused.Index.IndexBuffer.p, nullptr);

    // The header of the flat form.
    VMemoryReader headerReader(flat.data(), uint32_t(flat.size()));
    _Mesh header;
    // As with the node form, PreLoad gives the subset and the frame count but leaves the key table
    // empty, where the full Load above gave one key.
    header.PreLoad(&d.device(), headerReader);
    EXPECT_EQ(header.GetMaterialCount(), 1u);
    EXPECT_EQ(header.KeyTime.FrameCount, 1u);
    EXPECT_EQ(header.KeyTime.KeyCount, 0u);
}

// DeleteObjects drops the buffers and the detail table but keeps the materials, so the mesh can be
// loaded again. The second Load has to replace those two materials, not append to them, and has to
// bring both sizes back to their first values, not add to them. FinalCleanup is the call that
// empties the materials, key times and morpher as well.
TEST(Mesh, DeletedAndLoadedAgainWithoutDuplicatedMaterials)
{
    k3dtest::BuiltDevice d;
    REF<XbcFile> node = TwoSubsets({{0, 30}, {0, 15}});
    _Mesh m;
    m.Load(&d.device(), node, 0);
    const Bytes index = meshtest::BufferBytes(m.Index.IndexBuffer.p);
    const uint32_t deviceSize = m.DeviceSize, memorySize = m.MemorySize;
    m.DeleteObjects();
    EXPECT_EQ(m.Index.IndexBuffer.p, nullptr);
    EXPECT_EQ(m.LOD, nullptr);
    EXPECT_EQ(m.DeviceSize, 0u);
    EXPECT_EQ(m.GetMaterialCount(), 2u);
    m.Load(&d.device(), node, 0);
    EXPECT_EQ(m.GetMaterialCount(), 2u);
    EXPECT_EQ(meshtest::BufferBytes(m.Index.IndexBuffer.p), index);
    EXPECT_EQ(m.LOD[0].Level, 2u);
    EXPECT_EQ(m.DeviceSize, deviceSize);
    EXPECT_EQ(m.MemorySize, memorySize);

    EXPECT_EQ(m.RestoreMtl(&d.device()), 1);
    // Answers its own id and the null id, nothing else, and never asks an
    // outer object.
    void* out = nullptr;
    ASSERT_EQ(m.QueryInterface(IID_Mesh, &out), 1);
    EXPECT_EQ(out, static_cast<VIUnknown*>(&m));
    // Balances the reference that the successful QueryInterface took. The refused query below
    // needs no release, since it hands out null.
    m.Release();
    // The mesh has a Morpher member but does not answer for that interface. On refusal it also
    // sets out to null, so the pointer from the earlier query does not linger.
    EXPECT_EQ(m.QueryInterface(IID_Morpher, &out), 0);
    EXPECT_EQ(out, nullptr);
    m.FinalCleanup();
    EXPECT_EQ(m.GetMaterialCount(), 0u);
    EXPECT_EQ(m.KeyTime.KeyCount, 0u);
    EXPECT_EQ(m.Morpher.ChannelCount, 0u);
    EXPECT_EQ(m.Index.IndexBuffer.p, nullptr);

    // A material count the node has no nodes for loads nothing.
    _Mesh refused;
    // The count is taken from the node but no Mtl child backs it, so Load must refuse it and end
    // with zero materials.
    refused.Load(&d.device(), MeshNode([](XbcNodeWriter& w) { w.SetValueDW("MtlCount", 0x7FFFFFFF); }), 0);
    EXPECT_EQ(refused.GetMaterialCount(), 0u);
}

// Checks the two size counters against bytes worked out by hand, for a mesh that has detail
// levels, tangents and a morph channel at once.
TEST(Mesh, SizesAreTheBytesTheBuffersAndTablesHold)
{
    k3dtest::BuiltDevice d;
    // Every part the mesh loads itself, from a mesh saved whole.
    _Mesh source;
    ASSERT_EQ(source.CreateStaticMesh(&d.device(), 4, D3DPT_TRIANGLELIST, 6, 0x100152, 0), 1);
    XbcFileWrite w;
    ASSERT_EQ(source.Save(&w, 0), 1);
    XbcNodeWriter* lod = w.GetNodeForce("LOD");
    PutIndex(lod->GetNodeForce("Index0"), 12, {{0, 12}, {0, 6}, {0, 3}});
    XbcNodeWriter* morpher = w.GetNodeForce("Morpher");
    // Any children that Save put under this node are dropped, so the channel added next is the
    // only one and ChannelCount can be checked as 1.
    morpher->m_children.clear();
    XbcNodeWriter* channel = morpher->AddNode("Channel");
    channel->SetValueI("Version", 1);
    channel->SetValueW("Name", qfx_unicode::XString(u"open"));
    // Vertex is the number of deltas in the data block, not a vertex number; it has to match the
    // two entries written below.
    channel->SetValueDW("Vertex", 2);
    meshtest::WriteData(channel, meshtest::BytesOf(std::vector<MorphDelta>{{1, 0, 0, 0}, {0, 1, 0, 5}}));
    REF<XbcFile> node = modeltest::ReadBack(w);
    _Mesh m;
    m.Load(&d.device(), node, 0);
    ASSERT_EQ(m.LODCount, 1u);
    EXPECT_EQ(m.Tangent.GetSlotCount(), 1u);
    EXPECT_EQ(m.Morpher.ChannelCount, 1u);
    EXPECT_EQ(uint64_t(m.DeviceSize), 1 + DeviceBytes(m));
    // The main and the detail buffer each hold 12 two-byte indices. The six vertices carry 4 bytes
    // of colour, 4 of texture coordinates and 12 of tangent. That is 24 + 24 + 120 with the
    // leading 1, or 169; positions and normals add nothing because Save left them out.
    EXPECT_EQ(m.DeviceSize, 1u + 12 * 2 + 12 * 2 + 6 * (4 + 4 + 12));
    // The final 32 is the two morph deltas at 16 bytes each. The vertex and index data count
    // towards DeviceSize only.
    EXPECT_EQ(uint64_t(m.MemorySize), 1 + sizeof(k3d::_SharedMtlAtom) + 4 + 140 + 32);
}

// Render is judged by the calls the null device logs. The first part follows a full indexed draw
// with its stream, material and world matrix, the second a draw without indices, and the last the
// requests that must return 0 and log no draw.
TEST(Mesh, RenderDrawsTheSubsetRangeWithItsTechnique)
{
    k3dtest::BuiltDevice d;
    // Fetched here to learn which stream number technique 0 gives to positions; the logged draw is
    // compared with it further down.
    k3d::_Shader* shader = d.device().GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, 0, 1);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->m_pEffect, nullptr);
    k3d::_Technique* tech = shader->get_Technique(0);
    ASSERT_NE(tech, nullptr);

    _Mesh m;
    ASSERT_EQ(m.CreateStaticMesh(&d.device(), 100, D3DPT_TRIANGLELIST, 80, 0x152, 0), 1);
    // Each stream needs its buffer for the time chosen before Render. These streams have a single
    // slot, so the position buffer bound in the draw is expected to be slot 0 itself.
    for (_StreamPair* s : {&m.Position, &m.Normal, &m.Diffuse, &m.Texture0})
        ASSERT_EQ(m.__CalcVertecis(*s, 0, 0), 1);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    k3d::_RenderArgument arg;
    // Clears the calls logged while the mesh was built, so what is read below comes from Render
    // alone.
    d.ClearLog();
    ASSERT_EQ(m.Render(world, arg), 1);
    std::vector<D3D9NullCall> draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW_INDEXED);
    EXPECT_EQ(draws[0].primitiveCount, 100u);
    EXPECT_EQ(draws[0].startIndex, 0u);
    EXPECT_EQ(draws[0].vertexCount, 80u);
    EXPECT_EQ(draws[0].indices, m.Index.IndexBuffer.p);
    bool positionBound = false;
    for (const D3D9NullStream& s : draws[0].streams)
        if (s.buffer == m.Position.Slots[0].p)
            positionBound = s.stream == tech->m_byStream[D3DDECLUSAGE_POSITION][0] && s.stride == 12;
    EXPECT_TRUE(positionBound);
    bool material = false, placed = false;
    // Each flag is overwritten at every matching call, so it ends up describing the last material
    // and world matrix set. The matrix is recognised by _43, the z part of the translation, which
    // is 3.
    for (const D3D9NullCall& c : d.log())
    {
        if (c.kind == D3D9_CALL_SET_MATERIAL)
            material = std::memcmp(&c.material, &m.Materials[0].Mtl, sizeof(D3DMATERIAL9)) == 0;
        if (c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLDMATRIX(0))
            placed = c.matrix._43 == 3.0f;
    }
    EXPECT_TRUE(material);
    EXPECT_TRUE(placed);

    // Without indices: the primitives of the vertices.
    _Mesh plain;
    ASSERT_EQ(plain.CreateStaticMesh(&d.device(), 10, D3DPT_TRIANGLELIST, 30, D3DFVF_XYZ, 0), 1);
    // With no indices to use, Render turns to the plain draw call and counts from the vertices: 30
    // of them make 10 triangles.
    plain.IndexCount = 0;
    plain.__CalcVertecis(plain.Position, 0, 0);
    d.ClearLog();
    ASSERT_EQ(plain.Render(world, arg), 1);
    draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW);
    EXPECT_EQ(draws[0].primitiveCount, 10u);

    // What is not drawn.
    struct Refusal
    {
        const char* name;
        std::function<void(_Mesh&, k3d::_RenderArgument&)> change;
    };
    // Each entry spoils one thing in a mesh or argument that would otherwise draw. The range 290 +
    // 30 ends at 320, past the 300 indices. The wrapping one starts at 0xFFFFFFF0, and adding 0x20
    // in 32 bits gives 16, which a plain comparison of the end with 300 would let through.
    const Refusal refusals[] = {
        {"a subset out of range", [](_Mesh&, k3d::_RenderArgument& a) { a.Subset = 1; }},
        {"no technique of that index", [](_Mesh&, k3d::_RenderArgument& a) { a.Technique = 9; }},
        {"no effect of that index", [](_Mesh&, k3d::_RenderArgument& a) { a.Shader = 77; }},
        {"the material's own effect, which it lacks",
         [](_Mesh& mesh, k3d::_RenderArgument& a)
         {
             // With this flag the effect index comes from the material and not from the argument,
             // so the 55 set below is the one looked up.
             a.Flags |= k3d::_RenderArgument::kMaterialShader;
             mesh.Materials[0].m_uShader = 55;
         }},
        {"a range beyond the index buffer", [](_Mesh& mesh, k3d::_RenderArgument&)
         { SetSubsetRange(mesh.Materials[0], 290, 30); }},
        {"a range whose end wraps", [](_Mesh& mesh, k3d::_RenderArgument&)
         { SetSubsetRange(mesh.Materials[0], 0xFFFFFFF0u, 0x20); }},
        {"no positions", [](_Mesh& mesh, k3d::_RenderArgument&) { mesh.Position.FinalCleanup(); }},
    };
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.name);
        // A new mesh and argument for each case, because the changes alter materials or positions
        // and would otherwise carry over into the next refusal.
        _Mesh mesh;
        ASSERT_EQ(mesh.CreateStaticMesh(&d.device(), 100, D3DPT_TRIANGLELIST, 80, D3DFVF_XYZ, 0), 1);
        mesh.__CalcVertecis(mesh.Position, 0, 0);
        k3d::_RenderArgument a;
        r.change(mesh, a);
        d.ClearLog();
        EXPECT_EQ(mesh.Render(world, a), 0);
        EXPECT_TRUE(Draws(d).empty());
    }
}

// Follows the choice of level through to the draw call, for a subset with its own detail buffer
// and for one without. The expected start and primitive count show which range was used, and the
// index buffer shows where it came from.
TEST(Mesh, ASubsetWithoutDetailLevelsDrawsItsMaterialRange)
{
    k3dtest::BuiltDevice d;
    _Mesh m;
    m.Load(&d.device(), TwoSubsets({{0, 30}, {0, 15}, {15, 6}}), 0);
    ASSERT_EQ(m.LODCount, 2u);
    EXPECT_EQ(m.LOD[1].Level, 0u);
    // Load leaves positions to the owner, and a mesh without them is not drawn, so the test makes
    // a stream of one slot with four 12-byte vertices. It is left unfilled, as only the draw's
    // arguments are compared.
    m.Position.CreateStream(d.d3d(), 1, 4, 12, 0, D3DPOOL_MANAGED);
    m.__CalcVertecis(m.Position, 0, 0);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    struct Case
    {
        uint32_t subset;
        bool detail;
        float value;
        uint32_t start, primitives;
        bool lod;
    };
    // Subset 1 keeps its 30 indices from 30 on, 10 triangles, however it is asked. For subset 0,
    // level 2 is {15, 6} and so 2 triangles, while detail 0.5 of three levels gives 1.5, cut to
    // level 1, whose 15 indices make 5.
    const Case cases[] = {{1, false, 2, 30, 10, false}, {1, true, 0.0f, 30, 10, false},
                          {0, false, 2, 15, 2, true},   {0, true, 0.5f, 0, 5, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.subset << " " << c.value);
        k3d::_RenderArgument arg;
        arg.Subset = c.subset;
        if (c.detail)
            arg.set_Detail(c.value);
        else
            arg.LOD.Level = uint32_t(c.value);
        d.ClearLog();
        ASSERT_EQ(m.Render(world, arg), 1);
        const std::vector<D3D9NullCall> draws = Draws(d);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].startIndex, c.start);
        EXPECT_EQ(draws[0].primitiveCount, c.primitives);
        EXPECT_EQ(draws[0].indices, c.lod ? m.LOD[0].IndexBuffer.p : m.Index.IndexBuffer.p);
    }
}

// The key blend has to come first, as the morpher adds its weighted deltas to whatever Current
// then holds. The test does this between two keys and exactly on one, with dynamic and with static
// buffers.
TEST(Mesh, TheMorpherAddsToTheBlendedPositions)
{
    k3dtest::BuiltDevice d;
    REF<XbcFile> morph = MeshNode(
        [](XbcNodeWriter& w)
        {
            XbcNodeWriter* c = w.AddNode("Channel");
            c->SetValueI("Version", 1);
            c->SetValueW("Name", qfx_unicode::XString(u"up"));
            c->SetValueDW("Vertex", 2);
            // A delta is an offset followed by its vertex number. The first raises vertex 1 by 2;
            // the second names vertex 1000 of a three-vertex mesh and must be passed over without
            // touching the buffer.
            meshtest::WriteData(c, meshtest::BytesOf(std::vector<MorphDelta>{{0, 2, 0, 1}, {0, 9, 0, 1000}}));
        });
    // A controller with a fixed weight of 0.5 for its one channel. It reports success only when
    // asked for exactly one weight, so a caller passing another count is told that it failed.
    class Half : public AuxIUnknown<Half, _MorpherCtrl>
    {
    public:
        uint32_t get_ChannelCount() override { return 1; }
        int GetWeight(uint32_t, uint32_t count, float* out) override
        {
            out[0] = 0.5f;
            return count == 1;
        }
    };
    REF<Half> ctrl(new Half);
    for (DWORD options : {DWORD(D3DXMESH_VB_DYNAMIC), DWORD(0)})
    {
        SCOPED_TRACE(options);
        _Mesh m;
        ASSERT_EQ(m.CreateStaticMesh(&d.device(), 1, D3DPT_TRIANGLELIST, 3, D3DFVF_XYZ, options), 1);
        m.Morpher.Load(morph);
        ASSERT_EQ(m.Morpher.SetCtrl(ctrl, 0), 1);
        // Two keys, blended halfway.
        REF<XbcFile> positions = meshtest::Node(
            [](XbcNodeWriter& w)
            { meshtest::PutStream(&w, 3, 12, {{0, 0, 0, 0, 0, 0, 0, 0, 0}, {2, 2, 2, 2, 2, 2, 2, 2, 2}}); });
        // Usage and pool are derived from the same options that ApplyMorpher receives, so the
        // stream really is of the kind the call is told it has.
        ASSERT_EQ(m.Position.Load(d.d3d(), positions, XMesh2VBUsage(options), XMesh2VBPool(options)), 1);
        // One time for each of the two slots just loaded. Time 50 then lies halfway between the
        // keys at 0 and 100.
        uint32_t* times = m.KeyTime.CreateTimes(2);
        times[0] = 0;
        times[1] = 100;
        m.KeyTime.__SetDurationFrame(100, 2);
        ASSERT_EQ(m.__CalcVertecis(m.Position, 50, 0), 1);
        ASSERT_EQ(_Mesh::ApplyMorpher(m.Position, options, m.Morpher), 1);
        // Blending 0 and 2 halfway gives 1 everywhere. The delta of 2 at weight 0.5 adds 1 to the
        // y of vertex 1 alone, which is the fifth float.
        EXPECT_EQ(meshtest::BufferFloats(m.Position.Current.p),
                  (std::vector<float>{1, 1, 1, 1, 2, 1, 1, 1, 1}));

        // On a key the current buffer is the (dynamic or static) slot itself.
        ASSERT_EQ(m.__CalcVertecis(m.Position, 100, 0), 1);
        EXPECT_EQ(m.Position.Current.p, m.Position.Slots[1].p);
        ASSERT_EQ(_Mesh::ApplyMorpher(m.Position, options, m.Morpher), 1);
        // The slot holds 2 everywhere and the same delta again adds 1, so only the fifth float
        // becomes 3.
        EXPECT_EQ(meshtest::BufferFloats(m.Position.Current.p),
                  (std::vector<float>{2, 2, 2, 2, 3, 2, 2, 2, 2}));
        // Without a current buffer there is nothing to add to, and ApplyMorpher answers 0. This is
        // why __CalcVertecis has to run before it.
        m.Position.Current.Release();
        EXPECT_EQ(_Mesh::ApplyMorpher(m.Position, options, m.Morpher), 0);
    }
}
