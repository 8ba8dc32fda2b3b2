#pragma once
// The scene the model pixel tests draw in: an OpenGL device of 200 x 150,
// a white texture from a temporary folder, a camera looking along +z at
// the point given, no lights (the materials' emissive colours show) and a
// render pipe of its own.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

namespace k3dtest
{
class ModelSceneGL : public testing::Test
{
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;
    static constexpr uint32_t kBackground = 0x00202020u;

    // The camera from eye to at, up +y.
    ModelSceneGL(D3DXVECTOR3 eye, D3DXVECTOR3 at) : m_eye(eye), m_at(at) {}

    void SetUp() override
    {
        if (!d.built)
            GTEST_SKIP() << "no OpenGL device here: " << d.reason;
        k3d::_Device& dev = d.device();
        dir = std::make_unique<TempDir>("k3dmodelgl");
        dir->Write("white.tga", SolidTga(2, 2, 0xFFFFFFFFu));
        dev.GetMgrTexture()->set_SearchPath(0, (dir->path.string() + "/").c_str());
        white = dev.GetMgrTexture()->LoadTexture("white.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_TRUE(white);
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp(m_eye, m_at, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(&dev));
        dev.set_RenderPipe(pipe);
        dev.GetLightMgr().Reset();
        dev.GetLightMgr().Update();
        dev.GetProfile()->m_LightMethod = 1;
    }
    void TearDown() override
    {
        if (!d.built)
            return;
        k3d::_Device& dev = d.device();
        pipe->Reset();
        dev.set_RenderPipe(nullptr);
        dev.set_Texture(0, nullptr);
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
        dev.GetProfile()->m_LightMethod = 0;
    }
    // One frame: cleared, what queue puts into the render pipe sorted and
    // drawn, presented and saved as PNG under the name.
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
    // The frame's colour where the point (x, y, 0) lands.
    uint32_t Probe(const Frame& frame, float x, float y)
    {
        D3DXVECTOR3 at;
        EXPECT_EQ(d.device().Trans2Screen(&at, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(at.x), UINT(at.y));
    }

    GLBuiltDevice d{kWidth, kHeight};
    std::unique_ptr<TempDir> dir;
    REF<k3d::_Texture> white;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    REF<k3d::_RenderPipe> pipe;

private:
    D3DXVECTOR3 m_eye, m_at;
};
} // namespace k3dtest
