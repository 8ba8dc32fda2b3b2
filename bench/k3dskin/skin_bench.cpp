// Software skinning against plain glm doing the same on the same data, side
// by side in each iteration:
//
// - BM_SkinVertices: 20,000 skin points with 4 influences each over a
//   palette of 60 skin matrices, positions transformed as points and
//   normals as directions by the weighted sum of the influence matrices
//   (k3d::model::SkinVertices, the loop of the software path). The peer:
//   glm::mat4 arrays, the same weighted sum, glm products with w = 1 and
//   w = 0 and the divide by w.
//
// The benchmark first checks that both sides compute the same values.
// Counters: ours_ns, glm_ns, ours_over_glm (time ratio: below 1 means ours
// is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "model/skindata.h"
#include "paired.h"

namespace
{
using namespace k3d::model;

constexpr uint32_t kVertices = 20000;
constexpr uint32_t kBones = 60;

void BM_SkinVertices(benchmark::State& state)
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
    std::vector<D3DXVECTOR3> pos(kVertices), nrm(kVertices);
    std::vector<glm::vec3> peerPos(kVertices), peerNrm(kVertices);
    auto oursRun = [&]
    {
        SkinVertices(points.data(), kVertices, matrices.data(), kBones, nullptr, pos.data(), nrm.data());
        benchmark::DoNotOptimize(pos.data());
        benchmark::DoNotOptimize(nrm.data());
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
BENCHMARK(BM_SkinVertices)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
