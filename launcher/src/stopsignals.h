#pragma once
// Ctrl+C (SIGINT) and SIGTERM end the launcher as closing its window does:
// the handler only records the signal and wakes a watcher thread through a
// pipe; the watcher posts WM_CLOSE to the frame, so the close runs on the
// main loop's thread with the rest of the shutdown. A second signal while
// the first is being handled ends the process the default way.
#include "wintypes.h"

namespace gatehouse
{
// Puts the handlers in and starts the watcher; closes go to the frame.
// False when the pipe or the thread could not be made (signals then act
// as usual).
bool WatchStopSignals(HWND frame);
// Stops the watcher and puts the default handlers back.
void StopWatchingSignals();
// The first stop signal received, 0 when none.
int StopSignal();
// The exit status of a program ended by that signal (128 + its number)
// when otherwise is 0; otherwise (a failure) as it stands.
int StopSignalStatus(int otherwise);
} // namespace gatehouse
