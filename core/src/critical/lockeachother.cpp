// Lock-order tracking: each thread's requested locks in order, and the
// checks made at every new request.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "ixmalloc.h"
#include "qfxcritical.h"
#include "qfxtrace.h"

namespace
{
constexpr char kAllocFunc[] = "VLockEachOther::Lock";

// Takes 18 arguments: the two lock names, then file, line, lock name and thread id for each of the
// four lines. The order in CheckInversions must match, as a variadic call does not check it.
constexpr char kInversion[] = "%s and %s Lock eath other!!!\r\n"
                              "%s(%Id) : %s had locked at this thread(%Iu)!\r\n"
                              "%s(%Id) : %s had locked at other thread(%Iu)!\r\n"
                              "%s(%Id) : %s will lock at this thread(%Iu)!\r\n"
                              "%s(%Id) : %s had locked at other thread(%Iu)!\r\n";
constexpr char kRepeat[] = "%s(%Id) : Lock %s more than once at same thread(%Iu)!\r\n"
                           "%s(%Id) : Last Lock %s!\r\n";
// _qfxLevelTraceA drops levels below the threshold, so a threshold of 3 keeps inversions and
// silences repeats.
constexpr unsigned kInversionLevel = 4;
constexpr unsigned kRepeatLevel = 2;

// Everything the tracker keeps comes from the base allocator.
void* Allocate(size_t n)
{
    return ixmalloc::getInstance()->allocate(n, 0, __FILE__, __LINE__, kAllocFunc);
}

void Free(void* p)
{
    ixmalloc::getInstance()->free(p, __FILE__, __LINE__, "VLockEachOther");
}

// Holds no state, so any two compare equal and memory taken through one may be released through
// another. The converting constructor lets the map rebind it to its node and bucket types.
template <class T> struct BaseAllocator
{
    using value_type = T;
    BaseAllocator() = default;
    template <class U> BaseAllocator(const BaseAllocator<U>&) {}
    T* allocate(size_t n)
    {
        void* p = Allocate(n * sizeof(T));
        // Standard containers expect an exception, not null, when memory is out; RecordOf catches
        // it.
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { Free(p); }
    template <class U> bool operator==(const BaseAllocator<U>&) const { return true; }
};

using Held = VLockEachOther::Held;

// One thread's entries in request order. The array grows by an eighth of
// its count, at least 4 and at most 1024 entries, and never shrinks.
struct Record
{
    // Owned by the record but not freed by its destructor: ~Impl frees the array before the record
    // itself.
    Held* entries = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;

    // The first entry of lock below position end; -1 when none.
    int64_t Find(const VLockDebug* lock, uint32_t end) const
    {
        // Scans forward, so a lock recorded twice answers with its earliest position. The
        // exclusive end lets CheckInversions ask what came before a given entry.
        for (uint32_t i = 0; i < end; ++i)
            if (entries[i].lock == lock)
                return i;
        return -1;
    }
    bool Append(const Held& h)
    {
        if (count == capacity)
        {
            // From an empty record 0 / 8 = 0 is raised to 4; at 80 entries the step is 10, and
            // from 8192 on it stays 1024.
            uint32_t step = count / 8;
            step = step < 4 ? 4 : step > 1024 ? 1024 : step;
            // The new array is obtained before the old one is released, so a failure leaves the
            // record as it was.
            auto* grown = static_cast<Held*>(Allocate(size_t(capacity + step) * sizeof(Held)));
            if (!grown)
                return false;
            // On the first growth entries is still null, which memcpy must not be given even for
            // zero bytes.
            if (count)
                std::memcpy(grown, entries, count * sizeof(Held));
            Free(entries);
            entries = grown;
            capacity += step;
        }
        entries[count++] = h;
        return true;
    }
    void RemoveAt(uint32_t i)
    {
        // Closes the gap instead of moving the last entry into it: positions stand for request
        // order, which CheckInversions relies on. The ranges overlap, hence memmove. i must be
        // below count.
        std::memmove(entries + i, entries + i + 1, (count - i - 1) * sizeof(Held));
        --count;
    }
};

const char* Text(const char* s)
{
    return s ? s : "";
}

const char* Name(const VLockDebug* lock)
{
    // Reads the name when a report is made, not when the request was recorded, so a recorded lock
    // must still exist at that time.
    return Text(lock->m_pszName);
}

// The formats print lines and thread ids at pointer width.
ptrdiff_t Line(uint32_t line)
{
    return ptrdiff_t(line);
}

size_t Tid(uint32_t id)
{
    return size_t(id);
}

// Needs no run-time construction or destruction, so it can still be read while static destructors
// run.
std::atomic<bool> g_instanceGone{false};
} // namespace

struct VLockEachOther::Impl
{
    // Guards the map and every record in it. The methods of Impl do not take it themselves; their
    // callers hold it. It is not recursive, so nothing called under it, allocation and tracing
    // included, may enter the tracker again on the same thread.
    std::mutex lock;
    std::unordered_map<uint32_t, Record*, std::hash<uint32_t>, std::equal_to<uint32_t>,
                       BaseAllocator<std::pair<const uint32_t, Record*>>>
        threads;

    // The thread's record, made on first use; null when memory is out.
    Record* RecordOf(uint32_t threadId)
    {
        // A record stays in the map after its last entry is removed, so a thread that locks again,
        // or a later thread with the same id, reuses it and its array.
        auto it = threads.find(threadId);
        if (it != threads.end())
            return it->second;
        void* block = Allocate(sizeof(Record));
        if (!block)
            return nullptr;
        auto* rec = new (block) Record();
        try
        {
            // The map's own node or bucket allocation can fail after the record's block was
            // obtained. The block is then given back; the new record has no array yet, so nothing
            // else needs freeing.
            threads.emplace(threadId, rec);
        }
        catch (const std::bad_alloc&)
        {
            Free(block);
            return nullptr;
        }
        return rec;
    }

    // Every pair (A held by T, B requested) that another thread U took as
    // B then A is reported once per entry of T.
    void CheckInversions(uint32_t t, const Record& mine, VLockDebug* b, const char* file, uint32_t line)
    {
        // Example: thread 1 has A recorded and asks for B, while thread 2's record is [B, A]. Find
        // gives A at j = 1 and B below it at k = 0, so the pair is reported. Unlock takes entries
        // out, so only orders recorded at this moment count, not past ones. Entries are made per
        // request, so a lock thread 2 is still waiting for counts as well.
        for (const auto& [u, theirs] : threads)
        {
            if (u == t)
                continue;
            for (uint32_t i = 0; i < mine.count; ++i)
            {
                const Held& held = mine.entries[i];
                const int64_t j = theirs->Find(held.lock, theirs->count);
                // -1 means the other thread has no entry for this lock, and 0 that nothing was
                // requested before it; neither can form the opposite order.
                if (j <= 0)
                    continue;
                // When b is the held lock itself, j is already its first position and nothing is
                // found below it, so a repeated lock is not taken for an inversion.
                const int64_t k = theirs->Find(b, uint32_t(j));
                if (k < 0)
                    continue;
                const Held& uj = theirs->entries[j];
                const Held& uk = theirs->entries[k];
                _qfxLevelTraceA(kInversionLevel, kInversion, Name(held.lock), Name(b), Text(held.file),
                                Line(held.line), Name(held.lock), Tid(t), Text(uj.file), Line(uj.line),
                                Name(held.lock), Tid(u), Text(file), Line(line), Name(b), Tid(t),
                                Text(uk.file), Line(uk.line), Name(b), Tid(u));
            }
        }
    }

    ~Impl()
    {
        for (auto& [id, rec] : threads)
        {
            Free(rec->entries);
            rec->~Record();
            Free(rec);
        }
        // The pointers left in the map are dangling after the loop; clearing only releases the
        // nodes and does not follow them.
        threads.clear();
    }
};

VLockEachOther::VLockEachOther() : m_impl(new Impl()) {}

VLockEachOther::~VLockEachOther()
{
    delete m_impl;
}

// Checks first and records last, all under one guard, so no other thread can change a record
// between the check and the append. Reports only trace: the request is recorded whether or not
// something was reported. A null lock, or no memory for the thread's record, leaves the call
// without effect.
void VLockEachOther::Lock(uint32_t threadId, VLockDebug* lock, const char* file, uint32_t line,
                          int repeatCheck)
{
    if (!lock)
        return;
    std::lock_guard<std::mutex> guard(m_impl->lock);
    Record* rec = m_impl->RecordOf(threadId);
    if (!rec)
        return;
    // A thread with nothing recorded cannot complete an opposite order, so its first lock skips
    // the walk over all threads.
    if (rec->count)
        m_impl->CheckInversions(threadId, *rec, lock, file, line);
    if (repeatCheck)
    {
        // Must come before the append below, or the request would find itself and each lock would
        // count as a repeat.
        const int64_t first = rec->Find(lock, rec->count);
        if (first >= 0)
        {
            const Held& earlier = rec->entries[first];
            _qfxLevelTraceA(kRepeatLevel, kRepeat, Text(file), Line(line), Name(lock), Tid(threadId),
                            Text(earlier.file), Line(earlier.line), Name(lock));
        }
    }
    // A repeated lock gets an entry of its own, so that each Unlock has one to take out.
    rec->Append({lock, file, line});
}

void VLockEachOther::Unlock(uint32_t threadId, VLockDebug* lock)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    auto it = m_impl->threads.find(threadId);
    if (it == m_impl->threads.end())
        return;
    Record& rec = *it->second;
    // Walks from the newest entry, so with [A, B, A] unlocking A leaves [A, B] and the outer
    // request keeps its place. The test-then-decrement form ends at 0 without the unsigned index
    // wrapping into the body, and skips an empty record.
    for (uint32_t i = rec.count; i-- > 0;)
    {
        if (rec.entries[i].lock == lock)
        {
            rec.RemoveAt(i);
            return;
        }
    }
}

void VLockEachOther::RemoveLock(VLockDebug* lock)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    // A lock may be recorded under several threads, so every record is searched, not just the
    // caller's.
    for (auto& [id, rec] : m_impl->threads)
    {
        const int64_t first = rec->Find(lock, rec->count);
        if (first >= 0)
            rec->RemoveAt(uint32_t(first));
    }
}

std::vector<VLockEachOther::Held> VLockEachOther::HeldBy(uint32_t threadId)
{
    std::lock_guard<std::mutex> guard(m_impl->lock);
    auto it = m_impl->threads.find(threadId);
    if (it == m_impl->threads.end())
        return {};
    // Copies the entries while the guard is held, so the caller can read them after other threads
    // change the record. A record without an array gives an empty range.
    return std::vector<Held>(it->second->entries, it->second->entries + it->second->count);
}

VLockEachOther* VLockEachOther::Instance()
{
    // Locks released by other modules' static destructors may come after
    // this one's: they then find no tracker and do nothing.
    struct Holder
    {
        VLockEachOther tracker;
        // The destructor body runs before the tracker member is destroyed, so the flag is already
        // up when the records are freed.
        ~Holder() { g_instanceGone.store(true); }
    };
    // Has to be tested before the static is reached: once destroyed, holder is not built again,
    // and its address would lead to a dead tracker.
    if (g_instanceGone.load())
        return nullptr;
    static Holder holder;
    return &holder.tracker;
}

void EachOtherLock(uint32_t threadId, VLockDebug* lock, const char* file, uint32_t line, int repeatCheck)
{
    if (VLockEachOther* tracker = VLockEachOther::Instance())
        tracker->Lock(threadId, lock, file, line, repeatCheck);
}

void EachOtherUnlock(uint32_t threadId, VLockDebug* lock)
{
    if (VLockEachOther* tracker = VLockEachOther::Instance())
        tracker->Unlock(threadId, lock);
}

void RemoveLock(VLockDebug* lock)
{
    if (VLockEachOther* tracker = VLockEachOther::Instance())
        tracker->RemoveLock(lock);
}
