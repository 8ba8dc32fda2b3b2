// Dialogs and controls as the layer draws them, checked by pixels, and used
// as a user does: typing into an edit box, Tab and Shift+Tab through the
// controls, Enter and Escape, a click on a list view's column header that
// the dialog sorts by, the wheel and the scroll bar, a combo box's drop
// list, check boxes. Every image looked at is written as a PNG (frames/dialogs
// in the build folder).
#include <cstring>
#include <filesystem>
#include <string>

#include "frameshot.h"
#include "windraw.h"
#include "wintest.h"

using namespace wintest;
using platform_win::WindowImage;

namespace
{
// The template items are found by these ids, and a WM_COMMAND carries the id in the low word of
// its wParam, so the tests build the expected values as, for example, MAKEWPARAM(kOk, BN_CLICKED).
// kList is not in kItems because dialogProc creates that control itself.
constexpr int kEdit = 10, kCheck = 11, kRadioA = 12, kRadioB = 13, kOk = 14, kOther = 15, kCombo = 16,
              kList = 17, kLabel = 18;

// The order of the entries is also the Tab order that the focus test expects. "Two" has no
// WS_TABSTOP, so Tab goes from "One" straight to the combo box, and the label is passed over for
// the same reason. Moving an entry or changing its tab stop means changing that test too.
const DLGITEMDEF kItems[] = {
    {"STATIC", "Name:", kLabel, SS_LEFT, 0, 4, 6, 30, 10},
    {"EDIT", "hello", kEdit, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 36, 4, 90, 13},
    {"BUTTON", "Check", kCheck, WS_TABSTOP | BS_AUTOCHECKBOX, 0, 4, 22, 50, 12},
    {"BUTTON", "One", kRadioA, WS_TABSTOP | BS_AUTORADIOBUTTON, 0, 60, 22, 40, 12},
    {"BUTTON", "Two", kRadioB, BS_AUTORADIOBUTTON, 0, 104, 22, 40, 12},
    {"COMBOBOX", "", kCombo, WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT, 0, 130, 4, 60, 80},
    {"BUTTON", "OK", kOk, WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 150, 22, 40, 13},
    {"BUTTON", "Other", kOther, WS_TABSTOP | BS_PUSHBUTTON, 0, 150, 38, 40, 13},
};
// The item count is worked out from the array, so a control added to kItems needs no second change
// here.
const DLGTEMPLATEDEF kDialog = {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 200, 170, "MS Shell Dlg", 8,
                                kItems, static_cast<int>(sizeof kItems / sizeof kItems[0])};

// dialogProc writes this record and the tests read it. It is not only a log: sortDirection also
// steers compareRows. SetUp puts it back to these defaults before each dialog is created.
struct Seen
{
    // Raw wParams in the order they arrive, with the control id in the low word and the
    // notification code in the high word. Tests clear the vector just before the input they check,
    // so that commands from earlier steps are not counted.
    std::vector<WPARAM> commands;
    int columnClicks = 0;
    // No column has the index -1, so the first header click of a test is taken as a new column and
    // sorts upwards.
    int sortColumn = -1;
    // Either 1 or -1, since compareRows multiplies its result by it.
    int sortDirection = 1;
};
Seen g_seen;
// A global because compareRows is handed just two row indexes and a column, and needs the window
// to read the texts. Each WM_INITDIALOG sets it anew, so it belongs to the dialog of the running
// test.
HWND g_list = nullptr;

// The caller lends the list a buffer and its size, so a text of up to 63 characters and its
// terminator fits. The zeroed buffer gives an empty string if nothing is written to it.
std::string cellText(HWND list, int row, int column)
{
    char buffer[64] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = sizeof buffer;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

// LVM_SORTITEMSEX passes the current row indexes, not item data, so both texts are fetched from
// the list on each call. They are compared as text, not as numbers. That gives the numeric order
// here because the values within "Key" and within "Level" all have the same number of digits; with
// "9" beside "10" the two orders would differ.
int compareRows(LPARAM a, LPARAM b, LPARAM column)
{
    const std::string x = cellText(g_list, static_cast<int>(a), static_cast<int>(column));
    const std::string y = cellText(g_list, static_cast<int>(b), static_cast<int>(column));
    return (x < y ? -1 : x > y ? 1 : 0) * g_seen.sortDirection;
}

// WM_INITDIALOG fills the list and the combo box, WM_COMMAND is only recorded, and a column click
// sorts the list. Nothing here closes the dialog, not even the command that Escape sends, so a
// test can go on using it afterwards.
INT_PTR dialogProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG)
    {
        // The list is created after the template's controls, which puts it last in the Tab order.
        // Its one-pixel border is the 1 that the tests add when they work out header and row
        // positions.
        g_list = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT, 6,
                                 84, 280, 130, dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(kList)),
                                 nullptr, nullptr);
        // The first argument is a mask, so just this one style bit is changed. Full-row selection
        // lets the highlight reach the "Name" column, where the selection test looks for it.
        SendMessageA(g_list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const char* names[] = {"Key", "Name", "Level"};
        for (int c = 0; c < 3; ++c)
        {
            LVCOLUMNA col{};
            col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            col.fmt = LVCFMT_CENTER;
            // The widths are 70, 120 and 70. With the border, "Name" starts 1 + 70 = 71 pixels
            // from the list's left edge and ends at 191, and the tests' cell rectangles from left
            // + 71 to left + 190 rest on this.
            col.cx = c == 1 ? 120 : 70;
            col.pszText = const_cast<char*>(names[c]);
            SendMessageA(g_list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&col));
        }
        // The tests depend on this order. "cedar" is on top until a sort by name brings up "ash",
        // or "yew" in the other direction. "ash" is also the second row, which must be on top
        // after scrolling down by one. The row count, 9, is written out in the scroll test.
        const char* rows[][3] = {{"3", "cedar", "30"}, {"1", "ash", "10"},  {"7", "willow", "70"},
                                 {"2", "birch", "20"}, {"5", "maple", "50"}, {"4", "elm", "40"},
                                 {"9", "yew", "90"},   {"6", "oak", "60"},   {"8", "pine", "80"}};
        for (const auto& r : rows)
        {
            LVITEMA it{};
            it.mask = LVIF_TEXT;
            // The current count is the index just past the last row, so each row is appended and
            // the array's order is kept.
            it.iItem = static_cast<int>(SendMessageA(g_list, LVM_GETITEMCOUNT, 0, 0));
            it.pszText = const_cast<char*>(r[0]);
            // The insert sets only column 0. The index it returns is the row that the other two
            // texts are written to.
            const int row = static_cast<int>(SendMessageA(g_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
            for (int c = 1; c < 3; ++c)
            {
                // The row goes in wParam and the structure gives the column and the text, so a
                // fresh zeroed item is enough for each cell.
                LVITEMA s{};
                s.iSubItem = c;
                s.pszText = const_cast<char*>(r[c]);
                SendMessageA(g_list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&s));
            }
        }
        HWND combo = GetDlgItem(dialog, kCombo);
        // The strings go in unsorted, and CBS_SORT orders them as east, north, south, west. Index
        // 1 below is therefore "north", and the combo test counts on "south" being 2 and "west" 3.
        for (const char* t : {"north", "east", "south", "west"})
            SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t));
        SendMessageA(combo, CB_SETCURSEL, 1, 0);
        return 1;
    }
    if (msg == WM_COMMAND)
    {
        // Each command is kept, whatever control or key it came from, so a test can also check
        // that an input sent nothing more than expected.
        g_seen.commands.push_back(wParam);
        return 1;
    }
    if (msg == WM_NOTIFY)
    {
        // An NMLISTVIEW begins with an NMHDR, so the header can be read for any notification. The
        // longer structure is read only once the code shows that it is there.
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (hdr->code == LVN_COLUMNCLICK)
        {
            const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // The old column must be compared before the next line overwrites it. The first click
            // on "Name" finds -1 and gives direction 1, a second click finds 1 and turns it to -1,
            // and a click on another column goes back to 1.
            g_seen.sortDirection = n->iSubItem == g_seen.sortColumn ? -g_seen.sortDirection : 1;
            g_seen.sortColumn = n->iSubItem;
            ++g_seen.columnClicks;
            // The sort comes after the direction is stored because compareRows reads it during
            // this call. The column index travels in wParam and comes back as the third argument
            // of compareRows.
            SendMessageA(g_list, LVM_SORTITEMSEX, static_cast<WPARAM>(n->iSubItem),
                         reinterpret_cast<LPARAM>(&compareRows));
        }
        return 0;
    }
    return 0;
}

// An error while making the folder is not reported by itself; the result is that of the PNG write,
// which shot() checks.
bool writePng(const WindowImage& image, const std::string& name)
{
    Frame frame;
    frame.width = UINT(image.width);
    frame.height = UINT(image.height);
    frame.pixels = image.pixels;
    std::error_code ignored;
    std::filesystem::create_directories(ORVANE_FRAMES_DIR, ignored);
    return WriteFramePNG(frame, std::string(ORVANE_FRAMES_DIR) + "/" + name + ".png");
}

// Ink is the colour of the letters and paper the colour behind them, so a check fails when the
// right text is drawn in the wrong state, such as plain instead of highlighted. Double-byte text
// is passed as the same GBK bytes that the edit box holds.
bool showsText(const WindowImage& image, RECT area, const std::string& text, uint32_t ink, uint32_t paper)
{
    return platform_win::ImageShowsText(image, area, text.c_str(), ink, paper);
}

// A control's rectangle in the image of its top-level window's client area.
RECT controlRect(HWND dialog, HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    POINT o{0, 0};
    ClientToScreen(dialog, &o);
    return RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

// The result is in screen coordinates, as the injected mouse calls take them. controlRect gives
// image coordinates instead, and the two must not be mixed.
POINT centreOnScreen(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The area is clipped to the image first, so one that reaches outside counts just the pixels
// inside, and one wholly outside gives 0. The right and bottom edges are not counted.
int countColour(const WindowImage& image, RECT area, uint32_t colour)
{
    int n = 0;
    for (LONG y = std::max<LONG>(0, area.top); y < std::min<LONG>(image.height, area.bottom); ++y)
        for (LONG x = std::max<LONG>(0, area.left); x < std::min<LONG>(image.width, area.right); ++x)
            n += image.At(x, y) == colour;
    return n;
}

// Each test gets a new dialog, made active and moved away from the screen's corner. A test injects
// input in screen coordinates, lets the messages run, then reads either the control's state by
// message or the drawn pixels through shot().
class Drawing : public LayerTest
{
protected:
    void SetUp() override
    {
        LayerTest::SetUp();
        // The record is cleared before the dialog is created, since dialogProc can already be
        // called during the creation.
        g_seen = Seen{};
        // Only the address matters: it serves as a module handle that no other object shares.
        // Registering the template and creating the dialog must use the same handle and the same
        // number, 300.
        static const char module = 0;
        m_module = reinterpret_cast<HINSTANCE>(const_cast<char*>(&module));
        RegisterDialogResource(m_module, 300, &kDialog);
        m_dialog = CreateDialogParamA(m_module, MAKEINTRESOURCEA(300), nullptr, dialogProc, 0);
        // A fatal failure here skips the test body, but TearDown still runs and so has to cope
        // with a null dialog.
        ASSERT_NE(m_dialog, nullptr);
        SetWindowTextA(m_dialog, "Layer dialog");
        // Away from the corner, screen and client coordinates differ, so a rectangle from
        // controlRect cannot serve as a place to click. The zero sizes are ignored because of
        // SWP_NOSIZE.
        SetWindowPos(m_dialog, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        InjectActivateAndPump();
    }
    void InjectActivateAndPump()
    {
        platform_win::InjectActivate(m_dialog);
        pump();
    }
    // Messages are pumped first so that the effects of earlier input are in the picture. With
    // client left true, the image's origin is that of the client area, which is what controlRect's
    // rectangles need; false adds the frame and the caption. A failed check does not stop the
    // test.
    WindowImage shot(const char* name, bool client = true)
    {
        pump();
        WindowImage image;
        EXPECT_TRUE(platform_win::DrawWindowImage(m_dialog, &image, client));
        EXPECT_TRUE(writePng(image, name));
        return image;
    }
    HWND item(int id) { return GetDlgItem(m_dialog, id); }
    // The offsets are counted from the control's centre, so a test can aim at one end of a
    // control, as the typing test does with the edit box.
    void clickOn(HWND control, int dx = 0, int dy = 0)
    {
        const POINT p = centreOnScreen(control);
        platform_win::InjectClick(p.x + dx, p.y + dy);
        pump();
    }
    // Shift is let go again before the pump, so it does not stay down for the keys that follow. A
    // test that holds Shift itself calls this with the flag left false.
    void key(BYTE vk, bool shift = false)
    {
        if (shift)
            platform_win::InjectKey(VK_SHIFT, true);
        platform_win::InjectKeyPress(vk);
        if (shift)
            platform_win::InjectKey(VK_SHIFT, false);
        pump();
    }

    void TearDown() override
    {
        // The dialog is null if its creation failed. It is destroyed before the base class takes
        // down what it set up.
        if (IsWindow(m_dialog))
            DestroyWindow(m_dialog);
        LayerTest::TearDown();
    }

    HINSTANCE m_module = nullptr;
    HWND m_dialog = nullptr;
};

TEST_F(Drawing, TheDialogShowsItsFrameCaptionAndControls)
{
    // This image has the frame's outer corner as its origin, so its size is compared with the
    // window rectangle. The one taken further down holds the client area alone and is compared
    // with the client rectangle.
    const WindowImage whole = shot("dialog_whole", false);
    RECT outer{}, client{};
    GetWindowRect(m_dialog, &outer);
    GetClientRect(m_dialog, &client);
    EXPECT_EQ(whole.width, outer.right - outer.left);
    EXPECT_EQ(whole.height, outer.bottom - outer.top);
    // The caption bar with its title in white.
    EXPECT_EQ(whole.At(whole.width / 2, 8), platform_win::kCaptionColour);
    EXPECT_TRUE(showsText(whole, RECT{0, 0, whole.width / 2, 24}, "Layer dialog", platform_win::kCaptionTextColour,
                          platform_win::kCaptionColour));

    const WindowImage c = shot("dialog");
    EXPECT_EQ(c.width, client.right);
    // The dialog's face, the label, the edit's text on white, the buttons' texts.
    EXPECT_EQ(c.At(2, c.height - 2), platform_win::kFaceColour);
    EXPECT_TRUE(showsText(c, controlRect(m_dialog, item(kLabel)), "Name:", 0, platform_win::kFaceColour));
    EXPECT_TRUE(showsText(c, controlRect(m_dialog, item(kEdit)), "hello", 0, platform_win::kWindowColour));
    EXPECT_TRUE(showsText(c, controlRect(m_dialog, item(kOk)), "OK", 0, platform_win::kFaceColour));
    EXPECT_TRUE(showsText(c, controlRect(m_dialog, item(kCombo)), "north", 0, platform_win::kWindowColour));
    // The default button's black outline.
    const RECT ok = controlRect(m_dialog, item(kOk));
    EXPECT_EQ(c.At(ok.left + 4, ok.top), platform_win::kTextColour);
    // The list's header and a cell of its rows.
    const RECT list = controlRect(m_dialog, g_list);
    EXPECT_TRUE(showsText(c, RECT{list.left, list.top, list.left + 70, list.top + LISTVIEW_HEADER_HEIGHT + 1}, "Key",
                          0, platform_win::kFaceColour));
    // One pixel of border and the header lie above the first row. The cell checked next starts at
    // left + 71, past the border and the 70 pixels of "Key".
    const int rowTop = list.top + 1 + LISTVIEW_HEADER_HEIGHT;
    EXPECT_TRUE(showsText(c, RECT{list.left + 71, rowTop, list.left + 190, rowTop + LISTVIEW_ROW_HEIGHT}, "cedar", 0,
                          platform_win::kWindowColour));
}

TEST_F(Drawing, TypingIntoTheEditShowsTheTextAndTheCaret)
{
    HWND edit = item(kEdit);
    const RECT r = controlRect(m_dialog, edit);
    // A click at the end of the text puts the caret there.
    clickOn(edit, (r.right - r.left) / 2 - 4);
    EXPECT_EQ(GetFocus(), edit);
    platform_win::InjectChars(" you\xC4\xE3");
    pump();
    // The text is now "hello you" and one double-byte character, with the caret at the end. Left
    // has to step over both bytes of that character, so that Backspace removes the "u" and leaves
    // "hello yo" and the character whole. Stepping a single byte would split it.
    key(VK_LEFT);
    key(VK_BACK);
    char text[64] = {};
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "hello yo\xC4\xE3");
    const WindowImage c = shot("typed");
    EXPECT_TRUE(showsText(c, r, "hello yo", 0, platform_win::kWindowColour));
    // The caret: one column of black as high as a line, after the last letter.
    DWORD start = 0, end = 0;
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // "hello yo" is eight bytes long. Equal start and end mean that nothing is selected and the
    // caret stands there.
    EXPECT_EQ(start, 8u);
    EXPECT_EQ(end, 8u);
    // Each pixel column is scanned downwards for an unbroken run of black. The count goes up only
    // at the moment a run reaches 12, so a taller run still counts once. Two pixels are left out
    // on either side to keep the edit's edge out of it.
    int caretColumns = 0;
    for (LONG x = r.left + 2; x < r.right - 2; ++x)
    {
        int run = 0;
        for (LONG y = r.top; y < r.bottom; ++y)
            run = c.At(x, y) == 0 ? run + 1 : 0, caretColumns += run == 12 ? 1 : 0;
    }
    EXPECT_EQ(caretColumns, 1);
    // The input method's committed text arrives as characters too.
    ASSERT_TRUE(platform_win::ImeCommit("\xD6\xD0\xCE\xC4"));
    pump();
    // The caret stood before the last character, so the committed text must land in the middle of
    // the string and not at its end.
    GetWindowTextA(edit, text, sizeof text);
    EXPECT_STREQ(text, "hello yo\xD6\xD0\xCE\xC4\xC4\xE3");
    EXPECT_TRUE(showsText(shot("typed_ime"), r, "\xD6\xD0\xCE\xC4", 0, platform_win::kWindowColour));
    platform_win::ImeReset();
    // The caret goes to the end first, so that Shift+Home takes in the whole text.
    key(VK_END);
    // Shift+Home selects the text before the caret: drawn in the highlight.
    platform_win::InjectKey(VK_SHIFT, true);
    // The flag is not passed because Shift is already held by the calls around this line.
    key(VK_HOME);
    platform_win::InjectKey(VK_SHIFT, false);
    pump();
    const WindowImage selected = shot("typed_selected");
    // (The caret stands before the "h", so the text is looked for after it.)
    EXPECT_TRUE(showsText(selected, r, "ello yo", platform_win::kHighlightTextColour, platform_win::kHighlightColour));
}

TEST_F(Drawing, TabMovesTheFocusAndEnterAndEscapeAnswer)
{
    // Starting from the edit box, the expected order runs once round all tab stops and ends at the
    // edit box again, which also checks the step from the last control to the first.
    SetFocus(item(kEdit));
    pump();
    // The controls with a tab stop, in template order, the list last.
    const std::vector<HWND> order = {item(kCheck), item(kRadioA), item(kCombo), item(kOk), item(kOther), g_list,
                                     item(kEdit)};
    for (HWND next : order)
    {
        key(VK_TAB);
        EXPECT_EQ(GetFocus(), next);
    }
    // Going backwards from the first tab stop must lead to the last one, the list.
    key(VK_TAB, true);
    EXPECT_EQ(GetFocus(), g_list);
    key(VK_TAB, true);
    EXPECT_EQ(GetFocus(), item(kOther));
    const WindowImage focused = shot("focus_on_other");
    // The focused button shows the dotted focus mark inside its face.
    const RECT other = controlRect(m_dialog, item(kOther));
    // The mark is dotted, so a black pixel must have one beside it that is not black. A solid line
    // would fail the second check.
    EXPECT_EQ(focused.At(other.left + 4, other.top + 4), platform_win::kTextColour);
    EXPECT_NE(focused.At(other.left + 5, other.top + 4), platform_win::kTextColour);

    // Enter presses the default button, whichever control has the focus.
    g_seen.commands.clear();
    key(VK_RETURN);
    key(VK_ESCAPE);
    // This is an assertion because the next lines index into the vector.
    ASSERT_EQ(g_seen.commands.size(), 2u);
    EXPECT_EQ(g_seen.commands[0], MAKEWPARAM(kOk, BN_CLICKED));
    // Escape is reported as IDCANCEL although no control of the template has that id.
    EXPECT_EQ(g_seen.commands[1], MAKEWPARAM(IDCANCEL, BN_CLICKED));
    // The space bar presses the focused button.
    g_seen.commands.clear();
    // The focus is still on "Other", as neither Enter nor Escape moved it or closed the dialog.
    key(VK_SPACE);
    ASSERT_EQ(g_seen.commands.size(), 1u);
    EXPECT_EQ(g_seen.commands[0], MAKEWPARAM(kOther, BN_CLICKED));
}

TEST_F(Drawing, AClickedHeaderSortsTheListAndTheRowsShowIt)
{
    const RECT list = controlRect(m_dialog, g_list);
    const int rowTop = list.top + 1 + LISTVIEW_HEADER_HEIGHT;
    // The "Name" cell of whichever row is on top. The rectangle stays the same while sorting
    // changes the text inside it.
    const RECT firstName{list.left + 71, rowTop, list.left + 190, rowTop + LISTVIEW_ROW_HEIGHT};
    RECT screen{};
    GetWindowRect(g_list, &screen);
    // The header of "Name", then again for the other direction.
    platform_win::InjectClick(screen.left + 1 + 100, screen.top + 1 + 8);
    pump();
    // The header clicks land 101 pixels from the list's left edge, inside "Name", which runs from
    // 71 to 191.
    EXPECT_EQ(g_seen.columnClicks, 1);
    const WindowImage up = shot("sorted_by_name");
    EXPECT_TRUE(showsText(up, firstName, "ash", 0, platform_win::kWindowColour));
    // A second click on the same column makes dialogProc turn the direction round, so the last
    // name comes first.
    platform_win::InjectClick(screen.left + 1 + 100, screen.top + 1 + 8);
    pump();
    const WindowImage down = shot("sorted_by_name_down");
    EXPECT_TRUE(showsText(down, firstName, "yew", 0, platform_win::kWindowColour));
    // A click on a row selects it: the row is drawn in the highlight.
    platform_win::InjectClick(screen.left + 1 + 100, screen.top + 1 + LISTVIEW_HEADER_HEIGHT + 8);
    pump();
    // Searching from -1 starts before the first row, so the result 0 means that the top row is the
    // first selected one.
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    const WindowImage selected = shot("row_selected");
    EXPECT_TRUE(showsText(selected, firstName, "yew", platform_win::kHighlightTextColour,
                          platform_win::kHighlightColour));
}

TEST_F(Drawing, TheListScrollsByWheelKeysAndScrollBar)
{
    RECT screen{};
    GetWindowRect(g_list, &screen);
    // The number of rows that fit is asked for instead of fixed, and the expected positions below
    // are worked out from it.
    const int page = static_cast<int>(SendMessageA(g_list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_LT(page, 9); // rows out of view: a scroll bar
    shot("list_top");
    const RECT list = controlRect(m_dialog, g_list);
    // InjectWheel takes no position, so the pointer is put over the list beforehand.
    platform_win::InjectMouseMove(screen.left + 50, screen.top + 60);
    platform_win::InjectWheel(-120);
    pump();
    // One notch moves three rows, but not past the last full page. With a page of 7 rows the top
    // index can be at most 2, so the answer would be 2 and not 3.
    EXPECT_EQ(SendMessageA(g_list, LVM_GETTOPINDEX, 0, 0), std::min(3, 9 - page));
    // Two notches up are more than is needed to get back, which checks that the list stops at row
    // 0.
    platform_win::InjectWheel(240);
    pump();
    EXPECT_EQ(SendMessageA(g_list, LVM_GETTOPINDEX, 0, 0), 0);
    // The down arrow of the bar scrolls one row.
    platform_win::InjectClick(screen.right - 1 - 8, screen.bottom - 1 - 8);
    pump();
    EXPECT_EQ(SendMessageA(g_list, LVM_GETTOPINDEX, 0, 0), 1);
    const WindowImage after = shot("list_scrolled");
    const int rowTop = list.top + 1 + LISTVIEW_HEADER_HEIGHT;
    EXPECT_TRUE(showsText(after, RECT{list.left + 71, rowTop, list.left + 190, rowTop + LISTVIEW_ROW_HEIGHT}, "ash", 0,
                          platform_win::kWindowColour));
    // End selects the last row and brings it into view.
    SetFocus(g_list);
    key(VK_END);
    // The last row is at the bottom of a full page, so the top row is the count less the page.
    EXPECT_EQ(SendMessageA(g_list, LVM_GETTOPINDEX, 0, 0), 9 - page);
    EXPECT_EQ(SendMessageA(g_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 8);
}

TEST_F(Drawing, TheComboOpensItsDropListAndTakesAChoice)
{
    HWND combo = item(kCombo);
    clickOn(combo);
    // The drop list is drawn into the dialog's own image, so its place can be given in the same
    // coordinates as the box above it.
    const WindowImage open = shot("combo_open");
    const RECT box = controlRect(m_dialog, combo);
    // The list below the box shows the four entries, sorted, the chosen
    // one ("north") marked.
    const RECT below{box.left, box.bottom, box.right, box.bottom + 4 * COMBOBOX_ITEM_HEIGHT + 2};
    EXPECT_TRUE(showsText(open, below, "east", 0, platform_win::kWindowColour));
    EXPECT_TRUE(showsText(open, below, "north", platform_win::kHighlightTextColour, platform_win::kHighlightColour));
    EXPECT_TRUE(showsText(open, below, "west", 0, platform_win::kWindowColour));
    // A click on the third entry ("south") chooses it.
    RECT screen{};
    GetWindowRect(combo, &screen);
    // Whatever opening the list sent is dropped here, so the commands below belong to the choice.
    g_seen.commands.clear();
    // One pixel of border and two whole entries are skipped, and 8 more pixels lead into the third
    // entry, index 2.
    platform_win::InjectClick(screen.left + 20, screen.bottom + 1 + 2 * COMBOBOX_ITEM_HEIGHT + 8);
    pump();
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 2);
    ASSERT_FALSE(g_seen.commands.empty());
    EXPECT_EQ(g_seen.commands.back(), MAKEWPARAM(kCombo, CBN_SELCHANGE));
    const WindowImage closed = shot("combo_chosen");
    // The text is looked for where the open list showed it, so its absence means that the list is
    // closed and the dialog beneath is drawn again.
    EXPECT_FALSE(showsText(closed, below, "east", 0, platform_win::kWindowColour));
    EXPECT_TRUE(showsText(closed, box, "south", platform_win::kHighlightTextColour, platform_win::kHighlightColour));

    // From the keyboard: F4 opens the list, Down marks the next entry, Enter
    // takes it (the dialog's default button is not pressed), Escape closes
    // an open list without a choice.
    g_seen.commands.clear();
    key(VK_F4);
    key(VK_DOWN);
    key(VK_RETURN);
    // The choice goes from "south", 2, to "west", 3.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 3);
    // A count of exactly one shows that Enter was used up by the open list: a press of the default
    // button would have added a second command.
    ASSERT_EQ(g_seen.commands.size(), 1u);
    EXPECT_EQ(g_seen.commands[0], MAKEWPARAM(kCombo, CBN_SELCHANGE));
    key(VK_F4);
    key(VK_UP);
    key(VK_ESCAPE);
    // Up had marked another entry, but Escape drops the mark and keeps the earlier choice. The
    // unchanged command count next shows that neither a selection change nor IDCANCEL reached the
    // dialog.
    EXPECT_EQ(SendMessageA(combo, CB_GETCURSEL, 0, 0), 3);
    EXPECT_EQ(g_seen.commands.size(), 1u);
    EXPECT_FALSE(showsText(shot("combo_escaped"), below, "east", 0, platform_win::kWindowColour));
}

TEST_F(Drawing, CheckBoxesAndRadioButtonsShowTheirState)
{
    const RECT check = controlRect(m_dialog, item(kCheck));
    const WindowImage before = shot("unchecked");
    // The area is limited to the 13 pixels at the left where the box is drawn, and the black
    // pixels of the unchecked box are kept as the base for the later comparison.
    const int inkBefore = countColour(before, RECT{check.left, check.top, check.left + 13, check.bottom}, 0);
    clickOn(item(kCheck));
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kCheck), BST_CHECKED);
    const WindowImage after = shot("checked");
    // The margin of 10 asks for a real mark, not a stray pixel or two.
    EXPECT_GT(countColour(after, RECT{check.left, check.top, check.left + 13, check.bottom}, 0), inkBefore + 10);
    // Radio buttons of a group: choosing one clears the other.
    clickOn(item(kRadioA));
    clickOn(item(kRadioB));
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioA), BST_UNCHECKED);
    EXPECT_EQ(IsDlgButtonChecked(m_dialog, kRadioB), BST_CHECKED);
    // A press that leaves the button before the release does not click.
    g_seen.commands.clear();
    const POINT p = centreOnScreen(item(kOther));
    platform_win::InjectMouseMove(p.x, p.y);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, true);
    // The pointer moves 60 pixels down with the button still held, so the release happens outside
    // the control it was pressed on.
    platform_win::InjectMouseMove(p.x, p.y + 60);
    platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
    pump();
    EXPECT_TRUE(g_seen.commands.empty());
}
TEST_F(Drawing, AMultiLineEditScrollsByItsBarAndShowsItsLines)
{
    // This edit box takes the same place as the list, which is why the list is hidden below before
    // anything is drawn or clicked.
    HWND box = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, 6,
                               84, 200, 90, m_dialog, nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    std::string text;
    // Thirty numbered lines are more than the box can show, and the number in each line tells from
    // the picture which one is on top.
    for (int i = 1; i <= 30; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    SetWindowTextA(box, text.c_str());
    SetWindowPos(g_list, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    const RECT r = controlRect(m_dialog, box);
    // The 16 pixels of the scroll bar are left out, and the height keeps to the top line, so that
    // the text of lower lines is not matched.
    const RECT firstLine{r.left, r.top, r.right - 16, r.top + 20};
    EXPECT_TRUE(showsText(shot("multiline_top"), firstLine, "line 1", 0, platform_win::kWindowColour));
    RECT screen{};
    GetWindowRect(box, &screen);
    // The down arrow moves a line, the track below the thumb a page.
    platform_win::InjectClick(screen.right - 2 - 8, screen.bottom - 2 - 8);
    pump();
    EXPECT_EQ(SendMessageA(box, EM_GETFIRSTVISIBLELINE, 0, 0), 1);
    EXPECT_TRUE(showsText(shot("multiline_down"), firstLine, "line 2", 0, platform_win::kWindowColour));
    // From the bottom, 2 pixels of edge and 16 of arrow are passed, and 8 more lead into the
    // track.
    platform_win::InjectClick(screen.right - 2 - 8, screen.bottom - 2 - 24);
    pump();
    const LRESULT paged = SendMessageA(box, EM_GETFIRSTVISIBLELINE, 0, 0);
    EXPECT_GT(paged, 3);
    EXPECT_TRUE(showsText(shot("multiline_paged"), firstLine, "line " + std::to_string(paged + 1), 0,
                          platform_win::kWindowColour));
    DestroyWindow(box);
}
} // namespace
