#pragma once
// Objects of the plug-in made through the tracked allocator under the
// caller's tag (a function name), so that a leak report names where they
// were made. The class declares LUMO_ITEM_ALLOCATION, whose operator
// delete and DeleteThis free such blocks.
#include <new>
#include <utility>

#include "itemclass.h"

namespace lm3d
{
// A new T in a block tagged tag; null when the heap is exhausted.
template <class T, class... A> T* TrackedNew(const char* tag, A&&... args)
{
    void* block = lumo2ItemAlloc(sizeof(T), tag);
    if (!block)
        return nullptr;
    return new (block) T(std::forward<A>(args)...);
}
} // namespace lm3d
