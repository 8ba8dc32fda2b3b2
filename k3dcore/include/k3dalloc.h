#pragma once
// The engine allocator: every engine object and thrown exception lives in
// the base allocator (ixmalloc), tagged with the source position that made
// it, and is freed through its virtual destructor.
//
//     throw K3_NEW k3d::ArgumentException("...", E_INVALIDARG, "src/device", 12, "k3d::_Device::Foo");
//     REF<Thing> thing(K3_NEW Thing(device));
//
// A plain `new` of such a class takes the same allocator under a generic tag
// and throws std::bad_alloc on failure; the tagged form answers null.
#include <cstddef>
#include <new>

#include "k3dcore_api.h"

namespace k3d
{
K3DCORE_API void* _EngineAlloc(size_t size, const char* file, int line, const char* func) noexcept;
K3DCORE_API void _EngineFree(void* block, const char* file, int line, const char* func) noexcept;
// For tests of the engine's allocation failures: after the next `after`
// engine allocations, `count` of them fail (answer null); count 0 ends it.
K3DCORE_API void _SetEngineAllocFaults(int after, int count) noexcept;
} // namespace k3d

#define K3_NEW new (__FILE__, __LINE__, __func__)

// In the body of a class whose objects the engine allocates.
#define K3D_ENGINE_ALLOCATED                                                                                    \
    static void* operator new(size_t size, const char* file, int line, const char* func) noexcept               \
    {                                                                                                          \
        return ::k3d::_EngineAlloc(size, file, line, func);                                                    \
    }                                                                                                          \
    static void* operator new(size_t size)                                                                     \
    {                                                                                                          \
        void* block = ::k3d::_EngineAlloc(size, __FILE__, __LINE__, "k3d::operator new");                      \
        if (!block)                                                                                            \
            throw std::bad_alloc();                                                                            \
        return block;                                                                                          \
    }                                                                                                          \
    static void operator delete(void* block, const char* file, int line, const char* func) noexcept           \
    {                                                                                                          \
        ::k3d::_EngineFree(block, file, line, func);                                                           \
    }                                                                                                          \
    static void operator delete(void* block) noexcept                                                          \
    {                                                                                                          \
        ::k3d::_EngineFree(block, __FILE__, __LINE__, "k3d::operator delete");                                 \
    }
