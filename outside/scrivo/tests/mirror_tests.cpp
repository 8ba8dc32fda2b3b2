// Mirrored property reads: numbers scripts read from the object's own table,
// kept current whoever changes them and from whichever thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "scriptvalue.h"
#include "scrivo_test_util.h"
#include "scrivomembers.h"
#include "scrivomirror.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

using namespace script;
using namespace scrivo_test;

namespace
{
// probe(name, v), a row of a class with mirrored values: calls the function
// the object's own Lua value keeps under the method key name (else under
// the read key of name) with v where the object goes, and answers what it
// answers: "unbound" when the value keeps none, "no handle" when the object
// is no table. No script can make such a call, so it is made here.
int probeBound(lua_State* L)
{
    // o, S, name, v
    lua_settop(L, 4);
    if (lua_type(L, 1) != LUA_TTABLE)
    {
        lua_pushliteral(L, "no handle");
        return 1;
    }
    lua_pushvalue(L, 3);
    if (lua_rawget(L, 1) != LUA_TFUNCTION)
    {
        lua_pop(L, 1);
        lua_pushfstring(L, "\x02%s", lua_tostring(L, 3));
        if (lua_rawget(L, 1) != LUA_TFUNCTION)
        {
            lua_pushliteral(L, "unbound");
            return 1;
        }
    }
    lua_pushvalue(L, 4);
    lua_pushvalue(L, 2);
    lua_pcall(L, 2, 1, 0); // an error answers its message
    return 1;
}
// made(name, kind), a row beside probe: calls the function the object's
// value keeps under the method key name with a first argument no script
// makes: "gone" the userdata of a destroyed object (its box emptied, as the
// collector leaves it), "gone handle" a handle holding one, "gone self" the
// function bound to a destroyed object's handle and called on it, "gone
// bound" the same called on the live object's own handle, "table" a table
// that is no handle, "unbound" the function bound to nothing called on the
// object's own handle. Answers what it answers.
int probeMade(lua_State* L)
{
    // o, S, name, kind
    lua_settop(L, 4);
    const std::string kind = lua_tostring(L, 4);
    lua_pushvalue(L, 3);
    if (lua_type(L, 1) != LUA_TTABLE || lua_rawget(L, 1) != LUA_TFUNCTION)
    {
        lua_pushliteral(L, "unbound");
        return 1;
    }
    // 5: the function, 6: its first argument.
    auto pushGone = [L]
    {
        auto* b = static_cast<detail::ObjectBox*>(lua_newuserdatauv(L, sizeof(detail::ObjectBox), 0));
        *b = {};
        return b;
    };
    auto pushGoneHandle = [&]
    {
        lua_newtable(L);
        const void* handle = lua_topointer(L, -1);
        pushGone()->handle = handle;
        lua_rawseti(L, -2, 1);
    };
    if (kind == "gone")
        pushGone();
    else if (kind == "gone handle")
        pushGoneHandle();
    else if (kind == "gone self" || kind == "gone bound")
    {
        // The entry functions of both classes here keep no upvalue of their
        // own: bound, they keep the box and the handle.
        lua_CFunction fn = lua_tocfunction(L, 5);
        pushGoneHandle();
        lua_rawgeti(L, 6, 1);
        lua_pushvalue(L, 6);
        lua_pushcclosure(L, fn, 2);
        lua_replace(L, 5);
        if (kind == "gone bound")
        {
            lua_pushvalue(L, 1);
            lua_replace(L, 6);
        }
    }
    else if (kind == "table")
        lua_newtable(L);
    else if (kind == "unbound")
    {
        lua_pushcfunction(L, lua_tocfunction(L, 5));
        lua_replace(L, 5);
        lua_pushvalue(L, 1);
    }
    else
        luaL_error(L, "no kind %s", kind.c_str());
    lua_pushvalue(L, 2);
    lua_pcall(L, 2, 1, 0); // an error answers its message
    return 1;
}
template <class T> const MemberEntry* g_probeEntry = nullptr;
template <class T> const MemberEntry* g_madeEntry = nullptr;
template <class T>
constexpr MemberEntry::Direct kProbe = {probeBound, probeBound, probeBound, probeBound, nullptr, &g_probeEntry<T>};
template <class T>
constexpr MemberEntry::Direct kMade = {probeMade, probeMade, probeMade, probeMade, nullptr, &g_madeEntry<T>};
template <class T> MemberEntry probeRow()
{
    MemberEntry e = Members<T>::method("probe", [](T&, MemberArgs&) { return Ret::norun(); });
    e.direct = &kProbe<T>;
    return e;
}
template <class T> MemberEntry madeRow()
{
    MemberEntry e = Members<T>::method("made", [](T&, MemberArgs&) { return Ret::norun(); });
    e.direct = &kMade<T>;
    return e;
}

// level (mirrored read, write through its setter), speed (mirrored real),
// plain (an ordinary read of the same field), bump() (level + 1 from inside
// a call), later(v) (sets level from another thread and waits for it),
// mixed(v) (sets level to v, has another thread set v + 1, then sets v again),
// late() (after the object's procedure of that name).
class TGauge : public ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TGauge, ScrivoObject)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TGauge(); }
    const char* getClassName() override { return "TGauge"; }
    ~TGauge() override
    {
        if (gone)
            *gone = true;
    }
    ScriptMirrored<int32_t> level{this, 3};
    ScriptMirrored<double> speed{this, 0.5};
    int writes = 0;
    bool* gone = nullptr;
};

const MirroredNames kGaugeMirrors{"level", "speed"};

// A class below TGauge without a table of its own: the general path.
class TGaugeBelow : public TGauge
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TGaugeBelow(); }
    const char* getClassName() override { return "TGaugeBelow"; }
};

const MemberTable& TGauge::scriptMemberTable()
{
    using M = Members<TGauge>;
    static const MemberTable t = MemberTable::make<TGauge, ScrivoObject>({
        mirrored<TGauge>(M::getter("level", [](TGauge& g) -> long { return g.level; })),
        mirrored<TGauge>(M::getter("speed", [](TGauge& g) -> double { return g.speed; })),
        M::getter("plain", [](TGauge& g) -> long { return g.level; }),
        M::setter("level",
                  [](TGauge& g, MemberArgs& a)
                  {
                      ++g.writes;
                      g.level = int32_t(a.toLong(0));
                      return true;
                  }),
        M::method("bump",
                  [](TGauge& g, MemberArgs&)
                  {
                      g.level = g.level + 1;
                      return Ret::ok();
                  }),
        M::method(
            "late", [](TGauge&, MemberArgs&) { return Ret::text("late-native"); }, MemberTier::AfterProcedure),
        M::method("later",
                  [](TGauge& g, MemberArgs& a)
                  {
                      const int32_t v = int32_t(a.toLong(0));
                      std::thread([&g, v] { g.level = v; }).join();
                      return Ret::ok();
                  }),
        M::method("mixed",
                  [](TGauge& g, MemberArgs& a)
                  {
                      const int32_t v = int32_t(a.toLong(0));
                      g.level = v;
                      std::thread([&g, v] { g.level = v + 1; }).join();
                      g.level = v;
                      return Ret::ok();
                  }),
        probeRow<TGauge>(),
        madeRow<TGauge>(),
    });
    return t;
}

// Another class with a mirrored value, whose rows are function pointers
// (the engine's own entry functions serve them): reading (mirrored),
// step() (reading + 1), twice (reading * 2), probe, made.
class TMeter : public ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TMeter, ScrivoObject)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TMeter(); }
    const char* getClassName() override { return "TMeter"; }
    ScriptMirrored<int32_t> reading{this, 50};
};

const MirroredNames kMeterMirrors{"reading"};

Ret meterStep(TMeter& m, MemberArgs&)
{
    m.reading = m.reading + 1;
    return Ret::ok();
}
Ret meterTwice(TMeter& m)
{
    return Ret::integer(2L * m.reading);
}

const MemberTable& TMeter::scriptMemberTable()
{
    using M = Members<TMeter>;
    static const MemberTable t = MemberTable::make<TMeter, ScrivoObject>({
        mirrored<TMeter>(M::getter("reading", [](TMeter& m) -> long { return m.reading; })),
        M::method("step", &meterStep),
        M::getter("twice", &meterTwice),
        probeRow<TMeter>(),
        madeRow<TMeter>(),
    });
    return t;
}

class Mirrors : public testing::Test
{
protected:
    void SetUp() override
    {
        static const bool once = []
        {
            ScrivoObject::addClass("TGauge", new TGauge());
            ScrivoObject::addClass("TGaugeBelow", new TGaugeBelow());
            ScrivoObject::addClass("TMeter", new TMeter());
            return true;
        }();
        (void)once;
        root = makeRoot();
        clearLogs();
    }
    template <class T> T* child(const char* cls, const char* name)
    {
        auto* o = static_cast<T*>(ScrivoObject::newScrivoObject("t.gml", 1, cls, root.get()));
        root->setVar(name, o);
        return o;
    }
    // Runs body as a procedure, where its variables are locals that find
    // mirrored values (top-level variables take the general path).
    std::string local(const std::string& body)
    {
        return textOf(run(root, "void body_() { " + body + " } return body_();").get());
    }
    std::string level(const char* var = "g")
    {
        return local(std::string("var x = ") + var + "; return x.level;");
    }
    VREFT<TItem> root;
};

TEST_F(Mirrors, ReadsFollowChangesMadeFromCppOutsideScripts)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    // Before the object has a userdata: the value is taken when it is made.
    g->level = 7;
    EXPECT_EQ(level(), "7");
    // After: the change is written for the next run.
    g->level = 8;
    EXPECT_EQ(level(), "8");
    g->speed = 2.25;
    EXPECT_EQ(local("var x = g; return x.speed * 4;"), "9");
    // The free-name path and the ordinary read agree.
    EXPECT_EQ(textOf(run(root, "return g.level * 100 + g.plain;").get()), "808");
}

TEST_F(Mirrors, AChangeInsideANativeCallIsReadOnTheNextLine)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    EXPECT_EQ(local("var x = g; var a = x.level; x.bump(); return a * 10 + x.level;"), "34");
    EXPECT_EQ(g->level, 4);
    // Changed from another thread inside the call: taken at the next entry
    // into the engine, not while the script still runs.
    EXPECT_EQ(local("var x = g; x.later(20); return x.plain * 100 + x.level;"), "2004");
    EXPECT_EQ(level(), "20");
    // Changes from this thread and from another mixed inside one call: the
    // last one counts, on the next line and after the queue is taken.
    EXPECT_EQ(local("var x = g; x.mixed(30); return x.level * 1000 + x.plain;"), "30030");
    EXPECT_EQ(level(), "30");
    EXPECT_EQ(local("var x = g; x.mixed(20); x.bump(); return x.level;"), "21");
    EXPECT_EQ(level(), "21");
}

TEST_F(Mirrors, AChangeFromAnotherThreadIsSeenByTheNextScript)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    EXPECT_EQ(level(), "3");
    for (int v : {11, 12, 12, -5})
    {
        std::thread([g, v] { g->level = v; }).join();
        EXPECT_EQ(level(), std::to_string(v));
    }
    // Several changes before one entry: the last one counts.
    std::thread(
        [g]
        {
            for (int v = 100; v <= 150; ++v)
                g->level = v;
        })
        .join();
    EXPECT_EQ(level(), "150");
}

TEST_F(Mirrors, AnObjectDestroyedWithAPendingChangeLeavesTheQueue)
{
    bool gone = false;
    {
        VREFT<TGauge> g(new TGauge());
        g->gone = &gone;
        run(root, "return 1;");
        std::thread([&g] { g->level = 9; }).join();
    }
    ASSERT_TRUE(gone);
    // The next entry flushes a queue without it.
    EXPECT_EQ(textOf(run(root, "return 2;").get()), "2");
    // One that a script knew, destroyed with a change pending: its
    // userdata keeps it until scripts drop it.
    TGauge* g = child<TGauge>("TGauge", "g");
    EXPECT_EQ(level(), "3");
    std::thread([g] { g->level = 10; }).join();
    g->del();
    EXPECT_EQ(textOf(run(root, "return 4;").get()), "4");
}

// A field changed while there is no engine yet queues nothing, and its
// changes once there is one are read as ever. The engine, once made, lives
// for the process: the test runs in a process of its own, where the change
// below comes before anything makes one.
TEST(MirrorsBeforeTheEngine, AChangeMadeBeforeTheEngineExistsDoesNotHoldBackLaterOnes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VREFT<TGauge> g(new TGauge());
            g->level = 5;
            VREFT<TItem> root = makeRoot();
            root->setVar("g", g.get());
            const char* read = "void body_() { var x = g; return x.level; } return body_();";
            const std::string first = textOf(run(root, read).get());
            g->level = 6;
            const std::string second = textOf(run(root, read).get());
            std::fprintf(stderr, "read %s then %s\n", first.c_str(), second.c_str());
            std::exit(first == "5" && second == "6" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "read 5 then 6");
}

TEST_F(Mirrors, AWriteGoesThroughTheSetter)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    EXPECT_EQ(local("var x = g; x.level = 40; return x.level;"), "40");
    EXPECT_EQ(g->writes, 1);
    EXPECT_EQ(g->level, 40);
    local("var x = g; x.level += 2;");
    EXPECT_EQ(g->writes, 2);
    EXPECT_EQ(level(), "42");
}

TEST_F(Mirrors, ObjectsOfTheGeneralPathAndOtherValuesReadAsBefore)
{
    TGaugeBelow* b = child<TGaugeBelow>("TGaugeBelow", "b");
    b->level = 6;
    EXPECT_EQ(level("b"), "6");
    std::thread([b] { b->level = 16; }).join();
    EXPECT_EQ(level("b"), "16");
    // Variables of an object and values without members.
    root->setVar("v", "5");
    EXPECT_EQ(local("var x = \"abc\"; return x.length;"), "3");
    EXPECT_EQ(local("var x = v; var y = x.level; return y == null;"), "1");
    // A script variable of the same name does not hide the read.
    TGauge* g = child<TGauge>("TGauge", "g");
    g->setVar("level", "99");
    EXPECT_EQ(level(), "3");
}
TEST_F(Mirrors, CallsFoundThroughTheValuesTableFollowTheObjectsProcedures)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    // Its own free calls, by name and with numbers only.
    run(g, "void viaFree() { return late() + \"|\" + late(1); }");
    // Twice: the second call finds the entry the first one kept.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(local("var x = g; return x.late() + x.late(1, 2);"), "late-nativelate-native");
        EXPECT_EQ(local("var x = g; return x.viaFree();"), "late-native|late-native");
    }
    run(g, "void late() { return 7; }");
    EXPECT_EQ(local("var x = g; return x.late() * 10 + x.late(1, 2);"), "77");
    EXPECT_EQ(local("var x = g; return x.viaFree();"), "7|7");
    g->level = 9;
    EXPECT_EQ(level(), "9");
    EXPECT_EQ(local("var x = g; x.bump(); return x.level;"), "10");
}

// What scripts see of an object whose class keeps mirrored values, however
// its value is made: the same object from every path, equal only to itself,
// typed and joined as any object, held by arrays and C++ and released once
// nothing holds it.
TEST_F(Mirrors, AnObjectWithMirroredValuesIsTheSameValueEverywhere)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    child<TGauge>("TGauge", "h");
    run(g, "void self() { return this; } void kind() { return typeof(this) + level; }");
    const std::string text(g->to_string(), static_cast<size_t>(g->to_string().GetLength()));
    struct Case
    {
        const char* body;
        std::string want;
    } cases[] = {
        // Identity: free names, locals, a call's answer, its own procedures.
        {"var x = g; var y = g; return x == y;", "1"},
        {"var x = g; return (x == echo(g)) + (echo(x) == g) * 10;", "11"},
        {"var x = g; return x == x.self();", "1"},
        {"var y = echo(g); return y.level;", "3"},
        // Equality with other values.
        {"var x = g; var y = h; return (x == y) + (x != y) * 10;", "10"},
        {"var x = g; return (x == null) + (x != null) * 10 + (null == x) * 100;", "10"},
        {"var x = g; return (x == 3) + (x == \"3\") * 10 + (x == 0) * 100;", "0"},
        // Type, truth and text.
        {"var x = g; return typeof(x);", "object"},
        {"var x = g; return x.kind();", "object3"},
        {"var x = g; if (x) return 1; return 0;", "1"},
        {"var x = g; return !x;", "0"},
        {"var x = g; return tostring(x) + \"|\" + x;", text + "|" + text},
        // Arrays hold the object itself.
        {"var a = [g, h, g]; return (a[0] == a[2]) + (a[0] == a[1]) * 10 + (a[2] == g) * 100;", "101"},
        {"var a = [g]; var y = a[0]; return y.level + typeof(a[0]);", "3object"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(local(c.body), c.want) << c.body;
    // A value changed from C++ reads through each path.
    g->level = 12;
    EXPECT_EQ(local("var a = [g]; var y = a[0]; var z = echo(g); return y.level + z.level + g.level;"), "36");
    // Arithmetic on it fails in gml's words, not Lua's.
    clearLogs();
    local("var x = g; return x - 1;");
    EXPECT_TRUE(logged("cannot subtract an object"));
    // Passed to C++ and back: the object itself.
    local("var x = g; record(x);");
    EXPECT_EQ(root->recorded.get(), g);
}

TEST_F(Mirrors, AnObjectWithMirroredValuesDeletedOrDroppedWhileScriptsHoldIt)
{
    bool gone = false;
    TGauge* g = child<TGauge>("TGauge", "g");
    g->gone = &gone;
    run(root, "var held = g; g.note = 5;");
    EXPECT_EQ(local("var x = held; return x.note + x.level;"), "8");
    // Deleted while a script holds it: still the same object, its native
    // members answer, its script variables are gone.
    g->del();
    g->level = 4;
    EXPECT_EQ(local("var x = held; return (x == g) + (x.note == null) * 10 + x.level * 100;"), "411");
    EXPECT_EQ(local("var x = held; x.bump(); return x.level;"), "5");
    // Released only once neither the tree nor a script holds it.
    run(root, "g = null;");
    ScrivoObject::collectGarbage();
    EXPECT_FALSE(gone);
    run(root, "held = null;");
    ScrivoObject::collectGarbage();
    EXPECT_TRUE(gone);
}

// An object whose value is made again after scripts dropped it: the
// procedures it has still come before its after-procedure methods.
TEST_F(Mirrors, AValueMadeAgainKeepsTheObjectsProceduresInFront)
{
    bool gone = false;
    VREFT<TGauge> k(new TGauge());
    k->gone = &gone;
    run(k.get(), "void late() { return 7; }");
    ScrivoObject::collectGarbage();
    root->setVar("k", k.get());
    EXPECT_EQ(local("var x = k; return x.late() + x.late(1);"), "14");
    EXPECT_EQ(textOf(k->scripttxt("late()")), "7");
    EXPECT_FALSE(gone);
}

// No gml code reaches what the object's value keeps besides its members:
// indexes and names like its hidden key read nothing, write nothing and
// call nothing, and the object reads and runs as before after them.
TEST_F(Mirrors, ScriptsReachNothingButTheMembersOfAnObjectWithMirroredValues)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    struct Case
    {
        const char* body;
        const char* want;
    } cases[] = {
        {"var x = g; return typeof(x[1]) + typeof(x[0]) + typeof(x[1.0]) + typeof(x[\"1\"]);",
         "nullnullnullnull"},
        {"var x = g; x[1] = 5; return typeof(x[1]) + x.level;", "null3"},
        {"var x = g; x[1](); return x.level;", "3"},
        // A name like the key is a script variable of the object.
        {"var x = g; x[\"1\"] = 5; return x[\"1\"] + typeof(x[1]) + x.level;", "5null3"},
        {"var x = g; x.bump(); return (x == g) + x.level * 10;", "41"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(local(c.body), c.want) << c.body;
    g->level = 9;
    EXPECT_EQ(level(), "9");
    local("var x = g; record(x);");
    EXPECT_EQ(root->recorded.get(), g);
}

// The entries an object's value keeps are bound to it. Called on another
// value, they run on its object as any entry does when it is an object's
// userdata or a value of the same class, and on nothing else.
TEST_F(Mirrors, AnEntryAnObjectKeepsRunsOnlyOnAnObjectOfItsClass)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    TGauge* h = child<TGauge>("TGauge", "h");
    TGaugeBelow* b = child<TGaugeBelow>("TGaugeBelow", "b");
    TMeter* m = child<TMeter>("TMeter", "m");
    TMeter* n = child<TMeter>("TMeter", "n");
    // Each called once, so that the values of g and m keep them.
    EXPECT_EQ(local("var x = g; x.bump(); var y = m; y.step(); return x.plain * 1000 + y.twice;"), "4102");
    auto state = [&]
    {
        return std::to_string(g->level) + "," + std::to_string(h->level) + "," + std::to_string(b->level) + "," +
               std::to_string(m->reading) + "," + std::to_string(n->reading);
    };
    struct Case
    {
        const char* body;
        const char* answer;
        const char* after; // g, h, b, m, n
    } cases[] = {
        // Another object of the class, its own object.
        {"var x = g; return \"\" + x.probe(\"bump\", h);", "null", "4,4,3,51,50"},
        {"var x = g; return \"\" + x.probe(\"plain\", h);", "4", "4,4,3,51,50"},
        {"var y = m; return \"\" + y.probe(\"step\", n);", "null", "4,4,3,51,51"},
        {"var y = m; return \"\" + y.probe(\"twice\", n);", "102", "4,4,3,51,51"},
        {"var x = g; return \"\" + x.probe(\"bump\", g);", "null", "5,4,3,51,51"},
        // The userdata of an object of a class below.
        {"var x = g; return \"\" + x.probe(\"bump\", b);", "null", "5,4,4,51,51"},
        {"var x = g; return \"\" + x.probe(\"plain\", b);", "4", "5,4,4,51,51"},
        // Anything else has no object for it: another class, null, a number.
        {"var x = g; return \"\" + x.probe(\"bump\", m);", "null", "5,4,4,51,51"},
        {"var x = g; return \"\" + x.probe(\"bump\", null);", "null", "5,4,4,51,51"},
        {"var x = g; return \"\" + x.probe(\"bump\", 3);", "null", "5,4,4,51,51"},
        {"var x = g; return \"\" + x.probe(\"plain\", m);", "null", "5,4,4,51,51"},
        {"var y = m; return \"\" + y.probe(\"step\", g);", "null", "5,4,4,51,51"},
        {"var y = m; return \"\" + y.probe(\"twice\", h);", "null", "5,4,4,51,51"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(local(c.body), c.answer) << c.body;
        EXPECT_EQ(state(), c.after) << c.body;
    }
    // Scripts read each change.
    EXPECT_EQ(local("var x = g; var y = h; var z = n; return x.level * 10000 + y.level * 100 + z.reading;"),
              "50451");
}

// An entry an object's value keeps, called on no object of its class,
// answers null and traces why: a destroyed object keeps its message, an
// object of another class is named with the class the entry belongs to,
// and a value that is no object says what it is.
TEST_F(Mirrors, AnEntryCalledWithoutAnObjectOfItsClassTracesWhy)
{
    TGauge* g = child<TGauge>("TGauge", "g");
    child<TMeter>("TMeter", "m");
    // Each called once, so that the values of g and m keep them.
    EXPECT_EQ(local("var x = g; x.bump(); var y = m; y.step(); return x.level * 1000 + y.reading;"), "4051");
    auto calls = []
    {
        std::vector<std::string> lines;
        for (const auto& log : {traced(), printed()})
            for (const std::string& line : log)
                if (line.find("call of ") != std::string::npos)
                    lines.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
        return lines;
    };
    struct Case
    {
        const char* body;
        const char* message; // the one line traced, after its place
    } cases[] = {
        // Destroyed: the userdata of a gone object, a handle holding one,
        // and a function bound to a gone object, on its handle or another.
        {"var x = g; return \"\" + x.made(\"bump\", \"gone\");", "call of bump on a destroyed object"},
        {"var x = g; return \"\" + x.made(\"bump\", \"gone handle\");", "call of bump on a destroyed object"},
        {"var x = g; return \"\" + x.made(\"bump\", \"gone self\");", "call of bump on a destroyed object"},
        {"var x = g; return \"\" + x.made(\"bump\", \"gone bound\");", "call of bump on a destroyed object"},
        {"var y = m; return \"\" + y.made(\"step\", \"gone\");", "call of step on a destroyed object"},
        {"var y = m; return \"\" + y.made(\"step\", \"gone self\");", "call of step on a destroyed object"},
        // Another class: its handle, or a value's userdata.
        {"var x = g; return \"\" + x.probe(\"bump\", m);",
         "call of bump of class TGauge on an object of class TMeter"},
        {"var y = m; return \"\" + y.probe(\"step\", g);",
         "call of step of class TMeter on an object of class TGauge"},
        {"var x = g; return \"\" + x.probe(\"bump\", [1, 2]);",
         "call of bump of class TGauge on an object of class ArrayObject"},
        // A function bound to nothing, on the object it came from.
        {"var x = g; return \"\" + x.made(\"bump\", \"unbound\");",
         "call of bump, bound to no object, on an object of class TGauge"},
        {"var y = m; return \"\" + y.made(\"step\", \"unbound\");",
         "call of step, bound to no object, on an object of class TMeter"},
        // No object at all.
        {"var x = g; return \"\" + x.probe(\"bump\", null);", "call of bump on null"},
        {"var x = g; return \"\" + x.probe(\"bump\", 3);", "call of bump on a number"},
        {"var y = m; return \"\" + y.probe(\"step\", 2.5);", "call of step on a number"},
        {"var x = g; return \"\" + x.probe(\"bump\", \"g\");", "call of bump on a text"},
        {"var x = g; return \"\" + x.made(\"bump\", \"table\");",
         "call of bump on a value that is no object"},
    };
    for (const Case& c : cases)
    {
        clearLogs();
        EXPECT_EQ(local(c.body), "null") << c.body;
        const std::vector<std::string> lines = calls();
        ASSERT_EQ(lines.size(), 1u) << c.body;
        EXPECT_EQ(lines.front(), std::string("test.gml:1: ") + c.message) << c.body;
    }
    // Nothing ran, and the objects run their own entries as before.
    clearLogs();
    EXPECT_EQ(local("var x = g; var y = m; return x.level * 1000 + y.reading;"), "4051");
    EXPECT_EQ(local("var x = g; x.probe(\"bump\", g); var y = m; y.probe(\"step\", m); "
                    "return x.level * 1000 + y.reading;"),
              "5052");
    EXPECT_EQ(g->level, 5);
    EXPECT_TRUE(calls().empty()) << calls().front();
}
} // namespace
