#pragma once
// The runtime's one way to open an address outside the program: the item
// member OpenWeb and page links come here. Only web and mail addresses pass;
// the opener (xdg-open) gets the address as one argument of its own, never
// through a shell.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo2_api.h"

namespace lumo2
{
// Schemes an address may have.
enum ShellScheme : unsigned
{
    kShellHttp = 1u,
    kShellHttps = 2u,
    kShellMailto = 4u,
    kShellWeb = kShellHttp | kShellHttps,
    kShellAll = kShellHttp | kShellHttps | kShellMailto,
};

// Opens address (GBK) when its scheme is among schemes (a caller may narrow
// the set; bits outside kShellAll are ignored). Anything else, and any text
// beginning with '-', is refused with a trace. True when the opener started.
LUMO2_API bool ShellOpen(const char* address, unsigned schemes = kShellAll);
// Whether ShellOpen would pass address on.
LUMO2_API bool IsShellOpenAllowed(std::string_view address, unsigned schemes = kShellAll);

// Opens a file this process has just written (a saved log, a chart's
// values) with the desktop's program for its type. Only an existing regular
// file passes; the opener gets its absolute path on disk as one argument,
// which never begins with '-'. Anything else is refused with a trace. True
// when the opener started (or the hook took it).
LUMO2_API bool ShellOpenFile(const char* path);

// The program ShellOpen starts ("xdg-open"); tests put a helper of theirs in
// its place. Returns the one it replaces.
LUMO2_API std::string SetShellOpenProgram(std::string program);
// Takes every address ShellOpen and every path ShellOpenFile passed, in place of starting the opener
// (tests record them). An empty hook restores the opener. Returns the hook
// it replaces.
using ShellOpenHook = std::function<bool(const std::string& address)>;
LUMO2_API ShellOpenHook SetShellOpenHook(ShellOpenHook hook);

// Starts program (a full name, or a bare one looked up in PATH) with args
// as its argument vector after the program's name; nothing is parsed or
// quoted. The child is reaped when it ends. The child's id, or -1 when it
// cannot be started (errno set).
LUMO2_API int StartProgram(const char* program, const std::vector<std::string>& args);
} // namespace lumo2
