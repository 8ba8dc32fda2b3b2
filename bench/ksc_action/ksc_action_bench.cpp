// The binding point's per-frame Update for 1,000 bound models against the
// same work written with glm in plain C++, per frame, in the same iterations
// (paired.h).
//
// BM_BindingPointUpdate: 1,000 movables, each turned, scaled and moved, each
// with a binding point holding a fix and a focus offset, both paths active
// on a looping path of 4 points of 0 ms (so every call steps a point), and a
// shot kick recovering. Ours: Update of every binding point (the model's
// world matrix, the point and direction transforms, both path
// simulations, the recovery, the three translations; the clock read once).
// glm: the same matrices as glm::mat4, the fix offset as a point and the
// focus offset as a direction, the same path stepping and recovery on the
// same clock read once, the three translations into glm::mat4s. Reports ours_over_glm (aim <= 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gamelib/action/bindingpoint.h"
#include "gamelib/action/ksaction.h"
#include "textureinfointerface.h"
#include "lm3dmovable.h"
#include "paired.h"
#include "system.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr int kModels = 1000;
constexpr int kPoints = 4;

K3Matrix4 Placement(int i)
{
    K3Matrix4 m;
    D3DXMatrixRotationY(&m, 0.01f * float(i));
    const float s = 1.0f + 0.001f * float(i);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r][c] *= s;
    m._41 = float(i % 40);
    m._42 = 0.25f * float(i % 7);
    m._43 = float(i / 40);
    return m;
}

// One model's path simulation and kick, as plain C++.
struct GlmPath
{
    std::vector<glm::vec3> points;
    size_t current = 0;
    int64_t stepTime = 0;
    float pitch = 0;

    glm::vec3 Position(int64_t now)
    {
        const glm::vec3 p = points[current];
        if (now - stepTime > 0)
        {
            stepTime = now;
            current = current + 1 >= points.size() ? 0 : current + 1;
        }
        return p;
    }
};

struct GlmModel
{
    glm::mat4 world;
    glm::vec3 fixOffset, focusOffset;
    GlmPath role, camera;
    glm::vec3 offset, rate;
    int64_t recoverTime = 0;
    glm::mat4 fix{1.0f}, roleFocus{1.0f}, cameraFocus{1.0f};

    void Update()
    {
        const int64_t now = System::currentTimeMillis();
        const float elapsed = float(now - recoverTime);
        for (int i = 0; i < 3; ++i)
        {
            float& v = offset[i];
            if (std::fabs(v) <= 0.00001f)
                continue;
            const float step = rate[i] * elapsed;
            v = v > 0 ? std::max(v - step, 0.0f) : std::min(v + step, 0.0f);
        }
        recoverTime = now;
        const glm::vec4 p4 = world * glm::vec4(fixOffset, 1.0f);
        const glm::vec3 p = glm::vec3(p4) / p4.w;
        const glm::vec3 focus = p + glm::vec3(world * glm::vec4(focusOffset, 0.0f));
        const glm::vec3 a = focus + role.Position(now) + glm::vec3(0, role.pitch, 0);
        const glm::vec3 b = focus + camera.Position(now) + offset + glm::vec3(0, camera.pitch, 0);
        roleFocus[3] = glm::vec4(a, 1.0f);
        cameraFocus[3] = glm::vec4(b, 1.0f);
        fix[3] = glm::vec4(p, 1.0f);
    }
};

void BM_BindingPointUpdate(benchmark::State& state)
{
    script::VREFT<Item> root(new Item());
    std::vector<script::VREFT<LM3D_Movable>> models;
    std::vector<script::VREFT<BindingPoint>> points;
    std::vector<GlmModel> peers(kModels);
    for (int i = 0; i < kModels; ++i)
    {
        models.emplace_back(new LM3D_Movable());
        models[i]->set_Matrix(Placement(i));
        BindingPoint* bp = new BindingPoint();
        points.emplace_back(bp);
        bp->setParent(root.get(), nullptr);
        bp->OnCreat();
        bp->Bind(models[i].get());
        bp->SetFixOffset(0, 1.5f, 0);
        bp->SetFocusOffset(0, 0.2f, 2);
        bp->SetShootLimits(1, 1, 1, -1, -1, -1);
        bp->SetShootRecover(0.5f, 0.5f, 0.5f);
        bp->AddShootGap(0.3f, 0.6f, -0.2f);

        GlmModel& g = peers[i];
        const K3Matrix4 m = Placement(i);
        std::memcpy(glm::value_ptr(g.world), &m, sizeof(glm::mat4));
        g.fixOffset = glm::vec3(0, 1.5f, 0);
        g.focusOffset = glm::vec3(0, 0.2f, 2);
        g.offset = glm::vec3(0.3f, 0.6f, -0.2f);
        g.rate = glm::vec3(0.0005f);
        for (CActionSimulate* sim : {&bp->RolePath(), &bp->CameraPath()})
        {
            for (int k = 0; k < kPoints; ++k)
                sim->RegPositionParam(0, K3Vector3(0.1f * float(k), 0, 0), 0);
            sim->SetActive(true);
            sim->SetPathIndex(0);
        }
        for (GlmPath* path : {&g.role, &g.camera})
            for (int k = 0; k < kPoints; ++k)
                path->points.emplace_back(0.1f * float(k), 0, 0);
    }
    // Both sides' world matrices are composed before timing: the model's is
    // kept until it moves.
    for (auto& m : models)
        (void)m->get_WorldMatrix();
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (auto& bp : points)
                bp->Update();
            benchmark::DoNotOptimize(points.back()->GetFocusMatrix()->_41);
        },
        [&]
        {
            for (GlmModel& g : peers)
                g.Update();
            benchmark::DoNotOptimize(peers.back().cameraFocus[3].x);
        });
    // Both sides placed the same points.
    const CamMatrix* ours = points[17]->GetFixMatrix();
    const glm::mat4& theirs = peers[17].fix;
    state.counters["fix_x_diff"] = std::fabs(ours->_41 - theirs[3].x) + std::fabs(ours->_43 - theirs[3].z);
    for (auto& bp : points)
        bp->del();
    root->del();
}
BENCHMARK(BM_BindingPointUpdate)->Unit(benchmark::kMicrosecond);

// The test map texture: 64 x 64 texels of 1 unit.
class TestMapTexture : public Item, public TextureInfoInterface
{
public:
    TestMapTexture()
    {
        for (int i = 0; i < 64 * 64; ++i)
            texels[i] = 0xFF000000u | uint32_t(i * 2654435761u) >> 8;
    }
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == TextureInfoInterface::kId)
        {
            *out = static_cast<TextureInfoInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    TextureInfo* GetTextureInfo(const K3Vector3& p) override
    {
        const int x = int(std::fabs(p.x)) & 63, z = int(std::fabs(p.z)) & 63;
        const uint32_t c = texels[z * 64 + x];
        record = TextureInfo{c, (x % 16 == 0) ? 0x10u : 0u, 0, 0, (z % 32 == 0) ? 3u : 0u};
        return &record;
    }
    uint32_t texels[64 * 64];
    TextureInfo record{};
};

void BM_OnGroundPos(benchmark::State& state)
{
    script::VREFT<TestMapTexture> texture(new TestMapTexture());
    std::vector<script::VREFT<ksAction>> models;
    std::vector<float> x(kModels), z(kModels);
    for (int i = 0; i < kModels; ++i)
    {
        models.emplace_back(new ksAction());
        models[i]->m_pGroundTexture = texture.get();
        x[i] = float(i % 64);
        z[i] = float(i / 64);
    }
    double ns = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kModels; ++i)
        {
            x[i] += 0.6f;
            if (x[i] > 60)
                x[i] = 0;
            static_cast<GroundPosInterface*>(models[i].get())->OnGroundPos(x[i], 0, z[i]);
        }
        benchmark::DoNotOptimize(models.back()->m_nGroundColour);
        ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["per_model_ns"] = ns / double(state.iterations()) / kModels;
}
BENCHMARK(BM_OnGroundPos)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
