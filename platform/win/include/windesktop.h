#pragma once
// The desktop back-end: real windows, keyboard, mouse, text input and
// clipboard through SDL2.
//
// The back-end is chosen once, in one place: headless unless the program asks
// for the desktop (UseDesktopBackend) and a display is present. The
// environment variable ORVANE_WINDOW forces either ("headless" or "sdl").
//
// SDL is driven by the thread that creates the first top-level window: its
// message waits read SDL's events and post each to the queue of the thread
// that owns the target window. Changes made on other threads to windows
// shown by SDL are carried out by that thread.
#include <cstdint>
#include <functional>
#include <string_view>

#include "platformwin_api.h"
#include "wintypes.h"

namespace platform_win
{
// Asks for the desktop. Call before the first window is created; later calls
// change nothing. Returns the name of the back-end in use ("sdl" or
// "headless").
PLATFORMWIN_API const char* UseDesktopBackend();

// What a renderer needs to draw into a window: the SDL window (SDL_Window*)
// of its top-level window, null on the headless back-end or before the window
// is first shown; the window's client rectangle inside it (a child window is
// a region of its top-level window).
struct DesktopWindow
{
    void* sdlWindow = nullptr;
    RECT client{};
};
// False for a window that does not exist.
PLATFORMWIN_API bool DesktopWindowOf(HWND hwnd, DesktopWindow* out);

// Composition text from the desktop's input method (UTF-8, the cursor's
// start and the selection length), for the window with the keyboard focus.
// Installed by the input-method layer; without a hook the text is dropped.
// Returns the hook it replaces.
using TextEditingHook = std::function<void(HWND focus, std::string_view utf8, int start, int length)>;
PLATFORMWIN_API TextEditingHook SetTextEditingHook(TextEditingHook hook);

// The virtual key of an SDL key (SDL_Scancode, SDL_Keycode); 0 for keys the
// layer does not map. Letters and digits follow the keyboard layout; other
// keys are taken by position.
PLATFORMWIN_API BYTE VirtualKeyOfSdl(int scancode, int32_t keycode);
// Whether Windows marks the key as extended in lParam.
PLATFORMWIN_API bool IsExtendedSdlKey(int scancode);
} // namespace platform_win
