// The fixed-size block pools and the chain of their chunks.
//
// A chunk is one allocation: its link on the chain (padded to the
// strictest alignment), then 256 blocks. The chain's head is only ever
// pushed to while the library runs, each push a compare-and-swap, so two
// pools that grow at once on two threads both keep their chunk; the
// library's exit takes the whole chain and frees it.
#include <cstdint>
#include <new>

#include "k3dalloc.h"
#include "model/pipeentry.h"
#include "startup/startup.h"

namespace k3d
{
namespace
{
constexpr size_t kAlign = alignof(std::max_align_t);

struct Chunk
{
    Chunk* pNext;
};
constexpr size_t kHeader = (sizeof(Chunk) + kAlign - 1) / kAlign * kAlign;

std::atomic<Chunk*> g_chain{nullptr};
std::atomic<size_t> g_chunks{0};

void Acquire(_FixedSizePool* pool)
{
    while (pool->nSpin.exchange(1, std::memory_order_acquire) != 0)
    {
    }
}

void Release(_FixedSizePool* pool)
{
    pool->nSpin.exchange(0, std::memory_order_release);
}
} // namespace

void* _FixedSizePoolAlloc(_FixedSizePool* pool, size_t blockSize)
{
    if (!pool)
        return nullptr;
    Acquire(pool);
    if (!pool->pFree)
    {
        // At least the free list's link, whole alignment units.
        size_t size = blockSize < sizeof(void*) ? sizeof(void*) : blockSize;
        size = (size + kAlign - 1) / kAlign * kAlign;
        auto* chunk = static_cast<Chunk*>(
            size <= (SIZE_MAX - kHeader) / kFixedSizePoolBlocks
                ? _EngineAlloc(kHeader + size * kFixedSizePoolBlocks, __FILE__, __LINE__, __func__)
                : nullptr);
        if (!chunk)
        {
            Release(pool);
            return nullptr;
        }
        chunk->pNext = g_chain.load(std::memory_order_relaxed);
        while (!g_chain.compare_exchange_weak(chunk->pNext, chunk, std::memory_order_release,
                                              std::memory_order_relaxed))
        {
        }
        g_chunks.fetch_add(1, std::memory_order_relaxed);
        // The blocks in address order, the last one ending the list.
        auto* first = reinterpret_cast<unsigned char*>(chunk) + kHeader;
        for (size_t i = 0; i < kFixedSizePoolBlocks; ++i)
        {
            unsigned char* block = first + i * size;
            *reinterpret_cast<void**>(block) = i + 1 < kFixedSizePoolBlocks ? block + size : nullptr;
        }
        pool->pFree = first;
    }
    void* block = pool->pFree;
    pool->pFree = *static_cast<void**>(block);
    Release(pool);
    return block;
}

void _FixedSizePoolFree(_FixedSizePool* pool, void* block)
{
    if (!pool || !block)
        return;
    Acquire(pool);
    *static_cast<void**>(block) = pool->pFree;
    pool->pFree = block;
    Release(pool);
}

size_t _FixedSizePoolChunks()
{
    return g_chunks.load(std::memory_order_relaxed);
}

void* _FixedSizePoolChainBuild()
{
    g_chain.store(nullptr, std::memory_order_relaxed);
    g_chunks.store(0, std::memory_order_relaxed);
    return &g_chain;
}

void _FixedSizePoolChainExit()
{
    Chunk* chunk = g_chain.exchange(nullptr, std::memory_order_acq_rel);
    while (chunk)
    {
        Chunk* next = chunk->pNext;
        _EngineFree(chunk, __FILE__, __LINE__, __func__);
        chunk = next;
    }
    g_chunks.store(0, std::memory_order_relaxed);
}
} // namespace k3d
