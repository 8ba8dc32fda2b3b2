// Item2D's members as scripts call them on a real item, each beside plain
// Lua calling a C function with the same arguments, in the same run:
//   BM_GmlMove       gml "it.move(0, 0)" on an Item under the screen
//   BM_GmlZindex     gml "it.zindex(\"5\")"
//   BM_LuaMove       Lua "move(it, 0, 0)", a C function reading the
//                    userdata and two integers
//   BM_LuaZindex     Lua "zindex(it, \"5\")", a C function reading the text
// BM_MembersVsLua runs the four loops in each iteration and reports the time
// per call of each and move_over_lua and zindex_over_lua as counters; beside
// them the hand-written peer "pit:move(0, 0)" and "pit:zindex(\"5\")" (the
// same C functions in the __index table of the userdata's metatable) and
// move_over_peer, zindex_over_peer.
#include <cstdlib>

#include "members_fixture.h"

using namespace members_bench;

namespace
{
Gml& gml()
{
    static Gml g(0,
                 "void moves(n) { var t = it; for (var i = 0; i < n; i++) t.move(0, 0); return 0; }\n"
                 "void zindexes(n) { var t = it; for (var i = 0; i < n; i++) t.zindex(\"5\"); return 0; }",
                 "members.gml");
    return g;
}

// The C functions plain Lua calls: the same arguments read, the same work
// left to the caller.
int luaMove(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    const lua_Integer dx = luaL_checkinteger(L, 2), dy = luaL_checkinteger(L, 3);
    benchmark::DoNotOptimize(dx + dy);
    return 0;
}

int luaZindex(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    const char* text = luaL_checkstring(L, 2);
    benchmark::DoNotOptimize(std::atoi(text));
    return 0;
}

Lua makeLua()
{
    return Lua({{"move", luaMove}, {"zindex", luaZindex}},
               "function moves(n) local t, move = it, move; for i = 0, n - 1 do move(t, 0, 0) end; return 0 "
               "end\n"
               "function zindexes(n) local t, zindex = it, zindex; for i = 0, n - 1 do zindex(t, \"5\") end; "
               "return 0 end\n"
               "function pmoves(n) local t = pit; for i = 0, n - 1 do t:move(0, 0) end; return 0 end\n"
               "function pzindexes(n) local t = pit; for i = 0, n - 1 do t:zindex(\"5\") end; return 0 end",
               {{"move", luaMove}, {"zindex", luaZindex}});
}

void BM_GmlMove(benchmark::State& state) { runAlone(state, gml(), "moves"); }
BENCHMARK(BM_GmlMove);

void BM_GmlZindex(benchmark::State& state) { runAlone(state, gml(), "zindexes"); }
BENCHMARK(BM_GmlZindex);

void BM_LuaMove(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "moves");
}
BENCHMARK(BM_LuaMove);

void BM_LuaZindex(benchmark::State& state)
{
    Lua lua = makeLua();
    runAlone(state, lua, "zindexes");
}
BENCHMARK(BM_LuaZindex);

void BM_MembersVsLua(benchmark::State& state)
{
    Lua lua = makeLua();
    sideBySide(state, gml(), lua, {{"move", "moves", "pmoves"}, {"zindex", "zindexes", "pzindexes"}});
}
BENCHMARK(BM_MembersVsLua);
} // namespace

BENCHMARK_MAIN();
