#pragma once
// Screen metrics and the taskbar, from the back-end's virtual screen.
#include "platformwin_api.h"
#include "wintypes.h"

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME SM_CXDLGFRAME
#define SM_CYFIXEDFRAME SM_CYDLGFRAME
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME SM_CXFRAME
#define SM_CYSIZEFRAME SM_CYFRAME
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CMOUSEBUTTONS 43
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXMINIMIZED 57
#define SM_CYMINIMIZED 58
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_MOUSEWHEELPRESENT 75
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

PLATFORMWIN_API int GetSystemMetrics(int index);

#define SPI_GETWORKAREA 0x0030u
#define SPI_GETSTICKYKEYS 0x003Au
#define SPI_SETSTICKYKEYS 0x003Bu
#define SKF_STICKYKEYSON 0x00000001u
#define SKF_AVAILABLE 0x00000002u
#define SKF_HOTKEYACTIVE 0x00000004u
#define SKF_CONFIRMHOTKEY 0x00000008u
#define SKF_HOTKEYSOUND 0x00000010u
#define SKF_INDICATOR 0x00000020u

// The sticky-keys record: its size (8) and its flags.
struct STICKYKEYS
{
    UINT cbSize;
    DWORD dwFlags;
};

// SPI_GETWORKAREA: the screen outside the taskbar. SPI_GETSTICKYKEYS and
// SPI_SETSTICKYKEYS read and write the sticky-keys record (value points at a
// STICKYKEYS whose cbSize is 8, param is its size); the record is kept by
// the layer for the process, with no system-wide effect on either back-end.
PLATFORMWIN_API BOOL SystemParametersInfoA(UINT action, UINT param, void* value, UINT winIni);

#define ABM_GETSTATE 0x00000004u
#define ABM_GETTASKBARPOS 0x00000005u
#define ABS_AUTOHIDE 0x0000001u
#define ABS_ALWAYSONTOP 0x0000002u
#define ABE_LEFT 0u
#define ABE_TOP 1u
#define ABE_RIGHT 2u
#define ABE_BOTTOM 3u

struct APPBARDATA
{
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};

// ABM_GETSTATE answers the ABS_ bits; ABM_GETTASKBARPOS fills rc and uEdge
// and answers TRUE. The size field is not checked: callers written for 32
// bits fill in 36. Other messages answer 0.
PLATFORMWIN_API UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data);
