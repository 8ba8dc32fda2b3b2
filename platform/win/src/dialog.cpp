// Dialogs from registered templates, and the edit and list-box controls'
// state (selection, entries).
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "windialog.h"
#include "winnotify.h"
#include "winerror.h"
#include "winmessage.h"
#include "winstate.h"
#include "winwindow.h"

namespace
{
struct ControlState
{
    // Edit controls: the selection.
    int selStart = 0;
    int selEnd = 0;
    // List boxes.
    std::vector<std::string> entries;
    int current = -1;
};

// Kept apart from the window table: the controls' procedures run without
// the layer lock, and a control's record goes with its WM_NCDESTROY.
std::mutex g_lock;
std::map<std::pair<HINSTANCE, int>, const DLGTEMPLATEDEF*> g_templates;
std::map<HWND, ControlState> g_controls;
std::map<HWND, DLGPROC> g_dialogProcs;

int textLength(HWND hwnd)
{
    return GetWindowTextLengthA(hwnd);
}

int clampSel(int v, int length)
{
    if (v < 0 || v > length)
        return length;
    return v;
}

LRESULT dialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DLGPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto it = g_dialogProcs.find(hwnd);
        if (it != g_dialogProcs.end())
            proc = it->second;
        if (msg == WM_NCDESTROY)
            g_dialogProcs.erase(hwnd);
    }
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
                       wc.cbWndExtra = DLGWINDOWEXTRA;
                       wc.lpszClassName = WC_DIALOG;
                       wc.style = CS_DBLCLKS;
                       RegisterClassA(&wc);
                   });
}

int toPixelsX(int du)
{
    return du * 6 / 4;
}

int toPixelsY(int du)
{
    return du * 13 / 8;
}
} // namespace

namespace platform_win::detail
{
LRESULT editProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    LRESULT answer = 0;
    if (commonControlMessage(hwnd, msg, wParam, lParam, g_lock, g_controls, answer))
        return answer;
    switch (msg)
    {
    case EM_GETSEL:
    {
        int start = 0, end = 0;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            auto it = g_controls.find(hwnd);
            if (it != g_controls.end())
            {
                start = it->second.selStart;
                end = it->second.selEnd;
            }
        }
        const int length = textLength(hwnd);
        start = start > length ? length : start;
        end = end > length ? length : end;
        if (wParam)
            *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam)
            *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        return MAKELONG(start, end);
    }
    case EM_SETSEL:
    {
        const int length = textLength(hwnd);
        int start = static_cast<int>(wParam);
        int end = static_cast<int>(lParam);
        std::lock_guard<std::mutex> guard(g_lock);
        ControlState& c = g_controls[hwnd];
        if (start == -1)
        {
            // No selection: the caret stays where the selection ended.
            c.selStart = c.selEnd = c.selEnd > length ? length : c.selEnd;
            return 0;
        }
        start = clampSel(start, length);
        end = clampSel(end, length);
        if (start > end)
            std::swap(start, end);
        c.selStart = start;
        c.selEnd = end;
        return 0;
    }
    case WM_SETTEXT:
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            ControlState& c = g_controls[hwnd];
            c.selStart = c.selEnd = 0;
        }
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    default:
        break;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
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
            DestroyWindow(dialog);
            return nullptr;
        }
    }
    SendMessageA(dialog, WM_INITDIALOG, 0, initParam);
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
