// A stand-in renderer library for the binding tests: its flatrender_create
// keeps the version text it was asked with and hands out a recording
// drawing object.
#include <string>

#include "ixgraphicsrecord.h"

namespace
{
std::string g_version;
bool g_asked = false;
ixgraphicsrecord* g_record = nullptr;
} // namespace

extern "C" __attribute__((visibility("default"))) ixgraphics* flatrender_create(const char* version)
{
    g_asked = true;
    g_version = version ? version : "";
    if (!g_record)
        g_record = new ixgraphicsrecord();
    return g_record;
}

// The version text of the last flatrender_create, null before the first.
extern "C" __attribute__((visibility("default"))) const char* testrender_version()
{
    return g_asked ? g_version.c_str() : nullptr;
}
