// The window's input of each frame: the pointer is polled, not taken from
// messages; the cursor is chosen during the tree update and applied after
// it; the window item's focus follows the foreground.
#include <string_view>

#include "window.h"

#include "system.h"
#include "wincursor.h"
#include "winheadless.h"
#include "wininput.h"
#include "winscreen.h"
#include "winwindow.h"
#include "xevent.h"

namespace
{
// The runtime's own module: its two cursors are registered under it as
// resources 1006 (hand) and 1005 (hide).
char g_moduleTag;
constexpr int kHandCursor = 1006;
constexpr int kHideCursor = 1005;

HINSTANCE runtimeModule()
{
    static const HINSTANCE module = []
    {
        HINSTANCE m = reinterpret_cast<HINSTANCE>(&g_moduleTag);
        platform_win::RegisterModuleCursor(m, kHandCursor, "hand");
        platform_win::RegisterModuleCursor(m, kHideCursor, "hide");
        return m;
    }();
    return module;
}

// The built-in cursors, loaded once and kept.
struct BuiltinCursors
{
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR hand = LoadCursorA(runtimeModule(), MAKEINTRESOURCEA(kHandCursor));
    HCURSOR ibeam = LoadCursorA(nullptr, IDC_IBEAM);
    HCURSOR hide = LoadCursorA(runtimeModule(), MAKEINTRESOURCEA(kHideCursor));
};

const BuiltinCursors& builtinCursors()
{
    static const BuiltinCursors cursors;
    return cursors;
}

bool same(const char* a, const char* b) { return a && std::string_view(a) == b; }

HCURSOR cursorByName(const char* name)
{
    if (HCURSOR registered = System::FindCursor(name))
        return registered;
    const BuiltinCursors& c = builtinCursors();
    if (same(name, "hand"))
        return c.hand;
    if (same(name, "EDIT") || same(name, "edit"))
        return c.ibeam;
    if (same(name, "hide"))
        return c.hide;
    return c.arrow ? c.arrow : c.hand;
}
} // namespace

void setWindowCursor(HWND window, const char* name, int setNow)
{
    HCURSOR cursor = cursorByName(name);
    if (setNow)
        SetCursor(cursor);
    SetClassLongPtrA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}

void Window::frameInputStart()
{
    const char* own = ItemEvent::getCursor();
    m_frameCursor = own ? own : "arrow";
    ItemEvent::__setMouseMoved(false);
    setFocus(isRootForeground());
    if (Item* key = m_state->keyItem.get(); key && key->isDestroyed())
        m_state->keyItem = nullptr;
}

void Window::inputStep()
{
    script::VREFT<Window> keep(this);
    POINT p{};
    GetCursorPos(&p);
    const bool foreground = isRootForeground();
    if (foreground)
    {
        // The pointer stays inside the screen as the UI scale shows it.
        const int maxX = static_cast<int>(GetSystemMetrics(SM_CXSCREEN) * m_state->uiScaleX + 10);
        const int maxY = static_cast<int>(GetSystemMetrics(SM_CYSCREEN) * m_state->uiScaleY + 10);
        if (p.x > maxX)
            p.x = maxX;
        if (p.y > maxY)
            p.y = maxY;
        SetCursorPos(p.x, p.y);
    }
    int dx = p.x - m_mouse.x;
    int dy = p.y - m_mouse.y;
    PtoLI(dx, dy);
    m_mouse = p;

    POINT client = p;
    ScreenToClient(m_hWnd, &client);
    long x = client.x, y = client.y;
    PtoLL(x, y);
    __setMousePos(static_cast<int>(x), static_cast<int>(y));

    if (ItemEvent::__getDragItem() && !MouseEvent::LBISDOWN())
        ItemEvent::__popDragItem();

    if (!foreground || (dx == 0 && dy == 0))
        return;
    script::VREFT<Item> dragged(ItemEvent::__getDragItem());
    if (dragged && MouseEvent::LBISDOWN() && dragged->getWindow() == this)
        dragged->drag(dx, dy);
    ItemEvent::__setMouseMoved(true);
    MouseEvent e(MouseEvent::MOVE, getX() + static_cast<int32_t>(x), getY() + static_cast<int32_t>(y));
    e.source = this;
    outEvent(&e, false, false);
}

void Window::cursorStep()
{
    if (isRootForeground())
    {
        // The cursor shows at once only when it changed; otherwise the
        // class keeps it for the desktop to show.
        if (m_frameCursor != m_state->lastCursor)
        {
            m_state->lastCursor = m_frameCursor;
            setWindowCursor(m_hWnd, m_frameCursor.c_str(), 1);
        }
        else
            setWindowCursor(m_hWnd, m_frameCursor.c_str(), 0);
    }
    script::VREFT<Item> item(m_cursorItem.get());
    if (!item)
        return;
    if (item->isDestroyed())
        m_cursorItem = nullptr;
    else
        item->paintMyCursor(item.get(), nullptr);
}
