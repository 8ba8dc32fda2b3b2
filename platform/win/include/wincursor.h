#pragma once
// Cursors: the standard shapes by their IDC_ numbers and module cursors
// registered by resource number (platform_win::RegisterModuleCursor).
#include "platformwin_api.h"
#include "wintypes.h"
#include "winwindow.h"

#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)

// A null module loads the standard cursors; a module loads what was
// registered for it under that number. Names are not resources here.
PLATFORMWIN_API HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name);
// Icons: the standard ones by their IDI_ numbers, and a module's icons by
// the numbers it registered (platform_win::RegisterModuleIcon); any other
// module icon is not found (null).
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_ERROR MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_WARNING MAKEINTRESOURCEA(32515)
#define IDI_INFORMATION MAKEINTRESOURCEA(32516)
PLATFORMWIN_API HICON LoadIconA(HINSTANCE module, LPCSTR name);

PLATFORMWIN_API HCURSOR SetCursor(HCURSOR cursor);
PLATFORMWIN_API HCURSOR GetCursor();
PLATFORMWIN_API int ShowCursor(BOOL show);
