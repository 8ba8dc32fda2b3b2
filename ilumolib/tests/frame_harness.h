#pragma once
// The frame of the item tree as the window drives it, for tests and
// benchmarks that have no window: the per-frame counter reset, the tree
// clock from the fake clock, the root's update, the sixteen timer lists, the
// work other threads posted to the main thread (the callback manager) and,
// every two seconds of clock time, the tidy pass.
#include <cstdint>

#include "ixcallbackmgr.h"
#include "ixsystemTimer.h"
#include "item.h"
#include "wininput.h"
#include "xevent.h"
#include "screen.h"
#include "system.h"
#include "window.h"
#include "wintime.h"
#include "winheadless.h"

namespace frameharness
{
class FrameHarness
{
public:
    // Frames of root on the fake clock, starting at startMs.
    explicit FrameHarness(Item* root, uint64_t startMs = 100000) : m_root(root)
    {
        platform_win::UseFakeClock(startMs);
        xsetClockSource(platform_win::ClockSource);
        m_lastTidy = xcurrentTimeMillis();
        Window::CURTIME = m_lastTidy;
    }
    ~FrameHarness()
    {
        xsetClockSource(nullptr);
        platform_win::UseRealClock();
    }
    FrameHarness(const FrameHarness&) = delete;
    FrameHarness& operator=(const FrameHarness&) = delete;

    // One frame; the timer lists are pumped unless pumpTimers is false.
    void frame(bool pumpTimers = true)
    {
        ItemSystem::ACTIVEOBJECTCOUNT = 0;
        Window::CURTIME = xcurrentTimeMillis();
        if (m_mouse)
            mouseFrame();
        // The screen's own update paces frames by the clock; the harness
        // runs the frame itself.
        if (auto* screen = dynamic_cast<Screen*>(m_root))
            screen->Window::update();
        else
            m_root->update();
        if (pumpTimers)
            if (ixsystemTimer* timers = ixsystemTimer::getInstance())
                timers->pump(Window::CURTIME);
        if (pumpTimers)
            if (ixcallbackmgr* callbacks = ixcallbackmgr::getInstance())
                callbacks->pump();
        if (Window::CURTIME - m_lastTidy >= 2000)
        {
            m_lastTidy = Window::CURTIME;
            m_root->__tidy();
        }
    }
    // n frames, the clock moving step milliseconds before each.
    void frames(int n, uint64_t step = 0)
    {
        for (int i = 0; i < n; ++i)
        {
            if (step)
                advance(step);
            frame();
        }
    }
    static void advance(uint64_t ms) { platform_win::AdvanceClock(ms); }

    // The mouse as the window sees it: the pointer (injected with
    // moveTo) is read each frame; buttons, double clicks and the wheel are
    // delivered at once, as the window's message handler does. Both buttons
    // start up.
    void attachMouse(Window* window)
    {
        m_mouse = window;
        platform_win::InjectMouseButton(platform_win::MouseButton::Left, false);
        platform_win::InjectMouseButton(platform_win::MouseButton::Right, false);
        GetCursorPos(&m_last);
    }
    static void moveTo(int x, int y) { platform_win::InjectMouseMove(x, y); }
    void press(platform_win::MouseButton button = platform_win::MouseButton::Left)
    {
        platform_win::InjectMouseButton(button, true);
        deliver(button == platform_win::MouseButton::Right ? MouseEvent::RBDOWN : MouseEvent::LBDOWN);
    }
    void release(platform_win::MouseButton button = platform_win::MouseButton::Left)
    {
        platform_win::InjectMouseButton(button, false);
        deliver(button == platform_win::MouseButton::Right ? MouseEvent::RBUP : MouseEvent::LBUP);
    }
    void click(platform_win::MouseButton button = platform_win::MouseButton::Left)
    {
        press(button);
        release(button);
    }
    void doubleClick(platform_win::MouseButton button = platform_win::MouseButton::Left)
    {
        deliver(button == platform_win::MouseButton::Right ? MouseEvent::RBDCLIK : MouseEvent::LBDCLIK);
    }
    // delta in wheel units (120 a notch), in the high word of wParam.
    void wheel(int delta)
    {
        MouseEvent e = record(0);
        e.message = 0x20A;
        e.wParam = static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16;
        m_mouse->outEvent(&e, true, true);
    }
    // A key (0x100 down, 0x101 up) or character (0x102) record, delivered
    // as the window does: to the end of the focus path below the window, or
    // to the window itself when nothing below holds the focus.
    bool key(unsigned message, unsigned code)
    {
        script::VREFT<Item> target(m_mouse);
        while (Item* next = target->__getFocusObj())
            target = next;
        Event e(message, code, 0);
        return target->outEvent(&e, false, false);
    }
    // The cursor the window shows after the last frame: the name and, when
    // registered, its handle.
    const char* cursorName() const { return m_mouse->__getCurCursor(); }
    HICON cursorHandle() const { return System::FindCursor(m_mouse->__getCurCursor()); }
    static int64_t now() { return xcurrentTimeMillis(); }

private:
    // The window's mouse duties at the start of a frame.
    void mouseFrame()
    {
        script::VREFT<Item> keep(m_mouse);
        ItemEvent::__setMouseMoved(false);
        m_mouse->__setCurCursor(m_mouse->getCursor().empty() ? "arrow" : m_mouse->getCursor().c_str());
        POINT p{};
        GetCursorPos(&p);
        m_mouse->__setMousePos(p.x, p.y);
        if (ItemEvent::__getDragItem() && !MouseEvent::LBISDOWN())
            ItemEvent::__popDragItem();
        if ((p.x != m_last.x || p.y != m_last.y) && m_mouse->getEnableMouse())
        {
            const int dx = p.x - m_last.x, dy = p.y - m_last.y;
            m_last = p;
            script::VREFT<Item> dragged(ItemEvent::__getDragItem());
            if (MouseEvent::LBISDOWN() && dragged && dragged->getWindow() == m_mouse)
                dragged->drag(dx, dy);
            ItemEvent::__setMouseMoved(true);
            MouseEvent e = record(MouseEvent::MOVE);
            m_mouse->outEvent(&e, false, false);
        }
    }
    MouseEvent record(int action) const
    {
        POINT p{};
        GetCursorPos(&p);
        MouseEvent e(action, p.x + m_mouse->getX(), p.y + m_mouse->getY());
        e.source = m_mouse;
        return e;
    }
    void deliver(int action)
    {
        script::VREFT<Item> keep(m_mouse);
        MouseEvent e = record(action);
        m_mouse->outEvent(&e, false, true);
    }

    Window* m_mouse = nullptr;
    POINT m_last{};
    Item* m_root;
    int64_t m_lastTidy = 0;
};
} // namespace frameharness
