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
#include <cstdlib>
#include <cstring>
#include <vector>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include "model/pathmesh.h"
#include "modelfiles.h"
#include "paired.h"

namespace
{
constexpr uint32_t kCells = 64;
constexpr uint32_t kRow = kCells + 1;

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("k3dnav_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

// The grid's triangles: square (x, z) gives (a, c, b) and (b, c, d) with a
// at (x, z), b at (x + 1, z), c at (x, z + 1), d at (x + 1, z + 1).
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

struct Ours
{
    PathEngine::_Mesh mesh;
    size_t bytes = 0;

    Ours()
    {
        const std::vector<uint32_t> idx = GridIndices();
        IDirect3DIndexBuffer9* ib = nullptr;
        if (!D3D() || FAILED(D3D()->CreateIndexBuffer(UINT(idx.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED,
                                                      &ib, nullptr)))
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
        bytes = mesh.triangles.size() * sizeof(PathEngine::TriaInfo) +
                mesh.sides.size() * sizeof(PathEngine::SideInfo) + mesh.vertices.size() * sizeof(K3Vector3);
    }
};

struct Peer
{
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    int bytes = 0;

    explicit Peer(const PathEngine::_Mesh& mesh)
    {
        std::vector<unsigned short> verts;
        for (uint32_t z = 0; z < kRow; ++z)
            for (uint32_t x = 0; x < kRow; ++x)
                verts.insert(verts.end(), {(unsigned short)x, 0, (unsigned short)z});
        // Each polygon: its three vertices, then per edge the polygon
        // across it (the same triangle's side list gives the neighbour).
        const size_t n = mesh.triangles.size();
        std::vector<unsigned short> polys(n * 6);
        for (size_t i = 0; i < n; ++i)
        {
            // Edge k runs from vertex k to k + 1, as the triangle's side k.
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
        p.bmin[0] = 0, p.bmin[1] = 0, p.bmin[2] = 0;
        p.bmax[0] = float(kCells), p.bmax[1] = 1, p.bmax[2] = float(kCells);
        p.cs = 1;
        p.ch = 1;
        p.buildBvTree = true;
        unsigned char* data = nullptr;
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
    dtPolyRef Ref(uint32_t poly) const { return nav->getPolyRefBase(nav->getTileAt(0, 0, 0)) | poly; }
};

void BM_FindFixPath(benchmark::State& state)
{
    Ours ours;
    Peer peer(ours.mesh);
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
