// Activation, the foreground window and the keyboard focus. One active,
// foreground and focus window for the process.
#include "imm.h"
#include "winstate.h"

namespace platform_win::detail
{
// The next top-level window to activate when the active one goes away.
HWND nextActivatableLocked(HWND leaving)
{
    // The first match in list order wins. Hidden, minimised, disabled and dying windows are passed
    // over, as is a handle whose record is gone.
    for (HWND h : state().topLevel)
    {
        WindowRec* w = findLocked(h);
        if (h != leaving && w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) &&
            !(w->style & WS_DISABLED))
            return h;
    }
    // Callers hand this null on to activate, which then leaves no window active.
    return nullptr;
}

// Activates a top-level window (or none): the old one gets WM_ACTIVATE with
// WA_INACTIVE, the new one WM_NCACTIVATE and WM_ACTIVATE; the focus follows.
HWND activate(HWND top, int how)
{
    HWND old;
    bool oldIconic = false;
    bool newIconic = false;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        old = s.active;
        // Activating the active window again sends no messages and leaves the stacking order
        // alone.
        if (old == top)
            return old;
        // Both are set before any message goes out, so a handler that asks for the active window
        // already gets the new one.
        s.active = top;
        s.foreground = top;
        if (WindowRec* w = findLocked(top))
        {
            insertInZOrderLocked(*w, HWND_TOP);
            newIconic = (w->style & WS_MINIMIZE) != 0;
        }
        // An old handle without a record is turned into null, so it gets no messages and is
        // neither passed to the new window nor returned.
        if (WindowRec* w = findLocked(old))
            oldIconic = (w->style & WS_MINIMIZE) != 0;
        else
            old = nullptr;
    }
    // The lock must be released by here: it is a plain std::mutex, and SetFocus below takes it
    // again, as may window code run by the messages.
    desktopChanged();
    if (old)
    {
        notifyWindow(old, WM_NCACTIVATE, FALSE, 0);
        notifyWindow(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, oldIconic), reinterpret_cast<LPARAM>(top));
    }
    if (top)
    {
        notifyWindow(top, WM_NCACTIVATE, TRUE, 0);
        notifyWindow(top, WM_ACTIVATE, MAKEWPARAM(how, newIconic), reinterpret_cast<LPARAM>(old));
    }
    else
    {
        // With no window to activate, the focus is cleared directly. A null handle skips the
        // activation step in SetFocus, so the two do not call each other in a loop.
        SetFocus(nullptr);
    }
    return old;
}

} // namespace platform_win::detail

using namespace platform_win::detail;

HWND GetForegroundWindow()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The stored handle may outlive its window, so it is looked up before it is given out.
    return findLocked(s.foreground) ? s.foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    HWND top;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!findOrFailLocked(hwnd))
            return FALSE;
        top = topLevelOfLocked(hwnd);
    }
    activate(top, WA_ACTIVE);
    return TRUE;
}

HWND GetActiveWindow()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findLocked(s.active) ? s.active : nullptr;
}

HWND SetActiveWindow(HWND hwnd)
{
    HWND top = nullptr;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (hwnd)
        {
            if (!findOrFailLocked(hwnd))
                return nullptr;
            top = topLevelOfLocked(hwnd);
        }
    }
    return activate(top, WA_ACTIVE);
}

void SwitchToThisWindow(HWND hwnd, BOOL)
{
    if (!IsWindow(hwnd))
        return;
    HWND top;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        top = topLevelOfLocked(hwnd);
    }
    // Restored first, so that the window does not come forward as an icon. ShowWindow may already
    // activate it, in which case the call below finds nothing to do.
    if (IsIconic(top))
        ShowWindow(top, SW_RESTORE);
    SetForegroundWindow(top);
}

HWND GetFocus()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findLocked(s.focus) ? s.focus : nullptr;
}

HWND SetFocus(HWND hwnd)
{
    HWND previous;
    HWND top = nullptr;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        previous = findLocked(s.focus) ? s.focus : nullptr;
        if (hwnd)
        {
            WindowRec* w = findOrFailLocked(hwnd);
            if (!w || w->destroying)
                return nullptr;
            top = topLevelOfLocked(hwnd);
            // From here on, a non-null top means that an activation is needed.
            if (s.active == top)
                top = nullptr;
        }
        if (previous == hwnd)
            return previous;
    }
    // Focusing a window of an inactive top-level window activates it first.
    if (top)
        activate(top, WA_ACTIVE);
    HWND old;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // The activation ran without the lock, so its handlers may have destroyed the window or
        // moved the focus. Both are looked up again.
        if (hwnd && !findLocked(hwnd))
            return nullptr;
        old = findLocked(s.focus) ? s.focus : nullptr;
        // A handler may have put the focus here during the activation; stopping now avoids a
        // second pair of focus messages.
        if (old == hwnd)
            return previous;
        s.focus = hwnd;
    }
    if (old)
        notifyWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    imeFocusMoved(old, hwnd);
    if (hwnd)
        notifyWindow(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    // This is the focus from before the activation, whereas WM_KILLFOCUS went to old, the holder
    // just before the change.
    return previous;
}
