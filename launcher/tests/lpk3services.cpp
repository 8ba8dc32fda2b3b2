// The service getters of the package writer's test program: the base
// services (xleaf allocates through them) and a trace service that keeps
// every line, so tests can see the writer's traces.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()

namespace
{
class Recorder : public xprobenull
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
    std::mutex lock;
    std::vector<std::string> lines;
};

Recorder& recorder()
{
    static Recorder r;
    return r;
}
} // namespace

ixprobe* ixprobe::getInstance() { return &recorder(); }

std::vector<std::string> Lpk3TraceLines()
{
    std::lock_guard<std::mutex> guard(recorder().lock);
    return recorder().lines;
}
