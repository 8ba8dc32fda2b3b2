// An animated cursor on the desktop back-end: SDL shows its pictures as
// colour cursors and moves to the next one when its frame time has passed.
#include "desktop_smoke.h"

#include "anitest.h"
#include "winanicursor.h"

using namespace desktoptest;
using namespace wintest;

namespace
{
TEST_F(DesktopTest, AnAnimatedCursorSwitchesItsPicturesOnTheFrameTimes)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200, nullptr, 0, "cursor");
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));

    HINSTANCE module = reinterpret_cast<HINSTANCE>(uintptr_t(0x6000));
    const std::string file = anitest::twoFrames(); // 18 jiffies (300 ms) a frame
    platform_win::RegisterModuleCursorData(module, 102, file.data(), file.size());
    HCURSOR cursor = LoadCursorA(module, MAKEINTRESOURCEA(102));
    ASSERT_NE(cursor, nullptr);

    SetCursor(cursor);
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }));
    SDL_Cursor* first = SDL_GetCursor();
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // The driver wakes for the next frame by itself; the picture and SDL's
    // cursor change, and come back.
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 1; }));
    SDL_Cursor* second = SDL_GetCursor();
    EXPECT_NE(second, first);
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }));
    EXPECT_EQ(SDL_GetCursor(), first);

    // A plain cursor ends the animation; so does hiding it, and shown again
    // it starts over from its first picture.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == -1; }));
    SetCursor(cursor);
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }));
    SetCursor(nullptr);
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == -1; }));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SetCursor(cursor);
    ASSERT_TRUE(pumpUntil([] { return platform_win::DesktopCursorImage() == 0; }));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}
} // namespace
