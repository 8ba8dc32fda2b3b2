/*
 * Forwards allocation and release to the ixmalloc singleton; a block must return through
 * FreeBlock, which ignores null.
 */
#include "res_alloc.h"

#include "ixmalloc.h"

namespace res
{
void* AllocBlock(size_t size, const char* func)
{
    return ixmalloc::getInstance()->allocate(size, 0, __FILE__, __LINE__, func);
}

void FreeBlock(void* block)
{
    if (block)
        ixmalloc::getInstance()->free(block, __FILE__, __LINE__, "operator delete[]");
}
} // namespace res
