// The window's message handling: mouse buttons, the wheel, keys and
// characters become item events; the screen's script may veto button
// events; the mouse position and the window focus are kept. Every message
// the handling gives no answer to goes on to the procedure subclassing
// replaced.
#include "window.h"

#include "graphics.h"
#include "ixgraphics.h"
#include "ixprobe.h"
#include "screen.h"
#include "staticmethod.h"
#include "winimm.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"
#include "xevent.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

bool Window::DEBUGKEYS = false;
bool Window::SHOWSYSMSG = false;

namespace
{
constexpr char kPrevProcName[] = "LUMO2WNDAGOPRC";
constexpr int kWheelCode = 522; // WM_MOUSEWHEEL, the wheel's mouse code
constexpr WPARAM kF2 = 113;
constexpr WPARAM kF3 = 114;
constexpr WPARAM kF4 = 115;
constexpr WPARAM kAlt = 18;

// The lead byte of a double-byte character waiting for its trail byte; one
// for the process, 0 when none.
unsigned g_leadByte = 0;

// True when the screen's script has a function of that name and it answers
// a value that converts to 0. A function that fails to run vetoes nothing.
bool vetoed(const char* name)
{
    Screen* screen = Screen::screen;
    if (!screen || !screen->getPrcCode(name))
        return false;
    script::VREFT<Screen> keep(screen);
    script::CFUNRESULT r = screen->scriptprc(name);
    if (r.isError() || !r.hasValue())
        return false;
    script::ScriptObject* v = r.to_scriptobject();
    return v && v->to_long() == 0;
}
} // namespace

bool Window::isWindowKey(int key) { return key == 13 || key == 27 || key == 32 || (key >= 112 && key <= 121); }

bool Window::isRootForeground() const
{
    HWND root = getRootWindow(m_hWnd);
    return root && GetForegroundWindow() == root;
}

void Window::invalidate()
{
    // A null handle would invalidate every window of the process.
    const BOOL done = m_hWnd ? InvalidateRect(m_hWnd, nullptr, TRUE) : FALSE;
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace("A#invalidate b=%d\n", static_cast<int>(done));
}

void Window::redrawNextFrame()
{
    if (m_graph && m_graph->getEng())
        m_graph->getEng()->redrawNext();
}

Item* Window::liveKeyItem() const
{
    Item* key = m_state->keyItem.get();
    return key && !key->isDestroyed() ? key : nullptr;
}

void Window::sendKeyEvent(UINT message, WPARAM wParam, LPARAM lParam, bool windowFirst)
{
    Event e(message, wParam, lParam);
    script::VREFT<Item> key(liveKeyItem());
    if (key && !windowFirst)
        key->outEvent(&e, false, false);
    else
        outEvent(&e, true, false);
}

void Window::__mouseevent(HWND window, Window* target, int code, WPARAM wParam, LPARAM lParam)
{
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(window, &p);
    long x = p.x, y = p.y;
    PtoLL(x, y);
    __setMousePos(static_cast<int>(x), static_cast<int>(y));
    MouseEvent e(code, target->getX() + static_cast<int32_t>(x), target->getY() + static_cast<int32_t>(y));
    e.source = target;
    e.wParam = wParam;
    e.lParam = lParam;
    if (code == kWheelCode)
    {
        e.message = kWheelCode;
        target->outEvent(&e, true, true);
    }
    else
        target->outEvent(&e, false, true);
}

LRESULT Window::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A close deletes the window; the handling still runs to its end.
    script::VREFT<Window> keep(this);
    switch (message)
    {
    // The second press of a double click comes as the double-click message:
    // it is a press (and, with its release, a click) all the same, and the
    // double-click notice follows it.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (!m_contrlByOther)
            SwitchToThisWindow(window, TRUE);
        GetCursorPos(&m_mouse);
        setConnectCursorItem(nullptr);
        if (!vetoed("CanMouseDownL"))
            __mouseevent(window, this, MouseEvent::LBDOWN, wParam, lParam);
        if (message == WM_LBUTTONDBLCLK && !isDestroyed())
            __mouseevent(window, this, MouseEvent::LBDCLIK, wParam, lParam);
        break;
    case WM_LBUTTONUP:
        if (!vetoed("CanMouseUpL"))
            __mouseevent(window, this, MouseEvent::LBUP, wParam, lParam);
        break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
        GetCursorPos(&m_mouse);
        if (!vetoed("CanMouseDownR"))
            __mouseevent(window, this, MouseEvent::RBDOWN, wParam, lParam);
        if (message == WM_RBUTTONDBLCLK && !isDestroyed())
            __mouseevent(window, this, MouseEvent::RBDCLIK, wParam, lParam);
        break;
    case WM_RBUTTONUP:
        if (!vetoed("CanMouseUpR"))
            __mouseevent(window, this, MouseEvent::RBUP, wParam, lParam);
        break;
    case WM_MOUSEWHEEL:
        __mouseevent(window, this, kWheelCode, wParam, lParam);
        break;
    case WM_KEYDOWN:
        if (ixprobe* probe = ixprobe::getInstance())
            probe->trace("keydown %d\n", static_cast<int>(wParam));
        sendKeyEvent(WM_KEYDOWN, wParam, lParam, isWindowKey(static_cast<int>(wParam)));
        break;
    case WM_SYSKEYDOWN:
        sendKeyEvent(WM_KEYDOWN, wParam, lParam, false);
        break;
    case WM_CHAR:
    {
        const unsigned byte = static_cast<unsigned>(wParam) & 0xFF;
        if (!g_leadByte && wParam <= 0xFF && IsDBCSLeadByteEx(CP_ACP, static_cast<BYTE>(byte)))
        {
            g_leadByte = byte;
            return 1;
        }
        if (g_leadByte)
        {
            // The lead byte in the low 8 bits, the trail byte in the next 8.
            wParam = (static_cast<WPARAM>(byte) << 8) | g_leadByte;
            g_leadByte = 0;
        }
        sendKeyEvent(WM_CHAR, wParam, lParam, isWindowKey(static_cast<int>(wParam)));
        break;
    }
    case WM_KEYUP:
        if (DEBUGKEYS && wParam == kF3)
        {
            SHOWSYSMSG = !SHOWSYSMSG;
            break;
        }
        if (DEBUGKEYS && wParam == kF2)
        {
            if (ixprobe* probe = ixprobe::getInstance())
            {
                HWND debug = m_debugWindow;
                const bool show = !debug || !IsWindowVisible(debug);
                m_debugWindow = static_cast<HWND>(probe->attachDebugWindow("LUMO2", window, show ? 1 : 0));
            }
        }
        sendKeyEvent(WM_KEYUP, wParam, lParam, false);
        break;
    case WM_SYSKEYUP:
        if (wParam == kF4 && (GetKeyState(VK_MENU) & 0x8000) && isRootForeground())
        {
            PostMessageA(window, WM_CLOSE, 0, 0);
            return 1;
        }
        sendKeyEvent(WM_KEYUP, wParam, lParam, false);
        // Alt alone would enter the system menu.
        if (wParam == kAlt)
            return 1;
        break;
    case WM_SETFOCUS:
    {
        GetCursorPos(&m_mouse);
        Event e(WM_SETFOCUS, wParam, lParam);
        e.wndMsg = 1;
        outEvent(&e, true, false);
        setFocus(true);
        break;
    }
    case WM_KILLFOCUS:
        setFocus(false);
        break;
    case WM_MOVE:
        if (m_state->movedByProgram && getUpdateCount() > 10)
            break;
        {
            int x = 0, y = 0;
            StaticMethod::GetWndPos(window, x, y);
            PtoLI(x, y);
            Item2D::setPos(x, y);
        }
        break;
    case WM_SIZE:
        invalidate();
        applyAutoSize(window, false);
        redrawNextFrame();
        break;
    case WM_PAINT:
    {
        PAINTSTRUCT ps{};
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        // Uncovered: what it showed may be gone, though nothing changed.
        redrawNextFrame();
        break;
    }
    case WM_ERASEBKGND:
        return window == m_hWnd ? 1 : 0;
    case WM_CLOSE:
        del();
        break;
    case WM_SYSCOMMAND:
        return 0;
    default:
        break;
    }
    auto prev = reinterpret_cast<WNDPROC>(xmswnduserdata::getUserData(window, kPrevProcName));
    if (!prev)
        return 0;
    return CallWindowProcA(prev, window, message, wParam, lParam);
}
