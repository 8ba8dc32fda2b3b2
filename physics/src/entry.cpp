// The plug-in's entry: the runtime loads MotionKit2 once (a second load by
// name finds it loaded and runs nothing), and the start runs as the library
// is attached to the process.
#include <atomic>

#include "motionkit_api.h"
#include "start.h"

namespace
{
std::atomic<int> g_starts{0};

struct LibraryEntry
{
    LibraryEntry()
    {
        ++g_starts;
        MotionKit2Start(&script::ScrivoObject::addClass);
    }
} const libraryEntry;
} // namespace

// How many times the start has run in this process (1 once loaded).
extern "C" MOTIONKIT_API int MotionKit2StartCount()
{
    return g_starts.load();
}
