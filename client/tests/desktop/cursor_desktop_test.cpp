// The game's cursors on a real X display: once the runtime has loaded
// ks_c.lpl, a window showing "click.ani" or "ldown.ani" switches between the
// cursor's two pictures on the cursor's frame time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "runtimestart.h"
#include "system.h"
#include "winanicursor.h"
#include "wincursor.h"
#include "windesktop.h"
#include "winmessage.h"
#include "wintime.h"
#include "winwindow.h"

namespace
{
// Pumps the thread's messages until done() holds; false after the bound.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;)
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

TEST(KscDesktopCursor, TheTwoFrameCursorsSwitchPicturesOnTheirFrameTimes)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
    ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
    ASSERT_NE(loadDll("ks_c.lpl"), nullptr);

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ksccursorwnd";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND hwnd = CreateWindowExA(0, "ksccursorwnd", "cursors", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 320,
                                240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    platform_win::DesktopWindow shown;
    ASSERT_TRUE(pumpUntil([&] { return platform_win::DesktopWindowOf(hwnd, &shown) && shown.sdlWindow; },
                          std::chrono::seconds(10)));

    // 18 jiffies (300 ms) and 60 jiffies (1 s) a frame.
    for (const char* name : {"click.ani", "ldown.ani"})
    {
        SCOPED_TRACE(name);
        HICON cursor = System::FindCursor(name);
        ASSERT_NE(cursor, nullptr);
        SetCursor(cursor);
        const auto bound = std::chrono::seconds(5);
        ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }, bound));
        const auto shownAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 1; }, bound));
        const auto switched = std::chrono::steady_clock::now() - shownAt;
        ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }, bound));
        // Not before the frame time has passed (less a jiffy of slack).
        const auto frame = std::chrono::milliseconds(std::string(name) == "click.ani" ? 300 : 1000);
        EXPECT_GE(switched, frame - std::chrono::milliseconds(17));
        SetCursor(nullptr);
        ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == -1; }, bound));
    }
    DestroyWindow(hwnd);
}
} // namespace
