// The trace service of the launcher's test programs: keeps every line, so
// tests can read what the code under test traced.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "xprobenull.h"

namespace launchertest
{
class TraceRecorder : public xprobenull
{
public:
    int trace(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    int vtrace(const char* fmt, va_list args) override
    {
        char text[2048];
        int n = std::vsnprintf(text, sizeof text, fmt, args);
        std::lock_guard<std::mutex> guard(lock);
        lines.emplace_back(text);
        return n;
    }
    std::vector<std::string> copy()
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// The one recorder of the program; its ixprobe::getInstance answers it.
inline TraceRecorder& traceRecorder()
{
    static TraceRecorder r;
    return r;
}
} // namespace launchertest
