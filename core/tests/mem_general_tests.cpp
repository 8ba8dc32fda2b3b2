// The general allocator behind _qfxMemoryNew: 16-byte classes in slabs of
// 128, heap blocks above 512 bytes, the new-handler protocol.
#include "mem/qfxmemory.h"

#include "qfxmemmanage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace
{
// A heap that counts its calls and fails on demand. The pool takes plain
// function pointers, so the state is global.
struct TestHeap
{
    int allocs = 0;
    // Counts only non-null pointers, while allocs also counts requests that were refused.
    int frees = 0;
    size_t lastSize = 0;
    void* lastBlock = nullptr;
    void* lastFreed = nullptr;
    bool failing = false;
};
TestHeap g_heap;

void* HeapAlloc(size_t n)
{
    ++g_heap.allocs;
    g_heap.lastSize = n;
    g_heap.lastBlock = g_heap.failing ? nullptr : std::malloc(n);
    return g_heap.lastBlock;
}

void HeapFree(void* p)
{
    if (p)
        ++g_heap.frees;
    // Recorded before the release, since the value of a pointer must not be relied on once its
    // block is freed.
    g_heap.lastFreed = p;
    std::free(p);
}

class MemGeneral : public testing::Test
{
protected:
    // GoogleTest builds the fixture, and with it pool, before it calls SetUp, so this also wipes
    // whatever the pool's constructor did to the counters.
    void SetUp() override { g_heap = TestHeap{}; }
    CQfxMemoryPool pool{HeapAlloc, HeapFree};
};

bool Aligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

TEST_F(MemGeneral, SizesMapToTheirClasses)
{
    // A block freed into a class is the next one that class hands out, so a
    // request of another size shows which class it belongs to.
    struct Case
    {
        size_t first;
        size_t sameClass;
        size_t otherClass;
    } cases[] = {
        {0, 16, 17}, // 0 bytes: the 16-byte class
        {1, 16, 17},
        {17, 32, 33},
        {512, 497, 496}, // 512 bytes: the 512-byte class
    };
    for (const Case& c : cases)
    {
        void* p = pool.New(c.first);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Aligned16(p));
        pool.Delete(p);
        // Ask for the other class while p is still free: if both sizes shared a class, this call
        // would return p. With first = 17, p lies in the 32-byte class, 33 goes to the 48-byte
        // class, and the later request for 32 gets p back.
        void* q = pool.New(c.otherClass);
        EXPECT_NE(q, p) << c.first;
        void* r = pool.New(c.sameClass);
        EXPECT_EQ(r, p) << c.first;
        pool.Delete(q);
        pool.Delete(r);
    }
}

TEST_F(MemGeneral, LargeBlocksComeFromTheHeapAligned)
{
    const int before = g_heap.allocs;
    auto* p = static_cast<char*>(pool.New(513));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_heap.allocs, before + 1);
    EXPECT_GE(g_heap.lastSize, 513u + 16u);
    EXPECT_TRUE(Aligned16(p));
    EXPECT_GE(p - static_cast<char*>(g_heap.lastBlock), 16);
    // The heap must get back the pointer it gave out, which lies at least 16 bytes before p.
    void* raw = g_heap.lastBlock;
    std::memset(p, 0x5A, 513);
    pool.Delete(p);
    EXPECT_EQ(g_heap.lastFreed, raw);
    EXPECT_EQ(pool.SlabCount(), 0u);
}

TEST_F(MemGeneral, SlabsHold128Blocks)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 128; ++i)
        blocks.push_back(pool.New(40));
    EXPECT_EQ(pool.SlabCount(), 1u);
    blocks.push_back(pool.New(40));
    EXPECT_EQ(pool.SlabCount(), 2u);
    for (void* p : blocks)
    {
        EXPECT_TRUE(Aligned16(p));
        std::memset(p, 1, 40);
    }
    for (void* p : blocks)
        pool.Delete(p);
    // 48 bytes is the class that the 40-byte requests were rounded up to. The second slab has only
    // 127 unused blocks, so 129 requests fit without a third slab only if the freed blocks are
    // reused.
    for (int i = 0; i < 129; ++i)
        pool.New(48);
    EXPECT_EQ(pool.SlabCount(), 2u);
}

TEST_F(MemGeneral, SlabListGrowsPastItsFirst128Entries)
{
    // Fills exactly 129 slabs, so the request after the loop needs a 130th, taken after the list
    // has grown.
    for (int i = 0; i < 129 * 128; ++i)
        ASSERT_NE(pool.New(8), nullptr);
    EXPECT_EQ(pool.SlabCount(), 129u);
    void* p = pool.New(8);
    EXPECT_NE(p, nullptr);
}

TEST_F(MemGeneral, DeleteOfNullDoesNothing)
{
    pool.Delete(nullptr);
    _qfxMemoryDelete(nullptr, "file", 1, "func");
    EXPECT_EQ(g_heap.frees, 0);
}

TEST_F(MemGeneral, HeapFailureGivesNull)
{
    // The pool is fresh and owns no slab yet, so even the 10-byte request has to go to the heap
    // and sees the failure.
    g_heap.failing = true;
    EXPECT_EQ(pool.New(10), nullptr);
    EXPECT_EQ(pool.New(1000), nullptr);
    EXPECT_EQ(pool.New(SIZE_MAX), nullptr);
    g_heap.failing = false;
    EXPECT_NE(pool.New(10), nullptr);
}

// Global because a new-handler is a plain function pointer, and a lambda converts to one only if
// it captures nothing.
int g_handlerCalls = 0;

TEST_F(MemGeneral, StdFormFollowsTheNewHandlerProtocol)
{
    g_heap.failing = true;
    std::set_new_handler(nullptr);
    try
    {
        pool.NewStd(100);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::bad_alloc& e)
    {
        EXPECT_STREQ(e.what(), "bad allocation");
    }

    // The handler makes room; the allocation is retried and succeeds. It may
    // use the pool itself: the flag is not held while it runs.
    g_handlerCalls = 0;
    std::set_new_handler(
        []
        {
            ++g_handlerCalls;
            // Ends the retry loop: with the heap still failing, the handler would be called again
            // after each attempt.
            g_heap.failing = false;
        });
    void* p = pool.NewStd(100);
    // The handler is process-wide, so it is removed before the checks and cannot run in later
    // tests.
    std::set_new_handler(nullptr);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(g_handlerCalls, 1);
    pool.Delete(p);
}

TEST(MemGeneralProcess, ExportedCallsAndImpossibleSizes)
{
    void* small = _qfxMemoryNew(0, __FILE__, __LINE__, "test");
    void* large = _qfxMemoryNew_Std(5000, __FILE__, __LINE__, "test");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_TRUE(Aligned16(small));
    EXPECT_TRUE(Aligned16(large));
    _qfxMemoryDelete(small, __FILE__, __LINE__, "test");
    _qfxMemoryDelete(large, __FILE__, __LINE__, "test");

    // Adding a 16-byte header to SIZE_MAX would wrap to 15, a size the heap could well grant; null
    // shows that this did not happen.
    EXPECT_EQ(_qfxMemoryNew(SIZE_MAX, nullptr, 0, nullptr), nullptr);
    g_handlerCalls = 0;
    std::set_new_handler(
        []
        {
            // No handler can make room for this size, so the third call uninstalls it. The next
            // failed attempt finds no handler and throws, which gives exactly three calls.
            if (++g_handlerCalls == 3)
                std::set_new_handler(nullptr);
        });
    EXPECT_THROW(_qfxMemoryNew_Std(SIZE_MAX, nullptr, 0, nullptr), std::bad_alloc);
    EXPECT_EQ(g_handlerCalls, 3);
    // The flag was released: the allocator still works.
    void* p = _qfxMemoryNew(64, nullptr, 0, nullptr);
    EXPECT_NE(p, nullptr);
    _qfxMemoryDelete(p, nullptr, 0, nullptr);

    _qfxMemoryReport();
    _qfxMemorySetBreak(5);
    _qfxTraceA("%s", "nothing");
    _qfxTraceW(u"%s", u"nothing");
}

TEST(MemGeneralProcess, ConcurrentAllocationAndFree)
{
    auto churn = [](int seed)
    {
        std::vector<std::pair<unsigned char*, size_t>> held;
        unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
        for (int i = 0; i < 5000; ++i)
        {
            state = state * 1103515245u + 12345u;
            // Uses the higher bits because the low bits of this kind of generator repeat after
            // short periods. About two steps in three allocate until 50 blocks are held; then each
            // step frees one.
            if (held.size() < 50 && (state >> 16) % 3 != 0)
            {
                // Sizes run from 0 to 1099, so the threads mix slab blocks with heap blocks above
                // 512 bytes.
                size_t n = (state >> 8) % 1100;
                auto* p = static_cast<unsigned char*>(_qfxMemoryNew(n, nullptr, 0, nullptr));
                ASSERT_NE(p, nullptr);
                ASSERT_TRUE(Aligned16(p));
                // Each thread fills with its own seed, 1 to 4, so a block shared by two threads
                // fails the check before its release.
                std::memset(p, seed, n);
                held.emplace_back(p, n);
            }
            else if (!held.empty())
            {
                auto [p, n] = held.back();
                held.pop_back();
                for (size_t k = 0; k < n; ++k)
                    ASSERT_EQ(p[k], seed);
                _qfxMemoryDelete(p, nullptr, 0, nullptr);
            }
        }
        for (auto [p, n] : held)
            _qfxMemoryDelete(p, nullptr, 0, nullptr);
    };
    std::vector<std::thread> threads;
    for (int t = 1; t <= 4; ++t)
        threads.emplace_back(churn, t);
    for (auto& th : threads)
        th.join();
}
} // namespace
