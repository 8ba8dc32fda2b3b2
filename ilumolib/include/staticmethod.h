#pragma once
// StaticMethod: window sizing and placing, the text clipboard, the program
// folder and parameter lookup, for the runtime and the libraries above it.
//
// Windows are the platform layer's (headless in tests, SDL2 on a desktop);
// the clipboard holds GBK text here and UTF-8 on the desktop, the layer
// converting. There are no native child windows on Linux, so the dialog
// searches find nothing.
#include "lumo2_api.h"
#include "stringmethod.h"
#include "wintypes.h"

class LUMO2_API StaticMethod
{
public:
    static void GetWndClientSize(HWND hwnd, int& width, int& height);
    // Keeps the frame: the new outer size is the outer size minus the client
    // size plus the given one. No move, no z-order change, no activation.
    static void SetWndClientSize(HWND hwnd, int width, int height);
    // The client size becomes the given percentages of the parent's client
    // size (truncating); the last two numbers are not used.
    static void AdjustWndSizeByParent(HWND hwnd, HWND parent, int widthPercent, int heightPercent, int, int);
    // Every descendant window gets the window's client size and is redrawn;
    // the numbers are not used.
    static void AdjustAllItemSizeByParent(HWND hwnd, int, int, int, int);
    // The window rectangle's top left on the screen.
    static void GetWndPos(HWND hwnd, int& x, int& y);
    static void SetWndPos(HWND hwnd, int x, int y);
    // Gives the window the size and centres it on the primary screen.
    static void centerToScreen(HWND hwnd, int width, int height);
    // on: frameless and covering the screen; off: framed again and restored
    // to its earlier place and size.
    static void FullScreen(HWND hwnd, int on);
    // 1 when the style changed, 0 when it already was the new style. Position
    // flags other than 0 apply the frame change at once.
    static int ModifyStyle(HWND hwnd, DWORD remove, DWORD add, UINT flags);

    // No native child windows: 0 and null.
    static int DlgGetItemCount(HWND hwnd);
    static HWND FindInDlg(HWND hwnd, const char* text);

    // Replaces the clipboard's text by a copy of text (GBK); null does nothing.
    static void SetClipBoardData(const char* text);
    // The size of the clipboard's text with its terminating zero; 0 when
    // there is none.
    static int GetClipBoardDataLen();
    // Copies the clipboard's text and its zero into buffer (sized by
    // GetClipBoardDataLen) unless buffer is null; whether there was text.
    static bool GetClipBoardData(char* buffer);
    // The same, writing at most size bytes, always zero-terminated: the
    // clipboard of a desktop may change between the two calls above.
    static bool GetClipBoardData(char* buffer, int size);

    // The program's folder ending with '/'; empty when it cannot be read or
    // does not fit in size bytes with its zero.
    static void GetModuleFileNameA(char* buffer, int size);
    // What follows the first occurrence of key in text up to the next ';' or
    // the end; empty when key does not occur.
    static String GetParam(const char* text, const char* key);
};
