// Item's own members as scripts reach them on a real item, each beside
// plain Lua calling a C function, in the same run:
//   gml "t.getChildCount()" on an Item with three children, against Lua
//   "getChildCount(t)", a C function reading the userdata and answering a
//   number;
//   gml "t.width" (a property read), against Lua "width(t)", the same kind
//   of C function.
// BM_ItemMembersVsLua runs the four loops in each iteration and reports the
// time per call of each and childcount_over_lua and width_over_lua as
// counters (the target: at most 1.5).
#include <benchmark/benchmark.h>

#include <chrono>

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

// A screen with one item (and its three children) under it; the loops run
// as procedures of the screen with the item in the variable "it". Each loop
// adds the answers, so the value is used.
struct Gml
{
    Gml()
    {
        root = new Screen();
        Screen::screen = root.get();
        item = new Item();
        item->setParent(root.get(), nullptr);
        item->setSize(100, 100);
        for (int i = 0; i < 3; ++i)
        {
            script::VREFT<Item> child(new Item());
            child->setParent(item.get(), nullptr);
        }
        root->setVar("it", item.get());
        root->lml(
            "void counts(n) { var t = it; var s = 0; for (var i = 0; i < n; i++) s += t.getChildCount(); "
            "return s; }\n"
            "void widths(n) { var t = it; var s = 0; for (var i = 0; i < n; i++) s += t.width; return s; }",
            "itemmembers.gml");
    }
    long run(const char* proc)
    {
        script::CFUNRESULT r = root->scriptprc(proc, n);
        return r.value() ? r.value()->to_long() : -1;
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

struct Lua
{
    Lua()
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushcfunction(L, luaChildCount);
        lua_setglobal(L, "getChildCount");
        lua_pushcfunction(L, luaWidth);
        lua_setglobal(L, "width");
        *static_cast<long*>(lua_newuserdatauv(L, sizeof(long), 0)) = 0;
        lua_setglobal(L, "it");
        luaL_dostring(
            L, "function counts(n) local t, f, s = it, getChildCount, 0; for i = 0, n - 1 do s = s + f(t) "
               "end; return s end\n"
               "function widths(n) local t, f, s = it, width, 0; for i = 0, n - 1 do s = s + f(t) end; "
               "return s end");
    }
    ~Lua() { lua_close(L); }
    long run(const char* proc)
    {
        lua_getglobal(L, proc);
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        const long v = static_cast<long>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return v;
    }
    lua_State* L;
};

void BM_GmlGetChildCount(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(gml().run("counts"));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GmlGetChildCount);

void BM_GmlWidth(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(gml().run("widths"));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_GmlWidth);

void BM_LuaGetChildCount(benchmark::State& state)
{
    Lua lua;
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.run("counts"));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaGetChildCount);

void BM_LuaWidth(benchmark::State& state)
{
    Lua lua;
    for (auto _ : state)
        benchmark::DoNotOptimize(lua.run("widths"));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_LuaWidth);

void BM_ItemMembersVsLua(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    Lua lua;
    Gml& g = gml();
    // Both sides answer the same sums, or the loops did not do the work.
    if (g.run("counts") != lua.run("counts") || g.run("widths") != lua.run("widths"))
    {
        state.SkipWithError("gml and Lua answers differ");
        return;
    }
    double ns[4] = {0, 0, 0, 0};
    for (auto _ : state)
    {
        Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(g.run("counts"));
        Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(lua.run("counts"));
        Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(g.run("widths"));
        Clock::time_point t3 = Clock::now();
        benchmark::DoNotOptimize(lua.run("widths"));
        Clock::time_point t4 = Clock::now();
        ns[0] += std::chrono::duration<double, std::nano>(t1 - t0).count();
        ns[1] += std::chrono::duration<double, std::nano>(t2 - t1).count();
        ns[2] += std::chrono::duration<double, std::nano>(t3 - t2).count();
        ns[3] += std::chrono::duration<double, std::nano>(t4 - t3).count();
    }
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    state.counters["gml_childcount_ns"] = ns[0] / calls;
    state.counters["lua_childcount_ns"] = ns[1] / calls;
    state.counters["gml_width_ns"] = ns[2] / calls;
    state.counters["lua_width_ns"] = ns[3] / calls;
    state.counters["childcount_over_lua"] = ns[0] / ns[1];
    state.counters["width_over_lua"] = ns[2] / ns[3];
}
BENCHMARK(BM_ItemMembersVsLua);
} // namespace

BENCHMARK_MAIN();
