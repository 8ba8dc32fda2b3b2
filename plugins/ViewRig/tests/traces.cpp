// The trace service of the camera tests (traces.h), published before any
// library asks for it.
#include "traces.h"

#include <cstdarg>
#include <mutex>

#include "qfxformat.h"
#include "xprobenull.h"
#include "xservice.h"

namespace camtest
{
namespace
{
// Keeps every line traced through the probe service, so that tests can search them. The probe's
// print and vtrace both end in Keep, which appends under g_lock, and the readers take the same
// lock.
std::mutex g_lock;
std::vector<std::string> g_traced;

void Keep(const std::string& line)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_traced.push_back(line);
}

class KeepingProbe : public xprobenull
{
public:
    void print(const char* text) override { Keep(text ? text : ""); }
    int trace(const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        const int n = vtrace(fmt, args);
        va_end(args);
        return n;
    }
    int vtrace(const char* fmt, va_list args) override
    {
        const std::string s = _qfxVFormatStringA(fmt, args);
        Keep(s);
        return static_cast<int>(s.size());
    }
};

const struct ProbePublisher
{
    // Runs during static initialization. The lock and the list are defined above it, so both exist
    // before the first line can arrive.
    ProbePublisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new KeepingProbe), "2010/2/11"); }
} g_publisher;
} // namespace

std::vector<std::string> Traced()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_traced;
}

void ClearTraced()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_traced.clear();
}

int TraceCount(const std::string& part)
{
    // Searches a copy, without holding the lock; a line counts once however often it holds the
    // part.
    int n = 0;
    for (const std::string& line : Traced())
        n += line.find(part) != std::string::npos;
    return n;
}
} // namespace camtest
