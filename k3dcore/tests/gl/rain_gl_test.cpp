// The rain belt drawn on the OpenGL device with "rainbelt.fx", seen from
// inside the disc: every drop stands from the ground to above the eye, so
// a drop within the disc's range covers the frame's full height; drops
// far outside the range would not reach the top and bottom rows.
#include <gtest/gtest.h>

#include <cmath>

#include "frameshot.h"
#include "glbuilt.h"
#include "glfixtures.h"
#include "k3deye.h"
#include "k3drain.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dtexture.h"

namespace
{
constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr uint32_t kBackground = 0x00203040u;

using Clock = k3dtest::TestClock;
} // namespace

TEST(RainGL, DropsStandInsideTheirRangeAroundTheCamera)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    Clock* clock = new Clock();
    dev.set_MgrTimer(clock);
    clock->Release();
    clock->now = 100000;
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 50, 0}, {0, 50, 100}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 1000);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);

    REF<k3d::_RainModel> rain(new k3d::_RainModel(&dev));
    k3d::_RainBelt& belt = rain->m_Belt;
    belt.m_fRange = 20.0f;
    belt.m_fHeight = 100.0f;
    belt.m_fLength = 100.0f;
    belt.m_fRadius = 0.3f;
    belt.m_fSpeed = 0.0f;
    belt.m_fLife = 1000.0f;
    belt.m_vWind = K3Vector3(0, 0, 0);
    belt.m_pTexture = k3dtest::WhiteTexture(dev);
    rain->m_nDetail = 0;
    rain->m_fX = 60;
    rain->ReInit();

    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    k3d::_RenderArgument arg;
    EXPECT_EQ(rain->DrawSubset(&dev, K3Matrix4::IDENTITY, arg), 1);
    d.d3d()->SetStreamSource(0, nullptr, 0, 0);
    d.d3d()->SetStreamSource(1, nullptr, 0, 0);
    dev.set_VertexDeclaration(nullptr);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);
    ASSERT_FALSE(frame.pixels.empty());

    int rainColumns = 0, partial = 0;
    for (UINT x = 0; x < UINT(kWidth); ++x)
    {
        int white = 0;
        for (UINT y = 0; y < UINT(kHeight); ++y)
            if (k3dtest::NearColour(frame.Rgb(x, y), 0xFFFFFF, 16))
                ++white;
        if (white)
            ++rainColumns;
        // A column with rain in it has rain at the top and the bottom.
        if (white && !(k3dtest::NearColour(frame.Rgb(x, 2), 0xFFFFFF, 16) &&
                       k3dtest::NearColour(frame.Rgb(x, UINT(kHeight) - 3), 0xFFFFFF, 16)))
            ++partial;
    }
    EXPECT_GT(rainColumns, 10);
    EXPECT_LT(rainColumns, kWidth);
    EXPECT_LE(partial, 2);

    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
    dev.set_MgrTimer(nullptr);
}

TEST(RainGL, TheEnginesRainEffectsCompile)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    // The cone and the belt make their variables known before the effects
    // are read.
    REF<k3d::_RainCone> cone(new k3d::_RainCone(&d.device()));
    REF<k3d::_RainModel> rain(new k3d::_RainModel(&d.device()));
    k3d::_ShaderMgr* shaders = d.device().GetShaderMgr();
    ASSERT_TRUE(shaders);
    for (const char* file : {"raincone.fx", "rainbelt.fx"})
    {
        const uint32_t index = shaders->RegisterFX(file);
        k3d::_Shader* shader = shaders->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, index, 0);
        ASSERT_TRUE(shader) << file;
        EXPECT_TRUE(shader->m_pEffect) << file;
        EXPECT_TRUE(shader->get_Technique(0)) << file;
    }
}
