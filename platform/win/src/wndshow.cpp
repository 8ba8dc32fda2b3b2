// Show states and painting.
#include <algorithm>

#include "ctlview.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// Switches windows between hidden, normal, minimised and maximised, and keeps track of what needs
// painting. ShowWindow changes style and rectangle under the state lock, keeping the normal
// rectangle in restore, and then sends show, move and size messages and passes activation on
// without the lock. Painting runs from invalidateLocked, which gathers one update rectangle per
// window, through UpdateWindow, which sends WM_PAINT, to BeginPaint, which hands the rectangle
// over and clears it.
RECT maximizedRectLocked(const WindowRec& w)
{
    // With a 1920 by 1040 work area and insets of 4, 27, 4 and 4, the window spans -4, -4, 1924,
    // 1044. Its client area then starts at y 23, below the caption, and is exactly 1920 wide.
    RECT area;
    if (w.parent)
    {
        WindowRec* p = findLocked(w.parent);
        SIZE c = p ? clientSizeLocked(*p) : SIZE{0, 0};
        area = RECT{0, 0, c.cx, c.cy};
    }
    else
        area = workAreaLocked();
    // The frame lies outside the area, so the client fills it below the caption.
    return RECT{area.left - w.insets.left, area.top - w.insets.left, area.right + w.insets.right,
                area.bottom + w.insets.bottom};
}

RECT minimizedRectLocked(const WindowRec& w)
{
    const int cx = 160;
    const int cy = 28;
    if (w.parent)
    {
        WindowRec* p = findLocked(w.parent);
        SIZE c = p ? clientSizeLocked(*p) : SIZE{0, 0};
        // The icon sits in the bottom left corner of the parent's client area: at a client height
        // of 300 it spans 0, 272, 160, 300.
        return RECT{0, c.cy - cy, cx, c.cy};
    }
    // Far outside the screen, so a minimised top-level window covers nothing.
    return RECT{-32000, -32000, -32000 + cx, -32000 + cy};
}

} // namespace

void invalidateLocked(WindowRec& w, const RECT* rect, bool erase)
{
    SIZE c = clientSizeLocked(w);
    RECT r = rect ? *rect : RECT{0, 0, c.cx, c.cy};
    // The union is one bounding box, so it may take in clean ground: 0, 0, 10, 10 joined with 50,
    // 50, 60, 60 gives 0, 0, 60, 60. Without a pending update the old box is stale and is
    // replaced.
    if (w.invalid)
    {
        w.update.left = std::min(w.update.left, r.left);
        w.update.top = std::min(w.update.top, r.top);
        w.update.right = std::max(w.update.right, r.right);
        w.update.bottom = std::max(w.update.bottom, r.bottom);
    }
    else
        w.update = r;
    w.invalid = true;
    // Once asked for, the erase stays due until the update is validated or painted, even if later
    // calls do not ask for it.
    w.erase = w.erase || erase;
    // Only the windows the layer draws are drawn anew for it: a renderer's
    // window invalidated every frame costs the desktop nothing.
    if (const WindowRec* top = findLocked(topLevelOfLocked(w.self)); top && layerDrawnLocked(*top))
        layerDrawingChanged();
    w.thread->wake.notify_all();
}

} // namespace platform_win::detail

using namespace platform_win::detail;

BOOL ShowWindow(HWND hwnd, int command)
{
    bool wasVisible;
    bool showChanged = false;
    bool nowVisible;
    bool moved = false;
    bool sized = false;
    bool stateChanged = false;
    WPARAM sizeCode = SIZE_RESTORED;
    enum
    {
        None,
        Self,
        Next
    } activation = None;
    bool topLevel;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return FALSE;
        topLevel = w->parent == nullptr;
        wasVisible = (w->style & WS_VISIBLE) != 0;
        const bool wasMin = (w->style & WS_MINIMIZE) != 0;
        const bool wasMax = (w->style & WS_MAXIMIZE) != 0;
        SIZE before = clientSizeLocked(*w);
        RECT oldRect = w->rect;
        RECT oldInsets = w->insets;
        bool visible = wasVisible;
        switch (command)
        {
        case SW_HIDE:
            visible = false;
            // Activation passes to another window only if this one held it; hiding a background
            // window disturbs nothing.
            if (s.active == hwnd)
                activation = Next;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
        case SW_SHOWNOACTIVATE:
            if (wasMin || wasMax)
            {
                // Restoring a window minimised from maximised brings it back maximised.
                if (wasMin && w->restoreMaximized && command == SW_RESTORE)
                {
                    w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
                    w->rect = maximizedRectLocked(*w);
                    sizeCode = SIZE_MAXIMIZED;
                }
                else
                {
                    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                    // The normal rectangle, saved when the window first left the normal state.
                    w->rect = w->restore;
                }
                w->restoreMaximized = false;
                stateChanged = true;
            }
            visible = true;
            if (command != SW_SHOWNOACTIVATE)
                activation = Self;
            break;
        case SW_SHOW:
            visible = true;
            activation = Self;
            break;
        case SW_SHOWNA:
            visible = true;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMINNOACTIVE:
        case SW_FORCEMINIMIZE:
            if (!wasMin)
            {
                // A maximised window's rect is the maximised one, and restore already holds the
                // normal one, which must not be overwritten.
                if (!wasMax)
                    w->restore = w->rect;
                // Remembered so that a later SW_RESTORE can go back to maximised rather than
                // normal.
                w->restoreMaximized = wasMax;
                w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
                w->rect = minimizedRectLocked(*w);
                stateChanged = true;
            }
            sizeCode = SIZE_MINIMIZED;
            visible = true;
            // SW_SHOWMINIMIZED keeps the window active as an icon; the other minimising commands
            // hand activation on if it was active.
            if (command == SW_SHOWMINIMIZED)
                activation = Self;
            else if (s.active == hwnd)
                activation = Next;
            break;
        case SW_SHOWMAXIMIZED:
            if (!wasMax || wasMin)
            {
                // Saved only when coming from the normal state: a minimised window's rect is its
                // icon place, not one to return to.
                if (!wasMin && !wasMax)
                    w->restore = w->rect;
                w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
                w->rect = maximizedRectLocked(*w);
                w->restoreMaximized = false;
                stateChanged = true;
            }
            sizeCode = SIZE_MAXIMIZED;
            visible = true;
            activation = Self;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            // Leaves before the style is written, so an unknown command changes nothing.
            return FALSE;
        }
        if (visible)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
        nowVisible = visible;
        showChanged = visible != wasVisible;
        SIZE after = clientSizeLocked(*w);
        moved = w->rect.left + w->insets.left != oldRect.left + oldInsets.left ||
                w->rect.top + w->insets.top != oldRect.top + oldInsets.top;
        // A change of state counts as sized even when the client size stays equal, so the window
        // learns the new size code through WM_SIZE.
        sized = stateChanged || after.cx != before.cx || after.cy != before.cy;
        if (nowVisible && (showChanged || sized))
            invalidateLocked(*w, nullptr, true);
        // A child is shown but not activated, as activation belongs to top-level windows.
        if (!topLevel && activation == Self)
            activation = None;
        if (activation == Self && s.active == hwnd)
            activation = None;
    }
    if (showChanged)
        notifyWindow(hwnd, WM_SHOWWINDOW, nowVisible ? TRUE : FALSE, 0);
    sendSizeAndMove(hwnd, moved, sized, sizeCode);
    if (activation == Self)
        activate(hwnd, WA_ACTIVE);
    else if (activation == Next)
    {
        HWND next;
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            // Chosen after the messages and under a fresh lock, as their handlers may have hidden
            // or destroyed a candidate.
            next = nextActivatableLocked(hwnd);
        }
        activate(next, WA_ACTIVE);
    }
    desktopChanged();
    // Tells whether the window was visible before, not whether the call worked: showing a hidden
    // window returns FALSE.
    return wasVisible ? TRUE : FALSE;
}

BOOL CloseWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Despite the name, the window is minimised, not destroyed. The result is ignored because it
    // tells of earlier visibility, not success.
    ShowWindow(hwnd, SW_MINIMIZE);
    return TRUE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findLocked(hwnd);
    return w && visibleLocked(*w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findLocked(hwnd);
    return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findLocked(hwnd);
    return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findLocked(hwnd);
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    bool wasDisabled;
    bool changed;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        // Equal values mean a change: a disabled window being enabled gives true and true, an
        // enabled one being disabled gives false and false. WM_ENABLE is sent for these cases
        // alone.
        changed = wasDisabled == (enable != FALSE);
    }
    if (changed)
        notifyWindow(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    bool paint;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return FALSE;
        // A hidden window keeps its update pending, so it can still be painted once it is shown.
        paint = w->invalid && visibleLocked(*w);
    }
    // Sent without the lock, which a WM_PAINT handler needs when it calls BeginPaint.
    if (paint)
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!hwnd)
    {
        // A null handle marks the whole client area of the top-level windows, and the given
        // rectangle is not used.
        for (HWND h : s.topLevel)
            if (WindowRec* w = findLocked(h))
                invalidateLocked(*w, nullptr, erase != FALSE);
        return TRUE;
    }
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return FALSE;
    invalidateLocked(*w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return FALSE;
    // The update region is one rectangle: it goes once a validated rectangle covers it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top &&
                  rect->right >= w->update.right && rect->bottom >= w->update.bottom))
    {
        // Partial cover removes nothing: with 0, 0, 50, 50 pending, validating 0, 0, 50, 40 leaves
        // the full rectangle due.
        w->invalid = false;
        w->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return FALSE;
    // Only looks: the update stays pending, unlike in BeginPaint. The stored rectangle counts only
    // while invalid is set, so otherwise an empty one is given.
    if (rect)
        *rect = w->invalid ? w->update : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    bool erase;
    RECT update;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w || !paint)
            return nullptr;
        erase = w->invalid && w->erase;
        update = w->invalid ? w->update : RECT{0, 0, 0, 0};
        // Cleared before the erase message and the caller's drawing, so an invalidation made
        // during either one is kept for the next paint.
        w->invalid = false;
        w->erase = false;
    }
    // The device context is a token naming the window; drawing is the renderer's.
    HDC dc = reinterpret_cast<HDC>(hwnd);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = erase ? TRUE : FALSE;
    // A non-zero answer means the handler erased the background. Otherwise fErase stays TRUE and
    // tells the caller to do it.
    if (erase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0))
        paint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*)
{
    // BeginPaint has already cleared the update, so nothing is left to finish but to report
    // whether the window still exists.
    return IsWindow(hwnd);
}
