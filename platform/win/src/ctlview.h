#pragma once
// What the layer draws of each control: a copy of the state the control's
// own module keeps, taken under that module's lock, so the drawing runs with
// no lock held. Also the few calls the controls share for their input
// (dialog navigation, the font they draw and measure with).
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "wincombobox.h"
#include "wingdi.h"
#include "winmessage.h"
#include "wintypes.h"

namespace platform_win::detail
{
// A copy of what a control's record holds, made under the lock of the
// control's module by fill(record, view); a control without a record yet
// gives the empty view.
template <class Records, class View, class Fill>
bool copyView(std::mutex& lock, const Records& records, HWND hwnd, View* out, Fill fill)
{
    View v;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = records.find(hwnd);
        if (it != records.end())
            fill(it->second, v);
    }
    if (out)
        *out = std::move(v);
    return true;
}

struct EditView
{
    int selStart = 0;
    int selEnd = 0;
    int caret = 0;      // byte offset of the caret (one end of the selection)
    int scrollX = 0;    // pixels of a single-line edit scrolled out on the left
    int firstLine = 0;  // the top line shown by a multi-line edit
};
bool editView(HWND hwnd, EditView* out);

struct ListBoxView
{
    std::vector<std::string> entries;
    int current = -1;
    int top = 0;
};
bool listBoxView(HWND hwnd, ListBoxView* out);

struct ListColumnView
{
    std::string text;
    int width = 0;
    int fmt = 0;
};
struct ListRowView
{
    std::vector<std::string> texts;
    COLORREF text = 0;
    COLORREF textBk = 0xFFFFFF;
    bool selected = false;
    bool focused = false;
};
struct ListViewView
{
    std::vector<ListColumnView> columns;
    std::vector<ListRowView> rows; // the rows in view, from `top`
    int rowCount = 0;
    int top = 0;     // the first row in view
    int scrollX = 0; // pixels scrolled out on the left
    int sortColumn = -1;
    bool sortAscending = true;
    DWORD exStyle = 0;
};
bool listViewView(HWND hwnd, ListViewView* out);

struct ComboView
{
    std::vector<std::string> entries;
    int current = -1;
    bool dropped = false;
    int hot = -1; // the entry under the pointer in the drop list
    int top = 0;  // the first entry the drop list shows
};
bool comboView(HWND hwnd, ComboView* out);
// The height of an entry of a combo box's drop list.
inline constexpr int kComboItem = COMBOBOX_ITEM_HEIGHT;

// A button held down by the mouse or the space bar.
bool buttonPushed(HWND hwnd);

// Scroll bars the list view and the multi-line edit draw: their geometry,
// shared by the drawing and the controls' hit tests.
inline constexpr int kScrollBar = 16;
struct ScrollInfo
{
    int total = 0; // units in all
    int page = 0;  // units in view
    int pos = 0;   // first unit in view
};
// The thumb of a bar of `length` pixels (arrows at both ends): its offset
// from the bar's start and its length; false when everything is in view.
bool scrollThumb(const ScrollInfo& s, int length, int* offset, int* size);

// The layer's own font for controls without one (WM_SETFONT): the dialog
// font, "MS Shell Dlg" at 8 points, matched as every GDI font is.
HFONT defaultControlFont();
// The font a control draws with: its own, else the default.
HFONT controlFont(HWND hwnd);
// Pixel widths of a text's prefixes, in the control's font: widths[i] is
// the extent of the first i bytes (a double-byte character counts at its
// second byte; its lead byte gets its left edge).
std::vector<int> prefixWidths(HFONT font, const std::string& text);
int lineHeight(HFONT font);

// Keyboard navigation in a dialog: Tab and Shift+Tab through the controls
// with a tab stop, Enter for the default button, Escape for IDCANCEL.
// True when the message was such a key and was handled.
bool dialogNavigation(HWND dialog, const MSG& msg);
// The dialog window hwnd is, else the nearest one holding it; null when none.
HWND dialogOf(HWND hwnd);

// Something drawn changed: the desktop redraws the windows it draws before
// its driving thread next waits. The count of such changes.
void layerDrawingChanged();
uint64_t layerDrawingGeneration();

// Whether the layer draws the top-level window (windraw.h); under the layer lock.
struct WindowRec;
bool layerDrawnLocked(const WindowRec& w);

// Limits TextOutA of a memory context to a rectangle (null: the bitmap).
bool SetTextClip(HDC dc, const RECT* clip);
} // namespace platform_win::detail
