// StaticMethod on the headless window back-end: client sizes, positions,
// centring, full screen, styles, the clipboard, the program folder and
// parameter lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "keeping_probe.h"
#include "staticmethod.h"
#include "winapi.h"

namespace
{
// Fixture that owns the windows a test makes. window() records each handle in m_windows and
// TearDown destroys what is left, so a test can stop early on a failed ASSERT without leaving
// windows, a screen size or clipboard text to the next one.
class StaticMethodTest : public testing::Test
{
protected:
    void SetUp() override
    {
        platform_win::SetHeadlessScreen({});
        // The lambda runs once per process, on the first test. Every test gets a new fixture
        // object, but a window class name can be registered only once, so the name is kept in a
        // static and copied into m_class.
        static const std::string cls = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "StaticMethodTest";
            RegisterClassA(&wc);
            return std::string(wc.lpszClassName);
        }();
        m_class = cls;
    }
    void TearDown() override
    {
        // Newest first, so children go before the parents they were made under. IsWindow skips
        // null handles and windows that are already gone.
        for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
            if (IsWindow(*it))
                DestroyWindow(*it);
        platform_win::SetHeadlessScreen({});
        // The clipboard outlives a test, and AnEmptyClipboardAnswersZeroAndFalse expects to start
        // with nothing on it.
        if (OpenClipboard(nullptr))
        {
            EmptyClipboard();
            CloseClipboard();
        }
    }
    HWND window(DWORD style, int x, int y, int w, int h, HWND parent = nullptr)
    {
        HWND hwnd =
            CreateWindowExA(0, m_class.c_str(), "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        // A non-fatal check, because ASSERT_NE can't be used in a function that returns a value. A
        // null handle is still recorded and returned, and the test goes on.
        EXPECT_NE(hwnd, nullptr);
        m_windows.push_back(hwnd);
        return hwnd;
    }
    // Whole window rectangle, frame included, in screen coordinates. It stays all zero if the call
    // fails.
    static RECT outer(HWND hwnd)
    {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }

    std::string m_class;
    std::vector<HWND> m_windows;
};

TEST_F(StaticMethodTest, SetWndClientSizeKeepsTheFrameAndThePlace)
{
    HWND hwnd = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200);
    const RECT before = outer(hwnd);
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    // Frame thickness is the outer size minus the client size. The two ASSERTs make sure there is
    // a frame at all; without one, setting the outer size by mistake would pass unnoticed.
    const int frameW = (before.right - before.left) - cw;
    const int frameH = (before.bottom - before.top) - ch;
    ASSERT_GT(frameW, 0);
    ASSERT_GT(frameH, 0);

    StaticMethod::SetWndClientSize(hwnd, 640, 480);
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    const RECT after = outer(hwnd);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    // The window has to grow by exactly the client change: 640 wide inside means 640 + frameW
    // outside, with the top left corner left at 50, 60.
    EXPECT_EQ(after.right - after.left, 640 + frameW);
    EXPECT_EQ(after.bottom - after.top, 480 + frameH);
}

TEST_F(StaticMethodTest, AdjustWndSizeByParentTruncatesThePercentages)
{
    HWND parent = window(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    // Odd sizes make truncation visible: 50 percent of 801 is 400.5 and of 601 is 300.5, so 400
    // and 300 are expected where rounding up would give 401 and 301.
    StaticMethod::SetWndClientSize(parent, 801, 601);
    HWND child = window(WS_CHILD | WS_BORDER | WS_VISIBLE, 5, 5, 20, 20, parent);
    // The result is compared as a client size, so the child's border comes on top of the 400 by
    // 300. The last two arguments, 7 and 9, have no expectation here.
    StaticMethod::AdjustWndSizeByParent(child, parent, 50, 50, 7, 9);
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(child, cw, ch);
    EXPECT_EQ(cw, 400);
    EXPECT_EQ(ch, 300);
}

TEST_F(StaticMethodTest, AdjustAllItemSizeByParentGivesEveryDescendantTheClientSize)
{
    HWND top = window(WS_POPUP | WS_VISIBLE, 0, 0, 320, 240);
    HWND child = window(WS_CHILD | WS_BORDER | WS_VISIBLE, 0, 0, 10, 10, top);
    HWND grandchild = window(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, child);
    // The expected size is the 320 by 240 of the frameless top window, whatever the four numbers
    // are. The child has a border, so its outer size must come out larger than that.
    StaticMethod::AdjustAllItemSizeByParent(top, 1, 2, 3, 4);
    for (HWND h : {child, grandchild})
    {
        int cw = 0, ch = 0;
        StaticMethod::GetWndClientSize(h, cw, ch);
        EXPECT_EQ(cw, 320);
        EXPECT_EQ(ch, 240);
    }
}

TEST_F(StaticMethodTest, PositionsRoundTripWithoutResizing)
{
    HWND hwnd = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 300, 200);
    const RECT before = outer(hwnd);
    // The points cover a negative coordinate and a return to 0, 0 after other places, so neither
    // may be taken for "not set".
    for (POINT p : {POINT{123, 45}, POINT{-30, 700}, POINT{0, 0}})
    {
        StaticMethod::SetWndPos(hwnd, p.x, p.y);
        // -1 is not a coordinate of any point in the list, so an output that is never written
        // fails the comparison.
        int x = -1, y = -1;
        StaticMethod::GetWndPos(hwnd, x, y);
        EXPECT_EQ(x, p.x);
        EXPECT_EQ(y, p.y);
        const RECT r = outer(hwnd);
        EXPECT_EQ(r.right - r.left, before.right - before.left);
        EXPECT_EQ(r.bottom - r.top, before.bottom - before.top);
    }
}

TEST_F(StaticMethodTest, CenterToScreenUsesThePrimaryScreen)
{
    platform_win::HeadlessScreen screen;
    // Odd sizes again, to pin the integer division: (1601 - 400) / 2 is 600 and (901 - 300) / 2 is
    // 300. The screen is set before the window is made, and TearDown puts the default back.
    screen.width = 1601;
    screen.height = 901;
    platform_win::SetHeadlessScreen(screen);
    HWND hwnd = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    // The window starts at 0, 0 with 100 by 100, so both the place and the size checked below must
    // come from this call. 400 by 300 is the outer size, not the client size.
    StaticMethod::centerToScreen(hwnd, 400, 300);
    const RECT r = outer(hwnd);
    EXPECT_EQ(r.left, (1601 - 400) / 2);
    EXPECT_EQ(r.top, (901 - 300) / 2);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 300);
}

TEST_F(StaticMethodTest, FullScreenOnThenOffRestoresSizePlaceAndFrame)
{
    HWND hwnd = window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 70, 80, 500, 400);
    const RECT before = outer(hwnd);
    int cw0 = 0, ch0 = 0;
    StaticMethod::GetWndClientSize(hwnd, cw0, ch0);
    const DWORD style0 = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));

    StaticMethod::FullScreen(hwnd, 1);
    const DWORD fullStyle = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    // Only these two frame bits have to go; the test leaves the other bits of WS_OVERLAPPEDWINDOW
    // open.
    EXPECT_EQ(fullStyle & (WS_DLGFRAME | WS_THICKFRAME), 0u);
    const RECT full = outer(hwnd);
    // Inequalities, since a full screen window may reach past the screen edges.
    EXPECT_LE(full.left, 0);
    EXPECT_LE(full.top, 0);
    EXPECT_GE(full.right, GetSystemMetrics(SM_CXSCREEN));
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    EXPECT_GT(cw, cw0);
    EXPECT_GT(ch, ch0);

    // The off call is given no size or place, so the rectangle and style compared below must come
    // from state kept since the on call.
    StaticMethod::FullScreen(hwnd, 0);
    const RECT after = outer(hwnd);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    EXPECT_EQ(cw, cw0);
    EXPECT_EQ(ch, ch0);
    // WS_MAXIMIZE is masked out because it may differ after the round trip; style0 doesn't contain
    // it. A change in any other bit fails.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & ~WS_MAXIMIZE, style0);
}

TEST_F(StaticMethodTest, ModifyStyleAnswersWhetherTheStyleChanged)
{
    HWND hwnd = window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    const DWORD style0 = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    const RECT r0 = outer(hwnd);
    int cw0 = 0, ch0 = 0;
    StaticMethod::GetWndClientSize(hwnd, cw0, ch0);

    // Removing a bit it lacks and adding none changes nothing.
    EXPECT_EQ(StaticMethod::ModifyStyle(hwnd, WS_THICKFRAME, 0, SWP_NOACTIVATE), 0);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), style0);
    const RECT r1 = outer(hwnd);
    // Comparing bytes works because RECT is four integers of the same size with no padding between
    // them.
    EXPECT_EQ(std::memcmp(&r0, &r1, sizeof r0), 0);

    // Adding the frame bits with position flags applies the frame at once.
    EXPECT_EQ(StaticMethod::ModifyStyle(hwnd, 0, WS_DLGFRAME | WS_THICKFRAME, SWP_NOACTIVATE), 1);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), style0 | WS_DLGFRAME | WS_THICKFRAME);
    int cw = 0, ch = 0;
    StaticMethod::GetWndClientSize(hwnd, cw, ch);
    // The popup had no frame, and the new one is taken out of the client area, so the client width
    // drops below cw0. This shows that the frame was recalculated during the call, not merely
    // stored in the style.
    EXPECT_LT(cw, cw0);

    // Other bits are kept as stored values.
    EXPECT_EQ(StaticMethod::ModifyStyle(hwnd, 0, WS_TABSTOP, 0), 1);
    EXPECT_NE(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_TABSTOP, 0u);
}

// Dialog items are the descendant windows, counted and searched in
// enumeration order (pre-order, top of the z-order first).
TEST_F(StaticMethodTest, DialogItemsAreTheDescendantWindows)
{
    // Seven characters over the 1023 limit, so in the last two cases neither the full text nor its
    // first 1023 characters finds the window.
    const std::string longText(1030, 'x');
    struct Case
    {
        const char* what;
        // A parent index must point to an earlier entry, because the windows are made in list
        // order and looked up in made.
        std::vector<std::pair<int, std::string>> children; // parent index (-1: the dialog), text
        int count;
        std::string find;
        int found; // index of the child found, -1: none
    };
    // In "nested children" two windows are called "deepest". Index 2 sits inside group and inner,
    // index 3 directly under the dialog; pre-order walks the whole group branch first, so 2 is the
    // answer. Untitled windows count as items although they can't be found.
    const std::vector<Case> cases = {
        {"three children", {{-1, "OK"}, {-1, "Cancel"}, {-1, "Help"}}, 3, "Cancel", 1},
        {"nested children", {{-1, "group"}, {0, "inner"}, {1, "deepest"}, {-1, "deepest"}}, 4, "deepest", 2},
        {"a missing title", {{-1, "OK"}, {-1, ""}}, 2, "Apply", -1},
        {"an empty title never matches", {{-1, ""}, {-1, "x"}}, 2, "", -1},
        {"a window without children", {}, 0, "OK", -1},
        {"a text longer than 1023 characters", {{-1, longText}}, 1, longText, -1},
        {"a text cut at 1023 characters", {{-1, longText}}, 1, longText.substr(0, 1023), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Windows of earlier cases stay alive until TearDown, so counting and searching must keep
        // to the descendants of this top window.
        HWND top = window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
        std::vector<HWND> made;
        for (const auto& [parent, text] : c.children)
        {
            HWND child = window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent < 0 ? top : made[size_t(parent)]);
            SetWindowTextA(child, text.c_str());
            made.push_back(child);
        }
        EXPECT_EQ(StaticMethod::DlgGetItemCount(top), c.count);
        EXPECT_EQ(StaticMethod::FindInDlg(top, c.find.c_str()), c.found < 0 ? nullptr : made[size_t(c.found)]);
        EXPECT_EQ(StaticMethod::FindInDlg(top, nullptr), nullptr);
    }
    // A null parent makes EnumChildWindows list the top-level windows, and several are still open
    // here, so 0 has to be answered for null explicitly.
    EXPECT_EQ(StaticMethod::DlgGetItemCount(nullptr), 0);
}

TEST_F(StaticMethodTest, DialogItemCountTracesEachText)
{
    HWND top = window(WS_POPUP | WS_VISIBLE, 0, 0, 200, 100);
    HWND group = window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
    SetWindowTextA(group, "dlgitem-group");
    SetWindowTextA(window(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, group), "dlgitem-inner");
    // Counting is also what writes the trace, one "txt=" line for each of the two windows, nested
    // one included. The probes below therefore have to come after this call.
    EXPECT_EQ(StaticMethod::DlgGetItemCount(top), 2);
    EXPECT_TRUE(keepingprobe::traced("txt=dlgitem-group\n"));
    EXPECT_TRUE(keepingprobe::traced("txt=dlgitem-inner\n"));
}

TEST_F(StaticMethodTest, ClipboardRoundTripsGbkWithABackslashTrailByte)
{
    // 0xB0 0x5C is one double-byte character whose trail byte is a backslash; 0xB1 0xED another.
    const std::string gbk = "a\xb0\x5c\xb1\xed\\z";
    StaticMethod::SetClipBoardData(gbk.c_str());
    // The length includes the terminating zero: 7 bytes of text give 8.
    EXPECT_EQ(StaticMethod::GetClipBoardDataLen(), static_cast<int>(gbk.size() + 1));
    // Filled with 'x' so that the zero checked in the last byte must have been written by the
    // call.
    std::vector<char> buffer(static_cast<size_t>(StaticMethod::GetClipBoardDataLen()), 'x');
    EXPECT_TRUE(StaticMethod::GetClipBoardData(buffer.data()));
    EXPECT_EQ(std::string(buffer.data()), gbk);
    EXPECT_EQ(buffer.back(), '\0');
    EXPECT_EQ(platform_win::ClipboardText(), gbk);
    // With a null buffer the call only answers whether there is text: true here, false on the
    // empty clipboard in the next test.
    EXPECT_TRUE(StaticMethod::GetClipBoardData(nullptr));

    // The sized form stops at its buffer, zero-terminated.
    char small[4];
    EXPECT_TRUE(StaticMethod::GetClipBoardData(small, sizeof small));
    // Four bytes hold three of text and the zero. The cut falls just after the double-byte
    // character B0 5C, so this doesn't show what happens when it falls inside one.
    EXPECT_EQ(std::string(small), gbk.substr(0, 3));
}

TEST_F(StaticMethodTest, AnEmptyClipboardAnswersZeroAndFalse)
{
    // The old content must survive a failed read, as the STREQ below checks.
    char buffer[8] = "keep";
    EXPECT_EQ(StaticMethod::GetClipBoardDataLen(), 0);
    EXPECT_FALSE(StaticMethod::GetClipBoardData(nullptr));
    EXPECT_FALSE(StaticMethod::GetClipBoardData(buffer));
    EXPECT_STREQ(buffer, "keep");
    StaticMethod::SetClipBoardData(nullptr);
    EXPECT_EQ(StaticMethod::GetClipBoardDataLen(), 0);

    // Text another program put there is read the same way.
    platform_win::SetClipboardText("from outside");
    // 12 characters plus the terminating zero.
    EXPECT_EQ(StaticMethod::GetClipBoardDataLen(), 13);
}

TEST_F(StaticMethodTest, GetModuleFileNameGivesTheProgramsFolder)
{
    char buffer[4096];
    StaticMethod::GetModuleFileNameA(buffer, sizeof buffer);
    const std::string folder = buffer;
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    char exe[4096];
    // readlink doesn't terminate its result, so the string below is built from the returned
    // length.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    const std::string program(exe, static_cast<size_t>(n));
    EXPECT_EQ(program.compare(0, folder.size(), folder), 0);
    // Being a prefix isn't enough, as a folder further up would be one too. No slash may follow
    // it: for /a/b/prog the answer must be /a/b/.
    EXPECT_EQ(program.find('/', folder.size()), std::string::npos);

    // Too small a buffer gets an empty text, not a cut folder.
    char tiny[3] = "xx";
    StaticMethod::GetModuleFileNameA(tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "");
}

TEST(StaticMethodParam, GetParamTable)
{
    struct Case
    {
        const char* text;
        // Keys are passed with their equals sign. A missing key and an empty value both answer "",
        // so a caller can't tell them apart through GetParam.
        const char* key;
        const char* want;
    } cases[] = {
        {"a=1;b=22;c=3", "b=", "22"},
        {"a=1;b=22;c=3", "a=", "1"},
        {"a=1;b=22;c=3", "c=", "3"},
        {"a=1;b=", "b=", ""},
        {"a=1;b=;c=3", "b=", ""},
        {"a=1;c=3", "b=", ""},
        {"", "b=", ""},
        {"x=\xb0\x5c;y=2", "x=", "\xb0\x5c"},
    };
    for (const Case& c : cases)
    {
        // A copy taken before the call, to show that the lookup leaves the text it reads
        // unchanged.
        const std::string before = c.text;
        String got = StaticMethod::GetParam(c.text, c.key);
        EXPECT_STREQ(got.c_str(), c.want) << c.text << " / " << c.key;
        EXPECT_EQ(before, c.text);
    }
    EXPECT_STREQ(StaticMethod::GetParam(nullptr, "a=").c_str(), "");
    EXPECT_STREQ(StaticMethod::GetParam("a=1", nullptr).c_str(), "");
}
} // namespace
