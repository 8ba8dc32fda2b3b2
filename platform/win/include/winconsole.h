#pragma once
// Consoles. There is no console window here: standard output stays where the
// system started the program (the terminal, when there is one), so opening a
// console only notes the call.
#include "platformwin_api.h"
#include "wintypes.h"

PLATFORMWIN_API BOOL AllocConsole();
PLATFORMWIN_API BOOL FreeConsole();

namespace platform_win
{
// How many times AllocConsole has been called in this process.
PLATFORMWIN_API int AllocConsoleCalls();
} // namespace platform_win
