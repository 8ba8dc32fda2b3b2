// ixmalloc: tagged blocks on the process heap.
//
// Every block has a header in front of it: a tag telling live blocks from
// anything else, the size, the source position and the links of the live
// list that leak reports walk. No allocation happens under the list lock, so
// the allocator stays usable if the global allocation operators are routed
// through it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "ixmalloc.h"
#include "qfxformat.h"
#include "windebug.h"
#include "xkeel_services.h"
#include "xmem_imp.h"
#include "xshare_imp.h"

namespace
{
// Gives out heap blocks whose bookkeeping sits in a BlockHeader just before the caller's bytes,
// and passes shared-memory requests on to the xkeel::share functions. The flag picks the path for
// new and named blocks; for an existing block shareOwns decides, before any BlockHeader is read.
// Heap blocks hang on m_head and are counted under m_lock, while m_handles maps handles to headers
// under m_handleLock. Code that needs both locks takes m_handleLock first or drops m_lock before
// taking it.
constexpr uint64_t kLiveTag = 0x314b4c426c65656bull; // "keelBLK1"
constexpr uint64_t kFreedTag = 0x304b4c426c65656bull;

// The alignment makes the header's size a multiple of 16, so the caller's bytes after it are as
// well aligned as the header. With 8-byte pointers and 4-byte ints the fields fill 64 bytes.
struct alignas(16) BlockHeader
{
    uint64_t tag;
    size_t size;
    const char* file;
    const char* func;
    int line;
    int flag;
    uint64_t handle;
    BlockHeader* prev;
    BlockHeader* next;
};

// Plain pointer arithmetic that checks nothing: callers ask shareOwns first, then test the tag
// under m_lock.
BlockHeader* headerOf(void* block)
{
    return static_cast<BlockHeader*>(block) - 1;
}

void* blockOfHeader(BlockHeader* h)
{
    return h + 1;
}

const char* orUnknown(const char* s)
{
    return s ? s : "?";
}

class xmallocImp : public ixmalloc
{
public:
    void* allocate(size_t size, int flag, const char* file, int line, const char* func) override
    {
        if (flag == 2)
            return xkeel::shareAllocate(size);
        // Keeps the sum below from wrapping: with a 64-byte header, a size of SIZE_MAX - 10 would
        // ask malloc for only 53 bytes.
        if (size > SIZE_MAX - sizeof(BlockHeader))
            return nullptr;
        auto* h = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
        if (!h)
            return nullptr;
        *h = BlockHeader{kLiveTag, size, file, func, line, flag, 0, nullptr, nullptr};
        std::lock_guard<std::mutex> guard(m_lock);
        link(h);
        return blockOfHeader(h);
    }

    void free(void* block, const char* file, int line, const char* func) override
    {
        if (!block)
            return;
        // free is not told the allocation flag, and a shared block has no BlockHeader in front of
        // it, so ownership must be settled before the tag is looked at.
        if (xkeel::shareOwns(block))
        {
            xkeel::shareFree(block);
            return;
        }
        BlockHeader* h = headerOf(block);
        uint64_t handle = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (h->tag == kLiveTag)
            {
                unlink(h);
                h->tag = kFreedTag;
                handle = h->handle;
            }
            else
                h = nullptr;
        }
        if (!h)
        {
            reportForeign("free", block, file, line, func);
            return;
        }
        // Runs after m_lock is dropped, to keep the lock order, and before std::free, so the map
        // entry is gone before the header's memory is.
        if (handle)
            forgetHandle(handle);
        std::free(h);
    }

    void* reallocate(void* block, size_t size, int flag, const char* file, int line, const char* func) override
    {
        if (!block)
            return allocate(size, flag, file, line, func);
        if (size == 0)
        {
            free(block, file, line, func);
            return nullptr;
        }
        // The block's own kind wins over flag: a shared block stays shared, and a heap block given
        // flag 2 stays on the heap and only records the flag.
        if (xkeel::shareOwns(block))
            return xkeel::shareReallocate(block, size);
        if (size > SIZE_MAX - sizeof(BlockHeader))
            return nullptr;
        BlockHeader* h = headerOf(block);
        BlockHeader* moved;
        uint64_t handle;
        {
            // The block may move: keep it out of the list while it does.
            std::unique_lock<std::mutex> guard(m_lock);
            if (h->tag != kLiveTag)
            {
                // Dropped first so that the report is formatted and written outside the list lock.
                guard.unlock();
                reportForeign("reallocate", block, file, line, func);
                return nullptr;
            }
            unlink(h);
            moved = static_cast<BlockHeader*>(std::realloc(h, sizeof(BlockHeader) + size));
            if (!moved)
            {
                // A failed realloc leaves the old block intact with its size unchanged, so linking
                // it again restores both counters.
                link(h);
                return nullptr;
            }
            // Must lie between unlink and link, which both read the size from the header: growing
            // 100 bytes to 300 takes 100 off m_liveBytes and then adds 300.
            moved->size = size;
            moved->flag = flag;
            moved->file = file;
            moved->line = line;
            moved->func = func;
            link(moved);
            handle = moved->handle;
        }
        // The handle number travels inside the header, but the map holds the header's address and
        // has to follow a move.
        if (handle && moved != h)
        {
            std::lock_guard<std::mutex> guard(m_handleLock);
            m_handles[handle] = moved;
        }
        return blockOfHeader(moved);
    }

    uint64_t handleOf(void* block) override
    {
        if (!block)
            return 0;
        if (xkeel::shareOwns(block))
            return xkeel::shareIdOf(block);
        BlockHeader* h = headerOf(block);
        // Held until the map has its entry. A free that already sees the new handle waits in
        // forgetHandle, so its erase comes after the insert and leaves no stale entry.
        std::lock_guard<std::mutex> handles(m_handleLock);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (h->tag != kLiveTag)
                return 0;
            if (h->handle)
                return h->handle;
            // Handles are numbered on first request, starting at 1, which leaves 0 to mean that
            // none was given.
            h->handle = ++m_lastHandle;
        }
        // The insert may allocate, so it waits until m_lock is released.
        m_handles[h->handle] = h;
        return h->handle;
    }

    void* blockOf(uint64_t handle) override
    {
        // Heap handles count up from 1 and stay clear of this top bit, so the bit alone tells a
        // share id from a heap handle.
        if (handle & xkeel::kShareIdBit)
            return xkeel::shareBlockOf(handle);
        std::lock_guard<std::mutex> guard(m_handleLock);
        auto it = m_handles.find(handle);
        return it == m_handles.end() ? nullptr : blockOfHeader(it->second);
    }

    // The buffer is allocated through this object with the caller's position, so a leak line for
    // it names the code that called createMem.
    ixmem* createMem(const char* file, int line, const char* func, size_t initialSize, uint16_t growStep) override
    {
        return new xkeel::xmemImp(*this, file, line, func, initialSize, growStep);
    }

    size_t blockSize(void* block) override
    {
        if (!block)
            return 0;
        if (xkeel::shareOwns(block))
            return xkeel::shareBlockSize(block);
        std::lock_guard<std::mutex> guard(m_lock);
        BlockHeader* h = headerOf(block);
        return h->tag == kLiveTag ? h->size : 0;
    }

    size_t liveBlocks() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_liveBlocks;
    }

    // Counts the sizes callers asked for, without headers; shared blocks are not included.
    size_t liveBytes() override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_liveBytes;
    }

    size_t reportLeaks() override
    {
        struct Leak
        {
            void* block;
            size_t size;
            const char* file;
            int line;
            const char* func;
        };
        // Nothing is allocated under the list lock: room for the list is made
        // first, and blocks allocated in between wait for the next report.
        std::vector<Leak> leaks;
        leaks.reserve(liveBlocks());
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Stopping at the capacity keeps push_back from growing the vector under the lock:
            // with room for 5 and 7 live blocks, 5 are reported and returned.
            for (BlockHeader* h = m_head; h && leaks.size() < leaks.capacity(); h = h->next)
                leaks.push_back({blockOfHeader(h), h->size, h->file, h->line, h->func});
        }
        for (const Leak& l : leaks)
        {
            std::string line = _qfxFormatStringA("ixmalloc leak %p: %Iu bytes from %s(%d) %s\r\n", l.block, l.size,
                                                 orUnknown(l.file), l.line, orUnknown(l.func));
            OutputDebugStringA(line.c_str());
        }
        return leaks.size();
    }

    void* namedBlock(size_t size, const char* name, int flag, const char*, int, const char*) override
    {
        return flag == 2 ? xkeel::shareNamedBlock(size, name) : nullptr;
    }
    void* resizeNamed(void* block, size_t size, const char* name, int flag, const char*, int,
                      const char*) override
    {
        return flag == 2 ? xkeel::shareResizeNamed(block, size, name) : nullptr;
    }
    size_t shareRemoveAll() override { return xkeel::shareRemoveAll(); }
    void shareUseName(const char* name) override { xkeel::shareUseName(name); }
    bool shareObjectName(const char* blockName, char* out, size_t capacity) override
    {
        return xkeel::shareObjectName(blockName, out, capacity);
    }
    void shareLock() override { xkeel::shareLock(); }
    void shareUnlock() override { xkeel::shareUnlock(); }

private:
    // The caller holds m_lock and has set the size, which is added to the byte count here. The
    // block becomes the new head.
    void link(BlockHeader* h)
    {
        h->prev = nullptr;
        h->next = m_head;
        if (m_head)
            m_head->prev = h;
        m_head = h;
        ++m_liveBlocks;
        m_liveBytes += h->size;
    }

    // The caller holds m_lock, and the header must still carry the size that link added. A null
    // prev marks the head, so m_head moves on instead.
    void unlink(BlockHeader* h)
    {
        if (h->prev)
            h->prev->next = h->next;
        else
            m_head = h->next;
        if (h->next)
            h->next->prev = h->prev;
        --m_liveBlocks;
        m_liveBytes -= h->size;
    }

    void forgetHandle(uint64_t handle)
    {
        std::lock_guard<std::mutex> guard(m_handleLock);
        m_handles.erase(handle);
    }

    static void reportForeign(const char* op, void* block, const char* file, int line, const char* func)
    {
        char text[512];
        _qfxFormatA(text, sizeof text, "ixmalloc::%s: %p is not a live block (from %s(%d) %s)\r\n", op, block,
                    orUnknown(file), line, orUnknown(func));
        OutputDebugStringA(text);
    }

    std::mutex m_lock; // the live list and the counters
    BlockHeader* m_head = nullptr;
    size_t m_liveBlocks = 0;
    size_t m_liveBytes = 0;

    // Taken before m_lock when both are needed; allocation happens only
    // under this one.
    std::mutex m_handleLock;
    uint64_t m_lastHandle = 0;
    // Has entries only for blocks whose handle was asked for; free skips the map when the header's
    // handle is 0.
    std::unordered_map<uint64_t, BlockHeader*> m_handles;
};
} // namespace

namespace xkeel
{
ixmalloc& mallocService()
{
    // Initialisation of a function's static is thread-safe, so concurrent first calls get the same
    // object.
    static xmallocImp* service = new xmallocImp;
    return *service;
}
} // namespace xkeel
