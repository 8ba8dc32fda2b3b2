#pragma once
// What the rest of the window layer asks of the input-method layer.
#include <string_view>

#include "wintypes.h"

namespace platform_win::detail
{
// The focus moved: the input method's context leaves the old window and
// comes to the new one (WM_IME_SETCONTEXT), for windows that have one.
void imeFocusMoved(HWND from, HWND to);
// keybd_event: true when the scripted input method takes the key (it then
// never reaches a window).
bool imeTakesKey(BYTE vk, bool down);
// DefWindowProcA of WM_IME_COMPOSITION: a result becomes WM_CHAR bytes.
void imeDefaultComposition(HWND hwnd, LPARAM flags);
// Desktop text input: true when it ends a composition and became its result.
bool imeDesktopTextInput(std::string_view utf8);
} // namespace platform_win::detail
