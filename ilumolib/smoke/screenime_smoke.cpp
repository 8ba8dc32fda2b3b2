// The screen's input method on the SDL2 desktop back-end, on a real X
// display (tools/with-xvfb.sh): in system draw the desktop's input method
// shows its own windows, and the engine keeps them at the text caret through
// SDL's text-input rectangle.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "wintest.h"

// Item headers, and no X11 header: its Font would clash with the item's.
#include "flatbind.h"
#include "imeengine.h"
#include "screen.h"
#include "windesktop.h"

namespace
{
bool pumpUntil(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        wintest::pump();
    }
    return true;
}

bool hasSdlWindow(HWND hwnd)
{
    platform_win::DesktopWindow info;
    return platform_win::DesktopWindowOf(hwnd, &info) && info.sdlWindow != nullptr;
}

class ScreenImeDesktop : public wintest::LayerTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no X display (run through tools/with-xvfb.sh)";
        ASSERT_STREQ(platform_win::UseDesktopBackend(), "sdl");
        LayerTest::SetUp();
    }
};

TEST_F(ScreenImeDesktop, SystemDrawKeepsTheTextInputRectangleAtTheCaret)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 400, 300, nullptr, 0, "ime");
    ASSERT_TRUE(pumpUntil([&] { return hasSdlWindow(hwnd); }));
    SetFocus(hwnd);

    setFlatrenderLibrary("lumo2_no_renderer_here.dll");
    ImeEngine::resetState();
    IME_ScreenInfo::FLAGS = 3;
    Screen* screen = new Screen();
    screen->init(hwnd, "", 1, 1);
    screen->Ime_Init();
    EXPECT_EQ(IME_ScreenInfo::FLAGS, 1u);

    RECT focus{30, 40, 230, 60};
    screen->Ime_OnFocusIn(&focus);
    screen->Ime_SetPosition(75, 42);
    RECT r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, 75);
    EXPECT_EQ(r.top, 42);
    EXPECT_GT(r.bottom, r.top);
    // The caret moves on: so does the rectangle.
    screen->Ime_SetPosition(91, 42);
    EXPECT_EQ(platform_win::ImeTextInputRect().left, 91);

    screen->Ime_OnFocusOut();
    EXPECT_FALSE(ImeEngine::isEnabled());
    DestroyWindow(hwnd);
    screen->del();
    screen->__tidy();
    ImeEngine::resetState();
    IME_ScreenInfo::FLAGS = 3;
    setFlatrenderLibrary(nullptr);
}
} // namespace
