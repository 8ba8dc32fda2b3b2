#pragma once
// CMemManage: the block pool behind every string buffer.
//
// Blocks come in power-of-two classes from 32 to 8192 bytes, cut from 64 KiB
// chunks of the base allocator; larger requests go to the base allocator
// directly. A 32-bit size word in front of each block holds its class size
// (for a base-allocator block: the request plus the size word), so the
// caller's pointer lies 4 bytes past a 16-byte boundary. Chunks are never
// returned while the pool lives.
//
// Each thread keeps the blocks it frees, a few of every class, in a cache of
// its own in front of the shared free lists, and allocates from it first, so
// that most allocations and frees take no lock. A full cache goes back to
// the lists in one step (it keeps its last block's address), and so does
// what a thread holds when the thread ends. The process's pool reaches its
// cache inline (QfxStringAlloc, QfxStringFree): strings and tree nodes are
// made and freed by the thousand in every document read.
//
// Exported for the tests and the benchmark, which run pools of their own over
// a counting or plain-heap base allocator.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "orvanecore_api.h"

class ixmalloc;

// The pool's lock: held for a few loads and stores, so a waiter spins with
// growing pauses instead of sleeping in the kernel, and only yields its time
// slice when the holder seems to have been descheduled.
class CMemSpinLock
{
public:
    void lock() noexcept
    {
        if (!m_held.exchange(true, std::memory_order_acquire))
            return;
        LockSlow();
    }
    bool try_lock() noexcept
    {
        return !m_held.load(std::memory_order_relaxed) && !m_held.exchange(true, std::memory_order_acquire);
    }
    void unlock() noexcept { m_held.store(false, std::memory_order_release); }

private:
    void LockSlow() noexcept;
    std::atomic<bool> m_held{false};
};

class CMemManage;

namespace memmanage_detail
{
struct ThreadCache;

// Power-of-two classes from 32 to 8192 bytes.
inline constexpr uint32_t kPoolClasses = 9;
inline constexpr uint32_t kSmallestClass = 32;
inline constexpr uint32_t kLargestClass = 8192;

// A list of free blocks; tail is its last block, so that the whole list is
// handed back in one step.
struct ClassCache
{
    void* head;
    void* tail;
    uint32_t count;
};

// A thread's blocks of one pool. Only the thread touches the lists; the
// pool pointer is cleared by the pool's destructor (its blocks die with it).
struct PoolCache
{
    std::atomic<CMemManage*> pool;
    ClassCache classes[kPoolClasses];
};

// Hands the calling thread's full cache of a class of the process's pool
// back to the class list.
void SpillProcessCache(uint32_t index) noexcept;
} // namespace memmanage_detail

class ORVANECORE_API CMemManage
{
public:
    // The chunk a class is cut from. Windows handed out address space in
    // 64 KiB units; Linux pages are 4 KiB, so the unit is fixed here.
    static constexpr uint32_t kChunkSize = 64 * 1024;
    static constexpr uint32_t kSizeWord = 4;
    static constexpr uint32_t kClassCount = memmanage_detail::kPoolClasses; // 32 .. 8192

    // base: the allocator chunks and large blocks come from; null means the
    // process's ixmalloc service, looked up on first need.
    explicit CMemManage(ixmalloc* base = nullptr, uint32_t chunkSize = kChunkSize,
                        uint32_t sizeWord = kSizeWord);
    ~CMemManage();
    CMemManage(const CMemManage&) = delete;
    CMemManage& operator=(const CMemManage&) = delete;

    // Installs the class entry points. False, changing nothing, when entry
    // points are already installed, when the size word is longer than 32
    // bytes (or too short for its 32-bit value), or when the chunk size is
    // not a multiple of 32 or below 8192. A pool that allocates without a
    // successful Init serves every block from the base allocator for good.
    bool Init();

    // Served from the calling thread's cache; the free lists behind it are
    // serialised on the pool's lock (a spinning one: it guards a few loads
    // and stores), which is never held across a call to the base allocator.
    // Null when the base allocator fails or the request does not fit the
    // 32-bit size word.
    void* Allocate(size_t n);
    void Free(void* p);
    // Bytes usable at p, a live block of this pool: what its size word
    // holds less the word itself.
    size_t BlockBytes(const void* p) const { return BlockBytes(p, m_dwSizeWord); }
    static size_t BlockBytes(const void* p, uint32_t sizeWord)
    {
        uint32_t size;
        std::memcpy(&size, static_cast<const char*>(p) - sizeWord, sizeof(size));
        return size > sizeWord ? size - sizeWord : 0;
    }
    // The same for a block of the process's pool (Instance), whose size word
    // is always kSizeWord long.
    static size_t StringBlockBytes(const void* p) { return BlockBytes(p, kSizeWord); }

    // Chunks taken so far.
    size_t ChunkCount();

    // The process's pool, built and initialised on the first call (thread-
    // safe), never destroyed: strings in other modules' statics may be freed
    // after this library's static destructors have run.
    static CMemManage& Instance();

    // Blocks a thread's cache holds at most of a class of size bytes.
    static constexpr uint32_t CacheLimit(uint32_t size) noexcept
    {
        const uint32_t n = 16384 / size;
        return n < 8 ? 8 : n > 128 ? 128 : n;
    }

private:
    friend struct memmanage_detail::ThreadCache;
    friend void memmanage_detail::SpillProcessCache(uint32_t index) noexcept;

    struct ClassRecord
    {
        uint32_t size = 0;
        void* head = nullptr;
    };

    using Lock = std::unique_lock<CMemSpinLock>;

    // Entry points, called with the lock not held; they hold it only while
    // they touch a free list, never across a call to the base allocator,
    // which may itself allocate strings.
    void* _Allocate(size_t n, Lock& lock);
    void _Free(void* p, Lock& lock);
    void* _AllocateBase(size_t n, Lock& lock);
    void _FreeBase(void* p, Lock& lock);
    bool _LoadMemory(ClassRecord& rec, Lock& lock);
    // Hands a full cache of the class back to the class list.
    void _SpillCache(uint32_t index, memmanage_detail::PoolCache& cache, Lock& lock);
    // Hands every block of a cache back (its thread ends).
    void _ReturnCache(memmanage_detail::PoolCache& cache);
    void* _BaseBlock(size_t size, const char* func);
    ixmalloc* Base();

    // Field order as the original pool had it.
    uint32_t m_dwChunkSize;
    uint32_t m_dwSizeWord;
    uint32_t m_dwMinExp = 0;
    uint32_t m_dwMinClass = 32;
    uint32_t m_dwMaxClass = 1024;
    std::array<ClassRecord, kClassCount> m_classes{};
    std::vector<void*> m_chunks;
    CMemSpinLock m_lock;
    void* (CMemManage::*m_pfnAllocate)(size_t, Lock&) = nullptr;
    void (CMemManage::*m_pfnFree)(void*, Lock&) = nullptr;
    // Set once Init has installed the class entry points, which then stay:
    // the calls go straight to them without reading the pointers above.
    std::atomic<bool> m_classed{false};
    std::atomic<ixmalloc*> m_base;
};

namespace memmanage_detail
{
// The calling thread's cache of the process's pool (CMemManage::Instance),
// once the thread has one. Strings take and return their blocks there
// inline, without the calls into the pool that every other block pays.
extern __thread PoolCache* t_processCache __attribute__((tls_model("initial-exec")));

// CacheLimit of each class, looked up rather than divided for.
inline constexpr auto kCacheLimits = []
{
    std::array<uint32_t, kPoolClasses> limits{};
    for (uint32_t i = 0; i < kPoolClasses; ++i)
        limits[i] = CMemManage::CacheLimit(kSmallestClass << i);
    return limits;
}();

// The class of a block of size bytes (size word included), at most the
// largest class.
inline uint32_t ClassIndexOf(size_t size) noexcept
{
    return size <= kSmallestClass ? 0 : uint32_t(std::bit_width(size - 1)) - 5;
}

// A block of n bytes of the process's pool from the thread's cache, null
// when the cache holds none of its class.
inline void* TakeCachedString(size_t n) noexcept
{
    PoolCache* const cache = t_processCache;
    if (!cache || n > kLargestClass - CMemManage::kSizeWord)
        return nullptr;
    const uint32_t index = ClassIndexOf(n + CMemManage::kSizeWord);
    ClassCache& mine = cache->classes[index];
    void* const block = mine.head;
    if (!block)
        return nullptr;
    void* next;
    std::memcpy(&next, block, sizeof(next));
    mine.head = next;
    --mine.count;
    // The next block of the class is likely cold: fetch it now.
    __builtin_prefetch(next, 1);
    const uint32_t size = kSmallestClass << index; // the block is the caller's now
    std::memcpy(block, &size, sizeof(size));
    return static_cast<char*>(block) + CMemManage::kSizeWord;
}

// Keeps a block of the process's pool in the thread's cache; false when it
// is left to the pool (no cache yet, a base-allocator block, a stray
// pointer).
inline bool GiveCachedString(void* p) noexcept
{
    PoolCache* const cache = t_processCache;
    if (!cache || !p)
        return false;
    char* const block = static_cast<char*>(p) - CMemManage::kSizeWord;
    uint32_t size;
    std::memcpy(&size, block, sizeof(size));
    if (size < kSmallestClass || size > kLargestClass || (size & (size - 1)) != 0)
        return false;
    const uint32_t index = uint32_t(std::countr_zero(size)) - 5;
    ClassCache& mine = cache->classes[index];
    if (!mine.head)
        mine.tail = block;
    std::memcpy(block, &mine.head, sizeof(void*));
    mine.head = block;
    if (++mine.count > kCacheLimits[index])
        SpillProcessCache(index);
    return true;
}
} // namespace memmanage_detail

// The string pool's calls for the core's own strings and nodes.
inline void* QfxStringAlloc(size_t n)
{
    if (void* p = memmanage_detail::TakeCachedString(n))
        return p;
    return CMemManage::Instance().Allocate(n);
}

inline void QfxStringFree(void* p)
{
    if (!memmanage_detail::GiveCachedString(p))
        CMemManage::Instance().Free(p);
}
