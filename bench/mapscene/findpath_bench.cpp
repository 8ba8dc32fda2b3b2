// MapScene::FindPath against Detour on the same data, side by side in each
// iteration: a 64 x 64 grid of unit squares in the x-z plane, two triangles
// each (8,192 triangles), searched corner to corner with the scene placed
// at an origin. Ours: the scene's whole operation (two picks of vertical
// lines on the mesh, the search, the straightening, the list in map
// coordinates). The peer: a dtNavMesh of the same triangles, one polygon
// each with its neighbour links, then findNearestPoly for both points,
// findPath and findStraightPath. The picks of ours are full scans of the
// triangles by design; the search alone is benchmarked by k3dnav_bench.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "game/map/mapscene.h"
#include "modelfiles.h"
#include "navgrid.h"
#include "paired.h"

namespace
{
using benchnav::kCells;
const K3Vector3 kOrigin(1000, 0, 2000);

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("ksc_mapscene_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

void BM_SceneFindPath(benchmark::State& state)
{
    script::VREFT<MapScene> scene(new MapScene());
    PathEngine::_Mesh& mesh = scene->GetNavMesh();
    benchnav::BuildGrid(mesh, D3D());
    // The scene's origin is set by loading; an empty load of no file sets it.
    scene->loadXmlFile("", kOrigin, 0, 0, 0);
    benchnav::DetourGrid peer(mesh);
    // Map points near two opposite corners; the peer gets them area-relative.
    const K3Vector3 start(kOrigin.x + 0.3f, 0, kOrigin.z + 0.2f);
    const K3Vector3 end(kOrigin.x + kCells - 0.3f, 0, kOrigin.z + kCells - 0.2f);
    const float a[3] = {0.3f, 0, 0.2f}, b[3] = {kCells - 0.3f, 0, kCells - 0.2f};
    const float extents[3] = {0.5f, 600, 0.5f};
    mapscene::PointList list;
    dtPolyRef polys[1024];
    float straight[3 * 256];
    int polyCount = 0, straightCount = 0;

    if (!scene->FindPath(start, end, nullptr, list))
        state.SkipWithError("MapScene::FindPath found no way");
    {
        dtPolyRef from = 0, to = 0;
        float near0[3], near1[3];
        peer.query->findNearestPoly(a, extents, &peer.filter, &from, near0);
        peer.query->findNearestPoly(b, extents, &peer.filter, &to, near1);
        if (!from || !to ||
            dtStatusFailed(peer.query->findPath(from, to, near0, near1, &peer.filter, polys, &polyCount, 1024)) ||
            polys[polyCount - 1] != to)
            state.SkipWithError("Detour found no way");
    }
    std::printf("mapscene: %zu path points\n", list.size());

    benchpaired::Paired(
        state, "ours", "detour",
        [&]
        {
            benchmark::DoNotOptimize(scene->FindPath(start, end, nullptr, list));
            benchmark::DoNotOptimize(list.size());
        },
        [&]
        {
            dtPolyRef from = 0, to = 0;
            float near0[3], near1[3];
            peer.query->findNearestPoly(a, extents, &peer.filter, &from, near0);
            peer.query->findNearestPoly(b, extents, &peer.filter, &to, near1);
            peer.query->findPath(from, to, near0, near1, &peer.filter, polys, &polyCount, 1024);
            peer.query->findStraightPath(near0, near1, polys, polyCount, straight, nullptr, nullptr, &straightCount,
                                         256);
            benchmark::DoNotOptimize(straight);
        });
    state.counters["ours_points"] = double(list.size());
    state.counters["detour_straight_points"] = straightCount;
}
BENCHMARK(BM_SceneFindPath)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
