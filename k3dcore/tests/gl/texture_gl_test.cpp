// Textures loaded through the device's texture manager from TGA files and
// bound with set_Texture on quads drawn through the engine device on the
// OpenGL back-end, headless: each quarter of a quad shows its quarter of the
// picture, whether the texture was made on the render thread, the
// manager's loader thread or the resource-restore worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "quarters.h"
#include "k3deffectstate.h"
#include "k3deye.h"
#include "k3dtexture.h"
#include "k3dtexturemgr.h"
#include "texfixture.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kBackground = 0x00202020u;

struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

using Placed = std::pair<k3d::_Texture*, D3DXMATRIX>;

// A frame of the quad [-1, 1]^2 at z = 0 (the picture's top row at y = 1)
// drawn once for each texture, placed by its world matrix, seen from
// z = -distance; check sees the presented frame while the camera is set.
void DrawQuads(k3dtest::GLBuiltDevice& d, const std::vector<Placed>& quads, float distance,
               const std::function<void(const Frame&)>& check)
{
    k3d::_Device& dev = d.device();
    REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
    REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
    camera->SetPosLookAtUp({0, 0, -distance}, {0, 0, 0}, {0, 1, 0}, 1);
    projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
    const Vertex quad[6] = {{-1, 1, 0, 0xFFFFFFFFu, 0, 0}, {1, 1, 0, 0xFFFFFFFFu, 1, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, 1, 0, 0xFFFFFFFFu, 0, 0},
                            {1, -1, 0, 0xFFFFFFFFu, 1, 1}, {-1, -1, 0, 0xFFFFFFFFu, 0, 1}};

    ASSERT_EQ(dev.AutoResetDevice(), 1);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
    dev.set_Camera(camera);
    dev.set_EyeProject(projection);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (const auto& [texture, world] : quads)
    {
        dev.SetWorldTransform(world);
        EXPECT_EQ(dev.set_Texture(0, texture), texture);
        EXPECT_NE(texture->GetD3DTexture(), nullptr);
        EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    dev.EndDraw();
    ASSERT_EQ(dev.Present(), D3D_OK);
    Frame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    ASSERT_EQ(CaptureAndSave(d.d3d(), "", &frame), D3D_OK);
    check(frame);
    dev.set_Texture(0, nullptr);
    dev.set_Camera(nullptr);
    dev.set_EyeProject(nullptr);
}
} // namespace

TEST(TextureGL, ATextureFromTheManagerShowsItsTexelsOnAQuad)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr) << "the OpenGL adapter has texture memory for the managers";
    k3dtest::TempDir dir("k3dtexgl");
    const std::string file = dir.Write("Quarters.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
    REF<k3d::_Texture> texture =
        dev.GetMgrTexture()->LoadTexture("quarters.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetD3DTexture(), nullptr); // made when first bound

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The middle of each quarter of the quad, and a point beside it.
    DrawQuads(d, {{texture.get(), identity}}, 3,
              [&](const Frame& frame) { k3dtest::ExpectQuarters(dev, frame, identity, 1.3f, kBackground); });
    // The texture counts in its manager.
    EXPECT_EQ(texture->GetResSize(), 1 + 1024 + 256 + 64 + 16 + 4);
}

// The loader thread makes the texture pushed to it, the restore worker the
// one queued with it, each on its own thread while the render thread waits;
// both then draw on the render thread.
TEST(TextureGL, TexturesMadeByTheLoaderThreadAndTheRestoreWorkerShowTheirTexels)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    k3d::_MgrTexture* mgr = dev.GetMgrTexture();
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(mgr->IsLoaderRunning());
    k3dtest::TempDir dir("k3dtexglthreads");
    dir.Write("Loaded.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
    dir.Write("Restored.tga", k3dtest::Tga(16, 16, k3dtest::Quarter));
    mgr->set_SearchPath(0, (dir.path.string() + "/").c_str());
    REF<k3d::_Texture> loaded = mgr->LoadTexture("loaded.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    REF<k3d::_Texture> restored =
        mgr->LoadTexture("restored.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(loaded && restored);
    ASSERT_EQ(loaded->GetD3DTexture(), nullptr);
    ASSERT_EQ(restored->GetD3DTexture(), nullptr);

    EXPECT_EQ(mgr->PushLoadPool(loaded.get()), 1);
    EXPECT_EQ(restored->RestoreObjectsThread(), 1);
    // Made and counted there: a texture the device refused would keep its
    // provisional size 1 and no Direct3D texture.
    constexpr int32_t kCounted = 1 + 1024 + 256 + 64 + 16 + 4;
    ASSERT_TRUE(WaitFor([&] { return loaded->GetResSize() == kCounted; })) << loaded->GetResSize();
    ASSERT_TRUE(WaitFor([&] { return restored->GetResSize() == kCounted; })) << restored->GetResSize();
    EXPECT_NE(loaded->GetD3DTexture(), nullptr);
    EXPECT_NE(restored->GetD3DTexture(), nullptr);

    // Side by side, with the gap between them beside the first.
    D3DXMATRIX left, right;
    D3DXMatrixTranslation(&left, -1.2f, 0, 0);
    D3DXMatrixTranslation(&right, 1.2f, 0, 0);
    DrawQuads(d, {{loaded.get(), left}, {restored.get(), right}}, 4,
              [&](const Frame& frame)
              {
                  k3dtest::ExpectQuarters(dev, frame, left, 1.3f, kBackground);
                  k3dtest::ExpectQuarters(dev, frame, right, 1.3f, kBackground);
              });
}
