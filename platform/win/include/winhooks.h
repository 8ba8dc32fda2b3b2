#pragma once
// Window hooks: the call-window-procedure hook (WH_CALLWNDPROC). A hook of a
// thread (or of every thread, with the thread id 0) sees each message sent
// to a window of that thread (SendMessageA, SendNotifyMessageA) before the
// window's procedure does, with the code HC_ACTION; wParam is non-zero when
// the current thread sent it, lParam points to a CWPSTRUCT. The newest hook
// runs first; each passes the call on with CallNextHookEx. A hook is not
// run again for messages sent while a hook of its thread is running.
// Posted messages and those of window creation are not shown to hooks.
#include "platformwin_api.h"
#include "wintypes.h"

struct HHOOK__;
using HHOOK = HHOOK__*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

#define WH_CALLWNDPROC 4
#define HC_ACTION 0

#ifndef ERROR_INVALID_HOOK_HANDLE
#define ERROR_INVALID_HOOK_HANDLE 1404u
#endif
#ifndef ERROR_INVALID_HOOK_FILTER
#define ERROR_INVALID_HOOK_FILTER 1426u
#endif
#ifndef ERROR_HOOK_NEEDS_HMOD
#define ERROR_HOOK_NEEDS_HMOD 1428u
#endif

struct CWPSTRUCT
{
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};

// Installs a hook for the thread (0: every thread). Only WH_CALLWNDPROC
// exists; another kind fails with ERROR_INVALID_HOOK_FILTER, a null
// procedure with ERROR_INVALID_PARAMETER.
PLATFORMWIN_API HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId);
// Runs the next hook of the chain after the given one (0 at its end).
PLATFORMWIN_API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// FALSE with ERROR_INVALID_HOOK_HANDLE for a hook that is not installed.
PLATFORMWIN_API BOOL UnhookWindowsHookEx(HHOOK hook);
