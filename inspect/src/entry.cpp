// The plug-in's entry: the runtime loads InspectKit once (a library that
// links it loads the same copy), and the start runs as the library is
// attached to the process. Unloading does nothing: the prototypes stay with
// the engine.
#include <atomic>

#include "inspectkit.h"
#include "start.h"

namespace
{
std::atomic<int> g_starts{0};

struct LibraryEntry
{
    LibraryEntry()
    {
        ++g_starts;
        InspectKitStart(&script::ScrivoObject::addClass);
    }
} const libraryEntry;
} // namespace

// How many times the start has run in this process (1 once loaded).
extern "C" INSPECTKIT_API int InspectKitStartCount()
{
    return g_starts.load();
}
