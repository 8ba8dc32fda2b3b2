// The cost of a script calling a native member, side by side with its two
// neighbours in the same process:
//   BM_GmlNativeCall   gml "o.add(i, 1)": the engine's binding, argument
//                      values, the class's id dispatch and the result value
//   BM_LuaCFunction    plain Lua calling a C function with two numbers
//   BM_CppVirtualCall  C++ calling a virtual member directly
// Each iteration makes kCalls calls in a loop. After the runs the ratios of
// the time per call are printed (gml / Lua, gml / C++).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "scriptvalue.h"
#include "scrivoobject.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
constexpr long kCalls = 1000;

// The native class the script calls: "add" answers the sum of two numbers.
class Adder : public script::ScrivoObject
{
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new Adder(); }
    const char* getClassName() override { return "Adder"; }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        static const int idAdd = script::ScrivoObject::hascord("add");
        if (id == idAdd && args.size() == 2)
            return script::CFUNRESULT(script::VREF(new script::LongObject(args[0]->to_long() + args[1]->to_long())));
        return script::ScrivoObject::script_callfunc(id, args, extra);
    }
};

void BM_GmlNativeCall(benchmark::State& state)
{
    script::VREFT<Adder> root(new Adder());
    script::VREFT<Adder> target(new Adder());
    root->setVar("o", target.get());
    root->scripttxt("void loop(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }",
                    "bench.gml");
    script::ARGS n(kCalls);
    for (auto _ : state)
    {
        script::CFUNRESULT r = root->scriptprc("loop", n);
        benchmark::DoNotOptimize(r.to_scriptobject());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

int luaAdd(lua_State* L)
{
    lua_pushinteger(L, lua_tointeger(L, 1) + lua_tointeger(L, 2));
    return 1;
}

void BM_LuaCFunction(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaAdd);
    lua_setglobal(L, "add");
    luaL_dostring(L, "function loop(n) local s = 0; local add = add; for i = 0, n - 1 do s = add(i, 1) end; return s end");
    for (auto _ : state)
    {
        lua_getglobal(L, "loop");
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tointeger(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

class Calc
{
public:
    virtual ~Calc() = default;
    virtual long add(long a, long b) = 0;
};
class CalcImpl : public Calc
{
public:
    long add(long a, long b) override { return a + b; }
};

void BM_CppVirtualCall(benchmark::State& state)
{
    CalcImpl impl;
    Calc* calc = &impl;
    benchmark::DoNotOptimize(calc); // the compiler must not see which class it is
    for (auto _ : state)
    {
        long s = 0;
        for (long i = 0; i < kCalls; ++i)
        {
            s = calc->add(i, 1);
            benchmark::DoNotOptimize(s);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_GmlNativeCall);
BENCHMARK(BM_LuaCFunction);
BENCHMARK(BM_CppVirtualCall);

// Keeps the time per call of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerCall;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                nsPerCall[r.benchmark_name()] = r.real_accumulated_time * 1e9 / static_cast<double>(r.iterations) /
                                                static_cast<double>(kCalls);
        ConsoleReporter::ReportRuns(runs);
    }
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.nsPerCall;
    if (t.count("BM_GmlNativeCall") && t.count("BM_LuaCFunction") && t.count("BM_CppVirtualCall"))
    {
        double gml = t["BM_GmlNativeCall"], lua = t["BM_LuaCFunction"], cpp = t["BM_CppVirtualCall"];
        std::printf("\nper call: gml native member %.1f ns, Lua C function %.1f ns, C++ virtual %.2f ns\n", gml, lua,
                    cpp);
        std::printf("ratio gml / Lua: %.1f\nratio gml / C++: %.0f\n", gml / lua, gml / cpp);
    }
    benchmark::Shutdown();
    return 0;
}
