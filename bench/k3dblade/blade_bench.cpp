// A weapon trail on the null device: 10,000 raw samples of a blade
// swinging round a circle of radius 2 at 0.4 units per sample, pushed into
// a strip with maxDistance 0.01 (so every sample is subdivided, 40 pairs
// and more, the cap of 128 never reached), the clock moving 16 ms per
// sample with the default life of 500 ms, and the strip rendered after
// every sample (expiry, u along the strip, one draw from user memory).
//
// - BM_PushAndRender: PushP4 and Render per sample.
// - BM_PushOnly: PushP4 alone (the strip's vertices are dropped every 32
//   samples outside the timed part, as the expiry would).
//
// Counters ns_per_sample and pairs (the pairs drawn per sample, on
// average). No peer library does this work; the figures are tracked
// across changes. The null device's call log is emptied outside the timed
// part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "d3d9layer.h"
#include "k3d_null_device.h"
#include "k3dbladestrip.h"
#include "k3ddevice.h"
#include "winapi.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kSamples = 10000;

using benchk3d::Bench;

const Bench& Device()
{
    static const Bench b = benchk3d::MakeNullDevice("k3dblade_bench");
    return b;
}

void Run(benchmark::State& state, bool render)
{
    const Bench& b = Device();
    if (!b.device)
    {
        state.SkipWithError("no device");
        return;
    }
    double ns = 0;
    int64_t samples = 0;
    uint64_t pairs = 0;
    for (auto _ : state)
    {
        REF<k3d::_BladeStrip> strip(new k3d::_BladeStrip(b.device));
        k3d::_BladeStripImpl& impl = strip->impl;
        impl.maxDistance = 0.01f;
        b.clock->now = 100000;
        for (int i = 0; i < kSamples; ++i)
        {
            const float a = float(i) * 0.2f;
            const K3Vector3 base(std::cos(a) * 0.5f, 1.0f, std::sin(a) * 0.5f);
            const K3Vector3 tip(std::cos(a) * 2.0f, 1.0f, std::sin(a) * 2.0f);
            b.clock->now += 16;
            const auto t0 = Clock::now();
            impl.PushP4(base, tip);
            if (render)
                benchmark::DoNotOptimize(impl.Render(K3Matrix4::IDENTITY, 0xFFFFFFFFu, 0));
            ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
            pairs += impl.vertices.size() / 2;
            if (!render && i % 32 == 31)
                impl.vertices.clear();
            if (i % 256 == 255)
                D3D9NullClearLog(b.device->GetD3DDevice());
        }
        samples += kSamples;
        D3D9NullClearLog(b.device->GetD3DDevice());
    }
    state.counters["ns_per_sample"] = samples ? ns / double(samples) : 0;
    state.counters["pairs"] = samples ? double(pairs) / double(samples) : 0;
}

void BM_PushAndRender(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_PushAndRender)->Unit(benchmark::kMillisecond);

void BM_PushOnly(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_PushOnly)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
