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

namespace k3d
{
_FixedSizePool _RenderPipeEntry::s_Pool;

void* _RenderPipeEntry::operator new(size_t size) noexcept
{
    return _FixedSizePoolAlloc(&s_Pool, size);
}

void _RenderPipeEntry::operator delete(void* block) noexcept
{
    _FixedSizePoolFree(&s_Pool, block);
}

_RenderPipeEntry* _RenderPipeEntry::Create(_RenderAble* object, const _RenderArgument& argument)
{
    return new _RenderPipeEntry(object, argument);
}

_RenderPipeEntry::_RenderPipeEntry(_RenderAble* object, const _RenderArgument& argument)
    : m_Argument(argument), m_World(K3Matrix4::IDENTITY)
{
    m_pObject = object; // a reference of the entry's own
    m_dwKey = 7;
}

_RenderPipeEntry::~_RenderPipeEntry() = default;

int _RenderPipeEntry::QueryInterface(uint64_t, void** out)
{
    if (out)
        *out = nullptr;
    return 0;
}

void _RenderPipeEntry::DrawEx(_Device* device, _RenderPipe* pipe, DWORD shader, DWORD technique)
{
    const uint32_t savedShader = m_Argument.Shader;
    const uint32_t savedTechnique = m_Argument.Technique;
    const uint32_t savedFlags = m_Argument.Flags;
    m_Argument.Shader = shader;
    m_Argument.Technique = technique;
    m_Argument.Flags &= ~_RenderArgument::kMaterialShader;
    Draw(device, pipe);
    m_Argument.Shader = savedShader;
    m_Argument.Technique = savedTechnique;
    m_Argument.Flags = savedFlags;
}

void _RenderPipeEntry::Draw(_Device* device, _RenderPipe*)
{
    if (!m_pObject)
        return;
    // Held here: the callback may change the argument it is given.
    const REF<_RenderCallback> callback = m_Argument.Callback;
    if (callback)
        callback->OnCall(device, m_pObject.get(), m_World, m_Argument, 1);
    m_pObject->DrawSubset(device, m_World, m_Argument);
    if (callback)
        callback->OnCall(device, m_pObject.get(), m_World, m_Argument, 0);
}
} // namespace k3d
