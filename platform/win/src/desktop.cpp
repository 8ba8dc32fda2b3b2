// The desktop back-end: the choice of back-end, the thread that drives SDL,
// and the SDL windows that show the layer's top-level windows.
//
// The layer's own state stays the truth (geometry, z-order, activation, the
// focus): the driving thread brings SDL's windows in line with it after every
// change, and turns SDL's events into the same input and window actions the
// headless back-end injects. A child window is a region of its top-level
// window, hit-tested by the layer.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "ctlview.h"
#include "desktopstate.h"
#include "windialog.h"
#include "windraw.h"

namespace platform_win::detail
{
namespace
{
thread_local bool t_driver = false;

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

const char* envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The one place the back-end is chosen.
void chooseLocked()
{
    Desktop& d = desktop();
    if (d.chosen)
        return;
    d.chosen = true;
    bool want = d.asked;
    if (const char* env = envValue("ORVANE_WINDOW"))
    {
        if (std::strcmp(env, "sdl") == 0)
            want = true;
        else if (std::strcmp(env, "headless") == 0)
            want = false;
    }
    const bool display = envValue("DISPLAY") || envValue("WAYLAND_DISPLAY");
    d.active = want && display;
}

RECT clientScreenRectLocked(const WindowRec& w)
{
    POINT o = clientOriginLocked(w);
    SIZE c = clientSizeLocked(w);
    return RECT{o.x, o.y, o.x + c.cx, o.y + c.cy};
}

Uint32 windowFlagsFor(const WindowRec& w)
{
    // Every other shown window may be drawn on by the Direct3D 9 layer's
    // OpenGL device, which needs a window made for OpenGL; the layer draws
    // its own windows through the window's surface.
    const LONG style = w.style;
    Uint32 flags = SDL_WINDOW_HIDDEN | (layerDrawnLocked(w) ? 0 : SDL_WINDOW_OPENGL);
    if ((style & WS_CAPTION) != WS_CAPTION && !(style & WS_THICKFRAME))
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    return flags;
}

// The window manager's frame, where it reports one, replaces the layer's
// fixed frame metrics; the client area stays where it is.
void readFramesLocked(WindowRec& w, Shown& sh)
{
    if (sh.framesRead || !(w.style & WS_CAPTION))
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(sh.window, &top, &left, &bottom, &right) != 0 ||
        top + left + bottom + right == 0)
        return;
    sh.framesRead = true;
    if (w.style & (WS_MINIMIZE | WS_MAXIMIZE))
        return;
    RECT client = clientScreenRectLocked(w);
    w.insets = RECT{left, top, right, bottom};
    w.rect = RECT{client.left - left, client.top - top, client.right + right, client.bottom + bottom};
}

SDL_Cursor* systemCursorLocked(const std::string& name)
{
    Desktop& d = desktop();
    SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
    if (name == "ibeam")
        id = SDL_SYSTEM_CURSOR_IBEAM;
    else if (name == "hand")
        id = SDL_SYSTEM_CURSOR_HAND;
    else if (name == "wait")
        id = SDL_SYSTEM_CURSOR_WAIT;
    else if (name == "cross")
        id = SDL_SYSTEM_CURSOR_CROSSHAIR;
    else if (name == "sizeall")
        id = SDL_SYSTEM_CURSOR_SIZEALL;
    else if (name == "sizewe")
        id = SDL_SYSTEM_CURSOR_SIZEWE;
    else if (name == "sizens")
        id = SDL_SYSTEM_CURSOR_SIZENS;
    else if (name == "no")
        id = SDL_SYSTEM_CURSOR_NO;
    SDL_Cursor*& c = d.cursors[id];
    if (!c)
        c = SDL_CreateSystemCursor(id);
    return c;
}

// The colour cursor of one picture of an animated cursor, made once.
SDL_Cursor* colourCursorLocked(HCURSOR handle, const AniCursor& ani, int image)
{
    Desktop& d = desktop();
    SDL_Cursor*& c = d.colourCursors[{handle, image}];
    if (!c)
    {
        const AniImage& pic = ani.images[size_t(image)];
        SDL_Surface* surface =
            SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(pic.pixels.data()), pic.width,
                                               pic.height, 32, pic.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface)
        {
            c = SDL_CreateColorCursor(surface, pic.hotSpot.x, pic.hotSpot.y);
            SDL_FreeSurface(surface);
        }
    }
    return c;
}

// Shows the step of an animated cursor that is due now; notes when the
// next one is due so the driver wakes for it.
void syncAnimatedCursorLocked(HCURSOR handle, const CursorRec& c)
{
    Desktop& d = desktop();
    const AniCursor& ani = *c.ani;
    const uint64_t elapsed = nowLocked() - c.shownSince;
    const int step = AniStepAt(ani, elapsed);
    const int image = int(ani.sequence[size_t(step)]);
    if (d.cursorName != "animated" || image != d.colourShown)
    {
        if (SDL_Cursor* colour = colourCursorLocked(handle, ani, image))
            SDL_SetCursor(colour);
        d.cursorName = "animated";
        d.colourShown = image;
    }
    d.cursorStepIn = UINT64_MAX;
    if (ani.sequence.size() > 1)
    {
        // From the start of the cycle to the end of this step, in ms.
        uint64_t cycle = 0, end = 0;
        for (size_t i = 0; i < ani.rates.size(); ++i)
        {
            cycle += ani.rates[i] ? ani.rates[i] : 1;
            if (i == size_t(step))
                end = cycle;
        }
        const uint64_t into = (elapsed * 60 / 1000) % cycle;
        d.cursorStepIn = ((end > into ? end - into : 1) * 1000 + 59) / 60;
    }
}

void syncCursorLocked()
{
    State& s = state();
    Desktop& d = desktop();
    std::string name;
    CursorRec* current = s.currentCursor ? s.cursors.find(raw(s.currentCursor)) : nullptr;
    if (current)
        name = current->name;
    // No cursor, the "hide" cursor or a negative show count hide the pointer.
    const bool hidden = name.empty() || name == "hide" || s.cursorShowCount < 0;
    if (hidden != d.cursorHidden)
    {
        SDL_ShowCursor(hidden ? SDL_DISABLE : SDL_ENABLE);
        d.cursorHidden = hidden;
    }
    if (hidden || !current->ani)
        d.cursorStepIn = UINT64_MAX;
    if (hidden && d.colourShown >= 0)
    {
        // A hidden animation shows no picture; shown again, it is set anew.
        d.colourShown = -1;
        d.cursorName.clear();
    }
    if (!hidden && current->ani)
        syncAnimatedCursorLocked(s.currentCursor, *current);
    else if (!hidden && name != d.cursorName)
    {
        if (SDL_Cursor* c = systemCursorLocked(name))
            SDL_SetCursor(c);
        d.cursorName = name;
        d.colourShown = -1;
    }
}

void syncClipLocked()
{
    State& s = state();
    Desktop& d = desktop();
    const bool same =
        s.clip.has_value() == d.clipApplied.has_value() && (!s.clip || sameRect(*s.clip, *d.clipApplied));
    if (same)
        return;
    if (d.clipWindow)
        SDL_SetWindowMouseRect(d.clipWindow, nullptr);
    d.clipWindow = nullptr;
    d.clipApplied = s.clip;
    if (!s.clip)
        return;
    // SDL confines the pointer within one window; a clip elsewhere is only
    // recorded.
    const RECT& c = *s.clip;
    for (auto& [hwnd, sh] : d.shown)
    {
        if (!sh.visible || c.left < sh.client.left || c.top < sh.client.top || c.right > sh.client.right ||
            c.bottom > sh.client.bottom)
            continue;
        SDL_Rect r{c.left - sh.client.left, c.top - sh.client.top, c.right - c.left, c.bottom - c.top};
        if (SDL_SetWindowMouseRect(sh.window, &r) == 0)
            d.clipWindow = sh.window;
        break;
    }
}

// Brings SDL in line with the layer; on the driving thread, under the lock.
void syncLocked()
{
    State& s = state();
    Desktop& d = desktop();
    for (SDL_Window* w : d.doomed)
        SDL_DestroyWindow(w);
    d.doomed.clear();
    if (d.pendingWarp)
    {
        SDL_WarpMouseInWindow(d.pendingWarp->window, d.pendingWarp->x, d.pendingWarp->y);
        d.pendingWarp.reset();
    }
    if (d.clipboardOut)
    {
        SDL_SetClipboardText(d.clipboardOut->c_str());
        d.clipboardOut.reset();
    }
    const std::vector<HWND> tops = s.topLevel;
    for (HWND h : tops)
    {
        WindowRec* w = findLocked(h);
        if (!w || w->destroying)
            continue;
        const bool visible = (w->style & WS_VISIBLE) != 0;
        auto it = d.shown.find(h);
        if (it == d.shown.end())
        {
            // Windows get an SDL window once they are first shown.
            if (!visible)
                continue;
            RECT r = clientScreenRectLocked(*w);
            std::string title = codepage::GbkToUtf8(w->text);
            SDL_Window* win =
                SDL_CreateWindow(title.c_str(), r.left, r.top, std::max<LONG>(1, r.right - r.left),
                                 std::max<LONG>(1, r.bottom - r.top), windowFlagsFor(*w));
            if (!win)
            {
                std::string line = "platform_win: no SDL window: ";
                line += SDL_GetError();
                line += "\r\n";
                OutputDebugStringA(line.c_str());
                continue;
            }
            Shown sh;
            sh.window = win;
            sh.id = SDL_GetWindowID(win);
            sh.title = title;
            sh.client = r;
            sh.style = w->style;
            sh.layerDrawn = layerDrawnLocked(*w);
            it = d.shown.emplace(h, sh).first;
        }
        Shown& sh = it->second;
        std::string title = codepage::GbkToUtf8(w->text);
        if (title != sh.title)
        {
            SDL_SetWindowTitle(sh.window, title.c_str());
            sh.title = title;
        }
        if ((w->style ^ sh.style) & (WS_CAPTION | WS_THICKFRAME))
        {
            SDL_SetWindowBordered(sh.window, (w->style & WS_CAPTION) == WS_CAPTION ? SDL_TRUE : SDL_FALSE);
            SDL_SetWindowResizable(sh.window, (w->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
        }
        sh.style = w->style;
        const bool minimized = (w->style & WS_MINIMIZE) != 0;
        const bool maximized = (w->style & WS_MAXIMIZE) != 0;
        if (!minimized && !maximized)
        {
            RECT r = clientScreenRectLocked(*w);
            if (r.left != sh.client.left || r.top != sh.client.top)
                SDL_SetWindowPosition(sh.window, r.left, r.top);
            if (r.right - r.left != sh.client.right - sh.client.left ||
                r.bottom - r.top != sh.client.bottom - sh.client.top)
                SDL_SetWindowSize(sh.window, std::max<LONG>(1, r.right - r.left),
                                  std::max<LONG>(1, r.bottom - r.top));
            sh.client = r;
        }
        // Shaped before it is first shown, and again should the frame read
        // on showing move the client area.
        syncShapeLocked(*w, sh);
        if (visible != sh.visible)
        {
            if (visible)
                SDL_ShowWindow(sh.window);
            else
                SDL_HideWindow(sh.window);
            sh.visible = visible;
            if (visible)
            {
                readFramesLocked(*w, sh);
                syncShapeLocked(*w, sh);
            }
        }
        if (minimized != sh.minimized || maximized != sh.maximized)
        {
            if (minimized)
                SDL_MinimizeWindow(sh.window);
            else if (maximized)
                SDL_MaximizeWindow(sh.window);
            else
                SDL_RestoreWindow(sh.window);
            sh.minimized = minimized;
            sh.maximized = maximized;
        }
    }
    // Taking the foreground is best effort: the window manager may refuse.
    if (s.foreground != d.raised)
    {
        d.raised = s.foreground;
        auto it = d.shown.find(s.foreground);
        if (it != d.shown.end() && it->second.visible)
        {
            SDL_RaiseWindow(it->second.window);
            SDL_SetWindowInputFocus(it->second.window);
        }
    }
    syncCursorLocked();
    syncClipLocked();
}

void readScreenLocked()
{
    SDL_Rect b{}, u{};
    if (SDL_GetDisplayBounds(0, &b) != 0 || b.w <= 0 || b.h <= 0)
        return;
    if (SDL_GetDisplayUsableBounds(0, &u) != 0)
        u = b;
    HeadlessScreen& sc = state().screen;
    sc.width = b.w;
    sc.height = b.h;
    // The taskbar is where the usable area stops short of the display.
    const int left = u.x - b.x;
    const int top = u.y - b.y;
    const int right = (b.x + b.w) - (u.x + u.w);
    const int bottom = (b.y + b.h) - (u.y + u.h);
    sc.taskbarEdge = TaskbarEdge::Bottom;
    sc.taskbarSize = std::max(0, bottom);
    if (left > sc.taskbarSize)
    {
        sc.taskbarEdge = TaskbarEdge::Left;
        sc.taskbarSize = left;
    }
    if (top > sc.taskbarSize)
    {
        sc.taskbarEdge = TaskbarEdge::Top;
        sc.taskbarSize = top;
    }
    if (right > sc.taskbarSize)
    {
        sc.taskbarEdge = TaskbarEdge::Right;
        sc.taskbarSize = right;
    }
    sc.taskbarAutoHide = false;
}

// Draws the client areas of the shown windows the layer draws, when
// something drawn changed since; on the driving thread, which it unlocks
// while it draws.
void presentLayerWindowsLocked(std::unique_lock<std::mutex>& lock)
{
    const uint64_t generation = layerDrawingGeneration();
    std::vector<std::pair<HWND, SDL_Window*>> due;
    for (auto& [hwnd, sh] : desktop().shown)
        if (sh.layerDrawn && sh.visible && !sh.minimized && sh.drawn != generation)
        {
            sh.drawn = generation;
            due.emplace_back(hwnd, sh.window);
        }
    if (due.empty())
        return;
    lock.unlock();
    for (const auto& [hwnd, window] : due)
    {
        WindowImage image;
        if (!DrawWindowImage(hwnd, &image, true))
            continue;
        SDL_Surface* target = SDL_GetWindowSurface(window);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(image.pixels.data(), image.width, image.height, 32,
                                                                 image.width * 4, SDL_PIXELFORMAT_RGB888);
        if (target && source)
        {
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window);
        }
        if (source)
            SDL_FreeSurface(source);
    }
    lock.lock();
}

// Starts SDL on the calling thread, which drives it from now on.
void startLocked()
{
    Desktop& d = desktop();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        std::string line = "platform_win: no desktop, staying headless: ";
        line += SDL_GetError();
        line += "\r\n";
        OutputDebugStringA(line.c_str());
        d.active = false;
        return;
    }
    d.wakeEvent = SDL_RegisterEvents(1);
    d.driver = currentQueueLocked();
    d.driver->wake.desktop = true;
    t_driver = true;
    readScreenLocked();
    SDL_StartTextInput();
}
} // namespace

Desktop& desktop()
{
    // Never destroyed, like the layer's state.
    static Desktop* d = new Desktop;
    return *d;
}

bool onDriverLocked()
{
    return t_driver && desktop().active;
}

HWND windowOfSdlLocked(Uint32 id, Shown** shown)
{
    for (auto& [hwnd, sh] : desktop().shown)
        if (sh.id == id)
        {
            if (shown)
                *shown = &sh;
            return hwnd;
        }
    return nullptr;
}

void desktopSyncLocked()
{
    if (onDriverLocked())
        syncLocked();
}

void readDesktopScreenLocked()
{
    if (onDriverLocked())
        readScreenLocked();
}

bool desktopActiveLocked()
{
    Desktop& d = desktop();
    return d.active && d.driver;
}

void desktopWindowCreated()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Desktop& d = desktop();
    chooseLocked();
    if (!d.active || d.driver)
        return;
    startLocked();
}

void desktopChangedLocked()
{
    layerDrawingChanged();
    if (!desktopActiveLocked())
        return;
    if (t_driver)
        syncLocked();
    else
        desktopWake();
}

void desktopChanged()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    desktopChangedLocked();
}

void desktopFreedLocked(HWND hwnd)
{
    Desktop& d = desktop();
    auto it = d.shown.find(hwnd);
    if (it == d.shown.end())
        return;
    SDL_Window* w = it->second.window;
    d.shown.erase(it);
    if (d.raised == hwnd)
        d.raised = nullptr;
    if (d.clipWindow == w)
    {
        d.clipWindow = nullptr;
        d.clipApplied.reset();
    }
    if (d.pendingWarp && d.pendingWarp->window == w)
        d.pendingWarp.reset();
    if (t_driver)
        SDL_DestroyWindow(w);
    else
    {
        d.doomed.push_back(w);
        desktopWake();
    }
}

void desktopThreadEndedLocked(const ThreadQueue& q)
{
    Desktop& d = desktop();
    if (!d.driver || d.driver.get() != &q)
        return;
    for (auto& entry : d.shown)
        SDL_DestroyWindow(entry.second.window);
    d.shown.clear();
    for (SDL_Window* w : d.doomed)
        SDL_DestroyWindow(w);
    d.doomed.clear();
    for (auto& entry : d.cursors)
        SDL_FreeCursor(entry.second);
    d.cursors.clear();
    for (auto& entry : d.colourCursors)
        SDL_FreeCursor(entry.second);
    d.colourCursors.clear();
    d.colourShown = -1;
    d.cursorStepIn = UINT64_MAX;
    d.pendingWarp.reset();
    d.clipboardOut.reset();
    d.clipWindow = nullptr;
    d.clipApplied.reset();
    d.raised = nullptr;
    SDL_StopTextInput();
    d.driver->wake.desktop = false;
    d.driver.reset();
    d.active = false;
    t_driver = false;
    // No trace here: this runs as the thread's locals are destroyed.
}

void desktopWake()
{
    Desktop& d = desktop();
    if (!d.active || !d.driver || t_driver)
        return;
    // One wake event at a time is enough: the driver applies everything.
    if (d.wakePending.exchange(true))
        return;
    SDL_Event e{};
    e.type = d.wakeEvent;
    SDL_PushEvent(&e);
}

void desktopPollLocked(std::unique_lock<std::mutex>& lock)
{
    if (!onDriverLocked())
        return;
    syncLocked();
    presentLayerWindowsLocked(lock);
    lock.unlock();
    SDL_Event e;
    while (SDL_PollEvent(&e))
        handleDesktopEvent(e);
    lock.lock();
}

bool desktopWaitLocked(std::unique_lock<std::mutex>& lock, ThreadQueue& q, uint64_t ms)
{
    if (!onDriverLocked() || !q.wake.desktop)
        return false;
    syncLocked();
    presentLayerWindowsLocked(lock);
    if (!onDriverLocked())
        return false;
    syncLocked();
    // An animated cursor on show moves on by itself: wake for its next step.
    ms = std::min(ms, desktop().cursorStepIn);
    lock.unlock();
    SDL_Event e;
    int got = ms == UINT64_MAX ? SDL_WaitEvent(&e)
                               : SDL_WaitEventTimeout(&e, static_cast<int>(std::min<uint64_t>(ms, INT_MAX)));
    if (got)
    {
        handleDesktopEvent(e);
        while (SDL_PollEvent(&e))
            handleDesktopEvent(e);
    }
    lock.lock();
    return true;
}

void Waker::notify_all()
{
    cv.notify_all();
    if (desktop)
        desktopWake();
}
} // namespace platform_win::detail

using namespace platform_win::detail;

namespace platform_win
{
const char* UseDesktopBackend()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Desktop& d = desktop();
    if (!d.chosen)
        d.asked = true;
    chooseLocked();
    return d.active ? "sdl" : "headless";
}

int DesktopCursorImage()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return desktop().active ? desktop().colourShown : -1;
}

const char* BackendName()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return desktop().active ? "sdl" : "headless";
}

bool DesktopWindowOf(HWND hwnd, DesktopWindow* out)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    WindowRec* top = w ? findLocked(topLevelOfLocked(hwnd)) : nullptr;
    if (!w || !top || !out)
        return false;
    Desktop& d = desktop();
    auto it = d.shown.find(top->self);
    out->sdlWindow = it == d.shown.end() ? nullptr : it->second.window;
    POINT o = clientOriginLocked(*w);
    POINT t = clientOriginLocked(*top);
    SIZE c = clientSizeLocked(*w);
    out->client = RECT{o.x - t.x, o.y - t.y, o.x - t.x + c.cx, o.y - t.y + c.cy};
    return true;
}

TextEditingHook SetTextEditingHook(TextEditingHook hook)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::swap(desktop().editing, hook);
    return hook;
}
} // namespace platform_win
