// A model file on disk opened by name through the device's model manager
// and drawn for real on the OpenGL back-end, headless: the frame mesh saved
// by itself with a material naming its texture file, loaded by LoadModel
// (the texture found through the texture manager's search path), queued in
// the render pipe with the default effect and drawn. A second model of the
// same file, over the cached mesh, is drawn beside it. The frame goes to
// PNG; probe pixels check where the two landed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "k3dresmgr.h"
#include "model/framefixture.h"
#include "model/framemodel.h"
#include "frameshot.h"
#include "pipegl.h"

using namespace k3d::model;

namespace
{
// The unit quad (0, 0)-(1, 1) at z = 0 in emissive orange, textured by
// the scene's white texture through the name its material stores.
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

constexpr uint32_t kBackground = 0x00202020u;

class ModelLoadGL : public k3dtest::PipeGL
{
protected:
    // One frame: what queue puts into the render pipe sorted and drawn,
    // presented and saved as PNG.
    Frame DrawQueued(const std::function<void(k3d::_Device&)>& queue, const std::string& name)
    {
        k3d::_Device& dev = d.device();
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        dev.SetRenderState(D3DRS_AMBIENT, 0);
        queue(dev);
        pipe->SortPipe();
        pipe->SubmitPipe();
        pipe->Reset();
        dev.set_VertexDeclaration(nullptr);
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        EXPECT_EQ(CaptureAndSave(d.d3d(), name, &frame), D3D_OK);
        return frame;
    }
    uint32_t Probe(const Frame& frame, float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(d.device().Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }
};
} // namespace

TEST_F(ModelLoadGL, AFrameFileLoadedByNameDrawsThroughItsMaterialAndTheDefaultEffect)
{
    k3d::_Device& dev = d.device();
    const std::string name = dir->Write("quad.kms", QuadFile(dev));
    REF<k3d::_RenderAble> model = dev.GetMgrVMObj()->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(model);
    REF<k3d::_RenderAble> again = dev.GetMgrVMObj()->LoadModel(name.c_str(), 0);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->get_Mesh(0), model->get_Mesh(0));
    ASSERT_EQ(model->get_Mtl(0, 0)->m_pTextures[0].get(), white.get());

    D3DXMATRIX left, right;
    D3DXMatrixTranslation(&left, -2.0f, 0, 0);
    D3DXMatrixTranslation(&right, 1.0f, -1.0f, 0);
    const Frame frame = DrawQueued(
        [&](k3d::_Device& device)
        {
            k3d::_RenderArgument arg;
            arg.Shader = device.m_dwDefaultFx;
            EXPECT_GT(model->PipeRender(&device, K3Matrix4(left), arg), 0);
            k3d::_RenderArgument arg2;
            arg2.Shader = device.m_dwDefaultFx;
            EXPECT_GT(again->PipeRender(&device, K3Matrix4(right), arg2), 0);
            EXPECT_EQ(pipe->GetAtoms().size(), 2u);
        },
        "modelload");
    ASSERT_EQ(frame.pixels.size(), size_t(kWidth) * kHeight);
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, -1.5f, 0.5f), 0xFF8000u, 8)) << std::hex << Probe(frame, -1.5f, 0.5f);
    EXPECT_TRUE(k3dtest::NearColour(Probe(frame, 1.5f, -0.5f), 0xFF8000u, 8)) << std::hex << Probe(frame, 1.5f, -0.5f);
    EXPECT_EQ(Probe(frame, -0.5f, 0.5f), kBackground); // between the two
    EXPECT_EQ(Probe(frame, 1.5f, 0.5f), kBackground);  // above the second
}
