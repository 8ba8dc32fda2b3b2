#pragma once
// Counts the heap allocations the calling thread makes while a watch lives
// (every malloc, whichever allocator took it: the engine's, the base
// allocator's, operator new), and the largest one. It rides on the
// sanitizers' allocation hook, so it works in the sanitizer builds the
// tests run in; Available says whether it does in this build.
#include <cstddef>

namespace modeltest
{
class AllocWatch
{
public:
    AllocWatch();
    ~AllocWatch();
    AllocWatch(const AllocWatch&) = delete;
    AllocWatch& operator=(const AllocWatch&) = delete;

    size_t Count() const;
    size_t Largest() const;

    static bool Available();
};
} // namespace modeltest
