// The cost of a script calling a native member, side by side with its two
// neighbours in the same process:
//   BM_GmlNativeCall   gml "o.add(i, 1)": the engine's binding, argument
//                      values, the class's id dispatch and the result value
//   BM_LuaCFunction    plain Lua calling a C function with two numbers
//   BM_CppVirtualCall  C++ calling a virtual member directly
//   BM_GmlNativeCallNoGuard  the same with the runaway guard's instruction
//                      hook removed
// Each iteration makes kCalls calls in a loop. BM_GmlVsLuaVsCpp runs the
// three loops in each iteration and reports the time per call of each and
// the ratios gml_over_lua and gml_over_cpp as counters, so they print with
// repetitions and with --benchmark_report_aggregates_only too.
//
// Calls of a class described by a member table (scrivomembers.h), which
// scripts reach directly, each against plain Lua calling a C function with
// the same arguments:
//   BM_GmlTableCall    gml "o.add(i, 1)" (and NoGuard: without the runaway
//                      guard's watchdog)
//   BM_GmlTableFree    gml "add(i, 1)" inside the object
//   BM_GmlTableRead    gml "o.width" (a handler answering a Ret)
//   (in BM_GmlTableVsLua only) gml "o.addl(i, 1)", a handler of two longs
//                      answering a long
//   BM_GmlTablePlainRead  gml "o.height" (a handler answering a plain long)
//   BM_LuaCFunctionRead  plain Lua "width(o)", o a userdata
//   BM_GmlTableInheritedCall, BM_GmlTableInheritedRead  "o.add(i, 1)" and
//                      "o.width" on an object of a class below TableAdder
//                      with a table of its own: entries of the base class's
//                      table run on an object of a derived class
// BM_GmlTableVsLua runs them in each iteration, with the general path's
// loop (the hand-written Adder above), and reports each one's time per call
// and its ratio to Lua (method_over_lua, free_over_lua, read_over_lua,
// plain_read_over_lua, plain_method_over_lua, general_over_lua) as counters; loop_ns is the gml
// loop alone and *_call_over_lua the ratios without it. floor_over_lua is
// what the call protocol costs before any member dispatch: plain Lua
// calling o:__Nadd(S, i, 1) on a userdata whose metatable finds a bare C
// function (the object read, two integers read, the sum pushed), in the
// loop gml's counted for becomes; no table method can be cheaper.
//
// The fair peer of those calls is the same call shape written by hand
// against Lua's C API: "t:add(i, 1)" on a userdata whose metatable's
// __index table holds the C function (the object and both numbers read, the
// sum pushed), and "t.width" found by that table's own __index, a C function
// that looks the key up among the getters and calls the one it finds.
// BM_GmlTableVsLua reports method_over_peer, read_over_peer,
// plain_method_over_peer, plain_read_over_peer and general_over_peer
// against it. general_* is the general path on an object with no variables
// or procedures of its own (one call into C); general_scripted_* the same
// call on an Adder that has a procedure of its own, which the engine calls
// through its Lua wrappers so that a procedure run by a method call stays
// off the C stack.
//
// The item tree's hot paths:
//   BM_NodeAppend/n    appending n children to one parent (time per append
//                      stays flat as n grows: appending is O(1))
//   BM_IsThisClass, BM_ThisClassInTop   class tests at class (and tree) depth
//                      10, beside BM_PlainIdCompare, a comparison of ids
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "scriptvalue.h"
#include "scrivomembers.h"
#include "lua_peer.h"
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

// The same member as a table class, with a property "width".
class TableAdder : public script::ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TableAdder, script::ScrivoObject)
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new TableAdder(); }
    const char* getClassName() override { return "TableAdder"; }
    long width = 640;
    long height = 480;
};

const script::MemberTable& TableAdder::scriptMemberTable()
{
    using M = script::Members<TableAdder>;
    static const script::MemberTable t = script::MemberTable::make<TableAdder, script::ScrivoObject>({
        M::method("add", [](TableAdder&, script::MemberArgs& a)
                  { return script::Ret::integer(a.toLong(0) + a.toLong(1)); }),
        M::getter("width", [](TableAdder& o) { return script::Ret::integer(o.width); }),
        M::getter("height", [](TableAdder& o) { return o.height; }),
        M::method("addl", [](TableAdder&, long a, long b) { return a + b; }),
    });
    return t;
}

// A class below TableAdder with a table of its own: its objects find
// TableAdder's entries in their own class's metatable.
class TableAdderBelow : public TableAdder
{
    SCRIVO_MEMBER_TABLE(TableAdderBelow, TableAdder)
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new TableAdderBelow(); }
    const char* getClassName() override { return "TableAdderBelow"; }
};

const script::MemberTable& TableAdderBelow::scriptMemberTable()
{
    using M = script::Members<TableAdderBelow>;
    static const script::MemberTable t = script::MemberTable::make<TableAdderBelow, TableAdder>({
        M::getter("depth", [](TableAdderBelow&) -> long { return 1; }),
    });
    return t;
}

// The three table loops, each a procedure of its own object.
struct TableLoops
{
    script::VREFT<TableAdder> root{new TableAdder()};
    script::VREFT<TableAdder> target{new TableAdder()};
    script::VREFT<TableAdderBelow> below{new TableAdderBelow()};
    script::ARGS n{kCalls};
    TableLoops()
    {
        root->setVar("o", target.get());
        root->setVar("b", below.get());
        root->scripttxt("void call(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }\n"
                        "void read(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.width; return s; }\n"
                        "void plain(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.height; return s; }\n"
                        "void plainCall(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.addl(i, 1); return s; }\n"
                        "void loop(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = i + 1; return s; }\n"
                        "void belowCall(n) { var t = b; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }\n"
                        "void belowRead(n) { var t = b; var s = 0; for (var i = 0; i < n; i++) s = t.width; return s; }",
                        "table.gml");
        target->scripttxt("void free(n) { var s = 0; for (var i = 0; i < n; i++) s = add(i, 1); return s; }",
                          "free.gml");
    }
    void run(script::ScrivoObject* obj, const char* proc)
    {
        script::CFUNRESULT r = obj->scriptprc(proc, n);
        benchmark::DoNotOptimize(r.to_scriptobject());
    }
    void loop() { run(root.get(), "loop"); }
    void call() { run(root.get(), "call"); }
    void free() { run(target.get(), "free"); }
    void read() { run(root.get(), "read"); }
    void plainRead() { run(root.get(), "plain"); }
    void plainCall() { run(root.get(), "plainCall"); }
    void belowCall() { run(root.get(), "belowCall"); }
    void belowRead() { run(root.get(), "belowRead"); }
};

// One row over the loops of TableLoops: kCalls calls a run.
void runTableLoop(benchmark::State& state, void (TableLoops::*loop)())
{
    TableLoops loops;
    for (auto _ : state)
        (loops.*loop)();
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_GmlTableCall(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::call);
}

void BM_GmlTableCallNoGuard(benchmark::State& state)
{
    script::ScrivoObject::setInstructionLimit(-1);
    BM_GmlTableCall(state);
    script::ScrivoObject::setInstructionLimit(0);
}

void BM_GmlTableFree(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::free);
}

void BM_GmlTableRead(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::read);
}

void BM_GmlTablePlainRead(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::plainRead);
}

void BM_GmlTableInheritedCall(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::belowCall);
}

void BM_GmlTableInheritedRead(benchmark::State& state)
{
    runTableLoop(state, &TableLoops::belowRead);
}

// The loop alone, without a call: what every gml loop above costs besides
// its calls.
void BM_GmlLoopOnly(benchmark::State& state)
{
    script::VREFT<TableAdder> root(new TableAdder());
    root->scripttxt("void loop(n) { var s = 0; for (var i = 0; i < n; i++) s = i + 1; return s; }", "loop.gml");
    script::ARGS n(kCalls);
    for (auto _ : state)
    {
        script::CFUNRESULT r = root->scriptprc("loop", n);
        benchmark::DoNotOptimize(r.to_scriptobject());
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_GmlLoopOnlyNoGuard(benchmark::State& state)
{
    script::ScrivoObject::setInstructionLimit(-1);
    BM_GmlLoopOnly(state);
    script::ScrivoObject::setInstructionLimit(0);
}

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

void BM_GmlNativeCallNoGuard(benchmark::State& state)
{
    script::ScrivoObject::setInstructionLimit(-1);
    BM_GmlNativeCall(state);
    script::ScrivoObject::setInstructionLimit(0);
}

void BM_NodeAppend(benchmark::State& state)
{
    const long n = state.range(0);
    for (auto _ : state)
    {
        state.PauseTiming();
        script::VREFT<script::ScrivoObject> parent(new script::ScrivoObject());
        std::vector<script::VREFT<script::ScrivoObject>> children;
        children.reserve(static_cast<size_t>(n));
        for (long i = 0; i < n; ++i)
            children.emplace_back(new script::ScrivoObject());
        state.ResumeTiming();
        for (auto& c : children)
            parent->node_append(c.get());
        state.PauseTiming();
        children.clear();
        parent = script::VREFT<script::ScrivoObject>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A class chain c1 .. c10 on Adder, and a tree of ten levels under a c10.
struct DeepClasses
{
    script::VREFT<Adder> root{new Adder()};
    script::ScrivoObject* deepest = nullptr;
    script::ScrivoObject* leaf = nullptr;
    int baseId = script::ScrivoObject::hascord("Adder");
    DeepClasses()
    {
        script::ScrivoObject::addClass("Adder", new Adder());
        std::string text = "class c1 Adder { }\n";
        for (int i = 2; i <= 10; ++i)
            text += "class c" + std::to_string(i) + " c" + std::to_string(i - 1) + " { }\n";
        root->scripttxt(text.c_str(), "classes.gml");
        deepest = script::ScrivoObject::newScrivoObject("b.gml", 1, "c10", root.get());
        script::ScrivoObject* p = deepest;
        for (int i = 0; i < 10; ++i)
            p = script::ScrivoObject::newScrivoObject("b.gml", 1, "Adder", p);
        leaf = p;
    }
};

DeepClasses& deep()
{
    static DeepClasses d;
    return d;
}

void BM_IsThisClass(benchmark::State& state)
{
    DeepClasses& d = deep();
    for (auto _ : state)
        benchmark::DoNotOptimize(d.deepest->ISTHISCLASS(d.baseId));
}

void BM_ThisClassInTop(benchmark::State& state)
{
    DeepClasses& d = deep();
    int id = script::ScrivoObject::hascord("c10");
    for (auto _ : state)
        benchmark::DoNotOptimize(d.leaf->getThisClassInTop(id));
}

void BM_PlainIdCompare(benchmark::State& state)
{
    int ids[10];
    for (int i = 0; i < 10; ++i)
        ids[i] = script::ScrivoObject::hascord(("c" + std::to_string(i + 1)).c_str());
    int want = deep().baseId;
    benchmark::DoNotOptimize(ids);
    for (auto _ : state)
    {
        bool found = false;
        for (int id : ids)
            found = found || id == want;
        benchmark::DoNotOptimize(found);
    }
}

int luaAdd(lua_State* L)
{
    lua_pushinteger(L, lua_tointeger(L, 1) + lua_tointeger(L, 2));
    return 1;
}

// width(o): a number kept in the userdata.
int luaWidth(lua_State* L)
{
    const long* w = static_cast<const long*>(lua_touserdata(L, 1));
    lua_pushinteger(L, w ? *w : 0);
    return 1;
}

// The sum of the two numbers at first and first + 1, the object at 1: the
// protocol's floor, o:__Nadd(S, a, b) as the fast path receives it answered
// by a bare C function (first 3), and the hand-written peer's method,
// t:add(a, b) (first 2).
template <int First>
int luaAddAt(lua_State* L)
{
    void* box = lua_touserdata(L, 1);
    benchmark::DoNotOptimize(box);
    int isA = 0, isB = 0;
    const lua_Integer a = lua_tointegerx(L, First, &isA), b = lua_tointegerx(L, First + 1, &isB);
    lua_pushinteger(L, isA && isB ? a + b : 0);
    return 1;
}

// The peer's getter: the object is a userdata holding a pointer to the
// native object (here its width).
int luaPeerWidth(lua_State* L)
{
    long* const* box = static_cast<long* const*>(lua_touserdata(L, 1));
    lua_pushinteger(L, box ? **box : 0);
    return 1;
}

lua_State* NewLua()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_pushcfunction(L, luaAdd);
    lua_setglobal(L, "add");
    lua_pushcfunction(L, luaWidth);
    lua_setglobal(L, "width");
    *static_cast<long*>(lua_newuserdatauv(L, sizeof(long), 0)) = 640;
    lua_setglobal(L, "o");
    luaL_dostring(L, "function loop(n) local s = 0; local add = add; for i = 0, n - 1 do s = add(i, 1) end; return s end\n"
                     "function readloop(n) local s = 0; local width, t = width, o; for i = 0, n - 1 do s = width(t) end; "
                     "return s end");
    // The floor's object: a userdata whose metatable holds as many fields as
    // the engine's objects' and finds __Nadd in its __index table.
    lua_newuserdatauv(L, sizeof(void*), 0);
    lua_newtable(L);
    for (const char* k : {"__gc", "__call", "__tostring", "__len", "__name", "__add", "__sub", "__mul", "__unm", "__lt",
                          "__le", "__band", "__bor", "__bxor", "__shl", "__shr", "__bnot", "__div", "__idiv", "__mod",
                          "__pow"})
    {
        lua_pushboolean(L, 1);
        lua_setfield(L, -2, k);
    }
    lua_newtable(L);
    lua_pushcfunction(L, luaAddAt<3>);
    lua_setfield(L, -2, "__Nadd");
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "floorobj");
    luaL_dostring(L, "function floorloop(n) local s = 0; local t, S = floorobj, floorobj; "
                     "for i = 0, n - 1 do s = t:__Nadd(S, i, 1) end; return s end");

    // The peer: methods in the __index table, reads through an __index
    // function over the getters.
    static long peerWidth = 640;
    long* const peer = &peerWidth;
    lua_peer::setPeer(L, "peerobj", &peer, sizeof peer, {{"add", luaAddAt<2>}}, false);
    lua_peer::setPeer(L, "peerprop", &peer, sizeof peer, {{"width", luaPeerWidth}}, true);
    luaL_dostring(L, "function peercall(n) local s = 0; local t = peerobj; "
                     "for i = 0, n - 1 do s = t:add(i, 1) end; return s end\n"
                     "function peerread(n) local s = 0; local t = peerprop; "
                     "for i = 0, n - 1 do s = t.width end; return s end");
    return L;
}

void LuaReadLoop(lua_State* L)
{
    lua_getglobal(L, "readloop");
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

void BM_LuaCFunctionRead(benchmark::State& state)
{
    lua_State* L = NewLua();
    for (auto _ : state)
        LuaReadLoop(L);
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void FloorLoop(lua_State* L)
{
    lua_getglobal(L, "floorloop");
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

long LuaRun(lua_State* L, const char* proc)
{
    return lua_peer::run(L, proc, kCalls);
}

// One of the peer's loops alone ("peercall" or "peerread").
void BM_LuaPeer(benchmark::State& state, const char* proc)
{
    lua_State* L = NewLua();
    for (auto _ : state)
        benchmark::DoNotOptimize(LuaRun(L, proc));
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void LuaLoop(lua_State* L)
{
    lua_getglobal(L, "loop");
    lua_pushinteger(L, kCalls);
    lua_call(L, 1, 1);
    benchmark::DoNotOptimize(lua_tointeger(L, -1));
    lua_pop(L, 1);
}

void BM_LuaCFunction(benchmark::State& state)
{
    lua_State* L = NewLua();
    for (auto _ : state)
        LuaLoop(L);
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

class Calc
{
public:
    virtual ~Calc() = default;
    virtual long add(long a, long b) = 0;
};
// Kept out of line so that even a guessed target is a real call.
class CalcImpl : public Calc
{
public:
    __attribute__((noinline)) long add(long a, long b) override { return a + b; }
};
class CalcOther : public Calc
{
public:
    __attribute__((noinline)) long add(long a, long b) override { return a - b; }
};

// The object is hidden from the compiler on every call, so each one loads
// the table and calls through it.
long CppLoop(Calc* calc)
{
    long s = 0;
    for (long i = 0; i < kCalls; ++i)
    {
        asm volatile("" : "+r"(calc));
        s = calc->add(i, 1);
        benchmark::DoNotOptimize(s);
    }
    return s;
}

Calc* TheCalc()
{
    static CalcImpl impl;
    static CalcOther other;
    // Two classes, picked at run time: the compiler cannot guess the target.
    static volatile int which = 0;
    Calc* calc = which ? static_cast<Calc*>(&other) : &impl;
    benchmark::DoNotOptimize(calc);
    return calc;
}

void BM_CppVirtualCall(benchmark::State& state)
{
    Calc* calc = TheCalc();
    for (auto _ : state)
        benchmark::DoNotOptimize(CppLoop(calc));
    state.SetItemsProcessed(state.iterations() * kCalls);
}

double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The three loops in each iteration, the ratios as counters.
void BM_GmlVsLuaVsCpp(benchmark::State& state)
{
    script::VREFT<Adder> root(new Adder());
    script::VREFT<Adder> target(new Adder());
    root->setVar("o", target.get());
    root->scripttxt("void loop(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }",
                    "bench.gml");
    script::ARGS n(kCalls);
    lua_State* L = NewLua();
    Calc* calc = TheCalc();
    double gml = 0, lua = 0, cpp = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        {
            script::CFUNRESULT r = root->scriptprc("loop", n);
            benchmark::DoNotOptimize(r.to_scriptobject());
        }
        const double t1 = Now();
        LuaLoop(L);
        const double t2 = Now();
        benchmark::DoNotOptimize(CppLoop(calc));
        const double t3 = Now();
        gml += t1 - t0;
        lua += t2 - t1;
        cpp += t3 - t2;
    }
    lua_close(L);
    const double calls = double(state.iterations()) * kCalls;
    state.counters["gml_ns_per_call"] = gml * 1e9 / calls;
    state.counters["lua_ns_per_call"] = lua * 1e9 / calls;
    state.counters["cpp_ns_per_call"] = cpp * 1e9 / calls;
    state.counters["gml_over_lua"] = lua > 0 ? gml / lua : 0;
    state.counters["gml_over_cpp"] = cpp > 0 ? gml / cpp : 0;
}

// The table loops and the general path's beside plain Lua, in each
// iteration; times per call and the ratios as counters.
void BM_GmlTableVsLua(benchmark::State& state)
{
    TableLoops loops;
    script::VREFT<Adder> general(new Adder());
    general->setVar("o", script::VREFT<Adder>(new Adder()).get());
    general->scripttxt("void loop(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }",
                       "general.gml");
    script::VREFT<Adder> scripted(new Adder());
    script::VREFT<Adder> scriptedTarget(new Adder());
    scriptedTarget->scripttxt("void other() { return 0; }", "target.gml");
    scripted->setVar("o", scriptedTarget.get());
    scripted->scripttxt("void loop(n) { var t = o; var s = 0; for (var i = 0; i < n; i++) s = t.add(i, 1); return s; }",
                        "scripted.gml");
    script::ARGS n(kCalls);
    lua_State* L = NewLua();
    // Both sides answer the same, or the loops did not do the same work.
    if (LuaRun(L, "peercall") != kCalls || LuaRun(L, "peerread") != 640)
    {
        state.SkipWithError("the Lua peer answers wrongly");
        lua_close(L);
        return;
    }
    double call = 0, free = 0, read = 0, plainRead = 0, plainCall = 0, gen = 0, lua = 0, luaRead = 0, loop = 0, floor = 0;
    double peerCall = 0, peerRead = 0, genScripted = 0;
    // Both general loops answer what the peer does.
    if (general->scriptprc("loop", n).to_scriptobject()->to_long() != kCalls ||
        scripted->scriptprc("loop", n).to_scriptobject()->to_long() != kCalls)
    {
        state.SkipWithError("the general path answers wrongly");
        lua_close(L);
        return;
    }
    for (auto _ : state)
    {
        const double tl = Now();
        loops.loop();
        const double t0 = Now();
        loop += t0 - tl;
        loops.call();
        const double t1 = Now();
        loops.free();
        const double t2 = Now();
        loops.read();
        const double t3 = Now();
        {
            script::CFUNRESULT r = general->scriptprc("loop", n);
            benchmark::DoNotOptimize(r.to_scriptobject());
        }
        const double t4 = Now();
        LuaLoop(L);
        const double t5 = Now();
        LuaReadLoop(L);
        const double t6 = Now();
        loops.plainRead();
        const double t7 = Now();
        FloorLoop(L);
        const double t8 = Now();
        loops.plainCall();
        const double t9 = Now();
        benchmark::DoNotOptimize(LuaRun(L, "peercall"));
        const double t10 = Now();
        benchmark::DoNotOptimize(LuaRun(L, "peerread"));
        const double t11 = Now();
        {
            script::CFUNRESULT r = scripted->scriptprc("loop", n);
            benchmark::DoNotOptimize(r.to_scriptobject());
        }
        genScripted += Now() - t11;
        peerCall += t10 - t9;
        peerRead += t11 - t10;
        plainCall += t9 - t8;
        plainRead += t7 - t6;
        floor += t8 - t7;
        call += t1 - t0;
        free += t2 - t1;
        read += t3 - t2;
        gen += t4 - t3;
        lua += t5 - t4;
        luaRead += t6 - t5;
    }
    lua_close(L);
    const double calls = double(state.iterations()) * kCalls;
    state.counters["method_ns"] = call * 1e9 / calls;
    state.counters["free_ns"] = free * 1e9 / calls;
    state.counters["read_ns"] = read * 1e9 / calls;
    state.counters["general_ns"] = gen * 1e9 / calls;
    state.counters["lua_ns"] = lua * 1e9 / calls;
    state.counters["lua_read_ns"] = luaRead * 1e9 / calls;
    state.counters["method_over_lua"] = lua > 0 ? call / lua : 0;
    state.counters["free_over_lua"] = lua > 0 ? free / lua : 0;
    state.counters["read_over_lua"] = luaRead > 0 ? read / luaRead : 0;
    state.counters["plain_read_ns"] = plainRead * 1e9 / calls;
    state.counters["plain_read_over_lua"] = luaRead > 0 ? plainRead / luaRead : 0;
    state.counters["plain_method_ns"] = plainCall * 1e9 / calls;
    state.counters["plain_method_over_lua"] = lua > 0 ? plainCall / lua : 0;
    state.counters["floor_ns"] = floor * 1e9 / calls;
    state.counters["floor_over_lua"] = lua > 0 ? floor / lua : 0;
    state.counters["general_over_lua"] = lua > 0 ? gen / lua : 0;
    state.counters["peer_method_ns"] = peerCall * 1e9 / calls;
    state.counters["peer_read_ns"] = peerRead * 1e9 / calls;
    state.counters["method_over_peer"] = peerCall > 0 ? call / peerCall : 0;
    state.counters["plain_method_over_peer"] = peerCall > 0 ? plainCall / peerCall : 0;
    state.counters["read_over_peer"] = peerRead > 0 ? read / peerRead : 0;
    state.counters["plain_read_over_peer"] = peerRead > 0 ? plainRead / peerRead : 0;
    state.counters["general_over_peer"] = peerCall > 0 ? gen / peerCall : 0;
    state.counters["general_scripted_ns"] = genScripted * 1e9 / calls;
    state.counters["general_scripted_over_peer"] = peerCall > 0 ? genScripted / peerCall : 0;
    // The same without what the gml loop costs on its own (its run and its
    // counting): the calls' share.
    state.counters["loop_ns"] = loop * 1e9 / calls;
    state.counters["method_call_over_lua"] = lua > 0 ? (call - loop) / lua : 0;
    state.counters["free_call_over_lua"] = lua > 0 ? (free - loop) / lua : 0;
    state.counters["read_call_over_lua"] = luaRead > 0 ? (read - loop) / luaRead : 0;
}

BENCHMARK(BM_GmlLoopOnly);
BENCHMARK(BM_GmlLoopOnlyNoGuard);
BENCHMARK(BM_GmlTableCall);
BENCHMARK(BM_GmlTableCallNoGuard);
BENCHMARK(BM_GmlTableFree);
BENCHMARK(BM_GmlTableRead);
BENCHMARK(BM_GmlTablePlainRead);
BENCHMARK(BM_GmlTableInheritedCall);
BENCHMARK(BM_GmlTableInheritedRead);
BENCHMARK(BM_LuaCFunctionRead);
BENCHMARK_CAPTURE(BM_LuaPeer, call, "peercall");
BENCHMARK_CAPTURE(BM_LuaPeer, read, "peerread");
BENCHMARK(BM_GmlTableVsLua);
BENCHMARK(BM_GmlNativeCall);
BENCHMARK(BM_GmlNativeCallNoGuard);
BENCHMARK(BM_NodeAppend)->Arg(10000)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsThisClass);
BENCHMARK(BM_ThisClassInTop);
BENCHMARK(BM_PlainIdCompare);
BENCHMARK(BM_LuaCFunction);
BENCHMARK(BM_CppVirtualCall);
BENCHMARK(BM_GmlVsLuaVsCpp);
} // namespace

BENCHMARK_MAIN();
