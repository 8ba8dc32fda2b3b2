// The back-end's virtual screen and taskbar, and what callers read of them.
#include <algorithm>

#include "winscreen.h"
#include "winstate.h"

using namespace platform_win::detail;

namespace platform_win
{
// Replaces the screen and then brings the clip and the pointer back inside it, under one lock, so
// other lock holders do not see them disagree. Has no effect while a desktop is active.
void SetHeadlessScreen(const HeadlessScreen& screen)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // A desktop's screen is the display's own.
    if (desktopActiveLocked())
        return;
    s.screen = screen;
    // At least one pixel each way, so that the pointer clamp below has a valid range; std::clamp
    // needs its low bound not above its high one.
    s.screen.width = std::max(1, screen.width);
    s.screen.height = std::max(1, screen.height);
    // Bounded by the shorter side, so the bar fits whichever edge it sits on: 700 on an 800x600
    // screen becomes 600.
    s.screen.taskbarSize = std::clamp(screen.taskbarSize, 0, std::min(s.screen.width, s.screen.height));
    if (s.clip)
    {
        RECT& c = *s.clip;
        c.right = std::min<LONG>(c.right, s.screen.width);
        c.bottom = std::min<LONG>(c.bottom, s.screen.height);
        // A clip wholly off the smaller screen turns empty and is dropped. One spanning 900 to
        // 1000 on a width of 800 ends up with right 800, below left 900.
        if (c.right <= c.left || c.bottom <= c.top)
            s.clip.reset();
    }
    // The far edges are exclusive, so the last valid column is width - 1.
    s.pointer.x = std::clamp<LONG>(s.pointer.x, 0, s.screen.width - 1);
    s.pointer.y = std::clamp<LONG>(s.pointer.y, 0, s.screen.height - 1);
}

HeadlessScreen GetHeadlessScreen()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.screen;
}
} // namespace platform_win

// Screen sizes and the work area come from the shared state, the rest are constants. An unknown
// index gives 0, the same as a metric whose value is 0.
int GetSystemMetrics(int index)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const platform_win::HeadlessScreen& sc = s.screen;
    RECT work = workAreaLocked();
    switch (index)
    {
    // There is one monitor at the origin, so the virtual screen equals the primary one.
    case SM_CXSCREEN:
    case SM_CXVIRTUALSCREEN:
        return sc.width;
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN:
        return sc.height;
    case SM_XVIRTUALSCREEN:
    case SM_YVIRTUALSCREEN:
        return 0;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return kCaption;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return kBorder;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return kDialogFrame;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return kSizingFrame;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return kEdge;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return kCaptionButton;
    case SM_CYMENU:
        return kMenu;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXFULLSCREEN:
        return work.right - work.left;
    case SM_CYFULLSCREEN:
        // Height left for the client area once the caption is taken off.
        return work.bottom - work.top - kCaption;
    case SM_CXMAXIMIZED:
        // A maximized window's sizing frame hangs over the work area on both sides, hence twice
        // its width.
        return work.right - work.left + 2 * kSizingFrame;
    case SM_CYMAXIMIZED:
        return work.bottom - work.top + 2 * kSizingFrame;
    case SM_CXMINIMIZED:
        return 160;
    case SM_CYMINIMIZED:
        return 28;
    case SM_CXMIN:
        return 112;
    case SM_CYMIN:
        return 27;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_MOUSEPRESENT:
    case SM_MOUSEWHEELPRESENT:
    case SM_CMONITORS:
        return 1;
    case SM_CMOUSEBUTTONS:
        return 3;
    case SM_SWAPBUTTON:
        return 0;
    default:
        return 0;
    }
}

// Handles the work area and the sticky keys record; other actions, or a null value, fail with
// ERROR_INVALID_PARAMETER. The last argument is ignored.
BOOL SystemParametersInfoA(UINT action, UINT param, void* value, UINT)
{
    State& s = state();
    if (action == SPI_GETWORKAREA && value)
    {
        std::lock_guard<std::mutex> guard(s.lock);
        *static_cast<RECT*>(value) = workAreaLocked();
        return TRUE;
    }
    // The null test must come before cbSize is read. The record has to state its exact size, while
    // param may be that size or 0.
    if ((action == SPI_GETSTICKYKEYS || action == SPI_SETSTICKYKEYS) && value &&
        static_cast<STICKYKEYS*>(value)->cbSize == sizeof(STICKYKEYS) && (param == 0 || param == sizeof(STICKYKEYS)))
    {
        auto* record = static_cast<STICKYKEYS*>(value);
        std::lock_guard<std::mutex> guard(s.lock);
        if (action == SPI_GETSTICKYKEYS)
            record->dwFlags = s.stickyKeys;
        else
        {
            s.stickyKeys = record->dwFlags;
            // Counts writes made through this function; SetStickyKeysFlags changes the flags
            // without touching the counter.
            ++s.stickyKeysWrites;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

namespace platform_win
{
DWORD StickyKeysFlags()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.stickyKeys;
}

void SetStickyKeysFlags(DWORD flags)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.stickyKeys = flags;
}

unsigned StickyKeysWrites()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.stickyKeysWrites;
}
} // namespace platform_win

// Answers for the taskbar of the virtual screen from the same state SetHeadlessScreen fills. Other
// messages return 0.
UINT_PTR SHAppBarMessage(DWORD message, APPBARDATA* data)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const platform_win::HeadlessScreen& sc = s.screen;
    switch (message)
    {
    case ABM_GETSTATE:
        return ABS_ALWAYSONTOP | (sc.taskbarAutoHide ? ABS_AUTOHIDE : 0);
    case ABM_GETTASKBARPOS:
    {
        if (!data)
            return FALSE;
        // Starts as the full screen, and the switch pulls in one side. A 40-pixel bar at the
        // bottom of 1920x1080 gives top 1040, so {0, 1040, 1920, 1080}.
        RECT r{0, 0, sc.width, sc.height};
        switch (sc.taskbarEdge)
        {
        case platform_win::TaskbarEdge::Left:
            r.right = sc.taskbarSize;
            data->uEdge = ABE_LEFT;
            break;
        case platform_win::TaskbarEdge::Top:
            r.bottom = sc.taskbarSize;
            data->uEdge = ABE_TOP;
            break;
        case platform_win::TaskbarEdge::Right:
            r.left = sc.width - sc.taskbarSize;
            data->uEdge = ABE_RIGHT;
            break;
        case platform_win::TaskbarEdge::Bottom:
            r.top = sc.height - sc.taskbarSize;
            data->uEdge = ABE_BOTTOM;
            break;
        }
        data->rc = r;
        return TRUE;
    }
    default:
        return 0;
    }
}
