// Frame models and a model tree drawn for real on the OpenGL back-end,
// headless: queued in the render pipe, sorted and drawn by it. A frame
// model with a camera-facing subset turned edge-on by its world matrix,
// and a three-node tree whose tracks place each node. The frame goes to
// PNG; probe pixels check where each piece landed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "model/framefixture.h"
#include "frameshot.h"
#include "pipegl.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtest.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "model/framemodel.h"
#include "model/tree.h"
#include "texfixture.h"

using namespace k3d::model;
using frametest::FrameSpec;

namespace
{
constexpr uint32_t kBackground = 0x00202020u;

// The fixture's unit quad (0, 0)-(1, 1) at z = 0, seen from both sides,
// in its emissive colour; moved by its track's one key.
FrameSpec Quad(float r, float g, float b, float x, float y, DWORD faceStyle = 0)
{
    FrameSpec s;
    s.uvAndColour = true;
    s.material = [=](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {r, g, b, 1};
        atom.Mtl.Emissive = {r, g, b, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.set_FaceStyle(faceStyle);
    };
    TrackNode key = modeltest::TrackKey(0, D3DXVECTOR3(x, y, 0), D3DXVECTOR3(1, 1, 1), 0);
    key.Rotation = D3DXQUATERNION(0, 0, 0, 1);
    D3DXMatrixTranslation(&key.Matrix, x, y, 0);
    s.track = {key};
    return s;
}

void PutTreeNode(XbcNodeWriter* w, const FrameSpec& mesh, const std::vector<FrameSpec>& chain)
{
    w->SetMagic(frametest::MagicOf("KMS FRAM"));
    frametest::PutFrame(*w->GetNodeForce("Mesh"), mesh);
    w->SetValueDW("Count", chain.empty() ? 0 : 1);
    if (!chain.empty())
        PutTreeNode(w->AddNode("Node0"), chain[0], std::vector<FrameSpec>(chain.begin() + 1, chain.end()));
}

// Every node's materials get the white texture.
void Whiten(_TreeNode* node, k3d::_Texture* white)
{
    void* out = nullptr;
    if (node->QueryInterface(k3d::IID_RenderAble, &out))
    {
        auto* r = static_cast<k3d::_RenderAble*>(out);
        for (unsigned i = 0; i < r->get_MtlCount(0); ++i)
            r->set_Texture(0, i, 0, white);
        r->Release();
    }
    for (uint32_t i = 0; i < node->GetChildCount(); ++i)
        Whiten(node->GetChild(i), white);
}
} // namespace

class ModelGL : public k3dtest::PipeGL
{
protected:
    uint32_t Probe(const Frame& frame, float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(d.device().Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }
};

TEST_F(ModelGL, ABillboardModelAndAThreeNodeTreeQueuedInThePipeLandWhereTheirTracksPutThem)
{
    k3d::_Device& dev = d.device();
    // The billboard: turned edge-on by its world matrix, it still faces
    // the camera at the world's translation.
    REF<XbcFile> frameFile = frametest::FrameNode(Quad(1, 0, 0, 0, 0, 1));
    REF<_FrameMesh> mesh = _HlpCreateFrameMesh(&dev);
    ASSERT_EQ(mesh->Load(frameFile, "billboard.kms", 0), 1);
    REF<_FrameModel> billboard = _HlpCreateFrameModel();
    billboard->set_Model(mesh);
    billboard->set_Texture(0, 0, 0, white);
    D3DXMATRIX turn, move, world;
    D3DXMatrixRotationY(&turn, float(M_PI / 2));
    D3DXMatrixTranslation(&move, -2.0f, 0.5f, 0);
    D3DXMatrixMultiply(&world, &turn, &move);

    // The tree: green root, blue child 1.5 to the right, yellow grandchild
    // 1.5 below the child.
    REF<XbcFile> treeFile = meshtest::Node(
        [&](XbcNodeWriter& w)
        {
            w.SetMagic(frametest::MagicOf("KMS TREE"));
            w.SetValueI("Version", 1);
            PutTreeNode(w.GetNodeForce("Tree"), Quad(0, 1, 0, 0, 0),
                        {Quad(0, 0, 1, 1.5f, 0), Quad(1, 1, 0, 0, -1.5f)});
        });
    REF<_TreeMesh> tree(new _TreeMesh(&dev));
    ASSERT_EQ(tree->Load(treeFile, "tree.kms", 0), 1);
    Whiten(tree->GetRoot(), white);
    void* out = nullptr;
    ASSERT_EQ(tree->GetRoot()->QueryInterface(k3d::IID_RenderAble, &out), 1);
    REF<k3d::_RenderAble> root(static_cast<k3d::_RenderAble*>(out));

    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.SetRenderState(D3DRS_AMBIENT, 0);
    k3d::_RenderArgument arg;
    arg.Shader = dev.m_dwDefaultFx;
    EXPECT_GT(billboard->PipeRender(&dev, K3Matrix4(world), arg), 0);
    k3d::_RenderArgument treeArg;
    treeArg.Shader = dev.m_dwDefaultFx;
    EXPECT_GT(root->PipeRender(&dev, K3Matrix4::IDENTITY, treeArg), 0);
    EXPECT_EQ(pipe->GetAtoms().size(), 4u);
    pipe->SortPipe();
    pipe->SubmitPipe();
    pipe->Reset();
    dev.set_VertexDeclaration(nullptr);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    ASSERT_EQ(CaptureAndSave(d.d3d(), "models", &frame), D3D_OK);
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);

    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, -1.5f, 1.0f), 0xFF0000u, 8))
        << std::hex << Probe(frame, -1.5f, 1.0f);
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, 0.5f, 0.5f), 0x00FF00u, 8))
        << std::hex << Probe(frame, 0.5f, 0.5f);
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, 2.0f, 0.5f), 0x0000FFu, 8))
        << std::hex << Probe(frame, 2.0f, 0.5f);
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, 2.0f, -1.0f), 0xFFFF00u, 8))
        << std::hex << Probe(frame, 2.0f, -1.0f);
    EXPECT_EQ(Probe(frame, 0.5f, -1.0f), kBackground);
    EXPECT_EQ(Probe(frame, -1.5f, -1.0f), kBackground);
    EXPECT_EQ(Probe(frame, 1.25f, 0.5f), kBackground); // between root and child
}
