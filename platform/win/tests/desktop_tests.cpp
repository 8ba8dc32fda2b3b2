// Cursors, screen metrics and the taskbar, the clipboard, native controls.
#include <cstring>
#include <thread>

#include "wintest.h"

using namespace wintest;

namespace
{
class Desktop : public LayerTest
{
};
} // namespace

// Handles are compared for identity and CursorName turns them back into names, so the test can
// tell which cursor a number led to without drawing anything.
TEST_F(Desktop, StandardAndModuleCursorsLoadByNumber)
{
    struct Case
    {
        LPCSTR id;
        const char* name;
    };
    const Case cases[] = {
        {IDC_ARROW, "arrow"}, {IDC_IBEAM, "ibeam"}, {IDC_HAND, "hand"}, {IDC_SIZEWE, "sizewe"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HCURSOR h = LoadCursorA(nullptr, c.id);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(LoadCursorA(nullptr, c.id), h); // shared
        EXPECT_EQ(platform_win::CursorName(h), c.name);
    }
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
    EXPECT_EQ(LoadCursorA(nullptr, "arrow"), nullptr); // names are not resources
    // Standard icons exist; a module has only the icons it registers.
    EXPECT_EQ(platform_win::CursorName(LoadIconA(nullptr, IDI_APPLICATION)), "icon:application");
    // The system has standard icons, but a module handle with no icon registered under the number
    // still gets null.
    EXPECT_EQ(LoadIconA(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x400000)), MAKEINTRESOURCEA(107)),
              nullptr);

    // Module cursors exist once the module registers them.
    // A module of its own on every run, so nothing is registered for it yet.
    static uintptr_t nextModule = 0x400000;
    // The counter is static, so repeating the test in one process moves on to a new handle:
    // 0x410000 first, then 0x420000. Without the step, the null check below would meet the
    // registrations of the run before.
    nextModule += 0x10000;
    HINSTANCE module = reinterpret_cast<HINSTANCE>(nextModule);
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(1006)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    // Registering ties a number in this module to a cursor name. LoadCursorA then finds it by
    // module and number together.
    platform_win::RegisterModuleCursor(module, 1006, "hand");
    platform_win::RegisterModuleCursor(module, 1005, "hide");
    HCURSOR hand = LoadCursorA(module, MAKEINTRESOURCEA(1006));
    HCURSOR hide = LoadCursorA(module, MAKEINTRESOURCEA(1005));
    EXPECT_EQ(platform_win::CursorName(hand), "hand");
    EXPECT_EQ(platform_win::CursorName(hide), "hide");
    // Both are named "hand", but the module's cursor and the system's are different handles.
    EXPECT_NE(hand, LoadCursorA(nullptr, IDC_HAND));
    EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCEA(1006)), nullptr); // not a standard one

    // Module icons likewise, apart from the module's cursors of the same number.
    EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(1006)), nullptr);
    // Cursor 1006 is already registered in this module. The icon gets the same number to show that
    // the two kinds are looked up apart, and the last check below finds the cursor unchanged.
    platform_win::RegisterModuleIcon(module, 1006, "module icon");
    HICON icon = LoadIconA(module, MAKEINTRESOURCEA(1006));
    EXPECT_EQ(platform_win::CursorName(icon), "module icon");
    EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(1006)), icon);
    EXPECT_EQ(LoadCursorA(module, MAKEINTRESOURCEA(1006)), hand);

    // SetCursor returns the cursor it replaces. The second call therefore proves that hide was
    // set, and puts the earlier cursor back.
    HCURSOR before = SetCursor(hide);
    EXPECT_EQ(platform_win::CurrentCursor(), hide);
    EXPECT_EQ(SetCursor(before), hide);
}

TEST_F(Desktop, MovingOverAWindowShowsItsClassCursor)
{
    std::string cls = registerClass(0, recordingProc, LoadCursorA(nullptr, IDC_IBEAM));
    HWND w = create(cls, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200);
    pump();
    // Start from the arrow, so that "ibeam" below can only come from the move and not from an
    // earlier state.
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
    // The window covers 100 to 400 across and 100 to 300 down, so this point lies well inside its
    // client area.
    platform_win::InjectMouseMove(200, 200);
    pump();
    EXPECT_EQ(platform_win::CursorName(platform_win::CurrentCursor()), "ibeam");
    // Over the sizing frame the frame's cursor shows.
    platform_win::InjectMouseMove(101, 200);
    // x = 101 is one pixel inside the left edge at 100, within the sizing frame, so the horizontal
    // sizing cursor wins over the class cursor.
    pump();
    EXPECT_EQ(platform_win::CursorName(platform_win::CurrentCursor()), "sizewe");
    // The class cursor can be changed afterwards.
    SetClassLongPtrA(w, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(LoadCursorA(nullptr, IDC_HAND)));
    // The pointer goes back from the frame to the client area, where the class cursor is looked up
    // again and the new one shows.
    platform_win::InjectMouseMove(200, 200);
    pump();
    EXPECT_EQ(platform_win::CursorName(platform_win::CurrentCursor()), "hand");
}

TEST_F(Desktop, ScreenMetricsAndTheTaskbarFollowTheVirtualScreen)
{
    // These are the metrics of the default virtual screen, read before the test installs screens
    // of its own.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
    EXPECT_EQ(GetSystemMetrics(SM_CXFRAME), 4);
    EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, nullptr) & ABS_AUTOHIDE, 0u);

    using platform_win::TaskbarEdge;
    struct Case
    {
        TaskbarEdge edge;
        UINT abe;
        RECT bar;
        RECT work;
    };
    // Bar and work area together fill the 800 by 600 screen. With a 30 pixel bar at the bottom,
    // the bar starts at 600 - 30 = 570 and the work area ends there; at the right edge the split
    // is at 800 - 30 = 770.
    const Case cases[] = {
        {TaskbarEdge::Bottom, ABE_BOTTOM, {0, 570, 800, 600}, {0, 0, 800, 570}},
        {TaskbarEdge::Top, ABE_TOP, {0, 0, 800, 30}, {0, 30, 800, 600}},
        {TaskbarEdge::Left, ABE_LEFT, {0, 0, 30, 600}, {30, 0, 800, 600}},
        {TaskbarEdge::Right, ABE_RIGHT, {770, 0, 800, 600}, {0, 0, 770, 600}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.abe);
        platform_win::HeadlessScreen screen;
        screen.width = 800;
        screen.height = 600;
        screen.taskbarEdge = c.edge;
        screen.taskbarSize = 30;
        // The whole screen description is replaced on each pass, so no edge is left over from the
        // case before.
        platform_win::SetHeadlessScreen(screen);
        APPBARDATA data{};
        // The query must accept this size even in a build whose wider pointers make the structure
        // larger.
        data.cbSize = 36; // as a 32-bit caller fills it in
        EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), static_cast<UINT_PTR>(TRUE));
        EXPECT_EQ(data.uEdge, c.abe);
        EXPECT_EQ(data.rc.left, c.bar.left);
        EXPECT_EQ(data.rc.top, c.bar.top);
        EXPECT_EQ(data.rc.right, c.bar.right);
        EXPECT_EQ(data.rc.bottom, c.bar.bottom);
        RECT work;
        // The work area comes through a different call than the bar, so this checks that both are
        // derived from the same screen.
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
        EXPECT_EQ(work.left, c.work.left);
        EXPECT_EQ(work.top, c.work.top);
        EXPECT_EQ(work.right, c.work.right);
        EXPECT_EQ(work.bottom, c.work.bottom);
        // The screen's width stays whole, even when a bar at the left or right narrows the work
        // area.
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    }
    // Only auto-hide is set here, so the size falls back to the default 1024 by 768.
    platform_win::HeadlessScreen hiding;
    hiding.taskbarAutoHide = true;
    platform_win::SetHeadlessScreen(hiding);
    // The state is a set of bits, so only the auto-hide bit is compared.
    EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, nullptr) & ABS_AUTOHIDE, static_cast<UINT_PTR>(ABS_AUTOHIDE));
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // A hiding bar reserves no room: the work area reaches the full height of 768.
    EXPECT_EQ(work.bottom, 768);
}

TEST_F(Desktop, TheStickyKeysRecordIsKeptForTheProcess)
{
    // The flags outlive the test, so the starting value is kept here and put back at the end.
    const DWORD start = platform_win::StickyKeysFlags();
    STICKYKEYS keys{sizeof(STICKYKEYS), 0};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETSTICKYKEYS, sizeof keys, &keys, 0));
    EXPECT_EQ(keys.dwFlags, start);
    // The count runs on through the process, so the checks compare it with this reading and not
    // with a fixed number.
    const unsigned writes = platform_win::StickyKeysWrites();
    // Only the hot key bit is cleared; the other flags must come back as they were.
    keys.dwFlags = start & ~SKF_HOTKEYACTIVE;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETSTICKYKEYS, sizeof keys, &keys, 0));
    EXPECT_EQ(platform_win::StickyKeysFlags(), start & ~SKF_HOTKEYACTIVE);
    EXPECT_EQ(platform_win::StickyKeysWrites(), writes + 1);
    // A record of another size, or none, is refused and changes nothing.
    STICKYKEYS wrong{4, SKF_HOTKEYACTIVE};
    // The hot key bit is clear at this point and set in the refused record, so an accepted write
    // would show in the flags as well as in the count.
    EXPECT_FALSE(SystemParametersInfoA(SPI_SETSTICKYKEYS, 0, &wrong, 0));
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETSTICKYKEYS, 0, nullptr, 0));
    EXPECT_EQ(platform_win::StickyKeysFlags(), start & ~SKF_HOTKEYACTIVE);
    EXPECT_EQ(platform_win::StickyKeysWrites(), writes + 1);
    platform_win::SetStickyKeysFlags(start);
}

TEST_F(Desktop, ClipboardTextRoundTripsWithItsTerminatingZero)
{
    // "剪贴板" in GBK, with a 0x5C trail byte in the middle of the text.
    const std::string gbk = "\xBC\xF4\xCC\xF9\xB0\xE5\x95\x5C";
    // The clipboard must be open before it can be emptied or filled. Emptying it first removes
    // what an earlier test may have left, so the two checks that follow start from nothing.
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    // Clipboard memory has to be a movable global block, and the extra byte holds the terminating
    // zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, gbk.size() + 1);
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), gbk.c_str(), gbk.size() + 1);
    GlobalUnlock(block);
    // Once this succeeds the block belongs to the clipboard, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());

    // Asking whether a format is there works without opening the clipboard.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(platform_win::ClipboardText(), gbk);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // This is the clipboard's own block. GlobalFree returns null when it succeeds, so getting the
    // handle back further down means it refused.
    HANDLE data = GetClipboardData(CF_TEXT);
    ASSERT_NE(data, nullptr);
    // Eight bytes of text and the zero make 9.
    EXPECT_EQ(GlobalSize(data), gbk.size() + 1);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(data))), gbk);
    // The clipboard's block is not the caller's to free.
    EXPECT_EQ(GlobalFree(data), data);
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    // No text is reported as no value, which is different from an empty text.
    EXPECT_FALSE(platform_win::ClipboardText().has_value());
    EXPECT_TRUE(CloseClipboard());

    // Closed, the clipboard refuses changes.
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(CloseClipboard());

    // A text block without its zero gets one, so readers stop at its end.
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Three bytes leave no room for a zero, so the stored block must come back with a size of 4.
    HGLOBAL raw = GlobalAlloc(GMEM_MOVEABLE, 3);
    std::memcpy(GlobalLock(raw), "abc", 3);
    SetClipboardData(CF_TEXT, raw);
    EXPECT_EQ(GlobalSize(GetClipboardData(CF_TEXT)), 4u);
    CloseClipboard();
    EXPECT_EQ(platform_win::ClipboardText(), "abc");

    // Another program's text, as the back-end sees it.
    platform_win::SetClipboardText("\xC4\xE3");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(GetClipboardData(CF_TEXT))), "\xC4\xE3");
    // While this thread has it open, another cannot open it.
    std::thread other(
        []
        {
            // The clipboard is held by the thread that opened it, so even a thread of the same
            // process is turned away.
            EXPECT_FALSE(OpenClipboard(nullptr));
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        });
    // The join must come before the clipboard is closed, or the other thread might find it free
    // and open it.
    other.join();
    CloseClipboard();
    // Leave the clipboard empty and closed for the tests that follow.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
}

TEST_F(Desktop, ABuiltInCheckBoxKeepsItsCheckAndReportsClicks)
{
    std::string cls = registerClass();
    HWND page = create(cls, WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    const DWORD checkBox = WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX;
    // The menu argument carries the control's number, 10001, by which the dialog functions below
    // find the box.
    HWND box = CreateWindowExA(0x188, "button", "tick", checkBox, 10, 10, 80, 20, page,
                               reinterpret_cast<HMENU>(static_cast<uintptr_t>(10001)), nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(GetDlgCtrlID(box), 10001);
    EXPECT_EQ(GetDlgItem(page, 10001), box);
    EXPECT_EQ(IsDlgButtonChecked(page, 10001), 0u);
    pump();
    // Messages from creating and showing the windows are dropped, so the log holds only what the
    // click causes.
    log().clear();
    // The page is a popup at 0,0 and the box covers 10 to 90 across and 10 to 30 down, so 20,20
    // lands on the box.
    platform_win::InjectClick(20, 20);
    pump();
    EXPECT_EQ(IsDlgButtonChecked(page, 10001), 1u);
    // The box ticks itself; the page is told once, with the number in the low word of wParam and
    // the box's handle in lParam.
    auto commands = log().only({WM_COMMAND});
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(LOWORD(commands[0].wParam), 10001);
    EXPECT_EQ(reinterpret_cast<HWND>(commands[0].lParam), box);
    EXPECT_TRUE(CheckDlgButton(page, 10001, BST_UNCHECKED));
    // The tick was changed through the parent and the number, and is read here from the box
    // itself: both ways share one state.
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), 0);
    EXPECT_FALSE(CheckDlgButton(page, 10002, BST_CHECKED)); // no such control
    // CloseWindow minimises; the control stays.
    EXPECT_TRUE(CloseWindow(box));
    EXPECT_TRUE(IsIconic(box));
    EXPECT_TRUE(IsWindow(box));
}
