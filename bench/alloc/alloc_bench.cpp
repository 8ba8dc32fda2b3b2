// The string pool (CMemManage over a plain malloc base allocator) against
// glibc malloc/free on the allocation pattern of strings: mostly short
// buffers of 8 to 2000 bytes, a window of live strings replaced one by one
// (assignment and concatenation take a new buffer and free the old), and
// bursts of temporaries freed in reverse order.
//
// BM_PoolVsMalloc runs both on the same operation sequence in each
// iteration and reports pool_over_malloc (time ratio: below 1 means the
// pool is faster); with 4 threads every thread runs the sequence on the one
// shared pool, and the times are the threads' averages.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "ixmalloc.h"
#include "mem/memmanage.h"

namespace
{
class MallocBase final : public ixmalloc
{
public:
    void* allocate(size_t size, int, const char*, int, const char*) override { return std::malloc(size); }
    void free(void* block, const char*, int, const char*) override { std::free(block); }
    void* reallocate(void* block, size_t size, int, const char*, int, const char*) override
    {
        return std::realloc(block, size);
    }
    uint64_t handleOf(void* block) override { return reinterpret_cast<uintptr_t>(block); }
    void* blockOf(uint64_t handle) override { return reinterpret_cast<void*>(handle); }
    ixmem* createMem(const char*, int, const char*, size_t, uint16_t) override { return nullptr; }
    size_t blockSize(void*) override { return 0; }
    size_t liveBlocks() override { return 0; }
    size_t liveBytes() override { return 0; }
    size_t reportLeaks() override { return 0; }
};

struct Op
{
    uint32_t slot;
    uint32_t size; // 0: free the slot only
};

constexpr size_t kSlots = 4096;

// A fixed operation sequence, the same for every allocator.
const std::vector<Op>& Workload()
{
    static const std::vector<Op> ops = []
    {
        std::vector<Op> v;
        uint32_t state = 12345;
        auto next = [&]
        {
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        // Sizes skew short as string lengths do: most under 64 bytes.
        auto size = [&]() -> uint32_t
        {
            uint32_t r = next() % 100;
            if (r < 60)
                return 8 + next() % 56;
            if (r < 90)
                return 64 + next() % 192;
            return 256 + next() % 1745;
        };
        for (int i = 0; i < 200000; ++i)
        {
            if (next() % 16 == 0)
            {
                // Temporaries: built, then released in reverse order.
                const uint32_t n = 2 + next() % 6;
                const uint32_t base = next() % (kSlots - 8);
                for (uint32_t k = 0; k < n; ++k)
                    v.push_back({base + k, size()});
                for (uint32_t k = n; k-- > 0;)
                    v.push_back({base + k, 0});
            }
            else
                v.push_back({static_cast<uint32_t>(next() % kSlots), size()});
        }
        return v;
    }();
    return ops;
}

template <class Alloc, class Free> void RunWorkload(Alloc alloc, Free release)
{
    static thread_local std::vector<void*> slots(kSlots, nullptr);
    for (const Op& op : Workload())
    {
        void*& s = slots[op.slot];
        if (s)
            release(s);
        s = op.size ? alloc(op.size) : nullptr;
        if (s)
            static_cast<char*>(s)[0] = 1;
    }
    for (void*& s : slots)
    {
        if (s)
            release(s);
        s = nullptr;
    }
}

CMemManage& Pool()
{
    static MallocBase base;
    static CMemManage pool(&base);
    static const bool ready = pool.Init();
    (void)ready;
    return pool;
}

void RunPool()
{
    CMemManage& pool = Pool();
    RunWorkload([&](size_t n) { return pool.Allocate(n); }, [&](void* p) { pool.Free(p); });
}

void RunMalloc()
{
    RunWorkload([](size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

void BM_Pool(benchmark::State& state)
{
    for (auto _ : state)
        RunPool();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Workload().size()));
}
BENCHMARK(BM_Pool)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4);

void BM_Malloc(benchmark::State& state)
{
    for (auto _ : state)
        RunMalloc();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(Workload().size()));
}
BENCHMARK(BM_Malloc)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4);

// Seconds on the monotonic clock (<chrono> does not build with the GBK
// execution character set).
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_PoolVsMalloc(benchmark::State& state)
{
    double poolSeconds = 0, mallocSeconds = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        RunPool();
        const double t1 = Now();
        RunMalloc();
        const double t2 = Now();
        poolSeconds += t1 - t0;
        mallocSeconds += t2 - t1;
    }
    const double ops = static_cast<double>(state.iterations()) * static_cast<double>(Workload().size());
    using benchmark::Counter;
    state.counters["pool_ns_per_op"] = Counter(poolSeconds * 1e9 / ops, Counter::kAvgThreads);
    state.counters["malloc_ns_per_op"] = Counter(mallocSeconds * 1e9 / ops, Counter::kAvgThreads);
    state.counters["pool_over_malloc"] =
        Counter(mallocSeconds > 0 ? poolSeconds / mallocSeconds : 0, Counter::kAvgThreads);
}
BENCHMARK(BM_PoolVsMalloc)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4);
} // namespace

BENCHMARK_MAIN();
