/*
 * Runs the plug-in's start once for the whole test program and keeps in memory what it registers
 * and traces. A static object publishes a keeping probe as the trace service, then a global test
 * environment calls the start with a recording add function. The accessors at the end hand the
 * gathered names and lines to the tests. One mutex guards both trace lists, whose accessors return
 * copies, while the start names are recorded and returned by reference without it.
 */
#include "motionkit_test.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>

#include "qfxformat.h"
#include "start.h"
#include "xprobenull.h"
#include "xservice.h"

namespace motionkit_test
{
namespace
{
std::mutex g_lock;
std::vector<std::string> g_traced;
std::vector<std::pair<unsigned, std::string>> g_levelled;
std::vector<std::string> g_started;

// Keeps the trace lines instead of writing them anywhere.
class KeepingProbe : public xprobenull
{
public:
    // A null text is kept as an empty line, so the call still counts.
    void print(const char* text) override { keep(text ? text : ""); }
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
        keep(s);
        return static_cast<int>(s.size());
    }
    void traceLevel(unsigned level, const char* fmt, ...) override
    {
        va_list args;
        va_start(args, fmt);
        vtraceLevel(level, fmt, args);
        va_end(args);
    }
    void vtraceLevel(unsigned level, const char* fmt, va_list args) override
    {
        // Formatted before the lock is taken, so the lock covers the append alone.
        const std::string s = _qfxVFormatStringA(fmt, args);
        std::lock_guard<std::mutex> hold(g_lock);
        g_levelled.emplace_back(level, s);
    }
    // Answers yes for every level, so callers that ask first do not hold lines back.
    int isLevelOn(unsigned) override { return 1; }

private:
    static void keep(const std::string& line)
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_traced.push_back(line);
    }
};

// Published before any library asks for the trace service.
const struct ProbePublisher
{
    ProbePublisher() { xservice::publish("ixprobe", static_cast<ixprobe*>(new KeepingProbe), "2010/2/11"); }
} g_publisher;

void recordStart(const char* name, script::ScrivoObject* prototype)
{
    // The name is recorded even when there is no prototype to hold.
    g_started.push_back(name);
    if (prototype)
        prototype->AddRef(); // prototypes stay for the process, as the engine keeps them
}

// The start runs once before any test, as the plug-in's load would run it.
class StartEnvironment : public testing::Environment
{
public:
    void SetUp() override { MotionKit2Start(&recordStart); }
};
// Google Test takes ownership of the environment and deletes it itself.
const testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new StartEnvironment);
} // namespace

const std::vector<std::string>& startedNames()
{
    return g_started;
}

std::vector<std::string> traced()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_traced;
}

std::vector<std::pair<unsigned, std::string>> levelled()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_levelled;
}

void clearTraced()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_traced.clear();
    // The start names stay, since the start will not run again to refill them.
    g_levelled.clear();
}
} // namespace motionkit_test
