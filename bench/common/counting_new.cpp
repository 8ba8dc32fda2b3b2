// The global operator new replaced by one that counts its calls, for the
// benchmarks that report allocations per frame.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "ui_frame_bench.h"

namespace
{
std::atomic<uint64_t> g_allocations{0};
}

uint64_t uibench::AllocationCount()
{
    return g_allocations.load();
}

// The replacement pair itself: new takes from malloc, delete gives back.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop
