#pragma once
// The base allocator service. Blocks are freeable from any module of the
// process; a handle resolves to the same block in every module.
//
// Every block carries its size and the source position of its allocation
// (file, line and function, kept as the caller's pointers: modules stay
// loaded for the life of the process), so live blocks can be listed as
// leaks.
#include <cstddef>
#include <cstdint>

class ixmem;

class ixmalloc
{
public:
    static constexpr char buildDate[] = "2010/2/11";

    // flag: 0 from the shared allocation operators, 2 for database field
    // data (kept like any other block here). Blocks are 16-byte aligned;
    // null when the heap is exhausted.
    virtual void* allocate(size_t size, int flag, const char* file, int line, const char* func) = 0;
    // Null does nothing; a pointer this allocator did not give out is reported
    // and left alone.
    virtual void free(void* block, const char* file, int line, const char* func) = 0;
    // A null block allocates; size 0 frees and returns null; on failure the
    // old block stays valid and null is returned.
    virtual void* reallocate(void* block, size_t size, int flag, const char* file, int line, const char* func) = 0;
    // A handle for the block, the same on every call while it lives; 0 for
    // null. Handles are never reused, so a stale one resolves to nothing.
    virtual uint64_t handleOf(void* block) = 0;
    // The live block of a handle, null for an unknown or freed one.
    virtual void* blockOf(uint64_t handle) = 0;
    // A reference-counted growable memory object (count 0). It grows in
    // multiples of growStep bytes (0 counts as 1).
    virtual ixmem* createMem(const char* file, int line, const char* func, size_t initialSize, uint16_t growStep) = 0;

    // The size a live block was allocated with.
    virtual size_t blockSize(void* block) = 0;
    // Blocks and bytes alive now.
    virtual size_t liveBlocks() = 0;
    virtual size_t liveBytes() = 0;
    // Writes one debug-output line per live block (size, file, line,
    // function); returns how many.
    virtual size_t reportLeaks() = 0;

    // Found through the service registry; provider "xkeel.dll".
    static ixmalloc* getInstance();

protected:
    virtual ~ixmalloc() = default;
};
