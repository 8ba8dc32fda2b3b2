// The developer page made from its dialog template: its controls, their
// position rules, opening a file, searching the output, clearing the
// caches, the two switches, the tree, memory and file reports, and the
// refresh tick that picks the file named on the caret's line.
#include <string>
#include <vector>

#include "itemdiag.h"
#include "keeping_probe.h"
#include "scripttest.h"
#include "wincontrols.h"
#include "windialog.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winwindow.h"
#include "xmswndui.h"

using namespace itemtest;

namespace
{
// The tests drive the real dialog by window messages, such as WM_COMMAND for buttons, BM_CLICK for
// check boxes and WM_TIMER for the refresh, then read back control texts, the selection or global
// switches. SetUp builds a host window with the page inside it, and a hook collects message boxes
// in seen, so no box waits for a user. The hook and the two switches outlive a single test, so
// TearDown has to put them back.
LRESULT plainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    return DefWindowProcA(h, m, w, l);
}

// Holds its own copies of the strings, so a box can still be examined after the hook has returned.
struct SeenBox
{
    std::string text;
    std::string caption;
    UINT type;
};

class DeveloperPage : public TreeTest
{
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The lambda captures this fixture, so the previous hook must be back in place before the
        // fixture is destroyed.
        m_oldHook = platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                seen.push_back(SeenBox{std::string(call.text), std::string(call.caption), call.type});
                return IDOK;
            });
        WNDCLASSA wc{};
        wc.lpfnWndProc = plainProc;
        wc.lpszClassName = "lumo2developerpage";
        // The result is ignored on purpose of reuse: when several tests share a process, the class
        // is already registered from the second SetUp on, and the window is created from that
        // registration.
        RegisterClassA(&wc);
        host = CreateWindowA("lumo2developerpage", "debug", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700, 500,
                             nullptr, nullptr, nullptr, nullptr);
        registerLumoDialogs();
        page = CreateDialogParamA(Window::gethInstance(), MAKEINTRESOURCEA(kDebugPageDialog), host,
                                  reinterpret_cast<DLGPROC>(&lumoDebugPageProc), 0);
        ASSERT_NE(page, nullptr);
        output = GetDlgItem(page, 2036);
        ASSERT_NE(output, nullptr);
    }
    void TearDown() override
    {
        ItemSystem::ANALYSEALLUPDATE = 0;
        Window::IOPERFORMANCE = 0;
        applyAutoSize(page, true);
        // Destroying the host takes the page and its controls with it, so no handle of the fixture
        // may be used after this. The hook is restored only afterwards, which keeps boxes raised
        // during destruction away from the screen.
        DestroyWindow(host);
        platform_win::SetMessageBoxHook(m_oldHook);
        TreeTest::TearDown();
    }
    // The low word carries the control number and the high word the notification, where 0 is
    // BN_CLICKED. SendMessageA returns once the page has handled the command, so results can be
    // read straight away.
    void command(int id, int code = 0) { SendMessageA(page, WM_COMMAND, MAKEWPARAM(id, code), 0); }
    std::string text(int id)
    {
        // GetDlgItemTextA cuts the text to fit, so at most 8191 bytes of a report are seen by the
        // checks.
        char buffer[8192] = {};
        GetDlgItemTextA(page, id, buffer, sizeof buffer);
        return buffer;
    }
    std::pair<DWORD, DWORD> selection()
    {
        DWORD start = 0, end = 0;
        // The offsets are fetched through the pointers because the message's return value has only
        // 16 bits for each of them.
        SendMessageA(output, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return {start, end};
    }

    HWND host = nullptr;
    HWND page = nullptr;
    HWND output = nullptr;
    std::vector<SeenBox> seen;

private:
    platform_win::MessageBoxHook m_oldHook;
};
} // namespace

TEST_F(DeveloperPage, TheControlsHaveTheirNumbersTextsAndPositionRules)
{
    struct Case
    {
        int id;
        const char* cls;
        const char* text;
    };
    // Texts are compared byte for byte with what the A functions return, so these literals must be
    // in the same encoding as the control texts.
    const Case cases[] = {
        {2036, "EDIT", ""},       {2041, "EDIT", ""},         {2043, "BUTTON", "搜索"},
        {2040, "BUTTON", "打开文件"}, {2033, "BUTTON", "活动"},     {2037, "BUTTON", "可视"},
        {2034, "BUTTON", "内存"},   {2035, "BUTTON", "文件"},     {2045, "BUTTON", "性能分析全部"},
        {2046, "BUTTON", "IO性能"}, {2042, "BUTTON", "清除文件缓存"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(page, c.id);
        ASSERT_NE(control, nullptr);
        char cls[32] = {};
        GetClassNameA(control, cls, sizeof cls);
        EXPECT_STREQ(cls, c.cls);
        EXPECT_EQ(text(c.id), c.text);
    }
    // Check boxes also have the class BUTTON, so the table above cannot tell them from push
    // buttons. The mask leaves just the button kind and drops the other style bits.
    EXPECT_EQ(GetWindowLongA(GetDlgItem(page, 2045), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(GetWindowLongA(GetDlgItem(page, 2046), GWL_STYLE) & BS_TYPEMASK, BS_AUTOCHECKBOX);
    EXPECT_EQ(getDebugPage(), page);

    // The rules place the controls in the page's client area.
    RECT input{};
    GetWindowRect(GetDlgItem(page, 2041), &input);
    MoveWindow(page, 0, 0, 600, 400, TRUE);
    applyAutoSize(page, false);
    POINT origin{0, 0};
    // GetWindowRect answers in screen coordinates; subtracting the client area's origin makes the
    // expected values independent of where the host stands.
    ClientToScreen(page, &origin);
    struct Placed
    {
        int id;
        RECT r;
    };
    // Values are left, top, right, bottom for the 600 by 400 size set above. The output box spans
    // the full width and ends at 373, 27 short of the bottom; the buttons end at 391, 9 short of
    // it, and 2042 ends 20 short of the right edge.
    const Placed placed[] = {
        {2036, {0, 23, 600, 373}},    {2033, {10, 371, 46, 391}},   {2037, {51, 371, 87, 391}},
        {2034, {93, 371, 129, 391}},  {2035, {136, 371, 172, 391}}, {2045, {187, 371, 287, 391}},
        {2046, {280, 371, 380, 391}}, {2042, {500, 371, 580, 391}},
    };
    for (const Placed& p : placed)
    {
        SCOPED_TRACE(p.id);
        RECT r{};
        GetWindowRect(GetDlgItem(page, p.id), &r);
        EXPECT_EQ(r.left - origin.x, p.r.left);
        EXPECT_EQ(r.top - origin.y, p.r.top);
        EXPECT_EQ(r.right - origin.x, p.r.right);
        EXPECT_EQ(r.bottom - origin.y, p.r.bottom);
    }
    // The input box has no rule: it stays where the template put it.
    RECT after{};
    GetWindowRect(GetDlgItem(page, 2041), &after);
    EXPECT_EQ(after.right - after.left, input.right - input.left);
}

TEST_F(DeveloperPage, OpeningANameWithoutAKnownExtensionShowsTheError)
{
    // Replaces the program that opens files, so the accepted name below brings up no editor. The
    // call returns the former setting, which is put back at the end.
    const std::string previous = lumo2::SetNotepadProgram("true");
    for (const char* name : {"", "notes.xyz"})
    {
        SCOPED_TRACE(name);
        seen.clear();
        SetDlgItemTextA(page, 2041, name);
        command(2040);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "无法打开此文件！");
        EXPECT_EQ(seen[0].caption, "错误");
        // The mask 0xF0 isolates the icon bits of the box type, so the choice of buttons does not
        // matter here.
        EXPECT_EQ(seen[0].type & 0xF0u, static_cast<UINT>(MB_ICONSTOP));
    }
    seen.clear();
    // The test creates no such file: a known extension is enough to avoid the error box.
    SetDlgItemTextA(page, 2041, "script.gml");
    command(2040);
    EXPECT_TRUE(seen.empty());
    lumo2::SetNotepadProgram(previous);
}

TEST_F(DeveloperPage, SearchSelectsTheNextMatchAfterTheSelection)
{
    SetDlgItemTextA(page, 2036, "abc 中abc abc");
    SetDlgItemTextA(page, 2041, "abc");
    using Sel = std::pair<DWORD, DWORD>;
    // The text holds "abc" at bytes 0, 6 and 10, with the double-byte character at 4 and 5. The
    // caret starts at 0 and the match right there is passed over, so the first hit is 6 to 9.
    command(2043);
    EXPECT_EQ(selection(), Sel(6, 9)); // the double-byte character counts two bytes
    // An edit control normally hides its selection while it lacks the focus, so the focus has to
    // move there for the match to be seen.
    EXPECT_EQ(GetFocus(), output);
    command(2043);
    EXPECT_EQ(selection(), Sel(10, 13));
    command(2043);
    EXPECT_EQ(selection(), Sel(10, 13)); // no later match
    // A search for nothing leaves the selection.
    SetDlgItemTextA(page, 2041, "");
    // A selection away from 0 makes both a reset and an empty match visible.
    SendMessageA(output, EM_SETSEL, 1, 2);
    command(2043);
    EXPECT_EQ(selection(), Sel(1, 2));
    // A pattern that is the second half of a double-byte character never
    // matches inside it.
    SetDlgItemTextA(page, 2036, "\xd6\xd0x");
    // Compared byte by byte, this pattern would match at offset 1 and select 1 to 3. Stepping by
    // whole characters goes from offset 0 to 2, so nothing matches and the selection stays at 0.
    SetDlgItemTextA(page, 2041, "\xd0x");
    SendMessageA(output, EM_SETSEL, 0, 0);
    command(2043);
    EXPECT_EQ(selection(), Sel(0, 0));
}

TEST_F(DeveloperPage, ClearingTheCachesEmptiesTheFileCacheAndSaysSo)
{
    xleaftest::TempDir dir;
    xleaftest::writeFile(dir / "cached.txt", std::string(4096, 'c'));
    ixCacheOfFile* cache = scripttest::fileCache();
    ixoneFileOfCache* entry = cache->request((dir / "cached.txt").c_str(), XLEAF_READ, nullptr, 0);
    ASSERT_NE(entry, nullptr);
    entry->release(__FILE__, __LINE__, "test"); // the cache alone holds it
    // Confirms that the released entry still counts, so the 0 read after the click comes from the
    // clearing.
    EXPECT_GT(cache->getCacheSize(), 0u);
    command(2042);
    EXPECT_EQ(cache->getCacheSize(), 0u);
    EXPECT_TRUE(keepingprobe::traced("1:清除文件缓存;\n2:清除import缓存。\n"));
}

TEST_F(DeveloperPage, TheCheckBoxesSetTheProfileAndIoSwitches)
{
    // BM_CLICK flips the automatic check box and then notifies the page, so the page sees a real
    // change of state. The command() helper would send the notification without changing the check
    // mark.
    SendMessageA(GetDlgItem(page, 2045), BM_CLICK, 0, 0);
    EXPECT_EQ(ItemSystem::ANALYSEALLUPDATE, 1);
    EXPECT_TRUE(scripttest::traced("设置分析所有对象update开销:1\n"));
    SendMessageA(GetDlgItem(page, 2045), BM_CLICK, 0, 0);
    EXPECT_EQ(ItemSystem::ANALYSEALLUPDATE, 0);
    EXPECT_TRUE(scripttest::traced("设置分析所有对象update开销:0\n"));
    SendMessageA(GetDlgItem(page, 2046), BM_CLICK, 0, 0);
    EXPECT_EQ(Window::IOPERFORMANCE, 1);
    SendMessageA(GetDlgItem(page, 2046), BM_CLICK, 0, 0);
    EXPECT_EQ(Window::IOPERFORMANCE, 0);
}

TEST_F(DeveloperPage, ActivityAndVisibleDescribeTheTreeAndCountTheClasses)
{
    add(windowA.get(), "shown", "shownitem");
    Probe* hidden = add(windowA.get(), "hidden", "hiddenitem");
    hidden->setVisible(false);
    const std::string heading = "*******************************\r\n"
                                "********类数量统计*************\r\n"
                                "*******************************\r\n";
    command(2033);
    std::string all = text(2036);
    EXPECT_NE(all.find("shownitem"), std::string::npos) << all;
    EXPECT_NE(all.find("hiddenitem"), std::string::npos);
    EXPECT_NE(all.find(heading), std::string::npos);
    EXPECT_TRUE(g_HtmlClassCount.empty()); // reading the counts resets them

    command(2037);
    const std::string visible = text(2036);
    EXPECT_NE(visible.find("shownitem"), std::string::npos);
    EXPECT_EQ(visible.find("hiddenitem"), std::string::npos);
    // The first report emptied the class counts, yet the heading is here again, so a report does
    // not depend on counts left from an earlier one.
    EXPECT_NE(visible.find(heading), std::string::npos);

    // A notification other than a click shows nothing new.
    SetDlgItemTextA(page, 2036, "kept");
    command(2033, 1);
    command(2034, 1);
    EXPECT_EQ(text(2036), "kept");
}

TEST_F(DeveloperPage, MemoryAndFilesShowTheirReports)
{
    command(2034);
    // The expected text comes from calling the report function directly, so nothing between the
    // click and this line may change what it lists.
    EXPECT_EQ(text(2036), static_cast<const char*>(ShowAllItemInMem()));
    // The expected message says that listing all system objects in memory is not set, so this
    // covers the report with that listing off.
    EXPECT_NE(text(2036).find("未设置列举内存所有系统对象"), std::string::npos);
    command(2035);
    EXPECT_NE(text(2036).find("cache="), std::string::npos);
}

TEST_F(DeveloperPage, TheTickPicksTheFileOfTheCaretsLineWhileTheButtonIsDown)
{
    platform_win::InjectActivate(host);
    // The lines start at offsets 0, 19, 42 and 56. Carets 3, 22 and 44 used below therefore fall
    // on the first, second and third lines, and the last line has a "file:" with no ";" to end the
    // name.
    const std::string out = "a file:one.gml; x\r\nb file:dir/two.cpp; y\r\nno mark here\r\nfile:open";
    SetDlgItemTextA(page, 2036, out.c_str());
    SetFocus(output);
    ASSERT_EQ(GetFocus(), output);
    // Sets a bare caret and sends the timer message directly, so no real timer has to elapse. The
    // input box keeps its text between calls, so a tick that picks nothing returns the earlier
    // name.
    auto tickAt = [&](DWORD caret)
    {
        SendMessageA(output, EM_SETSEL, caret, caret);
        SendMessageA(page, WM_TIMER, 1, 0);
        return text(2041);
    };
    // The button up: nothing is picked.
    EXPECT_EQ(tickAt(22), "");

    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    // The high bit of the key state means the button is down now; the press must have been pumped
    // through the queue before the ticks can rely on it.
    ASSERT_NE(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0);
    // Dispatching the press may have moved the focus, and the tick needs it on the output box.
    SetFocus(output);
    EXPECT_EQ(tickAt(22), "dir/two.cpp");
    // Caret 3 lies behind the start of "file:" at offset 2, as 22 does behind 21, so the search
    // begins at the start of the line and not at the caret.
    EXPECT_EQ(tickAt(3), "one.gml");
    // A line without marks takes the next "file:" below it; without a ";"
    // after it the input box is left alone.
    EXPECT_EQ(tickAt(44), "one.gml");
    // Without the focus on the output box nothing is picked.
    SetDlgItemTextA(page, 2041, "");
    SetFocus(GetDlgItem(page, 2041));
    EXPECT_EQ(tickAt(22), "");
    // The button state is shared input state, so the release is injected and pumped too, or later
    // tests would find the button still down.
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}
