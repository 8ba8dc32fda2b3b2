// Render views drawing on the OpenGL back-end, headless: a scene drawn into
// a render texture (also multisampled) and then sampled on a quad in the
// device view, a clip view that draws and clears only inside its rectangle
// of the back buffer, and a second swap chain presenting an image of its
// own. Every frame is written as PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frameshot.h"
#include "glbuilt.h"
#include "k3deffectstate.h"
#include "k3drenderview.h"

namespace
{
constexpr int kWidth = 200;
constexpr int kHeight = 150;
constexpr uint32_t kGrey = 0x00404040u;
constexpr uint32_t kRed = 0x00FF0000u;
constexpr uint32_t kGreen = 0x0000FF00u;
constexpr uint32_t kBlue = 0x000000FFu;
constexpr uint32_t kYellow = 0x00FFFF00u;
constexpr DWORD kAllClear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

struct Vertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// The quad (x0, y0) to (x1, y1) at depth z, the texture's top row at the
// top, in one colour.
void DrawQuad(k3d::_Device& dev, float x0, float y0, float x1, float y1, float z, uint32_t colour)
{
    const uint32_t c = 0xFF000000u | colour;
    const Vertex quad[6] = {{x0, y1, z, c, 0, 0}, {x1, y1, z, c, 1, 0}, {x1, y0, z, c, 1, 1},
                            {x0, y1, z, c, 0, 0}, {x1, y0, z, c, 1, 1}, {x0, y0, z, c, 0, 1}};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev.SetWorldTransform(identity);
    dev.SetRenderState(D3DRS_LIGHTING, FALSE);
    dev.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev.GetEffectStateMgr()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    EXPECT_EQ(dev.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex)), D3D_OK);
}

struct Probe
{
    const char* what;
    int x, y;
    uint32_t want;
};

// The pixel of a world point under the device's current camera, projection
// and viewport.
Probe At(k3d::_Device& dev, const char* what, float x, float y, float z, uint32_t want)
{
    D3DXVECTOR3 at;
    EXPECT_EQ(dev.Trans2Screen(&at, D3DXVECTOR3(x, y, z)), 1);
    return {what, int(std::lround(at.x)), int(std::lround(at.y)), want};
}

void Check(const Frame& frame, const std::vector<Probe>& probes)
{
    for (const Probe& p : probes)
    {
        char where[96];
        std::snprintf(where, sizeof where, "%s at pixel (%d, %d)", p.what, p.x, p.y);
        SCOPED_TRACE(where);
        ASSERT_TRUE(p.x >= 0 && p.y >= 0 && UINT(p.x) < frame.width && UINT(p.y) < frame.height);
        const uint32_t got = frame.Rgb(UINT(p.x), UINT(p.y));
        EXPECT_TRUE(k3dtest::NearColour(got, p.want, 12)) << std::hex << got << " for " << p.want;
    }
}

// The device with its device view and a camera three units in front of
// the origin, looking at it; a frame begins with the view cleared grey.
struct Scene
{
    Scene() : d(kWidth, kHeight)
    {
        if (!d.built)
            return;
        camera = REF<k3d::_Camera>(new k3d::_Camera(&dev()));
        camera->SetPosLookAtUp({0, 0, -3}, {0, 0, 0}, {0, 1, 0}, 1);
        dev().set_Camera(camera);
        view = k3d::_HlpCreateDeviceView(&dev());
        EXPECT_EQ(view->Create(4, true), 1);
    }
    ~Scene()
    {
        if (!d.built)
            return;
        dev().set_Camera(nullptr);
        dev().set_EyeProject(nullptr);
    }
    k3d::_Device& dev() { return d.device(); }
    void Begin()
    {
        ASSERT_EQ(dev().AutoResetDevice(), 1);
        ASSERT_EQ(dev().BeginDraw(), D3D_OK);
        ASSERT_EQ(view->BeginDraw(), 1);
        EXPECT_EQ(view->Clear(kAllClear, 0xFF000000u | kGrey, 1.0f, 0), 1);
    }
    // Ends the frame, presents it and reads it back (written as PNG).
    Frame End(const std::string& suffix)
    {
        EXPECT_EQ(view->EndDraw(), 1);
        dev().EndDraw();
        EXPECT_EQ(view->UpdateScene(nullptr, nullptr, nullptr, nullptr, 0), 1);
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureAndSave(d.d3d(), suffix, &frame), D3D_OK);
        return frame;
    }

    k3dtest::GLBuiltDevice d;
    REF<k3d::_Camera> camera;
    REF<k3d::_DeviceView> view;
};
} // namespace

TEST(RenderViewGL, ASceneDrawnIntoATextureShowsOnAQuadOfTheDeviceView)
{
    struct Case
    {
        const char* name;
        D3DMULTISAMPLE_TYPE samples;
    };
    for (const Case& c :
         {Case{"one sample", D3DMULTISAMPLE_NONE}, Case{"four samples", D3DMULTISAMPLE_4_SAMPLES}})
    {
        SCOPED_TRACE(c.name);
        Scene scene;
        if (!scene.d.built)
            GTEST_SKIP() << "no OpenGL device here: " << scene.d.reason;
        k3d::_Device& dev = scene.dev();
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.MultiSampleType = c.samples;
        REF<k3d::_RenderTexture> target = k3d::_HlpCreateRenderTexture(&dev);
        ASSERT_EQ(target->Create(pp, 0), 1);
        EXPECT_EQ(target->get_RenderTarget()->GetDesc().MultiSampleType, c.samples);

        // The scene: blue, its left half red, its top right quarter green
        // (the texture's square view shows 1.73 units either way at z = 0).
        ASSERT_EQ(dev.AutoResetDevice(), 1);
        ASSERT_EQ(dev.BeginDraw(), D3D_OK);
        ASSERT_EQ(target->BeginDraw(), 1);
        EXPECT_EQ(target->Clear(kAllClear, 0xFF000000u | kBlue, 1.0f, 0), 1);
        DrawQuad(dev, -5, -5, 0, 5, 0, kRed);
        DrawQuad(dev, 0, 0, 5, 5, 0, kGreen);
        ASSERT_EQ(target->EndDraw(), 1);
        dev.EndDraw();

        scene.Begin();
        EXPECT_EQ(dev.set_Texture(0, target->get_Texture()), target->get_Texture());
        DrawQuad(dev, -1, -1, 1, 1, 0, 0x00FFFFFFu);
        dev.set_Texture(0, nullptr);
        const std::vector<Probe> probes = {
            At(dev, "the scene's left half", -0.5f, 0.0f, 0, kRed),
            At(dev, "its top right quarter", 0.5f, 0.5f, 0, kGreen),
            At(dev, "its bottom right quarter", 0.5f, -0.5f, 0, kBlue),
            At(dev, "beside the quad", 1.3f, 0.0f, 0, kGrey),
        };
        Check(scene.End(c.samples ? "4samples" : ""), probes);
    }
}

TEST(RenderViewGL, AClipViewDrawsAndClearsOnlyInsideItsRectangle)
{
    Scene scene;
    if (!scene.d.built)
        GTEST_SKIP() << "no OpenGL device here: " << scene.d.reason;
    k3d::_Device& dev = scene.dev();
    REF<k3d::_ClipView> clip(new k3d::_ClipView(&dev));
    ASSERT_EQ(clip->Create(40, 30, 80, 60, 0), 1);

    scene.Begin();
    // Blue over everything, its depth written at z = 0.
    DrawQuad(dev, -10, -10, 10, 10, 0, kBlue);

    // Inside the clip view: its depth cleared (not its colour, though
    // yellow is asked for), then a red quad behind the blue one over the
    // left half of its rectangle and far beyond it.
    ASSERT_EQ(clip->BeginDraw(), 1);
    EXPECT_EQ(clip->Clear(kAllClear, 0xFF000000u | kYellow, 0.5f, 3), 1);
    DrawQuad(dev, -10, -10, 0, 10, 1, kRed);
    ASSERT_EQ(clip->EndDraw(), 1);

    // The device view's viewport and projection are back: a green square
    // lands where they put it, outside the clip view.
    DrawQuad(dev, 1.3f, 0.6f, 1.7f, 1.0f, -0.5f, kGreen);
    std::vector<Probe> probes = {At(dev, "the green square", 1.5f, 0.8f, -0.5f, kGreen)};
    const Frame frame = scene.End("");
    // The rectangle is x 40..119, y 30..89; its left half is red.
    const std::vector<Probe> fixed = {
        {"the clip view's left half", 60, 60, kRed},
        {"its top left corner", 41, 31, kRed},
        {"its bottom left corner", 41, 88, kRed},
        {"its right half, not cleared to yellow", 100, 60, kBlue},
        {"left of the rectangle", 38, 60, kBlue},
        {"above it", 60, 28, kBlue},
        {"below it", 60, 91, kBlue},
    };
    probes.insert(probes.end(), fixed.begin(), fixed.end());
    ASSERT_GT(probes[0].x, 120) << "the green square is outside the clip view";
    Check(frame, probes);
}

TEST(RenderViewGL, ASecondSwapChainPresentsAnImageOfItsOwn)
{
    Scene scene;
    if (!scene.d.built)
        GTEST_SKIP() << "no OpenGL device here: " << scene.d.reason;
    k3d::_Device& dev = scene.dev();
    HWND window =
        CreateWindowExA(0, "k3dtest_gl", "", WS_POPUP, 0, 0, 96, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    {
        REF<k3d::_SwapChain> chain = k3d::_HlpCreateSwapChain(&dev);
        ASSERT_EQ(chain->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        EXPECT_EQ(chain->m_d3dpp.BackBufferWidth, 96u);
        EXPECT_EQ(chain->m_d3dpp.BackBufferHeight, 64u);

        scene.Begin();
        // The chain drawn in the middle of the device view's draw.
        ASSERT_EQ(chain->BeginDraw(), 1);
        EXPECT_EQ(chain->Clear(kAllClear, 0xFF000000u | kGreen, 1.0f, 0), 1);
        DrawQuad(dev, 0, -10, 10, 10, 0, kRed);
        ASSERT_EQ(chain->EndDraw(), 1);
        DrawQuad(dev, -0.5f, -0.5f, 0.5f, 0.5f, 0, kBlue);
        const std::vector<Probe> own = {At(dev, "the device's blue square", 0, 0, 0, kBlue),
                                        At(dev, "beside it", 1.2f, 0, 0, kGrey)};
        Check(scene.End("device"), own);
        ASSERT_EQ(chain->UpdateScene(window, nullptr, nullptr, nullptr, 0), 1);

        // The chain's image, kept headless as presented.
        IDirect3DSurface9* copy = nullptr;
        ASSERT_EQ(scene.d.d3d()->CreateOffscreenPlainSurface(96, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                             &copy, nullptr),
                  D3D_OK);
        ASSERT_EQ(chain->GetSwapChain()->GetFrontBufferData(copy), D3D_OK);
        Frame image;
        image.width = 96;
        image.height = 64;
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (UINT y = 0; y < image.height; ++y)
            for (UINT x = 0; x < image.width; ++x)
                image.pixels.push_back(static_cast<const uint32_t*>(static_cast<const void*>(
                    static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch))[x]);
        copy->UnlockRect();
        copy->Release();
        EXPECT_TRUE(
            WriteFramePNG(image, FramePath("RenderViewGL.ASecondSwapChainPresentsAnImageOfItsOwn-chain")));
        Check(image, {{"the chain's left half", 24, 32, kGreen},
                      {"its right half", 72, 32, kRed},
                      {"its top right corner", 94, 1, kRed}});
    }
    DestroyWindow(window);
}
