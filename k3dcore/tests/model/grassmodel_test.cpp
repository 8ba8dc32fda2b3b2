// The grass model on the null device: the XML placement files with their
// frame mesh files on disk, culling and queueing by part, the draws of a
// part, the model and instance nodes, copies, and the frame mesh cache of
// the video-memory manager.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "framefixture.h"
#include "grassfixture.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dresmgr.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dstate.h"
#include "model/framemesh.h"
#include "model/framemodel.h"
#include "model/grassmodel.h"
#include "model/pipeentry.h"
#include "scenefixture.h"
#include "texfixture.h"
#include "xbcfile.h"

using k3d::_GrassMeshEx;
using k3d::_GrassModel;
using k3d::_RenderArgument;
using Instance = k3d::_GrassMesh::InstanceVertex;

namespace
{
struct Box
{
    D3DCOLOR colour;
    K3Box3 box;
};

// A grass model that records the debug boxes it asks for.
class BoxModel : public _GrassModel
{
public:
    std::vector<Box> boxes;

protected:
    int DrawBox(k3d::_Device*, const K3Box3& b, const K3Matrix4&, D3DCOLOR colour) override
    {
        boxes.push_back({colour, b});
        return 1;
    }
};

modeltest::Bytes FrameFile()
{
    XbcFileWrite w;
    frametest::PutFrame(w, frametest::FrameSpec{});
    modeltest::Bytes bytes;
    EXPECT_TRUE(modeltest::SaveBytes(w, bytes));
    return bytes;
}

modeltest::Bytes Text(const std::string& s)
{
    return modeltest::Bytes(s.begin(), s.end());
}

// A device of the shader model looking down +z from (0, 0, -10) with a
// render pipe: the frame mesh's blade spans (0, 0, 0) to (1, 1, 0), so a
// part's box runs from its lowest instance to its highest plus (2, 2, 0).
struct Scene
{
    explicit Scene(DWORD vs) : caps(grasstest::WithShader(vs)), d(800, 600, &caps)
    {
        modeltest::SetPipeView(dev(), pipe, camera, projection);
        frame = REF<k3d::model::_FrameMesh>(new k3d::model::_FrameMesh(&dev()));
        frameNode = frametest::FrameNode(frametest::FrameSpec{});
        EXPECT_EQ(frame->Load(frameNode.get(), nullptr, 0), 1);
    }
    ~Scene() { modeltest::ClearPipeView(dev(), *pipe); }
    k3d::_Device& dev() { return d.device(); }

    // A part bound to the frame mesh with the instances at the positions.
    REF<_GrassMeshEx> Part(const std::vector<K3Vector3>& at)
    {
        REF<_GrassMeshEx> part(new _GrassMeshEx(&dev()));
        EXPECT_EQ(part->InitObjects(frame.get(), uint32_t(std::max<size_t>(at.size(), 1))), 1);
        part->ClearInstance();
        for (const K3Vector3& p : at)
            part->AddInstance(Instance{p.x, p.y, p.z, 1, 2, 3, 64});
        part->FlushInstance();
        return part;
    }
    // Star blades without a frame mesh.
    REF<_GrassMeshEx> StarPart(const K3Vector3& at)
    {
        REF<_GrassMeshEx> part(new _GrassMeshEx(&dev()));
        EXPECT_EQ(part->InitObjects(0.5f, 1.0f, 1), 1);
        part->instances[0] = Instance{at.x, at.y, at.z, 0, 0, 0, 64};
        part->FlushInstance();
        return part;
    }
    std::vector<const k3d::_RenderPipeEntry*> Queued()
    {
        std::vector<const k3d::_RenderPipeEntry*> out;
        for (k3d::_RenderAtom* atom : pipe->GetAtoms())
            out.push_back(static_cast<const k3d::_RenderPipeEntry*>(atom));
        return out;
    }

    D3D9AdapterDescription caps;
    k3dtest::BuiltDevice d;
    REF<k3d::_RenderPipe> pipe;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    REF<XbcFile> frameNode;
    REF<k3d::model::_FrameMesh> frame;
};

std::vector<uint8_t> Rand8(unsigned seed, size_t n)
{
    std::srand(seed);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(std::rand()));
    return out;
}
} // namespace

TEST(GrassModel, PlacementFileGivesPartsAndInstances)
{
    Scene s(0x300);
    k3dtest::TempDir dir("k3dgrassxml");
    dir.Write("meshes/tuft.k3fram", FrameFile());
    dir.Write("meshes/notframe.k3fram", Text("not an xbc file"));
    // The part file is named in other case than on disk; the instance
    // values: rotate x 255 and scale x 64, truncated, low 8 bits.
    const std::string xml = dir.Write("field.xml", Text("<grass version=\"1\">\n"
                                                        " <part file=\"meshes/TUFT.k3fram\">\n"
                                                        "  <i pos=\"1,2,3\" rotate=\"1\" scale=\"1\"/>\n"
                                                        "  <i pos=\"4,5,6\" rotate=\"1.5\" scale=\"4\"/>\n"
                                                        "  <i pos=\"7,8\" rotate=\"0.5\" scale=\"0.75\"/>\n"
                                                        "  <i/>\n"
                                                        " </part>\n"
                                                        " <part file=\"meshes/missing.k3fram\"><i/></part>\n"
                                                        " <part file=\"meshes/notframe.k3fram\"><i/></part>\n"
                                                        " <part file=\"meshes/tuft.k3fram\"></part>\n"
                                                        "</grass>\n"));
    const std::vector<uint8_t> phases = Rand8(77, 4);
    std::srand(77);
    REF<_GrassModel> model = k3d::_HlpLoadGrassModelFromXml(&s.dev(), xml.c_str(), 0);
    ASSERT_TRUE(model);
    // The two parts whose frame mesh loads; the cache gives one mesh.
    ASSERT_EQ(model->get_PartCount(), 2u);
    _GrassMeshEx& first = *model->parts[0];
    EXPECT_EQ(first.frameMesh.get(), model->parts[1]->frameMesh.get());
    ASSERT_EQ(first.GetInstanceCount(), 4u);
    struct Expect
    {
        float x, y, z;
        uint8_t rotation, scale;
    } expect[] = {{1, 2, 3, 255, 64}, {4, 5, 6, 126, 0}, {0, 0, 0, 127, 48}, {0, 0, 0, 0, 0}};
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const Instance& v = first.instances[i];
        EXPECT_EQ(v.x, expect[i].x);
        EXPECT_EQ(v.y, expect[i].y);
        EXPECT_EQ(v.z, expect[i].z);
        EXPECT_EQ(v.rotation, expect[i].rotation);
        EXPECT_EQ(v.scale, expect[i].scale);
        EXPECT_EQ(v.param1, 255);
        EXPECT_EQ(v.phase, phases[i]);
    }
    // Part boxes from the instances, the model's their union.
    EXPECT_EQ(first.box.min.x, 0.0f);
    EXPECT_EQ(first.box.max.y, 7.0f);
    EXPECT_EQ(model->box.max.z, 6.0f);
    EXPECT_EQ(model->box.min.x, 0.0f);

    // The part without instances is never drawn or queued.
    EXPECT_EQ(model->parts[1]->GetInstanceCount(), 0u);
    s.pipe->Reset();
    _RenderArgument arg;
    EXPECT_NE(model->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_NONE);
    ASSERT_EQ(s.Queued().size(), 1u);
    EXPECT_EQ(s.Queued()[0]->m_Argument.Part, 0u);
}

TEST(GrassModel, PlacementFilesRefused)
{
    Scene s(0x200);
    k3dtest::TempDir dir("k3dgrassxmlbad");
    dir.Write("tuft.k3fram", FrameFile());
    const struct
    {
        const char* name;
        const char* text;
    } cases[] = {{"exact.xml", "<grass version=\"1.0\"><part file=\"tuft.k3fram\"><i/></part></grass>"},
                 {"none.xml", "<grass><part file=\"tuft.k3fram\"><i/></part></grass>"},
                 {"broken.xml", "<grass version=\"1\"><part file=\"tuft.k3fram\">"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(k3d::_HlpLoadGrassModelFromXml(&s.dev(), dir.Write(c.name, Text(c.text)).c_str(), 0));
    }
    EXPECT_FALSE(k3d::_HlpLoadGrassModelFromXml(&s.dev(), (dir.path / "absent.xml").string().c_str(), 0));
    // On a shader-instancing device a part without instances cannot be
    // built and is left out.
    const std::string xml = dir.Write("field.xml", Text("<grass version=\"1\"><part file=\"tuft.k3fram\"/>"
                                                        "<part file=\"tuft.k3fram\"><i pos=\"1,0,0\"/></part>"
                                                        "</grass>"));
    REF<_GrassModel> model = k3d::_HlpLoadGrassModelFromXml(&s.dev(), xml.c_str(), 0);
    ASSERT_TRUE(model);
    ASSERT_EQ(model->get_PartCount(), 1u);
    EXPECT_EQ(model->parts[0]->data->batchSize, 1u);
}

TEST(GrassModel, CullingByModelAndParts)
{
    Scene s(0x300);
    REF<BoxModel> model(new BoxModel());
    model->parts.push_back(s.Part({{0, 0, 0}, {1, 0, 0}})); // in view
    model->parts.push_back(REF<_GrassMeshEx>());            // null
    model->parts.push_back(s.Part({}));                     // empty
    model->parts.push_back(s.Part({{0, 0, -60}}));          // behind the eye
    model->parts.push_back(s.StarPart({0, 0, 5}));          // no frame mesh
    model->UpdateBoundBox();

    // Partly visible: the part boxes are tested; only parts with a frame
    // mesh are queued, last first, subset 0, sorted by the first material.
    _RenderArgument arg;
    arg.Flags = _RenderArgument::kDrawBox;
    EXPECT_EQ(model->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_PART);
    ASSERT_EQ(s.Queued().size(), 1u);
    const k3d::_RenderPipeEntry& entry = *s.Queued()[0];
    EXPECT_EQ(entry.m_Argument.Part, 0u);
    EXPECT_EQ(entry.m_Argument.Subset, 0u);
    EXPECT_EQ(entry.m_dwKey, 0x87u);
    const K3RadiusBox3& b = model->box;
    const float depth =
        std::sqrt(b.center.x * b.center.x + b.center.y * b.center.y + (b.center.z + 10) * (b.center.z + 10)) -
        b.radius;
    EXPECT_FLOAT_EQ(entry.m_fDistance, depth);
    // The model box, then the boxes of the star part and of part 0.
    ASSERT_EQ(model->boxes.size(), 3u);
    EXPECT_EQ(model->boxes[0].colour, 0xFFFF0000u);
    EXPECT_EQ(model->boxes[1].box.min.z, model->parts[4]->box.min.z);
    EXPECT_EQ(model->boxes[2].box.min.z, model->parts[0]->box.min.z);
    s.pipe->Reset();
    model->boxes.clear();

    // Boxes only: the visibility, nothing queued.
    arg.Flags = _RenderArgument::kBoxesOnly;
    EXPECT_EQ(model->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_PART);
    EXPECT_TRUE(s.Queued().empty());
    // Untested: every non-empty part with a frame mesh, the box in the
    // colour of a skipped test.
    arg.Flags = _RenderArgument::kNoFrustumTest | _RenderArgument::kDrawBox;
    EXPECT_EQ(model->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_FULL);
    EXPECT_EQ(s.Queued().size(), 2u);
    ASSERT_FALSE(model->boxes.empty());
    EXPECT_EQ(model->boxes[0].colour, 0xFFFF00FFu);
    s.pipe->Reset();

    // Out of view: 0 and nothing queued.
    REF<_GrassModel> behind(new _GrassModel());
    behind->parts.push_back(s.Part({{0, 0, -60}}));
    behind->UpdateBoundBox();
    arg.Flags = 0;
    s.d.ClearLog();
    EXPECT_EQ(behind->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_NONE);
    EXPECT_EQ(behind->ImmediateRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_NONE);
    EXPECT_TRUE(s.Queued().empty());
    EXPECT_TRUE(grasstest::Take(s.d).primitives.empty());
}

TEST(GrassModel, ImmediateRenderTestsPartsOnlyWhenPartlyVisible)
{
    Scene s(0x300);
    REF<_GrassModel> model(new _GrassModel());
    model->parts.push_back(s.Part({{0, 0, 0}}));
    model->parts.push_back(s.Part({{0, 0, -60}}));
    model->parts.push_back(s.StarPart({0, 0, 5}));
    // A model box wholly in view (as a caller may set it): the parts are
    // drawn untested, the one behind the eye included, and the star part.
    model->box = K3RadiusBox3::IDENTITY;
    model->box.min.z = model->box.max.z = 0;
    _RenderArgument arg;
    s.d.ClearLog();
    EXPECT_EQ(model->ImmediateRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_FULL);
    EXPECT_EQ(grasstest::Take(s.d).primitives.size(), 3u);
    // The queue tests by "maybe visible", never 2 for such a box: the part
    // behind the eye is left out.
    EXPECT_EQ(model->PipeRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_PART);
    EXPECT_EQ(s.Queued().size(), 1u);
    // The pipe draws the entry through DrawSubset: the part's instances.
    s.d.ClearLog();
    s.pipe->SubmitPipe();
    EXPECT_EQ(grasstest::Take(s.d).primitives, (std::vector<UINT>{2}));
}

TEST(GrassModel, DrawingAPartHandsItTheModelsValues)
{
    Scene s(0x200);
    REF<_GrassModel> model(new _GrassModel());
    model->parts.push_back(s.Part({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
    model->parts.push_back(REF<_GrassMeshEx>());
    model->wind = K3Vector4(1, 2, 3, 4);
    model->distance = 33;
    _RenderArgument arg;
    arg.Part = 0;
    s.dev().set_Material(D3DMATERIAL9{});
    s.d.ClearLog();
    EXPECT_EQ(model->DrawSubset(&s.dev(), K3Matrix4::IDENTITY, arg), 1);
    const _GrassMeshEx& part = *model->parts[0];
    EXPECT_EQ(part.windDir.z, 3.0f);
    EXPECT_EQ(part.center.z, -10.0f);
    EXPECT_EQ(part.distance, 33.0f);
    // Shader instancing with a batch of 3: one draw of three copies.
    EXPECT_EQ(grasstest::Take(s.d).primitives, (std::vector<UINT>{6}));
    // The first material's colours are the device's.
    EXPECT_EQ(s.dev().GetStateMachine()->m_Material.Diffuse.r, 1.0f);
    arg.Part = 1;
    EXPECT_EQ(model->DrawSubset(&s.dev(), K3Matrix4::IDENTITY, arg), 0);
    arg.Part = 2;
    EXPECT_EQ(model->DrawSubset(&s.dev(), K3Matrix4::IDENTITY, arg), 0);

    // A caller's effect draws its share of every part, without culling.
    k3d::_Shader* shader = s.dev().GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0,
                                                             part.data->effect, 1);
    ASSERT_NE(shader, nullptr);
    model->parts[0]->center = K3Vector3(9, 9, 9);
    s.dev().set_Material(D3DMATERIAL9{});
    model->DirectRender(&s.dev(), shader, 50);
    EXPECT_EQ(grasstest::Take(s.d).primitives, (std::vector<UINT>{2}));
    EXPECT_EQ(model->parts[0]->center.x, 9.0f);
    EXPECT_EQ(s.dev().GetStateMachine()->m_Material.Diffuse.r, 1.0f);
}

TEST(GrassModel, SavedAndLoadedDraws)
{
    Scene s(0x300);
    _GrassModel model;
    model.parts.push_back(s.Part({{0, 0, 0}, {3, 0, 1}}));
    model.parts.push_back(REF<_GrassMeshEx>());
    model.parts.push_back(s.Part({{-2, 1, 0}}));
    model.parts[2]->name = "flower";
    model.wind = K3Vector4(0.5f, 0, 0.25f, 1);
    model.distance = 80;
    model.UpdateBoundBox();
    XbcFileWrite w;
    EXPECT_EQ(model.Save(nullptr), 0);
    ASSERT_EQ(model.Save(&w), 1);
    REF<XbcFile> node = modeltest::ReadBack(w);
    ASSERT_TRUE(node);
    ASSERT_EQ(node->m_children.size(), 3u);
    EXPECT_EQ(std::string(static_cast<const char*>(node->m_children[1]->m_name)), "node1");
    EXPECT_TRUE(node->m_children[1]->m_values.empty());

    _GrassModel loaded;
    ASSERT_EQ(loaded.Load(&s.dev(), node.get(), 0), 1);
    EXPECT_EQ(loaded.wind.x, 0.5f);
    EXPECT_EQ(loaded.distance, 80.0f);
    ASSERT_EQ(loaded.get_PartCount(), 3u);
    // The null part comes back holding nothing.
    ASSERT_TRUE(loaded.parts[1]);
    EXPECT_EQ(loaded.parts[1]->GetInstanceCount(), 0u);
    EXPECT_FALSE(loaded.parts[1]->frameMesh);
    EXPECT_EQ(std::string(static_cast<const char*>(loaded.parts[2]->name)), "flower");
    // Drawable: grass data built from the frame meshes, the box recomputed.
    ASSERT_TRUE(loaded.parts[0]->data);
    EXPECT_EQ(loaded.box.min.x, model.box.min.x);
    EXPECT_EQ(loaded.box.max.z, model.box.max.z);
    _RenderArgument arg;
    s.d.ClearLog();
    EXPECT_NE(loaded.ImmediateRender(&s.dev(), K3Matrix4::IDENTITY, arg), VISUAL_NONE);
    EXPECT_EQ(grasstest::Take(s.d).primitives, (std::vector<UINT>{2, 2}));
    EXPECT_EQ(loaded.get_VertexCount(0), 4u);
    EXPECT_EQ(loaded.get_MtlCount(2), 1u);
}

TEST(GrassModel, ModelNodesRefused)
{
    Scene s(0x300);
    _GrassModel model;
    model.parts.push_back(s.Part({{0, 0, 0}}));
    model.distance = 7;
    EXPECT_EQ(model.Load(&s.dev(), nullptr, 0), 0);
    auto node = [](auto fill)
    {
        XbcFileWrite w;
        fill(w);
        return modeltest::ReadBack(w);
    };
    const REF<XbcFile> refused[] = {
        node([](XbcFileWrite& w) { w.SetValueI("version", 2); }),
        node([](XbcFileWrite& w) { w.SetValueDW("Count", 1); }),
        // More parts than children can stand for.
        node(
            [](XbcFileWrite& w)
            {
                w.SetValueI("version", 1);
                w.SetValueDW("Count", 0x7FFFFFFF);
            }),
    };
    for (const REF<XbcFile>& n : refused)
    {
        ASSERT_TRUE(n);
        EXPECT_EQ(model.Load(&s.dev(), n.get(), 0), 0);
        EXPECT_EQ(model.LoadInstance(&s.dev(), n.get(), 1.0f), 0);
        EXPECT_EQ(model.get_PartCount(), 1u);
        EXPECT_EQ(model.distance, 7.0f);
    }
    // A value of the wrong kind throws, the model as it was.
    REF<XbcFile> wrongKind = node(
        [](XbcFileWrite& w)
        {
            w.SetValueI("version", 1);
            w.SetValueF("Count", 2.0f);
        });
    EXPECT_THROW(model.Load(&s.dev(), wrongKind.get(), 0), std::bad_cast);
    EXPECT_EQ(model.get_PartCount(), 1u);
    // A count beyond the children leaves the extra parts null.
    REF<XbcFile> short1 = node(
        [](XbcFileWrite& w)
        {
            w.SetValueI("version", 1);
            w.SetValueDW("Count", 3);
            w.AddNode("node0");
        });
    ASSERT_EQ(model.Load(&s.dev(), short1.get(), 0), 1);
    ASSERT_EQ(model.get_PartCount(), 3u);
    EXPECT_TRUE(model.parts[0]);
    EXPECT_FALSE(model.parts[1]);
    EXPECT_FALSE(model.parts[2]);
    // Absent values read as zero.
    EXPECT_EQ(model.distance, 0.0f);
    EXPECT_EQ(model.wind.z, 0.0f);
}

TEST(GrassModel, InstanceNodesRoundTrip)
{
    Scene s(0x300);
    _GrassModel model;
    model.parts.push_back(s.Part({{10, 0, 20}, {100.7f, 0, 3}}));
    model.parts.push_back(REF<_GrassMeshEx>());
    model.parts[0]->name = "tuft";
    model.parts[0]->instances[1].param1 = 9;
    XbcFileWrite w;
    EXPECT_EQ(model.SaveInstance(nullptr, 1.0f), 0);
    ASSERT_EQ(model.SaveInstance(&w, 0.5f), 1);
    REF<XbcFile> node = modeltest::ReadBack(w);
    ASSERT_TRUE(node);
    qfx_singlebyte::XString name;
    EXPECT_EQ(node->m_children[0]->GetValueS("Name", name), 1);
    EXPECT_EQ(std::string(static_cast<const char*>(name)), "tuft");
    EXPECT_EQ(node->m_children[0]->m_data.Length(), 6u);
    EXPECT_TRUE(node->m_children[1]->m_values.empty());

    _GrassModel loaded;
    const uint32_t cursor = k3d::_GrassMesh::s_JitterCursor;
    ASSERT_EQ(loaded.LoadInstance(&s.dev(), node.get(), 2.0f), 1);
    ASSERT_EQ(loaded.get_PartCount(), 2u);
    const _GrassMeshEx& part = *loaded.parts[0];
    ASSERT_EQ(part.GetInstanceCount(), 2u);
    // x = 10 x 0.5 stored as 5, read back x 2 with the jitter.
    EXPECT_FLOAT_EQ(part.instances[0].x, 10 + k3d::_GrassMesh::kJitter[cursor]);
    EXPECT_FLOAT_EQ(part.instances[1].x, 100 + k3d::_GrassMesh::kJitter[(cursor + 2) & 63]);
    EXPECT_EQ(part.instances[1].param1, 9);
    // Instances only: no frame mesh, no grass data, not drawn.
    EXPECT_FALSE(part.frameMesh);
    EXPECT_FALSE(part.data);
    EXPECT_EQ(loaded.parts[1]->GetInstanceCount(), 0u);
    _RenderArgument arg;
    arg.Flags = _RenderArgument::kNoFrustumTest;
    s.d.ClearLog();
    loaded.ImmediateRender(&s.dev(), K3Matrix4::IDENTITY, arg);
    EXPECT_TRUE(grasstest::Take(s.d).primitives.empty());
}

TEST(GrassModel, CopiesAndTheRenderAbleSlots)
{
    Scene s(0x300);
    _GrassModel model;
    model.parts.push_back(s.Part({{0, 0, 0}, {1, 0, 0}}));
    model.parts.push_back(REF<_GrassMeshEx>());
    model.distance = 12;
    model.set_Detail(5);
    model.UpdateBoundBox();

    _GrassModel copy(model);
    ASSERT_EQ(copy.get_PartCount(), 2u);
    EXPECT_FALSE(copy.parts[1]);
    EXPECT_NE(copy.parts[0].get(), model.parts[0].get());
    EXPECT_EQ(copy.parts[0]->frameMesh.get(), model.parts[0]->frameMesh.get());
    EXPECT_EQ(copy.parts[0]->data.get(), model.parts[0]->data.get());
    copy.parts[0]->AddInstance(Instance{});
    EXPECT_EQ(model.parts[0]->GetInstanceCount(), 2u);
    EXPECT_EQ(copy.distance, 12.0f);
    EXPECT_EQ(copy.detail, 5u);
    EXPECT_EQ(copy.box.max.x, model.box.max.x);
    _GrassModel assigned;
    assigned = model;
    assigned = assigned;
    EXPECT_EQ(assigned.get_PartCount(), 2u);
    EXPECT_NE(assigned.parts[0].get(), model.parts[0].get());

    void* out = nullptr;
    for (uint64_t id : {uint64_t(0), k3d::IID_GrassModel, k3d::IID_RenderAble})
    {
        ASSERT_EQ(model.QueryInterface(id, &out), 1);
        EXPECT_EQ(out, static_cast<k3d::_RenderAble*>(&model));
        model.Release();
    }
    EXPECT_EQ(model.QueryInterface(k3d::model::IID_FrameModel, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(model.CreatePropertyExtraction());
    EXPECT_EQ(model.get_ActCount(), 1u);
    EXPECT_EQ(model.get_ActDuration(0), 1);
    EXPECT_EQ(model.get_Mesh(0), nullptr);
    k3d::model::TrackNode track;
    EXPECT_EQ(model.GetTrackMatrix(track, k3d::TimeTick{}), 0);
    EXPECT_EQ(model.get_VertexCount(0), 4u);
    EXPECT_EQ(model.get_MtlCount(0), 1u);
    EXPECT_NE(model.get_Mtl(0, 0), nullptr);
    EXPECT_EQ(model.get_SharedMtl(0, 0), &model.parts[0]->frameMesh->m_Mesh.Materials[0]);
    // Out of range, null parts: nothing.
    for (unsigned part : {1u, 2u})
    {
        EXPECT_EQ(model.get_VertexCount(part), 0u);
        EXPECT_EQ(model.get_MtlCount(part), 0u);
        EXPECT_EQ(model.get_Mtl(part, 0), nullptr);
        EXPECT_EQ(model.get_ExtendData(part), nullptr);
        EXPECT_EQ(model.PrepareForMesh(part, 2, k3d::TimeTick{}, 0), 0);
    }
    EXPECT_EQ(model.get_Mtl(0, 1), nullptr);
    float positions[12] = {};
    EXPECT_EQ(model.CalcVertex(0, positions, 0, 4, k3d::model::kCalcPosition, k3d::TimeTick{}, 0), 1);
    EXPECT_EQ(positions[3], 1.0f);

    EXPECT_EQ(model.RestoreObjects(), 1);
    EXPECT_EQ(model.FinalCleanup(), 1);
    EXPECT_EQ(model.get_PartCount(), 0u);
    EXPECT_EQ(copy.parts[0]->GetInstanceCount(), 3u);
}

TEST(GrassModel, FrameMeshesAreCachedByFileName)
{
    Scene s(0x300);
    k3dtest::TempDir dir("k3dgrassframes");
    const std::string file = dir.Write("tuft.k3fram", FrameFile());
    const std::string junk = dir.Write("junk.k3fram", Text("junk"));
    k3d::_MgrVMObj* meshes = s.dev().GetMgrVMObj();
    ASSERT_NE(meshes, nullptr);
    REF<k3d::model::_FrameMesh> a = meshes->LoadFrameMesh(file.c_str(), 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(meshes->LoadFrameMesh(file.c_str(), 0).get(), a.get());
    EXPECT_EQ(a->get_Mgr(), meshes);
    EXPECT_FALSE(meshes->LoadFrameMesh(junk.c_str(), 0));
    EXPECT_FALSE(meshes->LoadFrameMesh((dir.path / "absent.k3fram").string().c_str(), 0));
    EXPECT_FALSE(meshes->LoadFrameMesh(nullptr, 0));
}
