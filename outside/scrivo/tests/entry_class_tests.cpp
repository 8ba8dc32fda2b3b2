// A member table's entry functions called from C++ with the object they run
// on at argument 1: they run on an object of their class or a class below
// it, and on anything else run nothing, answer null and trace why.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "scriptvalue.h"
#include "scrivo_test_util.h"
#include "scrivomembers.h"

extern "C"
{
#include <lauxlib.h>
#include <lua.h>
}

using namespace script;
using namespace scrivo_test;

namespace
{
// Pushes the value at idx as argument 1 of a call made here; the text
// "gone" stands for the userdata of a destroyed object (its box emptied, as
// the collector leaves it).
void pushTarget(lua_State* L, int idx)
{
    if (lua_type(L, idx) == LUA_TSTRING && std::string(lua_tostring(L, idx)) == "gone")
    {
        auto* b = static_cast<detail::ObjectBox*>(lua_newuserdatauv(L, sizeof(detail::ObjectBox), 0));
        *b = {};
    }
    else
        lua_pushvalue(L, idx);
}

// callas(from, key, v, ...), a row of TDial: calls the entry function the
// metatable of from finds under key with v at argument 1, the caller and
// the rest after it, as C++ code holding the function may; answers what it
// answers ("none" when there is no such function). No script can make such
// a call.
int callAs(lua_State* L)
{
    // o, S, from, key, v, ...
    const int top = lua_gettop(L);
    if (top < 5)
        lua_settop(L, 5);
    if (!lua_getmetatable(L, 3) || lua_getfield(L, -1, "__index") != LUA_TTABLE)
    {
        lua_pushliteral(L, "none");
        return 1;
    }
    lua_pushvalue(L, 4);
    if (lua_rawget(L, -2) != LUA_TFUNCTION)
    {
        lua_pushliteral(L, "none");
        return 1;
    }
    pushTarget(L, 5);
    lua_pushvalue(L, 2);
    for (int i = 6; i <= top; ++i)
        lua_pushvalue(L, i);
    lua_pcall(L, top > 5 ? top - 3 : 2, 1, 0); // an error answers its message
    return 1;
}

// sweep(v), a row beside callas: calls every entry function of the
// object's class but callas and sweep with v at argument 1; answers
// "<functions called>/<answers that were not null>".
int sweep(lua_State* L)
{
    // o, S, v
    lua_settop(L, 3);
    if (!lua_getmetatable(L, 1) || lua_getfield(L, -1, "__index") != LUA_TTABLE)
    {
        lua_pushliteral(L, "none");
        return 1;
    }
    const int entries = lua_gettop(L);
    int called = 0, answered = 0;
    lua_pushnil(L);
    while (lua_next(L, entries))
    {
        const std::string key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        if (lua_type(L, -1) == LUA_TFUNCTION && key.find("callas") == std::string::npos &&
            key.find("sweep") == std::string::npos)
        {
            pushTarget(L, 3);
            lua_pushvalue(L, 2);
            ++called;
            if (lua_pcall(L, 2, 1, 0) != LUA_OK || !lua_isnil(L, -1))
                ++answered;
        }
        lua_settop(L, entries + 1); // the key
    }
    lua_pushfstring(L, "%d/%d", called, answered);
    return 1;
}

const MemberEntry* g_callAsEntry = nullptr;
const MemberEntry* g_sweepEntry = nullptr;
constexpr MemberEntry::Direct kCallAs = {callAs, callAs, callAs, callAs, nullptr, &g_callAsEntry};
constexpr MemberEntry::Direct kSweep = {sweep, sweep, sweep, sweep, nullptr, &g_sweepEntry};

// A class whose entries take each of the engine's ways: handlers built into
// their functions (turn, add, turns, label) and function pointers served by
// the engine's own functions (nudge, pos); a write (turns) that only the
// object's own dispatcher reaches.
class TDial : public ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TDial, ScrivoObject)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TDial(); }
    const char* getClassName() override { return "TDial"; }
    long turns = 0;
    long writes = 0;
    std::string name = "dial";
};

Ret dialNudge(TDial& d, MemberArgs& a)
{
    d.turns += a.toLong(0);
    return Ret::integer(d.turns);
}
long dialPos(TDial& d)
{
    return d.turns * 10;
}

const MemberTable& TDial::scriptMemberTable()
{
    using M = Members<TDial>;
    static const MemberTable t = MemberTable::make<TDial, ScrivoObject>({
        M::method("turn", [](TDial& d, MemberArgs&) { return Ret::integer(++d.turns); }),
        M::method("add", [](TDial& d, long a, long b) { return d.turns += a + b; }),
        M::method("nudge", &dialNudge),
        M::getter("turns", [](TDial& d) -> long { return d.turns; }),
        M::getter("label", [](TDial& d) { return Ret::text(d.name); }),
        M::getter("pos", &dialPos),
        M::setter("turns",
                  [](TDial& d, MemberArgs& a)
                  {
                      ++d.writes;
                      d.turns = a.toLong(0);
                      return true;
                  }),
        []
        {
            MemberEntry e =
                Members<TDial>::method("callas", [](TDial&, MemberArgs&) { return Ret::norun(); });
            e.direct = &kCallAs;
            return e;
        }(),
        []
        {
            MemberEntry e = Members<TDial>::method("sweep", [](TDial&, MemberArgs&) { return Ret::norun(); });
            e.direct = &kSweep;
            return e;
        }(),
    });
    return t;
}

// Below TDial with a table of its own: its metatable lists TDial's entries
// beside its own.
class TDialBelow : public TDial
{
    SCRIVO_MEMBER_TABLE(TDialBelow, TDial)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TDialBelow(); }
    const char* getClassName() override { return "TDialBelow"; }
};

const MemberTable& TDialBelow::scriptMemberTable()
{
    using M = Members<TDialBelow>;
    static const MemberTable t = MemberTable::make<TDialBelow, TDial>({
        M::getter("depth", [](TDialBelow&) -> long { return 1; }),
    });
    return t;
}

// Below TDial without a table of its own (scripts take the general path).
class TDialPlain : public TDial
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TDialPlain(); }
    const char* getClassName() override { return "TDialPlain"; }
};

// Below TDialPlain with a table of its own: a class without a table
// stands between it and TDial, so scripts reach TDial's members on its
// objects through the general path, yet its objects are dials.
class TDialDeep : public TDialPlain
{
    SCRIVO_MEMBER_TABLE(TDialDeep, TDialPlain)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TDialDeep(); }
    const char* getClassName() override { return "TDialDeep"; }
};

const MemberTable& TDialDeep::scriptMemberTable()
{
    using M = Members<TDialDeep>;
    static const MemberTable t = MemberTable::make<TDialDeep, TDialPlain>({
        M::getter("depth", [](TDialDeep&) -> long { return 2; }),
    });
    return t;
}

// Another class with a table, larger fields where TDial keeps its count:
// what a dial's entry would read and write on it is its own.
class TKnob : public ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TKnob, ScrivoObject)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TKnob(); }
    const char* getClassName() override { return "TKnob"; }
    long angle = 7;
};

const MemberTable& TKnob::scriptMemberTable()
{
    using M = Members<TKnob>;
    static const MemberTable t = MemberTable::make<TKnob, ScrivoObject>({
        M::getter("angle", [](TKnob& k) -> long { return k.angle; }),
    });
    return t;
}

// A line of classes, each with a table of its own and a read lN answering
// its depth N, deeper than the line entry functions compare in one step.
constexpr const char* kLinkReads[] = {"l0",  "l1",  "l2",  "l3",  "l4",  "l5",  "l6",  "l7",  "l8",  "l9",
                                      "l10", "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19"};
constexpr const char* kLinkNames[] = {"TLink0",  "TLink1",  "TLink2",  "TLink3",  "TLink4",
                                      "TLink5",  "TLink6",  "TLink7",  "TLink8",  "TLink9",
                                      "TLink10", "TLink11", "TLink12", "TLink13", "TLink14",
                                      "TLink15", "TLink16", "TLink17", "TLink18", "TLink19"};
constexpr int kLinks = 20;
static_assert(kLinks > MemberTable::kNearLine + 2);

template <int N> class TLink;
template <int N> using LinkBase = std::conditional_t<N == 0, ScrivoObject, TLink<N - 1>>;

template <int N> class TLink : public LinkBase<N>
{
    SCRIVO_MEMBER_TABLE(TLink, LinkBase<N>)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TLink(); }
    const char* getClassName() override { return kLinkNames[N]; }
};

template <int N> const MemberTable& TLink<N>::scriptMemberTable()
{
    using M = Members<TLink>;
    static const MemberTable t = MemberTable::make<TLink, LinkBase<N>>({
        M::getter(kLinkReads[N], [](TLink&) -> long { return N; }),
    });
    return t;
}

template <int... N> void addLinks(std::integer_sequence<int, N...>)
{
    (ScrivoObject::addClass(kLinkNames[N], new TLink<N>()), ...);
}

class EntryClasses : public testing::Test
{
protected:
    void SetUp() override
    {
        static const bool once = []
        {
            registerClasses();
            ScrivoObject::addClass("TDial", new TDial());
            ScrivoObject::addClass("TDialBelow", new TDialBelow());
            ScrivoObject::addClass("TDialPlain", new TDialPlain());
            ScrivoObject::addClass("TDialDeep", new TDialDeep());
            ScrivoObject::addClass("TKnob", new TKnob());
            addLinks(std::make_integer_sequence<int, kLinks>());
            return true;
        }();
        (void)once;
        root = makeRoot();
        dial = child<TDial>("TDial", "d");
        other = child<TDial>("TDial", "d2");
        below = child<TDialBelow>("TDialBelow", "below");
        plain = child<TDialPlain>("TDialPlain", "plain");
        deep = child<TDialDeep>("TDialDeep", "deep");
        knob = child<TKnob>("TKnob", "k");
        child<TItem>("TItem", "item");
        clearLogs();
    }
    template <class T> T* child(const char* cls, const char* name)
    {
        auto* o = static_cast<T*>(ScrivoObject::newScrivoObject("t.gml", 1, cls, root.get()));
        root->setVar(name, o);
        return o;
    }
    // The lines traced or printed that tell of a call or a read.
    static std::vector<std::string> causes()
    {
        std::vector<std::string> lines;
        for (const auto& log : {traced(), printed()})
            for (const std::string& line : log)
                if (line.find("call of ") != std::string::npos || line.find("read of ") != std::string::npos)
                    lines.push_back(line.substr(0, line.find_last_not_of('\n') + 1));
        return lines;
    }
    VREFT<TItem> root;
    TDial* dial = nullptr;
    TDial* other = nullptr;
    TDialBelow* below = nullptr;
    TDialPlain* plain = nullptr;
    TDialDeep* deep = nullptr;
    TKnob* knob = nullptr;
};

TEST_F(EntryClasses, AnEntryRunsOnAnObjectOfItsClassOrBelowAndOnNothingElse)
{
    struct Case
    {
        const char* key;     // the entry function, under its metatable key
        const char* target;  // argument 1: a variable of the root, or "gone",
                             // then the call's arguments
        const char* answer;  // what the call answers
        const char* message; // the one line traced ("": none)
    } cases[] = {
        // Its own class, a class below it with a table, one without, and one
        // with a table below one without.
        {"turn", "d2", "1", ""},
        {"turn", "below", "1", ""},
        {"turn", "plain", "1", ""},
        {"turn", "deep", "1", ""},
        {"\x02pos", "deep", "10", ""},
        {"__Nadd", "below, 2, 2", "5", ""},
        {"nudge", "below, 1", "6", ""},
        {"\x02turns", "below", "6", ""},
        {"\x02label", "plain", "dial", ""},
        {"\x02pos", "below", "60", ""},
        // Another class with a table, a class without one, a destroyed
        // object: nothing runs.
        {"turn", "k", "null", "call of turn of class TDial on an object of class TKnob"},
        {"\x01turn", "k", "null", "call of turn of class TDial on an object of class TKnob"},
        {"__Nadd", "k, 2, 2", "null", "call of add of class TDial on an object of class TKnob"},
        {"nudge", "k, 1", "null", "call of nudge of class TDial on an object of class TKnob"},
        {"turn", "item", "null", "call of turn of class TDial on an object of class TItem"},
        {"turn", "gone", "null", "call of turn on a destroyed object"},
        {"nudge", "gone", "null", "call of nudge on a destroyed object"},
        {"\x02turns", "k", "null", "read of turns of class TDial on an object of class TKnob"},
        {"\x02label", "item", "null", "read of label of class TDial on an object of class TItem"},
        {"\x02pos", "k", "null", "read of pos of class TDial on an object of class TKnob"},
        {"\x02turns", "gone", "null", "read of turns on a destroyed object"},
        {"\x02pos", "gone", "null", "read of pos on a destroyed object"},
    };
    for (const Case& c : cases)
    {
        clearLogs();
        const std::string target = std::string(c.target) == "gone" ? "\"gone\"" : c.target;
        const std::string body = std::string("return \"\" + d.callas(d, \"") + c.key + "\", " + target + ");";
        EXPECT_EQ(textOf(run(root, body).get()), c.answer) << c.key << " on " << c.target;
        const std::vector<std::string> lines = causes();
        if (!*c.message)
            EXPECT_TRUE(lines.empty()) << c.key << " on " << c.target << ": " << lines.front();
        else
        {
            ASSERT_EQ(lines.size(), 1u) << c.key << " on " << c.target;
            EXPECT_EQ(lines.front(), std::string("test.gml:1: ") + c.message) << c.key << " on " << c.target;
        }
    }
    // The calls that ran, ran on their own object; the refused ones left
    // every object as it was.
    EXPECT_EQ(other->turns, 1);
    EXPECT_EQ(below->turns, 6);
    EXPECT_EQ(plain->turns, 1);
    EXPECT_EQ(deep->turns, 1);
    EXPECT_EQ(dial->turns, 0);
    EXPECT_EQ(knob->angle, 7);
    EXPECT_EQ(textOf(run(root, "return k.angle;").get()), "7");
}

TEST_F(EntryClasses, AClassDeepInALineOfTablesIsFoundBelowEachOfItsBases)
{
    for (int n : {14, 15, 16, 17, 19})
        child<ScrivoObject>(kLinkNames[n], (std::string("link") + std::to_string(n)).c_str());
    child<ScrivoObject>(kLinkNames[19], "other19");
    struct Case
    {
        const char* read;   // a read of the line, found in other19's metatable
        const char* target; // argument 1
        const char* answer;
        const char* message; // "": none traced
    } cases[] = {
        {"l0", "link19", "0", ""},
        {"l14", "link19", "14", ""},
        {"l15", "link19", "15", ""},
        {"l16", "link19", "16", ""},
        {"l19", "link19", "19", ""},
        {"l15", "link15", "15", ""},
        {"l16", "link16", "16", ""},
        {"l16", "link17", "16", ""},
        // An object of a class above the entry's is none of its class.
        {"l15", "link14", "null", "read of l15 of class TLink15 on an object of class TLink14"},
        {"l16", "link15", "null", "read of l16 of class TLink16 on an object of class TLink15"},
        {"l17", "link16", "null", "read of l17 of class TLink17 on an object of class TLink16"},
        {"l19", "link17", "null", "read of l19 of class TLink19 on an object of class TLink17"},
        {"l16", "d", "null", "read of l16 of class TLink16 on an object of class TDial"},
    };
    for (const Case& c : cases)
    {
        clearLogs();
        const std::string body =
            std::string("return \"\" + d.callas(other19, \"\x02") + c.read + "\", " + c.target + ");";
        EXPECT_EQ(textOf(run(root, body).get()), c.answer) << c.read << " on " << c.target;
        const std::vector<std::string> lines = causes();
        if (!*c.message)
            EXPECT_TRUE(lines.empty()) << c.read << " on " << c.target << ": " << lines.front();
        else
        {
            ASSERT_EQ(lines.size(), 1u) << c.read << " on " << c.target;
            EXPECT_EQ(lines.front(), std::string("test.gml:1: ") + c.message) << c.read << " on " << c.target;
        }
    }
}

TEST_F(EntryClasses, EveryEntryFunctionOfAClassRefusesAnObjectOfAnother)
{
    // Each kind of call (method, number-only, free, read) of each entry: a
    // write has no function of its own, so none runs a setter on the knob.
    const std::string swept = textOf(run(root, "return d.sweep(k);").get());
    const std::vector<std::string> lines = causes();
    ASSERT_NE(swept, "none");
    const int called = std::stoi(swept.substr(0, swept.find('/')));
    EXPECT_GE(called, 6 * 3 + 3);
    EXPECT_EQ(swept, std::to_string(called) + "/0");
    EXPECT_EQ(lines.size(), static_cast<size_t>(called));
    for (const std::string& line : lines)
        EXPECT_NE(line.find("of class TDial on an object of class TKnob"), std::string::npos) << line;
    EXPECT_EQ(knob->angle, 7);
    EXPECT_EQ(dial->turns, 0);
    // On a destroyed object, and on an object below the class: all of them
    // refuse the first, none refuses the second.
    clearLogs();
    EXPECT_EQ(textOf(run(root, "return d.sweep(\"gone\");").get()), std::to_string(called) + "/0");
    EXPECT_EQ(causes().size(), static_cast<size_t>(called));
    clearLogs();
    EXPECT_EQ(textOf(run(root, "return d.sweep(below);").get()),
              std::to_string(called) + "/" + std::to_string(called));
    EXPECT_TRUE(causes().empty());
    // Writes reach the setter of the object's own class only.
    EXPECT_EQ(textOf(run(root, "k.turns = 3; below.turns = 4; return k.angle * 100 + below.turns;").get()),
              "704");
    EXPECT_EQ(below->writes, 1);
    EXPECT_EQ(dial->writes, 0);
}
} // namespace
