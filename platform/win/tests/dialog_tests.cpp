// Dialogs from registered templates and the controls' kept state: the
// template's controls with their numbers, WM_INITDIALOG and commands
// reaching the dialog procedure, clicks on buttons, the edit's selection and
// the list box's entries.
#include <cstring>

#include "wintest.h"

using namespace wintest;

namespace
{
class Dialogs : public LayerTest
{
};

// The numbers 7, 8 and 9 are how the tests find these controls again. The template below points at
// this array, so it has to live as long as the template is in use.
const DLGITEMDEF kItems[] = {
    {"EDIT", "hello world", 7, 0, WS_EX_CLIENTEDGE, 0, 0, 100, 20},
    {"BUTTON", "ok", 8, BS_AUTOCHECKBOX, 0, 0, 30, 40, 10},
    {"LISTBOX", "", 9, 0, 0, 0, 50, 40, 40},
};
// The last value is the number of entries in kItems and must change along with it.
const DLGTEMPLATEDEF kDialog = {WS_CHILD | WS_VISIBLE, 0, 200, 100, "MS Shell Dlg", 8, kItems, 3};

// Collects what the dialog procedure was sent. Tests read it afterwards, because the procedure has
// no other way to hand its findings back.
struct Seen
{
    std::vector<UINT> messages;
    std::vector<WPARAM> commands;
    LPARAM init = 0;
};
// Shared by the tests here. Reset it before creating a dialog, not after, since messages already
// arrive during creation.
Seen g_seen;

// Returns 1 for the two messages it handles and 0 for others, which leaves those to the dialog's
// default handling.
INT_PTR recordingDialogProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.messages.push_back(msg);
    if (msg == WM_INITDIALOG)
    {
        g_seen.init = lParam;
        return 1;
    }
    if (msg == WM_COMMAND)
    {
        g_seen.commands.push_back(wParam);
        return 1;
    }
    return 0;
}

// Makes handles that serve only as keys: 1 gives 0x1001. Tests use different numbers, so a
// template registered in one is not found by another.
HINSTANCE instanceOf(int n)
{
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x1000 + n));
}
} // namespace

TEST_F(Dialogs, ADialogHasItsTemplatesControlsAndStartsWithInitDialog)
{
    g_seen = {};
    ASSERT_TRUE(RegisterDialogResource(instanceOf(1), 300, &kDialog));
    // The same address comes back, so the registered template is referred to and not copied.
    EXPECT_EQ(FindDialogResource(instanceOf(1), 300), &kDialog);
    EXPECT_EQ(FindDialogResource(instanceOf(2), 300), nullptr);

    HWND parent = create(registerClass(), WS_OVERLAPPEDWINDOW, 0, 0, 400, 300);
    // The 42 must arrive as the lParam of WM_INITDIALOG. No messages are pumped before the checks,
    // so that message has to be sent before this call returns.
    HWND dialog = CreateDialogParamA(instanceOf(1), MAKEINTRESOURCEA(300), parent, recordingDialogProc, 42);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(GetParent(dialog), parent);
    EXPECT_NE(GetWindowLongA(dialog, GWL_STYLE) & WS_VISIBLE, 0);
    ASSERT_FALSE(g_seen.messages.empty());
    EXPECT_EQ(g_seen.init, 42);
    EXPECT_EQ(std::count(g_seen.messages.begin(), g_seen.messages.end(), UINT(WM_INITDIALOG)), 1);

    HWND edit = GetDlgItem(dialog, 7);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetDlgCtrlID(edit), 7);
    char buffer[64] = {};
    // The count of 11 leaves out the terminating zero.
    EXPECT_EQ(GetDlgItemTextA(dialog, 7, buffer, sizeof buffer), 11u);
    EXPECT_STREQ(buffer, "hello world");
    // Written through the dialog and the number, then read through the control's own handle: both
    // reach the same text.
    EXPECT_TRUE(SetDlgItemTextA(dialog, 7, "abc"));
    GetWindowTextA(edit, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "abc");
    // The template has no control with number 99, so there is nothing to set.
    EXPECT_FALSE(SetDlgItemTextA(dialog, 99, "x"));
    char classText[32] = {};
    GetClassNameA(dialog, classText, sizeof classText);
    EXPECT_STREQ(classText, WC_DIALOG);
    DestroyWindow(dialog);
}

TEST_F(Dialogs, AnUnknownTemplateMakesNoDialog)
{
    // Nothing was registered under this module and number, so creation fails with a resource error
    // and no window is made.
    EXPECT_EQ(CreateDialogParamA(instanceOf(3), MAKEINTRESOURCEA(301), nullptr, recordingDialogProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    EXPECT_FALSE(RegisterDialogResource(instanceOf(3), 301, nullptr));
}

TEST_F(Dialogs, AClickedCheckBoxFlipsAndTellsTheDialog)
{
    g_seen = {};
    RegisterDialogResource(instanceOf(4), 300, &kDialog);
    HWND dialog = CreateDialogParamA(instanceOf(4), MAKEINTRESOURCEA(300), nullptr, recordingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND box = GetDlgItem(dialog, 8);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 8), 0u);
    // A press and a release over the box.
    SendMessageA(box, WM_LBUTTONDOWN, 0, MAKELPARAM(2, 2));
    // A press alone reports nothing; the flip and the command come with the release over the box.
    EXPECT_TRUE(g_seen.commands.empty());
    SendMessageA(box, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 8), 1u);
    EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), 1);
    ASSERT_EQ(g_seen.commands.size(), 1u);
    EXPECT_EQ(LOWORD(g_seen.commands[0]), 8);
    // The high word holds the notice and the low word the control's number.
    EXPECT_EQ(HIWORD(g_seen.commands[0]), BN_CLICKED);
    DestroyWindow(dialog);
}

TEST_F(Dialogs, AnEditKeepsItsSelectionWithinItsText)
{
    HWND parent = create(registerClass(), 0, 0, 0, 50, 50);
    // Ten characters, so a position past the end shows up as clipped to 10.
    HWND edit = create("EDIT", WS_CHILD, 0, 0, 10, 10, parent, 0, "0123456789");
    // Both start at 9, so the zeros below must have been written by the call.
    DWORD start = 9, end = 9;
    EXPECT_EQ(SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end)), 0);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    struct Case
    {
        int from, to;
        DWORD start, end;
    };
    // Ends given the wrong way round are swapped (6,3 gives 3,6), an end past the text is cut to
    // 10, and an end of -1 means the end of the text. The order matters: the last case, with a
    // start of -1, follows a selection of 0 to 10 and leaves both ends at 10.
    const Case cases[] = {{2, 5, 2, 5}, {6, 3, 3, 6}, {4, 100, 4, 10}, {0, -1, 0, 10}, {-1, 0, 10, 10}};
    for (const Case& c : cases)
    {
        SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(c.from), static_cast<LPARAM>(c.to));
        LRESULT both = SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, c.start) << c.from << "," << c.to;
        EXPECT_EQ(end, c.end) << c.from << "," << c.to;
        // The return value packs the same pair, start in the low word and end in the high word.
        EXPECT_EQ(both, MAKELONG(c.start, c.end));
    }
    // A new text drops the selection.
    SetWindowTextA(edit, "ab");
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
}

TEST_F(Dialogs, AListBoxKeepsEntriesAndOneSelection)
{
    // No sorting style is given, so added entries go to the end.
    HWND list = create("LISTBOX", 0, 0, 0, 10, 10);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b")), 0);
    EXPECT_EQ(SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("c")), 1);
    // Inserting at 0 pushes "b" to 1 and "c" to 2, which the text check below relies on.
    EXPECT_EQ(SendMessageA(list, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("a")), 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 3);
    char text[8] = {};
    // The result is the length of the text, 1 for "c", not a success flag.
    EXPECT_EQ(SendMessageA(list, LB_GETTEXT, 2, reinterpret_cast<LPARAM>(text)), 1);
    EXPECT_STREQ(text, "c");
    EXPECT_EQ(SendMessageA(list, LB_GETTEXTLEN, 5, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 2, 0), 2);
    // Two entries are left. "c" was chosen at 2 and moves down to 1, and the selection goes with
    // it.
    EXPECT_EQ(SendMessageA(list, LB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), 1);
    // Index 7 does not exist; the call fails and also clears the selection that was there.
    EXPECT_EQ(SendMessageA(list, LB_SETCURSEL, 7, 0), LB_ERR);
    EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), LB_ERR);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 0);
}
