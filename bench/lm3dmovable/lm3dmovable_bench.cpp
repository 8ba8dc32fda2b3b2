// The movable's lazy world matrix and the render-able's per-pass light
// selection against the same math written with glm, per object, in the same
// iterations (paired.h).
//
// BM_LinkChain: 8 movables, each linked to the one before; every world
// matrix is invalidated and the last one asked, so the chain composes from
// the root down (world = local x parent, the world box from the local box,
// the inverse world matrix). The glm side composes the same 8 matrices,
// transforms the same box corners and inverts. Reported per object.
//
// BM_LightSelection: the render-able's OnRender with 16 lights (distance to
// the eye, the fade, the box overlap of each light, the shadow range); the
// glm side computes the distance, fade and the 16 overlaps into a reused
// list. Reports ours_over_glm (time ratio; aim <= 1.5).
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "k3deye.h"
#include "k3dstate.h"
#include "lm3ddev.h"
#include "lm3dmovable.h"
#include "lm3drenderable.h"
#include "paired.h"
#include "winwindow.h"

namespace
{
constexpr int kChain = 8;
constexpr int kLights = 16;

K3Matrix4 Local(int i)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    D3DXMatrixRotationY(&m, 0.1f * float(i + 1));
    m._41 = float(i);
    m._42 = 0.5f;
    return m;
}

// A movable with a box of its own, as drawable objects have.
class BoxMovable : public LM3D_Movable
{
public:
    const K3RadiusBox3& get_BoundBox() const override { return K3RadiusBox3::IDENTITY; }
};

struct GlmChain
{
    std::array<glm::mat4, kChain> local, world, inverse;
    std::array<glm::vec3, kChain> boxMin, boxMax;

    void Compose()
    {
        glm::mat4 parent(1.0f);
        for (int i = 0; i < kChain; ++i)
        {
            // Row-vector local x parent is glm's parent * local.
            world[i] = parent * local[i];
            glm::vec3 lo(1e30f), hi(-1e30f);
            for (int c = 0; c < 8; ++c)
            {
                const glm::vec4 p(c & 4 ? 0.5f : -0.5f, c & 2 ? 0.5f : -0.5f, c & 1 ? 0.5f : -0.5f, 1.0f);
                const glm::vec4 w = world[i] * p;
                const glm::vec3 v = glm::vec3(w) / w.w;
                lo = glm::min(lo, v);
                hi = glm::max(hi, v);
            }
            boxMin[i] = lo;
            boxMax[i] = hi;
            inverse[i] = glm::inverse(world[i]);
            parent = world[i];
        }
        benchmark::DoNotOptimize(inverse.data());
    }
};

void BM_LinkChain(benchmark::State& state)
{
    std::vector<script::VREFT<LM3D_Movable>> chain;
    GlmChain peer;
    for (int i = 0; i < kChain; ++i)
    {
        chain.emplace_back(new BoxMovable());
        chain[i]->set_Matrix(Local(i));
        if (i > 0)
            chain[i]->set_Link(new LM3D_ModelLink_Movable(chain[i - 1].get()));
        const K3Matrix4 local = Local(i);
        std::memcpy(glm::value_ptr(peer.local[i]), &local, sizeof(glm::mat4));
    }
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (auto& m : chain)
                m->InvalidateWorld();
            benchmark::DoNotOptimize(chain.back()->get_WorldMatrix()._41);
        },
        [&] { peer.Compose(); });
    state.counters["ours_ns"] = state.counters["ours_ns"] / kChain;
    state.counters["glm_ns"] = state.counters["glm_ns"] / kChain;
}
BENCHMARK(BM_LinkChain);

struct Device
{
    Device()
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "lm3dmovable_bench";
        RegisterClassA(&wc);
        window = CreateWindowExA(0, "lm3dmovable_bench", "", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                                 nullptr, nullptr);
        device = REF<k3d::_Device>(new k3d::_Device(window));
        device->Initialize();
        device->BuildDevice();
        camera = REF<k3d::_Camera>(k3d::_HlpCreateCamera(device.get()));
        camera->SetPosFrontUp(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(-1, 0, 0), D3DXVECTOR3(0, 1, 0), 1.0f, 1);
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

void BM_LightSelection(benchmark::State& state)
{
    Device d;
    script::VREFT<LM3D_RenderAble> object(new LM3D_RenderAble());
    object->get_Node()->worldBox = K3RadiusBox3::IDENTITY;
    std::vector<REF<k3d::_PointLighting>> held;
    k3d::_LightList lights;
    struct Box
    {
        glm::vec3 min, max;
    };
    std::vector<Box> glmLights;
    for (int i = 0; i < kLights; ++i)
    {
        held.emplace_back(new k3d::_PointLighting());
        held[i]->light.Range = 1.0f;
        held[i]->localMatrix._41 = float(i % 4) * 1.5f - 2.0f;
        held[i]->localMatrix._43 = float(i / 4) * 1.5f - 2.0f;
        held[i]->Update(K3Matrix4::IDENTITY, nullptr);
        lights.push_back(held[i].get());
        const K3RadiusBox3& b = held[i]->worldBox;
        glmLights.push_back({glm::vec3(b.min.x, b.min.y, b.min.z), glm::vec3(b.max.x, b.max.y, b.max.z)});
    }
    // The object is shown: OnRender needs an active, visible item.
    object->setVisible(true);
    const glm::vec3 eye(60, 0, 0), centre(0, 0, 0), objMin(-0.5f), objMax(0.5f);
    const float radius = K3RadiusBox3::IDENTITY.radius;
    std::vector<const Box*> picked;
    picked.reserve(4);
    float fade = 0, depth = 0;
    bool inShadow = false;
    benchpaired::Paired(
        state, "ours", "glm",
        [&] { benchmark::DoNotOptimize(object->OnRender(d.device.get(), 2, 0, lights)); },
        [&]
        {
            depth = glm::length(eye - centre) - radius;
            fade = depth > LM3D_Device::LodBegin
                       ? 1.0f - (depth - LM3D_Device::LodBegin) / LM3D_Device::LodRange
                       : 0.0f;
            picked.clear();
            for (const Box& b : glmLights)
                if (glm::all(glm::lessThanEqual(b.min, objMax)) &&
                    glm::all(glm::greaterThanEqual(b.max, objMin)))
                    picked.push_back(&b);
            inShadow = LM3D_Device::ShadowEnd > depth;
            benchmark::DoNotOptimize(picked.data());
            benchmark::DoNotOptimize(fade);
            benchmark::DoNotOptimize(inShadow);
        });
    state.counters["lights_ours"] = double(object->get_Lights().size());
    state.counters["lights_glm"] = double(picked.size());
}
BENCHMARK(BM_LightSelection);
} // namespace

BENCHMARK_MAIN();
