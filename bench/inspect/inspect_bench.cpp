// One frame of the debug-drawing service on the null device, as the game
// runs it: the drawing item's update, 20,000 DrawLine calls through
// InspectKit::GetInstance, and the item's render (its one line-list draw).
// The item is the plug-in's own, made by its script name "inspectkit".
//
// Reports frame_us (the whole frame) and, measured in the same iterations,
// device_us: the null device's own part, a bare draw of the same 20,000
// lines (it copies every drawn vertex into its call log), so that
// frame_us - device_us is the service's. No peer library does this work;
// the figure is tracked across changes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "d3d9layer.h"
#include "inspectkit.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "lm3dmovable.h"
#include "scrivoobject.h"
#include "winwindow.h"

namespace
{
constexpr int kLines = 20000;

struct Device
{
    Device()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "inspect_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "inspect_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                 nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        device->BuildDevice();
        camera = REF<k3d::_Camera>(k3d::_HlpCreateCamera(device.get()));
        device->GetStateMachine()->set_Camera(camera.get());
    }
    ~Device()
    {
        device->GetStateMachine()->set_Camera(nullptr);
        camera = nullptr;
        device = nullptr;
        DestroyWindow(window);
    }
    HWND window;
    REF<k3d::_Device> device;
    REF<k3d::_Camera> camera;
};

void BM_DebugDrawFrame(benchmark::State& state)
{
    Device d;
    script::VREFT<script::ScrivoObject> made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "inspectkit", nullptr));
    auto* kit = dynamic_cast<LM3D_Movable*>(made.get());
    if (!kit)
    {
        state.SkipWithError("no \"inspectkit\" class: InspectKit.lpl not loaded");
        return;
    }
    kit->setVisible(true);
    kit->OnCreated();
    InspectKit* service = InspectKit::GetInstance();
    if (!service)
    {
        state.SkipWithError("the item did not become the service");
        return;
    }
    std::vector<D3DXVECTOR3> from(kLines), to(kLines);
    for (int i = 0; i < kLines; ++i)
    {
        from[i] = D3DXVECTOR3(float(i % 200), 0, float(i / 200));
        to[i] = from[i] + D3DXVECTOR3(0, 1, 0);
    }
    struct Vertex
    {
        float x, y, z;
        uint32_t c;
    };
    const std::vector<Vertex> bare(size_t(kLines) * 2, Vertex{0, 0, 0, 0xFFFFFFFFu});
    k3d::_LightList lights;
    IDirect3DDevice9* d3d = d.device->GetD3DDevice();

    using Clock = std::chrono::steady_clock;
    double frameNs = 0, deviceNs = 0;
    unsigned long tick = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        kit->OnUpdate(++tick);
        for (int i = 0; i < kLines; ++i)
            service->DrawLine(from[i], to[i], 0xFF00FF00u);
        benchmark::DoNotOptimize(kit->OnRender(d.device.get(), 2, 0, lights));
        D3D9NullClearLog(d3d);
        const auto t1 = Clock::now();
        d.device->DrawPrimitiveUP(D3DPT_LINELIST, kLines, bare.data(), sizeof(Vertex));
        D3D9NullClearLog(d3d);
        const auto t2 = Clock::now();
        frameNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        deviceNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["frame_us"] = frameNs / n / 1000;
    state.counters["device_us"] = deviceNs / n / 1000;
    state.counters["service_us"] = (frameNs - deviceNs) / n / 1000;
    kit->del();
}
BENCHMARK(BM_DebugDrawFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
