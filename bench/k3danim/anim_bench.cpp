// The animation data's per-frame queries against plain glm doing the same
// work on the same keys, side by side in each iteration:
//
// - BM_TrackGetMatrix: a track of 64 keys asked for its matrix at 10,000
//   times between keys (the rebuilt form: slerp, blended position and
//   scale, scale-rotate-translate). The peer wraps the time, finds the keys
//   by binary search, glm::slerp, glm::mix, glm::mat4_cast, then scales the
//   columns and sets the translation.
// - BM_ActionSetUpdateTime/V1 and /V2: an action set over a skeleton of 60
//   bones in 2 parts (30 bones each), 61 keys, advanced for 1,000 frames of
//   16 ms. The version 2 action stores every fourth key or so per bone; the
//   version 1 action is that one saved (the poses it plays at every key),
//   so both play the same animation. The peer keeps the same keys in glm
//   types and does the same pose interpolation: per part a binary search
//   for the keys; per bone (version 2: a binary search over its stored
//   keys' times) slerp, blended position and scale, the matrix rebuilt.
//
// Each benchmark first checks that both sides compute the same matrices.
// Counters: ours_ns, glm_ns, ours_over_glm (time ratio: below 1 means ours
// is faster); the action benchmarks also report res_bytes, the resource
// size of the two actions in that version.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "model/action.h"
#include "model/track.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
using k3d::TimeTick;
using modeltest::Bytes;
using namespace k3d::model;

constexpr int64_t kMagicSkel = 0x4C454B5320534D4Bll; // "KMS SKEL"
constexpr int64_t kMagicActp = 0x5054434120534D4Bll; // "KMS ACTP"

k3d::_Device* Device()
{
    return modeltest::NullDevice("k3danim_bench");
}

using modeltest::ReadBack;

template <class T> void Put(XbcNodeWriter* node, const T& value)
{
    node->m_data.Write(&value, sizeof(T));
}

void PutKeyTime(XbcNodeWriter* node, const std::vector<uint32_t>& times)
{
    node->SetValueI("Version", 1);
    node->SetValueDW("Duration", times.back());
    node->SetValueDW("FrameCount", uint32_t(times.size()));
    node->SetValueDW("KeyCount", uint32_t(times.size()));
    node->m_data.Write(times.data(), uint32_t(times.size() * 4));
}

struct Key
{
    D3DXQUATERNION rotation;
    D3DXVECTOR3 position, scale;
};

Key RandomKey(std::mt19937& rng)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    D3DXQUATERNION q(u(rng), u(rng), u(rng), u(rng) + 2.0f);
    D3DXQuaternionNormalize(&q, &q);
    return Key{q, D3DXVECTOR3(u(rng) * 10, u(rng) * 10, u(rng) * 10),
               D3DXVECTOR3(1 + u(rng) * 0.3f, 1 + u(rng) * 0.3f, 1 + u(rng) * 0.3f)};
}

D3DXMATRIX MatrixOf(const Key& k)
{
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &k.scale, nullptr, &k.rotation, &k.position);
    return m;
}

glm::quat ToGlm(const D3DXQUATERNION& q)
{
    return glm::quat(q.w, q.x, q.y, q.z);
}

glm::vec3 ToGlm(const D3DXVECTOR3& v)
{
    return glm::vec3(v.x, v.y, v.z);
}

// The matrix of rotation, position and scale in glm: columns scaled, the
// translation in the fourth column (the same bytes as the row-vector form).
glm::mat4 GlmPose(const glm::quat& q, const glm::vec3& position, const glm::vec3& scale)
{
    glm::mat4 m = glm::mat4_cast(q);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

// The keys at or around t in ascending times: from, to and the fraction.
struct Span
{
    uint32_t from, to;
    float fraction;
};

Span Find(const uint32_t* times, uint32_t count, uint32_t t)
{
    const uint32_t* at = std::lower_bound(times, times + count, t);
    const uint32_t i = uint32_t(at - times);
    if (i == count)
        return Span{count - 1, count - 1, 1.0f};
    if (*at == t || i == 0)
        return Span{i, i, 1.0f};
    return Span{i - 1, i, float(t - times[i - 1]) / float(*at - times[i - 1])};
}

float MaxDifference(const D3DXMATRIX& ours, const glm::mat4& peer)
{
    float worst = 0;
    const float* a = &ours._11;
    const float* b = &peer[0][0];
    for (int i = 0; i < 16; ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}

// ---- track ----

void BM_TrackGetMatrix(benchmark::State& state)
{
    constexpr uint32_t kKeys = 64;
    constexpr int kQueries = 10000;
    std::mt19937 rng(7);
    std::vector<uint32_t> times;
    std::vector<TrackNode> nodes;
    for (uint32_t i = 0; i < kKeys; ++i)
    {
        times.push_back(i * 33 + (i % 3));
        const Key k = RandomKey(rng);
        nodes.push_back(TrackNode{k.rotation, k.position, k.scale, MatrixOf(k)});
    }
    XbcFileWrite w;
    PutKeyTime(w.AddNode("Key"), times);
    w.m_data.Write(nodes.data(), uint32_t(nodes.size() * sizeof(TrackNode)));
    REF<XbcFile> doc = ReadBack(w);
    _TrackData track;
    if (!doc || !track.Load(doc.get()))
    {
        state.SkipWithError("the track did not load");
        return;
    }
    std::vector<glm::quat> rotation;
    std::vector<glm::vec3> position, scale;
    std::vector<glm::mat4> stored;
    for (const TrackNode& n : nodes)
    {
        stored.push_back(glm::make_mat4(&n.Matrix._11));
        rotation.push_back(ToGlm(n.Rotation));
        position.push_back(ToGlm(n.Position));
        scale.push_back(ToGlm(n.Scale));
    }
    const uint32_t duration = times.back();
    std::vector<int64_t> queries;
    for (int i = 0; i < kQueries; ++i)
        queries.push_back(int64_t(i) * 37 + 5);

    auto peer = [&](int64_t time)
    {
        const uint32_t t = uint32_t(time % (int64_t(duration) + 1));
        const Span s = Find(times.data(), kKeys, t);
        if (s.from == s.to)
            return stored[s.from];
        return GlmPose(glm::slerp(rotation[s.from], rotation[s.to], s.fraction),
                       glm::mix(position[s.from], position[s.to], s.fraction),
                       glm::mix(scale[s.from], scale[s.to], s.fraction));
    };
    for (int64_t time : queries)
    {
        D3DXMATRIX m;
        track.GetMatrix(m, time, 0);
        if (MaxDifference(m, peer(time)) > 1e-4f)
        {
            state.SkipWithError("ours and glm differ");
            return;
        }
    }

    D3DXMATRIX ours;
    glm::mat4 theirs;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (int64_t time : queries)
            {
                track.GetMatrix(ours, time, 0);
                benchmark::DoNotOptimize(ours);
            }
        },
        [&]
        {
            for (int64_t time : queries)
            {
                theirs = peer(time);
                benchmark::DoNotOptimize(theirs);
            }
        });
}
BENCHMARK(BM_TrackGetMatrix)->Unit(benchmark::kMicrosecond);

// ---- action sets ----

constexpr uint32_t kBones = 60;
constexpr uint32_t kPartBones = 30;
constexpr uint32_t kKeys = 61;
constexpr int kFrames = 1000;

// One part's animation as version 2 stores it: per bone its stored key
// numbers and keys.
struct PartAnimation
{
    std::vector<uint32_t> times;
    std::vector<std::vector<uint16_t>> numbers;
    std::vector<std::vector<Key>> keys;
};

PartAnimation MakeAnimation(uint32_t seed)
{
    std::mt19937 rng(seed);
    PartAnimation a;
    for (uint32_t k = 0; k < kKeys; ++k)
        a.times.push_back(k * 33);
    for (uint32_t b = 0; b < kPartBones; ++b)
    {
        // Every third to fifth key, the first and the last always.
        std::vector<uint16_t> numbers = {0};
        const uint32_t step = 3 + b % 3;
        for (uint32_t k = step; k < kKeys - 1; k += step)
            numbers.push_back(uint16_t(k));
        numbers.push_back(uint16_t(kKeys - 1));
        std::vector<Key> keys;
        for (size_t i = 0; i < numbers.size(); ++i)
            keys.push_back(RandomKey(rng));
        a.numbers.push_back(numbers);
        a.keys.push_back(keys);
    }
    return a;
}

REF<_ActionPart> Version2Action(const PartAnimation& a, int32_t part)
{
    XbcFileWrite w;
    w.SetMagic(kMagicActp);
    w.SetValueI("Version", 2);
    w.SetValueData("BoundBox", K3Box3{K3Vector3(-10, -10, -10), K3Vector3(10, 10, 10)});
    w.SetValueI("PartIndex", part);
    w.SetValueDW("BoneCount", kPartBones);
    PutKeyTime(w.AddNode("KeyTime"), a.times);
    for (uint32_t b = 0; b < kPartBones; ++b)
        Put(&w, uint32_t(part * kPartBones + b));
    for (uint32_t b = 0; b < kPartBones; ++b)
    {
        Put(&w, uint16_t(a.numbers[b].size()));
        for (uint16_t n : a.numbers[b])
            Put(&w, n);
        for (const Key& k : a.keys[b])
        {
            Put(&w, k.rotation);
            Put(&w, k.scale);
            Put(&w, MatrixOf(k));
        }
    }
    REF<XbcFile> doc = ReadBack(w);
    REF<_ActionPart> action(new _ActionPart(Device()));
    if (!doc || !action->Load(doc.get(), "v2"))
        return nullptr;
    return action;
}

// The version 1 form of an action: what it saves.
REF<_ActionPart> Version1Of(_ActionPart* action)
{
    XbcFileWrite w;
    if (!action->Save(&w))
        return nullptr;
    REF<XbcFile> doc = ReadBack(w);
    REF<_ActionPart> v1(new _ActionPart(Device()));
    if (!doc || !v1->Load(doc.get(), "v1"))
        return nullptr;
    return v1;
}

REF<_Skeleton> Skeleton()
{
    XbcFileWrite w;
    w.SetMagic(kMagicSkel);
    w.SetValueI("Version", 1);
    w.SetValueDW("PartCount", 2);
    w.SetValueDW("BoneCount", kBones);
    const Bytes part(156, 0);
    w.m_data.Write(part.data(), 156);
    w.m_data.Write(part.data(), 156);
    for (uint32_t b = 0; b < kBones; ++b)
    {
        SkeletonBone bone{};
        bone.Parent = int32_t(b) - 1;
        Put(&w, bone);
    }
    REF<XbcFile> doc = ReadBack(w);
    REF<_Skeleton> skeleton(new _Skeleton(Device()));
    if (!doc || !skeleton->Load(doc.get(), "bench.k3ske"))
        return nullptr;
    return skeleton;
}

// The peer: the same keys in glm types and the same pose interpolation.
struct GlmBone
{
    std::vector<uint32_t> times; // the stored keys' times
    std::vector<glm::quat> rotation;
    std::vector<glm::vec3> position, scale;
};

struct GlmResult
{
    glm::quat rotation;
    glm::vec3 position, scale;
    glm::mat4 matrix;
};

struct GlmPlayer
{
    std::vector<uint32_t> times[2];
    std::vector<GlmBone> bones[2];
    bool sparse = false;
    std::vector<GlmResult> results = std::vector<GlmResult>(kBones);

    void Blend(GlmResult& out, const GlmBone& b, uint32_t i, uint32_t j, float t)
    {
        out.rotation = glm::slerp(b.rotation[i], b.rotation[j], t);
        out.position = glm::mix(b.position[i], b.position[j], t);
        out.scale = glm::mix(b.scale[i], b.scale[j], t);
        out.matrix = GlmPose(out.rotation, out.position, out.scale);
    }
    void Copy(GlmResult& out, const GlmBone& b, uint32_t i)
    {
        out.rotation = b.rotation[i];
        out.position = b.position[i];
        out.scale = b.scale[i];
        out.matrix = GlmPose(out.rotation, out.position, out.scale);
    }

    void Update(int64_t time)
    {
        for (int p = 0; p < 2; ++p)
        {
            const std::vector<uint32_t>& keyTimes = times[p];
            const uint32_t t = uint32_t(time % (int64_t(keyTimes.back()) + 1));
            const Span s = Find(keyTimes.data(), uint32_t(keyTimes.size()), t);
            for (uint32_t b = 0; b < kPartBones; ++b)
            {
                const GlmBone& bone = bones[p][b];
                GlmResult& out = results[p * kPartBones + b];
                if (!sparse)
                {
                    if (s.from == s.to)
                        Copy(out, bone, s.from);
                    else
                        Blend(out, bone, s.from, s.to, s.fraction);
                    continue;
                }
                const Span k = Find(bone.times.data(), uint32_t(bone.times.size()), t);
                if (k.from == k.to)
                    Copy(out, bone, k.from);
                else
                    Blend(out, bone, k.from, k.to, k.fraction);
            }
        }
    }
};

void BM_ActionSetUpdateTime(benchmark::State& state, int version)
{
    const PartAnimation animation[2] = {MakeAnimation(11), MakeAnimation(12)};
    REF<_Skeleton> skeleton = Skeleton();
    REF<_ActionPart> actions[2];
    for (int p = 0; p < 2; ++p)
    {
        actions[p] = Version2Action(animation[p], p);
        if (actions[p] && version == 1)
            actions[p] = Version1Of(actions[p]);
    }
    if (!skeleton || !actions[0] || !actions[1])
    {
        state.SkipWithError("the data did not load");
        return;
    }
    _ActionSet set;
    set.set_Skeleton(skeleton);
    if (!set.SetPart(actions[0], TimeTick{}) || !set.SetPart(actions[1], TimeTick{}))
    {
        state.SkipWithError("the actions were refused");
        return;
    }

    GlmPlayer peer;
    peer.sparse = version == 2;
    for (int p = 0; p < 2; ++p)
    {
        peer.times[p] = animation[p].times;
        for (uint32_t b = 0; b < kPartBones; ++b)
        {
            GlmBone bone;
            // Version 1 keeps every key: the poses the action plays there.
            const uint32_t count = version == 1 ? kKeys : uint32_t(animation[p].numbers[b].size());
            for (uint32_t k = 0; k < count; ++k)
            {
                const BoneNode& key = actions[p]->get_Keys(b)[k];
                bone.times.push_back(version == 1 ? animation[p].times[k]
                                                  : animation[p].times[animation[p].numbers[b][k]]);
                bone.rotation.push_back(ToGlm(key.Rotation));
                bone.position.push_back(ToGlm(key.Position));
                bone.scale.push_back(ToGlm(key.Scale));
            }
            peer.bones[p].push_back(bone);
        }
    }

    auto frameTime = [](int frame) { return int64_t(frame) * 16 + 3; };
    for (int frame = 0; frame < 200; ++frame)
    {
        set.UpdateTime(TimeTick{frameTime(frame), frameTime(frame)});
        peer.Update(frameTime(frame));
        for (uint32_t b = 0; b < kBones; ++b)
        {
            const BoneNode& ours = set.get_Part(b / kPartBones)->get_Results()[b % kPartBones];
            if (MaxDifference(ours.MatrixA, peer.results[b].matrix) > 1e-3f)
            {
                state.SkipWithError("ours and glm differ");
                return;
            }
        }
    }

    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            for (int frame = 0; frame < kFrames; ++frame)
                set.UpdateTime(TimeTick{frameTime(frame), frameTime(frame)});
            benchmark::DoNotOptimize(set.get_Part(1)->get_Results()[0]);
        },
        [&]
        {
            for (int frame = 0; frame < kFrames; ++frame)
                peer.Update(frameTime(frame));
            benchmark::DoNotOptimize(peer.results[kBones - 1]);
        });
    state.counters["res_bytes"] = double(actions[0]->GetResSize()) + double(actions[1]->GetResSize());
}
BENCHMARK_CAPTURE(BM_ActionSetUpdateTime, V1, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ActionSetUpdateTime, V2, 2)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
