// The frame model on the null device: its mesh and materials, the entries
// it queues and the order of their subsets, its debug boxes, the box of
// vertex-shader constants, billboard subsets, the track it answers, the
// extension node, and a frame of 10,000 models queued without the heap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "allocwatch.h"
#include "framefixture.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "scenefixture.h"
#include "model/framemodel.h"
#include "model/pipeentry.h"

using namespace k3d::model;
using frametest::FrameSpec;
using k3d::_RenderArgument;

namespace
{
// A frame model that records its debug boxes.
class BoxedModel : public _FrameModel
{
public:
    // One colour for each box, in the order of the calls. Tests clear it between cases.
    std::vector<D3DCOLOR> boxes;

protected:
    // Takes the place of the drawing itself: the colour is recorded and 1 returned as for a box
    // that was drawn, so the model carries on as usual and no box geometry reaches the device's
    // log.
    int DrawBox(k3d::_Device*, const K3Box3&, const K3Matrix4&, D3DCOLOR colour) override
    {
        boxes.push_back(colour);
        return 1;
    }
};

D3DXMATRIX At(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

class FrameModel : public modeltest::PipeScene
{
protected:
    // Makes a mesh that is loaded and restored. The checks are EXPECT and not ASSERT because
    // googletest's fatal assertions need a function returning void; after a failure the mesh is
    // still returned and the test goes on with it.
    REF<_FrameMesh> Mesh(const FrameSpec& spec)
    {
        REF<XbcFile> node = frametest::FrameNode(spec);
        REF<_FrameMesh> mesh = _HlpCreateFrameMesh(&dev());
        EXPECT_EQ(mesh->Load(node, "frame.kms", 0), 1);
        EXPECT_EQ(mesh->RestoreResource(), 1);
        return mesh;
    }
    // Lists the subsets in queue order, before any submitting. The cast is not checked at run
    // time, so this is for tests in which the queue holds nothing but _RenderPipeEntry atoms.
    std::vector<uint32_t> QueuedSubsets()
    {
        std::vector<uint32_t> out;
        for (k3d::_RenderAtom* a : pipe->GetAtoms())
            out.push_back(static_cast<k3d::_RenderPipeEntry*>(a)->m_Argument.Subset);
        return out;
    }
};
} // namespace

TEST_F(FrameModel, AFrameFileLoadedAsTheLoaderWillAnswersTheRenderAbleIdAndMeshesAreShared)
{
    REF<_FrameMesh> mesh = Mesh(FrameSpec{});
    REF<_FrameModel> a = _HlpCreateFrameModel();
    REF<_FrameModel> b = _HlpCreateFrameModel();
    EXPECT_EQ(a->set_Model(mesh), mesh.get());
    EXPECT_EQ(b->set_Model(mesh), mesh.get());
    EXPECT_EQ(a->get_Model(), b->get_Model());
    // AddRef returns the new count, which makes it a way to read the sharing: two models that had
    // copied the mesh would leave it lower. The Release after it takes the probe's reference away
    // again.
    EXPECT_EQ(mesh->AddRef(), 4); // the test's, two models', this one
    mesh->Release();

    void* out = nullptr;
    ASSERT_EQ(a->QueryInterface(k3d::IID_RenderAble, &out), 1);
    REF<k3d::_RenderAble> renderable(static_cast<k3d::_RenderAble*>(out));
    EXPECT_EQ(renderable->get_Mesh(0), &mesh->m_Mesh);
    // The part number 7 does not exist, yet the count is that of the single mesh: the part is
    // ignored here. The material number below is checked, and 1 gives null.
    EXPECT_EQ(renderable->get_VertexCount(7), 4u);
    EXPECT_EQ(renderable->get_MtlCount(0), 1u);
    EXPECT_EQ(renderable->get_SharedMtl(0, 0), &mesh->m_Mesh.Materials[0]);
    EXPECT_EQ(renderable->get_SharedMtl(0, 1), nullptr);
    // The model answers with a material of its own set, not with the one in the shared mesh, so
    // changing it on one model does not reach the others that use the mesh.
    EXPECT_NE(renderable->get_Mtl(0, 0), static_cast<k3d::_MtlAtom*>(&mesh->m_Mesh.Materials[0]));
    ASSERT_EQ(a->QueryInterface(IID_FrameModel, &out), 1);
    EXPECT_EQ(out, a.get());
    a->Release();

    // Null keeps the mesh.
    EXPECT_EQ(a->set_Model(nullptr), nullptr);
    EXPECT_EQ(a->get_Model(), mesh.get());
    // After the cleanup the model has no mesh, and the calls must cope with that: restoring counts
    // as done, the box is the empty one and rendering returns 0 without queueing.
    a->FinalCleanup();
    EXPECT_EQ(a->get_Mesh(0), nullptr);
    EXPECT_EQ(a->RestoreObjects(), 1);
    EXPECT_EQ(a->get_BoundBox().min, K3RadiusBox3::EMPTYBOX.min);
    _RenderArgument arg;
    EXPECT_EQ(a->PipeRender(&dev(), K3Matrix4::IDENTITY, arg), 0);
}

TEST_F(FrameModel, SubsetsWithIndicesAreQueuedLastFirstWithTheirKeysAndOneDepth)
{
    // The middle subset has no indices and must not be queued, which leaves 2 and 0, last first.
    // The fixture gives each material the order 0x87 before this callback sets the priority to i +
    // 1, so the keys become 0x83 for subset 2 and 0x81 for subset 0.
    FrameSpec s;
    s.subsets = {3, 0, 3};
    s.material = [](k3d::_SharedMtlAtom& atom, size_t i) { atom.Mtl.set_Priority(DWORD(i + 1)); };
    REF<_FrameModel> model = _HlpCreateFrameModel();
    model->set_Model(Mesh(s));
    _RenderArgument arg;
    ASSERT_EQ(model->PipeRender(&dev(), K3Matrix4(At(0, 0, 5)), arg), 1);
    EXPECT_EQ(QueuedSubsets(), (std::vector<uint32_t>{2, 0}));
    const auto& atoms = pipe->GetAtoms();
    EXPECT_EQ(atoms[0]->m_dwKey, 0x83u);
    EXPECT_EQ(atoms[1]->m_dwKey, 0x81u);
    EXPECT_FLOAT_EQ(atoms[0]->m_fDistance, 15.0f);
    EXPECT_FLOAT_EQ(atoms[1]->m_fDistance, 15.0f);
    EXPECT_EQ(static_cast<k3d::_RenderPipeEntry*>(atoms[0])->m_Argument.Part, 0u);

    // Drawn by the pipe: one draw per entry with the subset's range.
    d.ClearLog();
    // Subset 2 starts at index 3 + 0 = 3 and subset 0 at index 0, so the starts come out as 3, 0
    // in the order of the queue.
    pipe->SubmitPipe();
    std::vector<UINT> starts;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
            starts.push_back(c.startIndex);
    EXPECT_EQ(starts, (std::vector<UINT>{3, 0}));
    // Empties the queue, so that the check at the end can show that ImmediateRender queued
    // nothing.
    pipe->Reset();

    // Drawn at once: first to last.
    d.ClearLog();
    ASSERT_EQ(model->ImmediateRender(&dev(), K3Matrix4(At(0, 0, 5)), arg), 1);
    starts.clear();
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_DRAW_INDEXED)
            starts.push_back(c.startIndex);
    EXPECT_EQ(starts, (std::vector<UINT>{0, 3}));
    EXPECT_TRUE(pipe->GetAtoms().empty());
}

TEST_F(FrameModel, TheBoxIsDrawnRedWhenTestedAndMagentaWhenNot)
{
    REF<BoxedModel> model(new BoxedModel);
    model->set_Model(Mesh(FrameSpec{}));
    struct Case
    {
        uint32_t flags;
        D3DXMATRIX world;
        int visibility;
        std::vector<D3DCOLOR> boxes;
        size_t queued;
    };
    const uint32_t box = _RenderArgument::kDrawBox;
    // The columns give flags, place, returned visibility, box colours and entries queued. The unit
    // box at x = -20.5 reaches to -19.5 and is still visible. Outside the view there is neither
    // box nor entry, but with the test turned off the same place returns 2 and is queued. With
    // kBoxesOnly the visibility is still reported while nothing is queued.
    const Case cases[] = {
        {box, At(0, 0, 5), 1, {0xFFFF0000}, 1},      // fully inside: still red
        {box, At(-20.5f, 0, 5), 1, {0xFFFF0000}, 1}, // across the left side
        {box, At(0, 0, -40), 0, {}, 0},
        {box | _RenderArgument::kNoFrustumTest, At(0, 0, -40), 2, {0xFFFF00FF}, 1},
        {box | _RenderArgument::kBoxesOnly, At(0, 0, 5), 1, {0xFFFF0000}, 0},
    };
    for (const Case& c : cases)
    {
        model->boxes.clear();
        _RenderArgument arg;
        arg.Flags = c.flags;
        EXPECT_EQ(model->PipeRender(&dev(), K3Matrix4(c.world), arg), c.visibility);
        EXPECT_EQ(model->boxes, c.boxes);
        EXPECT_EQ(pipe->GetAtoms().size(), c.queued);
        pipe->Reset();
    }
    model->boxes.clear();
    // The colour is passed with alpha 0 and arrives with alpha FF, so a plain RGB value draws an
    // opaque box.
    model->RenderBoundBox(&dev(), K3Matrix4(At(0, 0, 5)), k3d::TimeTick{}, 0x00102030);
    EXPECT_EQ(model->boxes, std::vector<D3DCOLOR>{0xFF102030});
}

TEST_F(FrameModel, VertexShaderConstantsGiveTheBoxAndReachTheMesh)
{
    REF<_FrameModel> model = _HlpCreateFrameModel();
    REF<_FrameMesh> mesh = Mesh(FrameSpec{});
    model->set_Model(mesh);
    // Two registers of four floats, for register 10 onwards. The first three of each are taken as
    // points, (0,0,0) and (1,2,3), and the box around them is widened by 0.01 on each side. The
    // centre stays the midpoint (0.5, 1, 1.5), and the radius is the length of the widened half
    // sizes (0.51, 1.01, 1.51).
    const float vectors[] = {0, 0, 0, 1, 1, 2, 3, 1};
    model->SetVSConstants(vectors, 2, 10);
    const K3RadiusBox3& b = model->get_BoundBox();
    EXPECT_NEAR(b.min.x, -0.01f, 1e-6f);
    EXPECT_NEAR(b.min.z, -0.01f, 1e-6f);
    EXPECT_NEAR(b.max.x, 1.01f, 1e-6f);
    EXPECT_NEAR(b.max.y, 2.01f, 1e-6f);
    EXPECT_NEAR(b.max.z, 3.01f, 1e-6f);
    EXPECT_NEAR(b.center.x, 0.5f, 1e-6f);
    EXPECT_NEAR(b.center.y, 1.0f, 1e-6f);
    EXPECT_NEAR(b.center.z, 1.5f, 1e-6f);
    EXPECT_NEAR(b.radius, std::sqrt(0.51f * 0.51f + 1.01f * 1.01f + 1.51f * 1.51f), 1e-5f);

    _RenderArgument arg;
    d.ClearLog();
    // The draw passes the constants on to the mesh, which uploads both registers from 10 on and
    // then has none pending, so a later draw of this shared mesh by another model does not inherit
    // them. The device also receives the model's box, not the mesh's.
    ASSERT_EQ(model->DrawSubset(&dev(), K3Matrix4::IDENTITY, arg), 1);
    bool uploaded = false;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_VS_CONSTANT_F && c.index == 10 && c.count == 2)
            uploaded = true;
    EXPECT_TRUE(uploaded);
    EXPECT_FALSE(mesh->HasPendingVSConstants());
    EXPECT_EQ(dev().m_vBindBoxMax.z, b.max.z);

    // A null array takes the constants away again, and the box returns to the one stored in the
    // mesh.
    model->SetVSConstants(nullptr, 0, 0);
    EXPECT_EQ(model->get_BoundBox().max, mesh->m_Mesh.BoundBox.max);
}

TEST_F(FrameModel, ABillboardSubsetFacesTheCameraScaledByTheWorldAtItsTranslation)
{
    // Placed off the axes and above the target, so the full camera rotation has a tilt that the
    // horizontal one lacks; looking straight along z the two subsets could not be told apart.
    camera->SetPosLookAtUp({3, 4, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    FrameSpec s;
    s.subsets = {3, 3};
    s.material = [](k3d::_SharedMtlAtom& atom, size_t i) { atom.Mtl.set_FaceStyle(DWORD(i + 1)); };
    REF<_FrameModel> model = _HlpCreateFrameModel();
    model->set_Model(Mesh(s));
    D3DXMATRIX world;
    D3DXMatrixScaling(&world, 2, 2, 2);
    world._41 = 1;
    world._42 = 2;
    world._43 = 3;
    _RenderArgument arg;
    ASSERT_GT(model->PipeRender(&dev(), K3Matrix4(world), arg), 0);
    ASSERT_EQ(QueuedSubsets(), (std::vector<uint32_t>{1, 0}));
    // The queue is last first, so entry 1 is subset 0 with face style 1, and entry 0 is subset 1
    // with face style 2.
    const K3Matrix4& facing = static_cast<k3d::_RenderPipeEntry*>(pipe->GetAtoms()[1])->m_World;
    const K3Matrix4& upright = static_cast<k3d::_RenderPipeEntry*>(pipe->GetAtoms()[0])->m_World;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
        {
            // The model's own rotation part is replaced by the camera's, times the world's scale
            // of 2. The translation (1, 2, 3) is taken over unscaled.
            EXPECT_NEAR(facing.m[r][c], 2 * camera->m_matInvView.m[r][c], 1e-5f) << r << c;
            EXPECT_NEAR(upright.m[r][c], 2 * camera->m_matHorizontal.m[r][c], 1e-5f) << r << c;
        }
    EXPECT_EQ(facing._41, 1.0f);
    EXPECT_EQ(facing._42, 2.0f);
    EXPECT_EQ(facing._43, 3.0f);
    EXPECT_EQ(upright._43, 3.0f);
    EXPECT_NEAR(upright._12, 0.0f, 1e-6f); // upright: no tilt of the x axis
}

TEST_F(FrameModel, TheTrackMatrixIsRebuiltFromTheTracksTransform)
{
    FrameSpec s;
    s.track = {modeltest::TrackKey(0.4f, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, 1), 9.0f),
               modeltest::TrackKey(1.2f, D3DXVECTOR3(5, 6, 7), D3DXVECTOR3(2, 1, 1), 3.0f)};
    REF<_FrameModel> model = _HlpCreateFrameModel();
    TrackNode out{};
    // Without a mesh there is no track to ask, and the answer is 0.
    EXPECT_EQ(model->GetTrackMatrix(out, k3d::TimeTick{}), 0);
    REF<_FrameMesh> mesh = Mesh(s);
    model->set_Model(mesh);
    k3d::TimeTick t;
    t.m_AniTime = 50;
    ASSERT_EQ(model->GetTrackMatrix(out, t), 1);
    TrackNode expected{};
    // The mesh's track gives position, rotation and scale for the same time, and the matrix is
    // composed from them here independently. The null arguments leave the scaling and rotation
    // centres at the origin. The fixture puts the keys at times 0 and 100, so at 50 the x position
    // is (1 + 5) / 2 = 3.
    ASSERT_EQ(mesh->m_Track.GetPosQuaScale(expected, 50), 1);
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &expected.Scale, nullptr, &expected.Rotation,
                             &expected.Position);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(out.Matrix.m[i / 4][i % 4], m.m[i / 4][i % 4]);
    EXPECT_FLOAT_EQ(out.Matrix._41, 3.0f); // half way between the keys
}

TEST_F(FrameModel, AskingForExtensionDataMakesAnEmptyNodeTheMeshThenSaves)
{
    REF<_FrameMesh> mesh = Mesh(FrameSpec{});
    REF<_FrameModel> model = _HlpCreateFrameModel();
    model->set_Model(mesh);
    ASSERT_EQ(mesh->get_ExtendData(), nullptr);
    // Asking has a side effect: the mesh had no extension node, and the call creates one in it.
    // Another part number returns the same node, and from then on saving the mesh writes an
    // "ExtData" child even though it has no data.
    XbcNode* ext = model->get_ExtendData(0);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(model->get_ExtendData(3), ext);
    XbcFileWrite saved;
    mesh->Save(&saved);
    REF<XbcFile> back = modeltest::ReadBack(saved);
    ASSERT_TRUE(back);
    XbcNode* child = back->GetNode("ExtData");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->m_data.Length(), 0u);
}

TEST_F(FrameModel, TenThousandModelsAFrameTakeNothingFromTheHeapOnceThePoolHasItsChunks)
{
    if (!modeltest::AllocWatch::Available())
        GTEST_SKIP() << "no allocation hook in this build";
    // Mesh, models and world matrix are made before the counting starts, so the watched frame
    // contains nothing but the PipeRender calls.
    REF<_FrameMesh> mesh = Mesh(FrameSpec{});
    std::vector<REF<_FrameModel>> models;
    for (int i = 0; i < 10000; ++i)
    {
        models.push_back(_HlpCreateFrameModel());
        models.back()->set_Model(mesh);
    }
    const K3Matrix4 world(At(0, 0, 5));
    auto frame = [&]
    {
        _RenderArgument arg;
        for (auto& m : models)
            m->PipeRender(&dev(), world, arg);
    };
    frame(); // the pool's chunks and the pipe's capacity
    EXPECT_EQ(pipe->GetAtoms().size(), 10000u);
    // Empties the queue between the frames. The second frame then needs as many entries as the
    // first, and these must come from the memory already held.
    pipe->Reset();
    size_t allocations = 0;
    {
        // The watch has a scope of its own and is read before it closes. The checks stand outside,
        // because googletest may allocate while it evaluates or reports them, and that would be
        // counted as well.
        modeltest::AllocWatch watch;
        frame();
        allocations = watch.Count();
    }
    EXPECT_EQ(pipe->GetAtoms().size(), 10000u);
    EXPECT_EQ(allocations, 0u);
}
