// The picking tests the engine runs per mesh triangle and per bounding box,
// against a peer doing the same work: 10^6 line-triangle tests against glm
// (ours: IntersectTriangleLine, glm: intersectRayTriangle; both accept hits
// behind the origin) and 10^6 ray-box slab tests against a plain C++
// baseline (ours: K3_BoxBoundProbe; glm has no ray-box test, so the peer is
// a slab test written here, with glm's vector types: two divisions per axis,
// a ray parallel to a slab and outside it misses, an axis the ray does not
// move along restricts nothing). The baseline is not a library's code: its
// ratio says how ours compares with a straightforward slab test.
//
// BM_<Test>/ours and BM_<Test>/<peer> time one side alone and report the
// rate (items_per_second). BM_RayTriangleVsGlm and BM_RayBoxVsBaseline run
// both on the same inputs in each iteration and report both rates,
// ours_over_<peer> (time ratio: below 1 means ours is faster) and the hits
// each side found, which must agree.
#define GLM_ENABLE_EXPERIMENTAL
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtx/component_wise.hpp>
#include <glm/gtx/intersect.hpp>

#include "k3intersect.h"

namespace
{
constexpr size_t kCount = 1000000;

struct Triangle
{
    D3DXVECTOR3 v0, v1, v2;
};

struct Inputs
{
    std::vector<K3Line3> rays;
    std::vector<glm::vec3> origins, directions;
    std::vector<Triangle> triangles;
    std::vector<glm::vec3> g0, g1, g2;
    std::vector<K3Box3> boxes;
    std::vector<glm::vec3> boxMin, boxMax;
};

// Rays from around the origin towards a cloud of small triangles and boxes,
// so that roughly a third of the tests hit and the rest fail at different
// steps.
const Inputs& Data()
{
    static const Inputs data = []
    {
        Inputs d;
        std::mt19937 rng(8);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        const auto vec = [&](float scale)
        { return D3DXVECTOR3(u(rng) * scale, u(rng) * scale, u(rng) * scale); };
        const auto toGlm = [](const D3DXVECTOR3& v) { return glm::vec3(v.x, v.y, v.z); };
        for (size_t i = 0; i < kCount; ++i)
        {
            const D3DXVECTOR3 target = vec(50);
            const D3DXVECTOR3 origin = vec(5);
            const D3DXVECTOR3 aim = target + vec(1.5f) - origin;
            d.rays.push_back(K3Line3{origin, aim});
            d.origins.push_back(toGlm(origin));
            d.directions.push_back(toGlm(aim));

            const Triangle t{target + vec(2), target + vec(2), target + vec(2)};
            d.triangles.push_back(t);
            d.g0.push_back(toGlm(t.v0));
            d.g1.push_back(toGlm(t.v1));
            d.g2.push_back(toGlm(t.v2));

            const D3DXVECTOR3 half(1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f);
            d.boxes.push_back(K3Box3{target - half, target + half});
            d.boxMin.push_back(toGlm(target - half));
            d.boxMax.push_back(toGlm(target + half));
        }
        return d;
    }();
    return data;
}

int64_t OursTriangles()
{
    const Inputs& d = Data();
    int64_t hits = 0;
    for (size_t i = 0; i < kCount; ++i)
    {
        K3Vector2 uv;
        float t = 0;
        const Triangle& tri = d.triangles[i];
        hits += IntersectTriangleLine(tri.v0, tri.v1, tri.v2, d.rays[i], &uv, &t);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

int64_t GlmTriangles()
{
    const Inputs& d = Data();
    int64_t hits = 0;
    for (size_t i = 0; i < kCount; ++i)
    {
        glm::vec2 bary;
        float t = 0;
        hits += glm::intersectRayTriangle(d.origins[i], d.directions[i], d.g0[i], d.g1[i], d.g2[i], bary, t);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

int64_t OursBoxes()
{
    const Inputs& d = Data();
    int64_t hits = 0;
    for (size_t i = 0; i < kCount; ++i)
    {
        float t = 0;
        const K3Box3& box = d.boxes[i];
        hits += K3_BoxBoundProbe(box.min, box.max, d.rays[i].origin, d.rays[i].direction, &t);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

// The slab test: the ray's span inside each pair of planes, intersected.
bool BaselineRayBox(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& lo,
                    const glm::vec3& hi, float& t)
{
    const glm::bvec3 parallel = glm::lessThan(glm::abs(direction), glm::vec3(0.000001f));
    const glm::bvec3 outside = glm::lessThan(origin, lo) || glm::greaterThan(origin, hi);
    const glm::bvec3 still = glm::equal(direction, glm::vec3(0.0f));
    const glm::vec3 t1 = (lo - origin) / direction;
    const glm::vec3 t2 = (hi - origin) / direction;
    const float tmin = glm::compMax(glm::mix(glm::min(t1, t2), glm::vec3(-FLT_MAX), still));
    const float tmax = glm::compMin(glm::mix(glm::max(t1, t2), glm::vec3(FLT_MAX), still));
    if (glm::any(parallel && outside) || tmin > tmax || tmax < 0.0f)
        return false;
    t = tmin > 0.0f ? tmin : tmax;
    return true;
}

int64_t BaselineBoxes()
{
    const Inputs& d = Data();
    int64_t hits = 0;
    for (size_t i = 0; i < kCount; ++i)
    {
        float t = 0;
        hits += BaselineRayBox(d.origins[i], d.directions[i], d.boxMin[i], d.boxMax[i], t);
        benchmark::DoNotOptimize(t);
    }
    return hits;
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void RunAlone(benchmark::State& state, int64_t (*run)())
{
    Data();
    int64_t hits = 0;
    for (auto _ : state)
        hits = run();
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCount));
    state.counters["hits"] = static_cast<double>(hits);
}

void RunSideBySide(benchmark::State& state, int64_t (*ours)(), int64_t (*peer)(), const std::string& peerName)
{
    Data();
    double oursSeconds = 0, peerSeconds = 0;
    int64_t oursHits = 0, peerHits = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        oursHits = ours();
        const double t1 = Now();
        peerHits = peer();
        const double t2 = Now();
        oursSeconds += t1 - t0;
        peerSeconds += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(kCount);
    state.counters["ours_per_second"] = oursSeconds > 0 ? n / oursSeconds : 0;
    state.counters[peerName + "_per_second"] = peerSeconds > 0 ? n / peerSeconds : 0;
    state.counters["ours_over_" + peerName] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
    state.counters["ours_hits"] = static_cast<double>(oursHits);
    state.counters[peerName + "_hits"] = static_cast<double>(peerHits);
    // The tolerances differ slightly (ours rejects |det| < 1e-6, glm below
    // its float epsilon), so a handful of grazing cases may differ.
    const int64_t diff = oursHits > peerHits ? oursHits - peerHits : peerHits - oursHits;
    if (diff > static_cast<int64_t>(kCount / 10000))
        state.SkipWithError("ours and the peer disagree on the hits");
}

void BM_RayTriangle_ours(benchmark::State& s)
{
    RunAlone(s, OursTriangles);
}
void BM_RayTriangle_glm(benchmark::State& s)
{
    RunAlone(s, GlmTriangles);
}
void BM_RayTriangleVsGlm(benchmark::State& s)
{
    RunSideBySide(s, OursTriangles, GlmTriangles, "glm");
}
void BM_RayBox_ours(benchmark::State& s)
{
    RunAlone(s, OursBoxes);
}
void BM_RayBox_baseline(benchmark::State& s)
{
    RunAlone(s, BaselineBoxes);
}
void BM_RayBoxVsBaseline(benchmark::State& s)
{
    RunSideBySide(s, OursBoxes, BaselineBoxes, "baseline");
}

BENCHMARK(BM_RayTriangle_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangle_glm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangleVsGlm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBox_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBox_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBoxVsBaseline)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
