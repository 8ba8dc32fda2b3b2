// The list view in report view: columns and rows of texts, bounded text
// reads, sorting by a comparison that reads the list, item rectangles and
// hit tests, and the notifications the parent receives (clicks, double
// clicks, header clicks, custom drawing through a dialog's message result).
#include <cstring>
#include <string>

#include "wintest.h"

using namespace wintest;

namespace
{
// Exercises a report-style list view by sending it messages directly, so results can be checked
// without pumping. Small helpers wrap the message structures: they add columns and rows and read a
// cell back as a string. The sort tests pass comparison functions to the list, one of which reads
// cells from it while the sort runs. Notifications are gathered by a dialog procedure into the
// global g_notes, which its test resets before use and also uses to steer the custom drawing.
class ListView : public LayerTest
{
protected:
    HWND makeList(HWND parent, int id = 77)
    {
        // For a child window the menu argument carries the control id, here widened to pointer
        // size before the cast.
        HWND list =
            CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 0, 0, 400, 300, parent,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        EXPECT_NE(list, nullptr);
        return list;
    }
};

// Returns the index the column really got, which can differ from the one asked for: asking for 9
// in a list with one column gives 1.
LRESULT addColumn(HWND list, int at, const char* name, int width)
{
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    c.fmt = LVCFMT_CENTER;
    c.cx = width;
    c.pszText = const_cast<char*>(name);
    return SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&c));
}

// Appends a row and fills its cells from the left. The row is inserted with an empty text first,
// and each text is then set by sub-item number, so the first one lands in column 0. Cells beyond
// the given texts stay unset. The param is the value LVM_SORTITEMS later hands to its comparison.
int addRow(HWND list, std::initializer_list<const char*> texts, LPARAM param = 0)
{
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    // The current count is the index just past the last row, so the insert appends.
    it.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    it.pszText = const_cast<char*>("");
    it.lParam = param;
    const int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
    int sub = 0;
    for (const char* t : texts)
    {
        LVITEMA s{};
        s.iSubItem = sub++;
        s.pszText = const_cast<char*>(t);
        SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&s));
    }
    return row;
}

// Reads one cell through a buffer of the given size and checks that the returned length matches
// the text. For a row that does not exist the list must still write an empty string.
std::string cell(HWND list, int row, int column, int size = 64)
{
    // The filler is a non-zero byte, so a read that forgets to write or terminate the text returns
    // visible rubbish and not a false empty string.
    std::string buffer(static_cast<size_t>(size), '\x7f');
    LVITEMA it{};
    it.iSubItem = column;
    it.pszText = buffer.data();
    it.cchTextMax = size;
    const LRESULT n =
        SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(n, static_cast<LRESULT>(std::strlen(buffer.c_str())));
    return buffer.c_str();
}

// What the parent's dialog procedure saw, and what it answers.
struct Notes
{
    // Codes of all notifications in order, those of custom drawing included.
    std::vector<UINT> codes;
    // Filled by clicks but not by custom drawing, so positions here match those in codes only
    // while nothing has been painted.
    std::vector<int> items;
    std::vector<int> subItems;
    int itemPaints = 0;
    // Chooses the answer to the pre-paint stage: whether the list should go on to report each row.
    bool askItems = true;
};
// Global because the dialog procedure has no other way to reach the test's data.
Notes g_notes;

// Records what the list reports to its parent. A dialog procedure's return value only says whether
// it handled the message, so an answer meant for the list has to go through DWLP_MSGRESULT.
INT_PTR notingDialogProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg != WM_NOTIFY)
        return msg == WM_INITDIALOG;
    const NMHDR* h = reinterpret_cast<const NMHDR*>(lParam);
    g_notes.codes.push_back(h->code);
    if (h->code == NM_CUSTOMDRAW)
    {
        auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
        if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
        {
            SetWindowLongPtrA(dialog, DWLP_MSGRESULT,
                              g_notes.askItems ? CDRF_NOTIFYITEMDRAW : CDRF_DODEFAULT);
            // A non-zero return makes the dialog pass on the result stored above; with 0 that
            // answer would be lost.
            return 1;
        }
        if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT)
        {
            // One call per row, reached only after the pre-paint answer asked for it. Colours are
            // changed by writing into the list's own structure, which the list reads back after
            // the call.
            ++g_notes.itemPaints;
            if (draw->nmcd.dwItemSpec % 2)
                draw->clrTextBk = 0xF0F0F0;
        }
        return 0;
    }
    // A column click comes with a different structure from an item click, though both begin with
    // the same header. Anything that is neither drawing nor a column click is read as an item
    // click.
    if (h->code == LVN_COLUMNCLICK)
    {
        const auto* n = reinterpret_cast<const NMLISTVIEW*>(lParam);
        g_notes.items.push_back(n->iItem);
        g_notes.subItems.push_back(n->iSubItem);
    }
    else
    {
        const auto* n = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
        g_notes.items.push_back(n->iItem);
        g_notes.subItems.push_back(n->iSubItem);
    }
    return 0;
}

const DLGTEMPLATEDEF kEmptyDialog = {0, 0, 300, 200, "MS Shell Dlg", 8, nullptr, 0};

// A fixed handle value under which the dialog resource is registered; creation has to pass the
// same one to find it.
HINSTANCE listInstance()
{
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x2200));
}

// The comparison of the sort tests: the column's texts, shorter first.
int byLengthThenBytes(LPARAM a, LPARAM b, LPARAM packed)
{
    // The third argument carries two values: the list handle above bit 8 and the column number in
    // the low byte, so columns up to 255 fit.
    HWND list = reinterpret_cast<HWND>(packed >> 8);
    const int column = static_cast<int>(packed & 0xFF);
    // Here a and b are row indices, not item params, so rows must stay readable under those
    // indices while the sort is running.
    const std::string x = cell(list, static_cast<int>(a), column),
                      y = cell(list, static_cast<int>(b), column);
    // Comparing lengths first puts plain numbers in numeric order: "9" comes before "10", which
    // byte order alone would reverse.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return std::strcmp(x.c_str(), y.c_str());
}

// Works on the params given to addRow. It compares rather than subtracts, since a difference of
// two LPARAM values may not fit an int.
int byParamDescending(LPARAM a, LPARAM b, LPARAM)
{
    return a < b ? 1 : a > b ? -1 : 0;
}

// Contradicts itself on purpose: it puts a after b and also b after a.
int alwaysAfter(LPARAM, LPARAM, LPARAM)
{
    return 1;
}
} // namespace

TEST_F(ListView, ColumnsAndRowsKeepTheirTexts)
{
    HWND list = makeList(create(registerClass(), 0, 0, 0, 500, 400));
    EXPECT_EQ(addColumn(list, 0, "a", 80), 0);
    EXPECT_EQ(addColumn(list, 9, "c", 150), 1); // past the end: appended
    // Inserting at 1 pushes column "c" to index 2, where its width is checked further down.
    EXPECT_EQ(addColumn(list, 1, "b", 100), 1);
    LVCOLUMNA probe{};
    char name[8];
    probe.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    probe.pszText = name;
    probe.cchTextMax = sizeof name;
    int count = 0;
    // Counts columns by asking for each index in turn until the list refuses one.
    while (SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&probe)))
        ++count;
    EXPECT_EQ(count, 3);
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&probe)));
    EXPECT_STREQ(name, "b");
    EXPECT_EQ(probe.cx, 100);
    EXPECT_EQ(probe.fmt, LVCFMT_CENTER);
    EXPECT_EQ(SendMessageA(list, LVM_GETCOLUMNWIDTH, 2, 0), 150);

    EXPECT_EQ(addRow(list, {"1", "one", "x"}), 0);
    EXPECT_EQ(addRow(list, {"2", "two"}), 1);
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(cell(list, 0, 2), "x");
    EXPECT_EQ(cell(list, 1, 2), ""); // never set
    EXPECT_EQ(cell(list, 5, 0), ""); // no such row

    // A sub-item beyond the columns does not exist.
    LVITEMA beyond{};
    // The columns are 0 to 2, so 3 is the first index that must be refused.
    beyond.iSubItem = 3;
    beyond.pszText = const_cast<char*>("no");
    EXPECT_FALSE(SendMessageA(list, LVM_SETITEMTEXTA, 0, reinterpret_cast<LPARAM>(&beyond)));

    // Deleting a column takes its texts along.
    EXPECT_TRUE(SendMessageA(list, LVM_DELETECOLUMN, 1, 0));
    // With "b" gone, the old column 2 is now column 1 and its text has moved with it.
    EXPECT_EQ(cell(list, 0, 1), "x");
    EXPECT_FALSE(SendMessageA(list, LVM_DELETECOLUMN, 7, 0));

    EXPECT_TRUE(SendMessageA(list, LVM_DELETEALLITEMS, 0, 0));
    EXPECT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 0);

    // The call returns the previous style. A mask of 0 applies the whole value, while the next
    // call's mask limits the change to the grid bit, so the full-row bit survives.
    EXPECT_EQ(SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT), 0);
    EXPECT_EQ(SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_GRIDLINES, LVS_EX_GRIDLINES),
              LVS_EX_FULLROWSELECT);
    EXPECT_EQ(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
              LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
}

TEST_F(ListView, TextReadsStopAtTheCallersBuffer)
{
    HWND list = makeList(create(registerClass(), 0, 0, 0, 500, 400));
    // The name is a temporary that is gone after this statement, so the read below works only if
    // the list keeps its own copy.
    addColumn(list, 0, std::string(600, 'h').c_str(), 80);
    const std::string longText(700, 'q');
    addRow(list, {longText.c_str()});
    // A buffer of 512 holds 511 characters and the terminator; a buffer of 1 holds the terminator
    // alone.
    EXPECT_EQ(cell(list, 0, 0, 512), std::string(511, 'q'));
    EXPECT_EQ(cell(list, 0, 0, 1), "");

    char small[16];
    // The array is larger than the size given to the list, so a write past the limit can be seen
    // in the filler.
    std::memset(small, 0x7f, sizeof small);
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT;
    c.pszText = small;
    c.cchTextMax = 8;
    ASSERT_TRUE(SendMessageA(list, LVM_GETCOLUMNA, 0, reinterpret_cast<LPARAM>(&c)));
    // Seven letters and the terminator fill bytes 0 to 7; byte 8 must be untouched.
    EXPECT_STREQ(small, "hhhhhhh");
    EXPECT_EQ(small[8], '\x7f');
}

// Covers both sort messages. LVM_SORTITEMSEX gives the comparison row indices, and LVM_SORTITEMS
// gives it the rows' params.
TEST_F(ListView, SortingOrdersRowsByTheComparison)
{
    HWND list = makeList(create(registerClass(), 0, 0, 0, 500, 400));
    addColumn(list, 0, "n", 80);
    addColumn(list, 1, "tag", 80);
    const char* numbers[] = {"10", "9", "100", "09", "9"};
    const char* tags[] = {"a", "b", "c", "d", "e"};
    for (int i = 0; i < 5; ++i)
        addRow(list, {numbers[i], tags[i]}, i);
    // Packs the handle and column 0 in the form byLengthThenBytes unpacks.
    const LPARAM packed = (reinterpret_cast<LPARAM>(list) << 8) | 0;
    ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMSEX, static_cast<WPARAM>(packed),
                             reinterpret_cast<LPARAM>(byLengthThenBytes)));
    std::string order;
    // Joins number and tag, so the result shows both the order and whether each tag stayed with
    // its number. The two 9s keep b before e, and "09" follows them because it is longer.
    for (int i = 0; i < 5; ++i)
        order += cell(list, i, 0) + cell(list, i, 1) + " ";
    // Equal texts keep their order; each row keeps its other texts.
    EXPECT_EQ(order, "9b 9e 09d 10a 100c ");

    // The params were 0 to 4 for tags a to e and must have travelled with their rows through the
    // first sort, which gives "edcba".
    ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(byParamDescending)));
    order.clear();
    for (int i = 0; i < 5; ++i)
        order += cell(list, i, 1);
    EXPECT_EQ(order, "edcba");

    // A comparison that is no order still leaves every row once.
    ASSERT_TRUE(SendMessageA(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(alwaysAfter)));
    order.clear();
    for (int i = 0; i < 5; ++i)
        order += cell(list, i, 1);
    // No particular order can be expected here, so the letters are sorted and only their presence
    // is checked: none lost, none doubled.
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "abcde");
    EXPECT_FALSE(SendMessageA(list, LVM_SORTITEMS, 0, 0));
}

// The columns are 80, 100 and 50 wide, so column 2 covers x 180 to 229 and a full row ends at 230.
// Rows start below the header.
TEST_F(ListView, RectanglesAndHitTestsFollowTheColumns)
{
    HWND list = makeList(create(registerClass(), 0, 0, 0, 500, 400));
    addColumn(list, 0, "a", 80);
    addColumn(list, 1, "b", 100);
    addColumn(list, 2, "c", 50);
    addRow(list, {"1"});
    addRow(list, {"2"});
    RECT r{};
    // The rectangle is input as well as output: left says which part is wanted, and for
    // LVM_GETSUBITEMRECT top names the column. It therefore has to be set again before each
    // request.
    r.left = LVIR_LABEL;
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 80);
    EXPECT_EQ(r.top, LISTVIEW_HEADER_HEIGHT + LISTVIEW_ROW_HEIGHT);
    EXPECT_EQ(r.bottom, LISTVIEW_HEADER_HEIGHT + 2 * LISTVIEW_ROW_HEIGHT);
    r = RECT{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(SendMessageA(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.right, 230);
    r = RECT{LVIR_BOUNDS, 2, 0, 0};
    ASSERT_TRUE(SendMessageA(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&r)));
    EXPECT_EQ(r.left, 180);
    EXPECT_EQ(r.right, 230);
    r = RECT{LVIR_LABEL, 0, 0, 0};
    // There are two rows, so index 2 is one past the end.
    EXPECT_FALSE(SendMessageA(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&r)));

    struct Case
    {
        int x, y;
        int item, subItem;
        UINT flags;
    };
    const int row1 = LISTVIEW_HEADER_HEIGHT + LISTVIEW_ROW_HEIGHT + 3;
    // At x 300 the point is beside the row, past the columns' total of 230. At y 5 it is in the
    // header, which counts as above the rows, and y 200 is below the last of them.
    const Case cases[] = {
        {5, row1, 1, 0, LVHT_ONITEMLABEL}, {185, row1, 1, 2, LVHT_ONITEMLABEL},
        {300, row1, -1, -1, LVHT_NOWHERE}, {5, 5, -1, -1, LVHT_ABOVE},
        {5, 200, -1, -1, LVHT_BELOW},
    };
    for (const Case& c : cases)
    {
        LVHITTESTINFO info{};
        info.pt = POINT{c.x, c.y};
        EXPECT_EQ(SendMessageA(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.item)
            << c.x << "," << c.y;
        EXPECT_EQ(info.iItem, c.item);
        EXPECT_EQ(info.iSubItem, c.subItem);
        EXPECT_EQ(info.flags, c.flags);
    }
}

TEST_F(ListView, TheParentHearsClicksHeaderClicksAndCustomDrawing)
{
    g_notes = {};
    // The resource has to be registered before the dialog is created from its id.
    RegisterDialogResource(listInstance(), 500, &kEmptyDialog);
    HWND dialog = CreateDialogParamA(listInstance(), MAKEINTRESOURCEA(500), nullptr, notingDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    HWND list = makeList(dialog);
    addColumn(list, 0, "a", 80);
    addColumn(list, 1, "b", 100);
    for (const char* t : {"r0", "r1", "r2"})
        addRow(list, {t});

    const int row2 = LISTVIEW_HEADER_HEIGHT + 2 * LISTVIEW_ROW_HEIGHT + 1;
    // The press alone reports nothing; the click is reported on release. The double click at y 250
    // is below the rows and is still reported, with item -1. A release in the header at x 100
    // counts as a click on column 1, which covers 80 to 179. Five messages thus give four
    // notifications.
    SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(90, row2));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(90, row2));
    SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(90, row2));
    SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 250));
    SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(100, 5));
    ASSERT_EQ(g_notes.codes.size(), 4u);
    EXPECT_EQ(g_notes.codes[0], NM_CLICK);
    EXPECT_EQ(g_notes.codes[1], NM_DBLCLK);
    EXPECT_EQ(g_notes.codes[2], NM_DBLCLK);
    EXPECT_EQ(g_notes.codes[3], LVN_COLUMNCLICK);
    EXPECT_EQ(g_notes.items, (std::vector<int>{2, 2, -1, -1}));
    EXPECT_EQ(g_notes.subItems[1], 1);
    EXPECT_EQ(g_notes.subItems[3], 1);

    // Painting: the pre-paint answer (the dialog's message result) asks for
    // every row; the odd rows were given a grey background.
    platform_win::ListViewRowColors colors{};
    // Before the first paint there are no drawn colours to report.
    EXPECT_FALSE(platform_win::ListViewDrawnColors(list, 0, &colors));
    g_notes.codes.clear();
    SendMessageA(list, WM_PAINT, 0, 0);
    EXPECT_EQ(g_notes.itemPaints, 3);
    ASSERT_TRUE(platform_win::ListViewDrawnColors(list, 1, &colors));
    EXPECT_EQ(colors.textBk, 0xF0F0F0u);
    ASSERT_TRUE(platform_win::ListViewDrawnColors(list, 2, &colors));
    // Row 2 is painted after row 1, so the default here shows that one row's colour does not carry
    // over to the next.
    EXPECT_EQ(colors.textBk, LISTVIEW_TEXTBK_COLOR);

    // Without the request only the pre-paint stage is reported.
    g_notes.askItems = false;
    g_notes.itemPaints = 0;
    g_notes.codes.clear();
    SendMessageA(list, WM_PAINT, 0, 0);
    EXPECT_EQ(g_notes.codes.size(), 1u);
    EXPECT_EQ(g_notes.itemPaints, 0);
    ASSERT_TRUE(platform_win::ListViewDrawnColors(list, 1, &colors));
    // The new paint replaces the remembered colours, so row 1 loses its grey.
    EXPECT_EQ(colors.textBk, LISTVIEW_TEXTBK_COLOR);
    DestroyWindow(dialog);
}

TEST_F(ListView, ControlsKeepTheFontTheyAreGiven)
{
    HWND parent = create(registerClass(), 0, 0, 0, 500, 400);
    HWND list = makeList(parent);
    HWND edit = create("EDIT", WS_CHILD, 0, 0, 10, 10, parent);
    HWND combo = create(WC_COMBOBOXA, WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 10, 10, parent);
    // An arbitrary handle value will do, because the controls are only asked to store it and hand
    // it back, not to draw with it.
    HFONT font = reinterpret_cast<HFONT>(static_cast<uintptr_t>(0x4321));
    for (HWND h : {list, edit, combo})
    {
        // A control that was never given a font reports 0.
        EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), 0);
        SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
        EXPECT_EQ(SendMessageA(h, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
    }
}
