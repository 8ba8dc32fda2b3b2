// The window's per-frame pointer and cursor: the pointer is polled once a
// frame (held inside the UI-scaled screen while the window is in front),
// moves and drags become item events, and the cursor chosen during the
// frame is applied after the tree update.
#include "window.h"

#include "system.h"
#include "wincursor.h"
#include "wininput.h"
#include "winscreen.h"
#include "winwindow.h"
#include "xevent.h"

namespace
{
// The chosen cursor becomes the window class's; set-now shows it at once.
void setWindowCursor(HWND window, const char* name, bool now)
{
    HCURSOR cursor = System::FindCursor(name);
    if (!cursor)
    {
        const std::string n = name ? name : "";
        if (n == "hand")
            cursor = LoadCursorA(nullptr, IDC_HAND);
        else if (n == "edit" || n == "EDIT")
            cursor = LoadCursorA(nullptr, IDC_IBEAM);
        else if (n == "hide")
            cursor = nullptr;
        else
            cursor = LoadCursorA(nullptr, IDC_ARROW);
    }
    if (now)
        SetCursor(cursor);
    SetClassLongPtrA(window, GCL_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
}
} // namespace

void Window::inputStep()
{
    POINT p{};
    GetCursorPos(&p);
    const bool front = isRootForeground();
    if (front)
    {
        const WindowState& s = *m_state;
        const int maxX =
            static_cast<int>(static_cast<float>(GetSystemMetrics(SM_CXSCREEN)) * s.uiScaleX + 10.0f);
        const int maxY =
            static_cast<int>(static_cast<float>(GetSystemMetrics(SM_CYSCREEN)) * s.uiScaleY + 10.0f);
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
    if (front && (dx || dy))
    {
        script::VREFT<Item> dragged(ItemEvent::__getDragItem());
        if (dragged && MouseEvent::LBISDOWN() && dragged->getWindow() == this)
            dragged->drag(dx, dy);
        ItemEvent::__setMouseMoved(true);
        MouseEvent e(MouseEvent::MOVE, getX() + static_cast<int32_t>(x), getY() + static_cast<int32_t>(y));
        e.source = this;
        outEvent(&e, false, false);
    }
}

void Window::cursorStep()
{
    if (isRootForeground())
    {
        const bool changed = m_frameCursor != m_state->lastCursor;
        if (changed)
            m_state->lastCursor = m_frameCursor;
        setWindowCursor(m_hWnd, m_frameCursor.c_str(), changed);
    }
    Item* item = m_cursorItem.get();
    if (item && item->isDestroyed())
        m_cursorItem = nullptr;
    else if (item)
    {
        script::VREFT<Item> keep(item);
        keep->paintMyCursor(keep.get(), nullptr);
    }
}
