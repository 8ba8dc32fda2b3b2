// A weapon trail drawn on the OpenGL device by the fixed-function path: a
// blade swept from left to right leaves a white ribbon between its base
// and tip heights along the sweep, and nothing beyond either end.
#include <gtest/gtest.h>

#include <cmath>

#include "frameshot.h"
#include "glbuilt.h"
#include "glfixtures.h"
#include "k3dbladestrip.h"
#include "k3deye.h"
#include "k3dtexture.h"

namespace
{
constexpr int kWidth = 256;
constexpr int kHeight = 256;
constexpr uint32_t kBackground = 0x00203040u;

using Clock = k3dtest::TestClock;
} // namespace

TEST(BladeGL, ASweptBladeLeavesARibbonBetweenBaseAndTip)
{
    k3dtest::GLBuiltDevice d{kWidth, kHeight};
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    Clock* clock = new Clock();
    dev.set_MgrTimer(clock);
    clock->Release();
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 100);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);

    REF<k3d::_BladeStrip> strip(new k3d::_BladeStrip(&dev));
    strip->impl.mtl.m_pTextures[0] = k3dtest::WhiteTexture(dev);
    strip->impl.maxDistance = 0.25f;
    strip->impl.timeOut = 10000;
    clock->now = 1000;
    for (int i = 0; i <= 10; ++i)
    {
        const float x = -2.5f + 0.5f * float(i);
        clock->now += 16;
        strip->impl.PushP4(K3Vector3(x, -1, 0), K3Vector3(x, 1, 0));
    }
    ASSERT_GT(strip->impl.vertices.size(), 4u);

    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    k3d::_RenderArgument arg;
    arg.Shader = 0xFFFFFFFFu;
    EXPECT_EQ(strip->DrawSubset(&dev, K3Matrix4::IDENTITY, arg), 1);
    dev.EndDraw();
    EXPECT_EQ(dev.Present(), D3D_OK);
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);
    ASSERT_FALSE(frame.pixels.empty());

    auto probe = [&](float x, float y)
    {
        D3DXVECTOR3 screen;
        EXPECT_EQ(dev.Trans2Screen(&screen, D3DXVECTOR3(x, y, 0)), 1);
        return frame.Rgb(UINT(screen.x), UINT(screen.y));
    };
    // Two raw samples fill the history, the third primes the trail, and it
    // runs one sample behind: from the second sample (-2.0) to the last but
    // one (2.0).
    for (float x : {-1.7f, 0.0f, 1.7f})
        for (float y : {-0.8f, 0.0f, 0.8f})
            EXPECT_TRUE(k3dtest::NearColour(probe(x, y), 0xFFFFFF, 16))
                << x << "," << y << std::hex << " " << probe(x, y);
    EXPECT_EQ(probe(0, 1.5f), kBackground);
    EXPECT_EQ(probe(0, -1.5f), kBackground);
    EXPECT_EQ(probe(2.4f, 0), kBackground);
    EXPECT_EQ(probe(-2.4f, 0), kBackground);

    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
    dev.set_MgrTimer(nullptr);
}
