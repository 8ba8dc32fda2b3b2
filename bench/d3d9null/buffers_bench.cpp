// The null device's buffers: a frame's worth of default-pool vertex and index
// buffers made and released, oldest first, at growing counts. The null
// device keeps its default-pool objects for Reset; what each buffer costs
// must not grow with how many there are. Reports per_buffer_ns and, for the
// largest count, its per-buffer time over the smallest's (near 1 when the
// cost is flat).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "d3d9layer.h"
#include "null_d3d9.h"

namespace
{
HWND BenchWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0xBE5D));
}

IDirect3DDevice9* NullDevice()
{
    return benchd3d9::NullDevice(BenchWindow(), 320, 240);
}

constexpr int kSmallest = 1000;
constexpr int kLargest = 32000;
double g_smallestPerBuffer = 0;

void BM_MakeAndReleaseBuffers(benchmark::State& state)
{
    IDirect3DDevice9* device = NullDevice();
    if (!device)
    {
        state.SkipWithError("no null device");
        return;
    }
    const int count = int(state.range(0));
    std::vector<IUnknown*> made(size_t(count), nullptr);
    double ns = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
        {
            if (i % 2 == 0)
            {
                IDirect3DVertexBuffer9* vb = nullptr;
                device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &vb, nullptr);
                made[size_t(i)] = vb;
            }
            else
            {
                IDirect3DIndexBuffer9* ib = nullptr;
                device->CreateIndexBuffer(64, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib,
                                          nullptr);
                made[size_t(i)] = ib;
            }
        }
        for (IUnknown*& buffer : made)
        {
            if (buffer)
                buffer->Release();
            buffer = nullptr;
        }
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    const double perBuffer = ns / double(state.iterations()) / count;
    state.counters["per_buffer_ns"] = perBuffer;
    if (count == kSmallest)
        g_smallestPerBuffer = perBuffer;
    if (count == kLargest && g_smallestPerBuffer > 0)
        state.counters["largest_over_smallest"] = perBuffer / g_smallestPerBuffer;
    state.SetComplexityN(count);
    device->Release();
}
BENCHMARK(BM_MakeAndReleaseBuffers)
    ->RangeMultiplier(4)
    ->Range(kSmallest, kLargest)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
} // namespace

BENCHMARK_MAIN();
