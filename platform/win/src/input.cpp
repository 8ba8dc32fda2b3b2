// Input: key states, injection and routing of keys and mouse, capture, the
// pointer and its clip.
//
// Two key states are kept. The injected one decides what a key makes (a key
// pressed while Alt is down is a WM_SYSKEYDOWN); the state callers read
// (GetKeyState, GetAsyncKeyState) changes only as a thread takes the input
// from its queue, so a scripted sequence reads the same on every run.
#include <algorithm>
#include <cstdlib>

#include "imm.h"
#include "wininput.h"
#include "wininputobserver.h"
#include "winscreen.h"
#include "winstate.h"

namespace platform_win::detail
{
namespace
{
// The left and right keys also move the key they stand for.
int genericKey(int vk)
{
    // Zero, for keys without a counterpart, doubles as false in the callers' tests.
    switch (vk)
    {
    case VK_LSHIFT:
    case VK_RSHIFT:
        return VK_SHIFT;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return VK_CONTROL;
    case VK_LMENU:
    case VK_RMENU:
        return VK_MENU;
    default:
        return 0;
    }
}

void setKey(BYTE* keys, int vk, bool down)
{
    // Bit 0x80 says the key is down and bit 0x01 is its toggle, flipped on the change from up to
    // down, so auto-repeat leaves it alone. From 0x00 a press gives 0x81, a repeat 0x81, a release
    // 0x01 and the next press 0x80.
    auto apply = [&](int k)
    {
        if (down)
        {
            if (!(keys[k] & 0x80))
                keys[k] ^= 0x01;
            keys[k] |= 0x80;
        }
        else
            keys[k] &= static_cast<BYTE>(~0x80);
    };
    apply(vk);
    if (int g = genericKey(vk))
        apply(g);
}

// The keys whose messages carry the extended bit whatever the caller passes. injectKeyLocked adds
// the caller's own flag for the rest, such as Enter on the keypad.
bool isExtendedKey(int vk)
{
    switch (vk)
    {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    default:
        return false;
    }
}

// Set-1 scan codes of the US keyboard.
UINT scanCode(int vk)
{
    // Each string follows a physical row, whose scan codes run upward from the left: 'E' is at
    // index 2 of the first row and gives 0x12.
    static const char row1[] = "QWERTYUIOP";
    static const char row2[] = "ASDFGHJKL";
    static const char row3[] = "ZXCVBNM";
    if (vk >= '1' && vk <= '9')
        return 0x02 + (vk - '1');
    if (vk == '0')
        return 0x0B;
    for (int i = 0; row1[i]; ++i)
        if (row1[i] == vk)
            return 0x10 + i;
    for (int i = 0; row2[i]; ++i)
        if (row2[i] == vk)
            return 0x1E + i;
    for (int i = 0; row3[i]; ++i)
        if (row3[i] == vk)
            return 0x2C + i;
    if (vk >= VK_F1 && vk <= VK_F10)
        return 0x3B + (vk - VK_F1);
    // Indexed by digit: keypad 7 gives 0x47, the code of Home, which shares that position. The
    // extended bit tells the two apart.
    static const int pad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return static_cast<UINT>(pad[vk - VK_NUMPAD0]);
    switch (vk)
    {
    case VK_ESCAPE:
        return 0x01;
    case VK_OEM_MINUS:
        return 0x0C;
    case VK_OEM_PLUS:
        return 0x0D;
    case VK_BACK:
        return 0x0E;
    case VK_TAB:
        return 0x0F;
    case VK_OEM_4:
        return 0x1A;
    case VK_OEM_6:
        return 0x1B;
    case VK_RETURN:
        return 0x1C;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_OEM_1:
        return 0x27;
    case VK_OEM_7:
        return 0x28;
    case VK_OEM_3:
        return 0x29;
    case VK_SHIFT:
    case VK_LSHIFT:
        return 0x2A;
    case VK_OEM_5:
        return 0x2B;
    case VK_OEM_COMMA:
        return 0x33;
    case VK_OEM_PERIOD:
        return 0x34;
    case VK_OEM_2:
    case VK_DIVIDE:
        return 0x35;
    case VK_RSHIFT:
        return 0x36;
    case VK_MULTIPLY:
        return 0x37;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_SPACE:
        return 0x39;
    case VK_CAPITAL:
        return 0x3A;
    case VK_NUMLOCK:
        return 0x45;
    case VK_SCROLL:
        return 0x46;
    case VK_HOME:
        return 0x47;
    case VK_UP:
        return 0x48;
    case VK_PRIOR:
        return 0x49;
    case VK_SUBTRACT:
        return 0x4A;
    case VK_LEFT:
        return 0x4B;
    case VK_RIGHT:
        return 0x4D;
    case VK_ADD:
        return 0x4E;
    case VK_END:
        return 0x4F;
    case VK_DOWN:
        return 0x50;
    case VK_NEXT:
        return 0x51;
    case VK_INSERT:
        return 0x52;
    case VK_DELETE:
    case VK_DECIMAL:
        return 0x53;
    case VK_LWIN:
        return 0x5B;
    case VK_RWIN:
        return 0x5C;
    case VK_APPS:
        return 0x5D;
    case VK_F11:
        return 0x57;
    case VK_F12:
        return 0x58;
    default:
        return 0;
    }
}

// Guarded by the layer's lock: the observer and where it last saw the pointer.
platform_win::InputObserver& observerLocked()
{
    static platform_win::InputObserver observer;
    return observer;
}

POINT& observedPointerLocked()
{
    static POINT p{};
    return p;
}

// Runs the observer with the layer's lock held, so the observer must not call functions that take
// this lock. An unset observer is skipped.
void notifyLocked(const platform_win::InputEvent& e)
{
    if (const platform_win::InputObserver& o = observerLocked())
        o(e);
}

RECT screenRectOf(const HeadlessScreen& sc)
{
    return RECT{0, 0, sc.width, sc.height};
}

POINT clampToClipLocked(POINT p)
{
    State& s = state();
    RECT r = s.clip ? *s.clip : screenRectOf(s.screen);
    // Right and bottom are exclusive, so on a screen 800 wide an x of 900 becomes 799. The max
    // keeps the upper bound from falling under the lower, which clamp requires.
    p.x = std::clamp<LONG>(p.x, r.left, std::max(r.left, r.right - 1));
    p.y = std::clamp<LONG>(p.y, r.top, std::max(r.top, r.bottom - 1));
    return p;
}

// The window under a screen point: the top-most visible top-level window,
// then the top-most visible child holding the point, down the tree.
HWND windowFromPointLocked(POINT pt)
{
    State& s = state();
    auto contains = [&](const WindowRec& w)
    {
        // Left and top belong to the window, right and bottom don't, so a point on the edge
        // between adjoining windows falls in one of them.
        RECT r = screenRectLocked(w);
        return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
    };
    for (HWND h : s.topLevel)
    {
        WindowRec* w = findLocked(h);
        // Hidden, disabled and dying windows are passed over, so the search goes on to what lies
        // beneath them.
        if (!w || w->destroying || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED) || !contains(*w))
            continue;
        for (;;)
        {
            // A point outside the client area, such as on the frame, belongs to this window, so
            // its children aren't searched.
            if (hitTestLocked(*w, pt) != HTCLIENT)
                return w->self;
            WindowRec* next = nullptr;
            for (HWND c : w->children)
            {
                WindowRec* cw = findLocked(c);
                if (cw && !cw->destroying && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) &&
                    contains(*cw))
                {
                    next = cw;
                    break;
                }
            }
            if (!next)
                return w->self;
            w = next;
        }
    }
    return nullptr;
}

// Where keys go: the focus window, else the active window.
HWND keyTargetLocked()
{
    State& s = state();
    // The stored handle may name a window that is gone; looking it up lets the active window take
    // over.
    if (findLocked(s.focus))
        return s.focus;
    if (findLocked(s.active))
        return s.active;
    return nullptr;
}

void postInputToWindowLocked(HWND hwnd, const InputMessage& m, int vk, bool down)
{
    State& s = state();
    WindowRec* w = findLocked(hwnd);
    if (!w || !w->thread->alive)
    {
        // Nobody will take it: the key state changes at once.
        if (vk)
            setKey(s.asyncKeys, vk, down);
        return;
    }
    // From here the key state that callers read changes in takeInputLocked, when the thread takes
    // the message.
    postInputLocked(*w->thread, m);
}

WPARAM mouseKeyFlagsLocked()
{
    // Reads the injected state, which routeMouseLocked updates beforehand: a button's press
    // message carries its own flag and its release doesn't.
    const BYTE* k = state().physicalKeys;
    WPARAM f = 0;
    if (k[VK_LBUTTON] & 0x80)
        f |= MK_LBUTTON;
    if (k[VK_RBUTTON] & 0x80)
        f |= MK_RBUTTON;
    if (k[VK_MBUTTON] & 0x80)
        f |= MK_MBUTTON;
    if (k[VK_SHIFT] & 0x80)
        f |= MK_SHIFT;
    if (k[VK_CONTROL] & 0x80)
        f |= MK_CONTROL;
    return f;
}

// Both limits are inclusive: a second press 500 ms later and 4 pixels off on either axis still
// pairs with the first.
constexpr UINT kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
} // namespace

void routeMouseLocked(MouseAction action, MouseButton button, int wheel)
{
    State& s = state();
    const POINT pt = s.pointer;
    {
        // The observer hears of the input before a target is sought, so input that no window takes
        // is reported as well.
        platform_win::InputEvent e;
        if (action == MouseAction::Move)
        {
            // Deltas run from where the observer last saw the pointer, so after clamping they show
            // the distance really moved.
            POINT& last = observedPointerLocked();
            e.kind = platform_win::InputEvent::Kind::PointerMove;
            e.pos = pt;
            e.dx = pt.x - last.x;
            e.dy = pt.y - last.y;
            last = pt;
        }
        else if (action == MouseAction::Wheel)
        {
            e.kind = platform_win::InputEvent::Kind::Wheel;
            e.wheel = wheel;
        }
        else
        {
            e.kind = platform_win::InputEvent::Kind::Button;
            e.down = action == MouseAction::Down;
            e.button = button == MouseButton::Left ? 0 : button == MouseButton::Right ? 1 : 2;
        }
        notifyLocked(e);
    }
    int vk = 0;
    // For a button the base becomes the press message. The Win32 numbering puts the release one
    // above it and the double click two above, which the additions below rely on.
    UINT clientBase = WM_MOUSEMOVE;
    UINT ncBase = WM_NCMOUSEMOVE;
    if (action == MouseAction::Down || action == MouseAction::Up)
    {
        switch (button)
        {
        case MouseButton::Left:
            vk = VK_LBUTTON;
            clientBase = WM_LBUTTONDOWN;
            ncBase = WM_NCLBUTTONDOWN;
            break;
        case MouseButton::Right:
            vk = VK_RBUTTON;
            clientBase = WM_RBUTTONDOWN;
            ncBase = WM_NCRBUTTONDOWN;
            break;
        case MouseButton::Middle:
            vk = VK_MBUTTON;
            clientBase = WM_MBUTTONDOWN;
            ncBase = WM_NCMBUTTONDOWN;
            break;
        }
        setKey(s.physicalKeys, vk, action == MouseAction::Down);
    }
    // A window that holds the capture gets the mouse wherever the pointer is; a capture left by a
    // destroyed window is ignored.
    HWND target = findLocked(s.capture) ? s.capture : windowFromPointLocked(pt);
    WindowRec* w = findLocked(target);
    if (!w)
    {
        // With no window to take the button, the state read by GetAsyncKeyState changes at once.
        if (vk)
            setKey(s.asyncKeys, vk, action == MouseAction::Down);
        return;
    }
    // Captured input is treated as client input even outside the window, so its client coordinates
    // may be negative.
    int hit = s.capture == target ? HTCLIENT : hitTestLocked(*w, pt);
    bool client = hit == HTCLIENT;
    InputMessage m;
    m.vk = vk;
    m.down = action == MouseAction::Down;
    m.msg.hwnd = target;
    m.msg.time = static_cast<DWORD>(nowLocked());
    m.msg.pt = pt;
    if (action == MouseAction::Wheel)
    {
        m.msg.message = WM_MOUSEWHEEL;
        // The wheel carries screen coordinates, and its key of 0 keeps the key states unchanged
        // when it is taken.
        m.msg.wParam = MAKEWPARAM(mouseKeyFlagsLocked(), static_cast<short>(wheel));
        m.msg.lParam = MAKELPARAM(pt.x, pt.y);
        postInputToWindowLocked(target, m, 0, false);
        return;
    }
    UINT message = client ? clientBase : ncBase;
    if (action == MouseAction::Up)
        message += 1;
    if (action == MouseAction::Down)
    {
        // A second press close in time and place is a double click, for
        // classes that ask for it (the frame always gets one).
        uint64_t now = nowLocked();
        ClickRecord& last = s.lastClick;
        bool wantsDouble = !client || (w->cls->style & CS_DBLCLKS);
        // An equal message means the same button and the same kind of area, client or frame.
        if (last.valid && last.hwnd == target && last.message == message &&
            now - last.time <= kDoubleClickMs && std::abs(pt.x - last.pt.x) <= kDoubleClickDistance &&
            std::abs(pt.y - last.pt.y) <= kDoubleClickDistance && wantsDouble)
        {
            message += 2;
            // Ends the pair, so a third quick press starts over: presses at 0, 100 and 200 ms give
            // a press, a double click and a press.
            last.valid = false;
        }
        else
            last = ClickRecord{target, message, now, pt, true};
    }
    m.msg.message = message;
    if (client)
    {
        POINT o = clientOriginLocked(*w);
        m.msg.wParam = mouseKeyFlagsLocked();
        m.msg.lParam = MAKELPARAM(pt.x - o.x, pt.y - o.y);
    }
    else
    {
        m.msg.wParam = static_cast<WPARAM>(hit);
        m.msg.lParam = MAKELPARAM(pt.x, pt.y);
    }
    postInputToWindowLocked(target, m, vk, m.down);
}

void injectKeyLocked(int vk, bool down, bool extended)
{
    State& s = state();
    BYTE* k = s.physicalKeys;
    // Read before setKey changes it; it becomes bit 30, which marks a repeat.
    const bool wasDown = (k[vk] & 0x80) != 0;
    const bool altBefore = (k[VK_MENU] & 0x80) != 0;
    setKey(k, vk, down);
    // Releasing Alt has just cleared its bit, so a release looks at the state before it. Without
    // Control, Alt's own release is therefore still WM_SYSKEYUP.
    const bool alt = down ? (k[VK_MENU] & 0x80) != 0 : altBefore;
    const bool ctrl = (k[VK_CONTROL] & 0x80) != 0;
    // Control with Alt gives plain key messages, while F10 gives system ones even without Alt,
    // unless Control is down.
    const bool sys = (alt || vk == VK_F10) && !ctrl;
    InputMessage m;
    m.vk = vk;
    m.down = down;
    m.msg.message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // The message names the general key, VK_SHIFT for VK_LSHIFT, while m.vk keeps the side so that
    // takeInputLocked updates both.
    m.msg.wParam = static_cast<WPARAM>(genericKey(vk) ? genericKey(vk) : vk);
    // The low 16 bits are the repeat count and bits 16 to 23 the scan code. A first press of 'A'
    // without Alt gives 0x001E0001 and its release 0xC01E0001.
    DWORD lp = 1u | (scanCode(vk) << 16);
    if (extended || isExtendedKey(vk))
        lp |= 1u << 24;
    // The context bit says Alt is down as the key moves: releasing Alt itself
    // clears it.
    if (sys && (k[VK_MENU] & 0x80))
        lp |= 1u << 29;
    if (!down || wasDown)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    m.msg.lParam = static_cast<LPARAM>(static_cast<DWORD>(lp));
    m.msg.time = static_cast<DWORD>(nowLocked());
    m.msg.pt = s.pointer;
    {
        platform_win::InputEvent e;
        e.kind = platform_win::InputEvent::Kind::Key;
        e.vk = static_cast<BYTE>(vk);
        e.scan = scanCode(vk);
        e.extended = extended || isExtendedKey(vk);
        e.down = down;
        notifyLocked(e);
    }
    HWND target = keyTargetLocked();
    m.msg.hwnd = target;
    if (!target)
    {
        setKey(s.asyncKeys, vk, down);
        return;
    }
    postInputToWindowLocked(target, m, vk, down);
}

void injectCharsLocked(std::string_view bytes)
{
    State& s = state();
    // Looked up once, so the whole text goes to one window; without one it is dropped.
    HWND target = keyTargetLocked();
    if (!target)
        return;
    // One WM_CHAR a byte: a double-byte character arrives as two messages, lead byte first, and
    // the receiver has to join them.
    for (unsigned char c : bytes)
    {
        InputMessage m;
        m.msg.hwnd = target;
        m.msg.message = WM_CHAR;
        m.msg.wParam = c;
        m.msg.lParam = 1;
        m.msg.time = static_cast<DWORD>(nowLocked());
        m.msg.pt = s.pointer;
        postInputToWindowLocked(target, m, 0, false);
    }
}

void takeInputLocked(ThreadQueue& q, const InputMessage& m)
{
    if (m.vk == 0)
        return;
    // The thread's own table serves GetKeyState and the shared one GetAsyncKeyState. Both change
    // at this moment, which keeps them in step with the message.
    setKey(q.keys, m.vk, m.down);
    setKey(state().asyncKeys, m.vk, m.down);
}
} // namespace platform_win::detail

using namespace platform_win::detail;
using platform_win::MouseButton;

SHORT GetKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    BYTE k = currentQueueLocked()->keys[vk];
    // The high bit makes the result negative while the key is down; the low bit is the toggle.
    return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(int vk)
{
    if (vk < 0 || vk > 255)
        return 0;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The low bit is left clear: presses since the last call aren't tracked.
    return (s.asyncKeys[vk] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR)
{
    // Asked before the layer lock is taken, since imeTakesKey takes the input-method lock and that
    // one must come first. A taken key reaches neither the key state nor the observer.
    if (imeTakesKey(vk, !(flags & KEYEVENTF_KEYUP)))
        return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    injectKeyLocked(vk, !(flags & KEYEVENTF_KEYUP), (flags & KEYEVENTF_EXTENDEDKEY) != 0);
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, ULONG_PTR)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // One call may combine a move, buttons and the wheel; the move comes first so that the rest
    // act at the new position.
    if (flags & MOUSEEVENTF_MOVE)
    {
        POINT p = s.pointer;
        if (flags & MOUSEEVENTF_ABSOLUTE)
        {
            // Absolute coordinates are normalised to 0..65535 over the screen.
            p.x = static_cast<LONG>((static_cast<int64_t>(dx & 0xFFFF) * s.screen.width) / 65536);
            // On a screen 600 high, 32768 gives 300 and 65535 gives 599, so the largest value
            // stays on the screen. The product is taken in 64 bits to keep it from overflowing.
            p.y = static_cast<LONG>((static_cast<int64_t>(dy & 0xFFFF) * s.screen.height) / 65536);
        }
        else
        {
            // The DWORD holds a signed step: 0xFFFFFFFF moves by -1.
            p.x += static_cast<int32_t>(dx);
            p.y += static_cast<int32_t>(dy);
        }
        s.pointer = clampToClipLocked(p);
        routeMouseLocked(MouseAction::Move, MouseButton::Left, 0);
    }
    struct Button
    {
        DWORD flag;
        MouseButton button;
        bool down;
    };
    const Button buttons[] = {
        {MOUSEEVENTF_LEFTDOWN, MouseButton::Left, true},
        {MOUSEEVENTF_LEFTUP, MouseButton::Left, false},
        {MOUSEEVENTF_RIGHTDOWN, MouseButton::Right, true},
        {MOUSEEVENTF_RIGHTUP, MouseButton::Right, false},
        {MOUSEEVENTF_MIDDLEDOWN, MouseButton::Middle, true},
        {MOUSEEVENTF_MIDDLEUP, MouseButton::Middle, false},
    };
    for (const Button& b : buttons)
        if (flags & b.flag)
            routeMouseLocked(b.down ? MouseAction::Down : MouseAction::Up, b.button, 0);
    if (flags & MOUSEEVENTF_WHEEL)
        routeMouseLocked(MouseAction::Wheel, MouseButton::Left, static_cast<int32_t>(data));
}

UINT MapVirtualKeyA(UINT code, UINT mapType)
{
    if (mapType == 0)
        return scanCode(static_cast<int>(code));
    // Letters, digits and a few control keys have a character equal to their key code. Other keys,
    // and map types besides 0 and 2, give 0.
    if (mapType == 2)
    {
        if (code >= 'A' && code <= 'Z')
            return code;
        if ((code >= '0' && code <= '9') || code == VK_SPACE || code == VK_RETURN || code == VK_BACK ||
            code == VK_TAB || code == VK_ESCAPE)
            return code;
    }
    return 0;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!desktopCursorPosLocked(point))
        *point = s.pointer;
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    POINT p = clampToClipLocked(POINT{x, y});
    bool done = true;
    if (desktopSetCursorPosLocked(p, &done) && !done)
    {
        // A desktop pointer is moved only inside the process's windows.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.pointer = p;
    // The pointer is moved without routing a mouse message. The observer's last position follows
    // it, so the next move's delta leaves the jump out.
    observedPointerLocked() = p;
    return TRUE;
}

BOOL ClipCursor(const RECT* rect)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!rect)
    {
        s.clip.reset();
        desktopChangedLocked();
        return TRUE;
    }
    // The rectangle is cut down to the screen first; if nothing is left the call fails and the
    // earlier clip stays.
    RECT r{std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0),
           std::min<LONG>(rect->right, s.screen.width), std::min<LONG>(rect->bottom, s.screen.height)};
    if (r.right <= r.left || r.bottom <= r.top)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Stored before the pointer is clamped, because clampToClipLocked reads it.
    s.clip = r;
    s.pointer = clampToClipLocked(s.pointer);
    desktopChangedLocked();
    return TRUE;
}

BOOL GetClipCursor(RECT* rect)
{
    if (!rect)
        return FALSE;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    *rect = s.clip ? *s.clip : screenRectOf(s.screen);
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    HWND old;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (!findOrFailLocked(hwnd))
            return nullptr;
        old = findLocked(s.capture) ? s.capture : nullptr;
        s.capture = hwnd;
    }
    // Notified with the lock released, as the window procedure may call back into this layer. A
    // window that captures again isn't told.
    if (old && old != hwnd)
        notifyWindow(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture()
{
    HWND old;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        old = findLocked(s.capture) ? s.capture : nullptr;
        s.capture = nullptr;
    }
    if (old)
        notifyWindow(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return findLocked(s.capture) ? s.capture : nullptr;
}

UINT GetDoubleClickTime()
{
    return kDoubleClickMs;
}

namespace platform_win
{
InputObserver SetInputObserver(InputObserver observer)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    InputObserver old = std::move(observerLocked());
    observerLocked() = std::move(observer);
    // The first move seen by the new observer is measured from the current position.
    observedPointerLocked() = s.pointer;
    return old;
}

// Goes past the input method, unlike keybd_event: a digit is routed as a key even while candidates
// are shown.
void InjectKey(BYTE vk, bool down, bool extended)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    injectKeyLocked(vk, down, extended);
}

void InjectKeyPress(BYTE vk)
{
    InjectKey(vk, true);
    InjectKey(vk, false);
}

void InjectChars(std::string_view bytes)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    injectCharsLocked(bytes);
}

void InjectMouseMove(int x, int y)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.pointer = clampToClipLocked(POINT{x, y});
    routeMouseLocked(MouseAction::Move, MouseButton::Left, 0);
}

void InjectMouseButton(MouseButton button, bool down)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    routeMouseLocked(down ? MouseAction::Down : MouseAction::Up, button, 0);
}

void InjectClick(int x, int y, MouseButton button)
{
    // The move comes first, as the button is routed at the pointer's position. A clip in force can
    // hold the click short of x and y.
    InjectMouseMove(x, y);
    InjectMouseButton(button, true);
    InjectMouseButton(button, false);
}

void InjectWheel(int delta)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    routeMouseLocked(MouseAction::Wheel, MouseButton::Left, delta);
}

namespace
{
// Holds the lock for the lookup alone, because the callers go on to public calls that may take the
// same lock.
HWND topLevelOf(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return topLevelOfLocked(hwnd);
}
} // namespace

// A handle for which no top-level window is found makes this and the four functions below do
// nothing.
void InjectActivate(HWND hwnd)
{
    if (HWND top = topLevelOf(hwnd))
        SetForegroundWindow(top);
}

void InjectMinimize(HWND hwnd)
{
    // Posted, not sent: the window acts when its thread takes the message from the queue, so the
    // change may not be done on return.
    if (HWND top = topLevelOf(hwnd))
        PostMessageA(top, WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void InjectRestore(HWND hwnd)
{
    if (HWND top = topLevelOf(hwnd))
        PostMessageA(top, WM_SYSCOMMAND, SC_RESTORE, 0);
}

void InjectClose(HWND hwnd)
{
    if (HWND top = topLevelOf(hwnd))
        PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void InjectResize(HWND hwnd, int width, int height)
{
    // The size is that of the whole window, frame included; the zero position is ignored because
    // of SWP_NOMOVE.
    if (HWND top = topLevelOf(hwnd))
        SetWindowPos(top, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

POINT PointerPos()
{
    POINT p;
    GetCursorPos(&p);
    return p;
}

std::optional<RECT> PointerClip()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Empty when no clip is set, where GetClipCursor gives the whole screen instead.
    return s.clip;
}

HWND ForegroundWindow()
{
    return GetForegroundWindow();
}
} // namespace platform_win
