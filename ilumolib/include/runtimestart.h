#pragma once
// The runtime's start: the start-up message an outside caller reads, the
// kept command line, the choice of the start script, the screen's window
// class, and the plug-in loader.
#include <functional>
#include <string>

#include "lumo2_api.h"
#include "wintypes.h"

// The start-up message: how far start-up has come ("系统初始化。", "载入:"
// and a plug-in name, "启动脚本。", then the empty text). Any thread may read
// it.
LUMO2_API void setStartAppMsg(const char* message);
LUMO2_API std::string getStartAppMsg();
// Sees every start-up message as it is set (tests); an empty function
// removes the watcher.
LUMO2_API void watchStartAppMsg(std::function<void(const char*)> watcher);

// The command line after "lumo2:" and a leading ';'.
LUMO2_API std::string getKeptCmdLine();
// Whether the runtime was started through the "lumo2:" prefix (a link of a
// web page): the window then takes no script from its title.
LUMO2_API bool startedByProtocol();

// What the start makes of its command line and folder.
struct StartChoice
{
    std::string kept;     // the kept command line
    bool prefixed = false; // "lumo2:" was present
    bool associate = false; // no script at all: associate the file types
    std::string name;     // the start name, before its full name is made
};
// Chooses the start script from the command line; curDir is the current
// folder ending in '/'. A name that came after "lumo2:" is taken only when
// it stays inside the current folder.
LUMO2_API StartChoice chooseStartScript(const char* cmdLine, const std::string& curDir);
// Whether a start script suppresses the plug-in auto-load: only the word
// "STOPAUTOLOADDLL" at its very first byte does.
LUMO2_API bool stopsAutoLoad(const char* script, int size);

// The first occurrence of word within the first length bytes of buffer; a
// match never starts on the trail byte of a GBK double-byte character, and
// a zero byte (a zero trail byte included) ends the search. Null when none.
LUMO2_API const char* findInBuffer(const char* buffer, const char* word, unsigned length);

// Registers the class "lumo2.0" and creates the runtime's main window,
// titled "lumo": a child of parent when given, else a top-level window.
LUMO2_API HWND createScreenWindow(HWND parent, HINSTANCE instance, int width, int height);
// The class procedure until Window::init subclasses the window: WM_DESTROY
// posts the quit message.
LUMO2_API LRESULT screenClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Loads one plug-in from the runtime's folder, or applies an update named
// "<plug-in>.lnew". "X.dll" is found as "libX.so" or "X.so"; other names as
// they stand; files are matched without regard to case. A name is tried
// once: the next request answers null. Null on failure, for an update, and
// for a name already loaded.
LUMO2_API HMODULE loadDll(const char* name);
// Loads every file of the runtime's folder that matches the pattern
// ("*.lpl"), letter case ignored.
LUMO2_API void autoLoadDll(const char* pattern);
// The folder the loader takes plug-ins from, ending in '/': the runtime's
// folder unless a test set another one (null restores it).
LUMO2_API std::string getPluginFolder();
LUMO2_API void setPluginFolder(const char* folder);
