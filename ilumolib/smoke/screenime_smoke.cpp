// The screen's input method on the SDL2 desktop back-end, on a real X
// display (tools/with-xvfb.sh): in system draw the desktop's input method
// shows its own windows, and the engine keeps them at the caret of the
// focused input box through SDL's text-input rectangle.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "wintest.h"

// Item headers, and no X11 header: its Font would clash with the item's.
#include "edit.h"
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

TEST_F(ScreenImeDesktop, SystemDrawKeepsTheTextInputRectangleAtTheFocusedBoxsCaret)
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

    Edit* e = new Edit();
    e->setParent(screen, nullptr);
    e->OnCreat();
    e->setPos(30, 40);
    e->setSize(200, 20);
    // The text, then its caret, run their creation step.
    screen->Window::update();
    screen->Window::update();
    e->setFocus(true);
    screen->setKeyItem(e);
    screen->Window::update();
    int x = 0, y = 0;
    e->getPara()->caret->getPosOfWindow(x, y);
    RECT r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, x);
    EXPECT_EQ(r.top, y);
    EXPECT_GT(r.bottom, r.top);
    // The box moves, its caret with it: so does the rectangle (the caret
    // reports where it stood as the frame began, so after one more frame).
    e->setPos(60, 80);
    screen->Window::update();
    screen->Window::update();
    int x2 = 0, y2 = 0;
    e->getPara()->caret->getPosOfWindow(x2, y2);
    EXPECT_EQ(x2, x + 30);
    EXPECT_EQ(y2, y + 40);
    r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, x2);
    EXPECT_EQ(r.top, y2);

    e->setFocus(false);
    Text::KEYCHARITEM = nullptr;
    screen->setKeyItem(nullptr);
    EXPECT_FALSE(ImeEngine::isEnabled());
    DestroyWindow(hwnd);
    screen->del();
    screen->__tidy();
    ImeEngine::resetState();
    IME_ScreenInfo::FLAGS = 3;
    setFlatrenderLibrary(nullptr);
}
} // namespace
