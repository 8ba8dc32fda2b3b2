#pragma once
// Containers of the engine whose element arrays live in the engine
// allocator (the base allocator, ixmalloc), tagged with the source position
// their owner gave, so that leak reports name the owner rather than the
// standard library.
//
//     stl::qfx_vector<float> values{stl::qfx_allocator<float>(__FILE__, __LINE__, __func__)};
//
// Every allocator of one element type frees what any other allocated.
#include <cstddef>
#include <limits>
#include <new>
#include <vector>

#include "k3dalloc.h"

namespace stl
{
template <class T> class qfx_allocator
{
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    qfx_allocator() noexcept = default;
    qfx_allocator(const char* file, int line, const char* func) noexcept
        : m_file(file), m_line(line), m_func(func)
    {
    }
    template <class U>
    qfx_allocator(const qfx_allocator<U>& other) noexcept
        : m_file(other.m_file), m_line(other.m_line), m_func(other.m_func)
    {
    }

    T* allocate(size_t n)
    {
        if (n > std::numeric_limits<size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        void* block = ::k3d::_EngineAlloc(n * sizeof(T), m_file, m_line, m_func);
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { ::k3d::_EngineFree(block, m_file, m_line, m_func); }

    template <class U> friend bool operator==(const qfx_allocator&, const qfx_allocator<U>&) noexcept
    {
        return true;
    }

    const char* m_file = __FILE__;
    int m_line = __LINE__;
    const char* m_func = "stl::qfx_allocator";
};

template <class T> using qfx_vector = std::vector<T, qfx_allocator<T>>;
} // namespace stl
