#pragma once
// The base allocator service. Blocks are freeable from any module of the
// process; a handle resolves to the same block in every module.
#include <cstddef>
#include <cstdint>

class ixmem;

class ixmalloc
{
public:
    // flag: 0 from the shared allocation operators, 2 for database field data.
    virtual void* allocate(size_t size, int flag, const char* file, int line, const char* func) = 0;
    virtual void free(void* block, const char* file, int line, const char* func) = 0;
    virtual void* reallocate(void* block, size_t size, int flag, const char* file, int line, const char* func) = 0;
    virtual uint64_t handleOf(void* block) = 0;
    virtual void* blockOf(uint64_t handle) = 0;
    // A reference-counted growable memory object.
    virtual ixmem* createMem(const char* file, int line, const char* func, size_t initialSize, uint16_t growStep) = 0;

    // Found through the service registry; provider "xkeel.dll", date "2010/2/11".
    static ixmalloc* getInstance();

protected:
    virtual ~ixmalloc() = default;
};
