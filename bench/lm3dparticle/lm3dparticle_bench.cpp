// The per-frame work of 500 particle objects on the null device: each
// frame the device clock moves 16 ms, then every object's update (matrices,
// the system advanced with emission) and OnRender (the distance, the
// shader copied into the model, PipeRender into the device's pipe). The
// systems are small: two particles every 50 ms living half a second, about
// 20 alive each.
//
// The peer is the engine alone on the same file: 500 particle models, each
// given its matrix, advanced and queued (SetMatrix, Update, PipeRender) in
// the same iterations (paired.h). Both pipes are emptied at the start of
// their own frame. Counters: ours_us_per_object (tracked across changes)
// and ours_over_engine (the time ratio; what the script object adds).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dparticle.h"
#include "k3dparticlemodel.h"
#include "k3dpipe.h"
#include "k3dresmgr.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "lm3dparticle.h"
#include "paired.h"
#include "qfxfile.h"
#include "winwindow.h"
#include "xbcfile.h"

namespace
{
constexpr int kObjects = 500;

class FrameClock : public k3d::SeriesTimer
{
public:
    uint64_t GetTime() override { return now; }
    uint64_t now = 10000;
};

std::string WriteSystem()
{
    struct V3
    {
        float x, y, z;
    };
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lm3dparticle_bench_" + std::to_string(getpid()) + ".k3p"))
            .string();
    XbcFileWrite w;
    w.SetMagic(k3d::kParticleMagic);
    w.SetValueI64("EmitId", int64_t(k3d::kEmitIdPoint));
    w.AddNode("Emitter");
    w.SetValueF("ei.fLife", 0.5f);
    w.SetValueData("ei.vEstimateSize", V3{1, 1, 1});
    w.SetValueData("Interval", V3{0.05f, 0, 0});
    w.SetValueF("EmitterLife", -1);
    w.SetValueData("MaxCount", V3{2, 0, 0});
    w.SetValueS("ShaderFile", qfx_singlebyte::XString("particle.fx"));
    VFile file;
    if (file.Open(path.c_str(), 0x1001))
    {
        w.Save(file);
        file.Close();
    }
    return path;
}

struct Device
{
    Device()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3dparticle_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "lm3dparticle_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                                 nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        device->BuildDevice();
        clock = new FrameClock();
        device->set_MgrTimer(clock);
        clock->Release();
        camera = REF<k3d::_Camera>(k3d::_HlpCreateCamera(device.get()));
        camera->SetPosFrontUp(D3DXVECTOR3(0, 0, -60), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0), 1.0f, 1);
        device->GetStateMachine()->set_Camera(camera.get());
        ours = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(device.get()));
        engine = REF<k3d::_RenderPipe>(new k3d::_RenderPipe(device.get()));
        // The objects make their models on the process's 3D device.
        LM3D_Device::sm_pDevice = device.get();
    }
    ~Device()
    {
        LM3D_Device::sm_pDevice = nullptr;
        device->GetStateMachine()->set_RenderPipe(nullptr);
        device->GetStateMachine()->set_Camera(nullptr);
        device->set_MgrTimer(nullptr);
        ours = nullptr;
        engine = nullptr;
        camera = nullptr;
        device = nullptr;
        DestroyWindow(window);
    }
    HWND window;
    REF<k3d::_Device> device;
    FrameClock* clock = nullptr; // the device holds it
    REF<k3d::_Camera> camera;
    REF<k3d::_RenderPipe> ours, engine;
};

K3Matrix4 Place(int i)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m._41 = float(i % 25) * 2.0f - 25.0f;
    m._42 = float(i / 25) * 2.0f - 20.0f;
    return m;
}

void BM_ParticleObjectsFrame(benchmark::State& state)
{
    Device d;
    const std::string file = WriteSystem();
    std::vector<script::VREFT<LM3D_Particle>> objects;
    std::vector<REF<k3d::_ParticleModel>> models;
    std::vector<K3Matrix4> places;
    for (int i = 0; i < kObjects; ++i)
    {
        objects.emplace_back(new LM3D_Particle());
        objects[i]->setVisible(true);
        objects[i]->set_Matrix(Place(i));
        objects[i]->setSrc(file.c_str());
        places.push_back(Place(i));
        // The same file the same way: through the RAM cache's factory.
        REF<VRes2Memory> res(d.device->GetMgrRAMObj()->get_ResFactory()->CreateRes(file.c_str(), 1));
        REF<XbcFile> doc(new XbcFile());
        models.emplace_back(new k3d::_ParticleModel(d.device.get()));
        if (!res || !doc->Load(res.get()) || !models[i]->Load(doc.get()))
        {
            state.SkipWithError("the particle file did not load");
            return;
        }
    }
    k3d::_LightList lights;
    k3d::_RenderArgument arg;
    k3d::_StateMachine* states = d.device->GetStateMachine();
    benchpaired::Paired(
        state, "ours", "engine",
        [&]
        {
            d.clock->now += 16;
            d.ours->Reset();
            states->set_RenderPipe(d.ours.get());
            for (auto& p : objects)
            {
                p->update();
                p->OnRender(d.device.get(), 8, 0, lights);
            }
        },
        [&]
        {
            d.engine->Reset();
            states->set_RenderPipe(d.engine.get());
            for (int i = 0; i < kObjects; ++i)
            {
                k3d::_Particle& system = models[i]->m_Model;
                system.SetMatrix(places[i]);
                system.Update(1);
                models[i]->PipeRender(d.device.get(), places[i], arg);
            }
        });
    state.counters["ours_us_per_object"] = state.counters["ours_ns"] / kObjects / 1000.0;
    state.counters["engine_us_per_object"] = state.counters["engine_ns"] / kObjects / 1000.0;
    uint32_t live = 0;
    for (auto& p : objects)
        live += p->get_Model()->m_Model.LiveCount();
    state.counters["live_per_object"] = double(live) / kObjects;
    state.counters["queued_ours"] = double(d.ours->GetAtoms().size());
    state.counters["queued_engine"] = double(d.engine->GetAtoms().size());
    objects.clear();
    models.clear();
    std::remove(file.c_str());
}
BENCHMARK(BM_ParticleObjectsFrame)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
