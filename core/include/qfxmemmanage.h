#pragma once
// The core library's allocators: the block pool CMemManage that serves every
// string buffer, and the exported general allocator.
#include <cstddef>
#include <cstdint>
#include <new>

#include "orvanecore_api.h"

// String buffers come from here. Thread-safe. The block lies behind a 32-bit
// size word, so the pointer is 4 bytes past a 16-byte boundary; null when the
// base allocator fails.
ORVANECORE_API void* _qfxStringAlloc(size_t n);
ORVANECORE_API void _qfxStringFree(void* p);
// Bytes usable at p, a live block of _qfxStringAlloc: its pool class (or the
// size asked of the base allocator) less the size word; at least what was
// asked for. Lets a buffer grow into the rest of its block.
ORVANECORE_API size_t _qfxStringBlockBytes(const void* p);

// Objects made and freed by the ten thousand (tree nodes, map nodes) take
// string-pool blocks: the pool keeps its chunks, so freeing a tree leaves
// nothing for the heap to consolidate on its next large request. The object
// starts kPoolObjectOffset into the block, on a 16-byte boundary.
constexpr size_t kPoolObjectOffset = 12;

inline void* _qfxPoolObjectNew(size_t size)
{
    void* block = _qfxStringAlloc(size + kPoolObjectOffset);
    if (!block)
        throw std::bad_alloc();
    return static_cast<char*>(block) + kPoolObjectOffset;
}

inline void _qfxPoolObjectDelete(void* p) noexcept
{
    if (p)
        _qfxStringFree(static_cast<char*>(p) - kPoolObjectOffset);
}

// A standard allocator over those blocks, for node-based containers.
template <class T> struct QfxPoolAllocator
{
    using value_type = T;
    QfxPoolAllocator() noexcept = default;
    template <class U> QfxPoolAllocator(const QfxPoolAllocator<U>&) noexcept {}
    T* allocate(size_t n)
    {
        if (n > (size_t(INT32_MAX) - kPoolObjectOffset) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T*>(_qfxPoolObjectNew(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { _qfxPoolObjectDelete(p); }
    template <class U> bool operator==(const QfxPoolAllocator<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const QfxPoolAllocator<U>&) const noexcept { return false; }
};

// The general allocator: 16-byte aligned blocks; the source position is not
// used. _qfxMemoryNew returns null on failure, _qfxMemoryNew_Std follows the
// new-handler protocol and throws std::bad_alloc.
ORVANECORE_API void* _qfxMemoryNew(size_t size, const char* file, int line, const char* func);
ORVANECORE_API void* _qfxMemoryNew_Std(size_t size, const char* file, int line, const char* func);
ORVANECORE_API void _qfxMemoryDelete(void* p, const char* file, int line, const char* func);

// Frees a block of the base allocator (ixmalloc) under the caller's own
// source position, handed on unchanged for the allocator's reports. Null does
// nothing.
ORVANECORE_API void _qfxFree(void* block, const char* file, int line, const char* func);

// Debug entry points kept for callers; they do nothing.
ORVANECORE_API void _qfxMemoryReport();
ORVANECORE_API void _qfxMemorySetBreak(int number);
ORVANECORE_API void _qfxTraceA(const char* fmt, ...);
ORVANECORE_API void _qfxTraceW(const char16_t* fmt, ...);
