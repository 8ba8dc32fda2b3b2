#pragma once
// The general allocator behind _qfxMemoryNew: 32 classes of 16 to 512 bytes
// in slabs of 128 blocks, larger blocks straight from the heap.
//
// Every user area is 16-byte aligned behind a 16-byte header: the requested
// size (64-bit) lies 8 bytes below the user pointer; for a heap block the
// 64-bit word 16 bytes below holds the distance back to the heap allocation.
// A free block's first word links to the next free block of its class.
//
// Exported for the tests, which run pools of their own over a failing or
// counting heap.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "orvanecore_api.h"

class ORVANECORE_API CQfxMemoryPool
{
public:
    using HeapAlloc = void* (*)(size_t);
    using HeapFree = void (*)(void*);

    static constexpr size_t kClassCount = 32;
    static constexpr size_t kLargestClass = 16 * kClassCount;
    static constexpr size_t kBlocksPerSlab = 128;

    explicit CQfxMemoryPool(HeapAlloc heapAlloc = std::malloc, HeapFree heapFree = std::free);
    // Returns every slab and the slab list to the heap.
    ~CQfxMemoryPool();
    CQfxMemoryPool(const CQfxMemoryPool&) = delete;
    CQfxMemoryPool& operator=(const CQfxMemoryPool&) = delete;

    // Null when the heap fails.
    void* New(size_t n);
    // On failure: calls the installed new handler and retries, or throws
    // std::bad_alloc ("bad allocation") when none is installed. The handler
    // runs without the pool's flag held, so it may free through the pool.
    void* NewStd(size_t n);
    // Null does nothing.
    void Delete(void* p);

    size_t SlabCount();

    // The process's pool, created on the first allocation and never destroyed
    // (its slabs stay reachable until the process ends).
    static CQfxMemoryPool& Instance();

private:
    void Lock();
    void Unlock();
    bool Refill(size_t index);

    HeapAlloc m_heapAlloc;
    HeapFree m_heapFree;
    void* m_heads[kClassCount] = {};
    void** m_slabs = nullptr; // heap allocations of the slabs
    size_t m_slabCount = 0;
    size_t m_slabCapacity = 0;
    std::atomic<uint32_t> m_spin{0};
};
