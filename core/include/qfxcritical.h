#pragma once
// Lock-order tracking, a debugging aid for the system's locks.
//
// Code that takes a lock tells the tracker before it blocks on it
// (EachOtherLock) and when it lets it go (EachOtherUnlock). The tracker keeps
// each thread's held and awaited locks in request order and, at every new
// request, reports to the trace output:
//   level 4: another thread took the same two locks in the opposite order
//            (a deadlock in the making);
//   level 2: with the repeat flag, a lock the thread already holds.
// The request always proceeds. Reports are traced under the tracker's own
// lock, so the log's lock is only ever taken inside it, never around it.
//
// The tracker keeps the caller's lock records and file-name texts without
// copying: both must outlive their entries.
#include <cstdint>
#include <vector>

#include "orvanecore_api.h"

// The caller's debug record of one lock. The tracker identifies the lock by
// the record's address and reads only its name (single-byte text).
struct VLockDebug
{
    const char* m_pszName;
};

// Thread threadId is about to take lock.
ORVANECORE_API void EachOtherLock(uint32_t threadId, VLockDebug* lock, const char* file, uint32_t line,
                                  int repeatCheck);
// Thread threadId releases lock: its most recent entry of it goes.
ORVANECORE_API void EachOtherUnlock(uint32_t threadId, VLockDebug* lock);
// lock is destroyed: every thread's earliest entry of it goes.
ORVANECORE_API void RemoveLock(VLockDebug* lock);

// The tracker. The three functions above forward to the process's one
// instance, created on first use; further instances serve tests.
class ORVANECORE_API VLockEachOther
{
public:
    struct Held
    {
        VLockDebug* lock;
        const char* file;
        uint32_t line;
    };

    VLockEachOther();
    ~VLockEachOther();
    VLockEachOther(const VLockEachOther&) = delete;
    VLockEachOther& operator=(const VLockEachOther&) = delete;

    void Lock(uint32_t threadId, VLockDebug* lock, const char* file, uint32_t line, int repeatCheck);
    void Unlock(uint32_t threadId, VLockDebug* lock);
    void RemoveLock(VLockDebug* lock);

    // A thread's entries in request order (empty for an unknown thread).
    std::vector<Held> HeldBy(uint32_t threadId);

    // Null once the process's instance has been destroyed at exit.
    static VLockEachOther* Instance();

private:
    struct Impl;
    Impl* m_impl;
};
