#pragma once
// What the game library keeps of a run's tables for the whole process (opened
// tables, kept rows, caches filled from rows) is let go at the runtime's
// teardown, so that a runtime started again in this process opens the tables
// its own run defines and reads its rows, not the first run's. Each keeper
// adds its release beside itself; the plug-in's teardown export runs them
// all. Nothing of it is let go by a static destructor: the database may be
// gone by then. Main thread only, as the database is.
#include <vector>

namespace ksc
{
using RunRelease = void (*)();

inline std::vector<RunRelease>& runReleases()
{
    // Never destroyed: any file's static initialiser may add to it first.
    static auto& list = *new std::vector<RunRelease>();
    return list;
}

// Adds a release to the teardown's list; true, for the namespace-scope
// initialiser that stands beside what it releases.
inline bool releaseAtRunEnd(RunRelease release)
{
    runReleases().push_back(release);
    return true;
}

// The end of a run: every keeper lets its tables, rows and cached values go.
// Each is opened or read again on its next use, from the tables defined then.
inline void EndRun()
{
    for (RunRelease release : runReleases())
        release();
}
} // namespace ksc
