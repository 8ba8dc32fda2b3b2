// "GetNearestRole" of the nearby checks beside a plain loop doing the same
// geometry in the same run.
//
// Map: 2,000 characters registered in a logic map, each a character item
// with its model "Action" (a movable) on a 50 x 40 grid around the player,
// every one with its rolescp row held open (none a standing place),
// alternately of object type 1 and 3. Ours: KsCheckMech::GetNearestRole (radius 60,
// half-angle 45, type 1) walking the map's users, their models and their
// positions. The peer: a vector of the same positions and types with the
// same distance test, bearing, cone test and nearest choice. Reports
// ours_ns, plain_ns and ours_over_plain (time ratio; target at most 3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#define TBDATAFIXTURE_CHECK(condition) ((void)(condition))
#include "game/checkm/kscheckmech.h"
#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "lm3dmovable.h"
#include "posmgrinterface.h"
#include "tbdatafixture.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kUsers = 2000;
constexpr int kFirst = 100;
constexpr char kServer[] = "k_g_server.mdb";
constexpr float kRadius = 60, kHalfAngle = 45;

float xOf(int i)
{
    return float(i % 50) * 2.0f - 49.0f;
}
float zOf(int i)
{
    return float(i / 50) * 2.0f - 39.0f;
}
int typeOf(int i)
{
    return i % 2 ? 3 : 1;
}

class PosMgr : public Item, public PosmgrInterface
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id != PosmgrInterface::kId || !out)
            return Item::QueryInterface2(id, out);
        *out = static_cast<PosmgrInterface*>(this);
        return 1;
    }
    void GetPos(float* x, float* y, float* z) override { *x = *y = *z = 0.5f; }
    float GetRote() override { return 200; }
    void SetRoteImm(float) override {}
    void SetRoteAndSync(float) override {}
    void UpdateOffset(int) override {}
    void ApplyOffset(float, float, float) override {}
    void ClearAngOff() override {}
    void ClearPlanOff() override {}
    void SetOffScale(float) override {}
    void SetSpeed(float) override {}
};

// The rolescp rows, columns 0 to 14 (14: the standing-place flag), held
// open as the characters' bodies hold their shared rows.
std::vector<xref<TBDATA::CDBRow>>& keptRows()
{
    static std::vector<xref<TBDATA::CDBRow>> rows;
    return rows;
}

void makeRows()
{
    static const bool made = []
    {
        static std::vector<std::string> names;
        std::vector<tbdatafixture::FieldSpec> f;
        for (int i = 0; i < 15; ++i)
            names.push_back("c" + std::to_string(i));
        for (int i = 0; i < 15; ++i)
            f.push_back({names[size_t(i)].c_str(), DBTYPE_INTEGER, 4, true});
        f[14] = {names[14].c_str(), DBTYPE_BOOLEAN, 2, true};
        tbdatafixture::TableBuilder scp(f);
        for (int i = 0; i < kUsers; ++i)
            scp.row().set(0, int32_t(kFirst + i)).set(9, int32_t(10));
        tbdatafixture::addTestDatabase(kServer, {{"rolescp", scp, 0}});
        for (int i = 0; i < kUsers; ++i)
        {
            const int32_t id = kFirst + i;
            keptRows().push_back(xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kServer, "rolescp", 0, &id, 0)));
        }
        return true;
    }();
    (void)made;
}

// The bearing and cone test of the nearby checks.
float wrapOnce(float d)
{
    return d > 360.0f ? d - 360.0f : d < 0.0f ? d + 360.0f : d;
}

void GetNearestRole(benchmark::State& state)
{
    makeRows();
    // The display map with its logic map, as the world page makes them.
    script::VREFT<DisplayMap> display(new DisplayMap());
    display->setGroup(1);
    script::VREFT<LogicMap> map(new LogicMap);
    map->setParent(display.get(), nullptr);
    display->setVar("_LogicMap", map.get());
    script::VREFT<GameMap> game(new GameMap());
    game->setParent(display.get(), nullptr);
    display->setVar("_GameMap", game.get());
    display->OnCreated();
    std::vector<script::VREFT<Item>> characters;
    struct Plain
    {
        int roleId;
        int type;
        float x, y, z;
    };
    std::vector<Plain> plain;
    for (int i = 0; i < kUsers; ++i)
    {
        script::VREFT<Item> c(new Item());
        c->setObjectType(typeOf(i));
        auto* model = new LM3D_Movable();
        model->setName("Action");
        model->setParent(c.get(), nullptr);
        model->set_Pos(K3Vector3(xOf(i), 0, zOf(i)));
        map->AddUser(kFirst + i, c.get());
        characters.push_back(c);
        plain.push_back({kFirst + i, typeOf(i), xOf(i), 0, zOf(i)});
    }
    script::VREFT<PosMgr> pos(new PosMgr());
    script::VREFT<KsCheckMech> check(new KsCheckMech());
    check->setParent(display.get(), nullptr);
    check->fun(script::idOf("SETBODYID"), script::ARGS(1L));
    if (check->BoundMap() != map.get())
        state.SkipWithError("the check item found no logic map");
    check->fun(script::idOf("SetPosMgr"), script::ARGS(static_cast<script::ScriptObject*>(pos.get())));

    const float px = 0.5f, py = 0.5f, pz = 0.5f;
    const float facing = wrapOnce(200);
    constexpr float kPi = 3.1415927f;
    double oursNs = 0, plainNs = 0;
    int64_t mismatches = 0;
    for (auto _ : state)
    {
        auto t0 = Clock::now();
        const int32_t ours = check->GetNearestRole(kRadius, kHalfAngle, 1);
        auto t1 = Clock::now();
        int32_t found = -1;
        float best = std::numeric_limits<float>::infinity();
        for (const Plain& p : plain)
        {
            if (p.type != 1)
                continue;
            const float dx = p.x - px, dy = p.y - py, dz = p.z - pz;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (d > kRadius || d > best)
                continue;
            const float bearing = wrapOnce((3.0f * kPi / 2.0f - std::atan2(dz, dx)) * 180.0f / kPi);
            const float off = std::fabs(bearing - facing);
            if (off > kHalfAngle && off < 360.0f - kHalfAngle)
                continue;
            best = d;
            found = p.roleId;
        }
        benchmark::DoNotOptimize(found);
        auto t2 = Clock::now();
        mismatches += ours != found;
        oursNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        plainNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    if (mismatches)
        state.SkipWithError("the two loops chose different characters");
    const double n = double(state.iterations());
    state.counters["ours_ns"] = oursNs / n;
    state.counters["plain_ns"] = plainNs / n;
    state.counters["ours_over_plain"] = oursNs / plainNs;
    check->del();
    display->_tidyVar();
    display->OnDelete();
}
BENCHMARK(GetNearestRole)->Unit(benchmark::kMicrosecond);
} // namespace
BENCHMARK_MAIN();
