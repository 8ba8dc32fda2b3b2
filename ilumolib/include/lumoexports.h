#pragma once
// The plain C exports through which a host starts and drives the runtime,
// the start-up status text they report, and the library's load-time entry.
#include <cstdint>

#include "lumo2_api.h"
#include "wintypes.h"

class Item;

extern "C" {
LUMO2_API int startdll(HWND parent, HINSTANCE instance, HINSTANCE previous, char* commandLine, int show);
LUMO2_API int LUMO_MAIN(HWND parent, int unused, HINSTANCE instance, HINSTANCE previous, char* commandLine, int show);
LUMO2_API int LUMO_DLLMAIN(char* commandLine);
LUMO2_API void LUMO_CLOSE();
LUMO2_API Item* LUMO_GETOBJECT(const char* name);
LUMO2_API int LUMO_ITEM_FUN(int selector, const char* request, const char** out);
LUMO2_API int32_t LUMO_SCREENWNDPRC(UINT message, WPARAM wParam, LPARAM lParam);
LUMO2_API int LUMO_GETDLLACTIVE();
LUMO2_API const char* lumodllprc(const char* request);
LUMO2_API const char* lml(const char* text);
}

// Whether the debug window and its keys are allowed: cleared at load when
// the debug library is missing beside the runtime.
extern LUMO2_API int g_AllowDebugWnd;

namespace lumo2
{
// The start-up status text ("初始化系统。" at load). Any thread may read it
// while the start sequence replaces it: a replaced text is kept until the
// library unloads, so a pointer once read stays valid.
LUMO2_API void setStartAppMsg(const char* text);
LUMO2_API const char* getStartAppMsg();

// What the start exports hand over to: the screen's start sequence,
// (instance, previous instance, parent window, command line, show code).
using ScreenMainFunction = int (*)(HINSTANCE, HINSTANCE, HWND, const char*, int);
// Replaces it (tests; null puts `Screen::main` back); returns the one it
// replaces.
LUMO2_API ScreenMainFunction setScreenMain(ScreenMainFunction function);

// The load-time steps: the runtime folder, the debug-library check (which
// may clear g_AllowDebugWnd and raise the trace level to 10) and the trace
// of the folder.
LUMO2_API void runtimeAttach();
// The same steps with folder as the runtime folder (tests).
LUMO2_API void runtimeAttachIn(const char* folder);
// Whether the debug library "xprobe.dll" lies in folder (a name ending in
// '/') with a size above 0: "libxprobe.so", else "xprobe.so".
LUMO2_API bool debugLibraryPresent(const char* folder);

// Sees the steps of the runtime's end as they happen (tests): "shutdown"
// when the shutdown runs, "shutdown done before" when a later call finds it
// done, "sound manager destroyed". The watcher lives outside the library, so
// it can watch the library's unload; null removes it.
using UnloadWatch = void (*)(const char* step);
LUMO2_API void setUnloadWatch(UnloadWatch watch);
LUMO2_API void reportUnload(const char* step);
} // namespace lumo2
