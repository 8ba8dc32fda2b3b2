// The automatic variables and the effect manager on the null device, per
// call:
// - TechniqueStart: Begin and End of a technique whose start fills 20 bound
//   variables (world, view and projection products, camera, material, fog,
//   four directional and four point lights as structures, a 60-bone palette
//   sent through an index array, time, texture stage 0 ...);
// - BoundVariables: the same 20 variables evaluated alone;
// - GetServerHit: the effect manager's request for a variant it has, with
//   two lights enabled.
// No peer library does this work: Google Benchmark's time per iteration is
// the time per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "autovarfixture.h"
#include "d3d9layer.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dshadermgr.h"
#include "k3dtechnique.h"
#include "winapi.h"

namespace
{
struct Scene
{
    Scene()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "k3dautovar_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "k3dautovar_bench", "", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                                 nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        built = device->BuildDevice() == 1;
        if (!built)
            return;
        camera = REF<k3d::_Camera>(new k3d::_Camera(device));
        camera->SetPosLookAtUp({0, 2, -5}, {0, 0, 0}, {0, 1, 0}, 1);
        device->set_Camera(camera);
        projection = REF<k3d::_EyeProjInfo>(new k3d::_EyeProjInfo(device));
        projection->MakePerspective(1.0f, 800, 600, 0.5f, 100);
        device->set_EyeProject(projection);
        k3d::_LightMgr& lights = device->GetLightMgr();
        for (int i = 0; i < 8; ++i)
        {
            D3DLIGHT9 l{};
            l.Type = i % 2 ? D3DLIGHT_POINT : D3DLIGHT_DIRECTIONAL;
            l.Direction = {0, -1, 1};
            l.Range = 50;
            lights.AddLight(l);
        }
        lights.Update();
        bones.assign(60, D3DXMATRIX(K3Matrix4::IDENTITY));
        for (uint32_t i = 0; i < 60; ++i)
            palette.push_back(59 - i);
        device->set_BonePalette(60, bones.data(), 60, palette.data(), nullptr);
        shader = REF<k3d::_Shader>(new k3d::_Shader(device));
        shader->m_nSourceKind = k3d::_Shader::SOURCE_MEMORY;
        shader->m_strSource = k3dtest::kTwentyVariables;
        shader->RestoreObjects();
        technique = shader->get_Technique(0);
        built = technique && technique->m_UsedVariable.m_Vars.size() == 20;
    }
    ~Scene()
    {
        shader = nullptr;
        if (device)
        {
            device->set_Camera(nullptr);
            device->set_EyeProject(nullptr);
        }
        device = nullptr;
        DestroyWindow(window);
    }
    HWND window = nullptr;
    REF<k3d::_Device> device;
    REF<k3d::_Camera> camera;
    REF<k3d::_EyeProjInfo> projection;
    std::vector<D3DXMATRIX> bones;
    std::vector<uint32_t> palette;
    REF<k3d::_Shader> shader;
    k3d::_Technique* technique = nullptr;
    bool built = false;
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void TechniqueStart(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.built)
    {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s.technique->Begin(s.device));
        s.technique->End(s.device);
    }
}
BENCHMARK(TechniqueStart);

void BoundVariables(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.built)
    {
        state.SkipWithError("no device");
        return;
    }
    for (auto _ : state)
        s.technique->m_UsedVariable.Apply(s.device, s.shader->m_pEffect);
}
BENCHMARK(BoundVariables);

void GetServerHit(benchmark::State& state)
{
    Scene& s = TheScene();
    k3d::_ShaderMgr* mgr = s.built ? s.device->GetShaderMgr() : nullptr;
    k3d::_Shader* first = mgr ? mgr->GetServer(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_NONE, 60,
                                               s.device->m_dwDefaultFx, 0)
                              : nullptr;
    if (!first)
    {
        state.SkipWithError("no effect manager");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(
            mgr->GetServer(k3d::MODEL_TYPE_HARDWARE_SKIN, k3d::MODEL_FLAG_NONE, 60, s.device->m_dwDefaultFx, 0));
}
BENCHMARK(GetServerHit);
} // namespace

BENCHMARK_MAIN();
