// The mesh layer's per-frame work against plain glm doing the same on the
// same data, side by side in each iteration:
//
// - BM_PositionBlend: a position stream of two keys and 100,000 vertices
//   blended at a fraction into memory (the packed form of
//   _StreamPair::CalcVertecis, its locks included). The peer: glm::mix of
//   the two keys' glm::vec3 arrays.
// - BM_NormalBlend: the same with a normal stream, normalised (the
//   approximate reciprocal square root). The peer: glm::normalize of
//   glm::mix.
// - BM_Morpher: a morpher of 20 channels of 5,000 deltas each applied to
//   100,000 positions (_Morpher::Apply with a controller of fixed
//   weights). The peer: the same deltas as glm::vec3 and indices, added
//   weighted in a plain loop.
//
// Each benchmark first checks that both sides compute the same values.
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

#include "model/morpher.h"
#include "model/stream.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
using namespace k3d::model;

constexpr uint32_t kVertices = 100000;
constexpr float kFraction = 0.37f;

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("k3dmesh_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

std::vector<glm::vec3> RandomVectors(std::mt19937& rng, uint32_t n)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<glm::vec3> out(n);
    for (glm::vec3& v : out)
        v = glm::vec3(u(rng), u(rng), u(rng));
    return out;
}

// A two-slot stream of the two keys.
void MakeStream(_StreamPair& s, const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b)
{
    if (!s.CreateStream(D3D(), 2, kVertices, 12, 0, D3DPOOL_MANAGED))
        std::abort();
    const std::vector<glm::vec3>* keys[2] = {&a, &b};
    for (int k = 0; k < 2; ++k)
    {
        void* p = nullptr;
        if (FAILED(s.Slots[k].p->Lock(0, 0, &p, 0)))
            std::abort();
        std::memcpy(p, keys[k]->data(), size_t(kVertices) * 12);
        s.Slots[k].p->Unlock();
    }
}

void Agree(const std::vector<glm::vec3>& ours, const std::vector<glm::vec3>& peer, float tolerance)
{
    for (size_t i = 0; i < ours.size(); ++i)
        for (int k = 0; k < 3; ++k)
            if (std::fabs(ours[i][k] - peer[i][k]) > tolerance)
            {
                std::fprintf(stderr, "vertex %zu differs: %g against %g\n", i, double(ours[i][k]),
                             double(peer[i][k]));
                std::abort();
            }
}

void Blend(benchmark::State& state, bool normalise)
{
    std::mt19937 rng(7);
    const std::vector<glm::vec3> a = RandomVectors(rng, kVertices), b = RandomVectors(rng, kVertices);
    _StreamPair s;
    MakeStream(s, a, b);
    std::vector<glm::vec3> ours(kVertices), peer(kVertices);
    const TweenParam tween{0, 1, kFraction};
    auto oursRun = [&]
    {
        if (!s.CalcVertecis(&ours[0].x, 0, kVertices, tween, 0, normalise ? 1 : 0))
            std::abort();
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    };
    auto peerRun = [&]
    {
        if (normalise)
            for (uint32_t i = 0; i < kVertices; ++i)
                peer[i] = glm::normalize(glm::mix(a[i], b[i], kFraction));
        else
            for (uint32_t i = 0; i < kVertices; ++i)
                peer[i] = glm::mix(a[i], b[i], kFraction);
        benchmark::DoNotOptimize(peer.data());
        benchmark::ClobberMemory();
    };
    oursRun();
    peerRun();
    Agree(ours, peer, normalise ? 2e-3f : 1e-5f);
    benchpaired::Paired(state, "ours", "glm", oursRun, peerRun);
}

void BM_PositionBlend(benchmark::State& state)
{
    Blend(state, false);
}
BENCHMARK(BM_PositionBlend)->Unit(benchmark::kMicrosecond);

void BM_NormalBlend(benchmark::State& state)
{
    Blend(state, true);
}
BENCHMARK(BM_NormalBlend)->Unit(benchmark::kMicrosecond);

class FixedWeights : public AuxIUnknown<FixedWeights, _MorpherCtrl>
{
public:
    explicit FixedWeights(std::vector<float> w) : weights(std::move(w)) {}
    uint32_t get_ChannelCount() override { return uint32_t(weights.size()); }
    int GetWeight(uint32_t, uint32_t count, float* out) override
    {
        if (count != weights.size())
            return 0;
        std::copy(weights.begin(), weights.end(), out);
        return 1;
    }
    std::vector<float> weights;
};

void BM_Morpher(benchmark::State& state)
{
    constexpr uint32_t kChannels = 20, kDeltas = 5000;
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> vertex(0, kVertices - 1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    // The morpher as a stored node, and the same deltas for the peer.
    XbcFileWrite writer;
    std::vector<std::vector<glm::vec3>> offsets(kChannels);
    std::vector<std::vector<uint32_t>> indices(kChannels);
    std::vector<float> weights(kChannels);
    for (uint32_t c = 0; c < kChannels; ++c)
    {
        XbcNodeWriter* ch = writer.AddNode("Channel");
        ch->SetValueI("Version", 1);
        ch->SetValueW("Name", qfx_unicode::XString(u"target"));
        ch->SetValueDW("Vertex", kDeltas);
        std::vector<MorphDelta> deltas(kDeltas);
        for (MorphDelta& d : deltas)
        {
            d = {u(rng), u(rng), u(rng), vertex(rng)};
            offsets[c].push_back(glm::vec3(d.x, d.y, d.z));
            indices[c].push_back(d.vertex);
        }
        ch->m_data.Write(deltas.data(), uint32_t(deltas.size() * sizeof(MorphDelta)));
        weights[c] = u(rng);
    }
    REF<XbcFile> node = modeltest::ReadBack(writer);
    _Morpher morpher;
    if (!node || !morpher.Load(node))
        std::abort();
    REF<FixedWeights> ctrl(new FixedWeights(weights));
    if (!morpher.SetCtrl(ctrl, 0))
        std::abort();
    const std::vector<glm::vec3> base = RandomVectors(rng, kVertices);
    std::vector<glm::vec3> ours = base, peer = base;
    auto oursRun = [&]
    {
        if (!morpher.Apply(reinterpret_cast<D3DVECTOR*>(ours.data()), kVertices))
            std::abort();
        benchmark::DoNotOptimize(ours.data());
        benchmark::ClobberMemory();
    };
    auto peerRun = [&]
    {
        for (uint32_t c = 0; c < kChannels; ++c)
        {
            const float w = weights[c];
            const glm::vec3* o = offsets[c].data();
            const uint32_t* at = indices[c].data();
            for (uint32_t i = 0; i < kDeltas; ++i)
                peer[at[i]] += o[i] * w;
        }
        benchmark::DoNotOptimize(peer.data());
        benchmark::ClobberMemory();
    };
    oursRun();
    peerRun();
    Agree(ours, peer, 1e-4f);
    benchpaired::Paired(state, "ours", "glm", oursRun, peerRun);
}
BENCHMARK(BM_Morpher)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
