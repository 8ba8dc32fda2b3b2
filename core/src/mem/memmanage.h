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
// what a thread holds when the thread ends.
//
// Exported for the tests and the benchmark, which run pools of their own over
// a counting or plain-heap base allocator.
#include <array>
#include <atomic>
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

namespace memmanage_detail
{
struct ThreadCache;
struct PoolCache;
} // namespace memmanage_detail

class ORVANECORE_API CMemManage
{
public:
    // The chunk a class is cut from. Windows handed out address space in
    // 64 KiB units; Linux pages are 4 KiB, so the unit is fixed here.
    static constexpr uint32_t kChunkSize = 64 * 1024;
    static constexpr uint32_t kSizeWord = 4;
    static constexpr uint32_t kClassCount = 9; // 32 .. 8192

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
    static uint32_t CacheLimit(uint32_t size) noexcept
    {
        const uint32_t n = 16384 / size;
        return n < 8 ? 8 : n > 128 ? 128 : n;
    }

private:
    friend struct memmanage_detail::ThreadCache;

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
