// Dialogs from registered templates, their keyboard navigation, and the
// list-box control's entries.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ctlview.h"
#include "wincombobox.h"
#include "wincontrols.h"
#include "windialog.h"
#include "wininput.h"
#include "winmsgbox.h"
#include "winnotify.h"
#include "winerror.h"
#include "winmessage.h"
#include "winstate.h"
#include "winwindow.h"

namespace
{
// Creates dialogs from registered templates, handles Tab, Enter and Escape in them, and keeps the
// contents of list boxes. CreateDialogParamA looks a template up, creates the hidden dialog
// window, records its procedure, adds the controls, sends WM_INITDIALOG and then shows it;
// dialogProc passes messages on to the recorded procedure. listBoxProc edits a list box's record
// and listBoxView copies it out. One mutex guards the three maps; it is not recursive, so it is
// let go before a dialog procedure is called, a window created or a message sent.
struct ControlState
{
    // List boxes.
    std::vector<std::string> entries;
    // Index into entries, or -1 when nothing is selected.
    int current = -1;
    int top = 0;
};

// Kept apart from the window table: the controls' procedures run without
// the layer lock, and a control's record goes with its WM_NCDESTROY.
std::mutex g_lock;
// Holds the registered pointers, not copies, so a template and its items must stay alive as long
// as a dialog may be created from them.
std::map<std::pair<HINSTANCE, int>, const DLGTEMPLATEDEF*> g_templates;
// A record appears when operator[] first meets the handle, so a new list box needs no creation
// step and starts empty with no selection.
std::map<HWND, ControlState> g_controls;
// Entries go at WM_NCDESTROY, so a later window with the same handle value does not inherit the
// procedure.
std::map<HWND, DLGPROC> g_dialogProcs;

// Copies the recorded pointer under the lock and calls it afterwards, because a dialog procedure
// may itself create dialogs or change list boxes, which takes g_lock again.
LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_dialogProcs.find(hwnd);
        if (it != g_dialogProcs.end())
            proc = it->second;
        // The pointer is already in proc, so the dialog's procedure still gets this last message
        // after its entry is gone.
        if (msg == WM_NCDESTROY)
            g_dialogProcs.erase(hwnd);
    }
    // A non-zero answer means the procedure handled the message; the result is then what it stored
    // at DWLP_MSGRESULT, except for WM_INITDIALOG, which answers TRUE. Zero, or no recorded
    // procedure, falls through to the default handling.
    if (proc && proc(hwnd, msg, wParam, lParam))
        return msg == WM_INITDIALOG ? TRUE : GetWindowLongPtrA(hwnd, DWLP_MSGRESULT);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void registerDialogClass()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       WNDCLASSA wc{};
                       wc.lpfnWndProc = dialogProc;
                       // Reserves the per-window bytes that hold DWLP_MSGRESULT, from which
                       // dialogProc reads its answers.
                       wc.cbWndExtra = DLGWINDOWEXTRA;
                       wc.lpszClassName = WC_DIALOG;
                       wc.style = CS_DBLCLKS;
                       RegisterClassA(&wc);
                   });
}

// A horizontal dialog unit is a quarter of a character cell taken as 6 pixels wide: 50 units give
// 300 / 4 = 75. Multiplying first keeps the fraction until the final truncation.
int toPixelsX(int du)
{
    return du * 6 / 4;
}

// A vertical unit is an eighth of a 13-pixel cell: 14 units give 182 / 8 = 22, the remainder
// dropped.
int toPixelsY(int du)
{
    return du * 13 / 8;
}
} // namespace

namespace platform_win::detail
{
// Climbs from hwnd itself through its parents, so a dialog yields itself and a control in nested
// dialogs yields the innermost one. Null when the chain ends without a dialog.
HWND dialogOf(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    for (WindowRec* w = findLocked(hwnd); w; w = findLocked(w->parent))
        if (w->cls && w->cls->name == WC_DIALOG)
            return w->self;
    return nullptr;
}

namespace
{
// The dialog's direct children that Tab stops at, in z-order (the
// template's order), and the default push button.
struct DialogControls
{
    std::vector<HWND> stops;
    HWND defaultButton = nullptr;
};

// Takes a snapshot under the layer lock, which is free again when the caller moves the focus or
// sends messages. An unknown dialog gives no stops and no button.
DialogControls controlsOf(HWND dialog)
{
    DialogControls c;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* d = findLocked(dialog);
    if (!d)
        return c;
    for (HWND h : d->children)
    {
        WindowRec* w = findLocked(h);
        if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED))
            continue;
        if (w->style & WS_TABSTOP)
            c.stops.push_back(h);
        // The button type is a value within BS_TYPEMASK, not a single bit, so it is compared
        // whole; the first match in child order wins.
        if (w->cls && w->cls->name == "BUTTON" && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && !c.defaultButton)
            c.defaultButton = h;
    }
    return c;
}

bool isClass(HWND hwnd, const char* name)
{
    char buffer[32] = {};
    GetClassNameA(hwnd, buffer, sizeof buffer);
    return std::strcmp(buffer, name) == 0;
}

// An open drop list takes Enter and Escape itself.
bool dropListOpen(HWND focus)
{
    ComboView v;
    return focus && isClass(focus, WC_COMBOBOXA) && comboView(focus, &v) && v.dropped;
}

// The dialog's child that holds hwnd (hwnd itself when it is one).
HWND childOfDialog(HWND dialog, HWND hwnd)
{
    // Null when hwnd is null or lies outside the dialog; Tab then finds no current stop and enters
    // the list at one of its ends.
    while (hwnd && GetParent(hwnd) != dialog)
        hwnd = GetParent(hwnd);
    return hwnd;
}
} // namespace

// True means the key was used up here; false means the message still has to reach the focused
// window.
bool dialogNavigation(HWND dialog, const MSG& msg)
{
    if (msg.message != WM_KEYDOWN)
        return false;
    const WPARAM key = msg.wParam;
    if (key != VK_TAB && key != VK_RETURN && key != VK_ESCAPE)
        return false;
    HWND focus = GetFocus();
    if (key == VK_TAB)
    {
        if (GetKeyState(VK_CONTROL) < 0)
            return false;
        const DialogControls c = controlsOf(dialog);
        if (c.stops.empty())
            return true;
        const HWND from = childOfDialog(dialog, focus);
        const auto at = std::find(c.stops.begin(), c.stops.end(), from);
        const int n = static_cast<int>(c.stops.size());
        // Steps around the ring of stops. With 3 stops, Tab from index 2 gives (2 + 1) % 3 = 0 and
        // Shift+Tab from index 0 gives (0 + 2) % 3 = 2; adding n - 1 instead of subtracting 1
        // keeps the operand of % from going negative.
        int next;
        if (at == c.stops.end())
            next = GetKeyState(VK_SHIFT) < 0 ? n - 1 : 0;
        else
            next = (static_cast<int>(at - c.stops.begin()) + (GetKeyState(VK_SHIFT) < 0 ? n - 1 : 1)) % n;
        HWND to = c.stops[size_t(next)];
        SetFocus(to);
        // 0 and -1 select the whole text, so that typing replaces it.
        if (isClass(to, "EDIT"))
            SendMessageA(to, EM_SETSEL, 0, -1);
        return true;
    }
    if (key == VK_RETURN)
    {
        // A multi-line edit that wants returns takes Enter.
        if (focus && isClass(focus, "EDIT") &&
            (GetWindowLongA(focus, GWL_STYLE) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
            return false;
        if (dropListOpen(focus))
            return false;
        const DialogControls c = controlsOf(dialog);
        // A default button is clicked, so the command carries that button's own id; without one
        // the dialog gets IDOK directly, with no control handle.
        if (c.defaultButton)
            SendMessageA(c.defaultButton, BM_CLICK, 0, 0);
        else
            SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }
    if (dropListOpen(focus))
        return false;
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    return true;
}

bool listBoxView(HWND hwnd, ListBoxView* out)
{
    return copyView(g_lock, g_controls, hwnd, out,
                    [](const ControlState& c, ListBoxView& v)
                    {
                        v.entries = c.entries;
                        v.current = c.current;
                        v.top = c.top;
                    });
}

LRESULT listBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const int index = static_cast<int>(wParam);
    switch (msg)
    {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    {
        const char* text = reinterpret_cast<const char*>(lParam);
        std::lock_guard<std::mutex> guard(g_lock);
        std::vector<std::string>& e = g_controls[hwnd].entries;
        // LB_ADDSTRING ignores wParam. With 3 entries, an insert at 1 moves the old 1 and 2 up,
        // while -1 or 7 appends at 3.
        const int at = msg == LB_ADDSTRING || index < 0 || index > static_cast<int>(e.size())
                           ? static_cast<int>(e.size())
                           : index;
        e.insert(e.begin() + at, text ? text : "");
        return at;
    }
    case LB_DELETESTRING:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ControlState& c = g_controls[hwnd];
        if (index < 0 || index >= static_cast<int>(c.entries.size()))
            return LB_ERR;
        c.entries.erase(c.entries.begin() + index);
        // Keeps current on the same entry: with current 3, deleting entry 1 makes it 2, and
        // deleting entry 3 clears it.
        if (c.current == index)
            c.current = -1;
        else if (c.current > index)
            --c.current;
        return static_cast<LRESULT>(c.entries.size());
    }
    case LB_RESETCONTENT:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ControlState& c = g_controls[hwnd];
        c.entries.clear();
        c.current = -1;
        return 0;
    }
    case LB_SETCURSEL:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        ControlState& c = g_controls[hwnd];
        // An index out of range, -1 included, clears the selection and answers LB_ERR.
        if (index < 0 || index >= static_cast<int>(c.entries.size()))
        {
            c.current = -1;
            return LB_ERR;
        }
        c.current = index;
        return index;
    }
    case LB_GETCURSEL:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return g_controls[hwnd].current == -1 ? LB_ERR : g_controls[hwnd].current;
    }
    case LB_GETCOUNT:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        return static_cast<LRESULT>(g_controls[hwnd].entries.size());
    }
    case LB_GETTEXTLEN:
    case LB_GETTEXT:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        const std::vector<std::string>& e = g_controls[hwnd].entries;
        if (index < 0 || index >= static_cast<int>(e.size()))
            return LB_ERR;
        // The terminator is copied too, so the caller's buffer must hold the LB_GETTEXTLEN answer
        // plus one byte.
        if (msg == LB_GETTEXT && lParam)
            std::memcpy(reinterpret_cast<char*>(lParam), e[index].c_str(), e[index].size() + 1);
        return static_cast<LRESULT>(e[index].size());
    }
    case WM_NCDESTROY:
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_controls.erase(hwnd);
        break;
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
} // namespace platform_win::detail

BOOL RegisterDialogResource(HINSTANCE instance, int id, const DLGTEMPLATEDEF* dialog)
{
    if (!dialog)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    // A second registration under the same instance and id replaces the first.
    g_templates[{instance, id}] = dialog;
    return TRUE;
}

const DLGTEMPLATEDEF* FindDialogResource(HINSTANCE instance, int id)
{
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_templates.find({instance, id});
    return it == g_templates.end() ? nullptr : it->second;
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM initParam)
{
    // Templates are found by number: a name given as a string leaves t null and ends in
    // ERROR_RESOURCE_NAME_NOT_FOUND.
    const DLGTEMPLATEDEF* t =
        IS_INTRESOURCE(name) ? FindDialogResource(instance, static_cast<int>(reinterpret_cast<uintptr_t>(name)))
                             : nullptr;
    if (!t)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    registerDialogClass();
    DWORD style = t->style;
    if (!parent)
        style &= ~WS_CHILD;
    // Visible only once its controls and WM_INITDIALOG are done.
    const bool visible = (style & WS_VISIBLE) != 0;
    style &= ~WS_VISIBLE;
    HWND dialog = CreateWindowExA(t->exStyle, WC_DIALOG, "", style, 0, 0, toPixelsX(t->cx), toPixelsY(t->cy),
                                  parent, nullptr, instance, nullptr);
    if (!dialog)
        return nullptr;
    {
        // Recorded before the controls exist, so whatever they send the dialog while being created
        // already reaches proc. Messages from the dialog's own creation went to the default
        // handling.
        std::lock_guard<std::mutex> guard(g_lock);
        g_dialogProcs[dialog] = proc;
    }
    for (int i = 0; i < t->itemCount; ++i)
    {
        const DLGITEMDEF& c = t->items[i];
        HWND control = CreateWindowExA(c.exStyle, c.className, c.text ? c.text : "", c.style | WS_CHILD | WS_VISIBLE,
                                       toPixelsX(c.x), toPixelsY(c.y), toPixelsX(c.cx), toPixelsY(c.cy), dialog,
                                       reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), instance, nullptr);
        if (!control)
        {
            // A dialog is handed out complete or not at all.
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    SendMessageA(dialog, WM_INITDIALOG, 0, initParam);
    // The procedure may have destroyed the dialog during WM_INITDIALOG, so the handle is tested
    // before showing and again before returning it.
    if (visible && IsWindow(dialog))
        ShowWindow(dialog, SW_SHOW);
    return IsWindow(dialog) ? dialog : nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextA(control, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
    {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(control, buffer, size));
}
