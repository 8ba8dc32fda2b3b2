// The combo box as a drop-down list: entries, the sorted insertion, the
// selection, the window text that follows the selection, and the drop list
// a click opens (drawn below the box by the layer; the box keeps the mouse
// while it is open).
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ctlview.h"
#include "wincombobox.h"
#include "wininput.h"
#include "winnotify.h"
#include "winstate.h"

namespace
{
// Keeps the entries, selection and drop list state of each combo box in g_combos and changes them
// as messages arrive. comboBoxProc handles the CB_ messages itself and passes user input to mouse
// and keyDown, which open or close the list, move the mark or the selection, and tell the parent
// of a changed choice. Program messages change the selection without telling the parent. g_lock
// guards the state and is released before calls that can send messages back into comboBoxProc,
// such as SetCapture or SendMessageA; values needed afterwards are copied out first. comboView
// hands the state to other code.
struct ComboState
{
    std::vector<std::string> entries;
    // Index of the selected entry, -1 for none. Insertions and deletions shift it so that it stays
    // on the same entry.
    int current = -1;
    bool dropped = false;
    // The entry marked in the open list, which Enter takes; -1 when none is marked.
    int hot = -1;
    // Index of the first entry in view.
    int top = 0;
};

// The drop list: at most this many entries in view, each one kComboItem high.
constexpr int kComboVisible = 8;

std::mutex g_lock;
// Looked up with operator[], so a window gets its default state on first use.
std::map<HWND, ComboState> g_combos;

unsigned char folded(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// ASCII letters without case, every other byte by its value.
int compareNoCase(const std::string& a, const std::string& b)
{
    // Bytes are compared as unsigned, so those from 0x80 up sort after ASCII. If one text begins
    // the other, the shorter comes first: "Ab" before "abc".
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char x = folded(static_cast<unsigned char>(a[i]));
        const unsigned char y = folded(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The window text follows the selection; set with no lock held.
void showSelection(HWND hwnd)
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const ComboState& c = g_combos[hwnd];
        if (c.current >= 0)
            text = c.entries[static_cast<size_t>(c.current)];
    }
    // Calls the default procedure directly, so the text is stored without passing through
    // comboBoxProc. With no selection the text is cleared.
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The send is synchronous and the parent may query the box from its handler, so g_lock must be
// free here.
void tellParent(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

void closeDrop(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        // ReleaseCapture below sends WM_CAPTURECHANGED, which leads back here. With dropped
        // already false, that second call ends at this test.
        if (!c.dropped)
            return;
        c.dropped = false;
        c.hot = -1;
    }
    // Capture that has already passed to another window is left alone.
    if (GetCapture() == hwnd)
        ReleaseCapture();
    platform_win::detail::layerDrawingChanged();
    InvalidateRect(hwnd, nullptr, TRUE);
}

void openDrop(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        c.dropped = true;
        c.hot = c.current;
        const int count = static_cast<int>(c.entries.size());
        // Puts the selection near the middle of the view without scrolling past either end. With
        // 20 entries, a current of 10 gives top 6 and a current of 18 gives 14, cut to 12. No
        // selection, or a list that fits, gives 0.
        c.top = std::clamp(c.current - kComboVisible / 2, 0, std::max(0, count - kComboVisible));
    }
    // The list lies outside the box's client area, so only the capture brings clicks on it here.
    SetCapture(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The entry of the drop list under a point of the box's client area; -1
// outside the list.
int dropEntryAt(HWND hwnd, const ComboState& c, POINT pt)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    // The list starts at the lower edge of the box, so y is 0 on its first row. With top 3, a
    // point in the third visible row gives 3 + 2 = 5.
    const int y = pt.y - r.bottom;
    const int shown = std::min(kComboVisible, static_cast<int>(c.entries.size()));
    if (pt.x < 0 || pt.x >= r.right || y < 0 || y >= shown * platform_win::detail::kComboItem)
        return -1;
    return c.top + y / platform_win::detail::kComboItem;
}

void select(HWND hwnd, int index);

void mouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    bool dropped;
    int at;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        dropped = c.dropped;
        // For the wheel, lParam holds screen coordinates, so the result means nothing then and is
        // not used.
        at = dropEntryAt(hwnd, c, pt);
        if (msg == WM_MOUSEWHEEL && dropped)
        {
            const int count = static_cast<int>(c.entries.size());
            // The wheel delta is signed, 120 to a notch: +120 scrolls one entry up, -240 two down,
            // and less than a notch in one message does nothing.
            c.top = std::clamp(c.top - static_cast<short>(HIWORD(wParam)) / 120, 0,
                               std::max(0, count - kComboVisible));
        }
        else if (msg == WM_MOUSEMOVE && dropped && at >= 0 && at != c.hot)
            c.hot = at;
        else if (msg == WM_MOUSEMOVE || msg == WM_MOUSEWHEEL)
            return;
    }
    // Only a wheel turn on the open list or a newly marked entry gets here; other moves have
    // returned above.
    if (msg == WM_MOUSEMOVE || msg == WM_MOUSEWHEEL)
    {
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // A press opens the list (or, open, closes it when it is not on an
    // entry); the release on an entry takes it, so that no window under
    // the list sees a release.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK)
    {
        if (!dropped)
        {
            if (GetFocus() != hwnd)
                SetFocus(hwnd);
            openDrop(hwnd);
        }
        else if (at < 0)
            closeDrop(hwnd);
        return;
    }
    // Over the box itself at is -1, so the release that ends the opening click leaves the list
    // open.
    if (msg == WM_LBUTTONUP && dropped && at >= 0)
    {
        // Closed first, so that the parent hears of the choice with the list shut and the capture
        // released.
        closeDrop(hwnd);
        select(hwnd, at);
    }
}

// The user's choice of an entry: the parent hears of a change.
void select(HWND hwnd, int index)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        // The lock was free since the caller found the index, so the range is tested again. This
        // also turns away the -1 that Enter passes when no entry is marked.
        if (index < 0 || index >= static_cast<int>(c.entries.size()))
            return;
        changed = c.current != index;
        c.current = index;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    if (!changed)
        return;
    // The text is set before the notice, so that a parent reading it in its handler gets the new
    // choice.
    showSelection(hwnd);
    tellParent(hwnd, CBN_SELCHANGE);
}

// A key a user presses on the closed list: the selection moves and the
// parent hears of a change. On the open list the keys move the entry
// marked, Enter takes it and Escape closes the list.
void keyDown(HWND hwnd, WPARAM key)
{
    bool dropped;
    int hot;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        dropped = c.dropped;
        hot = c.hot;
        const int last = static_cast<int>(c.entries.size()) - 1;
        if (dropped && (key == VK_DOWN || key == VK_UP))
        {
            // With last 4, Down on 4 stays at 4; from an unmarked -1 both keys give 0.
            c.hot = std::clamp(key == VK_DOWN ? c.hot + 1 : c.hot - 1, 0, std::max(0, last));
            // Scrolls just far enough to show the mark: with top 0, moving to entry 8 gives top 1
            // and shows 1 to 8.
            if (c.hot < c.top)
                c.top = c.hot;
            else if (c.hot >= c.top + kComboVisible)
                c.top = c.hot - kComboVisible + 1;
        }
    }
    // An open list uses up every key, so the selection keys below work only on a closed one.
    if (dropped)
    {
        if (key == VK_RETURN)
        {
            closeDrop(hwnd);
            select(hwnd, hot);
        }
        else if (key == VK_ESCAPE)
            closeDrop(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // F4 or Alt+Down opens the list; GetKeyState is negative while the key is held.
    if (key == VK_F4 || (key == VK_DOWN && GetKeyState(VK_MENU) < 0))
    {
        openDrop(hwnd);
        return;
    }
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        const int last = static_cast<int>(c.entries.size()) - 1;
        // Without entries there is no valid index to move to; Home would otherwise select entry 0.
        if (last < 0)
            return;
        int next = c.current;
        switch (key)
        {
        case VK_DOWN:
            // From no selection (-1), Down gives entry 0, and so does Up below.
            next = c.current < last ? c.current + 1 : last;
            break;
        case VK_UP:
            next = c.current > 0 ? c.current - 1 : 0;
            break;
        case VK_HOME:
            next = 0;
            break;
        case VK_END:
            next = last;
            break;
        default:
            return;
        }
        changed = next != c.current;
        c.current = next;
    }
    if (!changed)
        return;
    InvalidateRect(hwnd, nullptr, TRUE);
    showSelection(hwnd);
    tellParent(hwnd, CBN_SELCHANGE);
}
} // namespace

namespace platform_win::detail
{
LRESULT comboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    // Messages answered by the shared handler never reach the switch.
    if (commonControlMessage(hwnd, msg, wParam, lParam, g_lock, g_combos, answer))
        return answer;
    // The cast lets a wParam of -1 arrive as -1, which appends on insertion and clears on
    // selection.
    const int index = static_cast<int>(wParam);
    switch (msg)
    {
    case CB_ADDSTRING:
    case CB_INSERTSTRING:
    {
        const std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        const bool sorted = (GetWindowLongA(hwnd, GWL_STYLE) & CBS_SORT) != 0;
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        const int size = static_cast<int>(c.entries.size());
        // CB_INSERTSTRING uses the given place, or the end if it is out of range, and ignores
        // CBS_SORT. A sorted add walks back from the end past greater entries: "banana" passes
        // "Cherry", stops at "Apple" and lands at 1. Equal entries keep the order they were added
        // in.
        int at = size;
        if (msg == CB_INSERTSTRING)
            at = index < 0 || index > size ? size : index;
        else if (sorted)
            while (at > 0 && compareNoCase(c.entries[static_cast<size_t>(at - 1)], text) > 0)
                --at;
        c.entries.insert(c.entries.begin() + at, text);
        // An insertion at or before the selected entry pushes it down: with current 2, inserting
        // at 1 makes it 3.
        if (c.current >= at)
            ++c.current;
        platform_win::detail::layerDrawingChanged();
        return at;
    }
    case CB_DELETESTRING:
    {
        LRESULT left;
        bool lostSelection = false;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            ComboState& c = g_combos[hwnd];
            if (index < 0 || index >= static_cast<int>(c.entries.size()))
                return CB_ERR;
            c.entries.erase(c.entries.begin() + index);
            // Deleting the selected entry leaves none selected; deleting one before it moves the
            // index down by one.
            if (c.current == index)
            {
                c.current = -1;
                lostSelection = true;
            }
            else if (c.current > index)
                --c.current;
            left = static_cast<LRESULT>(c.entries.size());
        }
        // Done outside the inner block, because showSelection takes g_lock itself.
        if (lostSelection)
            showSelection(hwnd);
        return left;
    }
    case CB_RESETCONTENT:
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            ComboState& c = g_combos[hwnd];
            c.entries.clear();
            c.current = -1;
        }
        showSelection(hwnd);
        return CB_OKAY;
    }
    case CB_SETCURSEL:
    {
        LRESULT result;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            ComboState& c = g_combos[hwnd];
            // An index out of range clears the selection and answers CB_ERR, even when -1 was
            // passed to clear it on purpose.
            if (index < 0 || index >= static_cast<int>(c.entries.size()))
            {
                c.current = -1;
                result = CB_ERR;
            }
            else
                result = c.current = index;
        }
        showSelection(hwnd);
        return result;
    }
    case CB_GETCURSEL:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_combos[hwnd].current;
    }
    case CB_GETCOUNT:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return static_cast<LRESULT>(g_combos[hwnd].entries.size());
    }
    case CB_GETLBTEXTLEN:
    case CB_GETLBTEXT:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const std::vector<std::string>& e = g_combos[hwnd].entries;
        if (index < 0 || index >= static_cast<int>(e.size()))
            return CB_ERR;
        // The copy includes the ending zero, so the caller's buffer needs one byte more than
        // CB_GETLBTEXTLEN reports.
        const std::string& text = e[static_cast<size_t>(index)];
        if (msg == CB_GETLBTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
        return static_cast<LRESULT>(text.size());
    }
    case CB_FINDSTRINGEXACT:
    {
        const std::string text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        std::lock_guard<std::mutex> guard(g_lock);
        const std::vector<std::string>& e = g_combos[hwnd].entries;
        const int size = static_cast<int>(e.size());
        // The search starts after the given entry and wraps round.
        const int start = index < -1 || index >= size ? -1 : index;
        for (int n = 1; n <= size; ++n)
        {
            // With 5 entries and start 3 the order is 4, 0, 1, 2, 3, so the given entry comes
            // last. A start of -1 gives 0 to 4.
            const int i = (start + n) % size;
            if (compareNoCase(e[static_cast<size_t>(i)], text) == 0)
                return i;
        }
        return CB_ERR;
    }
    case WM_CREATE:
    {
        // The height given is the room of the drop list: the window itself
        // is the box, so that it covers nothing below it.
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        const int box = platform_win::detail::lineHeight(platform_win::detail::controlFont(hwnd)) + 6;
        // If the line height is 16 the box is 22 high, and a window created 200 high shrinks to
        // that; one no higher than the box keeps its size.
        if (cs && cs->cy > box)
            SetWindowPos(hwnd, nullptr, 0, 0, cs->cx, box, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_KEYDOWN:
        keyDown(hwnd, wParam);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_MOUSEWHEEL:
        mouse(hwnd, msg, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
    case WM_KILLFOCUS:
        // Capture that passes to the box itself is no loss and must not close the list.
        if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lParam) == hwnd)
            return 0;
        closeDrop(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Only the field mapping is given here; a new ComboState field needs a line of its own to reach
// the view.
bool comboView(HWND hwnd, ComboView* out)
{
    return copyView(g_lock, g_combos, hwnd, out,
                    [](const ComboState& c, ComboView& v)
                    {
                        v.entries = c.entries;
                        v.current = c.current;
                        v.dropped = c.dropped;
                        v.hot = c.hot;
                        v.top = c.top;
                    });
}
} // namespace platform_win::detail
