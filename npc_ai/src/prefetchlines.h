#pragma once
// Prefetching a run of fields that spans several cache lines.
#include <cstdint>

// Asks for every cache line from the one holding first to the one holding
// last (Write: the lines are about to be written).
template <int Write = 0> __attribute__((always_inline)) inline void PrefetchLines(const void* first, const void* last)
{
    for (uintptr_t line = reinterpret_cast<uintptr_t>(first) & ~uintptr_t(63); line <= reinterpret_cast<uintptr_t>(last);
         line += 64)
        __builtin_prefetch(reinterpret_cast<const void*>(line), Write);
}
