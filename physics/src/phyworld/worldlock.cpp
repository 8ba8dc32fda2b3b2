// The world lock (worldlock.h). The thread that holds the exclusive side is
// remembered by id (no thread-local storage in a plug-in that may be
// unloaded); only that thread changes the depth.
#include "worldlock.h"

#include <atomic>
#include <thread>

namespace
{
struct State
{
    std::shared_mutex mutex;
    std::atomic<std::thread::id> owner{};
    int depth = 0;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

WorldLock::Exclusive::Exclusive()
{
    State& s = state();
    const std::thread::id self = std::this_thread::get_id();
    if (s.owner.load(std::memory_order_acquire) == self)
    {
        ++s.depth;
        return;
    }
    s.mutex.lock();
    s.owner.store(self, std::memory_order_release);
    s.depth = 1;
}

WorldLock::Exclusive::~Exclusive()
{
    State& s = state();
    if (--s.depth == 0)
    {
        s.owner.store(std::thread::id(), std::memory_order_release);
        s.mutex.unlock();
    }
}

// A query inside the exclusive side (the main thread during a step) reads
// what it already owns.
WorldLock::Shared::Shared() : m_locked(state().owner.load(std::memory_order_acquire) != std::this_thread::get_id())
{
    if (m_locked)
        state().mutex.lock_shared();
}

WorldLock::Shared::~Shared()
{
    if (m_locked)
        state().mutex.unlock_shared();
}
