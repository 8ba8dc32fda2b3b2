// Allocations of the physics world (phyalloc.h).
#include "phyworld/phyalloc.h"

#include "ixmalloc.h"

// Routes physics allocations to the shared ixmalloc heap; a missing heap yields null.
void* PhyAlloc(size_t size, const char* file, int line, const char* func) noexcept
{
    ixmalloc* heap = ixmalloc::getInstance();
    return heap ? heap->allocate(size, 0, file, line, func) : nullptr;
}

void PhyFree(void* block, const char* file, int line, const char* func) noexcept
{
    // Null is ignored; other blocks need the heap alive.
    if (block)
        ixmalloc::getInstance()->free(block, file, line, func);
}
