// Item2D's members as scripts call them on a real item, each beside plain
// Lua calling a C function with the same arguments, in the same run:
//   BM_GmlMove       gml "it.move(0, 0)" on an Item under the screen
//   BM_GmlZindex     gml "it.zindex(\"5\")"
//   BM_LuaMove       Lua "move(it, 0, 0)", a C function reading the
//                    userdata and two integers
//   BM_LuaZindex     Lua "zindex(it, \"5\")", a C function reading the text
// BM_MembersVsLua runs the four loops in each iteration and reports the time
// per call of each and move_over_lua and zindex_over_lua as counters (the
// target: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "item.h"
#include "screen.h"
#include "scriptvalue.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
constexpr long kCalls = 1000;

// A screen with one item under it; the loops run as procedures of the screen
// with the item in the variable "it".
struct Gml
{
    Gml()
    {
        root = new Screen();
        Screen::screen = root.get();
        item = new Item();
        item->setParent(root.get(), nullptr);
        item->setSize(100, 100);
        root->setVar("it", item.get());
        root->lml("void moves(n) { var t = it; for (var i = 0; i < n; i++) t.move(0, 0); return 0; }\n"
                  "void zindexes(n) { var t = it; for (var i = 0; i < n; i++) t.zindex(\"5\"); return 0; }",
                  "members.gml");
    }
    void run(const char* proc)
    {
        script::CFUNRESULT r = root->scriptprc(proc, n);
        benchmark::DoNotOptimize(r.to_scriptobject());
    }
    script::VREFT<Screen> root;
    script::VREFT<Item> item;
    script::ARGS n{kCalls};
};

Gml& gml()
{
    static Gml g;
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

struct Lua
{
    Lua()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushcfunction(L, luaMove);
        lua_setglobal(L, "move");
        lua_pushcfunction(L, luaZindex);
        lua_setglobal(L, "zindex");
        *static_cast<long*>(lua_newuserdatauv(L, sizeof(long), 0)) = 0;
        lua_setglobal(L, "it");
        luaL_dostring(
            L, "function moves(n) local t, move = it, move; for i = 0, n - 1 do move(t, 0, 0) end; return 0 "
               "end\n"
               "function zindexes(n) local t, zindex = it, zindex; for i = 0, n - 1 do zindex(t, \"5\") end; "
               "return 0 end");
    }
    ~Lua() { lua_close(L); }
    void run(const char* proc)
    {
        lua_getglobal(L, proc);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_State* L;
};

void BM_GmlMove(benchmark::State& state)
{
    for (auto _ : state)
        gml().run("moves");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GmlMove);

void BM_GmlZindex(benchmark::State& state)
{
    for (auto _ : state)
        gml().run("zindexes");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GmlZindex);

void BM_LuaMove(benchmark::State& state)
{
    Lua lua;
    for (auto _ : state)
        lua.run("moves");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaMove);

void BM_LuaZindex(benchmark::State& state)
{
    Lua lua;
    for (auto _ : state)
        lua.run("zindexes");
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaZindex);

void BM_MembersVsLua(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Lua lua;
    Gml& g = gml();
    double ns[4] = {0, 0, 0, 0};
    for (auto _ : state)
    {
        Clock::time_point t0 = Clock::now();
        g.run("moves");
        Clock::time_point t1 = Clock::now();
        lua.run("moves");
        Clock::time_point t2 = Clock::now();
        g.run("zindexes");
        Clock::time_point t3 = Clock::now();
        lua.run("zindexes");
        Clock::time_point t4 = Clock::now();
        ns[0] += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ns[1] += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ns[2] += std::chrono::duration<double, std::nano>(t3 - t2).count();
        ns[3] += std::chrono::duration<double, std::nano>(t4 - t3).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    state.counters["gml_move_ns"] = ns[0] / calls;
    state.counters["lua_move_ns"] = ns[1] / calls;
    state.counters["gml_zindex_ns"] = ns[2] / calls;
    state.counters["lua_zindex_ns"] = ns[3] / calls;
    state.counters["move_over_lua"] = ns[0] / ns[1];
    state.counters["zindex_over_lua"] = ns[2] / ns[3];
}
BENCHMARK(BM_MembersVsLua);
} // namespace

BENCHMARK_MAIN();
