#pragma once
// A page of the 3D classes run through the runtime and drawn for real on
// the OpenGL back-end, headless: a runtime window on a native window, the
// page read by the runtime's markup reader from the classes the plug-in
// registered when it was loaded, whole frames (the tree's update, the 3D
// device's paint, the present) on a fake clock, each frame captured and
// written as PNG (ORVANE_FRAME_DIR) for a person to look at, and world
// points projected to the pixels a scene's camera puts them at.
#include <gtest/gtest.h>

#include <string>

#include "d3dx9math.h"
#include "frameshot.h"
#include "lm3dcamera.h"
#include "lm3ddev.h"
#include "lm3dglwindow.h"
#include "lm3dscene.h"
#include "system.h"
#include "window.h"

namespace lm3dgltest
{
class PageOnOpenGL : public WindowOnOpenGL
{
protected:
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 150;
    static constexpr uint32_t kBackground = 0x00202020u;

    PageOnOpenGL() : WindowOnOpenGL(kWidth, kHeight, kBackground) {}

    void SetUp() override
    {
        s_now = 100000;
        xsetClockSource(&Clock);
        WindowOnOpenGL::SetUp();
    }
    void TearDown() override
    {
        WindowOnOpenGL::TearDown();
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
    // The frame's pixel at the world point, which must be in the frame.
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

private:
    static int64_t Clock() { return s_now; }
    static inline int64_t s_now = 0;
};
} // namespace lm3dgltest
