// The combo box as a sorted drop-down list: entries in order, the selection
// and the window text that follows it, and the change a user's key makes.
#include <string>

#include "wintest.h"

using namespace wintest;

namespace
{
// The empty fixture only gives these tests their own group name on top of what LayerTest sets up.
class ComboBox : public LayerTest
{
};

// Holds the wParam of WM_COMMAND messages that reached commandsProc. It outlives a single test, so
// a test that counts notices clears it first.
std::vector<WPARAM> g_commands;

// Stands in as the parent's window procedure. It only notes commands and still hands them to
// DefWindowProcA, so watching does not change how they are handled.
LRESULT commandsProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND)
        g_commands.push_back(wParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::string entry(HWND combo, int index)
{
    const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length == CB_ERR)
        return "<none>";
    // CB_GETLBTEXT writes a terminating zero that the length leaves out, so "b" needs 2 bytes. The
    // resize below drops the zero again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string shown(HWND combo)
{
    char text[64];
    GetWindowTextA(combo, text, sizeof text);
    return text;
}
} // namespace

TEST_F(ComboBox, ASortedListInsertsInOrderWithoutCase)
{
    HWND parent = create(registerClass(), 0, 0, 0, 200, 200);
    HWND combo = create(WC_COMBOBOXA, WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 100, 100, parent);
    // The names go in out of order. "Bags.mdb" and "bags.mdb" are equal without case, so they stay
    // in the order they were added.
    for (const char* t : {"items.mdb", "Bags.mdb", "GameUI.mdb", "bags.mdb", "数据.mdb"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 5);
    std::string all;
    for (int i = 0; i < 5; ++i)
        all += entry(combo, i) + "|";
    EXPECT_EQ(all, "Bags.mdb|bags.mdb|GameUI.mdb|items.mdb|数据.mdb|");
    EXPECT_EQ(entry(combo, 5), "<none>");
    // A start of -1 searches from the first entry. The match ignores case but needs the whole
    // text, and 2 is the place of "GameUI.mdb".
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>("GAMEUI.MDB")),
              2);
    EXPECT_EQ(SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("x")),
              CB_ERR);

    // Without CBS_SORT entries go to the end.
    HWND plain = create(WC_COMBOBOXA, WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 100, parent);
    // Sorted, "b" would end up at index 1 once "a" is added; here it stays at 0.
    SendMessageA(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    SendMessageA(plain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    EXPECT_EQ(entry(plain, 0), "b");
}

TEST_F(ComboBox, TheSelectionIsTheWindowText)
{
    g_commands.clear();
    HWND parent = create(registerClass(0, commandsProc), 0, 0, 0, 200, 200);
    // For a child window the menu argument carries the control's number. 1001 comes back in the
    // low word of the commands checked below.
    HWND combo =
        CreateWindowExA(0, WC_COMBOBOXA, "", WS_CHILD | CBS_DROPDOWNLIST | CBS_SORT, 0, 0, 100, 100, parent,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    for (const char* t : {"b", "c"})
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(shown(combo), "c");
    // An entry sorted in before the selection keeps the same entry chosen.
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    // "c" was chosen at index 1; "a" goes in at 0, so the same entry is now at 2.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    EXPECT_TRUE(g_commands.empty()); // CB_SETCURSEL tells nobody

    // Keys move the selection and tell the parent.
    SendMessageA(combo, WM_KEYDOWN, VK_UP, 0);
    // Up goes from "c" at index 2 to "b" at index 1, which is the first notice.
    EXPECT_EQ(shown(combo), "b");
    SendMessageA(combo, WM_KEYDOWN, VK_HOME, 0);
    SendMessageA(combo, WM_KEYDOWN, VK_HOME, 0); // no change, no notice
    EXPECT_EQ(shown(combo), "a");
    ASSERT_EQ(g_commands.size(), 2u);
    EXPECT_EQ(LOWORD(g_commands[0]), 1001);
    EXPECT_EQ(HIWORD(g_commands[0]), CBN_SELCHANGE);

    // Index 9 is past the three entries. The call fails and also drops the selection, so the text
    // becomes empty.
    EXPECT_EQ(SendMessageA(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(shown(combo), "");
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    // The return value is the number of entries left. The chosen entry itself is deleted, so no
    // neighbour takes over the selection.
    EXPECT_EQ(SendMessageA(combo, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(shown(combo), "");
    // Choose an entry again so that the reset has a selection and a text to drop.
    SendMessageA(combo, CB_SETCURSEL, 1, 0);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    EXPECT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(shown(combo), "");
    SendMessageA(combo, WM_KEYDOWN, VK_DOWN, 0); // an empty list does nothing
    // Still the two notices from the keys: selecting by message, deleting and resetting added
    // none.
    EXPECT_EQ(g_commands.size(), 2u);
}
