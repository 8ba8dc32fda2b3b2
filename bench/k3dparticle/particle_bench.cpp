// A particle system's frame on the null device: 100 particles every
// 0.01 s living 2 s, so 20,000 are alive once it has run for two seconds;
// each frame moves the clock by 16 ms (about 160 particles born and 160
// expired), then Update, and Render, which uploads the changed live set
// and draws it.
//
// - BM_FrameReplicated: vertex shader 2.0, every record copied onto the
//   four corners of its quad (80,000 records uploaded), one indexed draw
//   with 32-bit indices.
// - BM_FrameInstanced: vertex shader 3.0, 20,000 records uploaded, one
//   instanced draw.
// - BM_UpdateOnly: Update alone.
//
// Counter us_per_frame. No peer library does this work; the figures are
// tracked across changes. The null device's call log is emptied between
// frames, outside the timed part.
#include <benchmark/benchmark.h>

#include <chrono>

#include "d3d9layer.h"
#include "k3d_null_device.h"
#include "k3ddevice.h"
#include "k3dparticle.h"
#include "winapi.h"

namespace
{
using Clock = std::chrono::steady_clock;

using benchk3d::Bench;

// A built device whose adapter reports vertex shader model vs.
Bench MakeDevice(DWORD vs)
{
    return benchk3d::MakeNullDevice("k3dparticle_bench", vs);
}

REF<k3d::_Particle> Running(const Bench& b)
{
    REF<k3d::_Particle> p(new k3d::_Particle(b.device));
    p->SetShaderFile(nullptr);
    p->m_vInterval = {0.01f, 0, 0};
    p->m_vMaxCount = {100, 0, 0};
    p->m_EmitInfo.fLife = 2.0f;
    p->m_pEmitter = k3d::_ParticleEmitter::CreateEmitter(k3d::kEmitIdSphere);
    b.clock->now = 100000;
    p->InitObjects();
    // Two seconds of frames: the ring is full of the living.
    for (int i = 0; i < 130; ++i)
    {
        b.clock->now += 16;
        p->Update(1);
        p->Render(K3Matrix4::IDENTITY);
        D3D9NullClearLog(b.device->GetD3DDevice());
    }
    return p;
}

void Frame(benchmark::State& state, const Bench& b, bool draw)
{
    if (!b.device)
    {
        state.SkipWithError("no device");
        return;
    }
    REF<k3d::_Particle> p = Running(b);
    double ns = 0;
    int64_t frames = 0;
    uint64_t live = 0;
    for (auto _ : state)
    {
        b.clock->now += 16;
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(p->Update(1));
        if (draw)
            benchmark::DoNotOptimize(p->Render(K3Matrix4::IDENTITY));
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++frames;
        state.PauseTiming();
        live += p->LiveCount();
        D3D9NullClearLog(b.device->GetD3DDevice());
        state.ResumeTiming();
    }
    state.counters["us_per_frame"] = frames ? ns / 1000.0 / double(frames) : 0;
    state.counters["live"] = frames ? double(live) / double(frames) : 0;
}

const Bench& Replicated()
{
    static const Bench b = MakeDevice(0x200);
    return b;
}

const Bench& Instanced()
{
    static const Bench b = MakeDevice(0x300);
    return b;
}

void BM_FrameReplicated(benchmark::State& state)
{
    Frame(state, Replicated(), true);
}
BENCHMARK(BM_FrameReplicated)->Unit(benchmark::kMicrosecond);

void BM_FrameInstanced(benchmark::State& state)
{
    Frame(state, Instanced(), true);
}
BENCHMARK(BM_FrameInstanced)->Unit(benchmark::kMicrosecond);

void BM_UpdateOnly(benchmark::State& state)
{
    Frame(state, Replicated(), false);
}
BENCHMARK(BM_UpdateOnly)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
