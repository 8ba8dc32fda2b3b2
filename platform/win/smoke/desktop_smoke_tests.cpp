// The desktop back-end on a real X display: SDL windows, input made with
// the XTest extension, the X clipboard. Needs DISPLAY (tools/with-xvfb.sh).
#include <cstring>
#include <thread>

// The test framework first: X11's macros (None, Bool) clash with its names.
#include "desktop_smoke.h"
#include "windraw.h"

#include <SDL_syswm.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using desktoptest::pumpUntil;
using desktoptest::sdlWindow;
using desktoptest::utf8;
using wintest::log;
using wintest::Record;

namespace
{
// Records like the shared procedure, but keeps the window on WM_CLOSE.
LRESULT keepOpenProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The thread is recorded with the message so that a test can tell which thread handled it.
    log().add(Record{hwnd, msg, wParam, lParam, GetCurrentThreadId()});
    // DefWindowProcA would destroy the window on WM_CLOSE, and the tests go on using it after
    // Alt+F4.
    if (msg == WM_CLOSE)
        return 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Adds an X connection of its own beside SDL's, so keys, pointer moves and resizes reach the
// back-end as they would from another program. Requests wait in this connection's buffer, so the
// tests call XSync before they wait for an effect.
class Desktop : public desktoptest::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Without this check a skipped test would go on to open a display that is not there and
        // fail instead.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_x = XOpenDisplay(nullptr);
        ASSERT_NE(m_x, nullptr);
        int event, error, major, minor;
        // XTest is an optional server extension and the input helpers depend on it. The four
        // numbers are required by the call and not used.
        ASSERT_TRUE(XTestQueryExtension(m_x, &event, &error, &major, &minor));
    }

    void TearDown() override
    {
        // TearDown runs after a skipped SetUp as well, when the connection was never opened.
        if (m_x)
            XCloseDisplay(m_x);
        DesktopTest::TearDown();
    }

    // A visible top-level window whose client area is width x height, shown
    // by SDL.
    HWND topWindow(const char* title, int width, int height, UINT classStyle = 0)
    {
        RECT r{0, 0, width, height};
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        // Grows the client rectangle by the frame, leaving left and top negative; the outer size
        // is therefore a difference of edges, not right and bottom.
        AdjustWindowRectEx(&r, style, FALSE, 0);
        std::string cls = wintest::registerClass(classStyle, keepOpenProc);
        HWND hwnd = create(cls, style, 40, 30, r.right - r.left, r.bottom - r.top, nullptr, 0, title);
        EXPECT_STREQ(platform_win::BackendName(), "sdl");
        EXPECT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));
        return hwnd;
    }

    // The X window behind SDL's, or 0, which is no window, when SDL has none to tell or does not
    // run on X11.
    static Window xWindow(HWND hwnd)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(sdlWindow(hwnd), &info) || info.subsystem != SDL_SYSWM_X11)
            return 0;
        return info.info.x11.window;
    }

    // Gives the window the X keyboard focus, as a window manager would on a click.
    void focusX(HWND hwnd)
    {
        // X refuses the focus to a window that is not viewable, so call this after the SDL window
        // is shown. XSync returns when the server has handled the request.
        XSetInputFocus(m_x, xWindow(hwnd), RevertToParent, CurrentTime);
        XSync(m_x, False);
    }

    // Each event a few milliseconds of server time after the last: SDL takes a
    // release and a press with the same time stamp for the keyboard's repeat.
    void key(KeySym sym, bool down)
    {
        // The keycode is looked up in the server's keyboard map and names a key, not a character:
        // XK_a gives 'a' alone and 'A' while Shift is held.
        XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down ? True : False, 5);
    }

    // Presses in the order given and releases in reverse, so a modifier put first encloses the
    // rest: {Shift, a} is Shift down, a down, a up, Shift up.
    void press(std::initializer_list<KeySym> chord)
    {
        for (KeySym k : chord)
            key(k, true);
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            key(*it, false);
    }

    // Takes screen coordinates, as ClientToScreen gives them; the tests rely on these matching the
    // X screen's.
    void pointerTo(POINT screen)
    {
        XTestFakeMotionEvent(m_x, DefaultScreen(m_x), screen.x, screen.y, CurrentTime);
    }

    // A press and its release. X reports a wheel notch as a click as well, so Button4 goes through
    // here too.
    void button(unsigned b)
    {
        XTestFakeButtonEvent(m_x, b, True, CurrentTime);
        XTestFakeButtonEvent(m_x, b, False, CurrentTime);
    }

    Display* m_x = nullptr;
};

TEST_F(Desktop, GbkTitleReadsBackAsUtf8AndAResizeGivesTheNewClientSize)
{
    HWND hwnd = topWindow("登录窗口 Orvane", 800, 600);
    SDL_Window* win = sdlWindow(hwnd);
    ASSERT_NE(win, nullptr);
    // The narrow literal reaches the layer as GBK bytes and the u8 one is UTF-8, so equality here
    // shows that the title was converted.
    EXPECT_EQ(std::string(SDL_GetWindowTitle(win)), utf8(u8"登录窗口 Orvane"));
    int w = 0, h = 0;
    SDL_GetWindowSize(win, &w, &h);
    // SDL's window has the client area's size; the frame that topWindow added is not part of it.
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // Resized from outside, as a window manager does.
    log().clear();
    XResizeWindow(m_x, xWindow(hwnd), 640, 480);
    XSync(m_x, False);
    ASSERT_TRUE(pumpUntil([&] { return !log().only({WM_SIZE}).empty(); }));
    // The last WM_SIZE counts, since a resize may be reported in more than one step. Its lParam
    // holds the width in the low word and the height in the high word.
    Record size = log().only({WM_SIZE}).back();
    EXPECT_EQ(size.wParam, WPARAM(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(size.lParam), 640);
    EXPECT_EQ(HIWORD(size.lParam), 480);
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
}

TEST_F(Desktop, XTestKeysGiveTheWin32KeyAndCharacterSequence)
{
    HWND hwnd = topWindow("keys", 320, 200);
    focusX(hwnd);
    // Nothing has been pumped since the X focus was set, so this checks the focus the layer had
    // already given the window.
    ASSERT_EQ(GetFocus(), hwnd);
    log().clear();
    press({XK_a});
    press({XK_Shift_L, XK_a});
    press({XK_Return});
    press({XK_Control_L, XK_c});
    press({XK_Alt_L, XK_F4});
    XSync(m_x, False);

    struct Expected
    {
        UINT msg;
        WPARAM wParam;
        // 32 bits wide, and the recorded value is cut to match, so that sign extension of bit 31
        // on key releases cannot matter.
        DWORD lParam;
    };
    // In lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 29 says Alt is
    // down, bit 30 that the key was down before and bit 31 that it is being released. So
    // 0xC01E0001 is scan code 0x1E going up, and 0xE03E0001 is F4 (0x3E) going up with Alt held.
    // Alt's own release, 0xC0380001, has bit 29 clear because Alt is no longer down. Ctrl+C gives
    // the control character 3.
    const Expected expected[] = {
        {WM_KEYDOWN, 'A', 0x001E0001},        {WM_CHAR, 'a', 0x001E0001},
        {WM_KEYUP, 'A', 0xC01E0001},          {WM_KEYDOWN, VK_SHIFT, 0x002A0001},
        {WM_KEYDOWN, 'A', 0x001E0001},        {WM_CHAR, 'A', 0x001E0001},
        {WM_KEYUP, 'A', 0xC01E0001},          {WM_KEYUP, VK_SHIFT, 0xC02A0001},
        {WM_KEYDOWN, VK_RETURN, 0x001C0001},  {WM_CHAR, '\r', 0x001C0001},
        {WM_KEYUP, VK_RETURN, 0xC01C0001},    {WM_KEYDOWN, VK_CONTROL, 0x001D0001},
        {WM_KEYDOWN, 'C', 0x002E0001},        {WM_CHAR, 3, 0x002E0001},
        {WM_KEYUP, 'C', 0xC02E0001},          {WM_KEYUP, VK_CONTROL, 0xC01D0001},
        {WM_SYSKEYDOWN, VK_MENU, 0x20380001}, {WM_SYSKEYDOWN, VK_F4, 0x203E0001},
        {WM_SYSKEYUP, VK_F4, 0xE03E0001},     {WM_SYSKEYUP, VK_MENU, 0xC0380001},
    };
    // WM_SYSCHAR is collected though none is expected, so that one sent for Alt+F4 would break the
    // count.
    auto keys = [] {
        return log().only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR});
    };
    ASSERT_TRUE(pumpUntil([&] { return keys().size() >= std::size(expected); })) << keys().size();
    auto got = keys();
    // Checked before the loop, which indexes both lists by the same number.
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "message " << i);
        EXPECT_EQ(got[i].hwnd, hwnd);
        EXPECT_EQ(got[i].msg, expected[i].msg);
        EXPECT_EQ(got[i].wParam, expected[i].wParam);
        EXPECT_EQ(static_cast<DWORD>(got[i].lParam), expected[i].lParam);
    }
    // Alt+F4 asks the window to close, which it refuses here.
    EXPECT_TRUE(pumpUntil([&] { return !log().only({WM_CLOSE}).empty(); }));
    EXPECT_TRUE(IsWindow(hwnd));
    // The high bit means "down"; Alt must not stay pressed in the key state after its release.
    EXPECT_EQ(GetKeyState(VK_MENU) & 0x8000, 0);
}

TEST_F(Desktop, ChineseTextBecomesTwoCharBytesLeadFirstAndCompositionGoesToTheHook)
{
    HWND hwnd = topWindow("text", 320, 200);
    log().clear();
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(sdlWindow(hwnd));
    // The character takes three bytes in UTF-8, so it fits SDL's fixed text array with its
    // terminator.
    std::strcpy(e.text.text, utf8(u8"中").c_str());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Text with no GBK form is dropped.
    std::strcpy(e.text.text, utf8(u8"😀").c_str());
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    // Composition text goes to the input-method hook, not to the window.
    std::string composing;
    HWND composingFor = nullptr;
    // The hook writes to locals of this test, so the old one must be put back before they go out
    // of scope.
    auto old = platform_win::SetTextEditingHook(
        [&](HWND focus, std::string_view text, int, int)
        {
            composingFor = focus;
            composing = text;
        });
    SDL_Event edit{};
    edit.type = SDL_TEXTEDITING;
    edit.edit.windowID = e.text.windowID;
    std::strcpy(edit.edit.text, utf8(u8"zhong").c_str());
    ASSERT_EQ(SDL_PushEvent(&edit), 1);
    // The composition event was queued last, so once it has arrived the emoji before it has been
    // handled, and a count of exactly two WM_CHAR shows it produced none.
    ASSERT_TRUE(pumpUntil([&] { return log().only({WM_CHAR}).size() >= 2 && !composing.empty(); }));
    platform_win::SetTextEditingHook(old);
    auto chars = log().only({WM_CHAR});
    ASSERT_EQ(chars.size(), 2u);
    // 0xD6 0xD0 is the character's GBK form, sent as one WM_CHAR a byte, lead byte first.
    EXPECT_EQ(chars[0].wParam, WPARAM(0xD6));
    EXPECT_EQ(chars[1].wParam, WPARAM(0xD0));
    EXPECT_EQ(chars[0].hwnd, hwnd);
    EXPECT_EQ(composing, "zhong");
    EXPECT_EQ(composingFor, hwnd);
}

TEST_F(Desktop, ClicksReachTheChildRegionWithClientCoordinates)
{
    HWND top = topWindow("frame", 640, 480);
    std::string childClass = wintest::registerClass(CS_DBLCLKS, keepOpenProc);
    HWND child = create(childClass, WS_CHILD | WS_VISIBLE, 100, 80, 200, 150, top);

    // The renderer's view: the top-level SDL window and the child's place in it.
    platform_win::DesktopWindow info;
    ASSERT_TRUE(platform_win::DesktopWindowOf(child, &info));
    EXPECT_EQ(info.sdlWindow, static_cast<void*>(sdlWindow(top)));
    // The child's place in the top-level client area: left 100 plus width 200 gives right 300, top
    // 80 plus height 150 gives bottom 230.
    EXPECT_EQ(info.client.left, 100);
    EXPECT_EQ(info.client.top, 80);
    EXPECT_EQ(info.client.right, 300);
    EXPECT_EQ(info.client.bottom, 230);

    POINT at{50, 30};
    ClientToScreen(child, &at);
    pointerTo(at);
    XSync(m_x, False);
    // The pointer must have arrived before the clicks are made; the move messages are then cleared
    // away.
    ASSERT_TRUE(pumpUntil([&] { return !log().only({WM_MOUSEMOVE}).empty(); }));
    log().clear();
    // Two quick clicks on one spot. The child's class has CS_DBLCLKS, so the second press arrives
    // as WM_LBUTTONDBLCLK; without that style it would be another WM_LBUTTONDOWN.
    button(Button1);
    button(Button1);
    button(Button4); // one notch away from the user
    XSync(m_x, False);
    auto mouse = [] { return log().only({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MOUSEWHEEL}); };
    ASSERT_TRUE(pumpUntil([&] { return mouse().size() >= 5; }));
    auto got = mouse();
    ASSERT_EQ(got.size(), 5u);
    const UINT order[] = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP, WM_MOUSEWHEEL};
    for (size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "message " << i);
        EXPECT_EQ(got[i].hwnd, child);
        EXPECT_EQ(got[i].msg, order[i]);
        // WM_MOUSEWHEEL carries screen coordinates, unlike the button messages, so its position is
        // not compared with the client point.
        if (got[i].msg != WM_MOUSEWHEEL)
        {
            EXPECT_EQ(LOWORD(got[i].lParam), 50);
            EXPECT_EQ(HIWORD(got[i].lParam), 30);
        }
    }
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(got[4].wParam), WHEEL_DELTA);
}

TEST_F(Desktop, ClipboardRoundTripsGbkTextThroughX)
{
    HWND hwnd = topWindow("clipboard", 200, 100);
    const std::string gbk = "复制的文字 copy";
    ASSERT_TRUE(OpenClipboard(hwnd));
    EmptyClipboard();
    // CF_TEXT is zero-terminated, hence the extra byte, and the clipboard takes movable memory.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, gbk.size() + 1);
    std::memcpy(GlobalLock(block), gbk.c_str(), gbk.size() + 1);
    GlobalUnlock(block);
    // After this succeeds the clipboard owns the block, so the test must not free it.
    ASSERT_NE(SetClipboardData(CF_TEXT, block), nullptr);
    CloseClipboard();

    // Another program reads it from the X selection while this thread pumps.
    std::optional<std::string> read = desktoptest::peerReadsClipboard();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, utf8(u8"复制的文字 copy"));

    // Another program's text comes back as GBK.
    std::string got;
    // Serves the text from a thread of its own until the end of the test; its destructor stops and
    // joins that thread.
    desktoptest::PeerOwnsClipboard owner(utf8(u8"粘贴 paste"));
    // The new owner takes the X selection at a moment this thread cannot know, so early tries may
    // still find the old text. The return value is not needed, as the comparison below shows the
    // last text read.
    pumpUntil(
        [&]
        {
            if (!OpenClipboard(hwnd))
                return false;
            HANDLE data = GetClipboardData(CF_TEXT);
            // Copied into a string while the block is locked, because the pointer is good just
            // until the unlock. No data counts as an empty text, and the next round tries again.
            got = data ? static_cast<const char*>(GlobalLock(data)) : "";
            if (data)
                GlobalUnlock(data);
            // Closed on every round that opened it, or the next round and other windows would find
            // it taken.
            CloseClipboard();
            return got == "粘贴 paste";
        });
    EXPECT_EQ(got, "粘贴 paste");
}

TEST_F(Desktop, SetCursorPosWarpsAndClipCursorConfinesOnlyInsideTheProcessWindows)
{
    HWND hwnd = topWindow("pointer", 300, 200);
    POINT inside{25, 40};
    ClientToScreen(hwnd, &inside);
    ASSERT_TRUE(SetCursorPos(inside.x, inside.y));
    POINT p{};
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, inside.x);
    EXPECT_EQ(p.y, inside.y);

    // Outside every window of the process the pointer stays.
    RECT outer;
    GetWindowRect(hwnd, &outer);
    // 50 pixels beyond the outer rectangle's corner, so past the frame as well as the client area.
    EXPECT_FALSE(SetCursorPos(outer.right + 50, outer.bottom + 50));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(GetCursorPos(&p));
    EXPECT_EQ(p.x, inside.x);
    EXPECT_EQ(p.y, inside.y);

    // A clip inside the window confines the pointer there through SDL; one
    // reaching outside it is only recorded.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    // ClipCursor takes screen coordinates and SDL a rectangle relative to its window. Taking off
    // the client origin gives x 10, y 20, width 110 - 10 = 100 and height 70 - 20 = 50.
    RECT clip{origin.x + 10, origin.y + 20, origin.x + 110, origin.y + 70};
    ASSERT_TRUE(ClipCursor(&clip));
    const SDL_Rect* confined = SDL_GetWindowMouseRect(sdlWindow(hwnd));
    ASSERT_NE(confined, nullptr);
    EXPECT_EQ(confined->x, 10);
    EXPECT_EQ(confined->y, 20);
    EXPECT_EQ(confined->w, 100);
    EXPECT_EQ(confined->h, 50);
    RECT wide{0, 0, origin.x + 1000, origin.y + 1000};
    ASSERT_TRUE(ClipCursor(&wide));
    // The wider clip must also lift the confinement left by the previous one, not just fail to set
    // a new one.
    EXPECT_EQ(SDL_GetWindowMouseRect(sdlWindow(hwnd)), nullptr);
    RECT recorded{};
    GetClipCursor(&recorded);
    EXPECT_EQ(recorded.right, wide.right);
    // Releases the clip so that it does not outlast the test.
    ClipCursor(nullptr);
}

TEST_F(Desktop, TitleSetFromAnotherThreadIsAppliedByTheOwnerThread)
{
    HWND hwnd = topWindow("before", 200, 100);
    std::atomic<bool> done{false};
    BOOL result = FALSE;
    std::thread other(
        [&]
        {
            result = SetWindowTextA(hwnd, "运行中 running");
            done = true;
        });
    // The other thread's call is answered while this thread pumps.
    const std::string wanted = utf8(u8"运行中 running");
    // The title is compared once the other thread's call has returned, since done is tested first.
    bool applied = pumpUntil([&] { return done && SDL_GetWindowTitle(sdlWindow(hwnd)) == wanted; });
    // Joined after the pumping, as the call needs this thread to answer it. The plain result is
    // read after the join.
    other.join();
    EXPECT_TRUE(applied);
    EXPECT_TRUE(result);
    char back[64];
    GetWindowTextA(hwnd, back, sizeof back);
    // Win32 gives the title back in GBK, while SDL's copy above is UTF-8.
    EXPECT_STREQ(back, "运行中 running");
}
} // namespace

namespace
{
TEST_F(Desktop, ScreenCursorAndMessageBoxesComeFromTheDesktop)
{
    HWND hwnd = topWindow("services", 200, 100);
    SDL_Rect bounds{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
    // The screen size must be that of SDL's first display, not a fixed one.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), bounds.w);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), bounds.h);
    APPBARDATA bar{};
    bar.cbSize = sizeof bar;
    EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &bar) & ABS_AUTOHIDE, 0u);

    SetCursor(LoadCursorA(nullptr, IDC_IBEAM));
    // SDL_QUERY reads whether the cursor is shown without changing it. Nothing is pumped in
    // between, so SetCursor has to take effect at once.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SetCursor(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);

    // A test hook still answers before the desktop's box.
    std::string seen;
    // With the hook answering, no real box opens, which would wait for a click that never comes.
    auto old = platform_win::SetMessageBoxHook(
        [&](const platform_win::MessageBoxCall& call)
        {
            seen = std::string(call.text);
            return IDNO;
        });
    EXPECT_EQ(MessageBoxA(hwnd, "继续吗？", "问题", MB_YESNO), IDNO);
    platform_win::SetMessageBoxHook(old);
    EXPECT_EQ(seen, "继续吗？");
}
} // namespace

namespace
{
// The runtime's screen under the launcher's frame: a child window of another
// thread gets its input on its own thread, with its own client coordinates.
TEST_F(Desktop, AClickOnAnotherThreadsChildReachesThatThread)
{
    HWND top = topWindow("frame", 400, 300);
    const std::string cls = wintest::registerClass(0, keepOpenProc);
    // Stored after childThread, so a main thread that sees a window here also sees the right
    // thread ID.
    std::atomic<HWND> child{nullptr};
    std::atomic<DWORD> childThread{0};
    std::atomic<bool> done{false};
    std::thread runtime(
        [&]
        {
            HWND c = CreateWindowExA(0, cls.c_str(), "", WS_CHILD | WS_VISIBLE, 50, 40, 200, 100, top,
                                     nullptr, nullptr, nullptr);
            childThread = GetCurrentThreadId();
            child = c;
            // Bounded: a timer ends the loop when no click comes.
            SetTimer(nullptr, 0, 10000, nullptr);
            MSG m;
            // Testing for > 0 ends the loop on WM_QUIT, which gives 0, and on an error, which
            // gives -1.
            while (GetMessageA(&m, nullptr, 0, 0) > 0 && m.message != WM_TIMER)
            {
                DispatchMessageA(&m);
                // Tested after the dispatch, so the window procedure has logged the button's
                // release before the loop ends.
                if (m.message == WM_LBUTTONUP)
                    break;
            }
            // A window can be destroyed only by the thread that created it, so this cannot be left
            // to the test's main thread.
            DestroyWindow(c);
            done = true;
        });
    ASSERT_TRUE(pumpUntil([&] { return child.load() != nullptr; }));
    POINT at{20, 10};
    ClientToScreen(child, &at);
    pointerTo(at);
    button(Button1);
    XSync(m_x, False);
    // This thread pumps until the other has finished, because the click comes in through SDL here
    // and has to be passed on.
    EXPECT_TRUE(pumpUntil([&] { return done.load(); }));
    runtime.join();
    auto downs = log().only({WM_LBUTTONDOWN});
    ASSERT_EQ(downs.size(), 1u);
    // The window is gone by now; its handle is just compared with the recorded one.
    EXPECT_EQ(downs[0].hwnd, child.load());
    EXPECT_EQ(downs[0].thread, childThread.load());
    EXPECT_NE(downs[0].thread, GetCurrentThreadId());
    EXPECT_EQ(LOWORD(downs[0].lParam), 20);
    EXPECT_EQ(HIWORD(downs[0].lParam), 10);
}
namespace
{
// Tab follows the order of the items, from the edit 21 to the button 22. Positions and sizes are
// in dialog units, not pixels.
const DLGITEMDEF kSmokeItems[] = {
    {"EDIT", "", 21, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 6, 6, 120, 13},
    {"BUTTON", "Apply", 22, WS_TABSTOP | BS_PUSHBUTTON, 0, 6, 26, 50, 14},
    {"BUTTON", "OK", 23, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 76, 26, 50, 14},
};
const DLGTEMPLATEDEF kSmokeDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 140, 70, "MS Shell Dlg", 8,
                                     kSmokeItems, 3};
// Global because the dialog procedure is a plain function; the test clears it before each part
// that looks at it.
std::vector<WPARAM> g_smokeCommands;

INT_PTR smokeDialogProc(HWND, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_COMMAND)
        g_smokeCommands.push_back(wParam);
    // TRUE for WM_INITDIALOG leaves the first focus to the dialog manager, and TRUE for WM_COMMAND
    // says it was handled.
    return msg == WM_INITDIALOG || msg == WM_COMMAND;
}
} // namespace

// A dialog on the desktop: its own SDL window, drawn by the layer (what the
// X server shows is the layer's drawing), typed into through the X server,
// Tab to the next control and Enter for the default button.
TEST_F(Desktop, ADialogIsDrawnTypedIntoAndAnswersTabAndEnter)
{
    // The address of a static object is unique in the process, so it serves as an instance handle
    // under which to register the dialog.
    static const char module = 0;
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
    RegisterDialogResource(instance, 500, &kSmokeDialog);
    g_smokeCommands.clear();
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(500), nullptr, smokeDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(platform_win::IsWindowDrawnByLayer(dialog));
    // The X window is needed as well: focusX and XGetImage below both address it.
    ASSERT_TRUE(pumpUntil([&] { return sdlWindow(dialog) != nullptr && xWindow(dialog) != 0; }));

    HWND edit = GetDlgItem(dialog, 21);
    RECT r{};
    GetWindowRect(edit, &r);
    pointerTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    button(1);
    XSync(m_x, False);
    // The click has to move the layer's focus to the edit before any key is sent, or the text
    // could go to another control.
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == edit; }));
    // X sends keys to the window with the X focus, and the layer passes them to its own focus
    // window, so both must be set.
    focusX(dialog);
    press({XK_h});
    press({XK_i});
    XSync(m_x, False);
    ASSERT_TRUE(pumpUntil([&] { return GetWindowTextLengthA(edit) == 2; }));
    char text[16] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "hi");
    // An edit tells its parent about typing through WM_COMMAND too; those entries must go before
    // the button's command is looked for.
    g_smokeCommands.clear();
    press({XK_Tab});
    XSync(m_x, False);
    // Enter may be sent only when Tab has taken effect, as its meaning depends on the focus.
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == GetDlgItem(dialog, 22); }));
    press({XK_Return});
    XSync(m_x, False);
    ASSERT_TRUE(pumpUntil([&] { return !g_smokeCommands.empty(); }));
    EXPECT_EQ(g_smokeCommands[0], MAKEWPARAM(23, BN_CLICKED));

    // The X server shows what the layer draws: the typed text in the edit.
    platform_win::WindowImage drawn;
    ASSERT_TRUE(platform_win::DrawWindowImage(dialog, &drawn, true));
    RECT er{};
    GetWindowRect(edit, &er);
    POINT o{0, 0};
    ClientToScreen(dialog, &o);
    // GetWindowRect answers in screen coordinates while the image starts at the client area's
    // corner, so the client origin is taken off each edge.
    EXPECT_TRUE(platform_win::ImageShowsText(drawn, RECT{er.left - o.x, er.top - o.y, er.right - o.x, er.bottom - o.y},
                                             "hi", 0, platform_win::kWindowColour));
    bool same = false;
    // Tried again until the pictures agree, since the server may still be showing an earlier
    // drawing when first asked.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            XImage* image = XGetImage(m_x, xWindow(dialog), 0, 0, unsigned(drawn.width), unsigned(drawn.height),
                                      AllPlanes, ZPixmap);
            if (!image)
                return false;
            // Set anew on each try; the first pixel that differs turns it false and ends both
            // loops. The mask keeps the 24 colour bits and drops the top byte, which the
            // comparison must not depend on.
            same = true;
            for (int y = 0; y < drawn.height && same; ++y)
                for (int x = 0; x < drawn.width && same; ++x)
                    same = (uint32_t(XGetPixel(image, x, y)) & 0xFFFFFFu) == drawn.At(x, y);
            // Each try fetches a new image, so it is freed before the result is returned.
            XDestroyImage(image);
            return same;
        }));
    EXPECT_TRUE(same);
    DestroyWindow(dialog);
}
} // namespace
