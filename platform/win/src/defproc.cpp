// DefWindowProcA: what a window does with a message its procedure passes on.
#include <cstring>

#include "ctlview.h"
#include "imm.h"
#include "wincursor.h"
#include "wininput.h"
#include "winstate.h"

using namespace platform_win::detail;

namespace
{
// Carries out the default behaviour for window messages: storing the text, hit testing, choosing
// the cursor, activation, and the keyboard and mouse ways to a system command. Clicks on the frame
// and Alt keys do not act directly; they are sent as WM_SYSCOMMAND, so a window procedure can step
// in before systemCommand does the work. Window records are reached under the state lock, which is
// released before a message is sent, because calls such as SetCursor take the same non-recursive
// mutex.
HWND parentOf(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findLocked(hwnd);
    return w ? w->parent : nullptr;
}

HWND topLevelOf(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return topLevelOfLocked(hwnd);
}

// Passing both parameters on unchanged makes the question climb: a parent that also ends here asks
// its own parent first, so the outermost window has the first say. TRUE from an ancestor ends the
// search; FALSE hands the choice back down.
LRESULT setCursorFor(HWND hwnd, WPARAM wParam, LPARAM lParam)
{
    // The parent decides first; a message bubbled up from a child is the child's.
    if (HWND parent = parentOf(hwnd))
        if (SendMessageA(parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
    if (reinterpret_cast<HWND>(wParam) != hwnd)
        return FALSE;
    // Hit codes are signed: HTERROR (-2) arrives as 0xFFFE in the low word, and the cast to short
    // restores it.
    int hit = static_cast<short>(LOWORD(lParam));
    LPCSTR shape = IDC_ARROW;
    switch (hit)
    {
    case HTCLIENT:
    {
        HCURSOR classCursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(hwnd, GCLP_HCURSOR));
        // A class without a cursor leaves the current one alone, so a cursor the program set
        // itself stays.
        if (!classCursor)
            return FALSE;
        SetCursor(classCursor);
        return TRUE;
    }
    case HTLEFT:
    case HTRIGHT:
        shape = IDC_SIZEWE;
        break;
    case HTTOP:
    case HTBOTTOM:
        shape = IDC_SIZENS;
        break;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
        shape = IDC_SIZENWSE;
        break;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
        shape = IDC_SIZENESW;
        break;
    default:
        break;
    }
    SetCursor(LoadCursorA(nullptr, shape));
    return TRUE;
}

// Alt pressed and released with no other key between opens the menu bar.
thread_local bool t_altAlone = false;

LRESULT systemCommand(HWND hwnd, WPARAM command)
{
    // The low four bits of a system command are reserved for the system: 0xF032, for instance,
    // still means SC_MAXIMIZE (0xF030).
    switch (command & 0xFFF0)
    {
    case SC_CLOSE:
        SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case SC_MINIMIZE:
        ShowWindow(hwnd, SW_MINIMIZE);
        return 0;
    case SC_MAXIMIZE:
        ShowWindow(hwnd, SW_MAXIMIZE);
        return 0;
    case SC_RESTORE:
        ShowWindow(hwnd, SW_RESTORE);
        return 0;
    // SC_KEYMENU and SC_MOUSEMENU, sent from DefWindowProcA, end here without effect unless a
    // window procedure takes them first.
    default:
        return 0;
    }
}
} // namespace

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case WM_NCCREATE:
    {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // The name may be a resource number packed into the pointer, which must not be read as a
        // string.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            if (WindowRec* w = findLocked(hwnd))
                w->text = cs->lpszName;
        }
        // FALSE here would make the window's creation fail.
        return TRUE;
    }
    case WM_SETTEXT:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        if (!w)
            return FALSE;
        const char* text = reinterpret_cast<const char*>(lParam);
        w->text = text ? text : "";
        layerDrawingChanged();
        return TRUE;
    }
    case WM_GETTEXT:
    {
        char* buffer = reinterpret_cast<char*>(lParam);
        return GetWindowTextA(hwnd, buffer, static_cast<int>(wParam));
    }
    case WM_GETTEXTLENGTH:
        return GetWindowTextLengthA(hwnd);
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
    {
        // The BeginPaint and EndPaint pair validates the update region; without it WM_PAINT would
        // keep coming.
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        return GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND) ? 1 : 0;
    case WM_NCHITTEST:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        // The coordinates are extracted as signed values, so a point left of or above the screen
        // origin stays negative.
        return w ? hitTestLocked(*w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) : HTNOWHERE;
    }
    case WM_SETCURSOR:
        return setCursorFor(hwnd, wParam, lParam);
    case WM_MOUSEACTIVATE:
    {
        if (HWND parent = parentOf(hwnd))
            if (LRESULT answer = SendMessageA(parent, WM_MOUSEACTIVATE, wParam, lParam))
                return answer;
        return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        // A nonzero high word means the window is minimized, and then it takes no focus.
        if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam))
        {
            HWND focus = GetFocus();
            // Focus already on the window or one of its children is kept, so a control chosen
            // earlier does not lose it.
            if (focus != hwnd && !IsChild(hwnd, focus))
                SetFocus(hwnd);
        }
        return 0;
    case WM_SYSCOMMAND:
        return systemCommand(hwnd, wParam);
    case WM_NCLBUTTONUP:
        switch (static_cast<int>(wParam))
        {
        case HTCLOSE:
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            break;
        case HTMINBUTTON:
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
            break;
        case HTMAXBUTTON:
            SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
            break;
        default:
            break;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTSYSMENU)
            SendMessageA(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (GetWindowLongA(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
            SendMessageA(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == VK_MENU)
        {
            // Bit 30 is set when the key was already down. Auto-repeat of a held Alt therefore
            // cannot arm the flag again after another key has cleared it.
            if (!(lParam & (1 << 30)))
                t_altAlone = true;
            return 0;
        }
        t_altAlone = false;
        // Alt+F4 closes the top-level window.
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            SendMessageA(topLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_KEYDOWN:
        t_altAlone = false;
        return 0;
    case WM_IME_COMPOSITION:
        imeDefaultComposition(hwnd, lParam);
        return 0;
    case WM_SYSKEYUP:
        if (wParam == VK_MENU && t_altAlone)
        {
            t_altAlone = false;
            SendMessageA(topLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, 0);
        }
        return 0;
    case WM_SYSCHAR:
        // Alt and a letter ask the menu bar for that letter.
        if (wParam != VK_RETURN && wParam != VK_ESCAPE)
            SendMessageA(topLevelOf(hwnd), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam));
        return 0;
    default:
        return 0;
    }
}
