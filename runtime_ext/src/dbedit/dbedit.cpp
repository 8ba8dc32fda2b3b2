// The table editor's dialog: its template, the procedure, the sort
// comparison and the hook that commits cell edits.
#include "dbedit.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbdebuginterface.h"
#include "dbsetinterface.h"
#include "ixprobe.h"
#include "lumo2ex.h"
#include "qfxformat.h"
#include "screen.h"
#include "wincombobox.h"
#include "wincontrols.h"
#include "winhooks.h"
#include "winmessage.h"
#include "winmsgbox.h"
#include "winnotify.h"
#include "winwindow.h"
#include "xmswndui.h"

namespace
{
// Every text read from a window or a list cell goes through a buffer of
// this size: at most 511 bytes of it count.
constexpr int kTextBuffer = 512;
// The star button takes this many pixels off the right end of the edited cell; the edit box gets
// what is left of the column.
constexpr int kCellButtonWidth = 30;
constexpr COLORREF kOddRowBackground = 0xF0F0F0;

// The numbers given here are the ones initialise and search pass to GetDlgItem and command
// compares. The two labels share -1 because nothing looks them up. A combo box's height includes
// its dropped list, hence 114 and 107 beside 12 for a button.
const DLGITEMDEF kItems[] = {
    {"STATIC", "数据库:", -1, WS_VISIBLE | WS_GROUP | SS_LEFT, 0, 7, 3, 28, 12},
    {"STATIC", "表:", -1, WS_VISIBLE | WS_GROUP | SS_LEFT, 0, 123, 3, 11, 12},
    {"EDIT", "", kDbEditCondition, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_STATICEDGE, 223, 1, 92,
     13},
    {"BUTTON", "搜索、刷新", kDbEditSearch, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 319, 1, 49, 12},
    {"COMBOBOX", "", kDbEditDatabase, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0,
     34, 1, 87, 114},
    {"COMBOBOX", "", kDbEditTable, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0, 135,
     1, 85, 107},
    {"BUTTON", "重新载入", kDbEditReload, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 373, 1, 49, 12},
};
// WS_CHILD makes the dialog a page inside another window. The item count is computed from kItems,
// so a control added there needs no change here.
const DLGTEMPLATEDEF kTemplate = {WS_CHILD | DS_SETFONT | DS_FIXEDSYS,
                                  0,
                                  475,
                                  233,
                                  "MS Shell Dlg",
                                  8,
                                  kItems,
                                  static_cast<int>(sizeof kItems / sizeof kItems[0])};

// One open cell editor.
struct DbEditCell
{
    // Row and column are list positions taken when the editor opened, not keys. They hold only
    // while the listing keeps its order, so refresh, search and sortByColumn close the editors.
    int row;
    int column;
    HWND button;
    HWND edit;
};

// The windows of the newest dialog. initialise fills these in again each time a dialog is made,
// and the helpers below reach the list and the combo boxes through them.
struct DbEditState
{
    HWND dialog = nullptr;
    HWND list = nullptr;
    HWND database = nullptr;
    HWND table = nullptr;
    // The list's own font, borrowed through WM_GETFONT for the cell editors; it is not destroyed
    // here.
    HFONT font = nullptr;
    HHOOK hook = nullptr;
    // By the window of the cell editor's button.
    std::map<HWND, DbEditCell> cells;
};

// The hook and the sort comparison are plain callbacks with no room for a context pointer of their
// own, so they share this one state with the dialog procedure. There is no lock: everything runs
// on the dialog's thread.
DbEditState& editState()
{
    static DbEditState state;
    return state;
}

// The last sorted column (255: none) and the direction (-1 ascending, +1
// descending); they survive refreshes and changes of table.
uint8_t g_sortColumn = 255;
HINSTANCE g_module = nullptr;
int8_t g_sortDirection = -1;

// The buffer starts zeroed, so a window that yields no text gives an empty string, which callers
// treat as "nothing chosen". Longer text is cut to 511 bytes without notice; commit checks the
// length beforehand for that reason.
std::string windowText(HWND hwnd)
{
    char buffer[kTextBuffer] = {};
    GetWindowTextA(hwnd, buffer, kTextBuffer);
    return buffer;
}

// The size includes the terminating zero, so the default returns at most 511 bytes. A caller that
// must tell a full text from a cut one passes kTextBuffer + 1 and treats a result of 512 bytes as
// too long.
std::string cellText(int row, int column, int size = kTextBuffer)
{
    std::vector<char> buffer(static_cast<size_t>(size), '\0');
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = size;
    SendMessageA(editState().list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return buffer.data();
}

void setCellText(int row, int column, const char* text)
{
    LVITEMA item{};
    item.iSubItem = column;
    // The cast only satisfies the structure's non-const member; LVM_SETITEMTEXTA reads the text
    // and does not write to it.
    item.pszText = const_cast<char*>(text);
    SendMessageA(editState().list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

// A message box owned by the runtime's screen.
void editorAlert(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = _qfxVFormatStringA(format, args);
    va_end(args);
    // The finished text goes through "%s" so that a percent sign in a database or table name is
    // not taken as a format again. Without a screen, a plain message box is used.
    if (Screen::screen)
        Screen::screen->alert("%s", text.c_str());
    else
        MessageBoxA(nullptr, text.c_str(), "提示", MB_OK);
}

// Ends one editor without saving. A button that has no entry is ignored, so closing twice does
// nothing.
void closeCell(HWND button)
{
    DbEditState& s = editState();
    auto it = s.cells.find(button);
    if (it == s.cells.end())
        return;
    const DbEditCell cell = it->second;
    // The entry goes before the windows do, so a message sent while they are destroyed no longer
    // finds this button in the map. The copy above keeps both handles usable after the erase.
    s.cells.erase(it);
    DestroyWindow(cell.button);
    DestroyWindow(cell.edit);
}

void closeAllCells()
{
    DbEditState& s = editState();
    // Takes the first entry afresh each round, because closeCell erases it and would invalidate a
    // running iterator.
    while (!s.cells.empty())
        closeCell(s.cells.begin()->first);
}

void appendColumn(const std::string& name, int width)
{
    HWND list = editState().list;
    int count = 0;
    // The number of columns is found by asking for each one's width until the list refuses; that
    // count is also the index at which the new column is added at the end.
    LVCOLUMNA probe{};
    probe.mask = LVCF_WIDTH;
    while (SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&probe)))
        ++count;
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_CENTER;
    column.cx = width;
    column.pszText = const_cast<char*>(name.c_str());
    SendMessageA(list, LVM_INSERTCOLUMNA, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(&column));
}

void appendRow(const std::vector<std::string>& texts)
{
    HWND list = editState().list;
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    // Inserting at the current item count puts the row last. It starts empty, then each text is
    // set by column, so the columns must exist already; a row with fewer texts than columns leaves
    // the rest blank.
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    item.pszText = const_cast<char*>("");
    const int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    for (size_t i = 0; i < texts.size(); ++i)
        setCellText(row, static_cast<int>(i), texts[i].c_str());
}

void clearList()
{
    HWND list = editState().list;
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // Column 0 is deleted again and again, the others moving down, until the list reports that
    // none is left.
    while (SendMessageA(list, LVM_DELETECOLUMN, 0, 0))
    {
    }
}

void showListing(const CDBDebugInterface::TextList& titles, const CDBDebugInterface::TextRows& rows,
                 bool searched)
{
    // Search results use 100 for every column. A full listing uses 80 for the two leading columns,
    // which cannot be edited, and 150 for the fields. This only appends, so callers run clearList
    // first.
    for (size_t i = 0; i < titles.size(); ++i)
        appendColumn(titles[i], searched ? 100 : i < 2 ? 80 : 150);
    for (const auto& row : rows)
        appendRow(row);
}

void refresh()
{
    // Open editors go first, even when nothing is chosen below: their stored rows would point into
    // a listing about to be replaced. Text typed but not committed is lost.
    closeAllCells();
    DbEditState& s = editState();
    const std::string database = windowText(s.database), table = windowText(s.table);
    if (database.empty() || table.empty())
        return;
    clearList();
    CDBDebugInterface* debug = CDBDebugInterface::getInstance();
    if (!debug)
        return;
    CDBDebugInterface::TextList titles;
    CDBDebugInterface::TextRows rows;
    debug->GetTableData(database.c_str(), table.c_str(), titles, rows);
    showListing(titles, rows, false);
}

void search()
{
    DbEditState& s = editState();
    const std::string condition = windowText(GetDlgItem(s.dialog, kDbEditCondition));
    // An empty condition means no filter, so the whole table is listed again with the full
    // listing's widths.
    if (condition.empty())
    {
        refresh();
        return;
    }
    const std::string database = windowText(s.database), table = windowText(s.table);
    if (database.empty() || table.empty())
        return;
    clearList();
    closeAllCells();
    CDBDebugInterface* debug = CDBDebugInterface::getInstance();
    if (!debug)
        return;
    CDBDebugInterface::TextList titles;
    CDBDebugInterface::TextRows rows;
    debug->GetTableFields(database.c_str(), table.c_str(), condition.c_str(), titles, rows);
    showListing(titles, rows, true);
}

void chooseDatabase()
{
    DbEditState& s = editState();
    const std::string database = windowText(s.database);
    std::vector<std::string> tables;
    if (CDBSetInterface* set = CDBSetInterface::getInstance())
        set->GetTableNames(database.c_str(), tables);
    // CB_ADDSTRING only adds, so the previous database's table names have to be removed first.
    SendMessageA(s.table, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : tables)
        SendMessageA(s.table, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    refresh();
}

void reload()
{
    const std::string database = windowText(editState().database);
    if (database.empty())
        return;
    // The database loads tables on first use: a reload request only reports
    // that it reloads nothing.
    if (CDBSetInterface* set = CDBSetInterface::getInstance())
        set->ReadDataToMem(database.c_str());
    // The listing is read again whether or not a database interface was there to take the request.
    refresh();
}

void initialise(HWND dialog)
{
    DbEditState& s = editState();
    // A dialog made again: the old one's cell editors went with its list.
    s.cells.clear();
    s.dialog = dialog;
    s.database = GetDlgItem(dialog, kDbEditDatabase);
    s.table = GetDlgItem(dialog, kDbEditTable);

    std::vector<std::string> names;
    if (CDBSetInterface* set = CDBSetInterface::getInstance())
        set->GetDbNames(names);
    for (const std::string& name : names)
        SendMessageA(s.database, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));

    // This registers the list view's window class; without it the creation below could fail.
    InitCommonControls();
    // The list is created without a control number, so DbEditProc and DbEditHook recognise it by
    // its window handle. The top 23 pixels stay free for the template's controls.
    s.list =
        CreateWindowExA(0, WC_LISTVIEWA, "DATALIST",
                        WS_CHILD | WS_VISIBLE | WS_BORDER | WS_HSCROLL | WS_VSCROLL | WS_TABSTOP | LVS_REPORT,
                        0, 23, 800, 400, dialog, nullptr, g_hLumo2exInstance, nullptr);
    SendMessageA(s.list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
    s.font = reinterpret_cast<HFONT>(SendMessageA(s.list, WM_GETFONT, 0, 0));
    xmswndui::SetWndAutoRect(s.list, "0", "23", "100%", "100%-23");

    // One hook, on the thread of the newest dialog.
    if (s.hook)
        UnhookWindowsHookEx(s.hook);
    // Cell editor buttons are children of the list, so their clicks are sent to the list's window
    // procedure and never reach DbEditProc. The hook sees them on the way. It covers the calling
    // thread only, so this must run on the dialog's thread.
    s.hook = SetWindowsHookExA(WH_CALLWNDPROC, DbEditHook, nullptr, GetCurrentThreadId());
}

void command(WPARAM wParam)
{
    const int id = LOWORD(wParam);
    const int code = HIWORD(wParam);
    // The notification code is checked along with the number, because a combo box also reports
    // events such as opening and closing its list under the same number.
    if (id == kDbEditDatabase && code == CBN_SELCHANGE)
        chooseDatabase();
    else if (id == kDbEditTable && code == CBN_SELCHANGE)
        refresh();
    else if (id == kDbEditSearch && code == BN_CLICKED)
        search();
    else if (id == kDbEditReload && code == BN_CLICKED)
        reload();
}

void sortByColumn(int column)
{
    // A first click on a column sorts ascending (-1); a second click on the same one flips it to
    // +1, a third back to -1. Another column starts ascending again.
    if (column == g_sortColumn)
        g_sortDirection = static_cast<int8_t>(-g_sortDirection);
    else
    {
        g_sortColumn = static_cast<uint8_t>(column);
        g_sortDirection = -1;
    }
    // LVM_SORTITEMSEX hands the comparison the current item indexes rather than item data, so
    // appendRow need not store any. The column number travels as the third argument.
    SendMessageA(editState().list, LVM_SORTITEMSEX, g_sortColumn, reinterpret_cast<LPARAM>(DbEditCompare));
    // Sorting moves rows, so an editor left open would write to whichever row now stands at its
    // old index.
    closeAllCells();
}

void openCell(int row, int column)
{
    DbEditState& s = editState();
    // The first two columns are not fields of the table, and a double click below the last row
    // reports row -1.
    if (column == 0 || column == 1 || row < 0)
        return;
    // Editing a text longer than the buffer would store it cut.
    const std::string text = cellText(row, column, kTextBuffer + 1);
    if (text.size() >= kTextBuffer)
    {
        ixprobe::getInstance()->trace("DbEdit: cell longer than %d bytes, not editable", kTextBuffer - 1);
        return;
    }
    HWND edit =
        CreateWindowExA(WS_EX_CLIENTEDGE, "Edit", text.c_str(), WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                        0, 0, s.list, nullptr, g_hLumo2exInstance, nullptr);
    HWND button =
        CreateWindowExA(WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, "BUTTON", "★",
                        WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, s.list, nullptr, g_hLumo2exInstance, nullptr);
    // Either window may fail to be created; the one that exists is destroyed, so no editor is left
    // without its partner or its map entry.
    if (!edit || !button)
    {
        if (edit)
            DestroyWindow(edit);
        if (button)
            DestroyWindow(button);
        return;
    }
    // The cell's left edge is the sum of the widths before it. With 80, 80, 150, 150, column 3
    // starts at 310: the edit box is 120 wide and the button sits at 430.
    int x = 0;
    for (int c = 0; c < column; ++c)
        x += static_cast<int>(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
    const int width =
        static_cast<int>(SendMessageA(s.list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    RECT r{};
    // LVM_GETITEMRECT reads from the left member which part of the item is wanted, then overwrites
    // it with the result. The returned left edge moves with horizontal scrolling, so it is added
    // to x.
    r.left = LVIR_LABEL;
    SendMessageA(s.list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    const int height = r.bottom - r.top;
    const int editWidth = width > kCellButtonWidth ? width - kCellButtonWidth : 0;
    SetWindowPos(edit, HWND_BOTTOM, r.left + x, r.top, editWidth, height, SWP_FRAMECHANGED);
    SetWindowPos(button, HWND_BOTTOM, r.left + x + width - kCellButtonWidth, r.top, kCellButtonWidth, height,
                 SWP_FRAMECHANGED);
    SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(s.font), 0);
    // Keyed by the button because a WM_COMMAND message carries that handle, which lets the hook
    // find the cell directly.
    s.cells[button] = DbEditCell{row, column, button, edit};
}

// The stored value of a cell editor, through the database's save.
void commit(HWND button)
{
    DbEditState& s = editState();
    // A copy, since closeCell erases the entry and row and column are still needed afterwards.
    // at() relies on DbEditHook having checked that the button is known.
    const DbEditCell cell = s.cells.at(button);
    const std::string database = windowText(s.database), table = windowText(s.table);
    CDBSetInterface* set = CDBSetInterface::getInstance();
    // The result is narrowed to a signed 16-bit value, so 65535 becomes -1 and is handled like a
    // missing interface. Past this check, set is not null.
    const int key = set ? static_cast<int16_t>(set->GetKeyField(database.c_str(), table.c_str())) : -1;
    if (key < 0)
    {
        editorAlert("DbEdit错误的数据库名或表名[%s][%s]", database.c_str(), table.c_str());
        closeCell(button);
        return;
    }
    // Field n stands in list column n + 2. With key field 0, column 2 is refused; an edit in
    // column 4 saves field 2 of the row whose key text is in column 2.
    if (cell.column == key + 2)
    {
        editorAlert("不可以修改数据库的主键!");
        closeCell(button);
        return;
    }
    // A text cut to the buffer would name another row or store less than
    // was typed: such an edit is not saved and stays open.
    const std::string keyValue = cellText(cell.row, key + 2, kTextBuffer + 1);
    if (keyValue.size() >= kTextBuffer || GetWindowTextLengthA(cell.edit) >= kTextBuffer)
    {
        ixprobe::getInstance()->trace("DbEdit: text longer than %d bytes, not saved [%s][%s]",
                                      kTextBuffer - 1, database.c_str(), table.c_str());
        return;
    }
    const std::string value = windowText(cell.edit);
    // When the save is refused, the editor stays open with the typed text and the list keeps the
    // old value; the cell is updated only after success.
    if (!set->SaveDataToDb(database.c_str(), table.c_str(), key, keyValue.c_str(), cell.column - 2,
                           value.c_str()))
        return;
    closeCell(button);
    setCellText(cell.row, cell.column, value.c_str());
}
} // namespace

void DbEditRegisterTemplate(HINSTANCE module)
{
    // The module is remembered only when registration succeeds, so DbEditModule stays null after a
    // failure.
    if (RegisterDialogResource(module, kDbEditDialogId, &kTemplate))
        g_module = module;
}

HINSTANCE DbEditModule()
{
    return g_module;
}

INT_PTR DbEditProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DbEditState& s = editState();
    switch (msg)
    {
    case WM_INITDIALOG:
        initialise(dialog);
        break;
    case WM_COMMAND:
        command(wParam);
        break;
    case WM_NOTIFY:
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // Other controls send notifications too, and only those of the list have the structures
        // the casts below expect.
        if (!header || header->hwndFrom != s.list)
            break;
        if (header->code == LVN_COLUMNCLICK)
            sortByColumn(reinterpret_cast<const NMLISTVIEW*>(lParam)->iSubItem);
        else if (header->code == NM_DBLCLK)
        {
            const auto* hit = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
            openCell(hit->iItem, hit->iSubItem);
        }
        else if (header->code == NM_CUSTOMDRAW)
        {
            auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            // The list reports single rows only if asked to at this first stage. A dialog
            // procedure gives such an answer through DWLP_MSGRESULT and returns nonzero to make it
            // count.
            if (draw->nmcd.dwDrawStage == CDDS_PREPAINT)
            {
                SetWindowLongPtrA(dialog, DWLP_MSGRESULT, CDRF_NOTIFYITEMDRAW);
                return 1;
            }
            // For a list view the item number is the row index, so rows 1, 3, 5 turn grey and row
            // 0 keeps its background.
            if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && draw->nmcd.dwItemSpec % 2)
                draw->clrTextBk = kOddRowBackground;
        }
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(dialog, msg, wParam, lParam);
}

LRESULT DbEditHook(int code, WPARAM wParam, LPARAM lParam)
{
    DbEditState& s = editState();
    if (code == HC_ACTION)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        HWND from = reinterpret_cast<HWND>(call->lParam);
        // A high word of 0 is BN_CLICKED, which leaves out the edit box's notifications. The test
        // of s.list keeps a null window from matching before a list exists, and the map lookup
        // lets through only buttons of open editors.
        if (call->message == WM_COMMAND && call->hwnd == s.list && s.list && HIWORD(call->wParam) == 0 &&
            s.cells.count(from))
            commit(from);
    }
    // Passed on in every case, so other hooks of the thread still see the message.
    return CallNextHookEx(s.hook, code, wParam, lParam);
}

// Comparing length first puts whole numbers without signs or leading zeros in numeric order: "9"
// comes before "10", where a pure byte comparison would reverse them. Both texts are read from the
// list on each call, at most 511 bytes of each.
int DbEditCompare(LPARAM first, LPARAM second, LPARAM column)
{
    const std::string a = cellText(static_cast<int>(first), static_cast<int>(column));
    const std::string b = cellText(static_cast<int>(second), static_cast<int>(column));
    int order;
    if (a.size() != b.size())
        order = a.size() < b.size() ? -1 : 1;
    else
        order = std::memcmp(a.data(), b.data(), a.size()); // unsigned bytes
    if (order)
        order = order < 0 ? -1 : 1;
    // For "9" against "10" the order is -1: ascending returns -1, descending returns 1. Equal
    // texts give 0 in both directions.
    return g_sortDirection < 0 ? order : -order;
}
