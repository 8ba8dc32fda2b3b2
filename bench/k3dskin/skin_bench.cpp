// Software skinning against plain glm doing the same on the same data, side
// by side in each iteration:
//
// - BM_SoftProcessSkin: a skin mesh of 20,000 skin points with 4
//   influences each over 60 skin matrices, skinned into its position and
//   normal streams on the null device (k3d::model::_SkinMesh::
//   SoftProcessSkin: the locks and the loop), positions transformed as
//   points and normals as directions by the weighted sum of the influence
//   matrices. The peer: glm::mat4 arrays, the same weighted sum, glm
//   products with w = 1 and w = 0 and the divide by w, into arrays.
// - BM_SlerpAction: a skin player of 80 bones in a chain, two parts of 40
//   playing two-key actions, every bone fading from its previous pose and
//   two bones under controllers (an override and an offset), evaluated at
//   a new time each iteration (k3d::model::_SkinPlayer::__SlerpAction).
//   The peer: glm doing the same steps on the same keys (key slerp, fade
//   slerp, pose matrices, the two controllers, the parent products).
// - BM_UpdateBoneMoved: UpdateBone at an unchanged time with a world that
//   moved (the delta path): time per call.
//
// Each paired benchmark first checks that both sides compute the same
// values. Counters: ours_ns, glm_ns, ours_over_glm (time ratio: below 1
// means ours is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <glm/gtc/quaternion.hpp>

#include "d3d9layer.h"
#include "modelfiles.h"
#include "model/skindata.h"
#include "model/skinmesh.h"
#include "model/skinplayer.h"
#include "modelfixture.h"
#include "paired.h"

namespace
{
using namespace k3d::model;

constexpr uint32_t kVertices = 20000;
constexpr uint32_t kBones = 60;

void BM_SoftProcessSkin(benchmark::State& state)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::uniform_int_distribution<uint32_t> bone(0, kBones - 1);
    std::vector<D3DXMATRIX> matrices(kBones);
    std::vector<glm::mat4> peerMatrices(kBones);
    for (uint32_t b = 0; b < kBones; ++b)
    {
        D3DXMATRIX r, t;
        D3DXMatrixRotationYawPitchRoll(&r, u(rng), u(rng), u(rng));
        D3DXMatrixTranslation(&t, u(rng), u(rng), u(rng));
        D3DXMatrixMultiply(&matrices[b], &r, &t);
        // Row-vector matrices: the same sixteen floats read column-major
        // by glm are the transpose, which multiplies column vectors.
        peerMatrices[b] = glm::make_mat4(&matrices[b]._11);
    }
    std::vector<SkinPoint> points(kVertices);
    for (SkinPoint& p : points)
    {
        std::memset(&p, 0, sizeof(p));
        p.nBone = 4;
        p.vPos = D3DXVECTOR3(u(rng), u(rng), u(rng));
        p.vNormal = D3DXVECTOR3(u(rng), u(rng), u(rng));
        float sum = 0;
        for (int j = 0; j < 4; ++j)
        {
            p.uBone[j] = bone(rng);
            p.fWeight[j] = 0.1f + std::fabs(u(rng));
            sum += p.fWeight[j];
        }
        for (int j = 0; j < 4; ++j)
            p.fWeight[j] /= sum;
    }
    D3D9NullSetMaxBufferBytes(16u << 20);
    k3d::_Device* device = modeltest::NullDevice("k3dskin_bench");
    if (!device)
    {
        state.SkipWithError("no null device");
        return;
    }
    REF<_SkinMesh> mesh(new _SkinMesh(device));
    mesh->m_Tables.AllBone.assign(kBones, K3Matrix4::IDENTITY);
    mesh->m_Tables.Points = points;
    mesh->m_Mesh.VertexCount = kVertices;
    if (!mesh->__BuildData(device, 0))
    {
        state.SkipWithError("no streams");
        return;
    }
    std::vector<glm::vec3> peerPos(kVertices), peerNrm(kVertices);
    auto oursRun = [&]
    {
        mesh->SoftProcessSkin(matrices.data(), kBones, k3d::TimeTick{}, 0);
        benchmark::ClobberMemory();
    };
    auto peerRun = [&]
    {
        for (uint32_t i = 0; i < kVertices; ++i)
        {
            const SkinPoint& p = points[i];
            glm::mat4 m = peerMatrices[p.uBone[0]] * p.fWeight[0];
            for (uint32_t j = 1; j < p.nBone; ++j)
                m += peerMatrices[p.uBone[j]] * p.fWeight[j];
            const glm::vec4 q = m * glm::vec4(p.vPos.x, p.vPos.y, p.vPos.z, 1.0f);
            peerPos[i] = glm::vec3(q) / q.w;
            peerNrm[i] = glm::vec3(m * glm::vec4(p.vNormal.x, p.vNormal.y, p.vNormal.z, 0.0f));
        }
        benchmark::DoNotOptimize(peerPos.data());
        benchmark::DoNotOptimize(peerNrm.data());
        benchmark::ClobberMemory();
    };
    oursRun();
    peerRun();
    std::vector<D3DXVECTOR3> pos(kVertices), nrm(kVertices);
    auto copyOut = [](const k3d::model::_StreamPair& s, std::vector<D3DXVECTOR3>& out)
    {
        void* bytes = nullptr;
        if (FAILED(s.Slots[0].p->Lock(0, 0, &bytes, D3DLOCK_READONLY)))
            std::abort();
        std::memcpy(out.data(), bytes, out.size() * sizeof(D3DXVECTOR3));
        s.Slots[0].p->Unlock();
    };
    copyOut(mesh->m_Mesh.Position, pos);
    copyOut(mesh->m_Mesh.Normal, nrm);
    for (uint32_t i = 0; i < kVertices; ++i)
        for (int k = 0; k < 3; ++k)
            if (std::fabs((&pos[i].x)[k] - peerPos[i][k]) > 1e-4f ||
                std::fabs((&nrm[i].x)[k] - peerNrm[i][k]) > 1e-4f)
            {
                std::fprintf(stderr, "vertex %u differs\n", i);
                std::abort();
            }
    benchpaired::Paired(state, "ours", "glm", oursRun, peerRun);
}
BENCHMARK(BM_SoftProcessSkin)->Unit(benchmark::kMicrosecond);

// ---- the skin player's evaluation ----

constexpr uint32_t kChain = 80;

// The pose of key k of bone b: a turn about a tilted axis and a step up.
BoneNode KeyPose(uint32_t b, uint32_t k)
{
    BoneNode n = modeltest::Pose(0.05f * float(b % 7) + 0.6f * float(k), D3DXVECTOR3(0.1f * float(k), 1.0f, 0.0f));
    n.Scale = D3DXVECTOR3(1, 1, 1);
    BuildMatrixA(n);
    return n;
}

struct Chain
{
    REF<_Skeleton> skeleton;
    REF<_ActionPart> first[2], second[2];
    REF<_SkinPlayer> player;
};

REF<_ActionPart> ChainAction(k3d::_Device* device, int32_t part, uint32_t salt)
{
    modeltest::ActionSpec spec;
    spec.part = part;
    spec.keyTime = modeltest::Table({0, 1000}, 1000);
    for (uint32_t b = uint32_t(part) * (kChain / 2); b < uint32_t(part + 1) * (kChain / 2); ++b)
        spec.bones.push_back(modeltest::ActionBone{b, {KeyPose(b + salt, 0), KeyPose(b + salt, 1)}, {}});
    REF<_ActionPart> action(new _ActionPart(device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::ActionFile(spec));
    if (!doc || action->Load(doc.get(), "chain") != 1)
        std::abort();
    return action;
}

// The glm side: the same keys, fade records and controllers.
struct PeerPose
{
    glm::quat q;
    glm::vec3 p, s;
};

glm::mat4 PeerMatrix(const PeerPose& pose)
{
    // Row-vector layout read by glm: the transpose, which is what a
    // column-vector product needs. Scale, then turn, then move.
    glm::mat4 m = glm::mat4_cast(pose.q);
    m[0] *= pose.s.x;
    m[1] *= pose.s.y;
    m[2] *= pose.s.z;
    m[3] = glm::vec4(pose.p, 1.0f);
    return m;
}

PeerPose PeerOf(const BoneNode& n)
{
    return {glm::quat(n.Rotation.w, n.Rotation.x, n.Rotation.y, n.Rotation.z),
            glm::vec3(n.Position.x, n.Position.y, n.Position.z), glm::vec3(n.Scale.x, n.Scale.y, n.Scale.z)};
}

PeerPose Mix(const PeerPose& a, const PeerPose& b, float t)
{
    return {glm::slerp(a.q, b.q, t), glm::mix(a.p, b.p, t), glm::mix(a.s, b.s, t)};
}

void BM_SlerpAction(benchmark::State& state)
{
    k3d::_Device* device = modeltest::NullDevice("k3dskin_bench");
    if (!device)
    {
        state.SkipWithError("no null device");
        return;
    }
    modeltest::SkeletonSpec spec;
    spec.parts = {modeltest::Part(0), modeltest::Part(1)};
    for (uint32_t i = 0; i < kChain; ++i)
        spec.bones.push_back(modeltest::Bone(u"bone", int32_t(i) - 1));
    REF<_Skeleton> skeleton(new _Skeleton(device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(spec));
    if (!doc || skeleton->Load(doc.get(), "chain") != 1)
        std::abort();
    REF<_SkinPlayer> player = _HlpCreateSkinPlayer();
    player->set_Skeleton(skeleton);
    player->set_BlendDuration(1000000);
    REF<_ActionPart> before[2] = {ChainAction(device, 0, 3), ChainAction(device, 1, 3)};
    REF<_ActionPart> after[2] = {ChainAction(device, 0, 0), ChainAction(device, 1, 0)};
    player->SetPart(before[0], k3d::TimeTick{});
    player->SetPart(before[1], k3d::TimeTick{});
    player->UpdateBone(k3d::TimeTick{10, 10}, K3Matrix4::IDENTITY);
    // The fades start at clock 10 from what the first actions showed.
    player->SetPart(after[0], k3d::TimeTick{10, 10});
    player->SetPart(after[1], k3d::TimeTick{10, 10});
    IBoneCtrl* ctrl = player->GetBoneCtrl();
    ctrl->IB_SetBoneCtrl(20, 1, 0);
    ctrl->IB_SetBoneRot(20, 0.3f, 0.2f, 0.1f);
    ctrl->IB_SetBoneCtrl(60, 2, 0);
    ctrl->IB_SetBonePos(60, 0.5f, 0, 0);

    // The peer's copy of the same state.
    std::vector<PeerPose> keys0(kChain), keys1(kChain), fadeFrom(kChain), poses(kChain);
    for (uint32_t b = 0; b < kChain; ++b)
    {
        keys0[b] = PeerOf(KeyPose(b, 0));
        keys1[b] = PeerOf(KeyPose(b, 1));
        fadeFrom[b] = PeerOf(player->m_Interp[b].Pose);
    }
    const glm::mat4 override20 = glm::make_mat4(&player->get_BoneCtrls()[0].Pose.MatrixA._11);
    const glm::mat4 offset60 = glm::make_mat4(&player->get_BoneCtrls()[1].Pose.MatrixA._11);
    const int32_t* parents = nullptr;
    std::vector<int32_t> parentList(kChain);
    for (uint32_t b = 0; b < kChain; ++b)
        parentList[b] = skeleton->get_Bone(b)->Parent;
    parents = parentList.data();
    std::vector<glm::mat4> peerOut(kChain);
    std::vector<D3DXMATRIX> out(kChain);

    int64_t t = 20;
    auto oursRun = [&]
    {
        player->__SlerpAction(out.data(), k3d::TimeTick{t, t});
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    };
    auto peerRun = [&]
    {
        const float key = float(t) / 1000.0f;
        const float fade = float(t - 10) / 1000000.0f;
        for (uint32_t b = 0; b < kChain; ++b)
            poses[b] = Mix(fadeFrom[b], Mix(keys0[b], keys1[b], key), fade);
        for (uint32_t b = 0; b < kChain; ++b)
            peerOut[b] = PeerMatrix(poses[b]);
        peerOut[20] = override20;
        peerOut[60] = offset60 * peerOut[60];
        for (uint32_t b = 1; b < kChain; ++b)
            if (parents[b] >= 0 && uint32_t(parents[b]) < b)
                peerOut[b] = peerOut[size_t(parents[b])] * peerOut[b];
        benchmark::DoNotOptimize(peerOut.data());
        benchmark::ClobberMemory();
    };
    oursRun();
    peerRun();
    for (uint32_t b = 0; b < kChain; ++b)
        for (int k = 0; k < 16; ++k)
            if (std::fabs((&out[b]._11)[k] - glm::value_ptr(peerOut[b])[k]) > 2e-3f)
            {
                std::fprintf(stderr, "bone %u element %d: %f against %f\n", b, k, (&out[b]._11)[k],
                             glm::value_ptr(peerOut[b])[k]);
                std::abort();
            }
    benchpaired::Paired(state, "ours", "glm",
                        [&]
                        {
                            t = 20 + (t + 7) % 900;
                            oursRun();
                        },
                        peerRun);
}
BENCHMARK(BM_SlerpAction)->Unit(benchmark::kMicrosecond);

void BM_UpdateBoneMoved(benchmark::State& state)
{
    k3d::_Device* device = modeltest::NullDevice("k3dskin_bench");
    if (!device)
    {
        state.SkipWithError("no null device");
        return;
    }
    modeltest::SkeletonSpec spec;
    spec.parts = {modeltest::Part(0)};
    for (uint32_t i = 0; i < 60; ++i)
        spec.bones.push_back(modeltest::Bone(u"bone", int32_t(i) - 1));
    REF<_Skeleton> skeleton(new _Skeleton(device));
    REF<XbcFile> doc = modeltest::ReadBack(modeltest::SkeletonFile(spec));
    if (!doc || skeleton->Load(doc.get(), "sixty") != 1)
        std::abort();
    REF<_SkinPlayer> player = _HlpCreateSkinPlayer();
    player->set_Skeleton(skeleton);
    const k3d::TimeTick now{5, 5};
    D3DXMATRIX worlds[2];
    D3DXMatrixTranslation(&worlds[0], 1, 0, 0);
    D3DXMatrixTranslation(&worlds[1], 2, 0, 0);
    player->UpdateBone(now, worlds[0]);
    int i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(player->UpdateBone(now, worlds[++i & 1]));
        benchmark::ClobberMemory();
    }
    state.counters["bones"] = 60;
}
BENCHMARK(BM_UpdateBoneMoved)->Unit(benchmark::kNanosecond);
} // namespace

BENCHMARK_MAIN();
