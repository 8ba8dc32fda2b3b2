// The navigation mesh against Detour on the same data, side by side in
// each iteration:
//
// - BM_FindFixPath: a 64 x 64 grid of unit squares in the x-z plane, two
//   triangles each (8,192 triangles), searched corner to corner:
//   _Mesh::FindPath then _Mesh::FixPath(2). The peer: a dtNavMesh made of
//   the same triangles, one polygon each with its neighbour links, then
//   dtNavMeshQuery::findPath and findStraightPath.
// - BM_Pick: _Mesh::Pick of a vertical line over the same grid (every
//   triangle is tested); reported only, with no peer.
//
// Each benchmark first checks that both sides find a way. Also printed once:
// the bytes per triangle of the navigation mesh's lists beside the bytes of
// Detour's tile data per polygon.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "model/pathmesh.h"
#include "modelfiles.h"
#include "navgrid.h"
#include "paired.h"

namespace
{
using benchnav::DetourGrid;

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("k3dnav_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

struct Ours
{
    PathEngine::_Mesh mesh;
    size_t bytes = 0;

    Ours()
    {
        benchnav::BuildGrid(mesh, D3D());
        bytes = mesh.triangles.size() * sizeof(PathEngine::TriaInfo) +
                mesh.sides.size() * sizeof(PathEngine::SideInfo) + mesh.vertices.size() * sizeof(K3Vector3);
    }
};

void BM_FindFixPath(benchmark::State& state)
{
    Ours ours;
    DetourGrid peer(ours.mesh);
    const uint32_t last = uint32_t(ours.mesh.triangles.size() - 1);
    const PathEngine::LocationInfo from{0, 0.25f, 0.25f}, to{last, 0.25f, 0.25f};
    const K3Vector3 a = ours.mesh.GetPosition(from), b = ours.mesh.GetPosition(to);
    const float start[3] = {a.x, a.y, a.z}, end[3] = {b.x, b.y, b.z};
    const dtPolyRef startRef = peer.Ref(0), endRef = peer.Ref(last);
    dtPolyRef polys[1024];
    float straight[3 * 256];
    int polyCount = 0, straightCount = 0;

    if (ours.mesh.FindPath(from, to) != 1)
        state.SkipWithError("FindPath found no way");
    if (dtStatusFailed(peer.query->findPath(startRef, endRef, start, end, &peer.filter, polys, &polyCount, 1024)) ||
        polys[polyCount - 1] != endRef)
        state.SkipWithError("findPath found no way");
    std::printf("k3dnav: %zu path points; Detour %d polygons; bytes per triangle %.1f, Detour %.1f\n",
                ours.mesh.path.size(), polyCount, double(ours.bytes) / double(last + 1),
                double(peer.bytes) / double(last + 1));

    benchpaired::Paired(
        state, "ours", "detour",
        [&]
        {
            benchmark::DoNotOptimize(ours.mesh.FindPath(from, to));
            ours.mesh.FixPath(2);
            benchmark::DoNotOptimize(ours.mesh.path.data());
        },
        [&]
        {
            peer.query->findPath(startRef, endRef, start, end, &peer.filter, polys, &polyCount, 1024);
            peer.query->findStraightPath(start, end, polys, polyCount, straight, nullptr, nullptr, &straightCount,
                                         256);
            benchmark::DoNotOptimize(straight);
        });
    state.counters["detour_straight_points"] = straightCount;
}
BENCHMARK(BM_FindFixPath)->Unit(benchmark::kMicrosecond);

void BM_Pick(benchmark::State& state)
{
    Ours ours;
    PathEngine::LocationInfo at{};
    const K3Line3 line{{40.3f, 500, 17.6f}, {0, -1000, 0}};
    if (!ours.mesh.Pick(line, at))
        state.SkipWithError("Pick hit nothing");
    for (auto _ : state)
        benchmark::DoNotOptimize(ours.mesh.Pick(line, at));
}
BENCHMARK(BM_Pick)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
