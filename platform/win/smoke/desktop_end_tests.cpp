// The desktop ends with the thread that drove SDL; windows made afterwards
// live in the headless model. A program of its own: the driving thread must
// be one that ends, not the main thread.
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "wintest.h"

namespace
{
TEST(DesktopEnd, TheDesktopEndsWithTheThreadThatDroveIt)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
    platform_win::UseDesktopBackend();
    std::string backendDuring;
    std::thread driver(
        [&]
        {
            const std::string cls = wintest::registerClass();
            HWND h = CreateWindowExA(0, cls.c_str(), "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                     nullptr, nullptr, nullptr, nullptr);
            backendDuring = platform_win::BackendName();
            platform_win::DesktopWindow info;
            EXPECT_TRUE(platform_win::DesktopWindowOf(h, &info));
            EXPECT_NE(info.sdlWindow, nullptr);
        });
    driver.join();
    EXPECT_EQ(backendDuring, "sdl");
    EXPECT_STREQ(platform_win::BackendName(), "headless");
    // Windows made from now on live in the headless model.
    const std::string cls = wintest::registerClass();
    HWND h = CreateWindowExA(0, cls.c_str(), "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                             nullptr, nullptr, nullptr);
    platform_win::DesktopWindow info;
    ASSERT_TRUE(platform_win::DesktopWindowOf(h, &info));
    EXPECT_EQ(info.sdlWindow, nullptr);
    DestroyWindow(h);
}
} // namespace
