// The auto-walk's planner beside Detour on the same triangles, side by side
// in each iteration:
//
// - BM_SetStartEnd: CharAutoPath::SetStartEnd corner to corner over a
//   64 x 64 grid of unit squares (8,192 triangles) in an area scene, with
//   a test physics manager that answers every ray at once (nothing hit);
//   the walk is in progress, so each call re-plans as the stuck timer's
//   does. The peer: findNearestPoly for both ends, findPath and
//   findStraightPath on a dtNavMesh of the same triangles, one polygon each.
//
// Reports ours_ns, detour_ns and ours_over_detour (time ratio: below 1 means
// ours is faster; target at most 3).
#include <benchmark/benchmark.h>

#include <cstdio>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "fsminterface.h"
#include "game/autopath/charautopath.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "game/map/mapscene.h"
#include "modelfiles.h"
#include "navgrid.h"
#include "paired.h"
#include "posmgrinterface.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
IDirect3DDevice9* D3D()
{
    static k3d::_Device* device = modeltest::NullDevice("ksc_autopath_bench");
    return device ? device->GetD3DDevice() : nullptr;
}

// Rays that hit nothing, answered at once.
class OpenRays : public Item
{
    LUMO_SCRIPT_CLASS(OpenRays, "KscBenchOpenRays", Item, Item)

public:
    long rays = 0;
    script::CFUNRESULT script_callfunc(int id, const script::Argument& a, script::CLALLFUNEXDATA* extra) override
    {
        static const int castRay = script::ScrivoObject::hascord("CastRay", -1);
        if (id != castRay)
            return Item::script_callfunc(id, a, extra);
        ++rays;
        return script::CFUNRESULT::ERR;
    }
};

// A state machine in a state that always allows a walk.
class AnyFsm : public Item, public FsmInterface
{
public:
    int QueryInterface2(uint64_t iid, void** out) override
    {
        if (iid == FsmInterface::kId && out)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(iid, out);
    }
    int GetStateValueA() override { return 300; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return -1; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
};

class StillPosmgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t iid, void** out) override
    {
        if (iid == PosmgrInterface::kId && out)
        {
            *out = static_cast<PosmgrInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(iid, out);
    }
    void GetPos(float* x, float* y, float* z) override { *x = 0.25f, *y = 0, *z = 0.25f; }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
};

constexpr int kArea = 10;

void AreaTable()
{
    static const bool made = []
    {
        using tbdatafixture::FieldSpec;
        tbdatafixture::TableBuilder area(std::vector<FieldSpec>{{"mapid", DBTYPE_INTEGER, 4, true},
                                                                {"areaindex", DBTYPE_INTEGER, 4, true},
                                                                {"scene", DBTYPE_VARCHAR, 64, false},
                                                                {"areaid", DBTYPE_INTEGER, 4, true},
                                                                {"ox", DBTYPE_SINGLE, 4, true},
                                                                {"oy", DBTYPE_SINGLE, 4, true},
                                                                {"oz", DBTYPE_SINGLE, 4, true}});
        area.row().set(0, int32_t(1)).set(1, int32_t(0)).text(2, "grid").set(3, int32_t(kArea));
        area.set(4, 0.0f).set(5, 0.0f).set(6, 0.0f);
        return tbdatafixture::addTestDatabase("k_g_clinet.mdb", {{"mapareadef", area, 3}});
    }();
    (void)made;
}

// The area's display map, scene, character and walk, made once for the run.
struct World
{
    MapScene* scene = nullptr;
    OpenRays* rays = nullptr;
    CharAutoPath* walk = nullptr;

    World()
    {
        AreaTable();
        script::ScrivoObject::addClass("Physics", new OpenRays());
        auto* display = new DisplayMap();
        display->setGroup(1);
        auto* logic = new LogicMap();
        logic->setParent(display, nullptr);
        display->setVar("_LogicMap", logic);
        // A stand-in game map: the display map asks for one.
        auto* game = new Item();
        game->setParent(display, nullptr);
        display->setVar("_GameMap", game);
        display->OnCreated();
        logic->SetMapType(2);
        scene = new MapScene();
        scene->setName("grid");
        scene->setParent(display, nullptr);
        scene->LoadPhy("grid.xml", K3Vector3(0, 0, 0), 0, 0);
        benchnav::BuildGrid(scene->GetNavMesh(), D3D());
        rays = dynamic_cast<OpenRays*>(scene->GetPhyMgr());
        auto* character = new Item();
        character->setParent(display, nullptr);
        auto* fsm = new AnyFsm();
        fsm->setParent(character, nullptr);
        auto* posmgr = new StillPosmgr();
        posmgr->setParent(character, nullptr);
        walk = new CharAutoPath();
        walk->setParent(character, nullptr);
        walk->fun("SetFsm", script::ARGS(static_cast<script::ScriptObject*>(fsm)), nullptr);
        walk->fun("SetPosMgr", script::ARGS(static_cast<script::ScriptObject*>(posmgr)), nullptr);
        walk->SetCurArea(kArea);
    }
};

void BM_SetStartEnd(benchmark::State& state)
{
    static World* world = new World;
    MapScene* scene = world->scene;
    OpenRays* rays = world->rays;
    CharAutoPath* walk = world->walk;
    PathEngine::_Mesh& mesh = scene->GetNavMesh();
    const K3Vector3 start(0.25f, 0, 0.25f), end(63.75f, 0, 63.75f);
    const bool started = walk->StartEnd(start, end, nullptr);
    if (!rays || !walk->GetNavMesh() || !started || walk->GetNodes().size() < 2)
    {
        std::fprintf(stderr, "rays %d mesh %d started %d nodes %zu\n", rays != nullptr, walk->GetNavMesh() != nullptr,
                     started, walk->GetNodes().size());
        state.SkipWithError("SetStartEnd found no way");
    }

    benchnav::DetourGrid peer(mesh);
    const float from[3] = {start.x, start.y, start.z}, to[3] = {end.x, end.y, end.z};
    const float extents[3] = {0.5f, 2.0f, 0.5f};
    dtPolyRef polys[1024];
    float straight[3 * 256];
    int polyCount = 0, straightCount = 0;
    auto detour = [&]
    {
        dtPolyRef a = 0, b = 0;
        float na[3], nb[3];
        peer.query->findNearestPoly(from, extents, &peer.filter, &a, na);
        peer.query->findNearestPoly(to, extents, &peer.filter, &b, nb);
        peer.query->findPath(a, b, na, nb, &peer.filter, polys, &polyCount, 1024);
        peer.query->findStraightPath(na, nb, polys, polyCount, straight, nullptr, nullptr, &straightCount, 256);
        benchmark::DoNotOptimize(straight);
    };
    detour();
    if (polyCount < 2 || straightCount < 2)
        state.SkipWithError("Detour found no way");
    std::printf("ksc_autopath: %zu waypoints after smoothing, %zu before; Detour %d polygons, %d straight points\n",
                walk->GetNodes().size(), mesh.path.size(), polyCount, straightCount);

    benchpaired::Paired(
        state, "ours", "detour", [&] { benchmark::DoNotOptimize(walk->StartEnd(start, end, nullptr)); }, detour);
    state.counters["waypoints"] = double(walk->GetNodes().size());
}
BENCHMARK(BM_SetStartEnd)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
