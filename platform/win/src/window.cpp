// Windows: classes, creation and destruction, the tree, texts, rectangles,
// window words, show states, positions and painting.
#include <algorithm>
#include <cstring>

#include "wincontrols.h"
#include "wincursor.h"
#include "wininput.h"
#include "winscreen.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
bool sameNameNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z')
            y = y - 'A' + 'a';
        if (x != y)
            return false;
    }
    return true;
}

std::shared_ptr<ClassRec> findClassLocked(LPCSTR name)
{
    if (!name || IS_INTRESOURCE(name))
        return nullptr;
    for (const auto& c : state().classes)
        if (sameNameNoCase(c->name, name))
            return c;
    return nullptr;
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

SIZE clientSizeLocked(const WindowRec& w)
{
    if (w.style & WS_MINIMIZE)
        return SIZE{0, 0};
    return SIZE{std::max(0, width(w.rect) - w.insets.left - w.insets.right),
                std::max(0, height(w.rect) - w.insets.top - w.insets.bottom)};
}

// The client origin in the parent's client coordinates, as WM_MOVE gives it.
LPARAM moveParamLocked(const WindowRec& w)
{
    return MAKELPARAM(w.rect.left + w.insets.left, w.rect.top + w.insets.top);
}

std::vector<HWND>& siblingsLocked(WindowRec& w)
{
    if (w.parent)
        if (WindowRec* p = findLocked(w.parent))
            return p->children;
    return state().topLevel;
}

void unlinkLocked(WindowRec& w)
{
    std::vector<HWND>& list = siblingsLocked(w);
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
}

// Top-most windows stay above the others.
void insertInZOrderLocked(WindowRec& w, HWND after)
{
    std::vector<HWND>& list = siblingsLocked(w);
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
    auto topmost = [](HWND h) {
        WindowRec* r = findLocked(h);
        return r && (r->exStyle & WS_EX_TOPMOST);
    };
    bool isTop = (w.exStyle & WS_EX_TOPMOST) != 0;
    if (after == HWND_BOTTOM)
    {
        list.push_back(w.self);
        return;
    }
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST || !findLocked(after))
    {
        auto pos = list.begin();
        if (!isTop)
            while (pos != list.end() && topmost(*pos))
                ++pos;
        list.insert(pos, w.self);
        return;
    }
    auto pos = std::find(list.begin(), list.end(), after);
    list.insert(pos == list.end() ? pos : pos + 1, w.self);
}

void invalidateLocked(WindowRec& w, const RECT* rect, bool erase)
{
    SIZE c = clientSizeLocked(w);
    RECT r = rect ? *rect : RECT{0, 0, c.cx, c.cy};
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
    w.erase = w.erase || erase;
    w.thread->wake.notify_all();
}

// The next top-level window to activate when the active one goes away.
HWND nextActivatableLocked(HWND leaving)
{
    for (HWND h : state().topLevel)
    {
        WindowRec* w = findLocked(h);
        if (h != leaving && w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_MINIMIZE) &&
            !(w->style & WS_DISABLED))
            return h;
    }
    return nullptr;
}

void preOrderLocked(HWND h, std::vector<HWND>& out)
{
    WindowRec* w = findLocked(h);
    if (!w)
        return;
    out.push_back(h);
    for (HWND c : w->children)
        preOrderLocked(c, out);
}

void postOrderLocked(HWND h, std::vector<HWND>& out)
{
    WindowRec* w = findLocked(h);
    if (!w)
        return;
    for (HWND c : w->children)
        postOrderLocked(c, out);
    out.push_back(h);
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
        if (old == top)
            return old;
        s.active = top;
        s.foreground = top;
        if (WindowRec* w = findLocked(top))
        {
            insertInZOrderLocked(*w, HWND_TOP);
            newIconic = (w->style & WS_MINIMIZE) != 0;
        }
        if (WindowRec* w = findLocked(old))
            oldIconic = (w->style & WS_MINIMIZE) != 0;
        else
            old = nullptr;
    }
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
        SetFocus(nullptr);
    }
    return old;
}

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

RECT maximizedRectLocked(const WindowRec& w)
{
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
        return RECT{0, c.cy - cy, cx, c.cy};
    }
    return RECT{-32000, -32000, -32000 + cx, -32000 + cy};
}

// Built-in controls: enough of a button for check state and clicks; the
// other control classes are plain windows.
LRESULT buttonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
    case BM_GETCHECK:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findLocked(hwnd);
        return w ? w->check : 0;
    }
    case BM_SETCHECK:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (WindowRec* w = findLocked(hwnd))
            w->check = static_cast<UINT>(wParam);
        return 0;
    }
    case WM_LBUTTONUP:
    {
        HWND parent = nullptr;
        LONG_PTR id = 0;
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            WindowRec* w = findLocked(hwnd);
            if (!w)
                return 0;
            LONG type = w->style & BS_TYPEMASK;
            if (type == BS_AUTOCHECKBOX)
                w->check = w->check ? 0 : 1;
            else if (type == BS_AUTORADIOBUTTON)
                w->check = 1;
            parent = w->parent;
            id = w->id;
        }
        if (parent)
            SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void registerSystemClassesLocked()
{
    State& s = state();
    if (!s.classes.empty())
        return;
    struct Builtin
    {
        const char* name;
        WNDPROC proc;
        UINT style;
    };
    const Builtin builtins[] = {
        {"BUTTON", buttonProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW},
        {"STATIC", nullptr, 0},
        {"EDIT", nullptr, CS_DBLCLKS},
        {"LISTBOX", nullptr, CS_DBLCLKS},
        {"SysListView32", nullptr, CS_DBLCLKS},
    };
    for (const Builtin& b : builtins)
    {
        auto c = std::make_shared<ClassRec>();
        c->name = b.name;
        c->proc = b.proc ? b.proc : DefWindowProcA;
        c->style = b.style;
        s.classes.push_back(c);
    }
}

ATOM registerClass(const WNDCLASSEXA& wc)
{
    if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName || !wc.lpfnWndProc ||
        wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbWndExtra > 40000)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    registerSystemClassesLocked();
    if (findClassLocked(wc.lpszClassName))
    {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassRec>();
    c->name = wc.lpszClassName;
    c->style = wc.style;
    c->proc = wc.lpfnWndProc;
    c->clsExtra = wc.cbClsExtra;
    c->wndExtra = wc.cbWndExtra;
    c->instance = wc.hInstance;
    c->icon = wc.hIcon;
    c->iconSmall = wc.hIconSm;
    c->cursor = wc.hCursor;
    c->background = wc.hbrBackground;
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName))
        c->menuName = wc.lpszMenuName;
    s.classes.push_back(c);
    // Atoms of registered classes start where Win32's do.
    return static_cast<ATOM>(0xC000 + s.classes.size());
}
} // namespace

WindowRec* findLocked(HWND hwnd)
{
    return hwnd ? state().windows.find(raw(hwnd)) : nullptr;
}

WindowRec* findOrFailLocked(HWND hwnd)
{
    WindowRec* w = findLocked(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

bool isDescendantLocked(HWND ancestor, HWND hwnd)
{
    WindowRec* w = findLocked(hwnd);
    while (w && w->parent)
    {
        if (w->parent == ancestor)
            return true;
        w = findLocked(w->parent);
    }
    return false;
}

HWND topLevelOfLocked(HWND hwnd)
{
    WindowRec* w = findLocked(hwnd);
    if (!w)
        return nullptr;
    while (w->parent)
    {
        WindowRec* p = findLocked(w->parent);
        if (!p)
            break;
        w = p;
    }
    return w->self;
}

POINT clientOriginLocked(const WindowRec& w)
{
    RECT r = screenRectLocked(w);
    return POINT{r.left + w.insets.left, r.top + w.insets.top};
}

RECT screenRectLocked(const WindowRec& w)
{
    RECT r = w.rect;
    if (w.parent)
    {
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

bool visibleLocked(const WindowRec& w)
{
    const WindowRec* v = &w;
    while (v)
    {
        if (!(v->style & WS_VISIBLE))
            return false;
        v = v->parent ? findLocked(v->parent) : nullptr;
    }
    return true;
}

RECT framesFor(LONG style, LONG exStyle, bool menu)
{
    int b = 0;
    if (style & WS_THICKFRAME)
        b = kSizingFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        b = kDialogFrame;
    else if (style & WS_BORDER)
        b = kBorder;
    RECT r{b, b, b, b};
    if ((style & WS_CAPTION) == WS_CAPTION)
        r.top += (exStyle & WS_EX_TOOLWINDOW) ? kCaption - 6 : kCaption;
    if (menu)
        r.top += kMenu;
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
    if (pt.x < r.left || pt.x >= r.right || pt.y < r.top || pt.y >= r.bottom)
        return HTNOWHERE;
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
    if (b > 0 && (inLeft || inRight || inTop || inBottom))
    {
        if (!thick)
            return HTBORDER;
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
    return HTBORDER;
}

RECT workAreaLocked()
{
    const HeadlessScreen& sc = state().screen;
    RECT r{0, 0, sc.width, sc.height};
    if (sc.taskbarAutoHide)
        return r;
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

void freeWindowTreeLocked(HWND hwnd)
{
    State& s = state();
    WindowRec* w = findLocked(hwnd);
    if (!w)
        return;
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        freeWindowTreeLocked(c);
    std::vector<HWND> owned;
    s.windows.forEach([&](uintptr_t h, WindowRec& o) {
        if (o.owner == hwnd)
            owned.push_back(toHwnd(h));
    });
    for (HWND o : owned)
        freeWindowTreeLocked(o);
    w = findLocked(hwnd);
    if (!w)
        return;
    unlinkLocked(*w);
    if (w->cls)
        --w->cls->windows;
    auto& timers = w->thread->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    if (s.focus == hwnd)
        s.focus = nullptr;
    if (s.active == hwnd)
        s.active = nullptr;
    if (s.foreground == hwnd)
        s.foreground = nullptr;
    if (s.capture == hwnd)
        s.capture = nullptr;
    if (s.clipboardOwner == hwnd)
        s.clipboardOwner = nullptr;
    if (s.lastClick.hwnd == hwnd)
        s.lastClick.valid = false;
    s.windows.remove(raw(hwnd));
}
} // namespace platform_win::detail

using namespace platform_win::detail;

ATOM RegisterClassA(const WNDCLASSA* wc)
{
    if (!wc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style,   wc->lpfnWndProc,   wc->cbClsExtra,   wc->cbWndExtra, wc->hInstance,
                   wc->hIcon,          wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return registerClass(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (!wc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return registerClass(*wc);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<ClassRec> c = findClassLocked(className);
    if (!c)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0)
    {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    s.classes.erase(std::remove(s.classes.begin(), s.classes.end(), c), s.classes.end());
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    registerSystemClassesLocked();
    std::shared_ptr<ClassRec> c = findClassLocked(className);
    if (!c || !wc)
    {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = WNDCLASSA{c->style,   c->proc,       c->clsExtra, c->wndExtra, c->instance,
                    c->icon,    c->cursor,     c->background, nullptr,   className};
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !buffer || size <= 0)
        return 0;
    size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->cls->name.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx,
                     int cy, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    HWND hwnd;
    CREATESTRUCTA cs{};
    LONG st = static_cast<LONG>(style);
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        registerSystemClassesLocked();
        std::shared_ptr<ClassRec> cls = findClassLocked(className);
        if (!cls)
        {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        WindowRec* p = nullptr;
        if (parent && parent != HWND_MESSAGE)
        {
            p = findOrFailLocked(parent);
            if (!p || p->destroying)
                return nullptr;
        }
        const bool child = (st & WS_CHILD) != 0;
        if (child && !p)
        {
            SetLastError(ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        if (child)
        {
            if (x == CW_USEDEFAULT)
                x = y = 0;
            if (cx == CW_USEDEFAULT)
                cx = cy = 0;
        }
        else
        {
            // Overlapped windows always have a caption.
            if (!(st & WS_POPUP))
                st |= WS_CAPTION | WS_CLIPSIBLINGS;
            if (x == CW_USEDEFAULT)
            {
                if (st & WS_POPUP)
                    x = y = 0;
                else
                {
                    // Cascade, as a desktop places new windows.
                    x = y = 26 * (s.defaultPlacements++ % 8);
                }
            }
            if (cx == CW_USEDEFAULT)
            {
                cx = (st & WS_POPUP) ? 0 : s.screen.width * 3 / 4;
                cy = (st & WS_POPUP) ? 0 : s.screen.height * 3 / 4;
            }
        }
        auto w = std::make_unique<WindowRec>();
        w->cls = cls;
        w->proc = cls->proc;
        w->style = st & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = static_cast<LONG>(exStyle);
        w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        w->instance = instance;
        w->text.clear();
        w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
        w->restore = w->rect;
        w->insets = framesFor(w->style, w->exStyle, !child && menu != nullptr);
        w->thread = currentQueueLocked();
        if (child)
        {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        }
        else if (p)
        {
            w->owner = topLevelOfLocked(parent);
        }
        WindowRec* rec = w.get();
        uintptr_t h = s.windows.add(std::move(w));
        if (!h)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        hwnd = toHwnd(h);
        rec->self = hwnd;
        ++cls->windows;
        if (child)
            p->children.push_back(hwnd); // new children go to the bottom
        else
            insertInZOrderLocked(*rec, HWND_TOP);
        cs = CREATESTRUCTA{param, instance, menu, parent, cy, cx, y, x, st, windowName, className, exStyle};
    }
    if (!callWindow(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)))
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        freeWindowTreeLocked(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    if (callWindow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
    {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (!IsWindow(hwnd))
        return nullptr;
    sendSizeAndMove(hwnd, false, true, SIZE_RESTORED);
    sendSizeAndMove(hwnd, true, false, 0);
    if (st & WS_VISIBLE)
    {
        int command = (st & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (st & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW;
        ShowWindow(hwnd, command);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd)
{
    std::vector<HWND> tree;
    std::vector<HWND> owned;
    bool moveActivation = false;
    bool dropFocus = false;
    bool dropCapture = false;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return FALSE;
        if (w->thread != currentQueueLocked())
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        if (w->destroying)
            return TRUE;
        s.windows.forEach([&](uintptr_t h, WindowRec& o) {
            if (o.owner == hwnd && !o.destroying)
                owned.push_back(toHwnd(h));
        });
        preOrderLocked(hwnd, tree);
        for (HWND h : tree)
        {
            WindowRec* t = findLocked(h);
            t->destroying = true;
        }
        w->style &= ~WS_VISIBLE;
        auto inTree = [&](HWND h) { return h && std::find(tree.begin(), tree.end(), h) != tree.end(); };
        moveActivation = inTree(s.active);
        dropFocus = inTree(s.focus);
        dropCapture = inTree(s.capture);
    }
    for (HWND o : owned)
        DestroyWindow(o);
    if (dropCapture)
        ReleaseCapture();
    if (moveActivation)
    {
        HWND next;
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.lock);
            next = nextActivatableLocked(hwnd);
        }
        activate(next, WA_ACTIVE);
    }
    if (dropFocus)
    {
        State& s = state();
        std::unique_lock<std::mutex> lock(s.lock);
        if (std::find(tree.begin(), tree.end(), s.focus) != tree.end())
        {
            HWND old = s.focus;
            s.focus = nullptr;
            lock.unlock();
            notifyWindow(old, WM_KILLFOCUS, 0, 0);
        }
    }
    // WM_DESTROY goes to the window first and then down the tree; the
    // windows are then freed children first, each after its WM_NCDESTROY.
    for (HWND h : tree)
        SendMessageA(h, WM_DESTROY, 0, 0);
    std::vector<HWND> postOrder;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        postOrderLocked(hwnd, postOrder);
    }
    for (HWND h : postOrder)
    {
        SendMessageA(h, WM_NCDESTROY, 0, 0);
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        freeWindowTreeLocked(h);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findLocked(hwnd) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = 1;
    return w->thread->id;
}

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

HWND GetParent(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return nullptr;
    if (w->parent)
        return w->parent;
    if ((w->style & WS_POPUP) && findLocked(w->owner))
        return w->owner;
    return nullptr;
}

HWND SetParent(HWND child, HWND newParent)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(child);
    if (!w)
        return nullptr;
    if (newParent && (!findOrFailLocked(newParent) || newParent == child || isDescendantLocked(child, newParent)))
    {
        if (newParent == child || isDescendantLocked(child, newParent))
            SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = w->parent;
    unlinkLocked(*w);
    w->parent = newParent;
    if (newParent)
        w->owner = nullptr;
    insertInZOrderLocked(*w, HWND_TOP);
    if (s.active == child && newParent)
        s.active = topLevelOfLocked(newParent);
    // Win32 answers the desktop for a former top-level window; null stands for it.
    return old;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findLocked(parent) && isDescendantLocked(parent, hwnd) ? TRUE : FALSE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam)
{
    if (!proc)
        return FALSE;
    std::vector<HWND> all;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (parent)
        {
            WindowRec* p = findOrFailLocked(parent);
            if (!p)
                return FALSE;
            for (HWND c : p->children)
                preOrderLocked(c, all);
        }
        else
            all = s.topLevel;
    }
    for (HWND h : all)
    {
        if (!IsWindow(h))
            continue;
        if (!proc(h, lParam))
            break;
    }
    return TRUE;
}

int GetDlgCtrlID(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    return w && w->parent ? static_cast<int>(w->id) : 0;
}

HWND GetDlgItem(HWND dialog, int id)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* d = findOrFailLocked(dialog);
    if (!d)
        return nullptr;
    for (HWND c : d->children)
        if (WindowRec* w = findLocked(c); w && static_cast<int>(w->id) == id)
            return c;
    return nullptr;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    if (!IsWindow(hwnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!w)
        return 0;
    size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, w->text.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    return w ? static_cast<int>(w->text.size()) : 0;
}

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

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = clientOriginLocked(*w);
    point->x -= o.x;
    point->y -= o.y;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w || !point)
        return FALSE;
    POINT o = clientOriginLocked(*w);
    point->x += o.x;
    point->y += o.y;
    return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle)
{
    if (!rect)
        return FALSE;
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
        SIZE before = clientSizeLocked(*w);
        RECT oldRect = w->rect;
        RECT oldInsets = w->insets;
        // A minimised window keeps its icon place; the change applies on restore.
        RECT& target = (w->style & WS_MINIMIZE) ? w->restore : w->rect;
        if (!(flags & SWP_NOMOVE))
        {
            int dx = x - target.left;
            int dy = y - target.top;
            target.left += dx;
            target.right += dx;
            target.top += dy;
            target.bottom += dy;
        }
        if (!(flags & SWP_NOSIZE))
        {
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
        moved = w->rect.left + w->insets.left != oldRect.left + oldInsets.left ||
                w->rect.top + w->insets.top != oldRect.top + oldInsets.top;
        sized = after.cx != before.cx || after.cy != before.cy;
        if (w->style & WS_MAXIMIZE)
            sizeCode = SIZE_MAXIMIZED;
        if ((sized || shown) && !(flags & SWP_NOREDRAW))
            invalidateLocked(*w, nullptr, true);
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
            wasActive = s.active == hwnd;
            if (wasActive)
                next = nextActivatableLocked(hwnd);
        }
        if (wasActive)
            activate(next, WA_ACTIVE);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

namespace
{
bool pointerIndex(int index)
{
    return index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT || index == GWLP_USERDATA;
}

LONG_PTR getWord(HWND hwnd, int index, size_t width)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    if (index >= 0)
    {
        if (static_cast<size_t>(index) + width > w->extra.size())
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (width == 4)
        {
            int32_t v;
            std::memcpy(&v, w->extra.data() + index, 4);
            return v;
        }
        int64_t v;
        std::memcpy(&v, w->extra.data() + index, 8);
        return static_cast<LONG_PTR>(v);
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
        return w->id;
    case GWL_STYLE:
        return static_cast<DWORD>(w->style);
    case GWL_EXSTYLE:
        return static_cast<DWORD>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

LONG_PTR setWord(HWND hwnd, int index, LONG_PTR value, size_t width)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    LONG_PTR old = 0;
    if (index >= 0)
    {
        if (static_cast<size_t>(index) + width > w->extra.size())
        {
            SetLastError(ERROR_INVALID_INDEX);
            return 0;
        }
        if (width == 4)
        {
            int32_t o;
            int32_t v = static_cast<int32_t>(value);
            std::memcpy(&o, w->extra.data() + index, 4);
            std::memcpy(w->extra.data() + index, &v, 4);
            return o;
        }
        int64_t o;
        int64_t v = value;
        std::memcpy(&o, w->extra.data() + index, 8);
        std::memcpy(w->extra.data() + index, &v, 8);
        return static_cast<LONG_PTR>(o);
    }
    switch (index)
    {
    case GWLP_WNDPROC:
        if (!value)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(value);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->owner);
        if (!w->parent)
            w->owner = reinterpret_cast<HWND>(value);
        return old;
    case GWLP_ID:
        old = w->id;
        w->id = value;
        return old;
    case GWL_STYLE:
        old = static_cast<DWORD>(w->style);
        w->style = static_cast<LONG>(value);
        w->thread->wake.notify_all();
        return old;
    case GWL_EXSTYLE:
        old = static_cast<DWORD>(w->exStyle);
        w->exStyle = static_cast<LONG>(value);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}
} // namespace

// The 32-bit calls refuse the pointer-valued words instead of cutting them.
LONG GetWindowLongA(HWND hwnd, int index)
{
    if (index < 0 && pointerIndex(index))
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(getWord(hwnd, index, 4));
}

LONG SetWindowLongA(HWND hwnd, int index, LONG value)
{
    if (index < 0 && pointerIndex(index))
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    LONG_PTR v = value;
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        v = static_cast<DWORD>(value);
    return static_cast<LONG>(setWord(hwnd, index, v, 4));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index)
{
    return getWord(hwnd, index, sizeof(LONG_PTR));
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    return setWord(hwnd, index, value, sizeof(LONG_PTR));
}

ULONG_PTR GetClassLongPtrA(HWND hwnd, int index)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    ClassRec& c = *w->cls;
    switch (index)
    {
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(c.cursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(c.icon);
    case GCLP_HICONSM:
        return reinterpret_cast<ULONG_PTR>(c.iconSmall);
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(c.background);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(c.proc);
    case GCL_STYLE:
        return c.style;
    case GCL_CBWNDEXTRA:
        return static_cast<ULONG_PTR>(c.wndExtra);
    case GCL_CBCLSEXTRA:
        return static_cast<ULONG_PTR>(c.clsExtra);
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!w)
        return 0;
    ClassRec& c = *w->cls;
    ULONG_PTR old;
    switch (index)
    {
    case GCLP_HCURSOR:
        old = reinterpret_cast<ULONG_PTR>(c.cursor);
        c.cursor = reinterpret_cast<HCURSOR>(value);
        return old;
    case GCLP_HICON:
        old = reinterpret_cast<ULONG_PTR>(c.icon);
        c.icon = reinterpret_cast<HICON>(value);
        return old;
    case GCLP_HICONSM:
        old = reinterpret_cast<ULONG_PTR>(c.iconSmall);
        c.iconSmall = reinterpret_cast<HICON>(value);
        return old;
    case GCLP_HBRBACKGROUND:
        old = reinterpret_cast<ULONG_PTR>(c.background);
        c.background = reinterpret_cast<HBRUSH>(value);
        return old;
    case GCLP_WNDPROC:
        if (!value)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        old = reinterpret_cast<ULONG_PTR>(c.proc);
        c.proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GCL_STYLE:
        old = c.style;
        c.style = static_cast<UINT>(value);
        return old;
    default:
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
}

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
                if (!wasMax)
                    w->restore = w->rect;
                w->restoreMaximized = wasMax;
                w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
                w->rect = minimizedRectLocked(*w);
                stateChanged = true;
            }
            sizeCode = SIZE_MINIMIZED;
            visible = true;
            if (command == SW_SHOWMINIMIZED)
                activation = Self;
            else if (s.active == hwnd)
                activation = Next;
            break;
        case SW_SHOWMAXIMIZED:
            if (!wasMax || wasMin)
            {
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
        sized = stateChanged || after.cx != before.cx || after.cy != before.cy;
        if (nowVisible && (showChanged || sized))
            invalidateLocked(*w, nullptr, true);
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
            next = nextActivatableLocked(hwnd);
        }
        activate(next, WA_ACTIVE);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL CloseWindow(HWND hwnd)
{
    if (!IsWindow(hwnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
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
        paint = w->invalid && visibleLocked(*w);
    }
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
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom))
    {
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
        w->invalid = false;
        w->erase = false;
    }
    // The device context is a token naming the window; drawing is the renderer's.
    HDC dc = reinterpret_cast<HDC>(hwnd);
    *paint = PAINTSTRUCT{};
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = erase ? TRUE : FALSE;
    if (erase && SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0))
        paint->fErase = FALSE;
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT*)
{
    return IsWindow(hwnd);
}

HWND GetForegroundWindow()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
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
        if (hwnd && !findLocked(hwnd))
            return nullptr;
        old = findLocked(s.focus) ? s.focus : nullptr;
        if (old == hwnd)
            return previous;
        s.focus = hwnd;
    }
    if (old)
        notifyWindow(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if (hwnd)
        notifyWindow(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return previous;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND button = GetDlgItem(dialog, id);
    return button ? static_cast<UINT>(SendMessageA(button, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND button = GetDlgItem(dialog, id);
    if (!button)
        return FALSE;
    SendMessageA(button, BM_SETCHECK, check, 0);
    return TRUE;
}

void InitCommonControls()
{
}
