// The picking tests the engine runs per mesh triangle and per bounding box,
// against glm doing the same work: 10^6 line-triangle tests (ours:
// IntersectTriangleLine, glm: intersectRayTriangle; both accept hits behind
// the origin) and 10^6 ray-box slab tests (ours: K3_BoxBoundProbe; glm has
// no ray-box test, so its side is the same slab test written with glm's
// vector functions, doing the same work: two divisions per axis, a ray
// parallel to a slab and outside it misses, an axis the ray does not move
// along restricts nothing).
//
// BM_<Test>/ours and BM_<Test>/glm time one side alone and report the rate
// (items_per_second). BM_<Test>VsGlm runs both on the same inputs in each
// iteration and reports both rates, ours_over_glm (time ratio: below 1 means
// ours is faster) and the hits each side found, which must agree.
#define GLM_ENABLE_EXPERIMENTAL
#include <benchmark/benchmark.h>

#include <cfloat>
#include <cstdint>
#include <ctime>
#include <random>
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
bool GlmRayBox(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& lo, const glm::vec3& hi,
               float& t)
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

int64_t GlmBoxes()
{
    const Inputs& d = Data();
    int64_t hits = 0;
    for (size_t i = 0; i < kCount; ++i)
    {
        float t = 0;
        hits += GlmRayBox(d.origins[i], d.directions[i], d.boxMin[i], d.boxMax[i], t);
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

void RunSideBySide(benchmark::State& state, int64_t (*ours)(), int64_t (*glm)())
{
    Data();
    double oursSeconds = 0, glmSeconds = 0;
    int64_t oursHits = 0, glmHits = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        oursHits = ours();
        const double t1 = Now();
        glmHits = glm();
        const double t2 = Now();
        oursSeconds += t1 - t0;
        glmSeconds += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(kCount);
    state.counters["ours_per_second"] = oursSeconds > 0 ? n / oursSeconds : 0;
    state.counters["glm_per_second"] = glmSeconds > 0 ? n / glmSeconds : 0;
    state.counters["ours_over_glm"] = glmSeconds > 0 ? oursSeconds / glmSeconds : 0;
    state.counters["ours_hits"] = static_cast<double>(oursHits);
    state.counters["glm_hits"] = static_cast<double>(glmHits);
    // The tolerances differ slightly (ours rejects |det| < 1e-6, glm below
    // its float epsilon), so a handful of grazing cases may differ.
    const int64_t diff = oursHits > glmHits ? oursHits - glmHits : glmHits - oursHits;
    if (diff > static_cast<int64_t>(kCount / 10000))
        state.SkipWithError("ours and glm disagree on the hits");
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
    RunSideBySide(s, OursTriangles, GlmTriangles);
}
void BM_RayBox_ours(benchmark::State& s)
{
    RunAlone(s, OursBoxes);
}
void BM_RayBox_glm(benchmark::State& s)
{
    RunAlone(s, GlmBoxes);
}
void BM_RayBoxVsGlm(benchmark::State& s)
{
    RunSideBySide(s, OursBoxes, GlmBoxes);
}

BENCHMARK(BM_RayTriangle_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangle_glm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayTriangleVsGlm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBox_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBox_glm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RayBoxVsGlm)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
