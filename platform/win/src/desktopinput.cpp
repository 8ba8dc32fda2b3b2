// SDL's events become the layer's input and window actions, as the user's
// actions on a Win32 desktop would.
#include <cstdio>

#include "desktopstate.h"
#include "imm.h"
#include "wininput.h"

namespace platform_win::detail
{
namespace
{
// The UTF-8 sequence starting at text[i]; its length in bytes.
size_t sequenceLength(std::string_view text, size_t i)
{
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 0xE4 >> 4 is 14, so three bytes. A stray
    // continuation byte or an invalid lead counts as one, so a loop over broken text still moves
    // forward.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is clipped to what is there. i must lie inside the
    // text.
    return std::min(n, text.size() - i);
}

// Committed text. Plain ASCII comes from the key presses themselves (through
// TranslateMessage), so only text with other characters is taken here, as
// GBK bytes lead first; characters without a GBK form are dropped.
void textInput(std::string_view utf8)
{
    // The input method is asked first, before the state lock is taken here; text it takes goes no
    // further.
    if (imeDesktopTextInput(utf8))
        return;
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80)
            ascii = false;
    // Empty text ends here too. One character outside ASCII is enough to send the whole string on,
    // its ASCII characters included.
    if (ascii)
        return;
    std::string gbk;
    for (size_t i = 0; i < utf8.size();)
    {
        size_t n = sequenceLength(utf8, i);
        std::string one;
        if (codepage::Utf8ToGbkStrict(utf8.substr(i, n), one))
            gbk += one;
        else
        {
            std::u16string wide = codepage::Utf8ToUtf16(utf8.substr(i, n));
            uint32_t cp = wide.empty() ? 0 : wide[0];
            // Needed for the message only. U+1F600 arrives as D83D DE00: 0x10000 + (0x3D << 10) +
            // 0x200 gives 0x1F600 again.
            if (wide.size() == 2)
                cp = 0x10000 + ((uint32_t(wide[0]) - 0xD800) << 10) + (uint32_t(wide[1]) - 0xDC00);
            char line[96];
            std::snprintf(line, sizeof line, "platform_win: text input U+%04X has no GBK form; dropped\r\n",
                          static_cast<unsigned>(cp));
            OutputDebugStringA(line);
        }
        i += n;
    }
    // Conversion is finished by now, so the lock covers the injection alone. The string is empty
    // if every character was dropped.
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    injectCharsLocked(gbk);
}

// Hands unfinished composition text to the hook, if one is set. Hook and focus are copied under
// the lock and the hook runs after its release, because the mutex is not recursive and a hook that
// came back for it would hang.
void textEditing(const SDL_TextEditingEvent& e)
{
    TextEditingHook hook;
    HWND focus;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        hook = desktop().editing;
        // A focus handle whose window no longer exists is passed on as null.
        focus = findLocked(s.focus) ? s.focus : nullptr;
    }
    if (hook)
        hook(focus, e.text, e.start, e.length);
}

// Keys without a virtual key are dropped. SDL's repeats of a held key also have the state
// SDL_PRESSED, so they are injected as further presses.
void key(const SDL_KeyboardEvent& e)
{
    BYTE vk = VirtualKeyOfSdl(e.keysym.scancode, e.keysym.sym);
    if (!vk)
        return;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    injectKeyLocked(vk, e.state == SDL_PRESSED, IsExtendedSdlKey(e.keysym.scancode));
}

// The pointer on the screen from a point in an SDL window: the layer's own
// placement of the window, so hit-testing agrees with what was drawn.
bool pointerFromLocked(Uint32 windowId, int x, int y)
{
    Shown* sh = nullptr;
    HWND h = windowOfSdlLocked(windowId, &sh);
    WindowRec* w = findLocked(h);
    if (!w)
        return false;
    POINT o = clientOriginLocked(*w);
    // With the client origin at (100, 50), the point (7, 3) becomes (107, 53). It must be stored
    // before routeMouseLocked is called, since that takes no position. An unknown window leaves
    // the old pointer and the callers drop the event.
    state().pointer = POINT{o.x + x, o.y + y};
    return true;
}

void mouse(const SDL_Event& e)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    switch (e.type)
    {
    case SDL_MOUSEMOTION:
        if (pointerFromLocked(e.motion.windowID, e.motion.x, e.motion.y))
            routeMouseLocked(MouseAction::Move, MouseButton::Left, 0);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        // Buttons other than these three leave the switch at once, so b is set wherever it is read
        // and the pointer stays as it was.
        MouseButton b;
        if (e.button.button == SDL_BUTTON_LEFT)
            b = MouseButton::Left;
        else if (e.button.button == SDL_BUTTON_RIGHT)
            b = MouseButton::Right;
        else if (e.button.button == SDL_BUTTON_MIDDLE)
            b = MouseButton::Middle;
        else
            break;
        if (pointerFromLocked(e.button.windowID, e.button.x, e.button.y))
            routeMouseLocked(e.type == SDL_MOUSEBUTTONDOWN ? MouseAction::Down : MouseAction::Up, b, 0);
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        // A flipped wheel reports reversed values, and the negation undoes that. Two notches
        // become 240, as WHEEL_DELTA is 120. A purely sideways turn has y == 0 and is ignored. The
        // pointer is not updated here, so the last known position holds.
        int notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (notches != 0)
            routeMouseLocked(MouseAction::Wheel, MouseButton::Left, notches * WHEEL_DELTA);
        break;
    }
    default:
        break;
    }
}

// Works in two steps: under the lock it records SDL's news in the Shown entry and decides what
// should follow; after the release it makes the window calls. Keep those calls outside the locked
// block, as the mutex cannot be taken twice by one thread.
void windowEvent(const SDL_WindowEvent& e)
{
    HWND h;
    int x = 0, y = 0, cx = 0, cy = 0;
    bool move = false, size = false;
    UINT command = 0;
    enum
    {
        None,
        Gained,
        Lost,
        Paint
    } action = None;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        Shown* sh = nullptr;
        h = windowOfSdlLocked(e.windowID, &sh);
        WindowRec* w = findLocked(h);
        if (!w || !sh)
            return;
        const RECT insets = w->insets;
        switch (e.event)
        {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        {
            // The window manager resized the window: the layer follows.
            sh->client.right = sh->client.left + e.data1;
            sh->client.bottom = sh->client.top + e.data2;
            // If the layer already has this size, as after a resize of its own, nothing is sent
            // back, so the two sides do not keep answering each other. A minimized window keeps
            // its size in the layer.
            SIZE c = clientSizeLocked(*w);
            if (!(w->style & WS_MINIMIZE) && (c.cx != e.data1 || c.cy != e.data2))
            {
                size = true;
                // SDL speaks of the client area, SetWindowPos of the whole window. A client width
                // of 800 with insets of 4 on both sides gives 808.
                cx = e.data1 + insets.left + insets.right;
                cy = e.data2 + insets.top + insets.bottom;
            }
            break;
        }
        case SDL_WINDOWEVENT_MOVED:
        {
            // The size must be read before the rectangle is overwritten, since a move event brings
            // only the new corner.
            const LONG width = sh->client.right - sh->client.left;
            const LONG height = sh->client.bottom - sh->client.top;
            sh->client = RECT{e.data1, e.data2, e.data1 + width, e.data2 + height};
            POINT o = clientOriginLocked(*w);
            if (!(w->style & WS_MINIMIZE) && (o.x != e.data1 || o.y != e.data2))
            {
                move = true;
                // Back from the client's corner to the window's: 104 with a left inset of 4 gives
                // 100.
                x = e.data1 - insets.left;
                y = e.data2 - insets.top;
            }
            break;
        }
        case SDL_WINDOWEVENT_MINIMIZED:
            sh->minimized = true;
            // The style bit shows whether the layer already counts the window as minimized; if so,
            // no command is posted. The maximize and restore cases test their bits in the same
            // way.
            if (!(w->style & WS_MINIMIZE))
                command = SC_MINIMIZE;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            sh->maximized = true;
            sh->minimized = false;
            if (!(w->style & WS_MAXIMIZE))
                command = SC_MAXIMIZE;
            break;
        case SDL_WINDOWEVENT_RESTORED:
            sh->minimized = false;
            sh->maximized = false;
            if (w->style & (WS_MINIMIZE | WS_MAXIMIZE))
                command = SC_RESTORE;
            break;
        case SDL_WINDOWEVENT_CLOSE:
            command = SC_CLOSE;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            desktop().raised = h;
            if (s.active != h)
                action = Gained;
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // If another window of the process has become active meanwhile, this late loss must
            // not deactivate it.
            if (s.active == h)
                action = Lost;
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            action = Paint;
            sh->drawn = 0; // a window the layer draws is drawn anew
            break;
        default:
            break;
        }
    }
    // One event sets at most one of size and move. The zeros passed for the other pair are ignored
    // because of SWP_NOMOVE or SWP_NOSIZE.
    if (size)
        SetWindowPos(h, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (move)
        SetWindowPos(h, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The title bar's buttons, as Win32 sends them: the program may refuse.
    if (command)
        PostMessageA(h, WM_SYSCOMMAND, command, 0);
    switch (action)
    {
    case Gained:
        // Text input stays on while a window of the process has the focus.
        SDL_StartTextInput();
        activate(h, WA_ACTIVE);
        break;
    case Lost:
        SDL_StopTextInput();
        activate(nullptr, WA_INACTIVE);
        break;
    case Paint:
        InvalidateRect(h, nullptr, FALSE);
        break;
    case None:
        break;
    }
}
} // namespace

// Sends each SDL event to its handler. Call it without the state lock, because the handlers take
// it themselves.
void handleDesktopEvent(const SDL_Event& e)
{
    Desktop& d = desktop();
    // The wake event's number is known only at run time, so it cannot be a case label. It carries
    // no input; its arrival just clears the pending flag.
    if (e.type == d.wakeEvent)
    {
        d.wakePending = false;
        return;
    }
    switch (e.type)
    {
    case SDL_WINDOWEVENT:
        windowEvent(e.window);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        key(e.key);
        break;
    case SDL_TEXTINPUT:
        textInput(e.text.text);
        break;
    case SDL_TEXTEDITING:
        textEditing(e.edit);
        break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        mouse(e);
        break;
    case SDL_DISPLAYEVENT:
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        readDesktopScreenLocked();
        break;
    }
    default:
        break;
    }
}
} // namespace platform_win::detail
