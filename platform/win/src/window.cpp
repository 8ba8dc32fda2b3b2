// Windows: creation and destruction, the tree and texts.
#include <algorithm>
#include <cstring>

#include "wininput.h"
#include "winstate.h"

namespace platform_win::detail
{
// Keeps the window tree and its z-order lists, creates and destroys windows, and answers queries
// about parents, ids and text. The Locked helpers expect the caller to hold the layer lock; the
// Win32 entry points take it themselves and release it before a window procedure or callback runs.
// Because such calls can destroy windows, code that continues after one looks the handle up again
// instead of keeping a record pointer. Sibling order lives in the parent's child list, or in the
// top-level list when there is no parent that can be found. Destruction first marks a tree, then
// sends its messages, then frees the records.
std::vector<HWND>& siblingsLocked(WindowRec& w)
{
    if (w.parent)
        if (WindowRec* p = findLocked(w.parent))
            return p->children;
    return state().topLevel;
}

// The list is chosen through w.parent, so this must run before that field changes. A window that
// is not in the list leaves it unchanged.
void unlinkLocked(WindowRec& w)
{
    std::vector<HWND>& list = siblingsLocked(w);
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
}

// Top-most windows stay above the others.
void insertInZOrderLocked(WindowRec& w, HWND after)
{
    std::vector<HWND>& list = siblingsLocked(w);
    // Taking the window out first makes this a move for one already listed, so it never appears
    // twice.
    list.erase(std::remove(list.begin(), list.end(), w.self), list.end());
    auto topmost = [](HWND h)
    {
        WindowRec* r = findLocked(h);
        return r && (r->exStyle & WS_EX_TOPMOST);
    };
    bool isTop = (w.exStyle & WS_EX_TOPMOST) != 0;
    if (after == HWND_BOTTOM)
    {
        list.push_back(w.self);
        return;
    }
    // An unknown handle is treated like HWND_TOP. A top-most window goes to the very front,
    // another one behind the leading top-most ones: N inserted into T1, T2, A gives T1, T2, N, A.
    // Only the extended style decides this, so it must be up to date before the call.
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
    // A window that exists but is not in this sibling list leaves pos at the end, and w goes to
    // the bottom.
    list.insert(pos == list.end() ? pos : pos + 1, w.self);
}

// Appends a window before its children, which follow in z-order. Handles that no longer resolve
// add nothing.
void preOrderLocked(HWND h, std::vector<HWND>& out)
{
    WindowRec* w = findLocked(h);
    if (!w)
        return;
    out.push_back(h);
    for (HWND c : w->children)
        preOrderLocked(c, out);
}

// Appends children before their parent, the order DestroyWindow needs to free a tree from the
// leaves up.
void postOrderLocked(HWND h, std::vector<HWND>& out)
{
    WindowRec* w = findLocked(h);
    if (!w)
        return;
    for (HWND c : w->children)
        postOrderLocked(c, out);
    out.push_back(h);
}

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

// Follows parent links only, not owners, and a window is not its own descendant.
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

// When a parent link no longer resolves, the last window reached counts as the top.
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

// A window counts as visible only if it and its ancestors carry WS_VISIBLE, so hiding a parent
// hides its subtree without touching the children's styles. Owners play no part.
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

void freeWindowTreeLocked(HWND hwnd)
{
    State& s = state();
    WindowRec* w = findLocked(hwnd);
    if (!w)
        return;
    // A copy, because each recursive call unlinks its window from w->children.
    std::vector<HWND> children = w->children;
    for (HWND c : children)
        freeWindowTreeLocked(c);
    // Gathered before anything is freed, since freeing removes entries from the table being
    // walked.
    std::vector<HWND> owned;
    s.windows.forEach(
        [&](uintptr_t h, WindowRec& o)
        {
            if (o.owner == hwnd)
                owned.push_back(toHwnd(h));
        });
    for (HWND o : owned)
        freeWindowTreeLocked(o);
    // Looked up afresh, so the old pointer is not relied on after the recursive calls.
    w = findLocked(hwnd);
    if (!w)
        return;
    unlinkLocked(*w);
    // Balances the increment in CreateWindowExA.
    if (w->cls)
        --w->cls->windows;
    // These are the timers of the window's own thread, which need not be the calling one.
    auto& timers = w->thread->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                 timers.end());
    // From here on the shared state drops its references, so none of these fields keeps naming a
    // freed window.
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
    desktopFreedLocked(hwnd);
    // Last step: the removed record is destroyed at once and w dangles afterwards.
    s.windows.remove(raw(hwnd));
}

} // namespace platform_win::detail

using namespace platform_win::detail;

// Builds and links the record under the lock, then unlocks and sends WM_NCCREATE, WM_CREATE, the
// size and the move before showing the window. A handler may destroy the window at any of these
// points, hence the repeated IsWindow checks and the null result.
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
        // HWND_MESSAGE leaves p null: a WS_CHILD window is then refused, another becomes a
        // top-level window without an owner.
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
            // Only x is tested for the default; y is then ignored. The same holds for cx and cy.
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
                // A 1024 by 768 screen would give 768 by 576.
                cx = (st & WS_POPUP) ? 0 : s.screen.width * 3 / 4;
                cy = (st & WS_POPUP) ? 0 : s.screen.height * 3 / 4;
            }
        }
        auto w = std::make_unique<WindowRec>();
        w->cls = cls;
        w->proc = cls->proc;
        // The show-related bits are held back from the record; st keeps them for the ShowWindow
        // call at the end, so the window stays hidden while its creation messages run.
        w->style = st & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE);
        w->exStyle = static_cast<LONG>(exStyle);
        w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
        w->instance = instance;
        // The name is not stored here; it reaches the window procedure through cs.
        w->text.clear();
        // Negative sizes become zero, so the rectangle is never inverted.
        w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
        w->restore = w->rect;
        // For a child the menu argument is its control id, so it must not add a menu bar to the
        // frame.
        w->insets = framesFor(w->style, w->exStyle, !child && menu != nullptr);
        w->thread = currentQueueLocked();
        if (child)
        {
            w->parent = parent;
            w->id = reinterpret_cast<LONG_PTR>(menu);
        }
        else if (p)
        {
            // If parent is itself a child, the window is owned by the top-level window above it.
            w->owner = topLevelOfLocked(parent);
        }
        // Remains valid after the move, because the table holds the same heap object through its
        // unique_ptr.
        WindowRec* rec = w.get();
        uintptr_t h = s.windows.add(std::move(w));
        // Zero means the table has no slot left. Nothing has been linked or counted yet, so there
        // is nothing to undo.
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
    // A zero answer frees the window without WM_DESTROY or WM_NCDESTROY, unlike a -1 from
    // WM_CREATE, which goes through DestroyWindow.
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
    if (!(st & WS_CHILD))
        desktopWindowCreated();
    if (st & WS_VISIBLE)
    {
        // Minimised wins when both state bits are set.
        int command = (st & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (st & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : SW_SHOW;
        ShowWindow(hwnd, command);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateWindowA(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                   HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowExA(0, className, windowName, style, x, y, width, height, parent, menu, instance,
                           param);
}

// Works in phases: mark the tree under the lock, destroy owned windows, hand over capture,
// activation and focus, send WM_DESTROY, then send WM_NCDESTROY and free each window. Only the
// thread that created the window may do this.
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
        // The mark is set before any message goes out, so a nested call from a handler succeeds
        // without starting over.
        if (w->destroying)
            return TRUE;
        s.windows.forEach(
            [&](uintptr_t h, WindowRec& o)
            {
                if (o.owner == hwnd && !o.destroying)
                    owned.push_back(toHwnd(h));
            });
        preOrderLocked(hwnd, tree);
        for (HWND h : tree)
        {
            WindowRec* t = findLocked(h);
            t->destroying = true;
        }
        // Clearing the root's bit is enough, since visibleLocked checks ancestors too.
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
        // The candidate is picked under the lock, but activate runs after it is released.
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
        // Checked again, because the activation above may already have moved the focus out of the
        // tree.
        if (std::find(tree.begin(), tree.end(), s.focus) != tree.end())
        {
            HWND old = s.focus;
            // Cleared before WM_KILLFOCUS, so the handler no longer finds the old window in the
            // focus field.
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
        // Computed anew, since WM_DESTROY handlers may have changed the tree. For A with children
        // B and D, and C inside B, the order is C, B, D, A.
        postOrderLocked(hwnd, postOrder);
    }
    for (HWND h : postOrder)
    {
        SendMessageA(h, WM_NCDESTROY, 0, 0);
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        // The handle stays valid during WM_NCDESTROY. This call also frees children or owned
        // windows that remain, without messages.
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

// A child answers its parent, and a WS_POPUP window its owner while that exists. An owned window
// without WS_POPUP answers null.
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
    // Making a window its own ancestor would close a loop in the parent links, and walks such as
    // topLevelOfLocked would not end.
    if (newParent &&
        (!findOrFailLocked(newParent) || newParent == child || isDescendantLocked(child, newParent)))
    {
        if (newParent == child || isDescendantLocked(child, newParent))
            SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HWND old = w->parent;
    // Must precede the parent change, which decides the list searched.
    unlinkLocked(*w);
    w->parent = newParent;
    if (newParent)
        w->owner = nullptr;
    insertInZOrderLocked(*w, HWND_TOP);
    // The active window is kept a top-level one, so activation passes to the new parent's top.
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

// Takes a snapshot under the lock and calls proc without it. With a parent it covers all
// descendants; with null, just the top-level windows. The result is TRUE even when proc stops the
// walk.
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
        // An earlier callback may have destroyed this one.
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
    // Searches direct children only; with duplicate ids the topmost in z-order wins.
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
    // Goes through WM_SETTEXT so the window's procedure decides what is stored; null text is sent
    // as an empty string.
    BOOL done = SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
    desktopChanged();
    return done;
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    if (!buffer || size <= 0)
        return 0;
    // Emptied before the handle is judged, so a failed call still leaves a terminated string.
    buffer[0] = 0;
    if (!w)
        return 0;
    // One byte is kept for the terminator: "Hello" with size 4 yields "Hel" and returns 3.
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
