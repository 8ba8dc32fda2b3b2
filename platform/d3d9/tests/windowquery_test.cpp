// Without a query of its own the Direct3D layer asks the window layer.
#include <gtest/gtest.h>

#include "d3d9layer.h"
#include "winapi.h"

namespace
{
// Makes a top-level window and a child inside it, queries both through one WindowInfo, then checks
// that a destroyed window is no longer answered for.
TEST(WindowQuery, TheWindowLayerAnswersForItsWindowsAndChildRegions)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "d3d9 window query";
    ASSERT_NE(RegisterClassA(&wc), 0);
    RECT r{0, 0, 640, 480};
    // Grows the wanted client area to the outer size; left and top may turn negative, hence the
    // subtractions below.
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND top = CreateWindowExA(0, wc.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    HWND child =
        CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD, 20, 30, 300, 200, top, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);

    platform_d3d9::WindowInfo info;
    ASSERT_TRUE(platform_d3d9::QueryWindow(top, &info));
    EXPECT_EQ(info.clientWidth, 640);
    EXPECT_EQ(info.clientHeight, 480);
    EXPECT_EQ(info.clientLeft, 0);
    EXPECT_EQ(info.sdlWindow, nullptr); // headless: no SDL window

    // The child has no frame, so its client area is the full 300 x 200, placed at (20, 30) within
    // the parent's client area.
    ASSERT_TRUE(platform_d3d9::QueryWindow(child, &info));
    EXPECT_EQ(info.clientWidth, 300);
    EXPECT_EQ(info.clientHeight, 200);
    EXPECT_EQ(info.clientLeft, 20);
    EXPECT_EQ(info.clientTop, 30);

    DestroyWindow(top);
    EXPECT_FALSE(platform_d3d9::QueryWindow(top, &info));
}
} // namespace
