// Textures loaded through the device's texture manager from TGA files and
// bound with set_Texture on quads drawn through the engine device on the
// OpenGL back-end, headless: each quarter of a quad shows its quarter of the
// picture, whether the texture was made on the render thread, the
// manager's loader thread or the resource-restore worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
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

// The picture's quarters, top left, top right, bottom left, bottom right
// (none of them the colour key, magenta).
const uint32_t kQuarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

uint32_t Quarter(uint32_t x, uint32_t y)
{
    return kQuarters[(y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)];
}

bool Near(uint32_t got, uint32_t want)
{
    return k3dtest::NearColour(got, want, 12);
}

// The picture turned half round: its quarters swap corners.
uint32_t Turned(uint32_t x, uint32_t y)
{
    return Quarter(15 - x, 15 - y);
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// A frame of textured quads 2 wide and 2 high at z = 0, each centred at its
// x, the picture's top row at the top, seen from z = -distance; the frame
// as presented.
struct QuadScene
{
    struct Quad
    {
        k3d::_Texture* texture;
        float x;
    };

    void Draw(k3d::_Device& dev, IDirect3DDevice9* d3d, const std::vector<Quad>& quads, float distance)
    {
        REF<k3d::_Camera> camera(new k3d::_Camera(&dev));
        REF<k3d::_EyeProjInfo> projection(new k3d::_EyeProjInfo(&dev));
        camera->SetPosLookAtUp({0, 0, -distance}, {0, 0, 0}, {0, 1, 0}, 1);
        projection->MakePerspective(float(M_PI / 3), kWidth, kHeight, 0.5f, 50);
        Frame frame;
        EXPECT_EQ(dev.AutoResetDevice(), 1);
        EXPECT_EQ(dev.BeginDraw(), D3D_OK);
        dev.Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u | kBackground, 1.0f, 0);
        dev.set_Camera(camera);
        dev.set_EyeProject(projection);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        dev.SetWorldTransform(identity);
        dev.SetRenderState(D3DRS_LIGHTING, FALSE);
        dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        for (const Quad& q : quads)
        {
            const float l = q.x - 1, r = q.x + 1;
            const Vertex quad[6] = {{l, 1, 0, 0xFFFFFFFFu, 0, 0},  {r, 1, 0, 0xFFFFFFFFu, 1, 0},
                                    {r, -1, 0, 0xFFFFFFFFu, 1, 1}, {l, 1, 0, 0xFFFFFFFFu, 0, 0},
                                    {r, -1, 0, 0xFFFFFFFFu, 1, 1}, {l, -1, 0, 0xFFFFFFFFu, 0, 1}};
            EXPECT_EQ(dev.set_Texture(0, q.texture), q.texture);
            EXPECT_NE(q.texture->GetD3DTexture(), nullptr);
            EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
        }
        dev.EndDraw();
        EXPECT_EQ(dev.Present(), D3D_OK);
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(d3d, "", &frame), D3D_OK);
        // Probed after the capture, with the camera still set.
        for (const Quad& q : quads)
            Probe(dev, frame, q);
        for (const D3DXVECTOR3& point : empty)
        {
            D3DXVECTOR3 at;
            EXPECT_EQ(dev.Trans2Screen(&at, point), 1);
            EXPECT_TRUE(at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight &&
                        Near(frame.Rgb(UINT(at.x), UINT(at.y)), kBackground))
                << "beside the quads at " << point.x << ", " << point.y;
        }
        dev.set_Texture(0, nullptr);
        dev.set_Camera(nullptr);
        dev.set_EyeProject(nullptr);
    }

    // The middle of each quarter of the quad shows the picture's colour of
    // that quarter.
    void Probe(k3d::_Device& dev, const Frame& frame, const Quad& q)
    {
        for (int quarter = 0; quarter < 4; ++quarter)
        {
            const float px = quarter % 2 ? 0.5f : -0.5f, py = quarter / 2 ? -0.5f : 0.5f;
            const uint32_t want = pictures.at(q.texture)(quarter % 2 ? 12 : 4, quarter / 2 ? 12 : 4);
            D3DXVECTOR3 at;
            ASSERT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(q.x + px, py, 0)), 1);
            char where[96];
            std::snprintf(where, sizeof where, "quad at %g: (%g, %g) at pixel (%.1f, %.1f)", q.x, px, py,
                          at.x, at.y);
            SCOPED_TRACE(where);
            ASSERT_TRUE(at.x >= 0 && at.x < kWidth && at.y >= 0 && at.y < kHeight);
            const uint32_t got = frame.Rgb(UINT(at.x), UINT(at.y));
            EXPECT_TRUE(Near(got, want & 0x00FFFFFFu)) << std::hex << got;
        }
    }
    std::map<k3d::_Texture*, std::function<uint32_t(uint32_t, uint32_t)>> pictures;
    std::vector<D3DXVECTOR3> empty; // points in the world where no quad lies
};
} // namespace
TEST(TextureGL, ATextureFromTheManagerShowsItsTexelsOnAQuad)
{
    k3dtest::GLBuiltDevice d(kWidth, kHeight);
    if (!d.built)
        GTEST_SKIP() << "no OpenGL device here: " << d.reason;
    k3d::_Device& dev = d.device();
    ASSERT_NE(dev.GetMgrTexture(), nullptr) << "the OpenGL adapter has texture memory for the managers";
    k3dtest::TempDir dir("k3dtexgl");
    dir.Write("Quarters.tga", k3dtest::Tga(16, 16, Quarter));
    dev.GetMgrTexture()->set_SearchPath(0, (dir.path.string() + "/").c_str());
    REF<k3d::_Texture> texture =
        dev.GetMgrTexture()->LoadTexture("quarters.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetD3DTexture(), nullptr); // made when first bound

    QuadScene scene;
    scene.pictures[texture.get()] = Quarter;
    scene.empty = {D3DXVECTOR3(1.3f, 0, 0)};
    scene.Draw(dev, d.d3d(), {{texture.get(), 0}}, 3);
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
    dir.Write("Quarters.tga", k3dtest::Tga(16, 16, Quarter));
    dir.Write("Turned.tga", k3dtest::Tga(16, 16, Turned));
    mgr->set_SearchPath(0, (dir.path.string() + "/").c_str());
    REF<k3d::_Texture> loaded = mgr->LoadTexture("quarters.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
    REF<k3d::_Texture> restored = mgr->LoadTexture("turned.tga", 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED);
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

    QuadScene scene;
    scene.pictures[loaded.get()] = Quarter;
    scene.pictures[restored.get()] = Turned;
    scene.empty = {D3DXVECTOR3(0, 0, 0)};
    scene.Draw(dev, d.d3d(), {{loaded.get(), -1.2f}, {restored.get(), 1.2f}}, 4);
}
