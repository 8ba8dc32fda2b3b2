#pragma once
// The OpenGL device headless, 200 x 150, with a render pipe of its own, a
// camera at (0, 0, -6) looking at the origin through a third of a turn, and
// a white texture: where the model and scene pixel tests queue and draw.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "glbuilt.h"
#include "k3deye.h"
#include "k3dpipe.h"
#include "k3dprofile.h"
#include "k3dstate.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

namespace k3dtest
{
class PipeGL : public testing::Test
{
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;

    void SetUp() override
    {
        if (!d.built)
            GTEST_SKIP() << "no OpenGL device here: " << d.reason;
        k3d::_Device& dev = d.device();
        dir = std::make_unique<TempDir>("k3dpipegl");
        dir->Write("white.tga", SolidTga(2, 2, 0xFFFFFFFFu));
        dev.GetMgrTexture()->set_SearchPath(0, (dir->path.string() + "/").c_str());
        white = dev.GetMgrTexture()->LoadTexture("white.tga", 0, 0, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
        ASSERT_TRUE(white);
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev));
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp({0, 0, -6}, {0, 0, 0}, {0, 1, 0}, 1);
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
        dev.GetProfile()->m_bFogEnable = 0;
    }

    GLBuiltDevice d{kWidth, kHeight};
    std::unique_ptr<TempDir> dir;
    REF<k3d::_Texture> white;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    REF<k3d::_RenderPipe> pipe;
};
} // namespace k3dtest
