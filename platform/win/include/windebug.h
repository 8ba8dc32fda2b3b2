#pragma once
// Debug output and debugger presence.
//
// Debug output is the seam every diagnostic line of the base layers leaves
// through: it goes to standard error (converted to UTF-8 there) and to a sink
// the core log installs once it exists.
#include <functional>
#include <string_view>

#include "platformwin_api.h"
#include "wintypes.h"

// Writes GBK text as it stands; callers end their lines with "\r\n".
PLATFORMWIN_API void OutputDebugStringA(const char* text);
PLATFORMWIN_API void OutputDebugStringW(const char16_t* text);

// Whether a debugger is attached (a tracer in /proc/self/status).
PLATFORMWIN_API BOOL IsDebuggerPresent();
// Stops in the attached debugger (SIGTRAP). Without a debugger the signal
// would end the process, so callers check IsDebuggerPresent first.
PLATFORMWIN_API void DebugBreak();

namespace platform_win
{
// Receives every debug output text (GBK) in addition to standard error.
// Returns the sink it replaces; an empty sink removes it.
using DebugOutputSink = std::function<void(std::string_view gbk)>;
PLATFORMWIN_API DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
} // namespace platform_win
