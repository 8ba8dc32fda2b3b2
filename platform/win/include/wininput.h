#pragma once
// Keyboard and mouse state, capture, the cursor position and clip, and the
// Win32 calls that synthesise input. Virtual-key codes are Win32's.
#include "platformwin_api.h"
#include "wintypes.h"

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_APPS 0x5D
#define VK_NUMPAD0 0x60
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_PROCESSKEY 0xE5

// keybd_event / mouse_event flags.
#define KEYEVENTF_EXTENDEDKEY 0x0001u
#define KEYEVENTF_KEYUP 0x0002u
#define MOUSEEVENTF_MOVE 0x0001u
#define MOUSEEVENTF_LEFTDOWN 0x0002u
#define MOUSEEVENTF_LEFTUP 0x0004u
#define MOUSEEVENTF_RIGHTDOWN 0x0008u
#define MOUSEEVENTF_RIGHTUP 0x0010u
#define MOUSEEVENTF_MIDDLEDOWN 0x0020u
#define MOUSEEVENTF_MIDDLEUP 0x0040u
#define MOUSEEVENTF_WHEEL 0x0800u
#define MOUSEEVENTF_ABSOLUTE 0x8000u

// The state as of the last input message the calling thread took from its
// queue: high bit down, low bit toggled (Caps Lock and the like).
PLATFORMWIN_API SHORT GetKeyState(int vk);
// The state as of the last input message any thread took from its queue
// (input no thread takes counts at once): high bit down.
PLATFORMWIN_API SHORT GetAsyncKeyState(int vk);
PLATFORMWIN_API void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
PLATFORMWIN_API void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR extraInfo);
PLATFORMWIN_API UINT MapVirtualKeyA(UINT code, UINT mapType);

PLATFORMWIN_API BOOL GetCursorPos(POINT* point);
// Moves the pointer inside the clip; it makes no mouse message.
PLATFORMWIN_API BOOL SetCursorPos(int x, int y);
// A null rectangle frees the pointer; the clip never leaves the screen.
PLATFORMWIN_API BOOL ClipCursor(const RECT* rect);
PLATFORMWIN_API BOOL GetClipCursor(RECT* rect);

// Capture sends every mouse message to the window, in its client coordinates.
PLATFORMWIN_API HWND SetCapture(HWND hwnd);
PLATFORMWIN_API BOOL ReleaseCapture();
PLATFORMWIN_API HWND GetCapture();
PLATFORMWIN_API UINT GetDoubleClickTime();
