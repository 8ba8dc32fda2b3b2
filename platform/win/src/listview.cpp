// The list view in report view: columns, rows of texts, sorting, hit tests,
// item rectangles, the selection, scrolling (the wheel, the keys and the
// scroll bars drawn inside the client area), and the notifications its
// parent handles.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ctlview.h"
#include "wininput.h"
#include "winlistview.h"
#include "winstate.h"

namespace
{
// One header column. Its position in ListState::columns is its sub-item number, so inserting or
// deleting a column renumbers those after it and the row texts have to shift with it.
struct Column
{
    std::string text;
    // In pixels and not below 0: applyColumn and LVM_SETCOLUMNWIDTH raise negative widths to 0, so
    // column edges never run backwards from left to right.
    int width = 0;
    int fmt = LVCFMT_LEFT;
};

// One item with everything that belongs to it. Sorting moves whole rows, so the selection, the
// focus, the parameter and the drawn colours travel with the item and do not stay at a position.
struct Row
{
    // One text per column; shorter when the later ones were never set.
    std::vector<std::string> texts;
    // The caller's own value for the item. It is handed back in click and custom draw
    // notifications and is what LVM_SORTITEMS passes to the comparison.
    LPARAM param = 0;
    UINT state = 0; // LVIS_SELECTED, LVIS_FOCUSED
    // Becomes true when paint has settled the row's colours with the parent; until then the
    // colours below are just the defaults.
    bool drawn = false;
    platform_win::ListViewRowColors colors{LISTVIEW_TEXT_COLOR, LISTVIEW_TEXTBK_COLOR};
};

// Everything the control remembers about one window. Both scroll positions may be out of range for
// a while after rows, columns or the window size change; clampScroll pulls them back before they
// are used for painting or for a view.
struct ListState
{
    std::vector<Column> columns;
    std::vector<Row> rows;
    DWORD exStyle = 0;
    int top = 0;     // the first row in view
    int scrollX = 0; // pixels scrolled out on the left
    // The column whose header was clicked last, and how often in a row.
    int clickedColumn = -1;
    // Flips with each further click on the same header: the first click leaves it false, the
    // second makes it true, the third false again. Clicking another column resets it to false.
    bool clickedAgain = false;
};

// Apart from the window table: the procedure runs without the layer lock and
// notifications reach the parent with no lock held.
std::mutex g_lock;
// Guarded by g_lock. A std::map keeps references to its elements valid when other windows are
// added, so a ListState reference holds as long as the lock does.
std::map<HWND, ListState> g_lists;

// Copies at most size - 1 bytes and a NUL; the count copied.
int copyBounded(const std::string& text, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    // One byte is kept back for the NUL: a text of 5 bytes into a buffer of 4 copies 3 bytes, ends
    // them with a NUL and returns 3.
    const int n = std::min<int>(static_cast<int>(text.size()), size - 1);
    std::memcpy(out, text.data(), static_cast<size_t>(n));
    out[n] = 0;
    return n;
}

bool hasHeader(HWND hwnd)
{
    // The style is read anew on each call, so switching the header on or off takes effect at the
    // next layout, with nothing cached to update.
    return (GetWindowLongA(hwnd, GWL_STYLE) & LVS_NOCOLUMNHEADER) == 0;
}

int headerHeight(HWND hwnd)
{
    return hasHeader(hwnd) ? LISTVIEW_HEADER_HEIGHT : 0;
}

int columnLeft(const ListState& l, int column)
{
    int x = 0;
    // Stops at the last column, so a column number equal to or above the count gives the sum of
    // all widths; totalWidth relies on this.
    for (int c = 0; c < column && c < static_cast<int>(l.columns.size()); ++c)
        x += l.columns[static_cast<size_t>(c)].width;
    return x;
}

int totalWidth(const ListState& l)
{
    return columnLeft(l, static_cast<int>(l.columns.size()));
}

// The client area's parts: the header, the rows' area and the scroll bars
// (inside the client area, shown only when something is out of view).
struct Layout
{
    int width = 0;
    int height = 0;
    int header = 0;
    bool vbar = false;
    bool hbar = false;
    int rowsHeight = 0; // the height the rows have
    int rowsWidth = 0;
    int page = 1; // whole rows in view
};

// Works out which scroll bars are shown and what room they leave. Nothing is stored, so callers
// get a layout that fits the current rows, columns and client size.
Layout layoutOf(HWND hwnd, const ListState& l)
{
    Layout y;
    RECT c{};
    GetClientRect(hwnd, &c);
    y.width = c.right;
    y.height = c.bottom;
    y.header = headerHeight(hwnd);
    const int total = totalWidth(l);
    const int rows = static_cast<int>(l.rows.size());
    // Each bar takes room from the other direction, so one can call for the other. Columns exactly
    // as wide as the client area fit in the first pass; if the rows need a vertical bar, the
    // second pass sees the narrower area and adds the horizontal one. Two passes are enough, since
    // the area only shrinks and there are only two bars to add.
    for (int pass = 0; pass < 2; ++pass)
    {
        y.rowsWidth = y.width - (y.vbar ? platform_win::detail::kScrollBar : 0);
        y.rowsHeight = y.height - y.header - (y.hbar ? platform_win::detail::kScrollBar : 0);
        y.hbar = total > y.rowsWidth;
        y.vbar = rows * LISTVIEW_ROW_HEIGHT > y.rowsHeight;
    }
    // The sizes are computed once more because the last pass may have changed a bar after they
    // were set. A window smaller than its header and bars gives 0, not a negative size.
    y.rowsWidth = std::max(0, y.width - (y.vbar ? platform_win::detail::kScrollBar : 0));
    y.rowsHeight = std::max(0, y.height - y.header - (y.hbar ? platform_win::detail::kScrollBar : 0));
    // At least 1, so that paging still moves and the last row can still be scrolled to when not
    // even one whole row fits.
    y.page = std::max(1, y.rowsHeight / LISTVIEW_ROW_HEIGHT);
    return y;
}

// Keeps the scroll positions inside what there is to scroll.
void clampScroll(HWND hwnd, ListState& l)
{
    const Layout y = layoutOf(hwnd, l);
    // The last page stays full: with 10 rows and a page of 4 the top row goes no further than 6.
    // When all rows fit, the upper limit is 0. The inner max keeps the limits in the order
    // std::clamp requires.
    l.top = std::clamp(l.top, 0, std::max(0, static_cast<int>(l.rows.size()) - y.page));
    l.scrollX = std::clamp(l.scrollX, 0, std::max(0, totalWidth(l) - y.rowsWidth));
}

// The column under x; -1 outside every column.
int columnAt(const ListState& l, int x)
{
    int left = 0;
    for (size_t c = 0; c < l.columns.size(); ++c)
    {
        const int right = left + l.columns[c].width;
        // The right edge belongs to the next column: with widths 50 and 30, x = 50 is column 1 and
        // x = 80 is outside. A column of width 0 can never be hit. The x expected here already has
        // the horizontal scroll added.
        if (x >= left && x < right)
            return static_cast<int>(c);
        left = right;
    }
    return -1;
}

// The answer of hitTest. The column can be set while item is -1, as for a point on the header or
// below the last row.
struct Hit
{
    int item = -1;
    int column = -1;
    bool header = false;
    UINT flags = LVHT_NOWHERE;
};

Hit hitTest(HWND hwnd, const ListState& l, POINT pt)
{
    Hit h;
    const Layout y = layoutOf(hwnd, l);
    const int top = y.header;
    // Found before any early return, because header clicks need the column too. Points at or right
    // of rowsWidth lie over the vertical bar and get no column.
    h.column = pt.x < y.rowsWidth ? columnAt(l, pt.x + l.scrollX) : -1;
    if (pt.y < top)
    {
        // LVHT_ABOVE is reported both for the header and for points above the window; this field
        // tells them apart and stays false when the list has no header.
        h.header = top > 0 && pt.y >= 0;
        h.flags = LVHT_ABOVE;
        return h;
    }
    if (pt.y >= top + y.rowsHeight)
    {
        h.flags = LVHT_BELOW;
        return h;
    }
    // The division counts whole rows below the header, and adding the first row in view turns that
    // into an item number: with top at 5, a point in the third row shown is item 7.
    const int row = l.top + (pt.y - top) / LISTVIEW_ROW_HEIGHT;
    if (row >= static_cast<int>(l.rows.size()))
    {
        h.flags = LVHT_BELOW;
        return h;
    }
    // Level with a row but right of the last column: no item is hit and the flags keep their
    // initial LVHT_NOWHERE.
    if (h.column < 0)
        return h;
    h.item = row;
    h.flags = LVHT_ONITEMLABEL;
    return h;
}

// The caller must hold g_lock, and must use the result only while holding it. The result is never
// null: a window not yet in the table gets an empty list. Code that must not add entries uses
// g_lists.find instead.
ListState* findList(HWND hwnd)
{
    return &g_lists[hwnd];
}

bool validItem(const ListState& l, int item)
{
    return item >= 0 && item < static_cast<int>(l.rows.size());
}

// The rectangle of a part of a row (report view: the label is column 0).
bool itemRect(HWND hwnd, const ListState& l, int item, int subItem, int part, RECT* out)
{
    // Sub-item 0 is accepted even with no columns, since a row can exist before its columns do;
    // higher sub-items need a real column.
    if (!out || !validItem(l, item) || subItem < 0 ||
        (subItem > 0 && subItem >= static_cast<int>(l.columns.size())))
        return false;
    // Not limited to the rows in view: an item above the top row gets a rectangle higher than the
    // rows' area, one further down may lie below the window.
    const LONG top = headerHeight(hwnd) + (item - l.top) * LISTVIEW_ROW_HEIGHT;
    RECT r{0, top, 0, top + LISTVIEW_ROW_HEIGHT};
    if (subItem > 0)
    {
        r.left = columnLeft(l, subItem);
        r.right = r.left + l.columns[static_cast<size_t>(subItem)].width;
    }
    else
    {
        switch (part)
        {
        case LVIR_BOUNDS:
        case LVIR_SELECTBOUNDS:
            r.right = totalWidth(l);
            break;
        // Rows have no icon area, so the rectangle keeps its height but has no width.
        case LVIR_ICON:
            break;
        case LVIR_LABEL:
            r.right = l.columns.empty() ? 0 : l.columns[0].width;
            break;
        default:
            return false;
        }
    }
    // Column positions are counted from the start of the content; taking off the scrolled pixels
    // turns them into client coordinates. The result is built in a local and copied out only on
    // success, so a failed call leaves the caller's rectangle as it was.
    r.left -= l.scrollX;
    r.right -= l.scrollX;
    *out = r;
    return true;
}

// Fills in the common header and sends WM_NOTIFY, returning the parent's answer, or 0 without a
// parent. Call it without g_lock: the parent may send list messages back while handling it, and
// those lock the same non-recursive mutex. The header has to be the one inside the full
// notification record, because the parent reads, and for custom draw writes, the fields behind it.
LRESULT notifyParent(HWND hwnd, NMHDR& header, UINT code)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return 0;
    header.hwndFrom = hwnd;
    header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
    header.code = code;
    return SendMessageA(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

// Selects one row (with Ctrl: toggles it) and makes it the focused one.
void selectRow(ListState& l, int item, bool toggle)
{
    for (size_t i = 0; i < l.rows.size(); ++i)
    {
        Row& r = l.rows[i];
        const bool hit = static_cast<int>(i) == item;
        // With toggle the other rows keep their selection; without it they lose it. Either way the
        // line after the branch leaves the focus on this one row.
        if (toggle)
            r.state = hit ? (r.state ^ LVIS_SELECTED) : r.state;
        else
            r.state = hit ? (r.state | LVIS_SELECTED) : (r.state & ~LVIS_SELECTED);
        r.state = hit ? (r.state | LVIS_FOCUSED) : (r.state & ~LVIS_FOCUSED);
    }
}

// A press on a scroll bar: its arrows move a row (20 pixels), the track
// beside the thumb a page. True when the point was on a bar.
bool scrollBarPress(HWND hwnd, ListState& l, POINT pt)
{
    using platform_win::detail::kScrollBar;
    // The layout from before the press decides what was hit; the scroll position is changed freely
    // below and put back in range by clampScroll.
    const Layout y = layoutOf(hwnd, l);
    if (y.vbar && pt.x >= y.rowsWidth && pt.y >= y.header && pt.y < y.header + y.rowsHeight)
    {
        const int length = y.rowsHeight;
        const int at = pt.y - y.header;
        int offset = 0, size = 0;
        platform_win::detail::scrollThumb({static_cast<int>(l.rows.size()), y.page, l.top}, length, &offset, &size);
        // The arrows at both ends are tested before the thumb, so they win where the areas meet. A
        // press on the thumb matches none of the branches and scrolls nothing, but still counts as
        // a press on the bar.
        if (at < kScrollBar)
            --l.top;
        else if (at >= length - kScrollBar)
            ++l.top;
        else if (at < offset)
            l.top -= y.page;
        else if (at >= offset + size)
            l.top += y.page;
        clampScroll(hwnd, l);
        return true;
    }
    if (y.hbar && pt.y >= y.header + y.rowsHeight && pt.x < y.rowsWidth)
    {
        const int length = y.rowsWidth;
        int offset = 0, size = 0;
        platform_win::detail::scrollThumb({totalWidth(l), y.rowsWidth, l.scrollX}, length, &offset, &size);
        if (pt.x < kScrollBar)
            l.scrollX -= 20;
        else if (pt.x >= length - kScrollBar)
            l.scrollX += 20;
        else if (pt.x < offset)
            l.scrollX -= y.rowsWidth;
        else if (pt.x >= offset + size)
            l.scrollX += y.rowsWidth;
        clampScroll(hwnd, l);
        return true;
    }
    // The corner between the two bars and the strip beside the header above the vertical bar also
    // count as bar, so a press there does not select a row.
    return pt.x >= y.rowsWidth || pt.y >= y.header + y.rowsHeight;
}

// Moves the focused row by a key, selecting it, and scrolls it into view.
void keyDown(HWND hwnd, WPARAM key)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ListState& l = *findList(hwnd);
        const int count = static_cast<int>(l.rows.size());
        if (count == 0)
            return;
        const Layout y = layoutOf(hwnd, l);
        // Stays -1 when no row has the focus. LVM_SETITEMSTATE can give the flag to several rows;
        // the last of them is then the starting point.
        int focus = -1;
        for (int i = 0; i < count; ++i)
            if (l.rows[size_t(i)].state & LVIS_FOCUSED)
                focus = i;
        int next = focus;
        switch (key)
        {
        case VK_DOWN:
            // Also right without a focus: -1 + 1 is the first row.
            next = focus + 1;
            break;
        case VK_UP:
            next = focus < 0 ? 0 : focus - 1;
            break;
        case VK_NEXT:
            next = focus + y.page;
            break;
        case VK_PRIOR:
            next = focus - y.page;
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = count - 1;
            break;
        case VK_LEFT:
            l.scrollX -= 20;
            clampScroll(hwnd, l);
            // Marks a key that scrolls sideways and leaves the selection alone. It cannot be -1,
            // because Up on row 0 produces -1, which has to reach the clamp below and become 0.
            next = -2;
            break;
        case VK_RIGHT:
            l.scrollX += 20;
            clampScroll(hwnd, l);
            next = -2;
            break;
        default:
            return;
        }
        if (next != -2)
        {
            next = std::clamp(next, 0, count - 1);
            selectRow(l, next, false);
            // Scrolls just as far as needed: with top 0 and a page of 5, moving to row 7 sets top
            // to 3, which shows rows 3 to 7.
            if (next < l.top)
                l.top = next;
            else if (next >= l.top + y.page)
                l.top = next - y.page + 1;
            clampScroll(hwnd, l);
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Handles press, release and double click in two stages: the list is changed and the hit copied
// under the lock, then the parent is told with the lock released. Selection happens on the press,
// while NM_CLICK and LVN_COLUMNCLICK go out on the release.
void mouseNotification(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    // Done before the lock is taken, since a focus change sends messages that come back to this
    // window's procedure.
    if (msg != WM_LBUTTONUP && GetFocus() != hwnd)
        SetFocus(hwnd);
    Hit h;
    LPARAM param = 0;
    bool onBar = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ListState& l = *findList(hwnd);
        // Comes before the hit test because a press on a bar scrolls the list. Releases skip it,
        // otherwise one click would scroll twice.
        if (msg != WM_LBUTTONUP)
            onBar = scrollBarPress(hwnd, l, pt);
        h = hitTest(hwnd, l, pt);
        // Copied while the lock is held; by the time the parent is notified the row may have moved
        // or gone.
        if (h.item >= 0)
            param = l.rows[static_cast<size_t>(h.item)].param;
        if (!onBar && h.item >= 0 && msg != WM_LBUTTONUP)
            selectRow(l, h.item, (wParam & MK_CONTROL) != 0);
        if (h.header && msg == WM_LBUTTONUP && h.column >= 0)
        {
            // A second click on the same column gives true, a third gives false again. The old
            // column has to be compared before the next line overwrites it. This only records the
            // clicks; the rows move when the parent asks for a sort.
            l.clickedAgain = l.clickedColumn == h.column && !l.clickedAgain;
            l.clickedColumn = h.column;
        }
    }
    if (msg != WM_LBUTTONUP)
        InvalidateRect(hwnd, nullptr, TRUE);
    if (onBar)
        return;
    if (h.header)
    {
        if (msg != WM_LBUTTONUP || h.column < 0)
            return;
        NMLISTVIEW n{};
        // No item is involved in a header click; the column goes in iSubItem.
        n.iItem = -1;
        n.iSubItem = h.column;
        n.ptAction = pt;
        notifyParent(hwnd, n.hdr, LVN_COLUMNCLICK);
        return;
    }
    // A plain press has already done its work through the selection; the parent hears of the click
    // on release.
    if (msg == WM_LBUTTONDOWN)
        return;
    NMITEMACTIVATE n{};
    n.iItem = h.item;
    n.iSubItem = h.column < 0 ? 0 : h.column;
    n.ptAction = pt;
    n.lParam = param;
    n.uKeyFlags = static_cast<UINT>(wParam);
    notifyParent(hwnd, n.hdr, msg == WM_LBUTTONDBLCLK ? NM_DBLCLK : NM_CLICK);
}

// Settles the colours of the rows in view with the parent and stores them in the rows, from where
// listViewView and ListViewDrawnColors read them. The lock is dropped around each notification, so
// the list may change between any two steps.
void paint(HWND hwnd)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.dwDrawStage = CDDS_PREPAINT;
    draw.nmcd.hdc = dc;
    GetClientRect(hwnd, &draw.nmcd.rc);
    draw.clrText = LISTVIEW_TEXT_COLOR;
    draw.clrTextBk = LISTVIEW_TEXTBK_COLOR;
    // The answer to this first stage decides whether the parent is asked about single rows.
    const LRESULT wanted = notifyParent(hwnd, draw.nmcd.hdr, NM_CUSTOMDRAW);
    int first, count;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ListState& l = *findList(hwnd);
        clampScroll(hwnd, l);
        // The rows in view (and one partly shown below them).
        first = l.top;
        count = std::min(static_cast<int>(l.rows.size()), l.top + layoutOf(hwnd, l).page + 1);
    }
    for (int i = first; i < count; ++i)
    {
        NMLVCUSTOMDRAW item{};
        item.nmcd.hdc = dc;
        item.clrText = LISTVIEW_TEXT_COLOR;
        item.clrTextBk = LISTVIEW_TEXTBK_COLOR;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            const ListState& l = *findList(hwnd);
            // The parent may have deleted rows since the range was worked out, so the index is
            // checked each time the lock is taken again.
            if (!validItem(l, i))
                break;
            itemRect(hwnd, l, i, 0, LVIR_BOUNDS, &item.nmcd.rc);
            item.nmcd.lItemlParam = l.rows[static_cast<size_t>(i)].param;
        }
        item.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i);
        if (wanted & CDRF_NOTIFYITEMDRAW)
        {
            item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
            // The parent may write new colours into the item record during this call. If it does
            // not, or is not asked, the defaults set above remain and replace any earlier colours
            // of the row.
            notifyParent(hwnd, item.nmcd.hdr, NM_CUSTOMDRAW);
        }
        std::lock_guard<std::mutex> guard(g_lock);
        ListState& l = *findList(hwnd);
        if (!validItem(l, i))
            break;
        Row& r = l.rows[static_cast<size_t>(i)];
        // Colours the parent changed are drawn anew.
        if (!r.drawn || r.colors.text != item.clrText || r.colors.textBk != item.clrTextBk)
            platform_win::detail::layerDrawingChanged();
        // Set after the comparison above, which treats a row painted for the first time as a
        // change even if its colours are the defaults.
        r.drawn = true;
        r.colors = {item.clrText, item.clrTextBk};
    }
    EndPaint(hwnd, &ps);
}

// A merge sort of the positions by the caller's comparison, which runs with
// no lock held and may read the list; equal items keep their order, and a
// comparison that is not a consistent order still gives a permutation.
template <class Compare> std::vector<size_t> sortedOrder(size_t count, Compare compare)
{
    std::vector<size_t> order(count), scratch(count);
    for (size_t i = 0; i < count; ++i)
        order[i] = i;
    // Runs of 1, 2, 4 and so on are merged pairwise. For the keys 3, 1, 2 the first round gives
    // the positions 1, 0, 2 and the second 1, 2, 0, which reads 1, 2, 3.
    for (size_t width = 1; width < count; width *= 2)
    {
        for (size_t lo = 0; lo < count; lo += 2 * width)
        {
            const size_t mid = std::min(lo + width, count), hi = std::min(lo + 2 * width, count);
            size_t a = lo, b = mid, out = lo;
            // The right run is taken only when strictly smaller, which is what keeps equal items
            // in order.
            while (a < mid && b < hi)
                scratch[out++] = compare(order[b], order[a]) < 0 ? order[b++] : order[a++];
            // A last run without a partner is copied through these loops too, so scratch holds
            // every position before the swap.
            while (a < mid)
                scratch[out++] = order[a++];
            while (b < hi)
                scratch[out++] = order[b++];
        }
        order.swap(scratch);
    }
    return order;
}

// Sorts in three steps: copy the parameters under the lock, find the order with the lock free,
// then move the rows under the lock. The comparison belongs to the caller and may send messages to
// this list, which would deadlock if the lock were held.
BOOL sortItems(HWND hwnd, bool byIndex, LPARAM sortParam, PFNLVCOMPARE compare)
{
    if (!compare)
        return FALSE;
    std::vector<LPARAM> params;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const Row& r : findList(hwnd)->rows)
            params.push_back(r.param);
    }
    std::vector<size_t> order =
        sortedOrder(params.size(),
                    [&](size_t a, size_t b)
                    {
                        // By index, the comparison gets positions from before the sort. They stay
                        // valid for reading items throughout, because no row moves until the whole
                        // order is known.
                        return byIndex ? compare(static_cast<LPARAM>(a), static_cast<LPARAM>(b), sortParam)
                                       : compare(params[a], params[b], sortParam);
                    });
    std::lock_guard<std::mutex> guard(g_lock);
    ListState& l = *findList(hwnd);
    // The comparison changed the rows: the order found no longer fits them.
    if (l.rows.size() != order.size())
        return FALSE;
    std::vector<Row> sorted;
    sorted.reserve(order.size());
    // Each position occurs exactly once in the order, so no row is moved from twice.
    for (size_t i : order)
        sorted.push_back(std::move(l.rows[i]));
    l.rows.swap(sorted);
    return TRUE;
}

// The fields the column record's mask names.
void applyColumn(Column& col, const LVCOLUMNA& c)
{
    // A null text clears the title. Fields the mask does not name keep their old value, which lets
    // LVM_SETCOLUMNA change just one of them.
    if (c.mask & LVCF_TEXT)
        col.text = c.pszText ? c.pszText : "";
    if (c.mask & LVCF_WIDTH)
        col.width = std::max(0, c.cx);
    if (c.mask & LVCF_FMT)
        col.fmt = c.fmt;
}

LRESULT insertColumn(ListState& l, int at, const LVCOLUMNA* c)
{
    if (!c)
        return -1;
    // Positions past the end append, and negative ones insert at the front; the position really
    // used is returned.
    at = std::clamp(at, 0, static_cast<int>(l.columns.size()));
    Column col;
    applyColumn(col, *c);
    l.columns.insert(l.columns.begin() + at, col);
    // Keeps the texts under their columns: a row with texts a, b gets a, empty, b when a column
    // goes in at 1. Rows with no text at or after that position need nothing, as missing texts
    // read as empty.
    for (Row& r : l.rows)
        if (static_cast<int>(r.texts.size()) > at)
            r.texts.insert(r.texts.begin() + at, std::string());
    return at;
}

BOOL getColumn(const ListState& l, int index, LVCOLUMNA* c)
{
    if (!c || index < 0 || index >= static_cast<int>(l.columns.size()))
        return FALSE;
    const Column& col = l.columns[static_cast<size_t>(index)];
    if (c->mask & LVCF_FMT)
        c->fmt = col.fmt;
    if (c->mask & LVCF_WIDTH)
        c->cx = col.width;
    if (c->mask & LVCF_TEXT)
        copyBounded(col.text, c->pszText, c->cchTextMax);
    // Columns store no sub-item number of their own; it is always their current position.
    if (c->mask & LVCF_SUBITEM)
        c->iSubItem = index;
    return TRUE;
}

// Sets a text of a row; sub-items beyond the columns do not exist.
BOOL setText(ListState& l, int item, int subItem, const char* text)
{
    if (!validItem(l, item) || subItem < 0 || (subItem > 0 && subItem >= static_cast<int>(l.columns.size())))
        return FALSE;
    Row& r = l.rows[static_cast<size_t>(item)];
    // Rows hold only as many texts as were set, so setting sub-item 3 on a row with one text first
    // adds empty ones up to it.
    if (static_cast<int>(r.texts.size()) <= subItem)
        r.texts.resize(static_cast<size_t>(subItem) + 1);
    r.texts[static_cast<size_t>(subItem)] = text ? text : "";
    return TRUE;
}

int getText(const ListState& l, int item, LVITEMA* it)
{
    if (!it)
        return 0;
    if (!validItem(l, item) || it->iSubItem < 0)
    {
        // The caller's buffer is ended even for an item that does not exist, so it never keeps an
        // older text.
        copyBounded(std::string(), it->pszText, it->cchTextMax);
        return 0;
    }
    const Row& r = l.rows[static_cast<size_t>(item)];
    const size_t sub = static_cast<size_t>(it->iSubItem);
    // A text that was never set reads as empty. The result is the number of bytes copied, which is
    // less than the text's length when the buffer was too small.
    return copyBounded(sub < r.texts.size() ? r.texts[sub] : std::string(), it->pszText, it->cchTextMax);
}
} // namespace

namespace platform_win::detail
{
// Runs in stages: shared control messages first, then input, painting and sorting, which take the
// lock themselves because they call out to the parent or the caller, and last the LVM messages,
// answered under one lock. A new message that notifies someone belongs in the first switch, not
// the last.
LRESULT listViewProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    // Gets the mutex and the table, and must therefore be called with g_lock free.
    if (commonControlMessage(hwnd, msg, wParam, lParam, g_lock, g_lists, answer))
        return answer;
    switch (msg)
    {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
        mouseNotification(hwnd, msg, wParam, lParam);
        return 0;
    case WM_KEYDOWN:
        keyDown(hwnd, wParam);
        return 0;
    case WM_MOUSEWHEEL:
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            ListState& l = *findList(hwnd);
            // One notch is 120 and moves three rows; turning the wheel away from the user is
            // positive and lowers the top row. The cast to short keeps the sign of the high word.
            l.top -= 3 * (static_cast<short>(HIWORD(wParam)) / 120);
            clampScroll(hwnd, l);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SIZE:
        // A new size may leave the scroll positions out of range; paint clamps them before it uses
        // them.
        InvalidateRect(hwnd, nullptr, TRUE);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_PAINT:
        paint(hwnd);
        return 0;
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX:
    {
        const LRESULT sorted = sortItems(hwnd, msg == LVM_SORTITEMSEX, static_cast<LPARAM>(wParam),
                                         reinterpret_cast<PFNLVCOMPARE>(lParam));
        InvalidateRect(hwnd, nullptr, TRUE);
        return sorted;
    }
    default:
        break;
    }
    // Messages outside the list view's own range are not for the table below and get the default
    // handling.
    if (msg < LVM_FIRST || msg > LVM_FIRST + 0xFF)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    // Whatever a message changes is drawn anew; reads change nothing drawn.
    switch (msg)
    {
    // A new message that only reads has to be added here, or each query would cause a repaint.
    // InvalidateRect is called before the lock is taken.
    case LVM_GETITEMCOUNT:
    case LVM_GETITEMA:
    case LVM_GETITEMTEXTA:
    case LVM_GETCOLUMNA:
    case LVM_GETCOLUMNWIDTH:
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
    case LVM_GETITEMRECT:
    case LVM_GETSUBITEMRECT:
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
    case LVM_GETITEMSTATE:
    case LVM_GETNEXTITEM:
    case LVM_GETTOPINDEX:
    case LVM_GETCOUNTPERPAGE:
        break;
    default:
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    }

    const int index = static_cast<int>(wParam);
    std::lock_guard<std::mutex> guard(g_lock);
    ListState& l = *findList(hwnd);
    switch (msg)
    {
    case LVM_GETITEMCOUNT:
        return static_cast<LRESULT>(l.rows.size());
    case LVM_INSERTITEMA:
    {
        const auto* it = reinterpret_cast<const LVITEMA*>(lParam);
        if (!it || it->iSubItem != 0)
            return -1;
        // An index past the end appends, so callers may pass a very large one to add a row last;
        // the index returned is the real one.
        const int at = std::clamp(it->iItem, 0, static_cast<int>(l.rows.size()));
        Row r;
        if (it->mask & LVIF_TEXT)
            r.texts.push_back(it->pszText ? it->pszText : "");
        if (it->mask & LVIF_PARAM)
            r.param = it->lParam;
        l.rows.insert(l.rows.begin() + at, std::move(r));
        return at;
    }
    case LVM_SETITEMA:
    {
        auto* it = reinterpret_cast<LVITEMA*>(lParam);
        if (!it || !validItem(l, it->iItem))
            return FALSE;
        // The text comes first: if its sub-item does not exist, the call fails before the
        // parameter or the state is touched.
        if ((it->mask & LVIF_TEXT) && !setText(l, it->iItem, it->iSubItem, it->pszText))
            return FALSE;
        // The parameter belongs to the whole row, so it is ignored when the record names another
        // sub-item.
        if ((it->mask & LVIF_PARAM) && it->iSubItem == 0)
            l.rows[static_cast<size_t>(it->iItem)].param = it->lParam;
        if (it->mask & LVIF_STATE)
        {
            UINT& st = l.rows[static_cast<size_t>(it->iItem)].state;
            // Only bits in stateMask change: a focused row given the selected bit in both state
            // and mask ends up focused and selected.
            st = (st & ~it->stateMask) | (it->state & it->stateMask);
        }
        return TRUE;
    }
    case LVM_GETITEMA:
    {
        auto* it = reinterpret_cast<LVITEMA*>(lParam);
        if (!it || !validItem(l, it->iItem))
            return FALSE;
        if (it->mask & LVIF_TEXT)
            getText(l, it->iItem, it);
        if (it->mask & LVIF_PARAM)
            it->lParam = l.rows[static_cast<size_t>(it->iItem)].param;
        if (it->mask & LVIF_STATE)
            it->state = l.rows[static_cast<size_t>(it->iItem)].state & it->stateMask;
        return TRUE;
    }
    case LVM_SETITEMTEXTA:
    {
        const auto* it = reinterpret_cast<const LVITEMA*>(lParam);
        return it ? setText(l, index, it->iSubItem, it->pszText) : FALSE;
    }
    case LVM_GETITEMTEXTA:
        return getText(l, index, reinterpret_cast<LVITEMA*>(lParam));
    case LVM_DELETEITEM:
        if (!validItem(l, index))
            return FALSE;
        l.rows.erase(l.rows.begin() + index);
        // With fewer rows the old top may lie past the last full page.
        clampScroll(hwnd, l);
        return TRUE;
    case LVM_DELETEALLITEMS:
        l.rows.clear();
        l.top = 0;
        return TRUE;
    case LVM_SETITEMSTATE:
    {
        const auto* it = reinterpret_cast<const LVITEMA*>(lParam);
        // Index -1 is allowed and stands for all rows; anything lower, or past the end, fails.
        if (!it || index < -1 || index >= static_cast<int>(l.rows.size()))
            return FALSE;
        for (size_t i = 0; i < l.rows.size(); ++i)
            if (index == -1 || static_cast<int>(i) == index)
                l.rows[i].state = (l.rows[i].state & ~it->stateMask) | (it->state & it->stateMask);
        return TRUE;
    }
    case LVM_GETITEMSTATE:
        return validItem(l, index) ? l.rows[static_cast<size_t>(index)].state & static_cast<UINT>(lParam) : 0;
    case LVM_GETNEXTITEM:
    {
        const UINT want = static_cast<UINT>(lParam) & (LVNI_SELECTED | LVNI_FOCUSED);
        // The search starts after the given index, so -1 starts at row 0 and passing each result
        // back in walks through all matches. With both flags wanted a row must have both; with
        // neither, the next row is returned.
        for (int i = std::max(0, index + 1); i < static_cast<int>(l.rows.size()); ++i)
            if (!want || (l.rows[static_cast<size_t>(i)].state & want) == want)
                return i;
        return -1;
    }
    case LVM_ENSUREVISIBLE:
    {
        if (!validItem(l, index))
            return FALSE;
        const int page = layoutOf(hwnd, l).page;
        if (index < l.top)
            l.top = index;
        else if (index >= l.top + page)
            l.top = index - page + 1;
        clampScroll(hwnd, l);
        return TRUE;
    }
    case LVM_SCROLL:
    {
        l.scrollX += static_cast<int>(wParam);
        // The vertical distance comes in pixels but the list scrolls by whole rows, so the
        // division drops any part of a row.
        l.top += static_cast<int>(lParam) / LISTVIEW_ROW_HEIGHT;
        clampScroll(hwnd, l);
        return TRUE;
    }
    case LVM_GETTOPINDEX:
        return l.top;
    case LVM_GETCOUNTPERPAGE:
        return layoutOf(hwnd, l).page;
    case LVM_INSERTCOLUMNA:
        return insertColumn(l, index, reinterpret_cast<const LVCOLUMNA*>(lParam));
    case LVM_DELETECOLUMN:
        if (index < 0 || index >= static_cast<int>(l.columns.size()))
            return FALSE;
        l.columns.erase(l.columns.begin() + index);
        // The reverse of insertColumn: each row loses its text for this column, so the later texts
        // stay under their own columns.
        for (Row& r : l.rows)
            if (static_cast<int>(r.texts.size()) > index)
                r.texts.erase(r.texts.begin() + index);
        return TRUE;
    case LVM_GETCOLUMNA:
        return getColumn(l, index, reinterpret_cast<LVCOLUMNA*>(lParam));
    case LVM_SETCOLUMNA:
    {
        const auto* c = reinterpret_cast<const LVCOLUMNA*>(lParam);
        if (!c || index < 0 || index >= static_cast<int>(l.columns.size()))
            return FALSE;
        applyColumn(l.columns[static_cast<size_t>(index)], *c);
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        return index >= 0 && index < static_cast<int>(l.columns.size())
                   ? l.columns[static_cast<size_t>(index)].width
                   : 0;
    case LVM_SETCOLUMNWIDTH:
        if (index < 0 || index >= static_cast<int>(l.columns.size()))
            return FALSE;
        l.columns[static_cast<size_t>(index)].width =
            std::max(0, static_cast<int>(static_cast<short>(LOWORD(lParam))));
        return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
    {
        const DWORD old = l.exStyle;
        // A mask of 0 means all bits are replaced. Otherwise, with old style 0x1, mask 0x20 and
        // new value 0x30, the result is 0x21. The old style is returned.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        l.exStyle = (l.exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return l.exStyle;
    case LVM_GETITEMRECT:
    {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // The rectangle is input as well as output: left holds the wanted part on entry. It is
        // passed by value, so overwriting the rectangle does not disturb it.
        return r && itemRect(hwnd, l, index, 0, r->left, r) ? TRUE : FALSE;
    }
    case LVM_GETSUBITEMRECT:
    {
        auto* r = reinterpret_cast<RECT*>(lParam);
        // Here top holds the sub-item number on entry and left the part.
        return r && itemRect(hwnd, l, index, r->top, r->left, r) ? TRUE : FALSE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
    {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        const Hit h = hitTest(hwnd, l, info->pt);
        info->flags = h.flags;
        info->iItem = h.item;
        // The plain hit test leaves iSubItem untouched; the sub-item variant always sets it, to -1
        // when no item was hit.
        if (msg == LVM_SUBITEMHITTEST)
            info->iSubItem = h.item >= 0 ? h.column : -1;
        return h.item;
    }
    default:
        return 0;
    }
}
} // namespace platform_win::detail

// Tells which colours the last paint settled for a row. False means the window has no list, the
// row does not exist or it was never painted, and out is then left alone.
bool platform_win::ListViewDrawnColors(HWND list, int row, ListViewRowColors* out)
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Uses find, so asking about an unknown window does not create a list for it.
    auto it = g_lists.find(list);
    if (it == g_lists.end() || !validItem(it->second, row))
        return false;
    const Row& r = it->second.rows[static_cast<size_t>(row)];
    if (r.drawn && out)
        *out = r.colors;
    return r.drawn;
}

namespace platform_win::detail
{
// Copies what is needed to draw the list, so the caller can work without g_lock. It sends no
// notifications; row colours are those paint stored earlier.
bool listViewView(HWND hwnd, ListViewView* out)
{
    ListViewView v;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_lists.find(hwnd);
        if (it == g_lists.end())
            return false;
        ListState& l = it->second;
        clampScroll(hwnd, l);
        const Layout y = layoutOf(hwnd, l);
        for (const Column& c : l.columns)
            v.columns.push_back({c.text, c.width, c.fmt});
        v.rowCount = static_cast<int>(l.rows.size());
        v.top = l.top;
        v.scrollX = l.scrollX;
        v.exStyle = l.exStyle;
        // The first entry of v.rows is row v.top, not row 0. As in paint, one row beyond the page
        // is included for the part shown at the bottom.
        for (int i = l.top; i < std::min(v.rowCount, l.top + y.page + 1); ++i)
        {
            const Row& r = l.rows[size_t(i)];
            ListRowView row;
            row.texts = r.texts;
            row.text = r.drawn ? r.colors.text : LISTVIEW_TEXT_COLOR;
            row.textBk = r.drawn ? r.colors.textBk : LISTVIEW_TEXTBK_COLOR;
            row.selected = (r.state & LVIS_SELECTED) != 0;
            row.focused = (r.state & LVIS_FOCUSED) != 0;
            v.rows.push_back(std::move(row));
        }
        if (l.clickedColumn >= 0)
        {
            v.sortColumn = l.clickedColumn;
            // The first click on a header shows as ascending, the second as descending. With no
            // header clicked yet, both sort fields keep their defaults.
            v.sortAscending = !l.clickedAgain;
        }
    }
    // Written only after the lock is released; a null out still reports whether the window has a
    // list.
    if (out)
        *out = std::move(v);
    return true;
}
} // namespace platform_win::detail
