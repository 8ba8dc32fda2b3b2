#pragma once
// The layer draws dialogs and the built-in controls itself: the frame and
// caption of a window, then its children in z-order (the bottom one first),
// each by its class, with texts in the GDI font subset (wingdi.h): a
// control's own font (WM_SETFONT), else the dialog font "MS Shell Dlg" at
// 8 points. A list view draws rows in the colours its last WM_PAINT's
// custom drawing gave them; an open combo box's drop list is drawn last,
// over everything below the box.
//
// On the desktop back-end a top-level window the layer draws gets an SDL
// window of its own, and the driving thread draws its client area anew
// whenever something drawn changed (the window manager draws the frame).
// Windows drawn by the layer: top-level dialogs (WC_DIALOG), and windows
// marked with SetWindowDrawnByLayer before they are first shown. Other
// windows are left to their renderer (the Direct3D 9 layer).
//
// Headless, and on the desktop alike, DrawWindowImage draws a window into
// an image for a test to read.
#include <cstdint>
#include <vector>

#include "platformwin_api.h"
#include "wingdi.h"
#include "wintypes.h"

namespace platform_win
{
struct WindowImage
{
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, top row first

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFFu; }
};

// The whole window (frame and caption included) or its client area only;
// false for a window that does not exist or has no area.
PLATFORMWIN_API bool DrawWindowImage(HWND hwnd, WindowImage* out, bool clientOnly = false);

// Whether the image shows a text (GBK) somewhere within an area: its ink,
// drawn in `ink` on `paper` in the font (null: the layer's dialog font),
// matches pixel for pixel as TextOutA draws it. How tests find a value in a
// control.
PLATFORMWIN_API bool ImageShowsText(const WindowImage& image, const RECT& area, const char* text, uint32_t ink,
                                    uint32_t paper, HFONT font = nullptr);

PLATFORMWIN_API void SetWindowDrawnByLayer(HWND hwnd, bool drawn);
PLATFORMWIN_API bool IsWindowDrawnByLayer(HWND hwnd);

// The colours the layer draws with (0x00RRGGBB).
inline constexpr uint32_t kFaceColour = 0xF0F0F0;      // dialogs, buttons, headers
inline constexpr uint32_t kWindowColour = 0xFFFFFF;    // edits, lists
inline constexpr uint32_t kTextColour = 0x000000;
inline constexpr uint32_t kGrayTextColour = 0x808080;  // disabled controls
inline constexpr uint32_t kHighlightColour = 0x3399FF; // selected rows and text
inline constexpr uint32_t kHighlightTextColour = 0xFFFFFF;
inline constexpr uint32_t kInactiveHighlightColour = 0xD9D9D9; // selected rows of a list without the focus
inline constexpr uint32_t kPressedColour = 0xE3E3E3; // a checked push-like button (a page tab)
inline constexpr uint32_t kShadowColour = 0xA0A0A0;
inline constexpr uint32_t kDarkShadowColour = 0x696969;
inline constexpr uint32_t kCaptionColour = 0x2B5797;
inline constexpr uint32_t kCaptionTextColour = 0xFFFFFF;
} // namespace platform_win
