// The allocation hook the sanitizer runtimes call on every malloc, and the
// per-thread counters behind AllocWatch.
#include "allocwatch.h"

#include <cstdlib>

namespace
{
// Plain thread-local words: reading them inside an allocation allocates
// nothing.
thread_local int t_watching = 0;
thread_local size_t t_count = 0;
thread_local size_t t_largest = 0;
} // namespace

extern "C" void __sanitizer_malloc_hook(const volatile void*, size_t size)
{
    if (!t_watching)
        return;
    ++t_count;
    if (size > t_largest)
        t_largest = size;
}

extern "C" void __sanitizer_free_hook(const volatile void*) {}

namespace modeltest
{
AllocWatch::AllocWatch()
{
    ++t_watching;
    t_count = 0;
    t_largest = 0;
}

AllocWatch::~AllocWatch()
{
    --t_watching;
}

size_t AllocWatch::Count() const
{
    return t_count;
}

size_t AllocWatch::Largest() const
{
    return t_largest;
}

bool AllocWatch::Available()
{
    static const bool works = []
    {
        AllocWatch watch;
        void* volatile probe = std::malloc(24);
        std::free(probe);
        return watch.Count() > 0;
    }();
    return works;
}
} // namespace modeltest
