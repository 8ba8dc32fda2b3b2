// The conversions every library calls to move geometry between scripts and
// native code, per call, each beside a plain sscanf of "1.5,2.5,3.5" in the
// same iterations, 64 calls of each per iteration (paired.h: ours_over_sscanf
// below 1 means ours is faster; ours_ns and sscanf_ns are per call):
//   FromVector3Object  _FromScriptObject of an engine Vector3Object
//   FromText           _FromScriptObject of the text "1.5,2.5,3.5"
//   ToMatrix           _ToScriptObject of a matrix (a new matrix value)
#include <benchmark/benchmark.h>

#include <cstdio>

#include "k3matrix.h"
#include "lm3dconvert.h"
#include "paired.h"
#include "scriptvalue.h"

namespace
{
constexpr int kBatch = 64;
constexpr char kText[] = "1.5,2.5,3.5";

// Paired's times per iteration made times per call.
void PerCall(benchmark::State& state)
{
    for (const char* name : {"ours_ns", "sscanf_ns"})
        state.counters[name] = state.counters[name].value / kBatch;
}

void Sscanf()
{
    for (int i = 0; i < kBatch; ++i)
    {
        D3DXVECTOR3 v(0, 0, 0);
        std::sscanf(kText, "%f,%f,%f", &v.x, &v.y, &v.z);
        benchmark::DoNotOptimize(v);
    }
}

// _FromScriptObject of the value into a 3-vector, beside sscanf.
void FromValue(benchmark::State& state, const VREF& value)
{
    benchpaired::Paired(
        state, "ours", "sscanf",
        [&]
        {
            for (int i = 0; i < kBatch; ++i)
            {
                D3DXVECTOR3 v(0, 0, 0);
                _FromScriptObject(value.get(), v);
                benchmark::DoNotOptimize(v);
            }
        },
        Sscanf);
    PerCall(state);
}

void FromVector3Object(benchmark::State& state)
{
    FromValue(state, VREF(new script::Vector3Object(1.5f, 2.5f, 3.5f)));
}

void FromText(benchmark::State& state)
{
    FromValue(state, VREF(new script::StringObject(kText)));
}

void ToMatrix(benchmark::State& state)
{
    K3Matrix4 m = K3Matrix4::IDENTITY;
    m._41 = 1.5f;
    benchpaired::Paired(
        state, "ours", "sscanf",
        [&]
        {
            for (int i = 0; i < kBatch; ++i)
            {
                VREF made = _ToScriptObject(m);
                benchmark::DoNotOptimize(made.get());
            }
        },
        Sscanf);
    PerCall(state);
}
} // namespace

BENCHMARK(FromVector3Object);
BENCHMARK(FromText);
BENCHMARK(ToMatrix);
BENCHMARK_MAIN();
