// The instanced grass mesh's hot paths on the null device, each on 10,000
// star-blade instances:
//
// - BM_RenderHardware / BM_RenderShader: Render of all instances on a
//   device with vertex shader 3.0 (one instanced draw) and with 2.0 and
//   256 constants (84 batches of 120 with their constant arrays); the
//   device data is built before timing. Counter us_per_call.
// - BM_AddInstance: 10,000 AddInstance calls on an empty mesh (hardware
//   path, no device data yet, as a loader fills a mesh). Counter
//   ns_per_call.
// - BM_RandomPosition: one shuffle of the 10,000 instances. Counter
//   us_per_call.
// - BM_PickAsSphere: the nearest instance a line meets, over 10,000
//   instances. Counter us_per_call.
//
// No peer library draws instanced grass; the figures are times per call.
// The null device's call log is emptied between iterations, outside the
// timed part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "model/grassmesh.h"
#include "winapi.h"

namespace
{
using k3d::_GrassData;
using k3d::_GrassMesh;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kInstances = 10000;

// A built device whose adapter reports vertex shader model vs.
k3d::_Device* MakeDevice(DWORD vs)
{
    D3D9SetBackend(D3D9_BACKEND_NULL);
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    adapters.adapters[0].caps.VertexShaderVersion = 0xFFFE0000u | vs;
    adapters.adapters[0].caps.MaxVertexShaderConst = 256;
    D3D9NullSetAdapters(adapters);
    static const bool registered = []
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "k3dgrass_bench";
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    HWND window =
        CreateWindowExA(0, "k3dgrass_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    auto* device = new k3d::_Device(window);
    device->Initialize();
    return device->BuildDevice() == 1 ? device : nullptr;
}

k3d::_Device* Hardware()
{
    static k3d::_Device* device = MakeDevice(0x300);
    return device;
}

k3d::_Device* Shader()
{
    static k3d::_Device* device = MakeDevice(0x200);
    return device;
}

// The picking operations, opened.
class Field : public _GrassMesh
{
public:
    explicit Field(k3d::_Device* device) : _GrassMesh(device)
    {
        REF<_GrassData> blade(new _GrassData(device));
        blade->InitObjects(0.5f, 1.0f);
        InitObjects(0, blade.get());
    }
    void Fill()
    {
        std::srand(3);
        for (uint32_t i = 0; i < kInstances; ++i)
            AddInstance(InstanceVertex{float(i % 100), 0.0f, float(i / 100), uint8_t(std::rand()), 255,
                                       uint8_t(std::rand()), 64});
    }
    using _GrassMesh::PickAsSphere;
};

void Render(benchmark::State& state, k3d::_Device* device)
{
    if (!device)
    {
        state.SkipWithError("no device");
        return;
    }
    Field field(device);
    field.Fill();
    field.RestoreObjects();
    double ns = 0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(field.Render(0, kInstances));
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++calls;
        D3D9NullClearLog(device->GetD3DDevice());
    }
    state.counters["us_per_call"] = calls ? ns / 1000.0 / double(calls) : 0;
}

void BM_RenderHardware(benchmark::State& state)
{
    Render(state, Hardware());
}
BENCHMARK(BM_RenderHardware)->Unit(benchmark::kMicrosecond);

void BM_RenderShader(benchmark::State& state)
{
    Render(state, Shader());
}
BENCHMARK(BM_RenderShader)->Unit(benchmark::kMicrosecond);

void BM_AddInstance(benchmark::State& state)
{
    double ns = 0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Field field(Hardware());
        state.ResumeTiming();
        const auto t0 = Clock::now();
        field.Fill();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        calls += kInstances;
        benchmark::DoNotOptimize(field.GetInstanceCount());
    }
    state.counters["ns_per_call"] = calls ? ns / double(calls) : 0;
}
BENCHMARK(BM_AddInstance)->Unit(benchmark::kMicrosecond);

void BM_RandomPosition(benchmark::State& state)
{
    Field field(Hardware());
    field.Fill();
    double ns = 0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        field.RandomPosition();
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++calls;
    }
    state.counters["us_per_call"] = calls ? ns / 1000.0 / double(calls) : 0;
}
BENCHMARK(BM_RandomPosition)->Unit(benchmark::kMicrosecond);

void BM_PickAsSphere(benchmark::State& state)
{
    Field field(Hardware());
    field.Fill();
    // Down onto the middle of the field.
    const K3Line3 line{K3Vector3(50.2f, 10.0f, 50.3f), K3Vector3(0.0f, -1.0f, 0.0f)};
    double ns = 0;
    int64_t calls = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(field.PickAsSphere(line, field.instances));
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        ++calls;
    }
    state.counters["us_per_call"] = calls ? ns / 1000.0 / double(calls) : 0;
}
BENCHMARK(BM_PickAsSphere)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
