// The combo box as a drop-down list: entries, the sorted insertion, the
// selection, and the window text that follows the selection.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "wincombobox.h"
#include "wininput.h"
#include "winnotify.h"
#include "winstate.h"

namespace
{
struct ComboState
{
    std::vector<std::string> entries;
    int current = -1;
};

std::mutex g_lock;
std::map<HWND, ComboState> g_combos;

unsigned char folded(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// ASCII letters without case, every other byte by its value.
int compareNoCase(const std::string& a, const std::string& b)
{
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
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void tellParent(HWND hwnd, WORD code)
{
    if (HWND parent = GetParent(hwnd))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code),
                     reinterpret_cast<LPARAM>(hwnd));
}

// A key a user presses on the closed list: the selection moves and the
// parent hears of a change.
void keyDown(HWND hwnd, WPARAM key)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ComboState& c = g_combos[hwnd];
        const int last = static_cast<int>(c.entries.size()) - 1;
        if (last < 0)
            return;
        int next = c.current;
        switch (key)
        {
        case VK_DOWN:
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
    showSelection(hwnd);
    tellParent(hwnd, CBN_SELCHANGE);
}
} // namespace

namespace platform_win::detail
{
LRESULT comboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    if (commonControlMessage(hwnd, msg, wParam, lParam, g_lock, g_combos, answer))
        return answer;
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
        int at = size;
        if (msg == CB_INSERTSTRING)
            at = index < 0 || index > size ? size : index;
        else if (sorted)
            while (at > 0 && compareNoCase(c.entries[static_cast<size_t>(at - 1)], text) > 0)
                --at;
        c.entries.insert(c.entries.begin() + at, text);
        if (c.current >= at)
            ++c.current;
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
            if (c.current == index)
            {
                c.current = -1;
                lostSelection = true;
            }
            else if (c.current > index)
                --c.current;
            left = static_cast<LRESULT>(c.entries.size());
        }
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
            const int i = (start + n) % size;
            if (compareNoCase(e[static_cast<size_t>(i)], text) == 0)
                return i;
        }
        return CB_ERR;
    }
    case WM_KEYDOWN:
        keyDown(hwnd, wParam);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace platform_win::detail
