// 20 render states per draw for 10,000 draws on the null device: through
// the engine's render-state block (Set each state, then the draw rule's
// Apply, which sends what changed and restores what the previous draw set
// and this one did not), against the same 20 SetRenderState calls made
// straight on the device. Two workloads: every draw sets the same values
// (a batch of one material: the block sends them once), and consecutive
// draws alternate between two value sets (everything changes every draw).
// Counters: statemgr_ns, direct_ns per 10,000 draws and
// statemgr_over_direct.
#include <benchmark/benchmark.h>

#include "d3d9layer.h"
#include "null_d3d9.h"
#include "k3dprofile.h"
#include "k3dstate.h"
#include "paired.h"

namespace
{
constexpr int kDraws = 10000;
constexpr int kStates = 20;

const D3DRENDERSTATETYPE kTypes[kStates] = {
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,      D3DRS_DESTBLEND,        D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAREF,         D3DRS_ALPHAFUNC,     D3DRS_ZWRITEENABLE,     D3DRS_ZFUNC,
    D3DRS_CULLMODE,         D3DRS_FOGENABLE,     D3DRS_LIGHTING,         D3DRS_TEXTUREFACTOR,
    D3DRS_STENCILENABLE,    D3DRS_STENCILFUNC,   D3DRS_STENCILREF,       D3DRS_COLORWRITEENABLE,
    D3DRS_BLENDOP,          D3DRS_SPECULARENABLE, D3DRS_NORMALIZENORMALS, D3DRS_DEPTHBIAS,
};

HWND BenchWindow()
{
    return reinterpret_cast<HWND>(uintptr_t(0xBE5C));
}

IDirect3DDevice9* NullDevice()
{
    return benchd3d9::NullDevice(BenchWindow(), 800, 600);
}

// The value of state i at draw n: fixed, or alternating with the draw.
DWORD Value(int i, int draw, bool alternate)
{
    return DWORD(i % 3) + (alternate ? DWORD(draw & 1) * 7 : 0);
}

void Run(benchmark::State& state, bool alternate)
{
    IDirect3DDevice9* device = NullDevice();
    if (!device)
    {
        state.SkipWithError("no null device");
        return;
    }
    REF<k3d::_StateMgr> states(new k3d::_StateMgr);
    k3d::_Profile profile;
    states->Init(&profile, device);
    benchpaired::Paired(
        state, "statemgr", "direct",
        [&]
        {
            for (int draw = 0; draw < kDraws; ++draw)
            {
                for (int i = 0; i < kStates; ++i)
                    states->m_RenderState.Set(kTypes[i], Value(i, draw, alternate));
                benchmark::DoNotOptimize(states->BeforeDraw(device, 2));
            }
        },
        [&]
        {
            for (int draw = 0; draw < kDraws; ++draw)
                for (int i = 0; i < kStates; ++i)
                    device->SetRenderState(kTypes[i], Value(i, draw, alternate));
        });
    states = nullptr;
    device->Release();
}

void BM_SameStatesEveryDraw(benchmark::State& state)
{
    Run(state, false);
}
BENCHMARK(BM_SameStatesEveryDraw)->Unit(benchmark::kMillisecond);

void BM_AlternatingStates(benchmark::State& state)
{
    Run(state, true);
}
BENCHMARK(BM_AlternatingStates)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
