#pragma once
// Counted byte buffers shared by TableCache, RowStore and DocStore.
//
// A DbMemMgr either owns one block or is a view onto a byte range of another
// DbMemMgr (its parent), never both. A view holds a counted reference to its
// parent, so one block loaded in a piece (a cache file, a recordset) can hand
// out its definition, its rows and every single row without copying, and
// lives until the last view is gone. Blocks come from the process-wide
// allocator (ixmalloc), so a buffer made by one library may be released by
// another; destruction runs through the buffer's own virtual destructor.
#include <cstdint>

#include "xobject.h"

class DbMemMgr;
class iRelateTable;

// Called once when an owning buffer is destroyed, before its block is freed.
using DbMemReleaseHook = void (*)(void* context, DbMemMgr* buffer);
// Called with the relation-table slot's value after the release hook.
using DbMemReleaseHook2 = void (*)(void* relateTable);

class DbMemMgr : public xobject
{
public:
    // An empty buffer: no block, no parent, count 0.
    DbMemMgr();
    // A view onto parent (which gains a reference). The caller sets offset
    // and length afterwards.
    explicit DbMemMgr(DbMemMgr* parent);
    ~DbMemMgr() override;
    DbMemMgr(const DbMemMgr&) = delete;
    DbMemMgr& operator=(const DbMemMgr&) = delete;

    // Gives an empty buffer an owned, zero-filled block of size bytes. False,
    // with the buffer unchanged, when it already has a block, a size or a
    // parent, or when the allocator gives no block.
    bool CreateBuf(uint32_t size);
    // The same with a block of the allocator's shared kind (not zero-filled);
    // shareId receives the 64-bit id kept in shareId of the buffer too.
    bool CreateShareBuf(uint32_t size, uint64_t& shareId);

    // This buffer's first byte: block + offset for an owner, the parent's
    // GetBuf() + offset for a view. Null when there is no block at the root.
    char* GetBuf()
    {
        if (!parent)
            return buf ? buf + offset : nullptr;
        return GetViewBuf();
    }
    // The size of the owning buffer at the end of the parent chain.
    uint32_t GetRootSize();
    // Bytes that may be read from GetBuf(): for an owner its size less its
    // offset; for a view what its parent has beyond the view's offset,
    // narrowed to the view's length when one is set. 0 when the offset lies
    // outside.
    uint32_t GetAvailSize();
    // The owning buffer at the end of the parent chain (this one for an owner).
    DbMemMgr* GetRoot();

private:
    char* GetViewBuf();

public:
    char* buf = nullptr;   // the owned block; null for a view
    uint32_t offset = 0;   // within the parent's bytes (view) or the own block
    uint32_t size = 0;     // bytes of the owned block
    uint32_t length = 0;   // bytes a view covers, set by whoever makes the view
    xref<DbMemMgr> parent; // the buffer this one views
    bool isShare = false;  // the block came from CreateShareBuf
    uint64_t shareId = 0;  // the allocator's id of a shared block
    DbMemReleaseHook releaseHook = nullptr;
    void* hookContext = nullptr;
    DbMemReleaseHook2 releaseHook2 = nullptr;
    iRelateTable* relateTable = nullptr; // not counted; the row code sets and clears it
};

// A growable byte area handing out offsets. Values are addressed by offsets
// from the start of the block because the block moves when the area grows:
// turn an offset into an address right before writing, never across another
// GetDataBufIndex call.
struct DynMemMgr
{
    static constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    DynMemMgr() = default;
    ~DynMemMgr();
    DynMemMgr(const DynMemMgr&) = delete;
    DynMemMgr& operator=(const DynMemMgr&) = delete;

    // Reserves count bytes and answers the offset of the first. The area
    // grows to used + max(count, 1024) and never shrinks. kNoIndex, with the
    // area unchanged, when the area would pass 4 GiB or no block can be had.
    uint32_t GetDataBufIndex(uint32_t count);

    char* buf = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

// The buffer debug registry: labels of buffers, for the back-ends' buffer
// reports. Nothing in the system adds entries; the reports still run.
void DbMemMgrDebugAdd(DbMemMgr* buffer, const char* label);
void DbMemMgrDebugRemove(DbMemMgr* buffer);
// "DbMemMgr::0****...", one "DbMemMgr::%s [%d]\n" per entry, "DbMemMgr::1****..."
// to the trace service and standard output.
void DbMemMgrDebugShowBuffers();
// "DbMemMgr::Debugmap=[%d]\n" to the trace service and standard output.
void DbMemMgrDebugShowBufferCount();
