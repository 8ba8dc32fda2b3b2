// The desktop's input method through SDL on an X display: text editing
// becomes compositions with GBK text, the text input that ends one its
// result, and the composition window's point SDL's text-input rectangle.
// Needs DISPLAY (tools/with-xvfb.sh).
#include <cstring>
#include <string>

#include "desktop_smoke.h"

using desktoptest::pumpUntil;
using desktoptest::utf8;
using wintest::log;

namespace
{
// One message as imeProc received it. The strings are read while the message is being handled,
// because the input context moves on with the next event and a test looking afterwards would find
// a later state.
struct Seen
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    std::string text; // the composition or the result read when the message came
    // Stays -1 for messages that are not WM_IME_COMPOSITION; otherwise the GCS_CURSORPOS answer,
    // counted in GBK bytes and not in characters.
    LONG caret;
};

// A window procedure has no parameter for test state, so the records sit in a static that the
// fixture clears before each test.
std::vector<Seen>& seen()
{
    static std::vector<Seen> s;
    return s;
}

// Records four kinds of message and passes every message on to DefWindowProcA, so watching does
// not alter the default handling.
LRESULT imeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_IME_STARTCOMPOSITION || msg == WM_IME_COMPOSITION || msg == WM_IME_ENDCOMPOSITION ||
        msg == WM_CHAR)
    {
        Seen s{msg, wParam, lParam, {}, -1};
        if (msg == WM_IME_COMPOSITION)
        {
            HIMC himc = ImmGetContext(hwnd);
            // The lParam flags say which string the message is about; the result wins if its flag
            // is set.
            DWORD index = (lParam & GCS_RESULTSTR) ? GCS_RESULTSTR : GCS_COMPSTR;
            char text[64] = {};
            LONG n = ImmGetCompositionStringA(himc, index, text, sizeof text);
            // The call returns a byte count, or a negative code on error. Testing n > 0 keeps a
            // negative value from turning into a huge size_t.
            s.text.assign(text, n > 0 ? size_t(n) : 0);
            s.caret = ImmGetCompositionStringA(himc, GCS_CURSORPOS, nullptr, 0);
            ImmReleaseContext(hwnd, himc);
        }
        seen().push_back(s);
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class DesktopIme : public desktoptest::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or a failed assertion in the base SetUp returns from that function alone, so
        // without this check the window would be made with no desktop behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        platform_win::ImeReset();
        seen().clear();
        RECT r{0, 0, 320, 200};
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        AdjustWindowRectEx(&r, style, FALSE, 0);
        m_hwnd =
            create(wintest::registerClass(0, imeProc), style, 40, 30, r.right - r.left, r.bottom - r.top);
        // pushEditing and pushInput address their events by the SDL window's ID, so that window
        // must exist first.
        ASSERT_TRUE(pumpUntil([&] { return sdlWindow() != nullptr; }));
        SetFocus(m_hwnd);
        wintest::pump();
        // Cleared again to drop what showing and focusing the window recorded; the tests index
        // messages from 0.
        seen().clear();
    }

    void TearDown() override
    {
        platform_win::ImeReset();
        DesktopTest::TearDown();
    }

    SDL_Window* sdlWindow() { return desktoptest::sdlWindow(m_hwnd); }

    // Queues what SDL sends while text is being composed: UTF-8 text and a caret counted in
    // characters. The event is zeroed and one byte is left out of the copy, so the text stays
    // terminated and a longer one is cut.
    void pushEditing(const std::string& text, int start)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = SDL_GetWindowID(sdlWindow());
        std::strncpy(e.edit.text, text.c_str(), sizeof e.edit.text - 1);
        e.edit.start = start;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    void pushInput(const std::string& text)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdlWindow());
        std::strncpy(e.text.text, text.c_str(), sizeof e.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    HWND m_hwnd = nullptr;
};

TEST_F(DesktopIme, TextEditingBecomesACompositionAndTheTextInputEndingItItsResult)
{
    pushEditing("zhong", 5);
    // The emoji has no GBK form: dropped, and the caret counts what is left.
    pushEditing(utf8(u8"中😀文"), 3);
    pushInput(utf8(u8"中文"));
    // Waiting for at least nine lets the exact count be checked afterwards, where a surplus
    // message fails the test.
    ASSERT_TRUE(pumpUntil([] { return seen().size() >= 9; })) << seen().size();
    struct Expected
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        std::string text;
        LONG caret;
    };
    // In the table wParam is one GBK character with its lead byte high: the last one of a
    // composition ('g', 0xCEC4) but the first one of the result (0xD6D0). For the second editing
    // event the caret 3 spans three characters; without the emoji two remain at 2 bytes each,
    // hence 4.
    const LPARAM comp = GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS;
    const Expected expected[] = {
        {WM_IME_STARTCOMPOSITION, 0, 0, "", -1},
        {WM_IME_COMPOSITION, 'g', comp, "zhong", 5},
        {WM_IME_COMPOSITION, 0xCEC4, comp, "\xD6\xD0\xCE\xC4", 4},
        {WM_IME_COMPOSITION, 0xD6D0, GCS_RESULTSTR, "\xD6\xD0\xCE\xC4", 0},
        {WM_IME_ENDCOMPOSITION, 0, 0, "", -1},
        {WM_CHAR, 0xD6, 1, "", -1},
        {WM_CHAR, 0xD0, 1, "", -1},
        {WM_CHAR, 0xCE, 1, "", -1},
        {WM_CHAR, 0xC4, 1, "", -1},
    };
    ASSERT_EQ(seen().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        SCOPED_TRACE(testing::Message() << "message " << i);
        EXPECT_EQ(seen()[i].msg, expected[i].msg);
        EXPECT_EQ(seen()[i].wParam, expected[i].wParam);
        EXPECT_EQ(seen()[i].lParam, expected[i].lParam);
        EXPECT_EQ(seen()[i].text, expected[i].text);
        EXPECT_EQ(seen()[i].caret, expected[i].caret);
    }

    // An emptied composition ends it; text input after it is plain characters.
    seen().clear();
    pushEditing("a", 1);
    pushEditing("", 0);
    pushInput(utf8(u8"中"));
    // Six messages: start, the composition of "a", a composition with lParam 0 for the emptied
    // text, end, and the two bytes of the character.
    ASSERT_TRUE(pumpUntil([] { return seen().size() >= 6; })) << seen().size();
    EXPECT_EQ(seen()[0].msg, UINT(WM_IME_STARTCOMPOSITION));
    EXPECT_EQ(seen()[1].msg, UINT(WM_IME_COMPOSITION));
    EXPECT_EQ(seen()[2].lParam, 0);
    EXPECT_EQ(seen()[3].msg, UINT(WM_IME_ENDCOMPOSITION));
    EXPECT_EQ(seen()[4].msg, UINT(WM_CHAR));
    EXPECT_EQ(seen()[4].wParam, WPARAM(0xD6));
    EXPECT_EQ(seen()[5].wParam, WPARAM(0xD0));
}

TEST_F(DesktopIme, TheCompositionWindowPointSetsTheTextInputRectangleAndThereIsNoImeFile)
{
    HIMC himc = ImmGetContext(m_hwnd);
    ASSERT_NE(himc, nullptr);
    COMPOSITIONFORM form{};
    form.dwStyle = CFS_POINT;
    // The point is in client coordinates and becomes the rectangle's left and top. The height is
    // left open by the test, which just needs it to be positive.
    form.ptCurrentPos = POINT{25, 35};
    ASSERT_TRUE(ImmSetCompositionWindow(himc, &form));
    RECT r = platform_win::ImeTextInputRect();
    EXPECT_EQ(r.left, 25);
    EXPECT_EQ(r.top, 35);
    EXPECT_GT(r.bottom, r.top);

    // Even with a file set for this layout, the desktop is expected to report a name of length 0
    // and no entry point.
    platform_win::ImeSetFile(GetKeyboardLayout(0), {"MSSCIPYA.IME", 0x00050003, 0, true});
    char name[32];
    EXPECT_EQ(ImmGetIMEFileNameA(GetKeyboardLayout(0), name, sizeof name), 0u);
    EXPECT_EQ(platform_win::ImeEntryPoint(GetKeyboardLayout(0), "GetReadingString"), nullptr);
}
} // namespace
