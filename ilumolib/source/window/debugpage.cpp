// The developer page that the trace service's debug window holds: its start
// (the refresh timer and the controls' position rules).
#include "window.h"
#include "winmessage.h"
#include "xmswndui.h"

namespace
{
HWND g_page = nullptr;

// The controls that follow the page's size: id, x, y, width, height.
struct PlacedControl
{
    int id;
    const char* rule[4];
};

const PlacedControl kPlaced[] = {
    {2036, {"0", "23", "100%", "100%-50"}},      // output box
    {2033, {"10", "100%-29", "36", "20"}},       // activity
    {2037, {"51", "100%-29", "36", "20"}},       // visible
    {2034, {"93", "100%-29", "36", "20"}},       // memory
    {2035, {"136", "100%-29", "36", "20"}},      // files
    {2045, {"187", "100%-29", "100", "20"}},     // profile all
    {2046, {"280", "100%-29", "100", "20"}},     // IO performance
    {2042, {"100%-100", "100%-29", "80", "20"}}, // clear the file cache
};
} // namespace

HWND getDebugPage()
{
    return g_page;
}

LRESULT lumoDebugPageProc(HWND page, UINT message, WPARAM, LPARAM)
{
    if (message == WM_INITDIALOG)
    {
        // The refresh tick picks the file under the output box's caret.
        SetTimer(page, 1, 100, nullptr);
        g_page = page;
        for (const PlacedControl& c : kPlaced)
            if (HWND control = GetDlgItem(page, c.id))
                xmswndui::SetWndAutoRect(control, c.rule[0], c.rule[1], c.rule[2], c.rule[3]);
        return 1;
    }
    return 0;
}
