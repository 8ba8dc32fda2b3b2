// Counted buffers, views and the growable byte area.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "db_test_hooks.h"
#include "ixmalloc.h"
#include "memmanage.h"

namespace
{
// One run of a releaseHook, kept as the bare arguments it got. The buffer is being destroyed when
// the hook runs, so a test may compare this pointer later but must not read through it.
struct HookCall
{
    void* context;
    DbMemMgr* buffer;
};
// The hooks are free functions with nowhere else to record. Both lists outlast a test, so a test
// that counts calls clears the ones it uses first.
std::vector<HookCall> g_hookCalls;
std::vector<void*> g_hook2Calls;

void recordHook(void* context, DbMemMgr* buffer)
{
    g_hookCalls.push_back({context, buffer});
}
void recordHook2(void* value)
{
    g_hook2Calls.push_back(value);
}

// A view of parent at offset, held by the returned reference.
xref<DbMemMgr> viewOf(DbMemMgr* parent, uint32_t offset, uint32_t length = 0)
{
    // The view takes a reference on its parent, so the parent may lose its other holders while the
    // view is in use.
    xref<DbMemMgr> view(new DbMemMgr(parent));
    // Counted from the parent's start, not the owner's; nested views add up.
    view->offset = offset;
    // A length of 0 means the rest of the parent, not an empty view.
    view->length = length;
    return view;
}
} // namespace

TEST(DbMemMgr, AViewOfAViewAddsBothOffsetsToTheOwnersBlock)
{
    xref<DbMemMgr> owner(new DbMemMgr);
    ASSERT_TRUE(owner->CreateBuf(100));
    xref<DbMemMgr> outer = viewOf(owner, 10, 50);
    xref<DbMemMgr> inner = viewOf(outer, 7, 4);
    // 10 in the owner plus 7 in the outer view gives 17.
    EXPECT_EQ(inner->GetBuf(), owner->buf + 17);
    // The root's size, whatever the view's own length.
    EXPECT_EQ(inner->GetRootSize(), 100u);
    EXPECT_EQ(outer->GetRootSize(), 100u);
    EXPECT_EQ(inner->GetAvailSize(), 4u);
    EXPECT_EQ(outer->GetAvailSize(), 50u);
}

TEST(DbMemMgr, AvailableBytesNeverPassTheOwnersBlock)
{
    xref<DbMemMgr> owner(new DbMemMgr);
    ASSERT_TRUE(owner->CreateBuf(20));
    EXPECT_EQ(viewOf(owner, 15, 100)->GetAvailSize(), 5u); // a length past the block
    EXPECT_EQ(viewOf(owner, 12)->GetAvailSize(), 8u);      // no length: the rest of the parent
    EXPECT_EQ(viewOf(owner, 20, 4)->GetAvailSize(), 0u);   // starts at the end
    // 15 + 9 = 24 lies past the 20-byte block. The answer has to stop at 0, as an unsigned 20 - 24
    // would wrap to almost 4 GiB.
    EXPECT_EQ(viewOf(viewOf(owner, 15), 9)->GetAvailSize(), 0u);
    xref<DbMemMgr> empty(new DbMemMgr);
    EXPECT_EQ(empty->GetBuf(), nullptr);
    // Without a block the offset must not be added, or the result would be a non-null pointer to
    // nothing.
    EXPECT_EQ(viewOf(empty, 4)->GetBuf(), nullptr);
    EXPECT_EQ(viewOf(empty, 4)->GetAvailSize(), 0u);
}

TEST(DbMemMgr, TheBlockLivesUntilTheLastViewGoes)
{
    ixmalloc* heap = ixmalloc::getInstance();
    // The heap is shared by the whole process, so only the difference from this count means
    // anything.
    size_t before = heap->liveBlocks();
    g_hookCalls.clear();
    xref<DbMemMgr> view;
    DbMemMgr* raw = nullptr;
    {
        xref<DbMemMgr> owner(new DbMemMgr);
        // A plain pointer adds no reference, which keeps the count below at 2. It is only compared
        // once the owner is gone.
        raw = owner;
        ASSERT_TRUE(owner->CreateBuf(64));
        owner->releaseHook = recordHook;
        owner->hookContext = &view;
        std::memset(owner->buf, 0x5A, 64);
        view = viewOf(owner, 8);
        // One reference is the local holder's, the other the view's.
        EXPECT_EQ(owner->getref(), 2);
    }
    // The owner's holder is gone; the view still reads the block.
    EXPECT_TRUE(g_hookCalls.empty());
    EXPECT_EQ(heap->liveBlocks(), before + 1);
    EXPECT_EQ(view->GetBuf()[0], 0x5A);
    // Dropping the last view releases the owner's last reference, and that in turn runs the hook
    // and gives the block back.
    view = nullptr;
    ASSERT_EQ(g_hookCalls.size(), 1u);
    EXPECT_EQ(g_hookCalls[0].context, &view);
    EXPECT_EQ(g_hookCalls[0].buffer, raw);
    EXPECT_EQ(heap->liveBlocks(), before);
}

TEST(DbMemMgr, ReleaseHooksRunOnceForOwnersOnlyAndTheSecondGetsTheRelationSlot)
{
    g_hookCalls.clear();
    g_hook2Calls.clear();
    int context = 0, relation = 0;
    {
        xref<DbMemMgr> owner(new DbMemMgr);
        ASSERT_TRUE(owner->CreateBuf(8));
        owner->releaseHook = recordHook;
        owner->hookContext = &context;
        owner->releaseHook2 = recordHook2;
        // An int stands in for the table: the test only needs an address it can recognise when
        // recordHook2 receives it.
        owner->relateTable = reinterpret_cast<iRelateTable*>(&relation);
        xref<DbMemMgr> view = viewOf(owner, 0);
        // Hooks set on a view are never run: a view frees nothing.
        view->releaseHook = recordHook;
        view->releaseHook2 = recordHook2;
    }
    ASSERT_EQ(g_hookCalls.size(), 1u);
    EXPECT_EQ(g_hookCalls[0].context, &context);
    ASSERT_EQ(g_hook2Calls.size(), 1u);
    EXPECT_EQ(g_hook2Calls[0], &relation);
}

TEST(DbMemMgr, CreateTwiceFailsAndChangesNothing)
{
    BoxCapture boxes; // the assertion hook may show its box
    xref<DbMemMgr> buffer(new DbMemMgr);
    ASSERT_TRUE(buffer->CreateBuf(16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer->buf[i], 0) << i;
    char* block = buffer->buf;
    EXPECT_EQ(buffer->shareId, 0u);
    EXPECT_FALSE(buffer->isShare);
    EXPECT_FALSE(buffer->CreateBuf(32));
    // A value no call here hands out, so a refused CreateShareBuf that still wrote its out
    // parameter would show.
    uint64_t id = 77;
    EXPECT_FALSE(buffer->CreateShareBuf(32, id));
    EXPECT_EQ(id, 77u);
    EXPECT_EQ(buffer->buf, block);
    EXPECT_EQ(buffer->size, 16u);
    // A view has no block of its own to create.
    xref<DbMemMgr> view = viewOf(buffer, 0);
    EXPECT_FALSE(view->CreateBuf(8));
    EXPECT_EQ(view->buf, nullptr);
}

TEST(DbMemMgr, CreateShareBufStoresTheIdItReports)
{
    ixmalloc* heap = ixmalloc::getInstance();
    xref<DbMemMgr> buffer(new DbMemMgr);
    uint64_t id = 0;
    ASSERT_TRUE(buffer->CreateShareBuf(40, id));
    // 0 is the id an unshared buffer carries, so a shared one needs another.
    EXPECT_NE(id, 0u);
    EXPECT_EQ(buffer->shareId, id);
    EXPECT_TRUE(buffer->isShare);
    EXPECT_EQ(buffer->size, 40u);
    EXPECT_EQ(heap->blockOf(id), buffer->buf);
}

TEST(DynMemMgr, GrowsFromTheUsedSizeByAtLeast1024Bytes)
{
    DynMemMgr area;
    // The result is the offset where the new bytes start, that is, the used size before the call.
    // Offsets stay valid when the block moves; pointers into buf do not.
    EXPECT_EQ(area.GetDataBufIndex(10), 0u);
    EXPECT_EQ(area.capacity, 1024u);
    EXPECT_EQ(area.used, 10u);
    std::memcpy(area.buf, "0123456789", 10);

    EXPECT_EQ(area.GetDataBufIndex(990), 10u);
    EXPECT_EQ(area.capacity, 1024u);
    EXPECT_EQ(area.used, 1000u);

    EXPECT_EQ(area.GetDataBufIndex(5000), 1000u);
    // Growth counts from the used bytes: 1000 + 5000 = 6000. Counting from the capacity would give
    // 6024.
    EXPECT_EQ(area.capacity, 6000u);
    EXPECT_EQ(area.used, 6000u);
    // The used bytes moved with the block; the new ones are zero.
    EXPECT_EQ(std::memcmp(area.buf, "0123456789", 10), 0);
    EXPECT_EQ(area.buf[5999], 0);
}

TEST(DynMemMgr, RefusesARequestThatWouldPassFourGiB)
{
    DynMemMgr area;
    ASSERT_EQ(area.GetDataBufIndex(100), 0u);
    char* block = area.buf;
    // 100 + 4294967295 wraps to 99 in 32 bits, which would seem to fit the 1024 bytes already
    // there.
    EXPECT_EQ(area.GetDataBufIndex(0xFFFFFFFFu), DynMemMgr::kNoIndex);
    EXPECT_EQ(area.used, 100u);
    EXPECT_EQ(area.capacity, 1024u);
    EXPECT_EQ(area.buf, block);
    // One byte past 4 GiB in all.
    EXPECT_EQ(area.GetDataBufIndex(0xFFFFFFFFu - 99), DynMemMgr::kNoIndex);
    // 100 + 4294967196 is exactly 2^32, which wraps to 0 in 32 bits; the refused call must leave
    // the used size alone.
    EXPECT_EQ(area.used, 100u);
}

TEST(DbMemMgrDebug, TheEmptyRegistryStillReports)
{
    // The listing prints and traces each line: only the print is captured.
    TraceOnStderr traceOnStderr;
    testing::internal::CaptureStdout();
    DbMemMgrDebugShowBufferCount();
    DbMemMgrDebugShowBuffers();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "DbMemMgr::Debugmap=[0]\n"
                   "DbMemMgr::0********************\n"
                   "DbMemMgr::1********************\n");

    xref<DbMemMgr> buffer(new DbMemMgr);
    DbMemMgrDebugAdd(buffer, "rows");
    testing::internal::CaptureStdout();
    DbMemMgrDebugShowBufferCount();
    DbMemMgrDebugShowBuffers();
    out = testing::internal::GetCapturedStdout();
    // Taken out before the check, while the buffer is alive, so the registry is left empty
    // whatever the comparison gives.
    DbMemMgrDebugRemove(buffer);
    EXPECT_EQ(out, "DbMemMgr::Debugmap=[1]\n"
                   "DbMemMgr::0********************\n"
                   "DbMemMgr::rows [1]\n"
                   "DbMemMgr::1********************\n");
}
