// The string pool CMemManage: size classes, chunk cutting order, the size
// word rules, Init's refusals and the fallback, thread safety; and the free
// wrapper over the base allocator.
#include "mem/memmanage.h"

#include "ixmalloc.h"
#include "qfxmemmanage.h"
#include "trace_capture.h"
#include "xservice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A base allocator that records every call; it can be told to fail.
class CountingBase final : public ixmalloc
{
public:
    struct Call
    {
        size_t size;
        std::string func;
        void* block;
    };

    ~CountingBase() override
    {
        for (auto& [block, size] : m_live)
            std::free(block);
    }

    void* allocate(size_t size, int, const char*, int, const char* func) override
    {
        if (onAllocate)
        {
            auto hook = std::move(onAllocate);
            onAllocate = nullptr;
            hook();
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        void* block = failing ? nullptr : std::aligned_alloc(16, (size + 15) / 16 * 16);
        allocations.push_back({size, func, block});
        if (block)
            m_live[block] = size;
        return block;
    }
    void free(void* block, const char*, int, const char* func) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        frees.push_back({m_live.count(block) ? m_live[block] : 0, func, block});
        if (m_live.erase(block))
            std::free(block);
    }
    void* reallocate(void*, size_t, int, const char*, int, const char*) override { return nullptr; }
    uint64_t handleOf(void*) override { return 0; }
    void* blockOf(uint64_t) override { return nullptr; }
    ixmem* createMem(const char*, int, const char*, size_t, uint16_t) override { return nullptr; }
    size_t blockSize(void* block) override { return m_live.count(block) ? m_live[block] : 0; }
    size_t liveBlocks() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_live.size();
    }
    size_t liveBytes() override { return 0; }
    size_t reportLeaks() override { return 0; }

    bool failing = false;
    std::function<void()> onAllocate; // run once, outside the fake's lock
    std::vector<Call> allocations;
    std::vector<Call> frees;

private:
    std::mutex m_mutex;
    std::map<void*, size_t> m_live;
};

uint32_t SizeWord(const void* p)
{
    uint32_t v;
    std::memcpy(&v, static_cast<const char*>(p) - 4, sizeof(v));
    return v;
}

TEST(MemPool, RequestsMapToClassesWithTheSizeWord)
{
    struct Case
    {
        size_t request;
        uint32_t sizeWord; // class size, or request + 4 for the base allocator
        bool fromBase;
    } cases[] = {
        {0, 32, false},     {14, 32, false},        {28, 32, false},     {29, 64, false},
        {60, 64, false},    {61, 128, false},       {1020, 1024, false}, {8188, 8192, false},
        {8189, 8193, true}, {100000, 100004, true},
    };
    for (const Case& c : cases)
    {
        CountingBase base;
        CMemManage pool(&base);
        ASSERT_TRUE(pool.Init());
        void* p = pool.Allocate(c.request);
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(SizeWord(p), c.sizeWord) << c.request;
        ASSERT_EQ(base.allocations.size(), 1u) << c.request;
        if (c.fromBase)
        {
            EXPECT_EQ(base.allocations[0].size, c.request + 4);
            EXPECT_EQ(base.allocations[0].func, "CMemManage::_Allocate");
            EXPECT_EQ(pool.ChunkCount(), 0u);
        }
        else
        {
            EXPECT_EQ(base.allocations[0].size, CMemManage::kChunkSize);
            EXPECT_EQ(base.allocations[0].func, "CMemManage::_LoadMemory");
            EXPECT_EQ(pool.ChunkCount(), 1u);
        }
        std::memset(p, 0xAB, c.request); // the whole request is usable
        pool.Free(p);
        EXPECT_EQ(base.frees.size(), c.fromBase ? 1u : 0u) << c.request;
        if (c.fromBase)
        {
            EXPECT_EQ(base.frees[0].func, "operator delete[]");
        }
    }
}

TEST(MemPool, FreshChunkHandsOutTheHighestAddressFirst)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    char* a = static_cast<char*>(pool.Allocate(100)); // 128-byte class
    char* b = static_cast<char*>(pool.Allocate(100));
    ASSERT_EQ(base.allocations.size(), 1u);
    char* chunk = static_cast<char*>(base.allocations[0].block);
    EXPECT_EQ(a, chunk + CMemManage::kChunkSize - 128 + 4);
    EXPECT_EQ(b, a - 128);
    // A freed block is the next one handed out.
    pool.Free(a);
    EXPECT_EQ(pool.Allocate(120), a);
}

TEST(MemPool, AClassTakesANewChunkOnlyWhenItsChunkIsUsedUp)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    const size_t perChunk = CMemManage::kChunkSize / 8192;
    std::vector<void*> blocks;
    for (size_t i = 0; i < perChunk; ++i)
        blocks.push_back(pool.Allocate(5000));
    EXPECT_EQ(pool.ChunkCount(), 1u);
    blocks.push_back(pool.Allocate(5000));
    EXPECT_EQ(pool.ChunkCount(), 2u);
    // Another class never shares a chunk.
    pool.Allocate(10);
    EXPECT_EQ(pool.ChunkCount(), 3u);
    for (void* p : blocks)
        pool.Free(p);
    for (size_t i = 0; i <= perChunk; ++i)
        pool.Allocate(5000);
    EXPECT_EQ(pool.ChunkCount(), 3u);
    EXPECT_EQ(base.frees.size(), 0u);
}

TEST(MemPool, FreeIgnoresNullAndForeignSizeWords)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    pool.Free(nullptr);
    // Size words below the smallest class, or in range but not a class size,
    // are never blocks of the pool.
    for (uint32_t word : {0u, 16u, 31u, 100u, 4097u})
    {
        alignas(16) char fake[64] = {};
        std::memcpy(fake, &word, sizeof(word));
        pool.Free(fake + 4);
        EXPECT_EQ(base.frees.size(), 0u) << word;
        void* p = pool.Allocate(word > 4 ? word - 4 : 0);
        EXPECT_NE(p, fake + 4) << word;
    }
}

TEST(MemPool, InitRefusals)
{
    struct Case
    {
        uint32_t chunkSize;
        uint32_t sizeWord;
        bool ok;
    } cases[] = {
        {65536, 4, true},       {8192, 4, true}, {65536, 32, true}, {65536, 33, false}, // size word too long
        {65536, 2, false},      // too short for its 32-bit value
        {65536 + 16, 4, false}, // not a multiple of 32
        {4096, 4, false},       // below 8192
    };
    for (const Case& c : cases)
    {
        CountingBase base;
        CMemManage pool(&base, c.chunkSize, c.sizeWord);
        EXPECT_EQ(pool.Init(), c.ok) << c.chunkSize << "/" << c.sizeWord;
        EXPECT_FALSE(pool.Init()) << "a second Init is refused too";
    }
}

TEST(MemPool, FailedInitServesEveryBlockFromTheBaseAllocator)
{
    CountingBase base;
    CMemManage pool(&base, 4096);
    ASSERT_FALSE(pool.Init());
    void* small = pool.Allocate(14);
    void* large = pool.Allocate(9000);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(pool.ChunkCount(), 0u);
    ASSERT_EQ(base.allocations.size(), 2u);
    EXPECT_EQ(base.allocations[0].size, 32u); // never below the smallest class
    EXPECT_EQ(base.allocations[1].size, 9004u);
    pool.Free(small);
    pool.Free(large);
    EXPECT_EQ(base.frees.size(), 2u);
    EXPECT_EQ(base.liveBlocks(), 0u);
    // The pool keeps serving that way: a late Init is refused.
    EXPECT_FALSE(pool.Init());
}

TEST(MemPool, BaseAllocatorFailureGivesNullAndThePoolRecovers)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    base.failing = true;
    EXPECT_EQ(pool.Allocate(10), nullptr);
    EXPECT_EQ(pool.Allocate(10000), nullptr);
    EXPECT_EQ(pool.ChunkCount(), 0u);
    base.failing = false;
    EXPECT_NE(pool.Allocate(10), nullptr);
    EXPECT_EQ(pool.ChunkCount(), 1u);
}

TEST(MemPool, BaseAllocatorMayUseThePoolItself)
{
    // A base allocator that allocates strings of its own must not find the
    // pool's lock held (it would deadlock) nor its state half-changed.
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    void* inner = nullptr;
    void* innerLarge = nullptr;
    base.onAllocate = [&]
    {
        inner = pool.Allocate(20);
        innerLarge = pool.Allocate(10000);
        pool.Free(innerLarge);
    };
    void* outer = pool.Allocate(20);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(pool.ChunkCount(), 2u);
    pool.Free(inner);
    pool.Free(outer);
}

TEST(MemPool, RequestsBeyondTheSizeWordAreRefused)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    EXPECT_EQ(pool.Allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(pool.Allocate(size_t(UINT32_MAX) - 3), nullptr);
    EXPECT_TRUE(base.allocations.empty());
}

TEST(MemPool, DestructionReturnsEveryChunk)
{
    CountingBase base;
    {
        CMemManage pool(&base);
        ASSERT_TRUE(pool.Init());
        for (size_t n : {10, 100, 1000, 5000})
            pool.Allocate(n);
        EXPECT_EQ(base.liveBlocks(), 4u);
    }
    EXPECT_EQ(base.liveBlocks(), 0u);
}

// Threads allocate, fill, check and free blocks of mixed sizes; a block
// handed to two threads at once shows as a broken fill pattern.
void Churn(void* (*alloc)(size_t, void*), void (*release)(void*, void*), void* ctx, int seed)
{
    std::vector<std::pair<unsigned char*, size_t>> held;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (int i = 0; i < 4000; ++i)
    {
        state = state * 1103515245u + 12345u;
        if (held.size() < 64 && (state >> 16) % 3 != 0)
        {
            size_t n = 1 + (state >> 8) % 9000;
            auto* p = static_cast<unsigned char*>(alloc(n, ctx));
            ASSERT_NE(p, nullptr);
            std::memset(p, seed & 0xFF, n);
            held.emplace_back(p, n);
        }
        else if (!held.empty())
        {
            auto [p, n] = held.back();
            held.pop_back();
            for (size_t k = 0; k < n; k += 97)
                ASSERT_EQ(p[k], seed & 0xFF);
            ASSERT_EQ(p[n - 1], seed & 0xFF);
            release(p, ctx);
        }
    }
    for (auto [p, n] : held)
        release(p, ctx);
}

TEST(MemPool, ConcurrentAllocationAndFree)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            Churn, [](size_t n, void* c) { return static_cast<CMemManage*>(c)->Allocate(n); },
            [](void* p, void* c) { static_cast<CMemManage*>(c)->Free(p); }, &pool, t + 1);
    for (auto& th : threads)
        th.join();
    // Only chunks remain with the base allocator: every large block came back.
    EXPECT_EQ(base.liveBlocks(), pool.ChunkCount());
}

TEST(MemPool, AThreadsCachedBlocksGoBackWhenItEnds)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    const size_t perChunk = CMemManage::kChunkSize / 8192;
    ASSERT_LE(perChunk, CMemManage::CacheLimit(8192)); // all stay in the thread's cache
    std::thread([&]
                {
                    std::vector<void*> blocks;
                    for (size_t i = 0; i < perChunk; ++i)
                        blocks.push_back(pool.Allocate(5000));
                    for (void* p : blocks)
                        pool.Free(p);
                })
        .join();
    ASSERT_EQ(pool.ChunkCount(), 1u);
    // The ended thread's blocks serve this one: no second chunk.
    std::vector<void*> blocks;
    for (size_t i = 0; i < perChunk; ++i)
        blocks.push_back(pool.Allocate(5000));
    EXPECT_EQ(pool.ChunkCount(), 1u);
    for (void* p : blocks)
        pool.Free(p);
}

TEST(MemPool, AFullCacheSpillsToTheSharedLists)
{
    CountingBase base;
    CMemManage pool(&base);
    ASSERT_TRUE(pool.Init());
    // One thread frees more blocks than its cache holds; another, whose
    // cache is empty, finds the spilled ones on the list.
    const size_t count = 3 * CMemManage::CacheLimit(8192);
    std::vector<void*> blocks;
    for (size_t i = 0; i < count; ++i)
        blocks.push_back(pool.Allocate(5000));
    const size_t chunks = pool.ChunkCount();
    for (void* p : blocks)
        pool.Free(p);
    std::thread([&]
                {
                    std::vector<void*> mine;
                    for (size_t i = 0; i < count - CMemManage::CacheLimit(8192); ++i)
                        mine.push_back(pool.Allocate(5000));
                    for (void* p : mine)
                        pool.Free(p);
                })
        .join();
    EXPECT_EQ(pool.ChunkCount(), chunks);
}

TEST(MemPool, APoolInTheSamePlaceAsADestroyedOneStartsClean)
{
    // The thread's cache held blocks of the first pool's chunks, which its
    // destruction freed; the second pool must not hand them out.
    CountingBase base;
    alignas(CMemManage) unsigned char storage[sizeof(CMemManage)];
    for (int round = 0; round < 2; ++round)
    {
        auto* pool = new (storage) CMemManage(&base);
        ASSERT_TRUE(pool->Init());
        void* p = pool->Allocate(100);
        ASSERT_EQ(base.allocations.size(), size_t(round) + 1);
        const auto* chunk = static_cast<const char*>(base.allocations.back().block);
        EXPECT_GE(static_cast<const char*>(p), chunk) << round;
        EXPECT_LT(static_cast<const char*>(p), chunk + CMemManage::kChunkSize) << round;
        pool->Free(p);
        pool->~CMemManage();
    }
}

TEST(MemPool, ProcessPoolServesStrings)
{
    void* p = _qfxStringAlloc(14);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(SizeWord(p), 32u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 4u);
    _qfxStringFree(p);
    _qfxStringFree(nullptr);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            Churn, [](size_t n, void*) { return _qfxStringAlloc(n); },
            [](void* p, void*) { _qfxStringFree(p); }, nullptr, t + 11);
    for (auto& th : threads)
        th.join();
}

// Strings take the process pool's blocks from the thread's cache inline;
// what a thread holds there still goes back to the shared lists, when the
// cache is full and when the thread ends.
TEST(MemPool, ProcessPoolThreadCachesGoBackToItsLists)
{
    CMemManage& pool = CMemManage::Instance();
    const size_t bytes = 5000; // the 8192 class: eight blocks a chunk
    std::vector<void*> held;
    std::thread([&]
                {
                    // Past what the lists hold and through one fresh chunk
                    // (more than the cache keeps), then to the end of a
                    // second, so that the lists hold nothing of the class.
                    const size_t start = pool.ChunkCount();
                    while (pool.ChunkCount() < start + 2)
                        held.push_back(_qfxStringAlloc(bytes));
                    for (size_t i = 1; i < CMemManage::kChunkSize / 8192; ++i)
                        held.push_back(_qfxStringAlloc(bytes));
                    for (void* p : held)
                        _qfxStringFree(p);
                })
        .join();
    const size_t chunks = pool.ChunkCount();
    ASSERT_GT(held.size(), CMemManage::CacheLimit(8192));
    std::thread([&]
                {
                    std::vector<void*> mine;
                    for (size_t i = 0; i < held.size(); ++i)
                        mine.push_back(_qfxStringAlloc(bytes));
                    EXPECT_EQ(pool.ChunkCount(), chunks);
                    for (void* p : mine)
                        _qfxStringFree(p);
                })
        .join();
}

TEST(MemBaseFree, HandsTheCallersPositionToTheBaseAllocator)
{
    // The service the core library frees through, as this program finds it.
    auto* base = static_cast<ixmalloc*>(
        xservice::lookup("ixmalloc", "xkeel.dll", ixmalloc::buildDate, xservice::OnMissing::Fatal));
    ASSERT_NE(base, nullptr);
    const size_t live = base->liveBlocks();
    void* block = base->allocate(40, 0, __FILE__, __LINE__, "test");
    ASSERT_NE(block, nullptr);
    _qfxFree(block, "caller.cpp", 77, "Caller::drop");
    EXPECT_EQ(base->liveBlocks(), live);
    _qfxFree(nullptr, "caller.cpp", 78, "Caller::drop");

    // The position shows where the allocator reports the caller: a block it
    // never gave out (zeroed room in front, where its header would lie).
    alignas(16) char foreign[256] = {};
    TraceCapture trace;
    _qfxFree(foreign + 128, "caller.cpp", 79, "Caller::dropForeign");
    EXPECT_NE(trace.text.find("(from caller.cpp(79) Caller::dropForeign)"), std::string::npos) << trace.text;
    EXPECT_EQ(base->liveBlocks(), live);
}
} // namespace
