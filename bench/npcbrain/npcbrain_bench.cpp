// The NPC brain's script members as AI scripts reach them, each beside
// plain Lua in the same run:
//   gml "t.ProbRet(30, 1, 70, 2)" on a brain bound to its proxy (a weighted
//   draw between two plans), against Lua "probRet(t, 30, 1, 70, 2)", a C
//   function reading the userdata and its four numbers and making the same
//   draw; beside it the hand-written peer "pit:ProbRet(30, 1, 70, 2)";
//   gml "t.CurPlan" (a property read), against a Lua field read of a table
//   holding the same number; beside it the hand-written peer "pget.CurPlan"
//   (an __index function calling a C getter).
// BM_BrainMembersVsLua reports the time per call of each side and the
// ratios probret_over_lua and curplan_over_lua as counters.
#include <cstdlib>

#include "aiproxy/aiproxy.h"
#include "brain/newai4.h"
#include "members_fixture.h"

using namespace members_bench;

namespace
{
constexpr long kPlan = 7;

// The brain lives in the screen's variable "ai"; its running plan is kPlan.
struct Brain
{
    Brain()
        : gml(0,
              "void probs(n) { var t = ai; var s = 0; for (var i = 0; i < n; i++) s += t.ProbRet(30, 1, 70, "
              "2); "
              "return s; }\n"
              "void plans(n) { var t = ai; var s = 0; for (var i = 0; i < n; i++) s += t.CurPlan; return s; "
              "}",
              "npcbrain.gml")
    {
        proxy = new CAIProxy();
        brain = new NewAI4();
        proxy->setParent(gml.root.get(), nullptr);
        brain->setParent(gml.root.get(), nullptr);
        brain->SetAIProxy(proxy.get());
        brain->curPlanId = kPlan;
        gml.root->setVar("ai", brain.get());
    }
    bool hasProbRet() const
    {
        return NewAI4::scriptMemberTable().find(script::idOf("ProbRet"), script::MemberKind::Method) !=
               nullptr;
    }
    Gml gml;
    script::VREFT<CAIProxy> proxy;
    script::VREFT<NewAI4> brain;
};

Brain& brain()
{
    static Brain b;
    return b;
}

// The same draw as the method's: weights added in 64 bits, one rand().
int luaProbRet(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    const int base = 2;
    const long long w1 = lua_tointeger(L, base), p1 = lua_tointeger(L, base + 1);
    const long long w2 = lua_tointeger(L, base + 2), p2 = lua_tointeger(L, base + 3);
    const long long sum = w1 + w2;
    if (sum <= 0)
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    const long long r = std::rand() % sum;
    lua_pushinteger(L, r < w1 ? p1 : p2);
    return 1;
}

int luaCurPlan(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    lua_pushinteger(L, kPlan);
    return 1;
}

Lua makeLua()
{
    return Lua(
        {{"probRet", luaProbRet}},
        "tbl = { CurPlan = 7 }\n"
        "function probs(n) local t, f, s = it, probRet, 0; for i = 0, n - 1 do s = s + f(t, 30, 1, 70, 2) "
        "end; return s end\n"
        "function pprobs(n) local t, s = pit, 0; for i = 0, n - 1 do s = s + t:ProbRet(30, 1, 70, 2) end; "
        "return s end\n"
        "function plans(n) local t, s = tbl, 0; for i = 0, n - 1 do s = s + t.CurPlan end; return s end\n"
        "function pplans(n) local t, s = pget, 0; for i = 0, n - 1 do s = s + t.CurPlan end; return s end",
        {{"ProbRet", luaProbRet}}, {{"CurPlan", luaCurPlan}});
}

// Both sides drew only plans 1 and 2, or the loops did not do the work.
bool drewPlans(long sum)
{
    return sum >= kCalls && sum <= 2 * kCalls;
}

void BM_GmlProbRet(benchmark::State& state)
{
    if (!brain().hasProbRet())
    {
        state.SkipWithError("the brain has no ProbRet");
        return;
    }
    runAlone(state, brain().gml, "probs");
}
BENCHMARK(BM_GmlProbRet);

void BM_GmlCurPlan(benchmark::State& state)
{
    runAlone(state, brain().gml, "plans");
}
BENCHMARK(BM_GmlCurPlan);

void BM_LuaProbRet(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "probs");
}
BENCHMARK(BM_LuaProbRet);

void BM_LuaFieldRead(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "plans");
}
BENCHMARK(BM_LuaFieldRead);

void BM_BrainMembersVsLua(benchmark::State& state)
{
    Lua lua = makeLua();
    Brain& b = brain();
    if (!b.hasProbRet())
    {
        state.SkipWithError("the brain has no ProbRet");
        return;
    }
    if (!drewPlans(b.gml.run("probs")) || !drewPlans(lua.run("probs")) || !drewPlans(lua.run("pprobs")) ||
        b.gml.run("plans") != lua.run("plans") || lua.run("plans") != kPlan * kCalls ||
        lua.run("pplans") != kPlan * kCalls)
    {
        state.SkipWithError("gml and Lua answers differ");
        return;
    }
    sideBySide(state, b.gml, lua, {{"probret", "probs", "pprobs"}, {"curplan", "plans", "pplans"}});
}
BENCHMARK(BM_BrainMembersVsLua);
} // namespace

BENCHMARK_MAIN();
