#pragma once
// The headless back-end: a virtual screen and taskbar, a clock tests can
// stop, input injection, and the state a test reads back.
//
// Injected input goes where a desktop would send it: keys and characters to
// the focus window (else the active one), mouse messages to the window under
// the pointer (capture first). The messages are queued for the window's
// thread; key states change as that thread takes them from its queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platformwin_api.h"
#include "wintypes.h"

namespace platform_win
{
enum class TaskbarEdge
{
    Left,
    Top,
    Right,
    Bottom
};

struct HeadlessScreen
{
    int width = 1024;
    int height = 768;
    TaskbarEdge taskbarEdge = TaskbarEdge::Bottom;
    int taskbarSize = 40;
    bool taskbarAutoHide = false;
};

// Replaces the virtual screen; the pointer and its clip are kept inside it.
// Does nothing on the desktop back-end, whose screen is the display's.
PLATFORMWIN_API void SetHeadlessScreen(const HeadlessScreen& screen);
PLATFORMWIN_API HeadlessScreen GetHeadlessScreen();
// The sticky-keys flags the layer keeps, and how many times SPI_SETSTICKYKEYS
// has written them; tests set the flags directly.
PLATFORMWIN_API DWORD StickyKeysFlags();
PLATFORMWIN_API void SetStickyKeysFlags(DWORD flags);
PLATFORMWIN_API unsigned StickyKeysWrites();
// The name of the back-end in use ("headless").
PLATFORMWIN_API const char* BackendName();

// The clock. The real clock is monotonic milliseconds. Under the fake clock
// time moves only by AdvanceClock, Sleep and waits: a wait that would block
// returns at once with the clock moved to its time-out or to the next due
// timer, unless something is already there to wake it; a wait without
// time-out or timer blocks until another thread wakes it.
PLATFORMWIN_API void UseFakeClock(uint64_t startMs);
PLATFORMWIN_API void UseRealClock();
PLATFORMWIN_API bool IsFakeClock();
PLATFORMWIN_API void AdvanceClock(uint64_t ms);
PLATFORMWIN_API uint64_t ClockMs();
// The same clock as a source for other clocks (xsetClockSource).
PLATFORMWIN_API int64_t ClockSource();

// Called on a thread that is about to wait for messages (GetMessageA,
// WaitMessage, MsgWaitForMultipleObjectsEx) when nothing is there to take;
// it may inject input, post messages or end the run. Not called again from
// inside itself. Returns the hook it replaces.
using RunHook = std::function<void()>;
PLATFORMWIN_API RunHook SetRunHook(RunHook hook);

// The work of another event loop that lives on a thread beside its message
// queue (the web engine's): before a message wait of that thread
// (GetMessageA, WaitMessage, MsgWaitForMultipleObjectsEx) blocks, the pump
// runs and answers how many milliseconds the wait may then last at most
// (negative: no limit), so that loop's work never waits for a message. The
// pump's limit is real time, also under the fake clock: the other loop does
// not follow it. One pump per thread, set on that thread; an empty one
// removes it. Returns the pump it replaces.
using WaitPump = std::function<int()>;
PLATFORMWIN_API WaitPump SetWaitPump(WaitPump pump);

// Keyboard: a virtual key goes down or up, with the Win32 lParam bits
// (repeat 1, scan code, extended, context, previous state, transition).
// Alt combinations become WM_SYSKEYDOWN / WM_SYSKEYUP.
PLATFORMWIN_API void InjectKey(BYTE vk, bool down, bool extended = false);
// Down then up.
PLATFORMWIN_API void InjectKeyPress(BYTE vk);
// Text input: every byte a WM_CHAR of its own, as a desktop's input method
// delivers GBK text (lead byte first).
PLATFORMWIN_API void InjectChars(std::string_view bytes);

enum class MouseButton
{
    Left,
    Right,
    Middle
};
// Mouse at screen points; the pointer stays inside its clip.
PLATFORMWIN_API void InjectMouseMove(int x, int y);
PLATFORMWIN_API void InjectMouseButton(MouseButton button, bool down);
// Move, press and release.
PLATFORMWIN_API void InjectClick(int x, int y, MouseButton button = MouseButton::Left);
// delta is in wheel units: 120 a notch, positive away from the user.
PLATFORMWIN_API void InjectWheel(int delta);

// The user's window actions. Activate brings the top-level window to the
// front at once; minimise, restore and close post the WM_SYSCOMMAND a title
// bar would; resize sets the outer size as dragging a border would.
PLATFORMWIN_API void InjectActivate(HWND hwnd);
PLATFORMWIN_API void InjectMinimize(HWND hwnd);
PLATFORMWIN_API void InjectRestore(HWND hwnd);
PLATFORMWIN_API void InjectClose(HWND hwnd);
PLATFORMWIN_API void InjectResize(HWND hwnd, int width, int height);

// Cursors.
// Makes LoadCursorA(module, MAKEINTRESOURCEA(id)) answer a cursor of that
// name (the runtime registers "hand" as 1006 and "hide" as 1005).
PLATFORMWIN_API void RegisterModuleCursor(HINSTANCE module, int id, std::string_view name);
// Makes LoadIconA(module, MAKEINTRESOURCEA(id)) answer an icon of that name
// (a library registers the icons it ships); CursorName gives the name back.
PLATFORMWIN_API void RegisterModuleIcon(HINSTANCE module, int id, std::string_view name);
// The name of a cursor: "arrow", "ibeam", "hand" ... or what was registered;
// empty for null or an unknown handle.
PLATFORMWIN_API std::string CursorName(HCURSOR cursor);
PLATFORMWIN_API HCURSOR CurrentCursor();

// What a test reads back.
PLATFORMWIN_API POINT PointerPos();
// Empty when the pointer is free.
PLATFORMWIN_API std::optional<RECT> PointerClip();
PLATFORMWIN_API HWND ForegroundWindow();
// The CF_TEXT bytes without their terminating zero; empty when the clipboard
// holds no text.
PLATFORMWIN_API std::optional<std::string> ClipboardText();
// Puts GBK text on the clipboard as another program would.
PLATFORMWIN_API void SetClipboardText(std::string_view gbk);
} // namespace platform_win
