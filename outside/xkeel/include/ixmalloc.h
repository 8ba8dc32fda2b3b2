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

    // Shared memory (flag 2). allocate(size, 2, ...) gives a zero-filled
    // block in memory shared under the "processname" setting; handleOf gives
    // its share id, which blockOf resolves in this and in every later process
    // of the same user running under the same process name, until the block
    // is freed. free, reallocate and blockSize take shared blocks as well; a
    // reallocated shared block that has to move gets a new share id.
    //
    // How it is kept: the blocks live in arenas, POSIX shared memory objects
    // of 64 MiB each (sparse: pages are taken as they are touched), so a
    // table of many rows costs a handful of mappings rather than one per
    // block. Arena 0 begins with the bookkeeping (magic, arena count, and per
    // arena the top of the used part and one free list per size class); each
    // block has a 64-byte header in front of it (tag, size, capacity, its own
    // share id, the next free block). A later process maps arena 0 and goes
    // on from there. A share id is 1 << 63 | arena << 32 | offset / 16 of the
    // block's first byte; it resolves only to a live block whose header names
    // that very id, so an id read from damaged state resolves to nothing.
    //
    // Object names: "/orvane-<uid>-<process name, bytes outside [A-Za-z0-9_]
    // as _, at most 64>-<16 hex digits of a hash of the whole process name>"
    // then ".a<n>" for arena n or ".n<16 hex digits of a hash of the block
    // name>" for a named block. Objects are created with mode 0600; an object
    // that exists is used only when the calling user owns it, its mode is
    // 0600 and its size and header are its kind's; anything else is refused
    // with a debug-output line and the operation gives null. Processes of one
    // process name may run at once: every shared operation holds a lock
    // between them (an advisory lock on the object ".lock" beside the
    // arenas, dropped by the kernel when its holder ends), and shareLock
    // holds it across several operations. A named block grown by another
    // process is mapped again at its new size when this process next asks
    // for it by name.
    //
    // The block of a name: the existing one with its contents (grown to size
    // bytes, the new ones zero, when it was left smaller), else a new
    // zero-filled one of size bytes; null when refused. Each named block is an
    // object of its own (with a 64-byte header in front of the block).
    virtual void* namedBlock(size_t /*size*/, const char* /*name*/, int /*flag*/, const char* /*file*/,
                             int /*line*/, const char* /*func*/)
    {
        return nullptr;
    }
    // The named block at the new size, its bytes kept (new bytes zero); its
    // address may change. Null, with the block unchanged, on failure.
    virtual void* resizeNamed(void* /*block*/, size_t /*size*/, const char* /*name*/, int /*flag*/,
                              const char* /*file*/, int /*line*/, const char* /*func*/)
    {
        return nullptr;
    }
    // Unmaps every shared object of this process and removes the objects of
    // the current process name (arenas and named blocks); returns how many
    // were removed. The next shared operation reads the process name anew.
    virtual size_t shareRemoveAll() { return 0; }
    // Uses name in place of the "processname" setting for the shared objects
    // of this process from now on (null or empty: the setting again); for
    // programs that run several shared spaces one after another, such as
    // tests. Unmaps what is mapped, like shareRemoveAll without removing.
    virtual void shareUseName(const char* /*name*/) {}
    // The object name of a named block, or of arena 0 for a null name, under
    // the current process name; false when it does not fit.
    virtual bool shareObjectName(const char* /*blockName*/, char* /*out*/, size_t /*capacity*/) { return false; }
    // Holds the lock between the processes of the process name until the
    // matching shareUnlock, for bookkeeping of the caller's own in shared
    // blocks (read, change, write back as one step). Nested holds by the same
    // thread count; other threads of the process wait too.
    virtual void shareLock() {}
    virtual void shareUnlock() {}

    // Found through the service registry; provider "xkeel.dll".
    static ixmalloc* getInstance();

protected:
    virtual ~ixmalloc() = default;
};
