// NPC routes: 1,000 full route requests of the NPC AI against Detour on the
// same triangles, side by side in each iteration.
//
// The map: the 64 x 64 grid navigation mesh of 8,192 triangles, cut by
// three walls with a door each (navgrid.h), and a "Physics" object with the
// same walls (both faces) for the worker's rays. Every route runs from the
// first part of the map to the last, so it passes all three doors.
//
// Ours, per route, as a brain's move step asks: the request made and
// submitted to the direction and path worker (at most its 16 slots in
// flight), the worker handing "FindPath" to the main thread's callback
// pump, the group item's "FindPath" there (Pick of both ends, _Mesh::
// FindPath, FixPath(2), as the map scene answers it), then the worker's
// smoothing rays against the physics manager, and the fetch.
// The peer, per route: findNearestPoly for both ends, findPath and
// findStraightPath.
//
// Both sides are timed in process CPU time (the worker's thread included)
// and in wall time; <ours>_over_<peer> is the CPU-time ratio. Before the
// timing both must find every route, and their lengths must agree.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "aicontext.h"
#include "executor/computethread.h"
#include "item.h"
#include "ixcallbackmgr.h"
#include "mapscenehandles.h"
#include "model/pathmesh.h"
#include "modelfiles.h"
#include "navgrid.h"
#include "npcdb.h"
#include "phyfixture.h"
#include "physmap.h"
#include "qfxnativeobjects.h"
#include "scrivomembers.h"
#include "testpose.h"

namespace
{
using benchnav::DetourGrid;
using benchnav::GridWall;

constexpr int kRoutes = 1000;
const std::vector<GridWall> kWalls = {{16, 6, 10}, {32, 54, 58}, {48, 29, 33}};

IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("npcroutes_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

double CpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double WallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The NPC's group item: "FindPath" on the navigation mesh, in the worker's
// argument order (area, start, end, cell, list handles, area name), as the
// map scene answers it.
class NavFinder : public Item
{
    LUMO_SCRIPT_CLASS(NavFinder, "NavFinder", Item, Item)
    SCRIVO_MEMBER_TABLE(NavFinder, Item)

public:
    bool FindPath(const K3Vector3& start, const K3Vector3& end, mapscene::PointList& out)
    {
        const K3Line3 down0{K3Vector3(start.x, 500, start.z), K3Vector3(0, -1000, 0)};
        const K3Line3 down1{K3Vector3(end.x, 500, end.z), K3Vector3(0, -1000, 0)};
        PathEngine::LocationInfo from{}, to{};
        if (!mesh.Pick(down0, from) || !mesh.Pick(down1, to) || from.tri == to.tri)
            return false;
        if (mesh.FindPath(from, to) != 1)
            return false;
        mesh.FixPath(2);
        if (mesh.path.size() < 2)
            return false;
        out.clear();
        for (const PathEngine::NodeInfo& node : mesh.path)
            out.push_back(node.pos);
        return true;
    }

    PathEngine::_Mesh mesh;
};

const script::MemberTable& NavFinder::scriptMemberTable()
{
    using M = script::Members<NavFinder>;
    static const script::MemberTable t = script::MemberTable::make<NavFinder, Item>({
        M::method("FindPath",
                  [](NavFinder& f, script::MemberArgs& a)
                  {
                      if (a.count() < 5)
                          return script::Ret::err();
                      auto& table = qfx::NativeObjectTable::instance();
                      auto* s = static_cast<K3Vector3*>(table.find(a.toLong(1), mapscene::kPointHandleType));
                      auto* e = static_cast<K3Vector3*>(table.find(a.toLong(2), mapscene::kPointHandleType));
                      auto* list = static_cast<mapscene::PointList*>(
                          table.find(a.toLong(4), mapscene::kPointListHandleType));
                      if (!s || !e || !list)
                          return script::Ret::err();
                      return script::Ret::integer(f.FindPath(*s, *e, *list) ? 1 : 0);
                  }),
    });
    return t;
}

// The walls of the mesh for the rays, both faces, outside the doors.
std::vector<phyfixture::MeshRecord> PhysicsWalls()
{
    std::vector<phyfixture::MeshRecord> walls;
    for (const GridWall& w : kWalls)
    {
        const float x = float(w.x);
        for (auto [z0, z1] : {std::pair{0.0f, float(w.doorBegin)}, std::pair{float(w.doorEnd), 64.0f}})
        {
            walls.push_back(phyfixture::wall({x, 0, z0}, {x, 0, z1}, -5, 30));
            walls.push_back(phyfixture::wall({x, 0, z1}, {x, 0, z0}, -5, 30));
        }
    }
    return walls;
}

float Length(const std::vector<D3DXVECTOR3>& points)
{
    float sum = 0;
    for (size_t i = 1; i < points.size(); ++i)
        sum += std::hypot(points[i].x - points[i - 1].x, points[i].z - points[i - 1].z);
    return sum;
}

// Whether a segment of the path goes through a wall outside its door.
bool ThroughWall(const std::vector<D3DXVECTOR3>& points)
{
    for (size_t i = 1; i < points.size(); ++i)
        for (const GridWall& w : kWalls)
        {
            const D3DXVECTOR3 a = points[i - 1], b = points[i];
            const float x = float(w.x);
            if ((a.x - x) * (b.x - x) >= 0 || a.x == b.x)
                continue;
            const float z = a.z + (b.z - a.z) * (x - a.x) / (b.x - a.x);
            if (z < float(w.doorBegin) - 0.01f || z > float(w.doorEnd) + 0.01f)
                return true;
        }
    return false;
}

struct Route
{
    D3DXVECTOR3 start, end;
};

// From x 0.5-15.5 to x 48.5-63.5, z anywhere: fixed numbers, so every run
// asks the same routes.
std::vector<Route> Routes()
{
    std::vector<Route> routes;
    uint32_t seed = 12345;
    auto next = [&seed]
    {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65536.0f;
    };
    for (int i = 0; i < kRoutes; ++i)
    {
        const float x0 = 0.5f + 15.0f * next(), z0 = 0.5f + 63.0f * next();
        const float x1 = 48.5f + 15.0f * next(), z1 = 0.5f + 63.0f * next();
        routes.push_back({D3DXVECTOR3(x0, 0, z0), D3DXVECTOR3(x1, 0, z1)});
    }
    return routes;
}

// Every route through the worker, at most its slots in flight, the main
// thread pumping the callbacks; the smoothed points into paths (empty for
// a route not found).
void RunOurs(ComputeThread& worker, AIContext& context, const std::vector<Route>& routes,
             std::vector<std::vector<D3DXVECTOR3>>& paths)
{
    ixcallbackmgr* callbacks = ixcallbackmgr::getInstance();
    const int n = int(routes.size());
    std::vector<xref<ComputeThread::Cmd>> requests(routes.size());
    std::vector<int32_t> ids(size_t(n), -1);
    int submitted = 0, fetched = 0, inFlight = 0;
    while (fetched < n)
    {
        while (submitted < n && inFlight < ComputeThread::kSlots)
        {
            const Route& r = routes[size_t(submitted)];
            xref<ComputeThread::Cmd> request(ComputeServer::MakeFindPath(context, r.start, r.end, 1.0f));
            const int32_t id = worker.Push(request);
            if (id < 0)
                break;
            requests[size_t(submitted)] = request;
            ids[size_t(submitted++)] = id;
            ++inFlight;
        }
        const bool ran = callbacks && callbacks->pump() > 0;
        bool any = false;
        for (int i = fetched; i < submitted; ++i)
        {
            if (ids[size_t(i)] < 0)
                continue;
            uint8_t pending = 0;
            xref<ComputeThread::Cmd> done = worker.Fetch(ids[size_t(i)], pending);
            if (done && done->IsDone())
            {
                auto* cmd = static_cast<FindPathCmd*>(done.get());
                paths[size_t(i)] = cmd->success ? cmd->path : std::vector<D3DXVECTOR3>();
                requests[size_t(i)] = xref<ComputeThread::Cmd>();
                ids[size_t(i)] = -1;
                --inFlight;
                any = true;
            }
        }
        while (fetched < submitted && ids[size_t(fetched)] < 0)
            ++fetched;
        if (!ran && !any)
            std::this_thread::yield();
    }
}

// Detour's routes into paths (empty for one not found).
void RunDetour(DetourGrid& peer, const std::vector<Route>& routes,
               std::vector<std::vector<D3DXVECTOR3>>& paths)
{
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    dtPolyRef polys[1024];
    float straight[3 * 256];
    for (size_t i = 0; i < routes.size(); ++i)
    {
        const float start[3] = {routes[i].start.x, routes[i].start.y, routes[i].start.z};
        const float end[3] = {routes[i].end.x, routes[i].end.y, routes[i].end.z};
        dtPolyRef startRef = 0, endRef = 0;
        float nearStart[3], nearEnd[3];
        peer.query->findNearestPoly(start, extents, &peer.filter, &startRef, nearStart);
        peer.query->findNearestPoly(end, extents, &peer.filter, &endRef, nearEnd);
        int polyCount = 0, straightCount = 0;
        paths[i].clear();
        if (!startRef || !endRef ||
            dtStatusFailed(peer.query->findPath(startRef, endRef, nearStart, nearEnd, &peer.filter, polys,
                                                &polyCount, 1024)) ||
            polyCount == 0 || polys[polyCount - 1] != endRef)
            continue;
        peer.query->findStraightPath(nearStart, nearEnd, polys, polyCount, straight, nullptr, nullptr,
                                     &straightCount, 256);
        for (int k = 0; k < straightCount; ++k)
            paths[i].emplace_back(straight[3 * k], straight[3 * k + 1], straight[3 * k + 2]);
    }
}

void BM_NpcRoutes(benchmark::State& state)
{
    npcdb::DataFolder();
    script::VREFT<NavFinder> finder(new NavFinder());
    benchnav::BuildGrid(finder->mesh, D3D(), kWalls);
    if (finder->mesh.triangles.size() != 8192)
    {
        state.SkipWithError("the grid is not 8,192 triangles");
        return;
    }
    DetourGrid peer(finder->mesh);
    physmap::Map map(PhysicsWalls());
    if (!map.item || !map.scene || !ixcallbackmgr::getInstance())
    {
        state.SkipWithError("no Physics class, scene query or callback manager");
        return;
    }
    TestPose pose(0, 0, 0);
    AIContext context;
    context.poseMgr = &pose;
    context.group = finder.get();
    context.phyMgr = map.item;
    ComputeThread worker;
    const std::vector<Route> routes = Routes();
    std::vector<std::vector<D3DXVECTOR3>> ours(routes.size()), theirs(routes.size());

    // Both find every route, of about the same length.
    RunOurs(worker, context, routes, ours);
    RunDetour(peer, routes, theirs);
    double oursTotal = 0, theirsTotal = 0, worst = 0;
    int oursFound = 0, theirsFound = 0, through = 0;
    for (size_t i = 0; i < routes.size(); ++i)
    {
        oursFound += ours[i].size() >= 2;
        theirsFound += theirs[i].size() >= 2;
        through += ThroughWall(ours[i]) + ThroughWall(theirs[i]);
        const double a = Length(ours[i]), b = Length(theirs[i]);
        oursTotal += a;
        theirsTotal += b;
        if (b > 0)
            worst = std::max(worst, std::fabs(a / b - 1.0));
    }
    std::printf("npcroutes: found %d and Detour %d of %d; lengths %.1f and Detour %.1f (worst route %.1f%% "
                "apart); %d through a wall\n",
                oursFound, theirsFound, kRoutes, oursTotal, theirsTotal, worst * 100.0, through);
    if (oursFound != kRoutes || theirsFound != kRoutes)
    {
        state.SkipWithError("a route was not found");
        return;
    }
    if (through)
    {
        state.SkipWithError("a route goes through a wall");
        return;
    }
    // Detour pulls the string along a corridor chosen from polygon centres,
    // ours along the sides' midpoints and then by line of sight: within a
    // few percent of each other, never far apart.
    if (std::fabs(oursTotal / theirsTotal - 1.0) > 0.15 || worst > 0.3)
    {
        state.SkipWithError("the route lengths disagree");
        return;
    }

    double oursCpu = 0, peerCpu = 0, oursWall = 0, peerWall = 0;
    for (auto _ : state)
    {
        const double c0 = CpuMs(), w0 = WallMs();
        RunOurs(worker, context, routes, ours);
        const double c1 = CpuMs(), w1 = WallMs();
        RunDetour(peer, routes, theirs);
        const double c2 = CpuMs(), w2 = WallMs();
        benchmark::DoNotOptimize(ours.data());
        benchmark::DoNotOptimize(theirs.data());
        oursCpu += c1 - c0;
        peerCpu += c2 - c1;
        oursWall += w1 - w0;
        peerWall += w2 - w1;
    }
    const double n = double(state.iterations());
    state.counters["ours_cpu_ms"] = oursCpu / n;
    state.counters["detour_cpu_ms"] = peerCpu / n;
    state.counters["ours_wall_ms"] = oursWall / n;
    state.counters["detour_wall_ms"] = peerWall / n;
    state.counters["ours_over_detour"] = peerCpu > 0 ? oursCpu / peerCpu : 0;
    state.counters["ours_over_detour_wall"] = peerWall > 0 ? oursWall / peerWall : 0;
}
BENCHMARK(BM_NpcRoutes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
