// Render views on the recording null device: what BeginDraw puts on the
// device and EndDraw gives back for every kind, resizing, the clear mask
// and the clip view's clear, projections across resizes, swap chain sizes
// and formats, multisampled render textures and their resolve, device loss
// and reset, and the end of a view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "k3drenderview.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
constexpr DWORD kAllClear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

bool SameViewport(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b)
{
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height && a.MinZ == b.MinZ &&
           a.MaxZ == b.MaxZ;
}

std::string Text(const D3DVIEWPORT9& v)
{
    return std::to_string(v.X) + "," + std::to_string(v.Y) + " " + std::to_string(v.Width) + "x" +
           std::to_string(v.Height);
}

// A window of the test class, of the given client size.
HWND MakeWindow(int width, int height)
{
    return CreateWindowExA(0, "k3dtest_device", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

// The calls of the kinds asked for, in order.
std::vector<D3D9_NULL_CALL> KindsOf(const std::vector<D3D9NullCall>& log, std::initializer_list<D3D9_NULL_CALL> kinds)
{
    std::vector<D3D9_NULL_CALL> out;
    for (const D3D9NullCall& c : log)
        for (D3D9_NULL_CALL k : kinds)
            if (c.kind == k)
                out.push_back(c.kind);
    return out;
}

size_t CountOf(const std::vector<D3D9NullCall>& log, D3D9_NULL_CALL kind)
{
    size_t n = 0;
    for (const D3D9NullCall& c : log)
        n += c.kind == kind ? 1 : 0;
    return n;
}

// What the device has bound, in the engine's record and in Direct3D.
struct Bound
{
    k3d::_Surface* targets[4];
    k3d::_Surface* depth;
    D3DVIEWPORT9 viewport;
    k3d::_EyeProjInfo* projection;
    k3d::_RenderPipe* pipe;
    IDirect3DSurface9* d3dTargets[4];
    IDirect3DSurface9* d3dDepth;
    D3DVIEWPORT9 d3dViewport;
    D3DMATRIX d3dProjection;
};

Bound BoundOn(k3d::_Device& dev)
{
    Bound b{};
    k3d::_StateMachine& sm = *dev.GetStateMachine();
    IDirect3DDevice9* d3d = dev.GetD3DDevice();
    for (UINT i = 0; i < 4; ++i)
    {
        b.targets[i] = sm.get_RenderTarget(i);
        IDirect3DSurface9* s = nullptr;
        d3d->GetRenderTarget(i, &s);
        b.d3dTargets[i] = s;
        if (s)
            s->Release();
    }
    b.depth = sm.get_DepthStencil();
    IDirect3DSurface9* s = nullptr;
    d3d->GetDepthStencilSurface(&s);
    b.d3dDepth = s;
    if (s)
        s->Release();
    b.viewport = sm.m_Viewport;
    d3d->GetViewport(&b.d3dViewport);
    b.projection = sm.get_EyeProject();
    b.pipe = sm.get_RenderPipe();
    d3d->GetTransform(D3DTS_PROJECTION, &b.d3dProjection);
    return b;
}

void ExpectSame(const Bound& want, const Bound& got)
{
    for (UINT i = 0; i < 4; ++i)
    {
        EXPECT_EQ(got.targets[i], want.targets[i]) << "target " << i;
        EXPECT_EQ(got.d3dTargets[i], want.d3dTargets[i]) << "Direct3D target " << i;
    }
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.d3dDepth, want.d3dDepth);
    EXPECT_TRUE(SameViewport(got.viewport, want.viewport)) << Text(got.viewport) << " for " << Text(want.viewport);
    EXPECT_TRUE(SameViewport(got.d3dViewport, want.d3dViewport))
        << Text(got.d3dViewport) << " for " << Text(want.d3dViewport);
    EXPECT_EQ(got.projection, want.projection);
    EXPECT_EQ(got.pipe, want.pipe);
    EXPECT_EQ(std::memcmp(&got.d3dProjection, &want.d3dProjection, sizeof(D3DMATRIX)), 0);
}

// A device with something of its own in every slot a view replaces:
// targets 1 to 3, a depth buffer with stencil, a viewport inside the back
// buffer, a projection and a pipe.
struct DressedDevice
{
    DressedDevice() : d()
    {
        k3d::_Device& dev = d.device();
        for (UINT i = 1; i < 4; ++i)
        {
            targets[i] = REF<k3d::_RenderTarget>(new k3d::_RenderTarget(&dev));
            EXPECT_EQ(targets[i]->CreateRenderTarget(800, 600, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE),
                      D3D_OK);
            dev.SetRenderTarget(targets[i], i);
        }
        depth = REF<k3d::_DepthStencilBuffer>(new k3d::_DepthStencilBuffer(&dev));
        EXPECT_EQ(depth->CreateDepthStencilSurface(800, 600, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE), D3D_OK);
        dev.set_DSBuffer(depth);
        const D3DVIEWPORT9 viewport{10, 20, 300, 200, 0.0f, 1.0f};
        dev.GetStateMachine()->set_Viewport(viewport);
        d.d3d()->SetViewport(&viewport);
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        projection->MakeOrthogonal(50, 40, 300, 200, 0.5f, 20);
        dev.set_EyeProject(projection);
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(&dev));
        dev.set_RenderPipe(pipe);
        d.ClearLog();
    }
    ~DressedDevice()
    {
        k3d::_Device& dev = d.device();
        dev.set_EyeProject(nullptr);
        dev.set_RenderPipe(nullptr);
    }
    BuiltDevice d;
    REF<k3d::_RenderTarget> targets[4];
    REF<k3d::_DepthStencilBuffer> depth;
    REF<k3d::_EyeProjInfo> projection;
    REF<k3d::_RenderPipe> pipe;
};
} // namespace

TEST(RenderView, EveryKindPutsItsPartsOnTheDeviceAndGivesEverythingBack)
{
    struct Case
    {
        const char* name;
        std::function<REF<k3d::_RenderView>(k3d::_Device&, HWND)> make;
        // Drawing binds targets of its own (the other kinds draw into the
        // back buffer as it is bound).
        bool ownTargets;
        // The depth buffer while drawing: the view's own (its Direct3D
        // surface possibly null), or else the device's stays.
        bool ownDepth;
        D3DVIEWPORT9 viewport;
    };
    const Case cases[] = {
        {"device view",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_DeviceView> v = k3d::_HlpCreateDeviceView(&dev);
             EXPECT_EQ(v->Create(4, true), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         false, false, {0, 0, 800, 600, 0, 1}},
        {"clip view",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_ClipView> v(new k3d::_ClipView(&dev));
             EXPECT_EQ(v->Create(40, 30, 200, 100, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         false, false, {40, 30, 200, 100, 0, 1}},
        {"swap chain",
         [](k3d::_Device& dev, HWND window)
         {
             REF<k3d::_SwapChain> v = k3d::_HlpCreateSwapChain(&dev);
             EXPECT_EQ(v->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, true, {0, 0, 160, 120, 0, 1}},
        // Its depth buffer cannot be made: the chain installs it all the
        // same, and draws without one.
        {"swap chain without a depth buffer",
         [](k3d::_Device& dev, HWND window)
         {
             REF<k3d::_SwapChain> v = k3d::_HlpCreateSwapChain(&dev);
             EXPECT_EQ(v->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24X4S4, 0, 0), 1);
             EXPECT_EQ(v->get_DSBuffer()->GetD3DSurface(), nullptr);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, true, {0, 0, 160, 120, 0, 1}},
        {"render texture with a depth buffer",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderTexture> v = k3d::_HlpCreateRenderTexture(&dev);
             EXPECT_EQ(v->Create(128, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, true, {0, 0, 128, 64, 0, 1}},
        {"render texture on the device's depth buffer",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderTexture> v = k3d::_HlpCreateRenderTexture(&dev);
             EXPECT_EQ(v->Create(128, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, false, {0, 0, 128, 64, 0, 1}},
        {"render surface",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderSurface> v = k3d::_HlpCreateRenderSurface(&dev);
             EXPECT_EQ(v->Create(96, 48, D3DFMT_X8R8G8B8, D3DFMT_D16, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, true, {0, 0, 96, 48, 0, 1}},
        {"render surface on a surface of its owner",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderTarget> target(new k3d::_RenderTarget(&dev));
             EXPECT_EQ(target->CreateRenderTarget(72, 36, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE), D3D_OK);
             REF<k3d::_RenderSurface> v = k3d::_HlpCreateRenderSurface(&dev);
             EXPECT_EQ(v->Create(target, D3DFMT_UNKNOWN, 0, 0), 1);
             EXPECT_EQ(v->get_RenderTarget(), target.get());
             EXPECT_EQ(v->m_d3dpp.BackBufferFormat, D3DFMT_A8R8G8B8);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true, false, {0, 0, 72, 36, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DressedDevice dressed;
        k3d::_Device& dev = dressed.d.device();
        HWND window = MakeWindow(160, 120);
        {
            REF<k3d::_RenderView> view = c.make(dev, window);
            ASSERT_TRUE(view);
            ASSERT_NE(view->get_EyeProject(), nullptr);
            EXPECT_TRUE(SameViewport(view->m_Viewport, c.viewport)) << Text(view->m_Viewport);
            const Bound before = BoundOn(dev);
            dressed.d.ClearLog();

            // Not drawing: EndDraw and Clear change nothing (a clip view
            // clears its rectangle at any time).
            EXPECT_EQ(view->EndDraw(), 0);
            if (c.viewport.X == 0)
                EXPECT_EQ(view->Clear(kAllClear, 0, 1.0f, 0), 0);
            EXPECT_TRUE(dressed.d.log().empty());

            ASSERT_EQ(view->BeginDraw(), 1);
            EXPECT_TRUE(view->IsDrawing());
            const Bound drawing = BoundOn(dev);
            EXPECT_EQ(drawing.projection, view->get_EyeProject());
            // Flag 4 (the device view's here) makes no pipe: the device's stays.
            EXPECT_EQ(drawing.pipe, view->get_Pipe() ? view->get_Pipe() : before.pipe);
            EXPECT_TRUE(SameViewport(drawing.viewport, c.viewport)) << Text(drawing.viewport);
            if (c.ownTargets)
            {
                EXPECT_EQ(drawing.targets[0], view->get_RenderTarget());
                EXPECT_EQ(drawing.d3dTargets[0], view->get_RenderTarget()->GetD3DSurface());
                ASSERT_NE(drawing.d3dTargets[0], nullptr);
                for (UINT i = 1; i < 4; ++i)
                {
                    EXPECT_EQ(drawing.targets[i], nullptr) << i;
                    EXPECT_EQ(drawing.d3dTargets[i], nullptr) << i;
                }
                k3d::_Surface* depth = c.ownDepth ? view->get_DSBuffer() : dressed.depth.get();
                EXPECT_EQ(drawing.depth, depth);
                EXPECT_EQ(drawing.d3dDepth, depth->GetD3DSurface());
            }
            else
            {
                for (UINT i = 0; i < 4; ++i)
                    EXPECT_EQ(drawing.targets[i], before.targets[i]) << i;
                EXPECT_EQ(drawing.depth, before.depth);
                EXPECT_EQ(CountOf(dressed.d.log(), D3D9_CALL_SET_RENDERTARGET), 0u);
                EXPECT_EQ(CountOf(dressed.d.log(), D3D9_CALL_SET_DEPTHSTENCIL), 0u);
            }

            // A second BeginDraw answers 0 and changes nothing.
            dressed.d.ClearLog();
            EXPECT_EQ(view->BeginDraw(), 0);
            EXPECT_TRUE(dressed.d.log().empty());
            ExpectSame(drawing, BoundOn(dev));

            ASSERT_EQ(view->EndDraw(), 1);
            EXPECT_FALSE(view->IsDrawing());
            ExpectSame(before, BoundOn(dev));
            // Nothing remembered stays held.
            for (const REF<k3d::_Surface>& saved : view->m_pSavedRT)
                EXPECT_EQ(saved.get(), nullptr);
            EXPECT_EQ(view->m_pSavedDS.get(), nullptr);
            EXPECT_EQ(view->m_pSavedEyeProj.get(), nullptr);
            EXPECT_EQ(view->m_pSavedPipe.get(), nullptr);

            dressed.d.ClearLog();
            EXPECT_EQ(view->EndDraw(), 0);
            EXPECT_TRUE(dressed.d.log().empty());
        }
        DestroyWindow(window);
    }
}

TEST(RenderView, TheDeviceViewStandsBesideItsTwinWhenNotPlacedFirst)
{
    struct Case
    {
        bool placement;
        DWORD x;
    };
    for (const Case& c : {Case{true, 0}, Case{false, 800}})
    {
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        REF<k3d::_DeviceView> view = k3d::_HlpCreateDeviceView(&d.device());
        ASSERT_EQ(view->Create(4, c.placement), 1);
        EXPECT_TRUE(SameViewport(view->m_Viewport, D3DVIEWPORT9{c.x, 0, 800, 600, 0, 1})) << Text(view->m_Viewport);
        // It wraps the back buffer and the depth buffer as they are now.
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(d.d3d()->GetRenderTarget(0, &back), D3D_OK);
        EXPECT_EQ(view->get_RenderTarget()->GetD3DSurface(), back);
        back->Release();
        ASSERT_NE(view->get_DSBuffer(), nullptr);
        EXPECT_EQ(view->get_DSBuffer()->GetDesc().Format, D3DFMT_D24X8);
        EXPECT_EQ(view->m_dwClearMask, ~DWORD(D3DCLEAR_STENCIL));
        EXPECT_EQ(view->get_Pipe(), nullptr); // flag 4
    }
}

TEST(RenderView, ResizingTheDeviceViewByTable)
{
    struct Case
    {
        const char* name;
        DWORD width, height;
        bool failRebuild;
        int result;
        bool reset; // the device was reset
        D3DVIEWPORT9 viewport;
    };
    const Case cases[] = {
        {"the current size", 800, 600, false, 1, false, {0, 0, 800, 600, 0, 1}},
        {"a new size", 640, 480, false, 1, true, {0, 0, 640, 480, 0, 1}},
        // The rebuild throws; the view keeps its viewport and parameters,
        // the device the size asked for.
        {"a rebuild that fails", 640, 480, true, 0, false, {0, 0, 800, 600, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        k3d::_Device& dev = d.device();
        REF<k3d::_DeviceView> view = k3d::_HlpCreateDeviceView(&dev);
        ASSERT_EQ(view->Create(4, true), 1);
        const float fov = view->get_EyeProject()->m_fFov;
        d.ClearLog();
        if (c.failRebuild)
            D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 1);
        EXPECT_EQ(view->Resize(c.width, c.height, 4), c.result);
        D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 0);
        bool reset = false;
        for (const D3D9NullCall& call : d.log())
            if (call.kind == D3D9_CALL_RESET && call.result == D3D_OK)
            {
                reset = true;
                EXPECT_EQ(call.params.BackBufferWidth, c.width);
                EXPECT_EQ(call.params.BackBufferHeight, c.height);
            }
        EXPECT_EQ(reset, c.reset);
        EXPECT_TRUE(SameViewport(view->m_Viewport, c.viewport)) << Text(view->m_Viewport);
        EXPECT_EQ(view->m_d3dpp.BackBufferWidth, c.viewport.Width);
        EXPECT_EQ(view->m_d3dpp.BackBufferHeight, c.viewport.Height);
        EXPECT_EQ(dev.GetOptions().m_d3dpp.BackBufferWidth, c.width);
        EXPECT_EQ(dev.GetOptions().m_d3dpp.BackBufferHeight, c.height);
        // The projection follows the view, keeping its field of view.
        EXPECT_EQ(view->get_EyeProject()->m_nWidth, c.viewport.Width);
        EXPECT_EQ(view->get_EyeProject()->m_fFov, fov);
    }
}

TEST(RenderView, AClipViewKeepsItsPlaceAndClearsOnlyItsRectangle)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    REF<k3d::_ClipView> view(new k3d::_ClipView(&dev));
    ASSERT_EQ(view->Create(40, 30, 200, 100, 0), 1);
    EXPECT_TRUE(SameViewport(view->m_Viewport, D3DVIEWPORT9{40, 30, 200, 100, 0, 1}));
    EXPECT_EQ(view->get_RenderTarget(), nullptr);
    EXPECT_EQ(view->m_d3dpp.BackBufferWidth, 200u);
    EXPECT_EQ(view->m_d3dpp.hDeviceWindow, dev.GetOptions().m_d3dpp.hDeviceWindow);

    struct Resize
    {
        DWORD width, height;
        D3DVIEWPORT9 viewport;
    };
    const Resize resizes[] = {
        {200, 100, {40, 30, 200, 100, 0, 1}},
        {320, 240, {40, 30, 320, 240, 0, 1}},
        {320, 240, {40, 30, 320, 240, 0, 1}},
    };
    for (const Resize& r : resizes)
    {
        EXPECT_EQ(view->Resize(r.width, r.height, 0), 1);
        EXPECT_TRUE(SameViewport(view->m_Viewport, r.viewport)) << Text(view->m_Viewport);
        EXPECT_EQ(view->get_EyeProject()->m_nWidth, r.width);
    }
    EXPECT_EQ(view->Relocation(5, 6), 1);
    EXPECT_TRUE(SameViewport(view->m_Viewport, D3DVIEWPORT9{5, 6, 320, 240, 0, 1}));

    // Never the colour, depth 1 and stencil 0 whatever is asked, the
    // stencil only where the device's depth format has one, also while
    // not drawing.
    struct Clear
    {
        D3DFORMAT depth;
        DWORD flags;
        DWORD sent;
    };
    const Clear clears[] = {
        {D3DFMT_D24X8, kAllClear, D3DCLEAR_ZBUFFER},
        {D3DFMT_D24X8, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0},
        {D3DFMT_D24S8, kAllClear, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
    };
    for (const Clear& c : clears)
    {
        SCOPED_TRACE(c.depth);
        if (dev.GetOptions().m_d3dpp.AutoDepthStencilFormat != c.depth)
        {
            dev.GetOptions().m_d3dpp.AutoDepthStencilFormat = c.depth;
            ASSERT_EQ(dev.BuildDevice(), 1);
            ASSERT_EQ(view->Create(5, 6, 320, 240, 0), 1);
        }
        d.ClearLog();
        const int cleared = view->Clear(c.flags, 0xFF112233, 0.25f, 9);
        ASSERT_EQ(d.log().size(), 1u);
        const D3D9NullCall& call = d.log()[0];
        EXPECT_EQ(call.kind, D3D9_CALL_CLEAR);
        EXPECT_EQ(call.flags, c.sent);
        EXPECT_EQ(call.z, 1.0f);
        EXPECT_EQ(call.stencil, 0u);
        ASSERT_EQ(call.rects.size(), 1u);
        EXPECT_EQ(call.rects[0].x1, 5);
        EXPECT_EQ(call.rects[0].y1, 6);
        EXPECT_EQ(call.rects[0].x2, 325);
        EXPECT_EQ(call.rects[0].y2, 246);
        // Nothing to clear is a refused clear.
        EXPECT_EQ(cleared, c.sent ? 1 : 0);
    }
}

TEST(RenderView, TheClearMaskDropsTheStencilOfADepthFormatWithoutOne)
{
    struct Case
    {
        D3DFORMAT depth;
        DWORD mask;
        DWORD sent;
    };
    const Case cases[] = {
        {D3DFMT_D24X8, ~DWORD(D3DCLEAR_STENCIL), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {D3DFMT_D16, ~DWORD(D3DCLEAR_STENCIL), D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER},
        {D3DFMT_D24S8, 0xFFFFFFFFu, kAllClear},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.depth);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        REF<k3d::_RenderTexture> view = k3d::_HlpCreateRenderTexture(&d.device());
        ASSERT_EQ(view->Create(64, 64, D3DFMT_A8R8G8B8, c.depth, 1, 0), 1);
        EXPECT_EQ(view->m_dwClearMask, c.mask);
        ASSERT_EQ(view->BeginDraw(), 1);
        d.ClearLog();
        EXPECT_EQ(view->Clear(kAllClear, 0xFF405060, 0.5f, 7), 1);
        ASSERT_EQ(d.log().size(), 1u);
        EXPECT_EQ(d.log()[0].flags, c.sent);
        EXPECT_EQ(d.log()[0].colour, 0xFF405060u);
        EXPECT_EQ(d.log()[0].z, 0.5f);
        EXPECT_EQ(d.log()[0].stencil, 7u);
        EXPECT_TRUE(d.log()[0].rects.empty());
        EXPECT_EQ(view->EndDraw(), 1);

        // A depth buffer set from outside brings its own mask.
        view->set_DSBuffer(nullptr);
        EXPECT_EQ(view->m_dwClearMask, ~DWORD(D3DCLEAR_STENCIL));
        REF<k3d::_DepthStencilBuffer> stencil(new k3d::_DepthStencilBuffer(&d.device()));
        stencil->CreateDepthStencilSurface(64, 64, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE);
        EXPECT_EQ(view->set_DSBuffer(stencil), stencil.get());
        EXPECT_EQ(view->m_dwClearMask, 0xFFFFFFFFu);
    }
}

TEST(RenderView, ProjectionsAndPipesAcrossResizesByTable)
{
    struct Case
    {
        const char* name;
        DWORD flags;
        // Made orthogonal (a volume of 40 x 30) before the resize.
        bool orthogonal;
        bool eye;  // the view has a projection
        bool pipe; // the view has a pipe
        // What the projection holds after the resize to 200 x 100.
        UINT width;
        float volumeWidth, volumeHeight; // 0: a perspective one
    };
    const Case cases[] = {
        {"perspective", 0, false, true, true, 200, 0, 0},
        {"orthogonal keeps its volume", 0, true, true, true, 200, 40, 30},
        {"flag 8 keeps the old projection", 8, true, true, true, 64, 40, 30},
        {"flag 1 makes none", 1, false, false, true, 0, 0, 0},
        {"flag 4 makes no pipe", 4, false, true, false, 200, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        REF<k3d::_RenderSurface> view = k3d::_HlpCreateRenderSurface(&d.device());
        ASSERT_EQ(view->Create(64, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, c.flags), 1);
        EXPECT_EQ(view->get_EyeProject() != nullptr, c.eye);
        EXPECT_EQ(view->get_Pipe() != nullptr, c.pipe);
        k3d::_RenderPipe* pipe = view->get_Pipe();
        if (k3d::_EyeProjInfo* eye = view->get_EyeProject())
        {
            // A new view's projection: a third of a half turn, planes 1 and
            // 100, the view's aspect.
            EXPECT_NEAR(eye->m_fFov, float(M_PI / 3), 1e-6);
            EXPECT_EQ(eye->m_fNear, 1.0f);
            EXPECT_EQ(eye->m_fFar, 100.0f);
            EXPECT_EQ(eye->m_nWidth, 64u);
            EXPECT_EQ(eye->m_nHeight, 48u);
            EXPECT_FLOAT_EQ(eye->m_fAspect, 64.0f / 48.0f);
            if (c.orthogonal)
                eye->MakeOrthogonal(40, 30, 64, 48, 2, 50);
        }
        const k3d::_EyeProjInfo* eye = view->get_EyeProject();
        const K3Matrix4 before = eye ? eye->m_matProj : K3Matrix4{};
        ASSERT_EQ(view->Resize(200, 100, c.flags), 1);
        EXPECT_EQ(view->get_EyeProject(), eye); // the same object, rebuilt
        EXPECT_EQ(view->get_Pipe(), pipe);
        if (!eye)
            continue;
        EXPECT_EQ(eye->m_nWidth, c.width);
        if (c.volumeWidth != 0)
        {
            EXPECT_TRUE(eye->IsOrthogonal());
            EXPECT_FLOAT_EQ(2.0f / eye->m_matProj._11, c.volumeWidth);
            EXPECT_FLOAT_EQ(2.0f / eye->m_matProj._22, c.volumeHeight);
            EXPECT_EQ(eye->m_fNear, 2.0f);
            EXPECT_EQ(eye->m_fFar, 50.0f);
            if (c.flags & 8)
                EXPECT_EQ(std::memcmp(&before, &eye->m_matProj, sizeof before), 0);
        }
        else
        {
            EXPECT_NEAR(eye->m_fFov, float(M_PI / 3), 1e-6);
            EXPECT_FLOAT_EQ(eye->m_fAspect, 2.0f);
            EXPECT_EQ(eye->m_fNear, 1.0f);
        }
    }
}
