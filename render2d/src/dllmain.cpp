// The library's entry: the drawing object is made and published while the
// library loads (a static object's constructor, so before dlopen returns),
// and flatrender_create hands it out.
#include <cstring>
#include <new>

#include "flatrender_entry.h"
#include "flatrender_ok.h"
#include "ixerrreport.h"
#include "ixmalloc.h"
#include "ixsystemTimer.h"

namespace
{
// The source line the version report has always named.
constexpr int kVersionReportLine = 49;

xgraphics* g_graphics = nullptr;

struct LibraryEntry
{
    LibraryEntry()
    {
        // Fetching the allocator may load xkeel from inside this load.
        void* block = ixmalloc::getInstance()->allocate(sizeof(xgraphics), 0, __FILE__, __LINE__, "DllMain");
        if (block)
            g_graphics = new (block) xgraphics;
    }
    // Library unload or process end.
    ~LibraryEntry() { ixsystemTimer::getInstance()->stop(); }
};

LibraryEntry entry;
} // namespace

namespace flatrender
{
xgraphics* graphics()
{
    return g_graphics;
}
} // namespace flatrender

extern "C" ixgraphics* flatrender_create(const char* version)
{
    if (!version || std::strcmp(version, flatrender::kBuildDate) != 0)
    {
        ixerrreport::getInstance()->report(
            __FILE__, kVersionReportLine, "flatrender_create", -1,
            "flatrender.dll flatrender_create 版本不对:\r\n目前本版本标记:[%s]\r\n您传入的版本号: [%s]\r\n",
            flatrender::kBuildDate, version ? version : "");
    }
    return g_graphics;
}
