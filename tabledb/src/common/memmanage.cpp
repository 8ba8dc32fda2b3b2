// Counted byte buffers and the growable byte area (memmanage.h).
#include "memmanage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ixmalloc.h"
#include "ixprobe.h"
#include "qfxtrace.h"
#include "xassert.h"

DbMemMgr::DbMemMgr() = default;

// Makes a view: it owns no block and reaches its bytes through parentBuffer, which must outlive
// it.
DbMemMgr::DbMemMgr(DbMemMgr* parentBuffer) : parent(parentBuffer) {}

DbMemMgr::~DbMemMgr()
{
    if (parent)
    {
        // A view frees nothing of its own.
        parent = nullptr;
        return;
    }
    // The hooks run before the block is freed, because the first one receives this buffer and may
    // still need its bytes. Views returned above and never call them.
    if (releaseHook)
        releaseHook(hookContext, this);
    if (releaseHook2)
        releaseHook2(relateTable);
    relateTable = nullptr;
    if (isShare)
        ixmalloc::getInstance()->free(buf, __FILE__, __LINE__, "DbMemMgr::~DbMemMgr");
    else
        ixmalloc::getInstance()->free(buf, __FILE__, __LINE__, "operator delete[]");
    buf = nullptr;
}

// Gives the buffer its own zero-filled block. A false result means either misuse, which also
// asserts, or a failed allocation, after which the buffer is unchanged and can be tried again.
bool DbMemMgr::CreateBuf(uint32_t bytes)
{
    // A block is created at most once, and never under a view.
    if (size > 0 || buf || parent)
    {
        xassert(false, "0", __FILE__, __LINE__);
        return false;
    }
    void* block = ixmalloc::getInstance()->allocate(bytes, 0, __FILE__, __LINE__, "DbMemMgr::CreateBuf");
    if (!block)
        return false;
    std::memset(block, 0, bytes);
    buf = static_cast<char*>(block);
    size = bytes;
    shareId = 0;
    isShare = false;
    return true;
}

// Like CreateBuf, but the block comes from the heap's mode 2 and is known by a handle. The id is
// written only on success.
bool DbMemMgr::CreateShareBuf(uint32_t bytes, uint64_t& id)
{
    if (size > 0 || buf || parent)
    {
        xassert(false, "0", __FILE__, __LINE__);
        return false;
    }
    ixmalloc* heap = ixmalloc::getInstance();
    void* block = heap->allocate(bytes, 2, __FILE__, __LINE__, "DbMemMgr::CreateShareBuf");
    if (!block)
        return false;
    buf = static_cast<char*>(block);
    size = bytes;
    isShare = true;
    shareId = heap->handleOf(block);
    id = shareId;
    return true;
}

// For views only, since parent is used unchecked. The address is worked out anew on each call, so
// don't keep it beyond a change of the parent's block.
char* DbMemMgr::GetViewBuf()
{
    char* base = parent->GetBuf();
    return base ? base + offset : nullptr;
}

uint32_t DbMemMgr::GetRootSize()
{
    return GetRoot()->size;
}

DbMemMgr* DbMemMgr::GetRoot()
{
    DbMemMgr* node = this;
    while (node->parent)
        node = node->parent;
    return node;
}

// Counts the bytes reachable from this buffer's offset, limited by each ancestor in turn. With a
// 100-byte root at offset 0, a view at offset 20 with length 50 has 50; a view on that at offset
// 40 with length 0 has 10, as length 0 means "to the end".
uint32_t DbMemMgr::GetAvailSize()
{
    if (!parent)
        return buf && offset < size ? size - offset : 0;
    uint32_t parentBytes = parent->GetAvailSize();
    // Checked before the subtraction, which would wrap around for an offset past the end.
    if (offset >= parentBytes)
        return 0;
    uint32_t rest = parentBytes - offset;
    return length ? std::min(length, rest) : rest;
}

DynMemMgr::~DynMemMgr()
{
    ixmalloc::getInstance()->free(buf, __FILE__, __LINE__, "operator delete[]");
}

// Reserves count bytes and returns their index, not a pointer, because growth moves the block:
// indexes stay valid, earlier addresses don't. On failure it returns kNoIndex and the area is
// unchanged.
uint32_t DynMemMgr::GetDataBufIndex(uint32_t count)
{
    uint64_t wanted = uint64_t(used) + count;
    if (wanted > 0xFFFFFFFFull)
        return kNoIndex;
    // With 1000 used of 1024, a request for 100 grows the block to 2024, returns 1000 and leaves
    // 1100 used.
    if (capacity - used < count)
    {
        // Growth is measured from the used size; at least 1024 bytes at a time.
        uint64_t grown = std::min<uint64_t>(uint64_t(used) + std::max<uint32_t>(count, 1024), 0xFFFFFFFFull);
        ixmalloc* heap = ixmalloc::getInstance();
        void* block = heap->allocate(size_t(grown), 0, __FILE__, __LINE__, "DynMemMgr::GetDataBufIndex");
        if (!block)
            return kNoIndex;
        std::memset(block, 0, size_t(grown));
        if (buf && used)
            std::memcpy(block, buf, used);
        // The old block is freed only after its bytes are copied, so a failed allocation above
        // loses nothing.
        heap->free(buf, __FILE__, __LINE__, "operator delete[]");
        buf = static_cast<char*>(block);
        capacity = uint32_t(grown);
    }
    uint32_t at = used;
    used += count;
    return at;
}

namespace
{
struct DebugRegistry
{
    std::mutex lock;
    std::map<DbMemMgr*, std::string> labels;
};

DebugRegistry& debugRegistry()
{
    // Never destroyed: buffers may report while the process ends.
    static DebugRegistry* const registry = new DebugRegistry;
    return *registry;
}

// Every report line goes to the trace service and to the console.
void debugLine(const char* text)
{
    ixprobe::getInstance()->trace("%s", text);
    _qfxTraceStdout(text, std::strlen(text));
}
} // namespace

void DbMemMgrDebugAdd(DbMemMgr* buffer, const char* label)
{
    DebugRegistry& registry = debugRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.labels[buffer] = label ? label : "";
}

// Must be called before a registered buffer is destroyed, since DbMemMgrDebugShowBuffers
// dereferences every pointer in the registry.
void DbMemMgrDebugRemove(DbMemMgr* buffer)
{
    DebugRegistry& registry = debugRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.labels.erase(buffer);
}

void DbMemMgrDebugShowBuffers()
{
    DebugRegistry& registry = debugRegistry();
    // Held for the whole listing, so no entry can be added or removed between the two marker
    // lines.
    std::lock_guard<std::mutex> hold(registry.lock);
    debugLine("DbMemMgr::0********************\n");
    for (auto& [buffer, label] : registry.labels)
    {
        char line[512];
        std::snprintf(line, sizeof line, "DbMemMgr::%s [%d]\n", label.c_str(), buffer->getref());
        debugLine(line);
    }
    debugLine("DbMemMgr::1********************\n");
}

void DbMemMgrDebugShowBufferCount()
{
    DebugRegistry& registry = debugRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    char line[64];
    std::snprintf(line, sizeof line, "DbMemMgr::Debugmap=[%d]\n", int(registry.labels.size()));
    debugLine(line);
}
