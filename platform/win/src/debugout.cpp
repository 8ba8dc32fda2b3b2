// Debug output: standard error (UTF-8) plus the log sink (GBK).
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "codepage.h"
#include "windebug.h"

namespace
{
struct DebugOutput
{
    std::mutex lock;
    platform_win::DebugOutputSink sink;
};

DebugOutput& output()
{
    // Never destroyed: fatal paths and static destructors of other modules
    // still write through it at exit.
    static DebugOutput* out = new DebugOutput;
    return *out;
}
} // namespace

void OutputDebugStringA(const char* text)
{
    if (!text || !*text)
        return;
    std::string_view gbk(text);
    std::string line = codepage::GbkToTerminal(gbk);
    DebugOutput& out = output();
    platform_win::DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> guard(out.lock);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        sink = out.sink;
    }
    // Outside the lock: the sink may write debug output itself.
    if (sink)
        sink(gbk);
}

void OutputDebugStringW(const char16_t* text)
{
    if (!text || !*text)
        return;
    std::string gbk = codepage::Utf16ToGbk(text);
    OutputDebugStringA(gbk.c_str());
}

BOOL IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::strtol(line.c_str() + 10, nullptr, 10) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

void DebugBreak()
{
    std::raise(SIGTRAP);
}

namespace platform_win
{
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink)
{
    DebugOutput& out = output();
    std::lock_guard<std::mutex> guard(out.lock);
    std::swap(out.sink, sink);
    return sink;
}
} // namespace platform_win
