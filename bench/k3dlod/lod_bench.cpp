// The LOD machine against meshoptimizer on the same data, side by side in
// each iteration:
//
// - BM_CalcPLOD: a 100 x 100 grid over a waved height field (20,000
//   triangles) reduced to 2,000 faces: _LODMachine::CollectInfo then
//   CalcPLOD. The peer: meshopt_simplify of the same indices and positions
//   to the same index count, with no error limit (it builds its own
//   adjacency, as CollectInfo does).
// - BM_CalcLOD: the greedy reduction on the same input, reported only: it
//   computes every vertex's cost again before each collapse by design.
//
// Each benchmark first checks that both sides reach their target. Also
// printed: the faces each side leaves and the levels CalcPLOD records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <meshoptimizer.h>

#include "model/lodmachine.h"
#include "paired.h"

namespace
{
constexpr uint32_t kCells = 100;
constexpr uint32_t kTarget = 2000;

struct Grid
{
    std::vector<D3DXVECTOR3> positions;
    std::vector<uint32_t> indices;

    Grid()
    {
        for (uint32_t y = 0; y <= kCells; ++y)
            for (uint32_t x = 0; x <= kCells; ++x)
                positions.push_back(
                    {float(x), float(y), 2.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.13f)});
        for (uint32_t y = 0; y < kCells; ++y)
            for (uint32_t x = 0; x < kCells; ++x)
            {
                const uint32_t a = y * (kCells + 1) + x, b = a + 1, c = a + kCells + 1, d = c + 1;
                indices.insert(indices.end(), {a, b, d, a, d, c});
            }
    }
};

unsigned Reduce(k3d::model::_LODMachine& machine, const Grid& g, bool progressive)
{
    machine.CollectInfo(g.positions.data(), unsigned(g.positions.size()), g.indices.data(),
                        unsigned(g.indices.size()));
    if (progressive)
        machine.CalcPLOD(kTarget, 0);
    else
        machine.CalcLOD(kTarget, 0);
    return machine.GetMinLODFace() / 3;
}

size_t Simplify(const Grid& g, std::vector<uint32_t>& out)
{
    return meshopt_simplify(out.data(), g.indices.data(), g.indices.size(), &g.positions[0].x, g.positions.size(),
                            sizeof(D3DXVECTOR3), size_t(kTarget) * 3, 1.0f, 0, nullptr);
}

void BM_CalcPLOD(benchmark::State& state)
{
    const Grid g;
    std::vector<uint32_t> out(g.indices.size());
    {
        k3d::model::_LODMachine machine;
        const unsigned faces = Reduce(machine, g, true);
        const size_t peerFaces = Simplify(g, out) / 3;
        std::printf("k3dlod: %zu triangles to %u: CalcPLOD leaves %u faces in %zu levels, meshopt_simplify %zu\n",
                    g.indices.size() / 3, kTarget, faces, machine.GetLevels().size(), peerFaces);
        if (faces > kTarget || faces == 0)
            state.SkipWithError("CalcPLOD missed its target");
        if (peerFaces > kTarget)
            state.SkipWithError("meshopt_simplify missed its target");
    }
    k3d::model::_LODMachine machine;
    benchpaired::Paired(
        state, "ours", "meshopt", [&] { benchmark::DoNotOptimize(Reduce(machine, g, true)); },
        [&] { benchmark::DoNotOptimize(Simplify(g, out)); });
}
BENCHMARK(BM_CalcPLOD)->Unit(benchmark::kMillisecond);

void BM_CalcLOD(benchmark::State& state)
{
    const Grid g;
    k3d::model::_LODMachine machine;
    unsigned faces = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(faces = Reduce(machine, g, false));
    state.counters["faces"] = faces;
    if (faces > kTarget || faces == 0)
        state.SkipWithError("CalcLOD missed its target");
}
BENCHMARK(BM_CalcLOD)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

BENCHMARK_MAIN();
