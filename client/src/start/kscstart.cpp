// The game library's start-up. When the loader loads ks_c it makes the
// cursors known, binds the physics plug-in by name, then registers the
// built rows of the registration list with the script engine, in order. A
// second load of the file finds it loaded and runs none of this again.
// The runtime's teardown calls its one export, which lets the run's tables go.
#include <dlfcn.h>

#include "kscclasses.h"
#include "kscursors.h"
#include "kscphysics.h"
#include "pluginclasses.h"
#include "util/runtables.h"

namespace
{
// The module's instance: its load address, which the cursor resources are
// registered under.
HINSTANCE ownInstance()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ownInstance), &info))
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

// Runs before the class registration below (declaration order in one unit).
struct BeforeClasses
{
    BeforeClasses()
    {
        ksc::registerCursors(ownInstance());
        _loadPhyMgr();
    }
} const beforeClasses;

const lumo2::PluginEntry libraryEntry(ksc::builtClasses());
} // namespace

// The runtime's teardown calls this export of every module that has one: the
// tables and rows the library keeps for the whole process go, so that a
// runtime started again in this process reads its own run's tables.
extern "C" __attribute__((visibility("default"))) void LumoReleaseYouMemory()
{
    ksc::EndRun();
}
