// The built-in button: check state, the press a user makes with the mouse
// or the space bar, the click it tells its parent; the dialog calls on it.
#include <mutex>
#include <set>

#include "ctlview.h"
#include "wincontrols.h"
#include "wininput.h"
#include "winstate.h"

namespace
{
// Buttons held down (by the mouse: with the capture; by the space bar).
std::mutex g_lock;
// Holds only the pressed state. Check marks live in the window records under the state lock, and
// the two locks are never held together here.
std::set<HWND> g_pushed;

void setPushed(HWND hwnd, bool pushed)
{
    bool was;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        was = g_pushed.count(hwnd) != 0;
        if (pushed)
            g_pushed.insert(hwnd);
        else
            g_pushed.erase(hwnd);
    }
    // Repaints only on a change, so dragging within a held button causes no redraws.
    if (was != pushed)
        InvalidateRect(hwnd, nullptr, TRUE);
}

bool pushed(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_pushed.count(hwnd) != 0;
}

// The click: an automatic check box flips, an automatic radio button is
// checked (its siblings of the group unchecked), and the parent is told.
void click(HWND hwnd)
{
    using namespace platform_win::detail;
    // Gathered under the state lock and used after its release, since the parent's WM_COMMAND
    // handler may call back into code that takes that lock.
    HWND parent = nullptr;
    LONG_PTR id = 0;
    std::vector<HWND> uncheck;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        if (!w)
            return;
        // The type is one value within the mask, not a set of flags, so it is compared whole.
        // Types other than the two automatic ones keep their check state, and the parent is only
        // notified.
        LONG type = w->style & BS_TYPEMASK;
        if (type == BS_AUTOCHECKBOX)
            w->check = w->check ? 0 : 1;
        else if (type == BS_AUTORADIOBUTTON)
        {
            w->check = 1;
            // The siblings cleared are the parent's other children of the same class that are
            // automatic radio buttons too.
            if (WindowRec* p = findLocked(w->parent))
                for (HWND c : p->children)
                    if (WindowRec* sib = findLocked(c); sib && c != hwnd && sib->cls == w->cls &&
                                                        (sib->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    {
                        sib->check = 0;
                        uncheck.push_back(c);
                    }
        }
        parent = w->parent;
        id = w->id;
    }
    InvalidateRect(hwnd, nullptr, TRUE);
    for (HWND c : uncheck)
        InvalidateRect(c, nullptr, TRUE);
    if (parent)
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
}

bool inside(HWND hwnd, LPARAM lParam)
{
    RECT r{};
    GetClientRect(hwnd, &r);
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    // Right and bottom are outside: a button 80 wide accepts x from 0 to 79. With the capture
    // held, coordinates can also be negative.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}
} // namespace

namespace platform_win::detail
{
LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case BM_GETCHECK:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        return w ? w->check : 0;
    }
    case BM_SETCHECK:
    {
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            // Set by the program, the state is stored as given and the parent is not told.
            if (WindowRec* w = findLocked(hwnd))
                w->check = static_cast<UINT>(wParam);
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        click(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and must count as a press, or
    // every other click would be lost.
    case WM_LBUTTONDBLCLK:
        if (GetFocus() != hwnd)
            SetFocus(hwnd);
        // With the capture, the release arrives here even when the pointer has left the button.
        SetCapture(hwnd);
        setPushed(hwnd, true);
        return 0;
    case WM_MOUSEMOVE:
        // Held down, the button shows pressed only while the pointer is over it.
        if (GetCapture() == hwnd)
            setPushed(hwnd, inside(hwnd, lParam));
        return 0;
    case WM_LBUTTONUP:
    {
        // Read first, because setPushed clears it, and so does the WM_CAPTURECHANGED that
        // ReleaseCapture sends.
        const bool wasPushed = pushed(hwnd);
        setPushed(hwnd, false);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (wasPushed && inside(hwnd, lParam))
            click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the press without a click.
        setPushed(hwnd, false);
        return 0;
    case WM_KEYDOWN:
        // Bit 30 is set when the key was already down, so auto-repeat does not press again.
        if (wParam == VK_SPACE && !(lParam & (1 << 30)))
            setPushed(hwnd, true);
        return 0;
    case WM_KEYUP:
        // Clicks only if the press is still held: a space pressed elsewhere, or cut short by
        // losing the focus, does nothing.
        if (wParam == VK_SPACE && pushed(hwnd))
        {
            setPushed(hwnd, false);
            click(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (msg == WM_KILLFOCUS)
            setPushed(hwnd, false);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT:
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, TRUE);
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    case WM_SETFONT:
    case WM_GETFONT:
        return controlFontMessage(hwnd, msg, wParam, lParam);
    case WM_NCDESTROY:
        forgetControlFont(hwnd);
        {
            // Window handles can be reused, and a later button must not start out pressed.
            std::lock_guard<std::mutex> guard(g_lock);
            g_pushed.erase(hwnd);
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

bool buttonPushed(HWND hwnd)
{
    return pushed(hwnd);
}
} // namespace platform_win::detail

using namespace platform_win::detail;

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    // A control that is not there counts as unchecked.
    return button ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND button = GetDlgItem(dialog, id);
    if (!button)
        return FALSE;
    SendMessageA(button, BM_SETCHECK, check, 0);
    return TRUE;
}

void InitCommonControls() {}
