// Item's own members as scripts reach them on a real item, each beside
// plain Lua calling a C function, in the same run:
//   gml "t.getChildCount()" on an Item with three children, against Lua
//   "getChildCount(t)", a C function reading the userdata and answering a
//   number;
//   gml "t.width" (a property read), against Lua "width(t)", the same kind
//   of C function.
// BM_ItemMembersVsLua runs the four loops in each iteration and reports the
// time per call of each and childcount_over_lua and width_over_lua as
// counters; beside them the hand-written peer "pit:getChildCount()" (the C
// function in the __index table of the userdata's metatable) and
// "pget.width" (an __index function calling the getter) with
// childcount_over_peer and width_over_peer.
#include "members_fixture.h"

using namespace members_bench;

namespace
{
// Each loop adds the answers, so the value is used.
Gml& gml()
{
    static Gml g(3,
                 "void counts(n) { var t = it; var s = 0; for (var i = 0; i < n; i++) s += t.getChildCount(); "
                 "return s; }\n"
                 "void widths(n) { var t = it; var s = 0; for (var i = 0; i < n; i++) s += t.width; return s; }",
                 "itemmembers.gml");
    return g;
}

int luaChildCount(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    lua_pushinteger(L, 3);
    return 1;
}

int luaWidth(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    lua_pushinteger(L, 100);
    return 1;
}

Lua makeLua()
{
    return Lua({{"getChildCount", luaChildCount}, {"width", luaWidth}},
               "function counts(n) local t, f, s = it, getChildCount, 0; for i = 0, n - 1 do s = s + f(t) "
               "end; return s end\n"
               "function widths(n) local t, f, s = it, width, 0; for i = 0, n - 1 do s = s + f(t) end; "
               "return s end\n"
               "function pcounts(n) local t, s = pit, 0; for i = 0, n - 1 do s = s + t:getChildCount() end; "
               "return s end\n"
               "function pwidths(n) local t, s = pget, 0; for i = 0, n - 1 do s = s + t.width end; return s end",
               {{"getChildCount", luaChildCount}}, {{"width", luaWidth}});
}

void BM_GmlGetChildCount(benchmark::State& state) { runAlone(state, gml(), "counts"); }
BENCHMARK(BM_GmlGetChildCount);

void BM_GmlWidth(benchmark::State& state) { runAlone(state, gml(), "widths"); }
BENCHMARK(BM_GmlWidth);

void BM_LuaGetChildCount(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "counts");
}
BENCHMARK(BM_LuaGetChildCount);

void BM_LuaWidth(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "widths");
}
BENCHMARK(BM_LuaWidth);

void BM_ItemMembersVsLua(benchmark::State& state)
{
    Lua lua = makeLua();
    Gml& g = gml();
    // Both sides answer the same sums, or the loops did not do the work.
    if (g.run("counts") != lua.run("counts") || g.run("widths") != lua.run("widths") ||
        lua.run("pcounts") != lua.run("counts") || lua.run("pwidths") != lua.run("widths"))
    {
        state.SkipWithError("gml and Lua answers differ");
        return;
    }
    sideBySide(state, g, lua, {{"childcount", "counts", "pcounts"}, {"width", "widths", "pwidths"}});
}
BENCHMARK(BM_ItemMembersVsLua);
} // namespace

BENCHMARK_MAIN();
