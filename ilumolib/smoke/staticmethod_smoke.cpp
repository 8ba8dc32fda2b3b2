// StaticMethod on the SDL2 desktop back-end, on a real X display
// (tools/with-xvfb.sh): a window's client size reaches its SDL window, and
// the clipboard's GBK text goes to another X client as UTF-8 and back.
#include <string>

// The test framework first: X11's macros (None, Bool) clash with its names.
#include "desktop_smoke.h"

#include "staticmethod.h"

using desktoptest::pumpUntil;
using desktoptest::sdlWindow;
using desktoptest::utf8;

namespace
{
using StaticMethodDesktop = desktoptest::DesktopTest;

TEST_F(StaticMethodDesktop, ClientSizeReachesTheSdlWindow)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 300, 200, nullptr, 0, "size");
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));

    StaticMethod::SetWndClientSize(hwnd, 480, 320);
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    EXPECT_EQ(cw, 480);
    EXPECT_EQ(ch, 320);
    int w = 0, h = 0;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            SDL_GetWindowSize(sdlWindow(hwnd), &w, &h);
            return w == 480 && h == 320;
        }));
    EXPECT_EQ(w, 480);
    EXPECT_EQ(h, 320);
}

TEST_F(StaticMethodDesktop, ClipboardRoundTripsThroughAnotherXClient)
{
    std::string cls = wintest::registerClass();
    HWND hwnd = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 200, 100, nullptr, 0, "clipboard");
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));

    const std::string gbk = "位置 x=10;y=20";
    StaticMethod::SetClipBoardData(gbk.c_str());
    std::optional<std::string> read = desktoptest::peerReadsClipboard();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, utf8(u8"位置 x=10;y=20"));

    const std::string want = "粘贴 paste";
    std::string got;
    desktoptest::PeerOwnsClipboard owner(utf8(u8"粘贴 paste"));
    pumpUntil(
        [&]
        {
            const int len = StaticMethod::GetClipBoardDataLen();
            if (len <= 0)
                return false;
            std::string buffer(static_cast<size_t>(len), 'x');
            if (!StaticMethod::GetClipBoardData(buffer.data(), len))
                return false;
            got = buffer.c_str();
            return got == want && len == static_cast<int>(want.size() + 1);
        });
    EXPECT_EQ(got, want);
}
} // namespace
