// Window input into a page: what a user's keys, characters and mouse become
// for the page, taken from a real window's message stream.
#include <gtest/gtest.h>

#include <xkbcommon/xkbcommon-keysyms.h>

#include <string>
#include <vector>

#include "pageinput.h"
#include "winapi.h"
#include "winheadless.h"

namespace
{
// Records what reaches the page, one line a call.
class Canvas final : public web::PageCanvas
{
public:
    std::vector<std::string> calls;

    const web::PageFrame& frame() const override { return m_frame; }
    void SetFrameListener(std::function<void()>) override {}
    bool UpdateTexture(IDirect3DDevice9*, IDirect3DTexture9**) override { return false; }
    bool CopyFrame(void*, int, int, int) const override { return false; }
    void MouseMove(int x, int y, uint32_t) override { add("move " + xy(x, y)); }
    void MouseButtonEvent(int x, int y, web::MouseButton b, bool pressed, uint32_t) override
    {
        // The button is printed as its enum number, so a left press at 10,10 reads "down 1 10,10".
        add(std::string(pressed ? "down " : "up ") + std::to_string(int(b)) + " " + xy(x, y));
    }
    void Wheel(int x, int y, int delta, uint32_t) override { add("wheel " + std::to_string(delta) + " " + xy(x, y)); }
    void Key(uint32_t keysym, bool pressed, uint32_t modifiers) override
    {
        char text[64];
        // The keysym is in hex and the modifiers in decimal: Return pressed alone reads "key down
        // 0xff0d mod 0".
        std::snprintf(text, sizeof text, "key %s %#x mod %u", pressed ? "down" : "up", keysym, modifiers);
        add(text);
    }
    void Text(const std::string& utf8) override { add("text " + utf8); }
    web::PageCursor cursor() const override { return web::PageCursor::Arrow; }

private:
    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    void add(const std::string& s) { calls.push_back(s); }
    web::PageFrame m_frame;
};

// The window procedure is a plain function, so it reaches the running test's canvas through this
// pointer. While it is null, messages go straight to the default procedure.
Canvas* g_canvas = nullptr;
web::PageTyping g_typing;

LRESULT pageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // True means the page took the message, and default handling is then skipped.
    if (g_canvas && web::ForwardMessage(*g_canvas, g_typing, hwnd, msg, wParam, lParam))
        return 0;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class PageInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = pageProc;
        wc.lpszClassName = "pageinput_test";
        // Runs for each test under the same class name. The result is not checked; the assertion
        // on the window catches a class that is missing.
        RegisterClassA(&wc);
        m_window = CreateWindowExA(0, "pageinput_test", "page", WS_POPUP | WS_VISIBLE, 100, 50, 300, 200, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        // Hooked up only after creation, so messages sent while the window is being made do not
        // reach the canvas. What is still queued is pumped through and then cleared.
        g_canvas = &m_canvas;
        pump();
        m_canvas.calls.clear();
    }
    void TearDown() override
    {
        // Unhooked first, so the messages of destruction are not forwarded and no pointer to this
        // fixture's canvas outlives it.
        g_canvas = nullptr;
        DestroyWindow(m_window);
        pump();
    }
    static void pump()
    {
        MSG m;
        // PeekMessageA returns at once on an empty queue, so the loop ends where GetMessageA would
        // wait.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        {
            // Posts the character messages for key presses to the same queue, so this loop
            // delivers them too.
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    HWND m_window = nullptr;
    Canvas m_canvas;
};

TEST_F(PageInput, KeysThatTypeComeAsTextAndTheOthersAsKeys)
{
    SetFocus(m_window);
    pump();
    // Drops whatever the focus change caused, so that calls[0] belongs to the first injected key.
    m_canvas.calls.clear();
    platform_win::InjectKeyPress('H');
    platform_win::InjectKeyPress(VK_RETURN);
    platform_win::InjectKeyPress(VK_LEFT);
    // Ctrl+A: a key for the page (select all), not a control character.
    platform_win::InjectKey(VK_CONTROL, true);
    platform_win::InjectKeyPress('A');
    platform_win::InjectKey(VK_CONTROL, false);
    pump();
    char ctrlA[64];
    // Uses the same format as Canvas::Key. The keysym is the lower-case a, although the injected
    // key code is 'A'.
    std::snprintf(ctrlA, sizeof ctrlA, "key down %#x mod %u", unsigned(XKB_KEY_a), unsigned(web::kModControl));
    const std::vector<std::string> want = {
        "text h",
        "key down 0xff0d mod 0", "key up 0xff0d mod 0",
        "key down 0xff51 mod 0", "key up 0xff51 mod 0",
        ctrlA,
    };
    // Only the start of the list is fixed: releases after Ctrl+A may follow. The assertion also
    // stops the test before the loop could index past the end.
    ASSERT_GE(m_canvas.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(m_canvas.calls[i], want[i]) << i;
}

TEST_F(PageInput, DoubleByteCharactersReachThePageWhole)
{
    SetFocus(m_window);
    pump();
    m_canvas.calls.clear();
    // "中" in GBK, as the input method's committed text arrives: lead byte
    // first, then "a".
    platform_win::InjectChars("\xD6\xD0" "a");
    pump();
    // UTF-8 bytes spelled out: narrow literals here are GBK.
    EXPECT_EQ(m_canvas.calls, (std::vector<std::string>{"text \xE4\xB8\xAD", "text a"}));
}

TEST_F(PageInput, TheMouseIsInTheWindowsOwnCoordinatesAndAPressTakesTheFocus)
{
    // With the focus taken away first, finding it on the window below shows that the press moved
    // it.
    SetFocus(nullptr);
    // Injected in screen coordinates: the borderless popup sits at 100,50, so 110,60 becomes 10,10
    // for the page.
    platform_win::InjectMouseMove(110, 60);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
    platform_win::InjectWheel(-120);
    pump();
    EXPECT_EQ(GetFocus(), m_window);
    EXPECT_EQ(m_canvas.calls, (std::vector<std::string>{"move 10,10", "down 1 10,10", "up 1 10,10", "wheel -120 10,10"}));
}
} // namespace
