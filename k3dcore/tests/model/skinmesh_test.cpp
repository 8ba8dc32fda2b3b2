// Skin meshes on the null device: loading shared and per-vertex tables from
// the stored node, the bone streams of the hardware path, software skinning
// into the mesh's streams and back to the bind pose, saving and loading
// back, what does not load, and the skin slots' material sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "skinfixture.h"
#include "k3ddevice.h"
#include "k3dshadermgr.h"
#include "k3dtexture.h"
#include "k3dtest.h"
#include "model/skinmesh.h"
#include "texfixture.h"

using k3d::model::_SkinInst;
using k3d::model::_SkinMesh;
using k3d::model::SkinPoint;
using k3d::model::SkinPoint_V1;
using modeltest::Bytes;

namespace k3d::model
{
struct SkinMeshAccess
{
    static int Flat(_SkinMesh& mesh, VMemoryReader& reader, DWORD options)
    {
        return mesh.__Load(reader, options);
    }
};
} // namespace k3d::model

namespace
{
using namespace skintest;

std::vector<float> Floats(const k3d::model::_StreamPair& s)
{
    return s.Slots.empty() ? std::vector<float>() : meshtest::BufferFloats(s.Slots[0].p);
}
} // namespace

TEST(SkinMesh, SharedRecordsLoadIntoPointsAndBoneStreams)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_SkinMesh> mesh = Loaded(d, SharedSkin());
    ASSERT_TRUE(mesh);
    EXPECT_GT(mesh->GetResSize(), 1);
    ASSERT_EQ(mesh->m_Tables.Points.size(), 6u);
    EXPECT_EQ(mesh->m_Tables.Points[1].uBone[2], 0u); // cleared past the count
    EXPECT_EQ(mesh->m_Tables.RefBone, (std::vector<uint32_t>{0, 1}));
    // Palette {1, 0}: bone 0 is slot 1, bone 1 slot 0; the cleared slots
    // name bone 0 with weight 0; weights as stored.
    const std::vector<float> idx = Floats(mesh->m_BoneIndex), w = Floats(mesh->m_BoneWeight);
    ASSERT_EQ(idx.size(), 24u);
    EXPECT_EQ((std::vector<float>(idx.begin(), idx.begin() + 8)),
              (std::vector<float>{1, 1, 1, 1, 1, 0, 1, 1}));
    EXPECT_EQ((std::vector<float>(w.begin() + 4, w.begin() + 8)), (std::vector<float>{0.5f, 0.5f, 0, 0}));
    EXPECT_EQ(mesh->m_Mesh.Position.VertexCount, 6u);
    EXPECT_FALSE(mesh->IsTextureCreated());
}

TEST(SkinMesh, SoftwareSkinningAndBackToTheBindPose)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_SkinMesh> mesh = Loaded(d, SharedSkin());
    ASSERT_TRUE(mesh);
    // Bone 1 raised by 2 and turned a quarter about z around its bind
    // point; bone 0 moved by 1 in x.
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 3.14159265f / 2);
    const D3DXMATRIX skeleton[2] = {Translation(1, 0, 0), turn * Translation(0, 3, 0)};
    D3DXMATRIX skin[2];
    ASSERT_EQ(mesh->ProcessInitMatrix(skeleton, 2, skin, 2), 1);
    ASSERT_EQ(mesh->SoftProcessSkin(skin, 2, k3d::TimeTick{}, 0), 1);
    EXPECT_TRUE(mesh->NeedsRefill());
    const std::vector<float> pos = Floats(mesh->m_Mesh.Position), nrm = Floats(mesh->m_Mesh.Normal);
    ASSERT_EQ(pos.size(), 18u);
    auto at = [&](const std::vector<float>& v, int i)
    { return D3DXVECTOR3(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]); };
    EXPECT_EQ(at(pos, 0), D3DXVECTOR3(1, 0, 0));
    // (0, 1, 0): bone 0 gives (1, 1, 0); bone 1 takes it to its origin,
    // turns it (no change) and raises it to (0, 3, 0); half each.
    EXPECT_NEAR(at(pos, 1).x, 0.5f, 1e-5f);
    EXPECT_NEAR(at(pos, 1).y, 2.0f, 1e-5f);
    // The normal (0, 0, -1) is not moved by either bone.
    EXPECT_NEAR(at(nrm, 1).z, -1.0f, 1e-5f);
    // No influence: bind position and normal.
    EXPECT_EQ(at(pos, 2), D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(at(nrm, 2), D3DXVECTOR3(0, 0, -1));
    // A skeleton of one bone: bone 1 takes the identity, so its half of
    // vertex 1 stays at the bind point.
    ASSERT_EQ(mesh->ProcessInitMatrix(skeleton, 1, skin, 2), 1);
    ASSERT_EQ(mesh->SoftProcessSkin(skin, 2, k3d::TimeTick{}, 0), 1);
    EXPECT_NEAR(at(Floats(mesh->m_Mesh.Position), 1).x, 0.5f, 1e-5f);
    EXPECT_NEAR(at(Floats(mesh->m_Mesh.Position), 1).y, 1.0f, 1e-5f);
    // Back to the bind pose.
    mesh->__FillPositionNormalStream(1, 0);
    EXPECT_EQ(at(Floats(mesh->m_Mesh.Position), 1), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(at(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(0, 0, 0));
}

TEST(SkinMesh, SavedAsVersionThreeAndLoadedBack)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_SkinMesh> mesh = Loaded(d, SharedSkin());
    ASSERT_TRUE(mesh);
    XbcFileWrite saved;
    ASSERT_EQ(mesh->Save(&saved), 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    ASSERT_TRUE(back);
    int32_t version = 0;
    ASSERT_TRUE(back->GetValueI("Version", version));
    EXPECT_EQ(version, 3);
    REF<_SkinMesh> again(new _SkinMesh(&d.device()));
    ASSERT_EQ(again->Load(back, "again", 0), 1);
    ASSERT_EQ(again->RestoreResource(), 1);
    ASSERT_EQ(again->m_Tables.Points.size(), 6u);
    EXPECT_EQ(std::memcmp(again->m_Tables.Points.data(), mesh->m_Tables.Points.data(), 6 * sizeof(SkinPoint)),
              0);
    EXPECT_EQ(again->m_Tables.Palette, mesh->m_Tables.Palette);
    EXPECT_EQ(again->m_Tables.RefBone, mesh->m_Tables.RefBone);
    ASSERT_EQ(again->m_Tables.AllBone.size(), 2u);
    EXPECT_EQ(again->m_Tables.AllBone[1], mesh->m_Tables.AllBone[1]);
    EXPECT_EQ(Floats(again->m_BoneIndex), Floats(mesh->m_BoneIndex));
    // Dropped on device loss and read again from the kept node.
    again->InvalidateResource();
    EXPECT_EQ(again->GetResSize(), 0);
    EXPECT_TRUE(again->m_Tables.Points.empty());
    ASSERT_EQ(again->RestoreResource(), 1);
    EXPECT_EQ(again->m_Tables.Points.size(), 6u);
}

TEST(SkinMesh, WhatDoesNotLoad)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    struct Case
    {
        const char* name;
        SkinSpec spec;
        int load; // the header load's result
    };
    std::vector<Case> cases;
    SkinSpec s = SharedSkin();
    s.magic = "KMS FRAM";
    cases.push_back({"another magic", s, 0});
    s = SharedSkin();
    s.version = false;
    cases.push_back({"no version", s, 1});
    s = SharedSkin();
    s.cut = 1;
    cases.push_back({"short block", s, 1});
    s = SharedSkin();
    s.map[5] = 3;
    cases.push_back({"map entry past the records", s, 1});
    s = SharedSkin();
    s.palette = {2};
    cases.push_back({"palette entry past the initial matrices", s, 1});
    s = SharedSkin();
    s.vertices = 4; // six points over a mesh of four vertices
    cases.push_back({"more points than the mesh has vertices", s, 1});
    for (const Case& c : cases)
    {
        REF<XbcFile> node = SkinNode(c.spec);
        ASSERT_TRUE(node) << c.name;
        REF<_SkinMesh> mesh(new _SkinMesh(&d.device()));
        EXPECT_EQ(mesh->Load(node, "bad.kms", 0), c.load) << c.name;
        EXPECT_EQ(mesh->RestoreResource(), 0) << c.name;
        EXPECT_EQ(mesh->GetResSize(), 0) << c.name;
        EXPECT_TRUE(mesh->m_Tables.Points.empty()) << c.name;
    }
    REF<_SkinMesh> mesh(new _SkinMesh(&d.device()));
    EXPECT_EQ(mesh->Load(nullptr, "none", 0), 0);
    EXPECT_EQ(mesh->RestoreResource(), 0);
}

TEST(SkinMesh, SlotsRebuildTheirMaterialsAndNullEmptiesThem)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_SkinMesh> mesh = Loaded(d, SharedSkin());
    ASSERT_TRUE(mesh);
    _SkinInst slot;
    EXPECT_EQ(slot.set_Skin(mesh.get()), mesh.get());
    EXPECT_EQ(slot.m_MtlSet.GetCount(), mesh->m_Mesh.GetMaterialCount());
    EXPECT_EQ(slot.m_MtlSet.GetCount(), 1u);
    _SkinInst copy(slot);
    EXPECT_EQ(copy.get_Skin(), mesh.get());
    EXPECT_EQ(copy.m_MtlSet.GetCount(), 1u);
    EXPECT_EQ(slot.set_Skin(nullptr), nullptr);
    EXPECT_EQ(slot.m_MtlSet.GetCount(), 0u);
    EXPECT_EQ(slot.get_Skin(), nullptr);
    EXPECT_EQ(copy.get_Skin(), mesh.get()); // the copy keeps its reference
}

TEST(SkinMesh, FlatFormLoadsAndRefusesWhatDoesNotFit)
{
    k3dtest::BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<_SkinMesh> source = Loaded(d, SharedSkin());
    ASSERT_TRUE(source);
    const k3d::model::SkinTables& t = source->m_Tables;
    // The flat form of the loaded skin; the point arrays can be changed.
    auto flat = [&](std::vector<SkinPoint> points, uint32_t paletteCount)
    {
        VMemFile file;
        file.Open(nullptr, 0);
        const char magic[8] = {'K', 'M', 'S', ' ', 'S', 'K', 'I', 'N'};
        file.Write(magic, 8);
        EXPECT_EQ(source->m_Mesh.Save(file, 0), 1);
        Bytes bytes = meshtest::FileBytes(file);
        meshtest::Put(bytes, uint32_t(t.AllBone.size()));
        for (const auto& m : t.AllBone)
            meshtest::Put(bytes, m);
        meshtest::Put(bytes, uint32_t(points.size()));
        for (const auto& p : points)
            meshtest::Put(bytes, p);
        meshtest::Put(bytes, paletteCount);
        for (uint32_t v : t.Palette)
            meshtest::Put(bytes, v);
        meshtest::Put(bytes, uint32_t(t.RefBone.size()));
        for (uint32_t v : t.RefBone)
            meshtest::Put(bytes, v);
        return bytes;
    };
    std::vector<SkinPoint> points(t.Points.begin(), t.Points.end());
    points[0].uBone[5] = 77; // past the count: cleared on reading
    {
        const Bytes bytes = flat(points, uint32_t(t.Palette.size()));
        VMemoryReader reader(bytes.data(), uint32_t(bytes.size()));
        REF<_SkinMesh> mesh(new _SkinMesh(&d.device()));
        ASSERT_EQ(k3d::model::SkinMeshAccess::Flat(*mesh, reader, 0), 1);
        ASSERT_EQ(mesh->m_Tables.Points.size(), 6u);
        EXPECT_EQ(mesh->m_Tables.Points[0].uBone[5], 0u);
        EXPECT_EQ(mesh->m_Tables.Palette, t.Palette);
        EXPECT_EQ(Floats(mesh->m_BoneIndex), Floats(source->m_BoneIndex));
        EXPECT_GT(mesh->GetResSize(), 0);
    }
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<SkinPoint> badBone = points;
    badBone[1].uBone[1] = 2;
    std::vector<SkinPoint> tooMany = points;
    tooMany[2].nBone = 9;
    Bytes cut = flat(points, uint32_t(t.Palette.size()));
    cut.pop_back();
    const Case cases[] = {
        {"used bone past the initial matrices", flat(badBone, 2)},
        {"nine influences", flat(tooMany, 2)},
        {"palette count past the stream", flat(points, 0x40000000)},
        {"cut short", cut},
        {"fewer points than vertices", flat(std::vector<SkinPoint>(points.begin(), points.begin() + 5), 2)}};
    for (const Case& c : cases)
    {
        VMemoryReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        REF<_SkinMesh> mesh(new _SkinMesh(&d.device()));
        EXPECT_EQ(k3d::model::SkinMeshAccess::Flat(*mesh, reader, 0), 0) << c.name;
        EXPECT_EQ(mesh->GetResSize(), 0) << c.name;
        EXPECT_TRUE(mesh->m_Tables.Points.empty()) << c.name;
    }
}

// ---- drawing one subset ----

namespace
{
// Compiles for ordinary meshes but has no skinned variant.
const char kNoSkinEffect[] = R"(
#if VERTEX_TYPE == 1
#error no skinned variant
#endif
vertex_input float3 Pos : POSITION;
glsl {
void vs() { gl_Position = vec4(Pos, 1.0); }
void ps() { color0 = vec4(1.0); }
}
technique Main { pass P { VertexShader = compile VS_VERSION vs(); PixelShader = compile PS_VERSION ps(); } }
)";

using k3dtest::Draws;

bool Reads(const D3D9NullCall& draw, const void* buffer)
{
    for (const D3D9NullStream& s : draw.streams)
        if (s.buffer == buffer)
            return true;
    return false;
}

D3DXVECTOR3 At(const std::vector<float>& v, int i)
{
    return D3DXVECTOR3(v[i * 3], v[i * 3 + 1], v[i * 3 + 2]);
}

class SkinDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.built);
        mesh = Loaded(d, SharedSkin());
        ASSERT_TRUE(mesh);
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, 3.14159265f / 2);
        const D3DXMATRIX skeleton[2] = {Translation(1, 0, 0), turn * Translation(0, 3, 0)};
        ASSERT_EQ(mesh->ProcessInitMatrix(skeleton, 2, skin, 2), 1);
        D3DXMatrixIdentity(&world);
    }
    k3dtest::BuiltDevice d;
    REF<_SkinMesh> mesh;
    D3DXMATRIX skin[2];
    D3DXMATRIX world;
};
} // namespace

TEST_F(SkinDraw, TheHardwarePathPublishesThePaletteBindsTheBoneStreamsAndRestoresTheBindPose)
{
    // A software draw leaves skinned vertices in the streams.
    ASSERT_EQ(mesh->SoftProcessSkin(skin, 2, k3d::TimeTick{}, 0), 1);
    ASSERT_NE(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(0, 0, 0));
    k3d::_RenderArgument arg;
    d.ClearLog();
    ASSERT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 1);
    const std::vector<D3D9NullCall> draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW_INDEXED);
    EXPECT_TRUE(Reads(draws[0], mesh->m_BoneIndex.Slots[0].p));
    EXPECT_TRUE(Reads(draws[0], mesh->m_BoneWeight.Slots[0].p));
    EXPECT_TRUE(Reads(draws[0], mesh->m_Mesh.Position.Slots[0].p));
    // The palette: two slots, matrices by skeleton bone through the
    // palette list.
    const k3d::_BonePalette& p = d.device().m_BonePalette;
    EXPECT_EQ(p.nCount, 2u);
    EXPECT_EQ(p.pMatrices, skin);
    EXPECT_EQ(p.nMatrices, 2u);
    EXPECT_EQ(p.pIndices, mesh->m_Tables.Palette.data());
    // The bind pose was put back before the draw, and stays.
    EXPECT_FALSE(mesh->NeedsRefill());
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 1), D3DXVECTOR3(0, 1, 0));
}

TEST_F(SkinDraw, TheSoftwarePathDrawsTheSkinnedStreamsWithoutBones)
{
    ASSERT_EQ(mesh->SoftProcessSkin(skin, 2, k3d::TimeTick{}, 0), 1);
    k3d::_RenderArgument arg;
    d.device().set_BonePalette(0, nullptr, 0, nullptr, nullptr);
    d.ClearLog();
    ASSERT_EQ(mesh->SoftRender(world, arg, nullptr), 1);
    const std::vector<D3D9NullCall> draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(Reads(draws[0], mesh->m_BoneIndex.Slots[0].p));
    EXPECT_EQ(d.device().m_BonePalette.nCount, 0u);
    EXPECT_TRUE(mesh->NeedsRefill());
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(1, 0, 0)); // still skinned
    // Past the materials, or the caller's set: nothing.
    arg.Subset = 1;
    d.ClearLog();
    EXPECT_EQ(mesh->SoftRender(world, arg, nullptr), 0);
    EXPECT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 0);
    EXPECT_TRUE(Draws(d).empty());
    k3d::_MtlSet empty;
    arg.Subset = 0;
    EXPECT_EQ(mesh->HardRender(skin, 2, world, arg, &empty), 0);
}

TEST_F(SkinDraw, AnEffectWithoutASkinnedVariantIsDrawnSkinnedOnTheProcessor)
{
    k3dtest::TempDir dir("k3dskinfx");
    const std::string path =
        dir.Write("noskin.fx", std::vector<uint8_t>(kNoSkinEffect, kNoSkinEffect + sizeof(kNoSkinEffect) - 1));
    k3d::_RenderArgument arg;
    arg.Shader = d.device().GetShaderMgr()->RegisterFX(path.c_str());
    ASSERT_GT(arg.Shader, 0u);
    d.device().set_BonePalette(0, nullptr, 0, nullptr, nullptr);
    d.ClearLog();
    ASSERT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 1);
    const std::vector<D3D9NullCall> draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FALSE(Reads(draws[0], mesh->m_BoneIndex.Slots[0].p));
    EXPECT_EQ(d.device().m_BonePalette.nCount, 0u);
    // The streams hold the skinned vertices the draw read.
    EXPECT_TRUE(mesh->NeedsRefill());
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_NEAR(At(Floats(mesh->m_Mesh.Position), 1).y, 2.0f, 1e-5f);
    // Back on the default effect the hardware path restores the bind pose.
    arg.Shader = 0;
    ASSERT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 1);
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(0, 0, 0));
}

TEST_F(SkinDraw, VerticesSkinnedIntoTheStreamsOrTheCallersArray)
{
    const k3d::TimeTick t{};
    ASSERT_EQ(mesh->CalcVertex(skin, 2, k3d::model::kCalcPosition, t, 0), 1);
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_TRUE(mesh->NeedsRefill());
    // Without matrices: the bind values.
    ASSERT_EQ(mesh->CalcVertex(nullptr, 0, k3d::model::kCalcPosition | k3d::model::kCalcNormal, t, 0), 1);
    EXPECT_EQ(At(Floats(mesh->m_Mesh.Position), 0), D3DXVECTOR3(0, 0, 0));
    // Vertices 1 and 2 of the positions, then of the normals.
    float out[6] = {};
    ASSERT_EQ(mesh->CalcVertex(skin, 2, out, 1, 3, k3d::model::kCalcPosition, t, 0), 1);
    EXPECT_NEAR(out[0], 0.5f, 1e-5f);
    EXPECT_NEAR(out[1], 2.0f, 1e-5f);
    EXPECT_EQ(D3DXVECTOR3(out[3], out[4], out[5]), D3DXVECTOR3(1, 1, 0)); // no influence
    ASSERT_EQ(mesh->CalcVertex(skin, 2, out, 1, 3, k3d::model::kCalcNormal, t, 0), 1);
    EXPECT_NEAR(out[2], -1.0f, 1e-5f);
    EXPECT_EQ(mesh->CalcVertex(skin, 2, out, 0, 1, 0, t, 0), 0); // no component
    // A range past the points stops at the last one.
    float tail[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(mesh->CalcVertex(nullptr, 0, tail, 5, 9, k3d::model::kCalcPosition, t, 0), 1);
    EXPECT_EQ(D3DXVECTOR3(tail[0], tail[1], tail[2]), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(tail[3], 9.0f);
}

TEST_F(SkinDraw, ATechniqueThatIsNotThereOrATextureStillLoadingDrawsNothing)
{
    k3d::_RenderArgument arg;
    arg.Technique = 99;
    d.ClearLog();
    EXPECT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 0);
    EXPECT_EQ(mesh->SoftRender(world, arg, nullptr), 0);
    EXPECT_TRUE(Draws(d).empty());

    // A texture of its own for each path: the first bind queues it with the
    // loader, which may have it by the next.
    d.device().m_dwBackgroundLoading = 1;
    arg.Technique = 0;
    for (bool soft : {false, true})
    {
        REF<k3d::_Texture> texture(new k3d::_Texture(&d.device()));
        mesh->m_Mesh.Materials[0].set_Texture(texture, 0);
        EXPECT_EQ(soft ? mesh->SoftRender(world, arg, nullptr) : mesh->HardRender(skin, 2, world, arg, nullptr), 0)
            << soft;
        EXPECT_TRUE(Draws(d).empty()) << soft;
    }
    // The subset comes back once textures are not asked for.
    arg.Flags = k3d::_RenderArgument::kNoTextures;
    EXPECT_EQ(mesh->HardRender(skin, 2, world, arg, nullptr), 1);
    EXPECT_EQ(Draws(d).size(), 1u);
    d.device().m_dwBackgroundLoading = 0;
    d.device().m_dwTexturePending = 0;
}
