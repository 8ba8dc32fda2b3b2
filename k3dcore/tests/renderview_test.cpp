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

#include "k3dperfquery.h"
#include "k3drenderview.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
constexpr DWORD kAllClear = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;

// All six members are compared exactly, the depth range too; the tests set it to 0 and 1, which a
// float holds without rounding.
bool SameViewport(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b)
{
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height && a.MinZ == b.MinZ &&
           a.MaxZ == b.MaxZ;
}

// For failure messages only. The depth range is left out, so two viewports that differ just there
// print the same text.
std::string Text(const D3DVIEWPORT9& v)
{
    return std::to_string(v.X) + "," + std::to_string(v.Y) + " " + std::to_string(v.Width) + "x" +
           std::to_string(v.Height);
}

// A window of the test class, of the given client size.
HWND MakeWindow(int width, int height)
{
    // WS_POPUP has no border or caption, so the size given is also the client size that a swap
    // chain of size 0 takes. The window class must be registered by then; each test here builds
    // its device before asking for a window. The caller destroys the window, after the view that
    // presents to it is gone.
    return CreateWindowExA(0, "k3dtest_device", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr, nullptr,
                           nullptr);
}

// The calls of the kinds asked for, in order.
std::vector<D3D9_NULL_CALL> KindsOf(const std::vector<D3D9NullCall>& log,
                                    std::initializer_list<D3D9_NULL_CALL> kinds)
{
    // The order of the log is kept, since callers compare sequences. A kind listed twice in the
    // argument would be counted twice for each call.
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
    // These are bare pointers meant for comparing identities. The Direct3D ones have already been
    // released when the record is handed out, so they must not be called through.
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

// Reads each slot twice, once from the engine's state machine and once from Direct3D, so that a
// view which restores only one of the two is caught by ExpectSame.
Bound BoundOn(k3d::_Device& dev)
{
    Bound b{};
    k3d::_StateMachine& sm = *dev.GetStateMachine();
    IDirect3DDevice9* d3d = dev.GetD3DDevice();
    for (UINT i = 0; i < 4; ++i)
    {
        b.targets[i] = sm.get_RenderTarget(i);
        // Starts as null because an empty slot yields no surface. Direct3D adds a reference to
        // each surface it hands out, so it is released at once; otherwise each record would hold
        // the targets and block a later device reset.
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

// Uses expectations that do not stop the test, so one run lists each slot that differs. The
// projection is compared bit by bit, which is right for a value that was saved and put back, not
// computed again.
void ExpectSame(const Bound& want, const Bound& got)
{
    for (UINT i = 0; i < 4; ++i)
    {
        EXPECT_EQ(got.targets[i], want.targets[i]) << "target " << i;
        EXPECT_EQ(got.d3dTargets[i], want.d3dTargets[i]) << "Direct3D target " << i;
    }
    EXPECT_EQ(got.depth, want.depth);
    EXPECT_EQ(got.d3dDepth, want.d3dDepth);
    EXPECT_TRUE(SameViewport(got.viewport, want.viewport))
        << Text(got.viewport) << " for " << Text(want.viewport);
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
        // Slot 0 is left to the back buffer, so targets[0] stays null. The other slots are filled
        // because an empty one could not show whether a view clears it for its draw and fills it
        // again afterwards.
        for (UINT i = 1; i < 4; ++i)
        {
            targets[i] = REF<k3d::_RenderTarget>(new k3d::_RenderTarget(&dev));
            EXPECT_EQ(
                targets[i]->CreateRenderTarget(800, 600, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE),
                D3D_OK);
            dev.SetRenderTarget(targets[i], i);
        }
        depth = REF<k3d::_DepthStencilBuffer>(new k3d::_DepthStencilBuffer(&dev));
        EXPECT_EQ(depth->CreateDepthStencilSurface(800, 600, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE),
                  D3D_OK);
        dev.set_DSBuffer(depth);
        // An odd place and size inside the 800 x 600 back buffer, so that a restore which fell
        // back to the whole target would show. It goes into the engine's record and to Direct3D
        // alike, as BoundOn reads both.
        const D3DVIEWPORT9 viewport{10, 20, 300, 200, 0.0f, 1.0f};
        dev.GetStateMachine()->set_Viewport(viewport);
        d.d3d()->SetViewport(&viewport);
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(&dev));
        projection->MakeOrthogonal(50, 40, 300, 200, 0.5f, 20);
        dev.set_EyeProject(projection);
        pipe = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(&dev));
        dev.set_RenderPipe(pipe);
        // The set-up calls must not be counted, so a test begins with an empty log.
        d.ClearLog();
    }
    // The device lets go of the projection and the pipe before the members end. The members end in
    // reverse order, so d, declared first, goes last and the objects made on it are released while
    // it is still there.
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
        // Makes a view of one kind on the dressed device; the window is used by the swap chains
        // only. Each maker passes on its reference with Detach, which the new REF takes over
        // without counting again, so the view leaves the function with a single owner.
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
         false,
         false,
         {0, 0, 800, 600, 0, 1}},
        {"clip view",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_ClipView> v(new k3d::_ClipView(&dev));
             EXPECT_EQ(v->Create(40, 30, 200, 100, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         false,
         false,
         {40, 30, 200, 100, 0, 1}},
        {"swap chain",
         [](k3d::_Device& dev, HWND window)
         {
             REF<k3d::_SwapChain> v = k3d::_HlpCreateSwapChain(&dev);
             // A size of 0 x 0 takes the client area of the window, hence the viewport of 160 x
             // 120 expected for this case.
             EXPECT_EQ(v->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         true,
         {0, 0, 160, 120, 0, 1}},
        // Its depth buffer cannot be made: the chain installs it all the
        // same, and draws without one.
        {"swap chain without a depth buffer",
         [](k3d::_Device& dev, HWND window)
         {
             REF<k3d::_SwapChain> v = k3d::_HlpCreateSwapChain(&dev);
             EXPECT_EQ(v->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24X4S4, 0, 0), 1);
             // The depth buffer object is there, only its Direct3D surface is null. That is why
             // this case still counts as having its own depth buffer: the check while drawing then
             // expects null in Direct3D's slot.
             EXPECT_EQ(v->get_DSBuffer()->GetD3DSurface(), nullptr);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         true,
         {0, 0, 160, 120, 0, 1}},
        {"render texture with a depth buffer",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderTexture> v = k3d::_HlpCreateRenderTexture(&dev);
             EXPECT_EQ(v->Create(128, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         true,
         {0, 0, 128, 64, 0, 1}},
        {"render texture on the device's depth buffer",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderTexture> v = k3d::_HlpCreateRenderTexture(&dev);
             // The 0 after the depth format asks for no depth buffer of its own, so the device's
             // stays bound during the draw, although a depth format is named.
             EXPECT_EQ(v->Create(128, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         false,
         {0, 0, 128, 64, 0, 1}},
        {"render surface",
         [](k3d::_Device& dev, HWND)
         {
             REF<k3d::_RenderSurface> v = k3d::_HlpCreateRenderSurface(&dev);
             EXPECT_EQ(v->Create(96, 48, D3DFMT_X8R8G8B8, D3DFMT_D16, 1, 0), 1);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         true,
         {0, 0, 96, 48, 0, 1}},
        {"render surface on a surface of its owner",
         [](k3d::_Device& dev, HWND)
         {
             // This reference ends when the maker returns, so the view has to hold one of its own
             // for the target to be there when it draws. The view also reads its size and its
             // colour format from the surface, 72 x 36 and A8R8G8B8.
             REF<k3d::_RenderTarget> target(new k3d::_RenderTarget(&dev));
             EXPECT_EQ(target->CreateRenderTarget(72, 36, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE),
                       D3D_OK);
             REF<k3d::_RenderSurface> v = k3d::_HlpCreateRenderSurface(&dev);
             EXPECT_EQ(v->Create(target, D3DFMT_UNKNOWN, 0, 0), 1);
             EXPECT_EQ(v->get_RenderTarget(), target.get());
             EXPECT_EQ(v->m_d3dpp.BackBufferFormat, D3DFMT_A8R8G8B8);
             return REF<k3d::_RenderView>(v.Detach());
         },
         true,
         false,
         {0, 0, 72, 36, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh device for each case, so nothing that one kind leaves bound can help or hurt the
        // next.
        DressedDevice dressed;
        k3d::_Device& dev = dressed.d.device();
        HWND window = MakeWindow(160, 120);
        {
            // The inner block ends the view before its window is destroyed below. An ASSERT that
            // fails here leaves the whole test, so the window is not destroyed in that event.
            REF<k3d::_RenderView> view = c.make(dev, window);
            ASSERT_TRUE(view);
            ASSERT_NE(view->get_EyeProject(), nullptr);
            EXPECT_TRUE(SameViewport(view->m_Viewport, c.viewport)) << Text(view->m_Viewport);
            // Taken once the view exists, so that the comparison after EndDraw covers the draw
            // alone and not the making of the view.
            const Bound before = BoundOn(dev);
            dressed.d.ClearLog();

            // Not drawing: EndDraw and Clear change nothing (a clip view
            // clears its rectangle at any time).
            EXPECT_EQ(view->EndDraw(), 0);
            // The clip view is the one case whose X is not 0, so this leaves it out.
            if (c.viewport.X == 0)
            {
                EXPECT_EQ(view->Clear(kAllClear, 0, 1.0f, 0), 0);
            }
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
                // The dressed device had its own targets in slots 1 to 3. They must be gone while
                // the view draws, or the shaders' further outputs would land in them, and their
                // sizes need not match the view's.
                for (UINT i = 1; i < 4; ++i)
                {
                    EXPECT_EQ(drawing.targets[i], nullptr) << i;
                    EXPECT_EQ(drawing.d3dTargets[i], nullptr) << i;
                }
                // The expected depth buffer is the view's or the one the device was dressed with.
                // Its Direct3D surface is compared as well, and it may be null for the chain whose
                // depth buffer was refused.
                k3d::_Surface* depth = c.ownDepth ? view->get_DSBuffer() : dressed.depth.get();
                EXPECT_EQ(drawing.depth, depth);
                EXPECT_EQ(drawing.d3dDepth, depth->GetD3DSurface());
            }
            else
            {
                for (UINT i = 0; i < 4; ++i)
                    EXPECT_EQ(drawing.targets[i], before.targets[i]) << i;
                EXPECT_EQ(drawing.depth, before.depth);
                // The same pointers in the slots do not prove that nothing was set, so the log,
                // cleared before BeginDraw, must also hold no target or depth call.
                EXPECT_EQ(CountOf(dressed.d.log(), D3D9_CALL_SET_RENDERTARGET), 0u);
                EXPECT_EQ(CountOf(dressed.d.log(), D3D9_CALL_SET_DEPTHSTENCIL), 0u);
            }

            // A second BeginDraw answers 0 and changes nothing.
            dressed.d.ClearLog();
            EXPECT_EQ(view->BeginDraw(), 0);
            EXPECT_TRUE(dressed.d.log().empty());
            // If the second call saved again, it would remember the view's own targets in place of
            // the device's, and EndDraw could no longer put the device's back.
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
    // The placement flag chooses only the x of the viewport: 0 when the view is placed first, else
    // 800, one back buffer width to the right. The size stays 800 x 600 either way.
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
        EXPECT_TRUE(SameViewport(view->m_Viewport, D3DVIEWPORT9{c.x, 0, 800, 600, 0, 1}))
            << Text(view->m_Viewport);
        // It wraps the back buffer and the depth buffer as they are now.
        IDirect3DSurface9* back = nullptr;
        // The call adds a reference, which is released after the comparison, so the back buffer is
        // not held by the test.
        ASSERT_EQ(d.d3d()->GetRenderTarget(0, &back), D3D_OK);
        EXPECT_EQ(view->get_RenderTarget()->GetD3DSurface(), back);
        back->Release();
        ASSERT_NE(view->get_DSBuffer(), nullptr);
        EXPECT_EQ(view->get_DSBuffer()->GetDesc().Format, D3DFMT_D24X8);
        // The mask has all bits but the stencil's, because D24X8 has no stencil. The view ands it
        // into the flags of a clear.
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
    // Asking for the current size must succeed without a reset. In the failing case the view and
    // the device part: the view stays at 800 x 600 while the device's options hold 640 x 480, so
    // the loop checks the view against the viewport column and the device against the width and
    // height columns.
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
        // Read before the resize, which builds the projection anew for the changed aspect; the
        // field of view is the part that must come through unchanged, also when the rebuild fails.
        const float fov = view->get_EyeProject()->m_fFov;
        d.ClearLog();
        if (c.failRebuild)
            D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 1);
        EXPECT_EQ(view->Resize(c.width, c.height, 4), c.result);
        // The fault is global to the null device, so it is withdrawn right after the call it was
        // meant for and cannot reach a later case.
        D3D9NullInjectFault(D3D9_NULL_FAULT_DEVICE_CAPS, 0);
        bool reset = false;
        // Only a reset that succeeded counts. For a rebuild that throws on the way none may be
        // found, and for the current size there must be none at all.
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
    // A clip view has no target: it draws into whatever the device has bound and limits itself by
    // its viewport alone. Its parameters still carry its own size and the device's window.
    EXPECT_EQ(view->get_RenderTarget(), nullptr);
    EXPECT_EQ(view->m_d3dpp.BackBufferWidth, 200u);
    EXPECT_EQ(view->m_d3dpp.hDeviceWindow, dev.GetOptions().m_d3dpp.hDeviceWindow);

    struct Resize
    {
        DWORD width, height;
        D3DVIEWPORT9 viewport;
    };
    // The first row asks for the size the view already has and the last repeats the one before, as
    // a resize without a change must also answer 1. X and Y stay at 40 and 30 throughout, since
    // only Relocation moves the view.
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
    // The second row asks for colour and stencil on a format without stencil. Both are dropped, so
    // 0 is left; the call is still sent with no flags, and the view passes on the refusal as 0.
    const Clear clears[] = {
        {D3DFMT_D24X8, kAllClear, D3DCLEAR_ZBUFFER},
        {D3DFMT_D24X8, D3DCLEAR_TARGET | D3DCLEAR_STENCIL, 0},
        {D3DFMT_D24S8, kAllClear, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL},
    };
    for (const Clear& c : clears)
    {
        SCOPED_TRACE(c.depth);
        // Only the last row changes the format, so the device is rebuilt once. The view is then
        // made again with the place and size it had, which keeps the rectangle below the same for
        // each row.
        if (dev.GetOptions().m_d3dpp.AutoDepthStencilFormat != c.depth)
        {
            dev.GetOptions().m_d3dpp.AutoDepthStencilFormat = c.depth;
            ASSERT_EQ(dev.BuildDevice(), 1);
            ASSERT_EQ(view->Create(5, 6, 320, 240, 0), 1);
        }
        d.ClearLog();
        // Colour, depth 0.25 and stencil 9 all differ from what may arrive, so any value passed
        // through unchanged would be noticed.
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
        // The rectangle's right and bottom are edges, not sizes: 5 + 320 = 325 and 6 + 240 = 246.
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
    // The same request goes to each format, and the flags sent are the request and the mask
    // together. With D16 or D24X8 the stencil bit falls out, because Direct3D refuses a stencil
    // clear on a depth buffer that has none.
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
        // Unlike a clip view, this kind passes on the colour, depth and stencil it is given, and
        // names no rectangle, which clears the whole viewport.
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
    // All views start at 64 x 48. Flag 1 makes no projection, flag 4 no pipe, and flag 8 leaves
    // the projection as it was, so its pixel width stays 64 while the others follow to 200. The
    // flags are given to Create and again to Resize.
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
        // Kept to show that the resize does not exchange the pipe; for flag 4 both are null.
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
        // A copy of the matrix, not a pointer, as the projection is rebuilt in place. Without a
        // projection it is never read, for the loop goes on to the next case before that.
        const K3Matrix4 before = eye ? eye->m_matProj : K3Matrix4{};
        ASSERT_EQ(view->Resize(200, 100, c.flags), 1);
        // Others may hold this pointer, the device among them during a draw, so a resize has to
        // change the object and not replace it.
        EXPECT_EQ(view->get_EyeProject(), eye); // the same object, rebuilt
        EXPECT_EQ(view->get_Pipe(), pipe);
        if (!eye)
            continue;
        EXPECT_EQ(eye->m_nWidth, c.width);
        if (c.volumeWidth != 0)
        {
            EXPECT_TRUE(eye->IsOrthogonal());
            // In an orthogonal matrix _11 is 2 / width and _22 is 2 / height of the volume. For a
            // volume of 40 x 30 they are 0.05 and 0.0667, so the division gives the volume back,
            // whatever the size in pixels.
            EXPECT_FLOAT_EQ(2.0f / eye->m_matProj._11, c.volumeWidth);
            EXPECT_FLOAT_EQ(2.0f / eye->m_matProj._22, c.volumeHeight);
            EXPECT_EQ(eye->m_fNear, 2.0f);
            EXPECT_EQ(eye->m_fFar, 50.0f);
            if (c.flags & 8)
            {
                EXPECT_EQ(std::memcmp(&before, &eye->m_matProj, sizeof before), 0);
            }
        }
        else
        {
            EXPECT_NEAR(eye->m_fFov, float(M_PI / 3), 1e-6);
            // The aspect follows the new size, 200 / 100 = 2, where it was 64 / 48 before; the
            // field of view and the near plane stay.
            EXPECT_FLOAT_EQ(eye->m_fAspect, 2.0f);
            EXPECT_EQ(eye->m_fNear, 1.0f);
        }
    }
}

TEST(SwapChainView, ASizeOf0TakesTheWindowsClientAreaAndAMinimisedOneAPixel)
{
    struct Case
    {
        const char* name;
        bool minimised;
        DWORD width, height; // asked
        UINT wantWidth, wantHeight;
    };
    // One 0 is enough to drop both numbers: 0 x 50 becomes the client area of 160 x 120, not 160 x
    // 50. A minimised window has an empty client area, and as a back buffer cannot be made from
    // that, each side is raised to 1.
    const Case cases[] = {
        {"both 0", false, 0, 0, 160, 120},
        {"one of them 0", false, 0, 50, 160, 120},
        {"a size given", false, 64, 32, 64, 32},
        {"a minimised window", true, 0, 0, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        HWND window = MakeWindow(160, 120);
        if (c.minimised)
        {
            ShowWindow(window, SW_MINIMIZE);
            RECT client{};
            GetClientRect(window, &client);
            // Makes sure of the premise: if the window kept a client area when minimised, the case
            // would test nothing.
            ASSERT_EQ(client.right - client.left, 0);
        }
        {
            REF<k3d::_SwapChain> view = k3d::_HlpCreateSwapChain(&d.device());
            ASSERT_EQ(view->Create(window, c.width, c.height, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
            EXPECT_EQ(view->m_d3dpp.BackBufferWidth, c.wantWidth);
            EXPECT_EQ(view->m_d3dpp.BackBufferHeight, c.wantHeight);
            EXPECT_TRUE(SameViewport(view->m_Viewport, D3DVIEWPORT9{0, 0, c.wantWidth, c.wantHeight, 0, 1}));
            EXPECT_EQ(view->m_d3dpp.Windowed, TRUE);
            EXPECT_EQ(view->m_d3dpp.BackBufferCount, 1u);
            EXPECT_EQ(view->m_d3dpp.SwapEffect, D3DSWAPEFFECT_DISCARD);
            ASSERT_NE(view->GetSwapChain(), nullptr);
            D3DPRESENT_PARAMETERS made{};
            // The chain itself is asked for what it was made with, since the view's own record
            // could be right while the chain was made from other numbers.
            ASSERT_EQ(view->GetSwapChain()->GetPresentParameters(&made), D3D_OK);
            EXPECT_EQ(made.BackBufferWidth, c.wantWidth);
            EXPECT_EQ(made.BackBufferHeight, c.wantHeight);
            EXPECT_EQ(made.hDeviceWindow, window);
            EXPECT_EQ(view->get_RenderTarget()->GetDesc().Width, c.wantWidth);
            EXPECT_EQ(view->get_DSBuffer()->GetDesc().Height, c.wantHeight);
            EXPECT_NE(view->get_DSBuffer()->GetD3DSurface(), nullptr);
        }
        DestroyWindow(window);
    }
}

TEST(SwapChainView, UnknownFormatsTakeTheDisplaysAndTheDevicesChoice)
{
    struct Case
    {
        const char* name;
        // What the display reports (D3DFMT_UNKNOWN: no mode can be read).
        D3DFORMAT display;
        D3DFORMAT backBuffer, depth; // asked
        D3DFORMAT wantBackBuffer, wantDepth;
        DWORD wantMask;
    };
    const Case cases[] = {
        {"the display's format", D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_A8R8G8B8, D3DFMT_D16,
         ~DWORD(D3DCLEAR_STENCIL)},
        {"R5G6B5 without a display mode", D3DFMT_UNKNOWN, D3DFMT_UNKNOWN, D3DFMT_D16, D3DFMT_R5G6B5,
         D3DFMT_D16, ~DWORD(D3DCLEAR_STENCIL)},
        // D24X8 goes with X8R8G8B8 only here: an A8R8G8B8 chain gets the
        // next format the device would choose for it.
        {"the device's choice for X8R8G8B8", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_UNKNOWN,
         D3DFMT_X8R8G8B8, D3DFMT_D24X8, ~DWORD(D3DCLEAR_STENCIL)},
        {"the device's choice for A8R8G8B8", D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_UNKNOWN,
         D3DFMT_A8R8G8B8, D3DFMT_D24S8, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The adapter is changed in a description of this test's own. It is declared before the
        // device, which gets it by pointer, so it lives longer than the device.
        D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
        D3D9AdapterInfo& a = adapters.adapters[0];
        a.currentMode.Format = c.display;
        a.backBuffers.push_back({D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, true, false});
        // Takes away the pairing of A8R8G8B8 with D24X8. Without this the last two cases would
        // both choose D24X8, and it would not show whether the chain's own colour format or the
        // display's is used for the choice.
        std::erase_if(
            a.depthStencilMatches, [](const D3D9DepthStencilMatch& m)
            { return m.renderTargetFormat == D3DFMT_A8R8G8B8 && m.depthStencilFormat == D3DFMT_D24X8; });
        BuiltDevice d(800, 600, &adapters);
        ASSERT_TRUE(d.built);
        HWND window = MakeWindow(160, 120);
        {
            REF<k3d::_SwapChain> view = k3d::_HlpCreateSwapChain(&d.device());
            ASSERT_EQ(view->Create(window, 0, 0, c.backBuffer, c.depth, 1, 0), 1);
            EXPECT_EQ(view->m_d3dpp.BackBufferFormat, c.wantBackBuffer);
            EXPECT_EQ(view->m_d3dpp.AutoDepthStencilFormat, c.wantDepth);
            EXPECT_EQ(view->get_RenderTarget()->GetDesc().Format, c.wantBackBuffer);
            EXPECT_EQ(view->get_DSBuffer()->GetDesc().Format, c.wantDepth);
            EXPECT_EQ(view->m_dwClearMask, c.wantMask);
        }
        DestroyWindow(window);
    }
}

TEST(SwapChainView, UpdateScenePresentsTheChainAndAResizeMakesItAgain)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    HWND window = MakeWindow(160, 120);
    {
        REF<k3d::_SwapChain> view = k3d::_HlpCreateSwapChain(&d.device());
        // Before Create there is no chain to present, and the call must answer 0 without falling
        // back to the device's own present.
        EXPECT_EQ(view->UpdateScene(window, nullptr, nullptr, nullptr, 0), 0); // no chain yet
        ASSERT_EQ(view->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        d.ClearLog();
        EXPECT_EQ(view->UpdateScene(window, nullptr, nullptr, nullptr, 0), 1);
        ASSERT_EQ(d.log().size(), 1u);
        EXPECT_EQ(d.log()[0].kind, D3D9_CALL_SWAPCHAIN_PRESENT);
        EXPECT_EQ(d.log()[0].object, view->GetSwapChain());
        EXPECT_EQ(CountOf(d.log(), D3D9_CALL_PRESENT), 0u); // not the device's own

        // Counts the Direct3D objects before the resize. The new chain needs as many as the old
        // one, so an equal count afterwards means that no old surface was left behind.
        const int live = D3D9NullLiveObjects();
        ASSERT_EQ(view->Resize(96, 64, 0), 1);
        D3DPRESENT_PARAMETERS made{};
        view->GetSwapChain()->GetPresentParameters(&made);
        EXPECT_EQ(made.BackBufferWidth, 96u);
        EXPECT_EQ(view->get_EyeProject()->m_nWidth, 96u);
        EXPECT_EQ(D3D9NullLiveObjects(), live); // the old chain, its surfaces and its depth buffer went
        view->FinalCleanup();
        EXPECT_EQ(view->GetSwapChain(), nullptr);
        EXPECT_EQ(view->GetDevice(), nullptr);
        // FinalCleanup has cut the view off from its device, so a later resize must find that out
        // and refuse, not make a chain again.
        EXPECT_EQ(view->Resize(96, 64, 0), 0); // no device any more
    }
    DestroyWindow(window);
}

TEST(SwapChainView, ItsPresentCollectsTheDevicesQueriesAsTheDevicesOwnDoes)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    HWND window = MakeWindow(160, 120);
    {
        REF<k3d::_SwapChain> view = k3d::_HlpCreateSwapChain(&d.device());
        ASSERT_EQ(view->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        k3d::_PerfQueryMgr& mgr = d.device().GetPerfQueryMgr();
        k3d::_PerfQuery* q = mgr.AddQuery("Particle");
        ASSERT_NE(q, nullptr);
        // Begin makes the Direct3D query, so the prepared answer can only be set after it, and it
        // has to be set before the present that collects it.
        q->Begin();
        ASSERT_NE(q->GetD3DQuery(), nullptr);
        D3D9NullQueryAnswer pixels;
        pixels.result = S_OK;
        const uint32_t count = 321;
        // The answer is the four bytes of one count, as an occlusion query gives them.
        pixels.data.resize(4);
        std::memcpy(pixels.data.data(), &count, 4);
        ASSERT_TRUE(D3D9NullSetQueryAnswers(q->GetD3DQuery(), {pixels}));
        q->End();
        // End only closes the query; the result stays 0 until a present collects it. UpdateScene
        // on the chain must do this as well, or a program that presents only through swap chains
        // would never see its 321 pixels.
        EXPECT_EQ(mgr.GetGroupResult("Particle"), 0.0f);
        EXPECT_EQ(view->UpdateScene(window, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(mgr.GetGroupResult("Particle"), 321.0f);
        EXPECT_EQ(mgr.GetParticlePixels(), 321.0f);
        // The query belongs to the device's manager and goes back to it before the view is cleaned
        // up.
        mgr.RemoveQuery(q);
        view->FinalCleanup();
    }
    DestroyWindow(window);
}

namespace
{
// Parameters of a 32 x 32 view of colour and depth with the device's other
// settings, at a sample count (quality 1 when multisampled).
D3DPRESENT_PARAMETERS OffscreenOf(BuiltDevice& d, D3DMULTISAMPLE_TYPE samples)
{
    // Begins with a copy of the device's settings, so the depth buffer switch and the window come
    // along; only size, formats and samples are replaced, and the device's own options stay
    // untouched.
    D3DPRESENT_PARAMETERS pp = d.device().GetOptions().m_d3dpp;
    pp.BackBufferWidth = pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.MultiSampleType = samples;
    pp.MultiSampleQuality = samples ? 1 : 0;
    return pp;
}

// Level 0 of the view's texture as Direct3D has it now.
IDirect3DSurface9* LevelOf(k3d::_RenderTexture& view)
{
    auto* texture = static_cast<IDirect3DTexture9*>(view.get_Texture()->GetD3DTexture());
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    if (level)
        level->Release();
    return level;
}

// The pitch is not handed out, so two results can be compared only for surfaces of the same size
// and format, as they are here.
std::vector<uint8_t> BytesOf(IDirect3DSurface9* surface)
{
    std::vector<uint8_t> bytes;
    UINT pitch = 0;
    EXPECT_TRUE(D3D9NullSurfaceBytes(surface, &bytes, &pitch));
    return bytes;
}

// Fills the default-pool texture with one colour through a system-memory
// copy.
void Fill(IDirect3DDevice9* d3d, IDirect3DTexture9* texture, UINT size, uint32_t colour)
{
    // A default-pool render target cannot be locked, so the pixels are written into a
    // system-memory texture and copied over with UpdateTexture, which needs the same size and
    // format on both sides. An ASSERT that fails here ends this helper only; the test that called
    // it goes on.
    IDirect3DTexture9* staging = nullptr;
    ASSERT_EQ(d3d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(staging->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are found by the pitch, which may be larger than size * 4 bytes, so the buffer cannot
    // be written as one run of pixels.
    for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x)
            static_cast<uint32_t*>(
                static_cast<void*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch))[x] = colour;
    staging->UnlockRect(0);
    EXPECT_EQ(d3d->UpdateTexture(staging, texture), D3D_OK);
    staging->Release();
}
} // namespace

TEST(RenderTextureView, AMultisampledOneDrawsApartAndResolvesIntoTheTextureAtTheEnd)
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
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        const D3DPRESENT_PARAMETERS pp = OffscreenOf(d, c.samples);
        REF<k3d::_RenderTexture> view = k3d::_HlpCreateRenderTexture(&d.device());
        ASSERT_EQ(view->Create(pp, 0), 1);
        k3d::_Texture* texture = view->get_Texture();
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        static_cast<IDirect3DTexture9*>(texture->GetD3DTexture())->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(texture->GetD3DTexture()->GetLevelCount(), 1u);
        IDirect3DSurface9* level = LevelOf(*view);
        IDirect3DSurface9* colour = view->get_RenderTarget()->GetD3DSurface();
        // Multisampled: a surface apart, its samples and its depth buffer's
        // alike.
        EXPECT_EQ(colour == level, c.samples == D3DMULTISAMPLE_NONE);
        EXPECT_EQ(view->get_RenderTarget()->GetDesc().MultiSampleType, c.samples);
        EXPECT_EQ(view->get_DSBuffer()->GetDesc().MultiSampleType, c.samples);
        EXPECT_EQ(view->get_DSBuffer()->GetDesc().MultiSampleQuality, c.samples ? 1u : 0u);

        // A known colour goes into the texture first, so that a later change of its bytes can only
        // come from the resolve.
        Fill(d.d3d(), static_cast<IDirect3DTexture9*>(texture->GetD3DTexture()), 32, 0xFF123456u);
        const std::vector<uint8_t> filled = BytesOf(level);
        ASSERT_EQ(view->BeginDraw(), 1);
        EXPECT_EQ(d.device().GetRenderTarget(0), view->get_RenderTarget());
        EXPECT_EQ(view->Clear(kAllClear, 0xFF00FF00u, 1.0f, 0), 1);
        // This holds for one sample too, where the target is the texture's own level, so a Clear
        // on the null device is only recorded and writes no pixels. What changes the bytes further
        // down is therefore the copy itself.
        EXPECT_EQ(BytesOf(level), filled); // the texture has nothing of the draw yet
        d.ClearLog();
        ASSERT_EQ(view->EndDraw(), 1);
        std::vector<D3D9NullCall> resolves;
        for (const D3D9NullCall& call : d.log())
            if (call.kind == D3D9_CALL_STRETCHRECT)
                resolves.push_back(call);
        if (c.samples == D3DMULTISAMPLE_NONE)
        {
            // With one sample the view draws straight into the texture, so there is nothing to
            // copy, and the remaining checks do not apply.
            EXPECT_TRUE(resolves.empty());
            continue;
        }
        ASSERT_EQ(resolves.size(), 1u);
        const D3D9NullCall& r = resolves[0];
        EXPECT_EQ(r.result, D3D_OK);
        EXPECT_EQ(r.source, colour);
        EXPECT_EQ(r.object, level);
        // No rectangles means the whole surface on both sides, as Direct3D requires of a
        // multisampled source. Both are 32 x 32, so nothing is scaled and point filtering is
        // enough.
        EXPECT_FALSE(r.hasSourceRect);
        EXPECT_FALSE(r.hasDestRect);
        EXPECT_EQ(r.type, DWORD(D3DTEXF_POINT));
        // After the device has its targets back.
        EXPECT_EQ(d.log().back().kind, D3D9_CALL_STRETCHRECT);
        // The level now holds what the multisampled surface holds and no longer the fill colour,
        // so the copy went the right way.
        EXPECT_EQ(BytesOf(level), BytesOf(colour));
        EXPECT_NE(BytesOf(level), filled);
    }
}

TEST(RenderTextureView, TheViewportFirstFlagPutsTheViewportBeforeTheTargets)
{
    using V = std::vector<D3D9_NULL_CALL>;
    const D3D9_NULL_CALL vp = D3D9_CALL_SET_VIEWPORT, rt = D3D9_CALL_SET_RENDERTARGET,
                         ds = D3D9_CALL_SET_DEPTHSTENCIL;
    struct Case
    {
        uint8_t flag;
        V order;
    };
    // EndDraw puts back four targets, the depth buffer and the viewport. Direct3D sets the
    // viewport to the whole surface when target 0 is set, which is why it normally comes last; the
    // value 1 moves it to the front.
    const Case cases[] = {
        {0, V{rt, rt, rt, rt, ds, vp}},
        {1, V{vp, rt, rt, rt, rt, ds}},
        // Anything but 1 is the usual order.
        {2, V{rt, rt, rt, rt, ds, vp}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.flag));
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        k3d::_Device& dev = d.device();
        // A viewport that lies inside the texture too, so that applying it
        // first is accepted.
        const D3DVIEWPORT9 viewport{10, 20, 100, 50, 0, 1};
        // When the viewport goes first, the view's 256 x 256 target is still bound. The rectangle
        // ends at 110 and 70, inside that target and inside the back buffer, so Direct3D takes it
        // in either order.
        dev.GetStateMachine()->set_Viewport(viewport);
        d.d3d()->SetViewport(&viewport);
        REF<k3d::_RenderTexture> view = k3d::_HlpCreateRenderTexture(&dev);
        ASSERT_EQ(view->Create(256, 256, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        ASSERT_EQ(view->BeginDraw(), 1);
        // Set after BeginDraw, so that only the order in which EndDraw gives things back is under
        // test.
        dev.m_bViewportFirst = c.flag;
        // The counter must rise by exactly one for the restore, whichever order is used; it shows
        // that the record was written once and not for each target.
        const uint32_t counted = dev.GetStateMachine()->GetViewportCounter();
        d.ClearLog();
        ASSERT_EQ(view->EndDraw(), 1);
        dev.m_bViewportFirst = 0;
        EXPECT_EQ(KindsOf(d.log(), {vp, rt, ds}), c.order);
        for (const D3D9NullCall& call : d.log())
            EXPECT_EQ(call.result, D3D_OK) << call.kind;
        EXPECT_TRUE(SameViewport(dev.GetStateMachine()->m_Viewport, viewport));
        EXPECT_EQ(dev.GetStateMachine()->GetViewportCounter(), counted + 1);
    }
}

TEST(RenderTextureView, WhatCannotBeMadeLeavesTheViewWithoutIt)
{
    // The depth buffer: traced at level 10, the texture made.
    {
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        const unsigned oldLevel = _qfxGetTraceLevel();
        // The message is traced at level 10, so it appears with a threshold of 10 and is held back
        // at 11. Create answers 0 in both, because the result does not depend on the tracing.
        for (unsigned threshold : {10u, 11u})
        {
            SCOPED_TRACE(threshold);
            _qfxSetTraceLevel(threshold);
            k3dtest::TraceCapture trace;
            REF<k3d::_RenderTexture> view = k3d::_HlpCreateRenderTexture(&d.device());
            EXPECT_EQ(view->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24X4S4, 1, 0), 0);
            EXPECT_EQ(trace.Count("_RenderTexture::Resize CreateDepthStencilSurface Error\r\n"),
                      threshold == 10 ? 1u : 0u);
            // A failed Create does not undo its first half: the texture is there, the depth buffer
            // is not. Callers have to go by the answer and not by the texture.
            EXPECT_NE(view->get_Texture(), nullptr);
            EXPECT_EQ(view->get_DSBuffer(), nullptr);
            // Without a depth buffer asked for, the same view is made.
            EXPECT_EQ(view->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24X4S4, 0, 0), 1);
        }
        // The trace level is shared by the whole program, so the old one is put back for the tests
        // that follow.
        _qfxSetTraceLevel(oldLevel);
    }
    // The texture: none, and nothing to draw into. The render surface's
    // depth buffer fails without a trace.
    {
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        k3dtest::TraceCapture trace;
        REF<k3d::_RenderTexture> texture = k3d::_HlpCreateRenderTexture(&d.device());
        ASSERT_EQ(texture->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        // A single failing texture creation. The old 64 x 64 texture has been given up by then, so
        // the view has neither a texture nor a target, yet its parameters keep the old size, as
        // they change only with success.
        D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
        EXPECT_EQ(texture->Resize(32, 32, 0), 0);
        EXPECT_EQ(texture->get_Texture(), nullptr);
        EXPECT_EQ(texture->get_RenderTarget(), nullptr);
        EXPECT_EQ(texture->m_d3dpp.BackBufferWidth, 64u); // the size of the last one made
        d.ClearLog();
        // Both calls must notice the absent target themselves and answer 0 without a single call
        // to the device.
        EXPECT_EQ(texture->BeginDraw(), 0);
        EXPECT_EQ(texture->RestoreObjects(), 0);
        EXPECT_TRUE(d.log().empty());

        REF<k3d::_RenderSurface> surface = k3d::_HlpCreateRenderSurface(&d.device());
        EXPECT_EQ(surface->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24X4S4, 1, 0), 0);
        EXPECT_EQ(surface->get_DSBuffer(), nullptr);
        // Without a usable colour format no target is made, and neither is one taken from a null
        // surface below; both answer 0 and do not crash.
        EXPECT_EQ(surface->Create(64, 64, D3DFMT_UNKNOWN, D3DFMT_D24S8, 1, 0), 0);
        EXPECT_EQ(surface->get_RenderTarget(), nullptr);
        EXPECT_EQ(surface->BeginDraw(), 0);
        EXPECT_EQ(surface->Create(nullptr, D3DFMT_D24S8, 1, 0), 0);
        EXPECT_EQ(trace.Text().find("CreateDepthStencilSurface"), std::string::npos);
    }
}

// A resize whose colour target or depth buffer the card refuses leaves a
// view that draws nothing (no null target 0 bound), until a resize succeeds.
TEST(RenderTextureView, AfterAResizeWhoseTargetOrDepthBufferFailedBeginDrawAnswers0)
{
    struct Case
    {
        const char* name;
        bool surface; // a render surface, else a render texture
        D3DMULTISAMPLE_TYPE samples;
        int depth;
        int passing; // surface creations that pass before the one that fails
    };
    // The count of creations to let pass depends on the order of making. A texture of one sample
    // draws into its own level, so its first surface is the depth buffer; with four samples the
    // colour target comes first and the depth buffer second. A render surface makes its target
    // first as well.
    const Case cases[] = {
        {"texture: its multisampled target", false, D3DMULTISAMPLE_4_SAMPLES, 1, 0},
        {"texture: its depth buffer", false, D3DMULTISAMPLE_NONE, 1, 0},
        {"texture: the multisampled one's depth buffer", false, D3DMULTISAMPLE_4_SAMPLES, 1, 1},
        {"surface: its target", true, D3DMULTISAMPLE_NONE, 0, 0},
        {"surface: its depth buffer", true, D3DMULTISAMPLE_NONE, 1, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        D3DPRESENT_PARAMETERS pp = OffscreenOf(d, c.samples);
        pp.EnableAutoDepthStencil = c.depth;
        pp.Flags = 0;
        REF<k3d::_RenderView> view;
        if (c.surface)
        {
            REF<k3d::_RenderSurface> made = k3d::_HlpCreateRenderSurface(&d.device());
            ASSERT_EQ(made->Create(pp, 0), 1);
            // Assigning a plain pointer takes a reference of its own, which keeps the view alive
            // when made ends with this block.
            view = made.get();
        }
        else
        {
            REF<k3d::_RenderTexture> made = k3d::_HlpCreateRenderTexture(&d.device());
            ASSERT_EQ(made->Create(pp, 0), 1);
            view = made.get();
        }
        // One good draw before the fault, so that the refusal later is due to the failed resize
        // and not to the way the view was set up.
        ASSERT_EQ(view->BeginDraw(), 1);
        ASSERT_EQ(view->EndDraw(), 1);

        D3D9NullInjectFaultAfter(D3D9_NULL_FAULT_CREATE_SURFACE, c.passing, 1);
        EXPECT_EQ(view->Resize(64, 64, 0), 0);
        D3D9NullReset();
        d.ClearLog();
        EXPECT_EQ(view->BeginDraw(), 0);
        // Asked twice, because a refused BeginDraw must not mark the view as drawing; EndDraw then
        // has nothing to end and answers 0 too.
        EXPECT_EQ(view->BeginDraw(), 0);
        EXPECT_EQ(view->EndDraw(), 0);
        EXPECT_TRUE(d.log().empty());

        // The same 64 x 64 that failed is asked for again. The view must not take it for its
        // current size and skip the work, or it would stay unable to draw.
        ASSERT_EQ(view->Resize(64, 64, 0), 1);
        EXPECT_EQ(view->BeginDraw(), 1);
        EXPECT_EQ(view->EndDraw(), 1);
    }
}

TEST(RenderView, AfterALossAndAResetEveryKindRestoresAndDrawsAgain)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    HWND window = MakeWindow(160, 120);
    {
        REF<k3d::_DeviceView> device = k3d::_HlpCreateDeviceView(&dev);
        ASSERT_EQ(device->Create(4, true), 1);
        REF<k3d::_ClipView> clip(new k3d::_ClipView(&dev));
        ASSERT_EQ(clip->Create(10, 10, 100, 100, 0), 1);
        REF<k3d::_SwapChain> chain = k3d::_HlpCreateSwapChain(&dev);
        ASSERT_EQ(chain->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        REF<k3d::_RenderTexture> texture = k3d::_HlpCreateRenderTexture(&dev);
        ASSERT_EQ(texture->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        D3DPRESENT_PARAMETERS pp = dev.GetOptions().m_d3dpp;
        pp.BackBufferWidth = pp.BackBufferHeight = 32;
        pp.MultiSampleType = D3DMULTISAMPLE_2_SAMPLES;
        REF<k3d::_RenderTexture> samples = k3d::_HlpCreateRenderTexture(&dev);
        ASSERT_EQ(samples->Create(pp, 0), 1);
        REF<k3d::_RenderSurface> surface = k3d::_HlpCreateRenderSurface(&dev);
        ASSERT_EQ(surface->Create(48, 48, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        // Plain pointers borrowed from the REFs above. The second list leaves out the device view
        // and the clip view, which draw into what the device has bound and so have no target to
        // bind.
        k3d::_RenderView* views[] = {device, clip, chain, texture, samples, surface};
        k3d::_RenderView* offscreen[] = {chain, texture, samples, surface};

        // Lost: every Direct3D resource of the views goes, so that the
        // device can be reset.
        ASSERT_TRUE(D3D9NullSetCooperativeLevels(d.d3d(), {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET}));
        EXPECT_EQ(dev.AutoResetDevice(), 0);
        // The views on the back buffer and on the chain give up their target objects altogether.
        // The offscreen ones below keep the objects and lose only the Direct3D surface inside, so
        // pointers to those objects stay valid over a loss.
        EXPECT_EQ(device->get_RenderTarget(), nullptr);
        EXPECT_EQ(chain->GetSwapChain(), nullptr);
        EXPECT_EQ(chain->get_RenderTarget(), nullptr);
        for (k3d::_RenderTexture* t : {texture.get(), samples.get()})
        {
            EXPECT_EQ(t->get_Texture()->GetD3DTexture(), nullptr);
            EXPECT_EQ(t->get_RenderTarget()->GetD3DSurface(), nullptr);
            EXPECT_EQ(t->get_DSBuffer()->GetD3DSurface(), nullptr);
        }
        EXPECT_EQ(surface->get_RenderTarget()->GetD3DSurface(), nullptr);
        d.ClearLog();
        ASSERT_EQ(dev.AutoResetDevice(), 1);
        // Direct3D refuses a reset while any default-pool resource is alive, so a reset that
        // succeeds proves that each view let go of its own.
        bool reset = false;
        for (const D3D9NullCall& call : d.log())
            reset = reset || (call.kind == D3D9_CALL_RESET && call.result == D3D_OK);
        EXPECT_TRUE(reset);

        // The device's reset does not remake the views by itself here; each is restored by its own
        // call before it is used.
        for (k3d::_RenderView* v : views)
            EXPECT_EQ(v->RestoreObjects(), 1);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(d.d3d()->GetRenderTarget(0, &back), D3D_OK);
        back->Release();
        // The reset made a new back buffer, and the device view must wrap that one and not the
        // surface from before.
        EXPECT_EQ(device->get_RenderTarget()->GetD3DSurface(), back);
        ASSERT_NE(chain->GetSwapChain(), nullptr);
        EXPECT_TRUE(SameViewport(chain->m_Viewport, D3DVIEWPORT9{0, 0, 160, 120, 0, 1}));
        EXPECT_NE(chain->get_Pipe(), nullptr); // the one it had

        for (k3d::_RenderView* v : offscreen)
        {
            ASSERT_NE(v->get_RenderTarget()->GetD3DSurface(), nullptr);
            ASSERT_NE(v->get_DSBuffer()->GetD3DSurface(), nullptr);
        }
        // With one sample the target is the texture's level, so after the restore it has to be a
        // level of the remade texture.
        EXPECT_EQ(LevelOf(*texture), texture->get_RenderTarget()->GetD3DSurface());
        for (k3d::_RenderView* v : views)
        {
            d.ClearLog();
            ASSERT_EQ(v->BeginDraw(), 1);
            EXPECT_EQ(v->Clear(kAllClear, 0xFF000000u, 1.0f, 0), 1);
            ASSERT_EQ(v->EndDraw(), 1);
            // A view that still used a surface from before the reset would show up here as a call
            // with an error result.
            for (const D3D9NullCall& call : d.log())
                EXPECT_EQ(call.result, D3D_OK) << call.kind;
            EXPECT_EQ(CountOf(d.log(), D3D9_CALL_CLEAR), 1u);
        }
        // Looks for the call that binds target 0 with the view's remade surface, since a draw that
        // succeeded could still have gone into the back buffer.
        for (k3d::_RenderView* v : offscreen)
        {
            d.ClearLog();
            v->BeginDraw();
            ASSERT_FALSE(d.log().empty());
            bool bound = false;
            for (const D3D9NullCall& call : d.log())
                bound = bound || (call.kind == D3D9_CALL_SET_RENDERTARGET && call.index == 0 &&
                                  call.object == v->get_RenderTarget()->GetD3DSurface());
            EXPECT_TRUE(bound);
            v->EndDraw();
        }
        EXPECT_EQ(chain->UpdateScene(window, nullptr, nullptr, nullptr, 0), 1);
        EXPECT_EQ(device->UpdateScene(nullptr, nullptr, nullptr, nullptr, 0), 1);
    }
    DestroyWindow(window);
}

TEST(RenderView, TheEndOfAViewEndsItsDraw)
{
    struct Case
    {
        const char* name;
        bool release; // the last reference goes, else FinalCleanup
    };
    for (const Case& c : {Case{"final cleanup", false}, Case{"the last release", true}})
    {
        SCOPED_TRACE(c.name);
        DressedDevice dressed;
        k3d::_Device& dev = dressed.d.device();
        const Bound before = BoundOn(dev);
        REF<k3d::_RenderTexture> view = k3d::_HlpCreateRenderTexture(&dev);
        ASSERT_EQ(view->Create(64, 64, D3DFMT_A8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        // A REF made from a plain pointer takes over a reference without adding one, so AddRef
        // supplies the one it will give back. Without it the projection would be released once too
        // often. Holding it also keeps the address comparable after the cleanup.
        REF<k3d::_EyeProjInfo> eye(view->get_EyeProject());
        eye->AddRef();
        ASSERT_EQ(view->BeginDraw(), 1);
        // The view is still drawing here. Dropping the last reference must end the draw first, or
        // the device would be left with targets that no longer exist.
        if (c.release)
            view = nullptr;
        else
        {
            EXPECT_EQ(view->FinalCleanup(), 1);
            EXPECT_EQ(view->GetDevice(), nullptr);
            EXPECT_EQ(view->get_Texture(), nullptr);
            EXPECT_EQ(view->get_RenderTarget(), nullptr);
            EXPECT_EQ(view->get_Pipe(), nullptr);
            EXPECT_EQ(view->get_EyeProject(), eye.get()); // until destruction
            EXPECT_EQ(view->BeginDraw(), 0);
            // A second cleanup finds nothing left to do and answers 1 again, so it may follow an
            // explicit one without harm.
            EXPECT_EQ(view->FinalCleanup(), 1);
        }
        // The record dates from before the view was made, so the whole life of the view must leave
        // no trace in the slots.
        ExpectSame(before, BoundOn(dev));
        // A view that has been cleaned up must be out of the device's list of resources, since the
        // device walks that list to invalidate its members when it is lost.
        for (k3d::ResChain* r = dev.GetFirstResource(); r; r = r->GetNextRes())
            EXPECT_NE(r, static_cast<k3d::ResChain*>(view.get()));
    }

    // A view outliving its device is left unlinked and goes quietly.
    REF<k3d::_SwapChain> chain;
    {
        BuiltDevice d;
        ASSERT_TRUE(d.built);
        HWND window = MakeWindow(64, 64);
        chain = k3d::_HlpCreateSwapChain(&d.device());
        ASSERT_EQ(chain->Create(window, 0, 0, D3DFMT_X8R8G8B8, D3DFMT_D24S8, 1, 0), 1);
        ASSERT_EQ(chain->BeginDraw(), 1);
        d.device().FinalCleanup();
        EXPECT_FALSE(chain->IsDrawing());
        EXPECT_EQ(chain->GetSwapChain(), nullptr);
        DestroyWindow(window);
    }
    EXPECT_EQ(chain->GetDevice(), nullptr);
    EXPECT_EQ(chain->BeginDraw(), 0);
    chain = nullptr;
}

TEST(RenderView, QueryGoesOnlyThroughTheOuterObject)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    REF<k3d::_DeviceView> alone = k3d::_HlpCreateDeviceView(&d.device());
    // Begins with a value that is not null, so that the null seen after a refusal must have been
    // written by QueryInterface.
    void* out = &out;
    for (uint64_t iid : {uint64_t(0), k3d::IID_ResInterface, k3d::IID_ResChain})
    {
        EXPECT_EQ(alone->QueryInterface(iid, &out), 0);
        EXPECT_EQ(out, nullptr);
    }
    REF<k3dtest::Member> outer(new k3dtest::Member(&d.device(), "outer"));
    // Given an outer object, the view leaves the query to it and the answer is the outer object's
    // address, not its own. The reference taken is therefore the outer's and is released there.
    // The view stands on the stack without a REF, so it is cleaned up by hand before it ends.
    k3d::_ClipView inner(&d.device(), outer);
    EXPECT_EQ(inner.QueryInterface(k3d::IID_ResChain, &out), 1);
    EXPECT_EQ(out, static_cast<VIUnknown*>(outer.get()));
    outer->Release();
    inner.FinalCleanup();
}
