// The role rules' hot paths.
//
// CallByIdVsLua: GamePlugSet::CallById on a role's cached "buff" plug, a
// native item whose member table answers `get` (buff id) from a small
// table, beside plain Lua (the engine's own liblua5.4) calling a C function
// that answers from the same table: the function pushed from the registry,
// the id pushed, lua_call, the answer read back. Each iteration makes
// kCalls calls of each, paired; reports callbyid_ns and lua_ns per call and
// callbyid_over_lua (the cost rule for native members asks at most 1.5).
// callbyid_args_ns is the same call with its argument list built each time
// (one value object), as the rules build theirs; callbyid_general_ns a
// member answering through a Ret, which goes through script_callfunc and a
// value object for its answer.
//
// DefDamage: one whole CGameStatic::Script_Account_Def_Damage of a player
// hitting a player with fire on guard, on gml roles whose eleven plugs are
// gml items that record every call (a count and the last method) and
// answer from their variables: 38 plug calls into gml per hit. Reports
// def_damage_ns per call, plug_calls per hit and per_plug_call_ns (almost
// all of it the gml recorders' own work). The hit's trace line is not
// written while it is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "gamestatic/gameplugset.h"
#include "gamestatic/gamestatic.h"
#include "item.h"
#include "itemclass.h"
#include "paired.h"
#include "scriptvalue.h"
#include "scrivomembers.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()

namespace
{
constexpr long kCalls = 1000;

// The work both sides do: whether a role holds a buff, from a small table.
constexpr long kHeld[8] = {2003, 2036, 3050, 3078, 3086, 4001, 8001, 21080};
long holds(long id)
{
    for (long held : kHeld)
        if (held == id)
            return 1;
    return 0;
}

class BenchBuffPlug : public Item
{
    LUMO_SCRIPT_CLASS(BenchBuffPlug, "BenchBuffPlug", Item, Item)
    SCRIVO_MEMBER_TABLE(BenchBuffPlug, Item)
};

const script::MemberTable& BenchBuffPlug::scriptMemberTable()
{
    using M = script::Members<BenchBuffPlug>;
    static const script::MemberTable t = script::MemberTable::make<BenchBuffPlug, Item>({
        M::method("get", [](BenchBuffPlug&, long id) { return holds(id); }),
        // The same answer as a handler's Ret: the general path.
        M::method("has", [](BenchBuffPlug&, script::MemberArgs& a)
                  { return script::Ret::integer(holds(a.toLong(0))); }),
    });
    return t;
}

int luaHolds(lua_State* L)
{
    lua_pushinteger(L, holds(static_cast<long>(luaL_checkinteger(L, 1))));
    return 1;
}

void BM_CallByIdVsLua(benchmark::State& state)
{
    script::VREFT<Item> role(new Item());
    script::VREFT<BenchBuffPlug> plug(new BenchBuffPlug());
    role->setVar("buff", plug.get());
    GamePlugSet plugs(role.get());
    const int getId = script::idOf("get");
    const script::ARGS args(3078L);
    if (plugs.CallById(GamePlugSet::kBuff, getId, args) != 1)
    {
        state.SkipWithError("the plug does not answer");
        return;
    }

    lua_State* L = luaL_newstate();
    lua_pushcfunction(L, luaHolds);
    const int ref = luaL_ref(L, LUA_REGISTRYINDEX);

    long sink = 0;
    benchpaired::Paired(
        state, "callbyid", "lua",
        [&]
        {
            for (long i = 0; i < kCalls; ++i)
                sink += plugs.CallById(GamePlugSet::kBuff, getId, args);
        },
        [&]
        {
            for (long i = 0; i < kCalls; ++i)
            {
                lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
                lua_pushinteger(L, 3078);
                lua_call(L, 1, 1);
                sink += static_cast<long>(lua_tointeger(L, -1));
                lua_pop(L, 1);
            }
        });
    benchmark::DoNotOptimize(sink);
    for (const char* key : {"callbyid_ns", "lua_ns"})
        state.counters[key] = state.counters[key] / double(kCalls);

    // The same call with its argument list made each time.
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (long i = 0; i < kCalls * 100; ++i)
        sink += plugs.CallById(GamePlugSet::kBuff, getId, script::ARGS(3078L));
    state.counters["callbyid_args_ns"] =
        std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / double(kCalls * 100);
    // A member that answers through a Ret takes script_callfunc, which makes
    // a value object for the answer.
    const int hasId = script::idOf("has");
    const auto t1 = Clock::now();
    for (long i = 0; i < kCalls * 100; ++i)
        sink += plugs.CallById(GamePlugSet::kBuff, hasId, args);
    state.counters["callbyid_general_ns"] =
        std::chrono::duration<double, std::nano>(Clock::now() - t1).count() / double(kCalls * 100);
    benchmark::DoNotOptimize(sink);
    lua_close(L);
}

// Recording plugs: every call counted, its method kept, its answer read
// from the plug's variable "=method firstArgument".
const char* const kRoles = R"gml(
var calls = 0; var last = "";
void rec(m) { calls = calls + 1; last = m; }
void ans(o, k, v) { o["=" + k] = v; }
class Rec Item {
    void say(m, a) { rec(m); if (a == null) return this["=" + m]; return this["=" + m + " " + a]; }
    void get(a) { return say("get", a); }
    void give(a, b) { return say("give", a); }
    void addambit(a, b, c) { return say("addambit", a); }
    void clean(a) { return say("clean", a); }
    void addgend(a, b) { return say("addgend", a); }
    void addup(a, b, c) { return say("addup", a); }
    void IsStateOr(a) { return say("IsStateOr", a); }
    void GetRoleType() { return say("GetRoleType"); }
    void RandMinMax(a, b) { return say("RandMinMax", a); }
    void SetFInfo_Skill(a) { return say("SetFInfo_Skill", a); }
    void SetFInfo_Dmg(a, b, c) { return say("SetFInfo_Dmg", a); }
    void DSB_ReturnMul(a) { return say("DSB_ReturnMul", a); }
    void dm_item_attack() { return say("dm_item_attack"); }
    void DefDmg_battleprops() { return say("DefDmg_battleprops"); }
}
void plugOf() { return new Rec; }
void makeRole() {
    var r = new Rec;
    r.user = plugOf(); r.ruser = plugOf(); r.buff = plugOf(); r.pack = plugOf(); r.map = plugOf();
    r.GameDo = plugOf(); r.wteam = plugOf(); r.dtload = plugOf(); r.partsmgr = plugOf();
    r.bodyfsm = plugOf(); r.skillpoint = plugOf();
    return r;
}
var att = makeRole();
var def = makeRole();
ans(att, "GetRoleType", 1); ans(def, "GetRoleType", 1);
ans(def.user, "get rolescp.roledefid", 10); ans(def.user, "get rolessvp.Recovery", 16);
ans(def.user, "get rolescp.CuLife", 500); ans(def.user, "get rolescp.CuEnergy", 30000);
ans(att.user, "get rolescp.act_ty", 1); ans(att.user, "get rolescp.act_damage", 100);
ans(att.user, "get rolescp.att_ty", 11); ans(att.user, "get rolescp.att_damage", 50);
ans(att.user, "get rolescp.EleRef", 240);
ans(def.bodyfsm, "IsStateOr 240;242;244;246;248;250;252;254", 1);
ans(def, "dm_item_attack", 1); ans(def, "DefDmg_battleprops", 2); ans(def, "DSB_ReturnMul 1002300", 2);
ans(def.buff, "get 3079", 1); ans(def.buff, "get 3086", 1); ans(def.buff, "get 21080", 1);
ans(def.buff, "get 2036", 1); ans(def.buff, "get 2004", 1);
)gml";

void BM_DefDamage(benchmark::State& state)
{
    script::ScrivoObject::addClass("Item", new Item());
    script::VREFT<Item> root(new Item());
    root->scripttxt(kRoles, "roles.gml");
    auto* att = dynamic_cast<script::ScrivoObject*>(root->getObjectOfValue("att"));
    auto* def = dynamic_cast<script::ScrivoObject*>(root->getObjectOfValue("def"));
    if (!att || !def || CGameStatic::Script_Account_Def_Damage(att, def, 2) != 200)
    {
        state.SkipWithError("the roles do not answer as set");
        return;
    }
    const long before = root->getVar("calls")->to_long();
    CGameStatic::Script_Account_Def_Damage(att, def, 2);
    const long perHit = root->getVar("calls")->to_long() - before;

    // The hit's trace line is not written (as in a game without tracing),
    // so the figure is the rule and its plug calls.
    ixprobe* probe = ixprobe::getInstance();
    const unsigned threshold = probe->getTraceLevel();
    probe->setTraceLevel(1000);
    using Clock = std::chrono::steady_clock;
    double ns = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(CGameStatic::Script_Account_Def_Damage(att, def, 2));
        ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    }
    probe->setTraceLevel(threshold);
    state.counters["def_damage_ns"] = ns / double(state.iterations());
    state.counters["plug_calls"] = double(perHit);
    state.counters["per_plug_call_ns"] = ns / double(state.iterations()) / double(perHit);
    state.SetItemsProcessed(state.iterations());
    root->del();
    root->__tidy();
}
} // namespace

BENCHMARK(BM_CallByIdVsLua);
BENCHMARK(BM_DefDamage);
BENCHMARK_MAIN();
