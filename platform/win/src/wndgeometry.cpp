// Window geometry: frames, client areas, hit codes, coordinates and
// SetWindowPos.
#include <algorithm>

#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// Works out where windows and their client areas lie, and moves, sizes, shows and hides them. A
// window's rect is held in its parent's client coordinates, or in screen coordinates without a
// parent, and its insets give the room taken by frame and caption on each side; client size,
// client origin and hit codes are derived from these two. SetWindowPos changes the record under
// the state lock, compares the client area before and after, and sends messages once the lock is
// released. Functions ending in Locked need that lock held by the caller.
int width(const RECT& r)
{
    return r.right - r.left;
}
int height(const RECT& r)
{
    return r.bottom - r.top;
}

} // namespace

SIZE clientSizeLocked(const WindowRec& w)
{
    // A minimised window has no client area, whatever its icon rectangle measures.
    if (w.style & WS_MINIMIZE)
        return SIZE{0, 0};
    // Clamped because a window can be narrower than its frame: a width of 5 with insets of 4 and 4
    // would give -3 and is reported as 0.
    return SIZE{std::max(0, width(w.rect) - w.insets.left - w.insets.right),
                std::max(0, height(w.rect) - w.insets.top - w.insets.bottom)};
}

// The client origin in the parent's client coordinates, as WM_MOVE gives it.
LPARAM moveParamLocked(const WindowRec& w)
{
    // Each coordinate is packed into 16 bits, so -8 travels as 0xFFF8 and has to be read back as a
    // signed word.
    return MAKELPARAM(w.rect.left + w.insets.left, w.rect.top + w.insets.top);
}

// Reads position and size together under the lock, then sends WM_MOVE before WM_SIZE without it.
// The values are those of this moment, not of the caller's change, so a handler that moved the
// window in between is taken into account. A window that is gone gets nothing.
void sendSizeAndMove(HWND hwnd, bool moved, bool sized, WPARAM sizeCode)
{
    LPARAM move = 0;
    LPARAM size = 0;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        if (!w)
            return;
        move = moveParamLocked(*w);
        SIZE c = clientSizeLocked(*w);
        size = MAKELPARAM(c.cx, c.cy);
    }
    if (moved)
        notifyWindow(hwnd, WM_MOVE, 0, move);
    if (sized)
        notifyWindow(hwnd, WM_SIZE, sizeCode, size);
}

POINT clientOriginLocked(const WindowRec& w)
{
    // This and screenRectLocked call each other up the chain of parents until a window without one
    // ends the climb. A parent at 100 with a left inset of 4 has its client origin at 104, so its
    // child at 10 starts at 114.
    RECT r = screenRectLocked(w);
    return POINT{r.left + w.insets.left, r.top + w.insets.top};
}

RECT screenRectLocked(const WindowRec& w)
{
    RECT r = w.rect;
    if (w.parent)
    {
        // If the parent has no record, the rectangle stays in its own coordinates, unshifted.
        if (WindowRec* p = findLocked(w.parent))
        {
            POINT o = clientOriginLocked(*p);
            r.left += o.x;
            r.right += o.x;
            r.top += o.y;
            r.bottom += o.y;
        }
    }
    return r;
}

RECT framesFor(LONG style, LONG exStyle, bool menu)
{
    int b = 0;
    // One frame kind applies, tested in this order: a window with both WS_THICKFRAME and WS_BORDER
    // gets the sizing frame.
    if (style & WS_THICKFRAME)
        b = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = kDialogFrame;
    else if (style & WS_BORDER)
        b = kBorder;
    RECT r{b, b, b, b};
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Both must be set, or a plain
    // border would be given a caption.
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? kCaption - 6 : kCaption;
    if (menu)
        r.top += kMenu;
    // The edges add up, unlike the frame kinds: a window with both extended styles gets kEdge +
    // kBorder on all four sides.
    int edge = 0;
    if (exStyle & WS_EX_CLIENTEDGE)
        edge += kEdge;
    if (exStyle & WS_EX_STATICEDGE)
        edge += kBorder;
    r.left += edge;
    r.top += edge;
    r.right += edge;
    r.bottom += edge;
    return r;
}

int hitTestLocked(const WindowRec& w, POINT pt)
{
    RECT r = screenRectLocked(w);
    // Right and bottom lie outside the window: one spanning 0 to 100 contains 99 but not 100.
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom)
        return HTNOWHERE;
    // Must come before the client test, as a minimised window has an empty client area; its whole
    // icon acts as a caption.
    if (w.style & WS_MINIMIZE)
        return HTCAPTION;
    POINT o = clientOriginLocked(w);
    SIZE c = clientSizeLocked(w);
    if (pt.x >= o.x && pt.x < o.x + c.cx && pt.y >= o.y && pt.y < o.y + c.cy)
        return HTCLIENT;
    RECT outer = framesFor(w.style, 0, false);
    int b = outer.left; // the frame proper, without caption or edges
    bool thick = (w.style & WS_THICKFRAME) != 0;
    bool inLeft = pt.x < r.left + b;
    bool inRight = pt.x >= r.right - b;
    bool inTop = pt.y < r.top + b;
    bool inBottom = pt.y >= r.bottom - b;
    // Frame strips are tested before the caption, so the top strip of a sizable window resizes it
    // even above the buttons.
    if (b > 0 && (inLeft || inRight || inTop || inBottom))
    {
        if (!thick)
            return HTBORDER;
        // Corners reach further along the edge than the frame is thick, which makes them easier to
        // hit: a point in the top strip within kCaptionButton of the left side is HTTOPLEFT, not
        // HTTOP.
        const int grab = kCaptionButton;
        bool nearLeft = pt.x < r.left + grab;
        bool nearRight = pt.x >= r.right - grab;
        bool nearTop = pt.y < r.top + grab;
        bool nearBottom = pt.y >= r.bottom - grab;
        if ((inTop && nearLeft) || (inLeft && nearTop))
            return HTTOPLEFT;
        if ((inTop && nearRight) || (inRight && nearTop))
            return HTTOPRIGHT;
        if ((inBottom && nearLeft) || (inLeft && nearBottom))
            return HTBOTTOMLEFT;
        if ((inBottom && nearRight) || (inRight && nearBottom))
            return HTBOTTOMRIGHT;
        if (inTop)
            return HTTOP;
        if (inBottom)
            return HTBOTTOM;
        return inLeft ? HTLEFT : HTRIGHT;
    }
    if ((w.style & WS_CAPTION) == WS_CAPTION)
    {
        int captionTop = r.top + b;
        int captionHeight = (w.exStyle & WS_EX_TOOLWINDOW) ? kCaption - 6 : kCaption;
        if (pt.y >= captionTop && pt.y < captionTop + captionHeight)
        {
            if (w.style & WS_SYSMENU)
            {
                // Buttons are counted leftwards from the frame's inner edge, one kCaptionButton
                // each: close, then maximise, then minimise. Either box style reserves both
                // places, so with WS_MINIMIZEBOX alone the middle place still reports HTMAXBUTTON.
                int right = r.right - b;
                if (pt.x >= right - kCaptionButton)
                    return HTCLOSE;
                right -= kCaptionButton;
                if (w.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
                {
                    if (pt.x >= right - kCaptionButton)
                        return HTMAXBUTTON;
                    right -= kCaptionButton;
                    if (pt.x >= right - kCaptionButton)
                        return HTMINBUTTON;
                }
                if (!(w.exStyle & WS_EX_TOOLWINDOW) && pt.x < r.left + b + kCaptionButton)
                    return HTSYSMENU;
            }
            return HTCAPTION;
        }
    }
    // What remains lies inside the window but in neither client area, frame nor caption, such as
    // the strip of a client edge.
    return HTBORDER;
}

RECT workAreaLocked()
{
    const HeadlessScreen& sc = state().screen;
    RECT r{0, 0, sc.width, sc.height};
    // A bar that hides itself takes no room, so the work area is the full screen.
    if (sc.taskbarAutoHide)
        return r;
    // A bar of 40 at the bottom of a 1920 by 1080 screen leaves 0, 0, 1920, 1040.
    switch (sc.taskbarEdge)
    {
    case TaskbarEdge::Left:
        r.left += sc.taskbarSize;
        break;
    case TaskbarEdge::Top:
        r.top += sc.taskbarSize;
        break;
    case TaskbarEdge::Right:
        r.right -= sc.taskbarSize;
        break;
    case TaskbarEdge::Bottom:
        r.bottom -= sc.taskbarSize;
        break;
    }
    return r;
}

} // namespace platform_win::detail

using namespace platform_win::detail;

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    SIZE c = clientSizeLocked(*w);
    *rect = RECT{0, 0, c.cx, c.cy};
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !rect)
        return FALSE;
    *rect = screenRectLocked(*w);
    return TRUE;
}

namespace
{
// Moves point by the window's client origin, forwards (client to screen) or
// back (screen to client).
BOOL shiftByClientOrigin(HWND hwnd, POINT* point, int direction)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !point)
        return FALSE;
    // For a client origin of (104, 130), client point (5, 5) becomes screen point (109, 135), and
    // direction -1 takes it back.
    POINT o = clientOriginLocked(*w);
    point->x += direction * o.x;
    point->y += direction * o.y;
    return TRUE;
}
} // namespace

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    return shiftByClientOrigin(hwnd, point, -1);
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    return shiftByClientOrigin(hwnd, point, +1);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
    // The reverse of clientSizeLocked: the caller gives the client area wanted and gets the window
    // rectangle around it, so left and top move outwards too.
    RECT f = framesFor(static_cast<LONG>(style), static_cast<LONG>(exStyle), menu != FALSE);
    rect->left -= f.left;
    rect->top -= f.top;
    rect->right += f.right;
    rect->bottom += f.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu)
{
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    bool moved = false;
    bool sized = false;
    bool shown = false;
    bool hidden = false;
    bool activateIt = false;
    WPARAM sizeCode = SIZE_RESTORED;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return FALSE;
        // Taken before any change, as the messages and the redraw depend on comparing old and new.
        SIZE before = clientSizeLocked(*w);
        RECT oldRect = w->rect;
        RECT oldInsets = w->insets;
        // A minimised window keeps its icon place; the change applies on restore.
        RECT& target = (w->style & WS_MINIMIZE) ? w->restore : w->rect;
        if (!(flags & SWP_NOMOVE))
        {
            // All four sides shift by the same amount, so a move alone keeps the size: 10 to 110
            // moved to 30 becomes 30 to 130.
            int dx = x - target.left;
            int dy = y - target.top;
            target.left += dx;
            target.right += dx;
            target.top += dy;
            target.bottom += dy;
        }
        if (!(flags & SWP_NOSIZE))
        {
            // Measured from the left side just moved, so the move has to come first. A negative
            // size counts as 0.
            target.right = target.left + std::max(0, cx);
            target.bottom = target.top + std::max(0, cy);
        }
        if (flags & SWP_FRAMECHANGED)
            w->insets = framesFor(w->style, w->exStyle, false);
        if (!(flags & SWP_NOZORDER))
        {
            if (insertAfter == HWND_TOPMOST)
                w->exStyle |= WS_EX_TOPMOST;
            else if (insertAfter == HWND_NOTOPMOST)
                w->exStyle &= ~WS_EX_TOPMOST;
            insertInZOrderLocked(*w, insertAfter);
        }
        if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE))
        {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE))
        {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        SIZE after = clientSizeLocked(*w);
        // Compares client origins, not window corners: dropping a frame of 4 from a window that
        // stays at 10 moves its client area from 14 to 10.
        moved = w->rect.left + w->insets.left != oldRect.left + oldInsets.left ||
                w->rect.top + w->insets.top != oldRect.top + oldInsets.top;
        sized = after.cx != before.cx || after.cy != before.cy;
        if (w->style & WS_MAXIMIZE)
            sizeCode = SIZE_MAXIMIZED;
        if ((sized || shown) && !(flags & SWP_NOREDRAW))
            invalidateLocked(*w, nullptr, true);
        // Read after the show and hide flags have taken effect, so a window shown by this call can
        // be activated. Child windows are left out.
        activateIt = !(flags & SWP_NOACTIVATE) && !w->parent && (w->style & WS_VISIBLE) && s.active != hwnd;
        if (hidden && s.active == hwnd)
            activateIt = false;
    }
    sendSizeAndMove(hwnd, moved, sized, sizeCode);
    if (activateIt)
        activate(hwnd, WA_ACTIVE);
    if (hidden)
    {
        HWND next = nullptr;
        bool wasActive;
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            // Asked again under a new lock, since handlers of the messages above may have
            // activated another window.
            wasActive = s.active == hwnd;
            if (wasActive)
                next = nextActivatableLocked(hwnd);
        }
        // The next window may be null, and then no window stays active.
        if (wasActive)
            activate(next, WA_ACTIVE);
    }
    desktopChanged();
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}
