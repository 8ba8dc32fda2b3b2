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
#include <cstdlib>
#include <cstring>
#include <vector>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include "game/map/mapscene.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
constexpr uint32_t kCells = 64;
constexpr uint32_t kRow = kCells + 1;
const K3Vector3 kOrigin(1000, 0, 2000);

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("ksc_mapscene_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

// Square (x, z) gives (a, c, b) and (b, c, d), a at (x, z), b at (x + 1, z),
// c at (x, z + 1), d at (x + 1, z + 1).
std::vector<uint32_t> GridIndices()
{
    std::vector<uint32_t> idx;
    for (uint32_t z = 0; z < kCells; ++z)
        for (uint32_t x = 0; x < kCells; ++x)
        {
            const uint32_t a = z * kRow + x, b = a + 1, c = a + kRow, d = c + 1;
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    return idx;
}

void BuildGrid(PathEngine::_Mesh& mesh)
{
    const std::vector<uint32_t> idx = GridIndices();
    IDirect3DIndexBuffer9* ib = nullptr;
    if (!D3D() ||
        FAILED(D3D()->CreateIndexBuffer(UINT(idx.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr)))
        std::abort();
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, idx.data(), idx.size() * 4);
    ib->Unlock();
    if (!mesh.BuildMesh(ib))
        std::abort();
    ib->Release();
    K3Vector3* v = mesh.BuildVertex(kRow * kRow);
    for (uint32_t z = 0; z < kRow; ++z)
        for (uint32_t x = 0; x < kRow; ++x)
            v[z * kRow + x] = K3Vector3(float(x), 0, float(z));
    mesh.UpdateVertex();
}

struct Peer
{
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;

    explicit Peer(const PathEngine::_Mesh& mesh)
    {
        std::vector<unsigned short> verts;
        for (uint32_t z = 0; z < kRow; ++z)
            for (uint32_t x = 0; x < kRow; ++x)
                verts.insert(verts.end(), {(unsigned short)x, 0, (unsigned short)z});
        const size_t n = mesh.triangles.size();
        std::vector<unsigned short> polys(n * 6);
        for (size_t i = 0; i < n; ++i)
        {
            const PathEngine::TriaInfo& t = mesh.triangles[i];
            for (int k = 0; k < 3; ++k)
            {
                polys[i * 6 + k] = (unsigned short)t.verts[k];
                const PathEngine::SideInfo& s = mesh.sides[t.sides[k]];
                const int32_t other = s.tris[0] == int32_t(i) ? s.tris[1] : s.tris[0];
                polys[i * 6 + 3 + k] = other < 0 ? 0xFFFF : (unsigned short)other;
            }
        }
        std::vector<unsigned short> flags(n, 1);
        std::vector<unsigned char> areas(n, 0);
        dtNavMeshCreateParams p{};
        p.verts = verts.data();
        p.vertCount = int(verts.size() / 3);
        p.polys = polys.data();
        p.polyFlags = flags.data();
        p.polyAreas = areas.data();
        p.polyCount = int(n);
        p.nvp = 3;
        p.walkableHeight = 2;
        p.walkableRadius = 0;
        p.walkableClimb = 1;
        p.bmax[0] = float(kCells), p.bmax[1] = 1, p.bmax[2] = float(kCells);
        p.cs = 1;
        p.ch = 1;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
        int bytes = 0;
        if (!dtCreateNavMeshData(&p, &data, &bytes))
            std::abort();
        nav = dtAllocNavMesh();
        if (dtStatusFailed(nav->init(data, bytes, DT_TILE_FREE_DATA)))
            std::abort();
        query = dtAllocNavMeshQuery();
        if (dtStatusFailed(query->init(nav, 16384)))
            std::abort();
    }
    ~Peer()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(nav);
    }
};

void BM_SceneFindPath(benchmark::State& state)
{
    script::VREFT<MapScene> scene(new MapScene());
    PathEngine::_Mesh& mesh = scene->GetNavMesh();
    BuildGrid(mesh);
    // The scene's origin is set by loading; an empty load of no file sets it.
    scene->loadXmlFile("", kOrigin, 0, 0, 0);
    Peer peer(mesh);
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
