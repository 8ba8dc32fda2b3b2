#pragma once
// The navigation benches' data: a 64 x 64 grid of unit squares in the x-z
// plane, two triangles each (8,192 triangles), built into a navigation mesh,
// and the peer's dtNavMesh of the same triangles, one polygon each with its
// neighbour links. Walls along grid lines x = const cut the links across
// them: the squares on a wall's +x side take their own copies of the wall's
// vertices, except at the door, so no side is shared through the wall.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>

#include "model/pathmesh.h"

namespace benchnav
{
constexpr uint32_t kCells = 64;
constexpr uint32_t kRow = kCells + 1;

// A wall along the grid line x from z = 0 to z = kCells, open between the
// squares doorBegin and doorEnd (z from doorBegin to doorEnd).
struct GridWall
{
    uint32_t x;
    uint32_t doorBegin, doorEnd;
};

// The vertex of corner (x, z) as square column sx sees it: the grid's own,
// or the copy of the wall w (number kRow * kRow + w * kRow + z) for a
// square just past a wall outside its door.
inline uint32_t CornerIndex(uint32_t x, uint32_t z, uint32_t sx, const std::vector<GridWall>& walls)
{
    for (uint32_t w = 0; w < walls.size(); ++w)
        if (walls[w].x == x && sx == x && (z < walls[w].doorBegin || z > walls[w].doorEnd))
            return kRow * kRow + w * kRow + z;
    return z * kRow + x;
}

// Square (x, z) gives (a, c, b) and (b, c, d), a at (x, z), b at (x + 1, z),
// c at (x, z + 1), d at (x + 1, z + 1).
inline std::vector<uint32_t> GridIndices(const std::vector<GridWall>& walls = {})
{
    std::vector<uint32_t> idx;
    for (uint32_t z = 0; z < kCells; ++z)
        for (uint32_t x = 0; x < kCells; ++x)
        {
            const uint32_t a = CornerIndex(x, z, x, walls), b = CornerIndex(x + 1, z, x, walls),
                           c = CornerIndex(x, z + 1, x, walls), d = CornerIndex(x + 1, z + 1, x, walls);
            idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    return idx;
}

// The grid into the mesh, its index buffer made on the device; aborts when
// it cannot be built (a bench on no data would time nothing).
inline void BuildGrid(PathEngine::_Mesh& mesh, IDirect3DDevice9* d3d, const std::vector<GridWall>& walls = {})
{
    const std::vector<uint32_t> idx = GridIndices(walls);
    IDirect3DIndexBuffer9* ib = nullptr;
    if (!d3d || FAILED(d3d->CreateIndexBuffer(UINT(idx.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib,
                                              nullptr)))
        std::abort();
    void* data = nullptr;
    ib->Lock(0, 0, &data, 0);
    std::memcpy(data, idx.data(), idx.size() * 4);
    ib->Unlock();
    if (!mesh.BuildMesh(ib))
        std::abort();
    ib->Release();
    K3Vector3* v = mesh.BuildVertex(unsigned(kRow * kRow + walls.size() * kRow));
    for (uint32_t z = 0; z < kRow; ++z)
        for (uint32_t x = 0; x < kRow; ++x)
            v[z * kRow + x] = K3Vector3(float(x), 0, float(z));
    for (uint32_t w = 0; w < walls.size(); ++w)
        for (uint32_t z = 0; z < kRow; ++z)
            v[kRow * kRow + w * kRow + z] = K3Vector3(float(walls[w].x), 0, float(z));
    mesh.UpdateVertex();
}

// Detour's mesh of the grid mesh's triangles and a query on it.
struct DetourGrid
{
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    int bytes = 0; // the tile data

    explicit DetourGrid(const PathEngine::_Mesh& mesh)
    {
        // The mesh's vertices lie on whole units, Detour's cells.
        std::vector<unsigned short> verts;
        for (const K3Vector3& v : mesh.vertices)
            verts.insert(verts.end(), {(unsigned short)v.x, (unsigned short)v.y, (unsigned short)v.z});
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
    ~DetourGrid()
    {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(nav);
    }
    DetourGrid(const DetourGrid&) = delete;
    DetourGrid& operator=(const DetourGrid&) = delete;

    dtPolyRef Ref(uint32_t poly) const { return nav->getPolyRefBase(nav->getTileAt(0, 0, 0)) | poly; }
};
} // namespace benchnav
