#pragma once
// What the member benchmarks share: a screen with one 100 x 100 item under it
// (the variable "it"), whose gml procedures run kCalls member calls; a plain
// Lua state whose procedures call C functions the same number of times; and
// the side-by-side loop that times each pair in the same iteration.
#include <benchmark/benchmark.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "item.h"
#include "lua_peer.h"
#include "screen.h"
#include "scriptvalue.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace members_bench
{
constexpr long kCalls = 1000;

// Procedures run on the screen with the item in "it"; they answer a number.
struct Gml
{
    Gml(int children, const char* procedures, const char* file)
    {
        root = new Screen();
        Screen::screen = root.get();
        item = new Item();
        item->setParent(root.get(), nullptr);
        item->setSize(100, 100);
        for (int i = 0; i < children; ++i)
        {
            script::VREFT<Item> child(new Item());
            child->setParent(item.get(), nullptr);
        }
        root->setVar("it", item.get());
        root->lml(procedures, file);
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

using lua_peer::Functions;

// The C functions as globals, a userdata in "it", and the procedures.
// The fair peer of a member call is the same call shape written by hand
// against Lua's C API: "pit", a userdata whose metatable's __index table
// holds the methods ("pit:move(0, 0)"), and "pget", whose __index function
// calls the getter found under the key ("pget.width"). The C functions are
// the same ones the globals name.
struct Lua
{
    Lua(Functions functions, const char* procedures, Functions methods = {}, Functions getters = {})
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        for (const auto& [name, fn] : functions)
        {
            lua_pushcfunction(L, fn);
            lua_setglobal(L, name);
        }
        *static_cast<long*>(lua_newuserdatauv(L, sizeof(long), 0)) = 0;
        lua_setglobal(L, "it");

        const long none = 0;
        lua_peer::setPeer(L, "pit", &none, sizeof none, methods, false);
        lua_peer::setPeer(L, "pget", &none, sizeof none, getters, true);

        luaL_dostring(L, procedures);
    }
    ~Lua() { lua_close(L); }
    Lua(const Lua&) = delete;
    Lua& operator=(const Lua&) = delete;
    long run(const char* proc) { return lua_peer::run(L, proc, kCalls); }
    lua_State* L;
};

// One measure: its counter name, the procedure both sides run and, when
// there is one, the Lua procedure of the hand-written peer.
struct Pair
{
    const char* name;
    const char* proc;
    const char* peer = nullptr;
};

// Each iteration runs every pair's gml, Lua and peer procedures; the
// counters give the time per call of each side (gml_<name>_ns,
// lua_<name>_ns, peer_<name>_ns) and the ratios (<name>_over_lua,
// <name>_over_peer).
inline void sideBySide(benchmark::State& state, Gml& g, Lua& lua, std::initializer_list<Pair> pairs)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> gmlNs(pairs.size()), luaNs(pairs.size()), peerNs(pairs.size());
    for (auto _ : state)
    {
        size_t k = 0;
        for (const Pair& p : pairs)
        {
            const Clock::time_point t0 = Clock::now();
            benchmark::DoNotOptimize(g.run(p.proc));
            const Clock::time_point t1 = Clock::now();
            benchmark::DoNotOptimize(lua.run(p.proc));
            const Clock::time_point t2 = Clock::now();
            if (p.peer)
                benchmark::DoNotOptimize(lua.run(p.peer));
            const Clock::time_point t3 = Clock::now();
            gmlNs[k] += std::chrono::duration<double, std::nano>(t1 - t0).count();
            luaNs[k] += std::chrono::duration<double, std::nano>(t2 - t1).count();
            peerNs[k] += std::chrono::duration<double, std::nano>(t3 - t2).count();
            ++k;
        }
    }
    const double calls = static_cast<double>(state.iterations()) * kCalls;
    size_t k = 0;
    for (const Pair& p : pairs)
    {
        const std::string name = p.name;
        state.counters["gml_" + name + "_ns"] = gmlNs[k] / calls;
        state.counters["lua_" + name + "_ns"] = luaNs[k] / calls;
        state.counters[name + "_over_lua"] = gmlNs[k] / luaNs[k];
        if (p.peer)
        {
            state.counters["peer_" + name + "_ns"] = peerNs[k] / calls;
            state.counters[name + "_over_peer"] = gmlNs[k] / peerNs[k];
        }
        ++k;
    }
}

// One side's procedure alone, as a benchmark of its own.
template <class Side>
void runAlone(benchmark::State& state, Side& side, const char* proc)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(side.run(proc));
    state.SetItemsProcessed(state.iterations() * kCalls);
}
} // namespace members_bench
