// The plug-in's entry: when the runtime loads lumo3d (or a library that
// links it is loaded) the start runs once, on the loading thread. This unit
// links last, so the start runs after the static initialisers of every
// other unit. Unloading does nothing: the prototypes stay with the engine.
#include <unistd.h>

#include <atomic>

#include "lm3dstart.h"
#include "lumo3d_api.h"

namespace
{
char g_moduleTag;
std::atomic<int> g_starts{0};
std::atomic<long> g_startThread{0};

struct LibraryEntry
{
    LibraryEntry()
    {
        g_hLumo3DInstance = reinterpret_cast<HINSTANCE>(&g_moduleTag);
        ++g_starts;
        g_startThread = static_cast<long>(gettid());
        _initDll();
    }
} const libraryEntry;
} // namespace

// How often the start has run in this process (1 once loaded), and the
// system id of the thread it ran on.
extern "C" LUMO3D_API int Lumo3DStartCount()
{
    return g_starts.load();
}

extern "C" LUMO3D_API long Lumo3DStartThread()
{
    return g_startThread.load();
}
