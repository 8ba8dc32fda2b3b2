#pragma once
// Ending the process. Every fatal end of the system goes through
// ExitProcess with a non-zero code.
#include <functional>

#include "platformwin_api.h"
#include "wintypes.h"

namespace platform_win
{
// The code fatal ends exit with.
inline constexpr UINT kFatalExitCode = 3;
} // namespace platform_win

// Flushes standard output and error and ends the process at once with code.
// Static destructors do not run: other threads may still be working. Returns
// only when a test hook has taken the call (see SetExitProcessHook), so
// callers must still leave safely after it.
PLATFORMWIN_API void ExitProcess(UINT code);

namespace platform_win
{
// Sees every ExitProcess first. Answering true takes the call over: the
// process goes on and ExitProcess returns. Returns the hook it replaces.
using ExitProcessHook = std::function<bool(UINT code)>;
PLATFORMWIN_API ExitProcessHook SetExitProcessHook(ExitProcessHook hook);

// Runs as ExitProcess ends the process (after the hook above declined),
// before standard output and error are flushed: the core writes out the
// trace it buffers. Returns the function it replaces; null removes it.
using ExitFlush = void (*)();
PLATFORMWIN_API ExitFlush SetExitFlush(ExitFlush flush);

// The stop signal (SIGINT, SIGTERM) the program is ending on, 0 when none.
// While one is set, an ExitProcess(0) exits with 128 plus its number, the
// status a shell expects of a program a signal ended, whichever part of the
// program finishes the orderly close.
PLATFORMWIN_API void SetEndingSignal(int signal);
PLATFORMWIN_API int EndingSignal();
// code, or 128 plus the ending signal when code is 0 and one is set.
PLATFORMWIN_API int EndingStatus(int code);
} // namespace platform_win
