#pragma once
// A runtime window on a headless native window, its 3D device on the null
// Direct3D device, and a scene in it: where the drawing item is placed and
// frames are run (an update of the tree, then a paint), with the device's
// call log read afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "d3d9layer.h"
#include "flatbind.h"
#include "graphics.h"
#include "inspectkitimp.h"
#include "ixgraphicsrecord.h"
#include "k3ddevice.h"
#include "lm3ddev.h"
#include "lm3dscene.h"
#include "screen.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace inspecttest
{
// A line as it reached the device.
struct Line
{
    D3DXVECTOR3 from, to;
    uint32_t color;
};

class SceneWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        m_oldHook = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        LM3D_Device::sm_bSkipPresent = 1;
        screen = new Screen();
        Screen::screen = screen.get();
        static const bool registered = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "inspecttest_window";
            return RegisterClassA(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        hwnd = CreateWindowExA(0, "inspecttest_window", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, nullptr);
        setFlatrenderLibrary("inspect_no_renderer_here.dll");
        window = new Window();
        window->setParent(screen.get(), nullptr);
        window->init(hwnd, "", 1, 0);
        graphics.setFlatrender(&eng);
        window->setGraph(&graphics);
        scene = new LM3D_Scene();
        scene->setParent(window.get(), nullptr);
        scene->OnCreat();
        scene->setSize(640, 480);
        ASSERT_NE(LM3D_Device::GetDevice(), nullptr);
        ClearLog();
    }
    void TearDown() override
    {
        for (Item* i : made)
            i->del();
        made.clear();
        if (window)
        {
            window->_tidyVar();
            window->setGraph(nullptr);
            if (scene)
                scene->del();
            if (Item* d = window->getD3D())
                d->del();
            window->del();
        }
        scene = nullptr;
        window = nullptr;
        if (screen)
            screen->del();
        screen = nullptr;
        Screen::screen = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        hwnd = nullptr;
        platform_win::SetMessageBoxHook(m_oldHook);
        D3D9NullReset();
    }

    // A drawing item in the scene, not yet created (its first update
    // creates it).
    InspectKitImp* Kit()
    {
        auto* k = new InspectKitImp();
        k->setParent(scene.get(), nullptr);
        k->OnCreat();
        made.push_back(k);
        return k;
    }
    k3d::_Device* engine() { return LM3D_Device::GetDevice(); }
    IDirect3DDevice9* d3d() { return LM3D_Device::GetD3DDevice(); }
    const std::vector<D3D9NullCall>& log() { return *D3D9NullLog(d3d()); }
    void ClearLog() { D3D9NullClearLog(d3d()); }
    void Update() { scene->update(); }
    void Paint() { window->flip(nullptr); }
    // One frame as the runtime runs it: the tree's update, then the paint.
    void Frame()
    {
        Update();
        Paint();
    }
    // The line-list draws of the log, in order.
    std::vector<const D3D9NullCall*> LineDraws()
    {
        std::vector<const D3D9NullCall*> out;
        for (const D3D9NullCall& c : log())
            if (c.kind == D3D9_CALL_DRAW_UP && c.primitiveType == D3DPT_LINELIST)
                out.push_back(&c);
        return out;
    }
    // The lines of every line-list draw of the log.
    std::vector<Line> DrawnLines()
    {
        std::vector<Line> out;
        for (const D3D9NullCall* c : LineDraws())
        {
            EXPECT_EQ(c->stride, 16u);
            EXPECT_EQ(c->vertices.size(), size_t(c->primitiveCount) * 32);
            for (size_t i = 0; i + 32 <= c->vertices.size(); i += 32)
            {
                InspectKitImp::LineVertex v[2];
                std::memcpy(v, c->vertices.data() + i, 32);
                EXPECT_EQ(v[0].color, v[1].color);
                out.push_back({{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, v[0].color});
            }
        }
        return out;
    }

    script::VREFT<Screen> screen;
    script::VREFT<Window> window;
    script::VREFT<LM3D_Scene> scene;
    std::vector<Item*> made;
    HWND hwnd = nullptr;
    ixgraphicsrecord eng;
    Graphics graphics;

private:
    platform_win::MessageBoxHook m_oldHook;
};
} // namespace inspecttest
