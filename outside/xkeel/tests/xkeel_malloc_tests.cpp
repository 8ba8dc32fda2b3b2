// ixmalloc: tagged blocks, handles and growable memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "trace_capture.h"
#include "winmsgbox.h"
#include "xkeel.h"

namespace
{
// Expands to three arguments, file, line and function, taken where it is used, so an allocator
// call carries the position of the test line that made it.
#define HERE __FILE__, __LINE__, __func__
} // namespace

TEST(Xmalloc, BlocksCarrySizeAndSourcePosition)
{
    ixmalloc* m = ixmalloc::getInstance();
    // Other blocks may be live in the process already, so the checks compare against these
    // starting values and not against 0.
    size_t blocks = m->liveBlocks(), bytes = m->liveBytes();

    void* p = m->allocate(100, 0, "leaky.cpp", 77, "makeLeak");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Writes the whole block: a size kept inside the 100 bytes handed out would be overwritten,
    // and the next check would fail.
    std::memset(p, 0xAB, 100);
    EXPECT_EQ(m->blockSize(p), 100u);
    EXPECT_EQ(m->liveBlocks(), blocks + 1);
    EXPECT_EQ(m->liveBytes(), bytes + 100);
    // Size 0 still gives a real block that counts as live and has to be freed, which is why the
    // leak report finds blocks + 2.
    void* empty = m->allocate(0, 0, HERE);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(m->blockSize(empty), 0u);

    {
        TraceCapture trace;
        EXPECT_EQ(m->reportLeaks(), blocks + 2);
        EXPECT_NE(trace.text.find("100 bytes from leaky.cpp(77) makeLeak"), std::string::npos) << trace.text;
    }

    m->free(p, HERE);
    m->free(empty, HERE);
    m->free(nullptr, HERE);
    EXPECT_EQ(m->liveBlocks(), blocks);
    EXPECT_EQ(m->liveBytes(), bytes);
}

TEST(Xmalloc, ReallocateKeepsContentsAndFollowsTheRules)
{
    ixmalloc* m = ixmalloc::getInstance();
    size_t blocks = m->liveBlocks();

    // With a null block, reallocate acts as allocate.
    auto* p = static_cast<unsigned char*>(m->reallocate(nullptr, 16, 0, HERE));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<unsigned char>(i);
    // Growing from 16 bytes to 1 MiB may move the block, so the result must replace p.
    p = static_cast<unsigned char*>(m->reallocate(p, 1 << 20, 0, HERE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(m->blockSize(p), 1u << 20);
    for (int i = 0; i < 16; ++i)
        ASSERT_EQ(p[i], i);
    // After shrinking to 4 bytes, index 3 is the last one that may be read.
    p = static_cast<unsigned char*>(m->reallocate(p, 4, 0, HERE));
    EXPECT_EQ(p[3], 3);
    EXPECT_EQ(m->liveBlocks(), blocks + 1);

    // Size 0 frees; a size no heap can give fails and keeps the block.
    void* q = m->allocate(8, 0, HERE);
    // Null means two things here. For size 0 the block is gone and q must not be used again; for
    // the oversized request below, p is still live and must be freed by the caller.
    EXPECT_EQ(m->reallocate(q, 0, 0, HERE), nullptr);
    // Only 8 more bytes fit before the sum passes SIZE_MAX, so adding a larger header without an
    // overflow check would wrap to a tiny size and appear to succeed.
    EXPECT_EQ(m->allocate(SIZE_MAX - 8, 0, HERE), nullptr);
    EXPECT_EQ(m->reallocate(p, SIZE_MAX - 8, 0, HERE), nullptr);
    EXPECT_EQ(p[2], 2);
    m->free(p, HERE);
    EXPECT_EQ(m->liveBlocks(), blocks);
}

TEST(Xmalloc, ForeignPointersAreReportedAndLeftAlone)
{
    ixmalloc* m = ixmalloc::getInstance();
    size_t blocks = m->liveBlocks();
    // The pointer passed lies 128 bytes into an aligned array, so it is aligned like a real block,
    // and a look at the bytes just before it still reads memory the test owns.
    alignas(16) static char notOurs[256];
    TraceCapture trace;
    m->free(notOurs + 128, "caller.cpp", 5, "oops");
    EXPECT_EQ(m->reallocate(notOurs + 128, 10, 0, HERE), nullptr);
    EXPECT_EQ(m->handleOf(notOurs + 128), 0u);
    EXPECT_EQ(m->blockSize(notOurs + 128), 0u);
    EXPECT_NE(trace.text.find("not a live block (from caller.cpp(5) oops)"), std::string::npos) << trace.text;
    EXPECT_EQ(m->liveBlocks(), blocks);
}

TEST(Xmalloc, HandlesResolveWhileTheBlockLivesAndNeverAfter)
{
    ixmalloc* m = ixmalloc::getInstance();
    void* a = m->allocate(32, 0, HERE);
    void* b = m->allocate(32, 0, HERE);
    uint64_t ha = m->handleOf(a);
    uint64_t hb = m->handleOf(b);
    EXPECT_NE(ha, 0u);
    EXPECT_NE(hb, 0u);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(m->handleOf(a), ha);
    EXPECT_EQ(m->blockOf(ha), a);
    EXPECT_EQ(m->blockOf(hb), b);
    EXPECT_EQ(m->handleOf(nullptr), 0u);
    EXPECT_EQ(m->blockOf(0), nullptr);
    // A number that was not given out as a handle resolves to null.
    EXPECT_EQ(m->blockOf(0xDEADBEEFCAFEull), nullptr);

    // A block that moves keeps its handle.
    void* moved = m->reallocate(a, 8 << 20, 0, HERE);
    // From here on a must not be used; the 8 MiB block is reached through moved, whether or not
    // its address changed.
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(m->handleOf(moved), ha);
    EXPECT_EQ(m->blockOf(ha), moved);

    // A freed block's handle resolves to nothing, and is not given out again.
    m->free(moved, HERE);
    EXPECT_EQ(m->blockOf(ha), nullptr);
    // This asks for the same 32 bytes a first had, so the old address may come back. The handle
    // must differ even then.
    void* c = m->allocate(32, 0, HERE);
    uint64_t hc = m->handleOf(c);
    EXPECT_NE(hc, ha);
    EXPECT_EQ(m->blockOf(ha), nullptr);
    m->free(b, HERE);
    m->free(c, HERE);
    EXPECT_EQ(m->blockOf(hb), nullptr);
}

TEST(Xmalloc, ThreadsAllocateAndFreeTogether)
{
    ixmalloc* m = ixmalloc::getInstance();
    size_t blocks = m->liveBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([m, t] {
            std::vector<void*> mine;
            for (int i = 0; i < 500; ++i)
            {
                // Sizes run from 0 to 70, since i % 64 is at most 63 and t at most 7, so empty
                // blocks are covered too.
                void* p = m->allocate(static_cast<size_t>(i % 64 + t), 0, HERE);
                if (i % 3 == 0)
                    m->handleOf(p);
                mine.push_back(p);
                // Each odd i frees the thread's oldest block. Of its 500 blocks, 250 go here while
                // other threads may be allocating, and 250 in the loop after.
                if (i % 2)
                {
                    m->free(mine.front(), HERE);
                    mine.erase(mine.begin());
                }
            }
            for (void* p : mine)
                m->free(p, HERE);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(m->liveBlocks(), blocks);
}

TEST(Xmem, GrowsInStepsAndKeepsItsBytes)
{
    ixmalloc* m = ixmalloc::getInstance();
    size_t blocks = m->liveBlocks();
    // The last two arguments are the initial room, 0 bytes, and the growth step, 64 bytes.
    ixmem* mem = m->createMem("net.cpp", 9, "message", 0, 64);
    ASSERT_NE(mem, nullptr);
    // A new object starts at count 0, so its creator calls AddRef before the first release.
    EXPECT_EQ(mem->getref(), 0);
    EXPECT_EQ(mem->AddRef(), 1);
    EXPECT_EQ(mem->getSize(), 0u);
    ASSERT_NE(mem->getBuf(0, 0), nullptr);

    std::string expected;
    for (int i = 0; i < 300; ++i)
    {
        std::string piece = "piece" + std::to_string(i) + ";";
        char* start = mem->append(piece.data(), piece.size());
        ASSERT_NE(start, nullptr);
        expected += piece;
    }
    ASSERT_EQ(mem->getSize(), expected.size());
    EXPECT_EQ(std::string(mem->getBuf(0, 0), mem->getSize()), expected);
    // Storage comes from the allocator, tagged with the creator's position,
    // in whole steps.
    char* start = mem->getBuf(0, 0);
    EXPECT_EQ(m->blockSize(start) % 64, 0u);
    EXPECT_GE(m->blockSize(start), expected.size());
    {
        TraceCapture trace;
        m->reportLeaks();
        EXPECT_NE(trace.text.find("from net.cpp(9) message"), std::string::npos);
    }

    // Appending its own bytes, even when the buffer moves on the way.
    size_t before = mem->getSize();
    ASSERT_NE(mem->append(mem->getBuf(0, 0), before), nullptr);
    EXPECT_EQ(std::string(mem->getBuf(0, 0), mem->getSize()), expected + expected);

    // getBuf past the end grows the buffer with zeros.
    char* far = mem->getBuf(mem->getSize() + 10, 6);
    ASSERT_NE(far, nullptr);
    // The request starts 10 bytes past the end and covers 6, so the size grows by 16. far[-10] to
    // far[5] are exactly those new bytes.
    EXPECT_EQ(mem->getSize(), 2 * expected.size() + 16);
    for (int i = -10; i < 6; ++i)
        ASSERT_EQ(far[i], 0);
    // SIZE_MAX + 2 wraps around to 1, which would look like a valid end. Such requests must give
    // null and leave the size as it was.
    EXPECT_EQ(mem->getBuf(SIZE_MAX, 2), nullptr);
    EXPECT_EQ(mem->append("x", SIZE_MAX), nullptr);
    EXPECT_EQ(mem->getSize(), 2 * expected.size() + 16);

    EXPECT_TRUE(mem->setSize(3));
    EXPECT_EQ(std::string(mem->getBuf(0, 0), 3), "pie");
    EXPECT_TRUE(mem->setSize(0));
    EXPECT_EQ(mem->getSize(), 0u);

    // The last release frees the object together with its storage, which brings the live count
    // back to its start.
    EXPECT_EQ(mem->release(HERE), 0);
    EXPECT_EQ(m->liveBlocks(), blocks);
}

TEST(Xmem, InitialSizeIsRoomNotContentAndStepZeroWorks)
{
    ixmalloc* m = ixmalloc::getInstance();
    ixmem* mem = m->createMem(HERE, 10240, 0);
    mem->AddRef();
    EXPECT_EQ(mem->getSize(), 0u);
    EXPECT_GE(m->blockSize(mem->getBuf(0, 0)), 10240u);
    for (int i = 0; i < 100; ++i)
        mem->append("ab", 2);
    EXPECT_EQ(mem->getSize(), 200u);
    mem->release(HERE);
}

TEST(Xmem, OverReleaseShowsTheBoxAndKeepsTheObject)
{
    ixmalloc* m = ixmalloc::getInstance();
    ixmem* mem = m->createMem(HERE, 16, 16);
    std::string text;
    // The hook answers the box in place of a user and keeps its text. It refers to a local, so it
    // is removed right after the call.
    platform_win::SetMessageBoxHook([&](const platform_win::MessageBoxCall& call) {
        text = std::string(call.text);
        return IDIGNORE;
    });
    // No AddRef came before, so the count is already 0 and this release is one too many.
    EXPECT_EQ(mem->release("holder.cpp", 41, "xref::operator ="), 0);
    platform_win::SetMessageBoxHook({});
    // 对象Release超界 with the caller's position.
    EXPECT_NE(text.find("\xb6\xd4\xcf\xf3Release\xb3\xac\xbd\xe7"), std::string::npos);
    EXPECT_NE(text.find("holder.cpp"), std::string::npos);
    EXPECT_NE(text.find("xref::operator ="), std::string::npos);
    EXPECT_NE(text.find("41"), std::string::npos);

    // Still alive and usable.
    EXPECT_EQ(mem->getref(), 0);
    EXPECT_NE(mem->append("ok", 2), nullptr);
    // The count is still 0; a reference has to be taken so that the last release goes from 1 to 0
    // in the normal way.
    mem->AddRef();
    mem->release(HERE);
}
