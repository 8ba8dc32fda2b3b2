// The track camera's line track along a 64-point curve: GetPos at 1024
// parameters spread over the track, and an Advance walk of 1024 steps,
// against the same segment search (chord lengths, the segment holding the
// length) evaluated with glm's Hermite spline (glm::hermite) on the same
// points and tangents, side by side in each iteration. Reports
// ours_over_glm (time ratio: below 1 means ours is faster; target <= 1.5).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtx/spline.hpp>

#include "camanim.h"
#include "paired.h"

namespace
{
constexpr int kPoints = 64;
constexpr int kSamples = 1024;

std::vector<D3DXVECTOR3> Spiral()
{
    std::vector<D3DXVECTOR3> p;
    for (int i = 0; i < kPoints; ++i)
    {
        const float a = float(i) * 0.3f;
        p.emplace_back(std::cos(a) * (10 + float(i) * 0.2f), float(i) * 0.1f, std::sin(a) * (10 + float(i) * 0.2f));
    }
    return p;
}

// The same open curve for glm: tangents, chord lengths, segment search.
class GlmTrack
{
public:
    explicit GlmTrack(const std::vector<D3DXVECTOR3>& in)
    {
        for (const D3DXVECTOR3& v : in)
            m_p.emplace_back(v.x, v.y, v.z);
        const size_t n = m_p.size();
        m_t.resize(n);
        m_t[0] = (m_p[1] - m_p[0]) * 0.5f;
        for (size_t i = 1; i + 1 < n; ++i)
            m_t[i] = (m_p[i + 1] - m_p[i - 1]) * 0.5f;
        m_t[n - 1] = (m_p[n - 1] - m_p[n - 2]) * 0.5f;
        for (size_t i = 0; i + 1 < n; ++i)
        {
            m_total += glm::length(m_p[i + 1] - m_p[i]);
            m_len.push_back(m_total);
        }
    }
    glm::vec3 Point(float u) const
    {
        u = u < 0 ? 0 : (u > 1 ? 1 : u);
        const float L = m_total * u;
        const int last = int(m_len.size()) - 1;
        int n = int(float(m_p.size()) * u);
        n = n > last ? last : n;
        while (n > 0 && !(m_len[n - 1] < L))
            --n;
        while (n < last && m_len[n] < L)
            ++n;
        const float start = n > 0 ? m_len[n - 1] : 0.0f;
        const float length = m_len[n] - start;
        const float t = length > 0 ? (L - start) / length : 0.0f;
        return glm::hermite(m_p[n], m_t[n], m_p[n + 1], m_t[n + 1], t);
    }
    glm::vec3 Advance(float du)
    {
        m_u += du;
        m_u = m_u < 0 ? 0 : (m_u > 1 ? 1 : m_u);
        return Point(m_u);
    }
    void Reset() { m_u = 0; }

private:
    std::vector<glm::vec3> m_p, m_t;
    std::vector<float> m_len;
    float m_total = 0;
    float m_u = 0;
};

struct Fixture
{
    Fixture() : ours(Spiral()), peer(Spiral()) {}
    CLineLimitTrack ours;
    GlmTrack peer;
};

void BM_GetPosVsGlm(benchmark::State& state)
{
    Fixture f;
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            D3DXVECTOR3 sum(0, 0, 0);
            for (int i = 0; i < kSamples; ++i)
                sum += f.ours.GetPos(float(i) / float(kSamples - 1), false);
            benchmark::DoNotOptimize(sum);
        },
        [&]
        {
            glm::vec3 sum(0);
            for (int i = 0; i < kSamples; ++i)
                sum += f.peer.Point(float(i) / float(kSamples - 1));
            benchmark::DoNotOptimize(sum);
        });
}

void BM_AdvanceVsGlm(benchmark::State& state)
{
    Fixture f;
    const float du = 1.0f / float(kSamples);
    benchpaired::Paired(
        state, "ours", "glm",
        [&]
        {
            f.ours.GetPos(0, true);
            D3DXVECTOR3 sum(0, 0, 0);
            for (int i = 0; i < kSamples; ++i)
                sum += f.ours.Advance(du, true);
            benchmark::DoNotOptimize(sum);
        },
        [&]
        {
            f.peer.Reset();
            glm::vec3 sum(0);
            for (int i = 0; i < kSamples; ++i)
                sum += f.peer.Advance(du);
            benchmark::DoNotOptimize(sum);
        });
}
} // namespace

BENCHMARK(BM_GetPosVsGlm);
BENCHMARK(BM_AdvanceVsGlm);
BENCHMARK_MAIN();
