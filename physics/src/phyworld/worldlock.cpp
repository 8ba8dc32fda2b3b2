// The world lock (worldlock.h).
#include "worldlock.h"

namespace
{
std::shared_mutex& worldMutex()
{
    static std::shared_mutex m;
    return m;
}

// How deep this thread holds the lock exclusively.
thread_local int t_exclusiveDepth = 0;
} // namespace

WorldLock::Exclusive::Exclusive()
{
    if (t_exclusiveDepth++ == 0)
        worldMutex().lock();
}

WorldLock::Exclusive::~Exclusive()
{
    if (--t_exclusiveDepth == 0)
        worldMutex().unlock();
}

// A query inside the exclusive side (the main thread during a step) reads
// what it already owns.
WorldLock::Shared::Shared() : m_locked(t_exclusiveDepth == 0)
{
    if (m_locked)
        worldMutex().lock_shared();
}

WorldLock::Shared::~Shared()
{
    if (m_locked)
        worldMutex().unlock_shared();
}
