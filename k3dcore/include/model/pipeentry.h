#pragma once
// Fixed-size block pools: the memory of the small jobs queued in the
// render pipe every frame (text atoms, model subsets), so that a frame's
// queue allocates nothing once its pools hold a chunk.
//
// A pool hands out blocks of one size from its free list. An empty pool
// takes a chunk of 256 blocks from the engine allocator; chunks are never
// given back while the library is loaded: every chunk of every pool is
// linked on one process-wide chain, which the library frees when it is
// unloaded. A block's first word links the free list while it is free.
//
// Each pool has its own spin flag; the chain takes chunks without a lock,
// so pools grow on several threads at once.
#include <atomic>
#include <cstddef>

#include "k3dcore_api.h"

namespace k3d
{
// Zero-initialised: a pool in static storage is ready before any
// constructor runs.
struct _FixedSizePool
{
    void* pFree = nullptr;
    std::atomic<int> nSpin{0};
};

// Blocks in a chunk.
inline constexpr size_t kFixedSizePoolBlocks = 256;

// A block of blockSize bytes, aligned for any object (the size is rounded
// up to that alignment); null when the pool is empty and no chunk can be
// had. A pool serves one block size.
K3DCORE_API void* _FixedSizePoolAlloc(_FixedSizePool* pool, size_t blockSize);
// Gives the block back to its pool; null is ignored.
K3DCORE_API void _FixedSizePoolFree(_FixedSizePool* pool, void* block);
// The chunks on the chain now, of every pool.
K3DCORE_API size_t _FixedSizePoolChunks();
} // namespace k3d
