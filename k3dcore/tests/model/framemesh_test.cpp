// The frame mesh on the null device: its header and full loads, the kept
// node that restores it after a device loss, the stored form with and
// without extension data, the box of a file without one, and one subset
// drawn on the hardware and the software paths as the call log shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "d3dx9mesh.h"
#include "framefixture.h"
#include "k3ddevice.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3drenderview.h"
#include "k3dsoftparticle.h"
#include "k3dstate.h"
#include "k3dtechnique.h"
#include "k3dtexture.h"
#include "model/framemesh.h"

using namespace k3d::model;
using frametest::FrameSpec;

namespace k3d::model
{
// Defined in k3d::model rather than in the unnamed namespace below, so that its name belongs to
// the same namespace as _FrameMesh. Moved into the unnamed namespace it would be a different type,
// local to this translation unit, and would no longer match a declaration of this name made beside
// the mesh class.
struct FrameMeshAccess
{
    // Hands a bare memory reader straight to __Load, so a test can feed the flat form byte by byte
    // without building an XBC node. The result comes back unchanged, with 0 for a refusal.
    static int Flat(_FrameMesh& mesh, VMemoryReader& reader, DWORD options)
    {
        return mesh.__Load(reader, options);
    }
};
} // namespace k3d::model

namespace
{
using k3dtest::Draws;

// The buffer a draw read on the stream, null when none.
const void* StreamOf(const D3D9NullCall& draw, UINT stream)
{
    // The log keeps the streams of a draw as a list with their numbers, not as an array indexed by
    // stream, so the number has to be searched for. The first entry with that number wins.
    for (const D3D9NullStream& s : draw.streams)
        if (s.stream == stream)
            return s.buffer;
    return nullptr;
}

// Finds the technique for a set of model flags through the device's own shader manager. Tests need
// it for its m_byStream table, which tells the stream a vertex component is read from; with it
// they can look up a logged binding without fixing stream numbers here. Null when there is no
// shader or it has no effect, so callers assert before they read the table.
k3d::_Technique* TechniqueOf(k3d::_Device& device, DWORD flags)
{
    k3d::_Shader* shader =
        device.GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::E_MODEL_FLAG(flags), 0, 0, 1);
    return shader && shader->m_pEffect ? shader->get_Technique(0) : nullptr;
}

// Meshes are locals of the test bodies, and those are destroyed before the fixture's members, so a
// test's references to its meshes go while the device still exists.
class FrameMesh : public ::testing::Test
{
protected:
    // A frame mesh loaded from the fixture file and restored; null when either
    // step fails.
    REF<_FrameMesh> Loaded(const FrameSpec& spec, const char* name = "models\\box.kms")
    {
        // Kept in the member, not in a local, because the extension data test compares its saved
        // node with this source afterwards. A later call replaces it.
        node = frametest::FrameNode(spec);
        REF<_FrameMesh> mesh(new _FrameMesh(&d.device()));
        // The order matters: Load takes the header and keeps the node, and RestoreResource then
        // makes the buffers from that node. The tests use the result as a mesh that is ready to
        // draw, so 1 is demanded of both steps.
        if (!node || mesh->Load(node, name, 0) != 1 || mesh->RestoreResource() != 1)
            return nullptr;
        return mesh;
    }
    // Draws one subset under an identity world. The log is cleared just before Render, so what
    // Draws(d) returns afterwards belongs to this call alone, even when a test draws several
    // times. The return value is that of Render: 1 when the subset was drawn, 0 when it was
    // skipped.
    int Draw(_FrameMesh& mesh, k3d::_RenderArgument& arg, k3d::_MtlSet* set = nullptr)
    {
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        d.ClearLog();
        return mesh.Render(world, arg, set);
    }

    k3dtest::BuiltDevice d;
    REF<XbcFile> node;
};

// The same four corners in both keys, at z = 0 for time 0 and z = 4 for time 100. A blended z
// therefore shows the fraction directly: time 25 gives 1 and time 50 gives 2, while x and y stay
// as they are.
FrameSpec TwoKeys()
{
    FrameSpec s;
    s.positions = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 4, 1, 0, 4, 0, 1, 4, 1, 1, 4}};
    s.keyTimes = {0, 100};
    s.keyDuration = 100;
    return s;
}
} // namespace

// Goes through the three ways into the loader with a wrong magic. A refusal must also leave the
// mesh empty: size 0 and no position slots, so no half-built buffers remain.
TEST_F(FrameMesh, AnotherMagicIsRefusedByTheHeaderTheFullAndTheFlatLoad)
{
    FrameSpec skin;
    skin.magic = "KMS SKIN";
    node = frametest::FrameNode(skin);
    REF<_FrameMesh> mesh(new _FrameMesh(&d.device()));
    EXPECT_EQ(mesh->Load(node, "skin.kms", 0), 0);
    EXPECT_EQ(mesh->RestoreResource(), 0); // the kept node, read whole
    EXPECT_EQ(mesh->GetResSize(), 0);
    EXPECT_TRUE(mesh->m_Mesh.Position.Slots.empty());
    EXPECT_EQ(mesh->Load(nullptr, "none", 0), 0);

    const char skinMagic[] = "KMS SKIN";
    // The length 8 leaves out the terminating null of the array, so the reader ends exactly after
    // the magic.
    VMemoryReader wrong(skinMagic, 8);
    EXPECT_EQ(FrameMeshAccess::Flat(*mesh, wrong, 0), 0);
    // The right magic with nothing after it: the streams are not there.
    const char frameMagic[] = "KMS FRAM";
    // Gets past the magic check and must then fail on the end of the data, which is a different
    // exit from the one above. The size is checked again after it because this failure comes later
    // in the read.
    VMemoryReader cut(frameMagic, 8);
    EXPECT_EQ(FrameMeshAccess::Flat(*mesh, cut, 0), 0);
    EXPECT_EQ(mesh->GetResSize(), 0);
}

TEST_F(FrameMesh, TheHeaderLoadKeepsTheNodeAndRestoringMakesTheBuffersAgainAfterALoss)
{
    REF<_FrameMesh> mesh(new _FrameMesh(&d.device()));
    node = frametest::FrameNode(FrameSpec{});
    ASSERT_EQ(mesh->Load(node, "models\\box.kms", 0), 1);
    EXPECT_EQ(mesh->GetResSize(), 0);
    EXPECT_EQ(mesh->m_Mesh.GetMaterialCount(), 1u);
    EXPECT_TRUE(mesh->m_Mesh.Position.Slots.empty()); // no device objects yet
    node = nullptr;                                   // the mesh holds the node
    ASSERT_EQ(mesh->RestoreResource(), 1);
    // Remembered so that the size after the loss can be compared with it; an equal size shows that
    // the second restore made the same amount of buffers and counted them once.
    const int32_t size = mesh->GetResSize();
    EXPECT_GT(size, 1);
    ASSERT_EQ(mesh->m_Mesh.Position.Slots.size(), 1u);
    EXPECT_EQ(mesh->m_Mesh.Position.VertexCount, 4u);

    // Invalidating drops the buffers and the counted size, yet the kept node stays, and
    // RestoreObjects rebuilds from it. The material count must still be 1 afterwards: reading the
    // node a second time may not append to the materials of the first read.
    EXPECT_EQ(mesh->InvalidateResource(), 1);
    EXPECT_EQ(mesh->GetResSize(), 0);
    EXPECT_TRUE(mesh->m_Mesh.Position.Slots.empty());
    ASSERT_EQ(mesh->RestoreObjects(), 1);
    EXPECT_EQ(mesh->GetResSize(), size);
    EXPECT_EQ(mesh->m_Mesh.Position.Slots.size(), 1u);
    EXPECT_EQ(mesh->m_Mesh.GetMaterialCount(), 1u);
    EXPECT_STREQ(mesh->GetName(), "models\\box.kms");

    // A successful QueryInterface adds a reference for the raw pointer it writes. The Release at
    // the end gives that one back, and the REF still holds its own.
    void* out = nullptr;
    ASSERT_EQ(mesh->QueryInterface(IID_FrameMesh, &out), 1);
    EXPECT_EQ(out, mesh.get());
    mesh->Release();
}

// Key 0 spans (0,0,0) to (1,1,0) and key 1 lies at z = 4, so a maximum of (1,1,4) is reached only
// when both keys are taken into the box. A box from the first key alone would end at z = 0.
TEST_F(FrameMesh, AFileWithoutABoxGetsTheBoxOfItsPositions)
{
    FrameSpec s = TwoKeys();
    s.box.reset();
    REF<_FrameMesh> mesh = Loaded(s);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->m_Mesh.BoundBox.min, K3Vector3(0, 0, 0));
    EXPECT_EQ(mesh->m_Mesh.BoundBox.max, K3Vector3(1, 1, 4));

    // Larger than the positions on purpose: a box computed from the vertices could not reach 5, so
    // this value can only have come from the file.
    s.box = K3Box3{{-5, -5, -5}, {5, 5, 5}};
    mesh = Loaded(s);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->m_Mesh.BoundBox.max, K3Vector3(5, 5, 5)); // the stored one
}

TEST_F(FrameMesh, ExtensionDataIsSavedAsLoadedAndAMeshWithoutItWritesNone)
{
    for (bool ext : {true, false})
    {
        SCOPED_TRACE(ext ? "with ExtData" : "without");
        FrameSpec s;
        s.extData = ext;
        // One track key goes along in both rounds, so the reload below also shows that the track
        // survives saving with and without the extension node.
        s.track = {modeltest::TrackKey(0.3f, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 1, 1), 4.0f)};
        REF<_FrameMesh> mesh = Loaded(s);
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->get_ExtendData() != nullptr, ext);
        XbcFileWrite saved;
        ASSERT_EQ(mesh->Save(&saved), 1);
        REF<XbcFile> back = modeltest::ReadBack(saved);
        ASSERT_TRUE(back);
        // The assertion after this compares presence with the expected flag and ends the test on a
        // mismatch, so the node can be dereferenced in the branch below.
        XbcNode* ext2 = back->GetNode("ExtData");
        ASSERT_EQ(ext2 != nullptr, ext);
        if (ext)
        {
            modeltest::Bytes a, b;
            // Each node is written out as a file of its own before the bytes are compared. That
            // leaves the surrounding file out of the comparison and still covers values, child
            // nodes and data block together.
            ASSERT_TRUE(modeltest::SaveBytes(XbcFileWrite(*node->GetNode("ExtData")), a));
            ASSERT_TRUE(modeltest::SaveBytes(XbcFileWrite(*ext2), b));
            EXPECT_EQ(a, b);
        }
        // And the saved file loads back as the same mesh.
        REF<_FrameMesh> again(new _FrameMesh(&d.device()));
        // The read-back file goes through the same two steps as a file from the fixture, header
        // first and buffers second. Its position floats are then compared with those of the mesh
        // that was saved.
        ASSERT_EQ(again->Load(back, "again", 0), 1);
        ASSERT_EQ(again->RestoreResource(), 1);
        EXPECT_EQ(again->m_Mesh.Position.VertexCount, 4u);
        EXPECT_EQ(again->m_Track.GetKeyCount(), 1u);
        EXPECT_EQ(meshtest::BufferFloats(again->m_Mesh.Position.Slots[0].p),
                  meshtest::BufferFloats(mesh->m_Mesh.Position.Slots[0].p));
    }
}

TEST_F(FrameMesh, AHeaderClaimingMoreMaterialsThanItHoldsLoadsNothingAndAMeshCutShortKeepsOneSubset)
{
    // The count says 100 while the node holds a single material. The full read must give up before
    // it makes any buffer, which is why size and slots are checked besides the result.
    FrameSpec claims;
    // More than the node has children: the count cannot be true.
    claims.first = [](XbcNodeWriter& w) { w.SetValueDW("MtlCount", 100); };
    node = frametest::FrameNode(claims);
    REF<_FrameMesh> mesh(new _FrameMesh(&d.device()));
    // The result of the header load is not asserted; what the test fixes is that the full read of
    // the kept node refuses.
    mesh->Load(node, "claims.kms", 0);
    EXPECT_EQ(mesh->RestoreResource(), 0);
    EXPECT_EQ(mesh->GetResSize(), 0);
    EXPECT_TRUE(mesh->m_Mesh.Position.Slots.empty());

    // No materials, and a primitive type of the wrong kind stops the read
    // before the counts: still one subset, as the saved form has once loaded.
    FrameSpec cut;
    // With no subsets the fixture writes a material count of 0 and no material nodes. The string
    // under "PType" is put in first, so it is met by a read that expects another type. Loaded
    // still has to succeed: this stop is a short mesh, not a failed load.
    cut.subsets.clear();
    cut.first = [](XbcNodeWriter& w) { w.SetValueS("PType", "lines"); };
    mesh = Loaded(cut);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->m_Mesh.GetMaterialCount(), 1u);
    XbcFileWrite saved;
    ASSERT_EQ(mesh->Save(&saved), 1);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    ASSERT_TRUE(back);
    REF<_FrameMesh> again(new _FrameMesh(&d.device()));
    ASSERT_EQ(again->Load(back, "again", 0), 1);
    ASSERT_EQ(again->RestoreResource(), 1);
    // Compared with the first mesh rather than with fixed numbers, since the point is that saving
    // and loading reaches a stable form. A subset supplied by the load must not be added a second
    // time when it is read back.
    EXPECT_EQ(again->m_Mesh.GetMaterialCount(), mesh->m_Mesh.GetMaterialCount());
    EXPECT_EQ(again->m_Mesh.Position.VertexCount, mesh->m_Mesh.Position.VertexCount);
}

// An empty index list makes the fixture leave out the index node, and the subset range is 0 long,
// so the count has to come from the vertices: 6 vertices as a triangle list give 2 primitives. The
// call is the plain draw, not the indexed one.
TEST_F(FrameMesh, AMeshWithoutIndicesIsOneCallOverItsVerticesEachPass)
{
    FrameSpec s;
    s.positions = {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 2, 0, 0, 2, 1, 0}};
    s.indices.clear();
    s.subsets = {0};
    REF<_FrameMesh> mesh = Loaded(s);
    ASSERT_TRUE(mesh);
    k3d::_RenderArgument arg;
    ASSERT_EQ(Draw(*mesh, arg), 1);
    const auto draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u); // the default effect has one pass
    EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
}

TEST_F(FrameMesh, SubsetsPastTheMaterialsOrTheCallersSetDrawNothing)
{
    FrameSpec s;
    // Two subsets of one triangle each. Valid numbers are 0 and 1, so subset 2 below is the first
    // one past the end.
    s.subsets = {3, 3};
    REF<_FrameMesh> mesh = Loaded(s);
    ASSERT_TRUE(mesh);
    k3d::_RenderArgument arg;
    arg.Subset = 2;
    EXPECT_EQ(Draw(*mesh, arg), 0);
    EXPECT_TRUE(Draws(d).empty());

    // A set passed by the caller has its own limit. Subset 1 exists in the mesh, but this set
    // holds one material, so the draw is refused instead of reading past the set. With the full
    // set the same subset draws from index 3, one triangle.
    k3d::_MtlSet small;
    small.Build(&d.device(), mesh->m_Mesh.Materials.data(), 1);
    arg.Subset = 1;
    EXPECT_EQ(Draw(*mesh, arg, &small), 0);
    EXPECT_TRUE(Draws(d).empty());
    k3d::_MtlSet full;
    full.Build(&d.device(), mesh->m_Mesh.Materials);
    ASSERT_EQ(Draw(*mesh, arg, &full), 1);
    const auto draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].startIndex, 3u);
    EXPECT_EQ(draws[0].primitiveCount, 1u);
}

TEST_F(FrameMesh, ATextureStillLoadingSkipsTheSubsetUnlessTexturesAreOff)
{
    REF<_FrameMesh> mesh = Loaded(FrameSpec{});
    ASSERT_TRUE(mesh);
    // A texture object with nothing loaded into it. With background loading on, the draw finds it
    // unready, counts it as pending on the device and returns 0, so the caller can try again in a
    // later frame.
    REF<k3d::_Texture> texture(new k3d::_Texture(&d.device()));
    mesh->m_Mesh.Materials[0].set_Texture(texture, 0);
    d.device().m_dwBackgroundLoading = 1;
    k3d::_RenderArgument arg;
    EXPECT_EQ(Draw(*mesh, arg), 0);
    EXPECT_TRUE(Draws(d).empty());
    EXPECT_EQ(d.device().m_dwTexturePending, 1u);

    // The material's textures are not bound: nothing becomes pending.
    arg.Flags = k3d::_RenderArgument::kNoTextures;
    // The refused draw left the count at 1; without this reset the check for 0 below would see the
    // old value.
    d.device().m_dwTexturePending = 0;
    EXPECT_EQ(Draw(*mesh, arg), 1);
    EXPECT_EQ(Draws(d).size(), 1u);
    EXPECT_EQ(d.device().m_dwTexturePending, 0u);

    // Without background loading the texture is loaded (or not) at once
    // and the subset drawn.
    d.device().m_dwBackgroundLoading = 0;
    // Clears kNoTextures again, so this draw does go through the material's texture and differs
    // from the first one in the loading mode alone.
    arg.Flags = 0;
    EXPECT_EQ(Draw(*mesh, arg), 1);
    d.device().m_dwTexturePending = 0;
}

TEST_F(FrameMesh, TheHardwarePathBindsTheTwoKeysAroundTheTimeAndTheTweenFactor)
{
    REF<_FrameMesh> mesh = Loaded(TwoKeys());
    ASSERT_TRUE(mesh);
    k3d::_Technique* tween = TechniqueOf(d.device(), k3d::MODEL_FLAG_TWEEN);
    ASSERT_NE(tween, nullptr);
    // Bit 1 stands for usage index 1, the second position. The entry m_byStream[...][1] read below
    // has a meaning only when the technique declares that input.
    ASSERT_TRUE(tween->m_dwUsageIndexMask[D3DDECLUSAGE_POSITION] & 2u);
    const UINT s0 = tween->m_byStream[D3DDECLUSAGE_POSITION][0];
    const UINT s1 = tween->m_byStream[D3DDECLUSAGE_POSITION][1];
    IDirect3DVertexBuffer9* key0 = mesh->m_Mesh.Position.Slots[0].p;
    IDirect3DVertexBuffer9* key1 = mesh->m_Mesh.Position.Slots[1].p;
    struct Case
    {
        int64_t time;
        const void *at0, *at1;
        float fraction;
    };
    // Time 25 lies between the keys at 0 and 100, so the two buffers are bound in order with a
    // factor of 25 / 100 = 0.25. Exactly on a key both streams get that key's buffer; blending a
    // key with itself gives the key whatever the factor is, so -1 marks the factor as not checked.
    const Case cases[] = {{25, key0, key1, 0.25f}, {0, key0, key0, -1}, {100, key1, key1, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        k3d::_RenderArgument arg;
        arg.Time.m_AniTime = c.time;
        ASSERT_EQ(Draw(*mesh, arg), 1);
        const auto draws = Draws(d);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].kind, D3D9_CALL_DRAW_INDEXED);
        EXPECT_EQ(StreamOf(draws[0], s0), c.at0);
        EXPECT_EQ(StreamOf(draws[0], s1), c.at1);
        if (c.fraction >= 0)
        {
            EXPECT_FLOAT_EQ(d.device().GetStateMachine()->m_fTweenFactor, c.fraction);
        }
    }
}

// Expects the draw to read the stream's Current buffer, which holds the blended result, and
// neither of the two key buffers. At time 25 the z values go from 0 towards 4 by a quarter and
// become 1.
TEST_F(FrameMesh, TheSoftwarePathBlendsOnTheProcessorAndBindsIndexZeroOnly)
{
    REF<_FrameMesh> mesh = Loaded(TwoKeys());
    ASSERT_TRUE(mesh);
    k3d::_Technique* plain = TechniqueOf(d.device(), 0);
    ASSERT_NE(plain, nullptr);
    k3d::_RenderArgument arg;
    arg.Time.m_AniTime = 25;
    arg.Flags = k3d::_RenderArgument::kSoftVertex;
    ASSERT_EQ(Draw(*mesh, arg), 1);
    const auto draws = Draws(d);
    ASSERT_EQ(draws.size(), 1u);
    auto* bound = (IDirect3DVertexBuffer9*)StreamOf(draws[0], plain->m_byStream[D3DDECLUSAGE_POSITION][0]);
    ASSERT_NE(bound, nullptr);
    EXPECT_NE(bound, mesh->m_Mesh.Position.Slots[0].p);
    EXPECT_NE(bound, mesh->m_Mesh.Position.Slots[1].p);
    EXPECT_EQ(bound, mesh->m_Mesh.Position.Current.p);
    // Three floats a vertex, so index 2 is the z of vertex 0, 3 the x of vertex 1 and 11 the z of
    // vertex 3. The x value shows that a component equal in both keys comes through unchanged.
    const std::vector<float> blended = meshtest::BufferFloats(bound);
    ASSERT_GE(blended.size(), 12u);
    EXPECT_FLOAT_EQ(blended[2], 1.0f);  // z of vertex 0 a quarter of the way
    EXPECT_FLOAT_EQ(blended[3], 1.0f);  // x of vertex 1
    EXPECT_FLOAT_EQ(blended[11], 1.0f); // z of vertex 3
    const void* normal = StreamOf(draws[0], plain->m_byStream[D3DDECLUSAGE_NORMAL][0]);
    // The normal stream is checked only if the plain technique reads normals; otherwise the draw
    // has no reason to bind one.
    if (plain->m_dwUsageIndexMask[D3DDECLUSAGE_NORMAL] & 1u)
    {
        ASSERT_NE(normal, nullptr);
        EXPECT_EQ(normal, mesh->m_Mesh.Normal.Current.p);
    }

    // The load option sends every draw down the same path.
    FrameSpec s = TwoKeys();
    node = frametest::FrameNode(s);
    REF<_FrameMesh> soft(new _FrameMesh(&d.device()));
    ASSERT_EQ(soft->Load(node, "soft", kSoftwareVertexOption | D3DXMESH_VB_SYSTEMMEM), 1);
    ASSERT_EQ(soft->RestoreResource(), 1);
    // With the flag cleared, the mesh's load option is the one thing left that can choose the
    // software path. The time is still 25 from above.
    arg.Flags = 0;
    ASSERT_EQ(Draw(*soft, arg), 1);
    EXPECT_EQ(StreamOf(Draws(d)[0], plain->m_byStream[D3DDECLUSAGE_POSITION][0]),
              soft->m_Mesh.Position.Current.p);
}

TEST_F(FrameMesh, VerticesOfOneComponentIntoTheCallersArray)
{
    REF<_FrameMesh> mesh = Loaded(TwoKeys());
    ASSERT_TRUE(mesh);
    k3d::TimeTick t;
    t.m_AniTime = 50;
    // Room for two vertices. The range is first to one past last: 1 to 3 writes vertices 1 and 2
    // and fills the six floats exactly. At time 50 their z is half of 4, which gives (1,0,2) and
    // (0,1,2).
    std::vector<float> out(6, -1.0f);
    ASSERT_EQ(mesh->CalcVertex(out.data(), 1, 3, kCalcPosition, t, 0), 1);
    EXPECT_EQ(out, (std::vector<float>{1, 0, 2, 0, 1, 2}));
    ASSERT_EQ(mesh->CalcVertex(out.data(), 0, 2, kCalcNormal, t, 0), 1);
    EXPECT_NEAR(out[2], -1.0f, 1e-3f); // normalised
    EXPECT_EQ(mesh->CalcVertex(out.data(), 0, 2, 0x4, t, 0), 0);
    // One array holds one component, so asking for two at once is refused here. The overload
    // without an array takes both, because each stream has a buffer of its own to write to.
    EXPECT_EQ(mesh->CalcVertex(out.data(), 0, 2, kCalcPosition | kCalcNormal, t, 0), 0);
    // Into the streams' own buffers.
    ASSERT_EQ(mesh->CalcVertex(kCalcPosition | kCalcNormal, t, 0), 1);
    const std::vector<float> own = meshtest::BufferFloats(mesh->m_Mesh.Position.Current.p);
    ASSERT_GE(own.size(), 3u);
    EXPECT_FLOAT_EQ(own[2], 2.0f);
}

// Building in code replaces the loaded content: 2 triangles give 6 indices, and the name and the
// kept node are dropped. Had the node stayed, a restore after deleting would bring back the old
// file's mesh in place of the built one.
TEST_F(FrameMesh, AMeshBuiltInCodeForgetsItsFile)
{
    REF<_FrameMesh> mesh = Loaded(FrameSpec{});
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->CreateStaticMesh(2, D3DPT_TRIANGLELIST, 4, D3DFVF_XYZ | D3DFVF_NORMAL, 0), 1);
    EXPECT_STREQ(mesh->GetName(), "");
    EXPECT_EQ(mesh->m_pSource.get(), nullptr);
    EXPECT_EQ(mesh->m_Mesh.IndexCount, 6u);
    EXPECT_EQ(mesh->m_Mesh.Normal.VertexCount, 4u);
    mesh->DeleteResource();
    EXPECT_EQ(mesh->RestoreResource(), 0); // nothing to restore from
}

TEST_F(FrameMesh, TheSoftParticleDepthIsBoundOnlyWhenTheDevicesHandleIsEnabled)
{
    REF<_FrameMesh> mesh = Loaded(FrameSpec{});
    ASSERT_TRUE(mesh);
    k3d::SoftParticleHandle* soft = d.device().GetSoftParticleHandle();
    ASSERT_NE(soft, nullptr);
    // Comes before the depth map is asked for, since the test needs an existing map to tell "not
    // bound" from "nothing to bind".
    soft->Init();
    ASSERT_NE(soft->get_DepthMap(), nullptr);
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled);
        d.device().m_bSoftParticle = enabled ? 1 : 0;
        k3d::_RenderArgument arg;
        ASSERT_EQ(Draw(*mesh, arg), 1);
        // The log shows whether this draw set stage 14, and the state machine shows what is there
        // afterwards. Both are checked, so a texture left over from elsewhere would not pass as
        // bound by the draw.
        bool bound = false;
        for (const D3D9NullCall& c : d.log())
            if (c.kind == D3D9_CALL_SET_TEXTURE && c.stage == 14)
                bound = true;
        EXPECT_EQ(bound, enabled);
        EXPECT_EQ(d.device().GetStateMachine()->get_Texture(14),
                  enabled ? static_cast<VIUnknown*>(soft->get_DepthMap()->get_Texture()) : nullptr);
        // Empties the stage after each round, so that neither the next round nor the tests' end
        // finds the depth texture still bound.
        d.device().set_Texture(14, nullptr);
    }
    d.device().m_bSoftParticle = 0;
}

TEST_F(FrameMesh, AD3DXMeshOfSeventyThousandVerticesBecomesAFrameMeshWith32BitIndices)
{
    // More vertices than a 16-bit index can address, although the source is created without the
    // 32-bit option and so has 16-bit indices. The conversion has to choose the wider format from
    // the vertex count and widen the indices it copies.
    constexpr DWORD kVertices = 70000, kFaces = 2;
    const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2;
    ID3DXMesh* source = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(kFaces, kVertices, 0, fvf, d.d3d(), &source), D3D_OK);
    ASSERT_EQ(source->GetNumBytesPerVertex(), 12u + 12 + 4 + 16);
    void* data = nullptr;
    ASSERT_EQ(source->LockVertexBuffer(0, &data), D3D_OK);
    auto* bytes = static_cast<uint8_t*>(data);
    for (DWORD v = 0; v < kVertices; ++v)
    {
        // Eleven floats make the 44-byte record: position 0 to 2, normal 3 to 5, colour 6, first
        // texture coordinates 7 and 8, second set 9 and 10. The divisions are on integers, so
        // vertex 12345 gets x = 45 and y = 12, and the ranges are 0 to 99, 0 to 69 and -6 to 0,
        // which is the box expected below.
        float record[11] = {float(v % 100), float(v / 1000), -float(v % 7), 0, 1, 0, 0, 0.5f, 0.25f, 9, 9};
        const uint32_t colour = 0xFF000000u | v;
        // Slot 6 receives the colour's bits, not its value as a float. The vertex number fits in
        // the low 24 bits, so it marks each vertex and leaves the alpha at FF.
        std::memcpy(record + 6, &colour, 4);
        std::memcpy(bytes + size_t(v) * 44, record, 44);
    }
    source->UnlockVertexBuffer();
    ASSERT_EQ(source->LockIndexBuffer(0, &data), D3D_OK);
    // The last index is the largest 16-bit value. Widened as unsigned it stays 65535; a sign
    // extension would turn it into 0xFFFFFFFF.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 65535};
    std::memcpy(data, indices, sizeof indices);
    source->UnlockIndexBuffer();

    REF<_FrameMesh> mesh = D3DXMesh2FrameMesh(&d.device(), source, 0);
    // Released before the result is examined, so the checks that follow also show that the frame
    // mesh has its own copies of the vertices and indices.
    source->Release();
    ASSERT_TRUE(mesh);
    _Mesh& m = mesh->m_Mesh;
    EXPECT_TRUE(mesh->GetOptions() & D3DXMESH_32BIT);
    EXPECT_EQ(m.Position.VertexCount, kVertices);
    EXPECT_EQ(m.Texture0.Stride, 8u);
    const std::vector<float> positions = meshtest::BufferFloats(m.Position.Slots[0].p);
    ASSERT_EQ(positions.size(), size_t(kVertices) * 3);
    EXPECT_EQ(positions[12345 * 3 + 0], 45.0f);
    EXPECT_EQ(positions[12345 * 3 + 1], 12.0f);
    const std::vector<float> normals = meshtest::BufferFloats(m.Normal.Slots[0].p);
    EXPECT_EQ(normals[5 * 3 + 1], 1.0f);
    // Read as bytes because the colours are bit patterns. Vertex 69999 is the last one, so a copy
    // that stopped at 65536 vertices would show here.
    const modeltest::Bytes colours = meshtest::BufferBytes(m.Diffuse.Slots[0].p);
    uint32_t c = 0;
    std::memcpy(&c, colours.data() + 4 * 69999, 4);
    EXPECT_EQ(c, 0xFF000000u | 69999u);
    const std::vector<float> uv = meshtest::BufferFloats(m.Texture0.Slots[0].p);
    EXPECT_EQ(uv[2 * 7 + 0], 0.5f);
    EXPECT_EQ(uv[2 * 7 + 1], 0.25f);
    const modeltest::Bytes index = meshtest::BufferBytes(m.Index.IndexBuffer.p);
    // Six indices of 4 bytes; the last one starts at byte 20.
    ASSERT_EQ(index.size(), 6u * 4);
    uint32_t last = 0;
    std::memcpy(&last, index.data() + 20, 4);
    EXPECT_EQ(last, 65535u);
    EXPECT_EQ(m.BoundBox.min, K3Vector3(0, 0, -6));
    EXPECT_EQ(m.BoundBox.max, K3Vector3(99, 69, 0));
    const k3d::MtlDesc& mtl = m.Materials[0].Mtl;
    EXPECT_EQ(mtl.Power, 30.0f);
    EXPECT_EQ(mtl.Emissive.a, 1.0f);
    EXPECT_EQ(mtl.Emissive.r, 0.0f);
    EXPECT_EQ(mtl.Specular.g, 1.0f);
    EXPECT_EQ(mtl.dwTextureStage, 1u);
    EXPECT_EQ(SubsetIndexCount(m.Materials[0]), 6u);

    // Creation is refused for zero faces and for a vertex format without a position. The out
    // pointer must stay null in both cases, so a caller has nothing to release.
    ID3DXMesh* none = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(0, 3, 0, fvf, d.d3d(), &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, 0, D3DFVF_NORMAL, d.d3d(), &none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(D3DXMesh2FrameMesh(nullptr, source, 0));
    EXPECT_FALSE(D3DXMesh2FrameMesh(&d.device(), nullptr, 0));
}
