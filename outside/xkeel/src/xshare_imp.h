#pragma once
// The shared-memory side of ixmalloc (allocation kind 2); the scheme is told
// in ixmalloc.h. All calls lock one mutex of their own and the lock between
// the processes of the process name.
#include <cstddef>
#include <cstdint>

namespace xkeel
{
// Share ids carry this bit; the allocator's private handles never do.
constexpr uint64_t kShareIdBit = 1ull << 63;

// Whether block lies in a shared mapping of this process (no memory is read).
bool shareOwns(const void* block);
void* shareAllocate(size_t size);
void shareFree(void* block);
void* shareReallocate(void* block, size_t size);
uint64_t shareIdOf(void* block);
void* shareBlockOf(uint64_t id);
size_t shareBlockSize(void* block);
void* shareNamedBlock(size_t size, const char* name);
void* shareResizeNamed(void* block, size_t size, const char* name);
size_t shareRemoveAll();
void shareUseName(const char* name);
bool shareObjectName(const char* blockName, char* out, size_t capacity);
void shareLock();
void shareUnlock();
} // namespace xkeel
