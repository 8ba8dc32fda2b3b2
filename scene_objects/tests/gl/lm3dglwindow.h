#pragma once
// A runtime window drawn for real on the OpenGL back-end, headless: the
// window on a native one of the fixture's size and background, message
// boxes answered OK, the device's frames captured as PNG (ORVANE_FRAME_DIR),
// world points projected to the pixels a scene's camera puts them at, and
// colour probes that allow for one-pixel lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "d3d9layer.h"
#include "d3dx9math.h"
#include "flatbind.h"
#include "frameshot.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dscene.h"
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

class WindowOnOpenGL : public testing::Test
{
protected:
    WindowOnOpenGL(int width, int height, uint32_t background)
        : kWidth(width), kHeight(height), m_background(background)
    {
    }

    void SetUp() override
    {
        m_oldBackend = D3D9SetBackend(D3D9_BACKEND_OPENGL);
        m_oldBox = platform_win::SetMessageBoxHook([](const platform_win::MessageBoxCall&) { return IDOK; });
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3d_gl_window";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, "lm3d_gl_window", "", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        setFlatrenderLibrary(nullptr);
        window = new Window();
        window->init(hwnd, "", 1, 0);
        window->setBgcolor(m_background);
    }
    // The window's items, the device's item last, then the window.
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
    // Whether a pixel within one of the point's is near the colour: a line
    // is one pixel wide and may fall on either side of the point.
    bool NearAround(const Frame& f, const D3DXVECTOR3& s, uint32_t colour)
    {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                const int x = int(s.x) + dx, y = int(s.y) + dy;
                if (x >= 0 && y >= 0 && x < kWidth && y < kHeight && Near(f.Rgb(UINT(x), UINT(y)), colour, 40))
                    return true;
            }
        return false;
    }
    // The device's last presented frame, written as name.png.
    Frame Capture(const std::string& name)
    {
        Frame frame;
        frame.width = UINT(kWidth);
        frame.height = UINT(kHeight);
        EXPECT_EQ(CaptureFrame(LM3D_Device::GetD3DDevice(), &frame), D3D_OK);
        EXPECT_TRUE(WriteFramePNG(frame, FramePath(name)));
        return frame;
    }

    const int kWidth;
    const int kHeight;
    script::VREFT<Window> window;
    HWND hwnd = nullptr;

private:
    uint32_t m_background;
    D3D9_BACKEND m_oldBackend = D3D9_BACKEND_AUTO;
    platform_win::MessageBoxHook m_oldBox;
};
} // namespace lm3dgltest
