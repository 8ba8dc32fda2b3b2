// The built-in button: check state and clicks; the dialog calls on it.
#include "wincontrols.h"
#include "winstate.h"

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
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (WindowRec* w = findLocked(hwnd))
            w->check = static_cast<UINT>(wParam);
        return 0;
    }
    case WM_LBUTTONUP:
    {
        HWND parent = nullptr;
        LONG_PTR id = 0;
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            WindowRec* w = findLocked(hwnd);
            if (!w)
                return 0;
            LONG type = w->style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX)
                w->check = w->check ? 0 : 1;
            else if (type == BS_AUTORADIOBUTTON)
                w->check = 1;
            parent = w->parent;
            id = w->id;
        }
        if (parent)
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace platform_win::detail

using namespace platform_win::detail;

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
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
