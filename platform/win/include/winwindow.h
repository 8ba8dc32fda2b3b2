#pragma once
// Windows: classes, creation and destruction, the window tree, texts,
// rectangles, window words, show states, positions, painting, activation and
// keyboard focus. Numbers are Win32's: items and scripts see them raw.
//
// Frame metrics of the headless back-end (fixed, so a frame size is stable):
// caption 23, thin border 1, dialog frame 3, sizing frame 4, client edge 2,
// caption buttons 23 wide. A window with WS_OVERLAPPEDWINDOW is therefore 8
// pixels wider and 31 pixels taller than its client area.
#include "platformwin_api.h"
#include "wintypes.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

// Window styles.
#define WS_OVERLAPPED 0x00000000u
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
#define WS_SIZEBOX WS_THICKFRAME
#define WS_ICONIC WS_MINIMIZE
#define WS_OVERLAPPEDWINDOW                                                                                  \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

// Extended styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

#define CW_USEDEFAULT ((int)0x80000000)

// System colours, as class backgrounds give them (COLOR_WINDOW + 1).
#define COLOR_BTNFACE 15
#define COLOR_WINDOW 5

// Window words (pointer-valued ones only through the Ptr calls).
#define GWL_WNDPROC (-4)
#define GWLP_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWLP_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWLP_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWLP_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_ID (-12)

// Class words.
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCLP_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCLP_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCLP_HICON (-14)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCL_HICONSM (-34)
#define GCLP_HICONSM (-34)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// SetWindowPos.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_ASYNCWINDOWPOS 0x4000u

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define HWND_MESSAGE ((HWND)-3)
#define HWND_BROADCAST ((HWND)0xffff)

// WM_SIZE codes.
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define SIZE_MAXSHOW 3
#define SIZE_MAXHIDE 4

// WM_ACTIVATE states.
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// WM_MOUSEACTIVATE answers.
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4

// Hit-test codes.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTGROWBOX 4
#define HTSIZE HTGROWBOX
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTREDUCE HTMINBUTTON
#define HTZOOM HTMAXBUTTON
#define HTCLOSE 20
#define HTHELP 21

// System commands.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_PREVWINDOW 0xF050
#define SC_CLOSE 0xF060
#define SC_VSCROLL 0xF070
#define SC_HSCROLL 0xF080
#define SC_MOUSEMENU 0xF090
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130

#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)

struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

struct WNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

struct CREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Classes. A class name is one process-wide name, compared ignoring ASCII
// case; registering it again fails with ERROR_CLASS_ALREADY_EXISTS.
PLATFORMWIN_API ATOM RegisterClassA(const WNDCLASSA* wc);
PLATFORMWIN_API ATOM RegisterClassExA(const WNDCLASSEXA* wc);
PLATFORMWIN_API BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
PLATFORMWIN_API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc);
PLATFORMWIN_API int GetClassNameA(HWND hwnd, LPSTR buffer, int size);

// Creation and destruction. A window belongs to the thread that created it.
// DestroyWindow sends WM_DESTROY to the window and then to its descendants,
// destroys the descendants first and ends each with WM_NCDESTROY; only the
// owner thread may destroy a window.
PLATFORMWIN_API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                     int y, int width, int height, HWND parent, HMENU menu,
                                     HINSTANCE instance, LPVOID param);
PLATFORMWIN_API HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                                   int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
PLATFORMWIN_API BOOL DestroyWindow(HWND hwnd);
PLATFORMWIN_API BOOL IsWindow(HWND hwnd);
PLATFORMWIN_API DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// Procedures.
PLATFORMWIN_API LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
PLATFORMWIN_API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The tree. Children are kept in z-order, the top one first; a new child goes
// to the bottom, a new top-level window to the top.
PLATFORMWIN_API HWND GetParent(HWND hwnd);
PLATFORMWIN_API HWND SetParent(HWND child, HWND newParent);
PLATFORMWIN_API BOOL IsChild(HWND parent, HWND hwnd);
PLATFORMWIN_API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
PLATFORMWIN_API int GetDlgCtrlID(HWND hwnd);
PLATFORMWIN_API HWND GetDlgItem(HWND dialog, int id);

// Texts (GBK). Setting sends WM_SETTEXT (DefWindowProcA keeps the text);
// reading takes the kept text directly, from any thread, without a message.
PLATFORMWIN_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
PLATFORMWIN_API int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
PLATFORMWIN_API int GetWindowTextLengthA(HWND hwnd);

// Rectangles and coordinates.
PLATFORMWIN_API BOOL GetClientRect(HWND hwnd, RECT* rect);
PLATFORMWIN_API BOOL GetWindowRect(HWND hwnd, RECT* rect);
PLATFORMWIN_API BOOL ScreenToClient(HWND hwnd, POINT* point);
PLATFORMWIN_API BOOL ClientToScreen(HWND hwnd, POINT* point);
PLATFORMWIN_API BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
PLATFORMWIN_API BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
PLATFORMWIN_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
PLATFORMWIN_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);

// Window and class words.
PLATFORMWIN_API LONG GetWindowLongA(HWND hwnd, int index);
PLATFORMWIN_API LONG SetWindowLongA(HWND hwnd, int index, LONG value);
PLATFORMWIN_API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
PLATFORMWIN_API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
PLATFORMWIN_API ULONG_PTR GetClassLongPtrA(HWND hwnd, int index);
PLATFORMWIN_API ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Show states.
PLATFORMWIN_API BOOL ShowWindow(HWND hwnd, int command);
PLATFORMWIN_API BOOL CloseWindow(HWND hwnd);
PLATFORMWIN_API BOOL IsWindowVisible(HWND hwnd);
PLATFORMWIN_API BOOL IsIconic(HWND hwnd);
PLATFORMWIN_API BOOL IsZoomed(HWND hwnd);
PLATFORMWIN_API BOOL IsWindowEnabled(HWND hwnd);
PLATFORMWIN_API BOOL EnableWindow(HWND hwnd, BOOL enable);

// Painting: the update region is kept as one rectangle.
PLATFORMWIN_API BOOL UpdateWindow(HWND hwnd);
PLATFORMWIN_API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
PLATFORMWIN_API BOOL ValidateRect(HWND hwnd, const RECT* rect);
PLATFORMWIN_API BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase);
PLATFORMWIN_API HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint);
PLATFORMWIN_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);

// Window shapes. The region is in window coordinates (the window
// rectangle's top-left corner is 0,0); the window owns it once set (the
// handle is gone). A null region removes the shape. GetWindowRgn copies the
// shape into a region of the caller's and answers its kind, RGN_ERROR when
// the window has none. Both back-ends keep the shape; on an X desktop a
// top-level window is also shaped on the screen. Elsewhere, and for child
// windows, the desktop back-end says once on the debug output that shapes
// are kept but not shown.
PLATFORMWIN_API int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw);
PLATFORMWIN_API int GetWindowRgn(HWND hwnd, HRGN region);

// Activation and keyboard focus (one active, foreground and focus window for
// the process).
PLATFORMWIN_API HWND GetForegroundWindow();
PLATFORMWIN_API BOOL SetForegroundWindow(HWND hwnd);
PLATFORMWIN_API HWND GetActiveWindow();
PLATFORMWIN_API HWND SetActiveWindow(HWND hwnd);
PLATFORMWIN_API void SwitchToThisWindow(HWND hwnd, BOOL altTab);
PLATFORMWIN_API HWND GetFocus();
PLATFORMWIN_API HWND SetFocus(HWND hwnd);
