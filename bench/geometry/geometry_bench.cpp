// The D3DX math the engine calls per vertex and per bone (matrix products,
// point transforms, quaternion slerp) against glm doing the same work, over
// 256 elements (inputs and outputs in the first-level cache, where the
// arithmetic shows) and 10^6 (both sides bound by memory). A glm matrix (column vectors, column-major) holds
// the same bytes as the D3DX matrix (row vectors, row-major) of one transform, so both sides read identical
// inputs: the D3DX product a * b is glm's b * a.
//
// BM_<Op>/ours and BM_<Op>/glm time one side alone; BM_<Op>VsGlm runs both
// on the same data in each iteration and reports ours_over_glm (time ratio:
// below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "qfxgeometry.h"

namespace
{
// Builds one shared set of random inputs in both libraries' types and times three kernels over it:
// matrix product, point transform and quaternion slerp. Each kernel is a function that takes an
// element count, so RunAlone and RunSideBySide can drive any of them through a plain function
// pointer. The kernels read the first count elements and write to output arrays sized in advance.
// This constant is the length of the element arrays, so no benchmark argument may exceed it.
constexpr size_t kCount = 1000000;

// Index i means the same element in each pair of arrays, a[i] beside ga[i], and t[i] serves both
// slerps; transform and gtransform are single matrices applied to all points.
struct Data
{
    std::vector<D3DXMATRIX> a, b, product;
    std::vector<glm::mat4> ga, gb, gproduct;
    D3DXMATRIX transform;
    glm::mat4 gtransform;
    std::vector<D3DXVECTOR3> points, transformed;
    std::vector<glm::vec3> gpoints, gtransformed;
    std::vector<D3DXQUATERNION> q1, q2, slerped;
    std::vector<glm::quat> gq1, gq2, gslerped;
    std::vector<float> t;
};

const Data& Inputs()
{
    // Built once, on the first call, by running the lambda; later calls return the same object,
    // and the fixed seed repeats the same generator sequence in each run.
    static const Data data = []
    {
        Data d;
        std::mt19937 rng(20240601);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        auto matrix = [&]
        {
            D3DXMATRIX m;
            D3DXQUATERNION q(u(rng), u(rng), u(rng), u(rng));
            D3DXQuaternionNormalize(&q, &q);
            const D3DXVECTOR3 s(1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f, 1 + u(rng) * 0.5f);
            const D3DXVECTOR3 tr(u(rng) * 100, u(rng) * 100, u(rng) * 100);
            // The null arguments leave out the scaling centre, the scaling rotation and the
            // rotation centre, so m scales by 0.5 to 1.5, rotates by q and then translates by up
            // to 100 per axis.
            D3DXMatrixTransformation(&m, nullptr, nullptr, &s, nullptr, &q, &tr);
            return m;
        };
        auto quaternion = [&]
        {
            D3DXQUATERNION q(u(rng), u(rng), u(rng), u(rng));
            return *D3DXQuaternionNormalize(&q, &q);
        };
        auto toGlm = [](const D3DXMATRIX& m) { return glm::make_mat4(&m._11); };
        for (size_t i = 0; i < kCount; ++i)
        {
            d.a.push_back(matrix());
            d.b.push_back(matrix());
            d.ga.push_back(toGlm(d.a.back()));
            d.gb.push_back(toGlm(d.b.back()));
            d.points.emplace_back(u(rng) * 50, u(rng) * 50, u(rng) * 50);
            d.gpoints.emplace_back(d.points.back().x, d.points.back().y, d.points.back().z);
            d.q1.push_back(quaternion());
            d.q2.push_back(quaternion());
            // glm's constructor takes w first, while the D3DX type lists x, y, z, w; passing the
            // members in D3DX order would give a different rotation.
            d.gq1.emplace_back(d.q1.back().w, d.q1.back().x, d.q1.back().y, d.q1.back().z);
            d.gq2.emplace_back(d.q2.back().w, d.q2.back().x, d.q2.back().y, d.q2.back().z);
            // Maps [-1, 1) to the slerp range [0, 1): u = -0.5 gives 0.25.
            d.t.push_back((u(rng) + 1) * 0.5f);
        }
        D3DXMatrixPerspectiveFovLH(&d.transform, 0.8f, 1.5f, 1, 1000);
        // With row vectors the left matrix applies first, so points are moved by the random matrix
        // and then projected. The projection makes w differ from 1, which gives the divide by w
        // real work. The glm copy has to follow this product.
        d.transform = matrix() * d.transform;
        d.gtransform = toGlm(d.transform);
        // Sized here so that the timed loops only overwrite existing elements and never allocate.
        d.product.resize(kCount);
        d.gproduct.resize(kCount);
        d.transformed.resize(kCount);
        d.gtransformed.resize(kCount);
        d.slerped.resize(kCount);
        d.gslerped.resize(kCount);
        return d;
    }();
    return data;
}

// The outputs are scratch space shared by both sides.
Data& Scratch()
{
    return const_cast<Data&>(Inputs());
}

void OursMultiply(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
        D3DXMatrixMultiply(&d.product[i], &d.a[i], &d.b[i]);
    // Passing the buffer's address makes the compiler assume the products are read, so it cannot
    // drop the loop's stores.
    benchmark::DoNotOptimize(d.product.data());
}

void GlmMultiply(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
        d.gproduct[i] = d.gb[i] * d.ga[i];
    benchmark::DoNotOptimize(d.gproduct.data());
}

void OursTransform(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
        D3DXVec3TransformCoord(&d.transformed[i], &d.points[i], &d.transform);
    benchmark::DoNotOptimize(d.transformed.data());
}

void GlmTransform(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
    {
        const glm::vec4 h = d.gtransform * glm::vec4(d.gpoints[i], 1.0f);
        d.gtransformed[i] = glm::vec3(h) / h.w;
    }
    benchmark::DoNotOptimize(d.gtransformed.data());
}

void OursSlerp(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
        D3DXQuaternionSlerp(&d.slerped[i], &d.q1[i], &d.q2[i], d.t[i]);
    benchmark::DoNotOptimize(d.slerped.data());
}

void GlmSlerp(size_t count)
{
    Data& d = Scratch();
    for (size_t i = 0; i < count; ++i)
        d.gslerped[i] = glm::slerp(d.gq1[i], d.gq2[i], d.t[i]);
    benchmark::DoNotOptimize(d.gslerped.data());
}

// Seconds on the monotonic clock.
double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void RunAlone(benchmark::State& state, void (*run)(size_t))
{
    // Forces the inputs to be built before the loop, so that their construction is not timed.
    Inputs();
    const size_t count = static_cast<size_t>(state.range(0));
    for (auto _ : state)
        run(count);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}

// Runs both kernels back to back in each iteration, so slow drifts in machine speed touch both
// alike. The framework's own time covers the pair, so the split comes from the three clock
// readings, t1 ending one side and starting the other.
void RunSideBySide(benchmark::State& state, void (*ours)(size_t), void (*glm)(size_t))
{
    Inputs();
    const size_t count = static_cast<size_t>(state.range(0));
    double oursSeconds = 0, glmSeconds = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        ours(count);
        const double t1 = Now();
        glm(count);
        const double t2 = Now();
        oursSeconds += t1 - t0;
        glmSeconds += t2 - t1;
    }
    // n is the number of items handled per side: 1000 iterations of 256 give 256,000, and 0.00256
    // s over them is 10 ns per item.
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["ours_ns_per_item"] = oursSeconds * 1e9 / n;
    state.counters["glm_ns_per_item"] = glmSeconds * 1e9 / n;
    state.counters["ours_over_glm"] = glmSeconds > 0 ? oursSeconds / glmSeconds : 0;
}

void BM_MatrixMultiply_ours(benchmark::State& s)
{
    RunAlone(s, OursMultiply);
}
void BM_MatrixMultiply_glm(benchmark::State& s)
{
    RunAlone(s, GlmMultiply);
}
void BM_MatrixMultiplyVsGlm(benchmark::State& s)
{
    RunSideBySide(s, OursMultiply, GlmMultiply);
}
void BM_Vec3TransformCoord_ours(benchmark::State& s)
{
    RunAlone(s, OursTransform);
}
void BM_Vec3TransformCoord_glm(benchmark::State& s)
{
    RunAlone(s, GlmTransform);
}
void BM_Vec3TransformCoordVsGlm(benchmark::State& s)
{
    RunSideBySide(s, OursTransform, GlmTransform);
}
void BM_QuaternionSlerp_ours(benchmark::State& s)
{
    RunAlone(s, OursSlerp);
}
void BM_QuaternionSlerp_glm(benchmark::State& s)
{
    RunAlone(s, GlmSlerp);
}
void BM_QuaternionSlerpVsGlm(benchmark::State& s)
{
    RunSideBySide(s, OursSlerp, GlmSlerp);
}

BENCHMARK(BM_MatrixMultiply_ours)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixMultiply_glm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatrixMultiplyVsGlm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vec3TransformCoord_ours)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vec3TransformCoord_glm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vec3TransformCoordVsGlm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuaternionSlerp_ours)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuaternionSlerp_glm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuaternionSlerpVsGlm)->Arg(256)->Arg(kCount)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
