#pragma once
// Position rules for native child windows: each rule is four expressions
// (x, y, width, height) read against the parent's client size, so a child
// follows its parent when the parent is resized. Rules live in the window
// user-data store under "AUTOSIZE".
#include <string>

#include "platformwin_api.h"
#include "wintypes.h"

class PLATFORMWIN_API xmswndui
{
public:
    // Gives the window a rule; a null expression is "0" for x and y and
    // "100%" for width and height. A rule the window had is replaced.
    static void SetWndAutoRect(HWND window, const char* x, const char* y, const char* width, const char* height);
    // The window's rule, as four expressions; false when it has none.
    static bool GetWndAutoRect(HWND window, std::string out[4]);
    // The window's whole text into out; its length, 0 when it has none.
    static int GetWindowStrg(HWND window, std::string& out);
};

// Takes the remove bits out of the window's style and puts the add bits in;
// 0 when the style stays as it was, else 1. Non-zero refresh flags redraw
// the frame with them (the size, place, order and activation kept).
PLATFORMWIN_API int changeWindowStyle(HWND window, LONG remove, LONG add, UINT refresh);
// "yes" (any case) gives the window a caption and a sizing frame; any other
// word takes them away and redraws the frame.
PLATFORMWIN_API void setWindowBorder(HWND window, const char* word);

// Lays out every descendant of the window that has a rule, parents before
// their children. With release set the rules are removed and freed instead:
// a descendant with a rule is released without moving, and so is the rest of
// its branch down to any descendant without a rule; below such a descendant
// the rules are first laid out, then released.
PLATFORMWIN_API void applyAutoSize(HWND window, bool release);

// One expression against the parent's extent: "n" is n; "p%" is p percent of
// the extent (rounded towards zero) and "p%k" adds k ("100%-29" of 300 is
// 271).
PLATFORMWIN_API int evalAutoSizeValue(const char* expression, int extent);
