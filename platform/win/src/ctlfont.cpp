// The font each control was given (WM_SETFONT); a control without one uses
// the system font and answers null to WM_GETFONT.
#include <map>
#include <mutex>

#include "winnotify.h"
#include "winstate.h"

namespace
{
std::mutex g_lock;
std::map<HWND, HFONT> g_fonts;
} // namespace

namespace platform_win::detail
{
LRESULT controlFontMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETFONT)
    {
        {
            std::lock_guard<std::mutex> guard(g_lock);
            HFONT font = reinterpret_cast<HFONT>(wParam);
            if (font)
                g_fonts[hwnd] = font;
            else
                g_fonts.erase(hwnd);
        }
        if (LOWORD(lParam))
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    }
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_fonts.find(hwnd);
    return it == g_fonts.end() ? 0 : reinterpret_cast<LRESULT>(it->second);
}

void forgetControlFont(HWND hwnd)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_fonts.erase(hwnd);
}
} // namespace platform_win::detail
