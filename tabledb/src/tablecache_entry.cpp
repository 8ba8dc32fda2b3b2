// The library's entry: runs on the loading thread when the library is
// loaded, and again when it is unloaded or the process ends.
#include <cstdio>

#include "dbdebuginterface.h"
#include "dbset.h"
#include "itablecachefactory.h"
#include "sqlthread.h"
#include "tablecache_main.h"

namespace
{
struct LibraryEntry
{
    LibraryEntry()
    {
        DbRecordMainThread();
        std::printf("DLL_PROCESS_ATTACH:TableCache.dll[%s]\n", kTableCacheBuildStamp);
        std::fflush(stdout);
        // The interface objects are fetched here, which publishes them, in
        // this order: the database set, the debugging object, the factory.
        DbSetInstance();
        CDBDebugInterface::getInstance();
        iTableCacheFactory::getInstance();
    }
    ~LibraryEntry()
    {
        // The worker must not outlive the code it runs.
        SQLThreadShutdown();
        std::printf("DLL_PROCESS_DETACH:TableCache.dll[%s]\n", kTableCacheBuildStamp);
        std::fflush(stdout);
    }
} const libraryEntry;
} // namespace

// The runtime's teardown calls this export of every module that has one: the
// set lets the run's tables go (DbSetEndRun), so that a runtime started again
// in this process defines and loads its own. A game's process ends with its
// runtime, so nothing that runs sees the difference.
extern "C" __attribute__((visibility("default"))) void LumoReleaseYouMemory()
{
    DbSetEndRun();
}
