// A bone particle effect of 64 bones (bone i under bone (i - 1) / 2, a
// binary tree) advanced 100 frames of 16 ms per iteration:
//
// - BM_KeyFrames: every bone under a key controller of 9 keys 125 ms apart
//   with random rotation, scale (0.5 to 2) and position, so each frame
//   takes the cursor path (a step or two from the last lower key) and
//   wraps at 1,000 ms. The peer holds the same keys as glm matrices and
//   does the same per bone and frame: the keys around the time from its
//   own cursor, glm::decompose of both, glm::mix of scale and translation,
//   glm::slerp of the rotations, the matrix rebuilt and multiplied by the
//   parent's world.
// - BM_RuleFrames: every bone under a rule controller that turns, scales
//   and moves back and forth (no peer does this work; ns per frame).
//
// BM_KeyFrames first checks that both sides compute the same world
// matrices. Counters: ours_ns, glm_ns, ours_over_glm (time ratio: below 1
// means ours is faster), and ns_per_frame.
#include <benchmark/benchmark.h>

#define GLM_ENABLE_EXPERIMENTAL
#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/gtx/matrix_decompose.hpp>

#include "k3dboneparticle.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
constexpr int kBones = 64;
constexpr int kKeys = 9;
constexpr int kKeyStep = 125;
constexpr int kFrames = 100;
constexpr long kFrameMs = 16;

k3d::_Device* Device()
{
    return modeltest::NullDevice("k3dboneps_bench");
}

REF<k3d::BoneParticle> MakeEffect()
{
    REF<k3d::BoneParticle> effect(new k3d::BoneParticle(Device()));
    for (int i = 0; i < kBones; ++i)
    {
        k3d::PSBone* parent = i ? effect->FindBone((i - 1) / 2) : nullptr;
        auto* bone = new k3d::PSBone(i, std::to_string(i).c_str(), parent);
        bone->SetPos(D3DXVECTOR3(0, 1, 0));
        effect->AddBone(bone);
    }
    return effect;
}

// The set as a file loads it: an editor-built set would be bound again
// (cursors reset) by every update.
REF<k3d::PSBoneAnimationManager> Loaded(k3d::PSBoneAnimationManager* built)
{
    XbcFileWrite w;
    built->Save(&w);
    REF<XbcFile> doc = modeltest::ReadBack(w);
    REF<k3d::PSBoneAnimationManager> set(new k3d::PSBoneAnimationManager(Device(), false));
    if (!doc || set->Load(doc) != 1)
        return nullptr;
    return set;
}

struct PeerBone
{
    int parent;
    std::vector<int> times;
    std::vector<glm::mat4> keys;
    size_t cursor = 0;
    long time = 0;
    glm::mat4 world{1.0f};
};

glm::mat4 Blend(const glm::mat4& a, const glm::mat4& b, float t)
{
    glm::vec3 sa, sb, ta, tb, skew;
    glm::vec4 persp;
    glm::quat qa, qb;
    glm::decompose(a, sa, qa, ta, skew, persp);
    glm::decompose(b, sb, qb, tb, skew, persp);
    const glm::mat4 r = glm::mat4_cast(glm::slerp(qa, qb, t));
    glm::mat4 out = r;
    const glm::vec3 s = glm::mix(sa, sb, t);
    out[0] *= s.x;
    out[1] *= s.y;
    out[2] *= s.z;
    out[3] = glm::vec4(glm::mix(ta, tb, t), 1.0f);
    return out;
}

// The same lookup as the engine's: from the cursor, wrapping at the last key.
glm::mat4 PeerLocal(PeerBone& b)
{
    const long last = b.times.back();
    if (b.time > last)
    {
        b.time %= last;
        b.cursor = 0;
    }
    if (b.time < b.times[b.cursor])
        b.cursor = 0;
    size_t k = b.cursor;
    while (b.times[k] < b.time)
        ++k;
    if (k == 0)
    {
        b.cursor = 0;
        return b.keys[0];
    }
    b.cursor = k - 1;
    const float t = float(double(b.time - b.times[k - 1]) / double(b.times[k] - b.times[k - 1]));
    return Blend(b.keys[k - 1], b.keys[k], t);
}

void PeerFrame(std::vector<PeerBone>& bones)
{
    for (PeerBone& b : bones)
    {
        const glm::mat4 local = PeerLocal(b);
        b.world = (b.parent >= 0 ? bones[size_t(b.parent)].world : glm::mat4(1.0f)) * local;
        b.time += kFrameMs;
    }
}

float MaxDifference(const D3DXMATRIX& ours, const glm::mat4& peer)
{
    float worst = 0;
    const float* a = &ours._11;
    const float* b = &peer[0][0];
    for (int i = 0; i < 16; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]) / std::max(1.0f, std::fabs(b[i])));
    return worst;
}

void BM_KeyFrames(benchmark::State& state)
{
    if (!Device())
    {
        state.SkipWithError("no device");
        return;
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), size(0.5f, 2.0f), place(-1.0f, 1.0f);
    REF<k3d::BoneParticle> effect = MakeEffect();
    REF<k3d::PSBoneAnimationManager> set(new k3d::PSBoneAnimationManager(Device(), true));
    std::vector<PeerBone> peer;
    for (int i = 0; i < kBones; ++i)
    {
        REF<k3d::PSBoneController> c(new k3d::PSBoneController(i, k3d::PSBoneController::kKey));
        PeerBone p;
        p.parent = i ? (i - 1) / 2 : -1;
        for (int k = 0; k < kKeys; ++k)
        {
            const float s = size(rng);
            c->AddKeyValues(k * kKeyStep, D3DXVECTOR3(angle(rng), angle(rng), angle(rng)), D3DXVECTOR3(s, s, s),
                            D3DXVECTOR3(place(rng), place(rng) + 1, place(rng)));
            K3Matrix4 m;
            c->FindKeyValues(k * kKeyStep, m);
            p.times.push_back(k * kKeyStep);
            p.keys.push_back(glm::make_mat4(&m._11));
        }
        set->AddController(c);
        peer.push_back(p);
    }
    effect->SetAnimation(Loaded(set));

    for (int f = 0; f < 3 * kFrames; ++f)
    {
        effect->update(kFrameMs, K3Matrix4::IDENTITY);
        PeerFrame(peer);
        for (int i = 0; i < kBones; ++i)
            if (MaxDifference(effect->FindBone(i)->GetWorldMat(), peer[size_t(i)].world) > 1e-3f)
            {
                state.SkipWithError("ours and glm differ");
                return;
            }
    }
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (int f = 0; f < kFrames; ++f)
                effect->update(kFrameMs, K3Matrix4::IDENTITY);
            benchmark::DoNotOptimize(effect->FindBone(kBones - 1)->GetWorldMat());
        },
        [&]
        {
            for (int f = 0; f < kFrames; ++f)
                PeerFrame(peer);
            benchmark::DoNotOptimize(peer.back().world);
        });
    state.counters["ns_per_frame"] = state.counters["ours_ns"] / kFrames;
}
BENCHMARK(BM_KeyFrames)->Unit(benchmark::kMicrosecond);

void BM_RuleFrames(benchmark::State& state)
{
    if (!Device())
    {
        state.SkipWithError("no device");
        return;
    }
    REF<k3d::BoneParticle> effect = MakeEffect();
    REF<k3d::PSBoneAnimationManager> set(new k3d::PSBoneAnimationManager(Device(), true));
    for (int i = 0; i < kBones; ++i)
    {
        REF<k3d::PSBoneController> c(new k3d::PSBoneController(i, k3d::PSBoneController::kRule));
        c->SetRuleContrlloerRotation(0.5f, 1.0f + 0.01f * float(i), 0, false);
        c->SetRuleContrlloerScale(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(0.5f, 0.5f, 0.5f), false);
        c->SetRuleContrlloerMove(D3DXVECTOR3(3, 0, 1), D3DXVECTOR3(1, 0, 1), D3DXVECTOR3(-1, 0, -1), false);
        set->AddController(c);
    }
    effect->SetAnimation(Loaded(set));
    using Clock = std::chrono::steady_clock;
    double ns = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        for (int f = 0; f < kFrames; ++f)
            effect->update(kFrameMs, K3Matrix4::IDENTITY);
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(effect->FindBone(kBones - 1)->GetWorldMat());
    }
    state.counters["ns_per_frame"] = ns / double(state.iterations()) / kFrames;
}
BENCHMARK(BM_RuleFrames)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
