// A model file on disk opened by name through the device's model manager
// and drawn for real on the OpenGL back-end, headless: the frame mesh saved
// by itself with a material naming its texture file, loaded by LoadModel
// (the texture found through the texture manager's search path), queued in
// the render pipe with the default effect and drawn. A second model of the
// same file, over the cached mesh, is drawn beside it. The frame goes to
// PNG; probe pixels check where the two landed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dresmgr.h"
#include "k3dstate.h"
#include "k3dtest.h"
#include "k3dtexturemgr.h"
#include "model/framefixture.h"
#include "model/framemodel.h"
#include "texfixture.h"

using namespace k3d::model;

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

// The unit quad (0, 0)-(1, 1) at z = 0 in emissive orange, textured white
// by the file it names.
std::vector<uint8_t> QuadFile(k3d::_Device& device)
{
    frametest::FrameSpec s;
    s.uvAndColour = true;
    s.material = [](k3d::_SharedMtlAtom& atom, size_t)
    {
        atom.Mtl.Diffuse = {1, 0.5f, 0, 1};
        atom.Mtl.Emissive = {1, 0.5f, 0, 1};
        atom.Mtl.Ambient = {0, 0, 0, 1};
        atom.Mtl.set_DoubleFace(true);
        atom.Mtl.dwTextureStage = 1;
        atom.TextFile[0] = "white.tga";
    };
    REF<_FrameMesh> mesh(new _FrameMesh(&device));
    EXPECT_EQ(mesh->Load(frametest::FrameNode(s), "quad", 0), 1);
    EXPECT_EQ(mesh->RestoreResource(), 1);
    XbcFileWrite w;
    EXPECT_EQ(mesh->Save(&w), 1);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(modeltest::SaveBytes(w, bytes));
    return bytes;
}
} // namespace

TEST(ModelLoadGL, AFrameFileLoadedByNameDrawsThroughItsMaterialAndTheDefaultEffect)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3dtest::TempDir dir("k3dmodelloadgl");
    dir.Write("white.tga", k3dtest::SolidTga(8, 8, 0xFFFFFFFFu));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
    const std::string name = dir.Write("quad.kms", QuadFile(dev));

    REF<k3d::_RenderAble> model = dev.GetMgrVMObj()->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(model);
    REF<k3d::_RenderAble> again = dev.GetMgrVMObj()->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->get_Mesh(0), model->get_Mesh(0));

    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 0, -6}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev));
    dev.set_RenderPipe(pipe);
    dev.GetLightMgr().Reset();
    dev.GetLightMgr().Update();
    dev.GetProfile()->m_LightMethod = 1;

    D3DXMATRIX left, right;
    D3DXMatrixTranslation(&left, -2.0f, 0, 0);
    D3DXMatrixTranslation(&right, 1.0f, -1.0f, 0);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.SetRenderState(D3DRS_AMBIENT, 0);
    k3d::_RenderArgument arg;
    arg.Shader = dev.m_dwDefaultFx;
    EXPECT_GT(model->PipeRender(&dev, K3Matrix4(left), arg), 0);
    k3d::_RenderArgument arg2;
    arg2.Shader = dev.m_dwDefaultFx;
    EXPECT_GT(again->PipeRender(&dev, K3Matrix4(right), arg2), 0);
    EXPECT_EQ(pipe->GetAtoms().size(), 2u);
    pipe->SortPipe();
    pipe->SubmitPipe();
    pipe->Reset();
    dev.set_VertexDeclaration(nullptr);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    ASSERT_EQ(CaptureAndSave(d.d3d(), "modelload", &frame), D3D_OK);
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);

    const auto probe = [&](float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    };
    EXPECT_TRUE(k3dtest::NearColour(probe(-1.5f, 0.5f), 0xFF8000u, 8)) << std::hex << probe(-1.5f, 0.5f);
    EXPECT_TRUE(k3dtest::NearColour(probe(1.5f, -0.5f), 0xFF8000u, 8)) << std::hex << probe(1.5f, -0.5f);
    EXPECT_EQ(probe(-0.5f, 0.5f), kBackground); // between the two
    EXPECT_EQ(probe(1.5f, 0.5f), kBackground);  // above the second

    pipe->Reset();
    dev.set_RenderPipe(nullptr);
    dev.set_Texture(0, nullptr);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
    dev.GetProfile()->m_LightMethod = 0;
}
