#pragma once
// A page of the 3D classes run through the runtime and drawn for real on
// the OpenGL back-end, headless: a runtime window on a native window, the
// page read by the runtime's markup reader from the classes the plug-in
// registered when it was loaded, whole frames (the tree's update, the 3D
// device's paint, the present) on a fake clock, each frame captured and
// written as PNG (ORVANE_FRAME_DIR) for a person to look at, and world
// points projected to the pixels a scene's camera puts them at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "frameshot.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dscene.h"
#include "system.h"
#include "window.h"
#include "winmsgbox.h"
#include "winwindow.h"

namespace lm3dgltest
{
// Each colour channel within tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift : {16, 8, 0})
        if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

class PageOnOpenGL : public testing::Test
{
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;
    static constexpr uint32_t kBackground = 0x00202020u;

    void SetUp() override
    {
        s_now = 100000;
        xsetClockSource(&Clock);
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_page";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_page", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(kBackground);
    }
    void TearDown() override
    {
        if (window)
        {
            window->_tidyVar();
            for (int i = window->node_size(); i-- > 0;)
                if (Item* child = dynamic_cast<Item*>(window->node_getChild(i)))
                    if (child != window->getD3D())
                        child->del();
            if (Item* d = window->getD3D())
                d->del();
            window->del();
        }
        window = nullptr;
        if (hwnd)
            DestroyWindow(hwnd);
        platform_win::SetMessageBoxHook(m_oldBox);
        D3D9SetBackend(m_oldBackend);
        xsetClockSource(nullptr);
    }

    // The page's markup (and its scripts) on the window.
    void Page(const std::string& markup) { window->scripttxt(markup.c_str(), "page.lml"); }
    void Run(const std::string& script) { window->scripttxt(script.c_str()); }
    // Whether the page's first 3D object made the device on OpenGL.
    bool Ready() { return LM3D_Device::GetD3DDevice() != nullptr; }
    template <class T> T* Named(const char* name) { return dynamic_cast<T*>(window->find(name, 5)); }
    VREF Var(const char* name) { return window->getOwnVar(name); }

    // The clock set to t, whole frames until the one drawn at t shows, the
    // frame captured and written as name.png.
    Frame FrameAt(int64_t t, const std::string& name)
    {
        s_now = t;
        // The device presents at each paint what the one before drew: the
        // second paint shows the first's picture.
        window->update();
        window->update();
        return Capture(name);
    }
    // The device's last presented frame, written as name.png.
    Frame Capture(const std::string& name)
    {
        Frame frame;
        frame.width = kWidth;
        frame.height = kHeight;
        EXPECT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &frame), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(frame, FramePath(name)));
        return frame;
    }
    // The pixel the scene's camera and the window's eye put the world point
    // at (may lie outside the frame).
    D3DXVECTOR3 Screen(LM3D_Scene* scene, const D3DXVECTOR3& p)
    {
        LM3D_EyeProj* eye = GetEyeProjFromItem(scene);
        D3DXMATRIX m = D3DXMATRIX(scene->get_Camera()->get_ViewMatrix()) * D3DXMATRIX(eye->get_ProjMatrix());
        D3DXVECTOR4 c;
        D3DXVec3Transform(&c, &p, &m);
        return D3DXVECTOR3((c.x / c.w * 0.5f + 0.5f) * kWidth, (0.5f - c.y / c.w * 0.5f) * kHeight, 0);
    }
    uint32_t At(const Frame& f, LM3D_Scene* scene, const D3DXVECTOR3& world)
    {
        const D3DXVECTOR3 s = Screen(scene, world);
        const bool inside = s.x >= 0 && s.x < kWidth && s.y >= 0 && s.y < kHeight;
        EXPECT_TRUE(inside) << s.x << " " << s.y;
        // A point off the frame has no pixel: the failure above says so.
        return inside ? f.Rgb(UINT(s.x), UINT(s.y)) : 0u;
    }

    // The fake clock moved on by ms.
    static void MoveClock(int64_t ms) { s_now += ms; }

    script::VREFT<Window> window;
    HWND hwnd = nullptr;

private:
    static int64_t Clock() { return s_now; }
    static inline int64_t s_now = 0;
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace lm3dgltest
