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
//
// And the render pipe entry: one subset of a render-able queued for
// drawing, from the pool of its size.
#include <atomic>
#include <cstddef>

#include "k3dcore_api.h"
#include "k3dpipe.h"
#include "k3drenderable.h"
#include "k3drenderarg.h"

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

// A subset of a render-able queued in the render pipe. It holds the object,
// a copy of the argument (with its own reference to the callback) and the
// world matrix; the object sets the key, the depth, the matrix and the
// argument's part and subset before it adds the entry to the pipe, which
// then owns its one reference.
class K3DCORE_API _RenderPipeEntry : public _RenderAtom
{
public:
    // A new entry with key 7 and one reference; null when the pool can
    // have no block.
    static _RenderPipeEntry* Create(_RenderAble* object, const _RenderArgument& argument);

    // Never answers: null and 0.
    int QueryInterface(uint64_t iid, void** out) override;
    // Draws with the shader pair (shader, technique) in place of the
    // argument's and the material-shader flag cleared; the argument's
    // words and flags are as before afterwards.
    void DrawEx(_Device* device, _RenderPipe* pipe, DWORD shader, DWORD technique) override;
    // The callback's OnCall (1), DrawSubset with the entry's matrix and
    // argument, OnCall (0).
    void Draw(_Device* device, _RenderPipe* pipe) override;

    _RenderAble* GetObject() const { return m_pObject.get(); }

    _RenderArgument m_Argument;
    K3Matrix4 m_World;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static _FixedSizePool s_Pool;

private:
    _RenderPipeEntry(_RenderAble* object, const _RenderArgument& argument);
    ~_RenderPipeEntry() override;

    REF<_RenderAble> m_pObject;
};
} // namespace k3d
