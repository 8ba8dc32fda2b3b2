#pragma once
// The do-nothing trace service and the getter every module carries for
// ixprobe. A missing debug library must never stop the program: the getter
// then hands out an xprobenull, which accepts every call and does nothing.
#include <cstdio>

#include "ixprobe.h"
#include "qfxmodule.h"
#include "xservice.h"

class xprobenull : public ixprobe
{
public:
    void print(const char*) override {}
    int trace(const char*, ...) override { return 0; }
    int vtrace(const char*, va_list) override { return 0; }
    int traceW(const char16_t*, ...) override { return 0; }
    void traceLevel(unsigned, const char*, ...) override {}
    void vtraceLevel(unsigned, const char*, va_list) override {}
    void traceAt(unsigned, const char*, int, const char*, const char*, ...) override {}
    void setTraceLevel(unsigned) override {}
    unsigned getTraceLevel() override { return 0; }
    int isLevelOn(unsigned) override { return 0; }
    void setLog(int, int, int) override {}
    int setLogFile(const char*) override { return 0; }
    void flush() override {}
    void markBegin(const char*, int, const char*) override {}
    void markEnd(const char*, int, const char*) override {}
    uint64_t getMarkTime(const char*) override { return 0; }
    void reportMarks() override {}
    void traceAlloc(const void*, size_t, const char*, int, const char*) override {}
    void traceFree(const void*, const char*, int, const char*) override {}
    int reportAllocs() override { return 0; }
    const char* getPrintText() override { return ""; }
    void clearPrintText() override {}
    void setStatusText(const char*) override {}
    const char* getStatusText() override { return ""; }
    void* attachDebugWindow(const char*, void*, int) override { return nullptr; }
    void* addDebugPage(void*, const char*, int, void*) override { return nullptr; }
};

// The getter's protocol with the provider named by the caller: lookup, load
// of the provider on a miss, lookup again, date check with the date box
// (Retry ends the process). When the service is still missing: a new
// xprobenull, without a message. A service published without a build date
// cannot be checked against ours and counts as missing too (no box; one line
// on standard error says why traces go nowhere).
inline ixprobe* xprobeLookup(const char* provider)
{
    xsharedatamap* map = xsharedatamap::instance();
    if (!map->get("_system_instance_save_ixprobe"))
        LoadLibraryBesideProgram(provider);
    if (!map->get("_system_instance_save_ixprobe"))
        return new xprobenull;
    if (!map->get("_system_instance_save_time_ixprobe"))
    {
        std::fprintf(stderr, "ixprobe: the service was published without a build date; traces are dropped\n");
        return new xprobenull;
    }
    // Present with a date: the shared protocol does the date check and its box.
    void* found = xservice::lookup("ixprobe", provider, "2010/2/11", xservice::OnMissing::ReturnNull);
    return found ? static_cast<ixprobe*>(found) : new xprobenull;
}

// Defines ixprobe::getInstance() with a cache of its own in the module that
// expands it. Place in exactly one source file of each module. The first call
// may come from any thread: the cache is filled once.
#define XPROBE_DEFINE_GETTER() XPROBE_DEFINE_GETTER_FROM("xprobe.dll")

// The same with another provider (tests name one that does not exist).
#define XPROBE_DEFINE_GETTER_FROM(provider)                                                                  \
    ixprobe* ixprobe::getInstance()                                                                          \
    {                                                                                                        \
        static ixprobe* const cached = xprobeLookup(provider);                                               \
        return cached;                                                                                       \
    }
