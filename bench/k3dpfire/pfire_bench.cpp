// The particle fire of 16,384 particles with the default settings (a line
// emitter, lives of 1 to 1.5 s, a step of 20 ms), on the null device:
//
// - BM_LoopFire: one LoopFire per iteration, the simulation time moved by
//   one interval before it (so about 1.6 % of the particles are reborn per
//   step, as in a running fire).
// - BM_RenderFrame: one Render per iteration with the device clock moved
//   by one interval: the step, the upload of 20 bytes per particle into the
//   instance buffer and the instanced draw.
//
// Counter ns_per_particle. No peer library does this work; the figures are
// tracked across changes. The null device's call log is emptied outside
// the timed part.
#include <benchmark/benchmark.h>

#include <chrono>

#include "d3d9layer.h"
#include "k3d_null_device.h"
#include "k3ddevice.h"
#include "k3dparticlefire.h"
#include "winapi.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr float kParticles = 16384.0f;

using benchk3d::Bench;

const Bench& Device()
{
    static const Bench b = benchk3d::MakeNullDevice("k3dpfire_bench");
    return b;
}

void BM_LoopFire(benchmark::State& state)
{
    const Bench& b = Device();
    if (!b.device)
    {
        state.SkipWithError("no device");
        return;
    }
    b.clock->now = 100000;
    k3d::_ParticleFire fire(b.device);
    fire.m_vCount = K3Vector3(kParticles, 0, 0);
    fire.InitObjects();
    double ns = 0;
    int64_t steps = 0;
    for (auto _ : state)
    {
        fire.m_fSimTime += fire.m_fInterval;
        const auto t0 = Clock::now();
        fire.LoopFire();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++steps;
        benchmark::DoNotOptimize(fire.m_Particles.data());
    }
    state.counters["ns_per_particle"] = steps ? ns / (double(steps) * kParticles) : 0;
}
BENCHMARK(BM_LoopFire)->Unit(benchmark::kMicrosecond);

void BM_RenderFrame(benchmark::State& state)
{
    const Bench& b = Device();
    if (!b.device)
    {
        state.SkipWithError("no device");
        return;
    }
    b.clock->now = 100000;
    k3d::_ParticleFire fire(b.device);
    fire.m_vCount = K3Vector3(kParticles, 0, 0);
    fire.InitObjects();
    double ns = 0;
    int64_t frames = 0;
    for (auto _ : state)
    {
        b.clock->now += 20;
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(fire.Render(K3Vector3(0, 0, 0)));
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++frames;
        if (frames % 256 == 0)
            D3D9NullClearLog(b.device->GetD3DDevice());
    }
    D3D9NullClearLog(b.device->GetD3DDevice());
    state.counters["ns_per_particle"] = frames ? ns / (double(frames) * kParticles) : 0;
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
