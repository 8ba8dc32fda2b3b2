// gml run against classes registered from C++: members by id, variables,
// procedures and their results, script classes, values, errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// These tests run short gml texts on a native TItem object and check what comes back to C++. A
// script enters through run, procedures are called with scriptprc or fun, and the outcome is read
// from the returned value, the object's variables, its call list and the traced messages. SetUp
// gives each test a new root and emptied logs, so a test that looks for a message a second time
// has to clear the logs itself. The import cache and the reports of id clashes outlive a test, so
// the tests about them empty the cache or use fresh names.
class Gml : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

// Null becomes -12345, so a missing value cannot pass for a script's 0.
long longOf(const VREF& v) { return v ? v->to_long() : -12345; }

TEST_F(Gml, PropertyReadsAndWritesReachTheClassById)
{
    root->src = "start";
    root->value = 7;
    // The reads of src and value leave no entry in calls; only the two writes do, in script order:
    // 7 + 1 gives "set value:8", then "start" + "!" gives "set src:start!".
    run(root, "a = src; value = value + 1; src = a + \"!\";");
    EXPECT_EQ(root->src, "start!");
    EXPECT_EQ(root->value, 8);
    EXPECT_EQ(root->calls, (std::vector<std::string>{"set value:8", "set src:start!"}));
    // a was no property: it became a variable of the object.
    EXPECT_EQ(textOf(root->getVar("a")), "start");
}

TEST_F(Gml, NameFollowedByParenthesisIsACallOtherwiseARead)
{
    root->src = "old";
    // The call is logged as "src:p" and a write as "set src:...", so the list shows which way the
    // script took. before was read ahead of the call and keeps "old"; the last src reads the new
    // "p".
    VREF v = run(root, "var before = src; src(\"p\"); return before + \"/\" + src;");
    EXPECT_EQ(textOf(v), "old/p");
    EXPECT_EQ(root->calls, (std::vector<std::string>{"src:p"}));
}

TEST_F(Gml, AssignmentTheObjectRefusesBecomesAVariable)
{
    run(root, "counter = 5; counter += 2; label = \"x\";");
    EXPECT_EQ(longOf(root->getVar("counter")), 7);
    EXPECT_EQ(textOf(root->getVar("label")), "x");
    EXPECT_TRUE(root->calls.empty());
    // A variable holding null still exists and shadows the ancestors'.
    run(root, "var empty;");
    EXPECT_TRUE(root->hasVar("empty"));
    // getVar answers null for a variable holding null and for one that was never made; hasVar is
    // what tells them apart.
    EXPECT_FALSE(root->getVar("empty"));
}

TEST_F(Gml, ProceduresTellNothingFromZero)
{
    run(root, "void none() { } void bare() { return; } void zero() { return 0; } void nul() { return null; }"
              "void sum(a, b) { return a + b; }");
    const struct
    {
        const char* name;
        bool hasValue;
    } cases[] = {{"none", false}, {"bare", false}, {"zero", true}, {"nul", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CFUNRESULT r = root->scriptprc(c.name);
        EXPECT_TRUE(r.IsCall());
        EXPECT_EQ(r.hasValue(), c.hasValue);
        // Even without a value the result carries an object that reads as 0, so a caller must ask
        // hasValue to tell "none" from "zero". Only a procedure that does not exist, checked
        // further down, gives a null object and no IsCall.
        ASSERT_NE(r.to_scriptobject(), nullptr);
        EXPECT_EQ(r.to_scriptobject()->to_long(), 0);
    }
    ARGS args(2L, 40L);
    CFUNRESULT r = root->scriptprc("sum", args);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 42);

    CFUNRESULT missing = root->scriptprc("missing");
    EXPECT_FALSE(missing.IsCall());
    EXPECT_EQ(missing.to_scriptobject(), nullptr);
}

// Scripts see an object before it has procedures or variables of its own;
// what it gains later is found by the calls that follow, and a procedure run
// through a method call still costs no C stack.
TEST_F(Gml, ProceduresAndVariablesGainedLaterAnswerMethodCalls)
{
    VREFT<TItem> kid(new TItem());
    VREFT<TItem> other(new TItem());
    root->setVar("kid", kid.get());
    root->setVar("other", other.get());
    EXPECT_EQ(longOf(run(root, "return kid.add(40, 2);")), 42);
    clearLogs();
    // The call fails while kid has no procedure of its own. This miss must not be remembered,
    // because the same call has to succeed once down is defined below.
    EXPECT_FALSE(run(root, "return kid.down(1);", "early.gml"));
    EXPECT_TRUE(logged("early.gml:1: no function down"));

    run(kid, "void down(n) { if (n == 0) return 0; return this.down(n - 1) + 1; }");
    EXPECT_EQ(longOf(run(root, "return kid.down(5000);")), 5000);
    // The native member still comes first.
    EXPECT_EQ(longOf(run(root, "return kid.add(1, 2);")), 3);

    // A procedure is a value too: stored in a variable of another object it can be called there
    // like a method, and 21 comes back as 42.
    EXPECT_EQ(longOf(run(root, "void twice(x) { return x * 2; } other.cb = twice; return other.cb(21);")), 42);
    // clearLogs empties the messages but not an object's calls: "add:40,2" was logged before it
    // and is still expected here.
    EXPECT_EQ(kid->calls, (std::vector<std::string>{"add:40,2", "add:1,2"}));
}

TEST_F(Gml, FunRunsTheNativeMemberBeforeTheProcedure)
{
    run(root, "void load(f) { loaded = f; } void own() { return 3; }");
    ARGS args("x.gml");
    root->fun("load", args);
    EXPECT_EQ(root->calls, (std::vector<std::string>{"load:x.gml"}));
    // Had the script's load run in place of the native one, or after it, it would have set loaded.
    EXPECT_FALSE(root->getVar("loaded"));
    EXPECT_EQ(longOf(root->fun("own", Argument()).value()), 3);
    EXPECT_FALSE(root->fun("absent", Argument()).IsCall());
}

TEST_F(Gml, NoRunOnAnExplicitCallIsATracedError)
{
    // Each failing call stands on its own line, so the two messages can be told apart by line
    // number. A call that finds nothing gives null and the script continues, which is how z still
    // gets returned.
    VREF v = run(root, "a = 1;\nx = norun();\ny = this.absent(1);\nz = 2; return z;", "calls.gml");
    EXPECT_EQ(longOf(v), 2); // the script went on
    EXPECT_TRUE(logged("calls.gml:2: no function norun"));
    EXPECT_TRUE(logged("calls.gml:3: no function absent"));
    EXPECT_FALSE(root->getVar("x"));
    // CFUN_ERR counts as handled: no message, no value.
    clearLogs();
    run(root, "w = fail();");
    EXPECT_FALSE(logged("no function"));
    EXPECT_FALSE(root->getVar("w"));
}

TEST_F(Gml, NativeResultsAndArgumentsConvert)
{
    VREF v = run(root, "return add(40, 2);");
    EXPECT_EQ(longOf(v), 42);
    // The sum goes from left to right: 1.5 + "a" is the text "1.5a", and adding null to a text
    // appends the word, giving "1.5anull".
    v = run(root, "return echo(1.5) + echo(\"a\") + echo(null);");
    EXPECT_EQ(textOf(v), "1.5anull");
    // A wrong argument count is the member's answer: CFUN_ERR, no value.
    v = run(root, "return add(1);");
    EXPECT_FALSE(v);
    // The calling object comes with the call.
    run(root, "add(1, 2);");
    EXPECT_EQ(root->lastCaller, root.get());
}

TEST_F(Gml, IntegersKeepAll64Bits)
{
    root->value = 0;
    run(root, "value = big + 1;");
    // The result means big is 2^62 + 1. A double has 53 significant bits and cannot hold that
    // number, so a detour through floating point on the way in or out would show here.
    EXPECT_EQ(root->value, (1L << 62) + 2);
    VREF v = run(root, "return 9223372036854775807;");
    EXPECT_EQ(longOf(v), INT64_MAX);
    // Without its sign this number is one more than INT64_MAX, so it does not fit 64 signed bits
    // until the minus is applied.
    v = run(root, "return -9223372036854775808;");
    EXPECT_EQ(longOf(v), INT64_MIN);
    // INT64_MIN + 5 goes in and the script takes 5 away, which ends exactly on the lowest value
    // without overflow.
    ARGS args(static_cast<long>(INT64_MIN + 5));
    run(root, "void keep(v) { kept = v - 5; }");
    root->scriptprc("keep", args);
    EXPECT_EQ(longOf(root->getVar("kept")), INT64_MIN);
    v = run(root, "return 0x7FFFFFFFFFFFFFFF / 2;");
    EXPECT_EQ(longOf(v), INT64_MAX / 2);
}

TEST_F(Gml, GbkTextWithBackslashTrailSurvivesARoundTrip)
{
    // "誠謀" in GBK is D5 5C D6 5C: both second bytes are a backslash.
    const std::string gbk = "\xD5\x5C\xD6\x5C";
    // The text's last byte is a backslash right before the closing quote. A lexer that went byte
    // by byte would read the two as an escaped quote and run past the end of the string.
    run(root, "s = \"" + gbk + "\"; n = s.length;");
    EXPECT_EQ(textOf(root->getVar("s")), gbk);
    // length counts bytes, so two GBK characters give 4.
    EXPECT_EQ(longOf(root->getVar("n")), 4);
    // From C++ into a script and back out through a native call.
    root->setVar("t", (gbk + "\\n").c_str());
    run(root, "record(t + \"" + gbk + "\");");
    EXPECT_EQ(textOf(root->recorded), gbk + "\\n" + gbk);
}

TEST_F(Gml, OperatorsFollowC)
{
    // Each expression is run as "return ...;" and compared as text, where a missing value reads
    // "null". Some rows depend on grouping from the left: 3 > 2 > 1 is 1 > 1, so 0, and 1 + 2 +
    // "a" adds first and gives "3a", while "a" + 1 + 2 gives "a12".
    const struct
    {
        const char* expr;
        const char* result;
    } cases[] = {
        {"7 / 2", "3"},        {"-7 / 2", "-3"},       {"7 / -2", "-3"},      {"7.0 / 2", "3.5"},
        {"-7 % 3", "-1"},      {"7 % -3", "1"},        {"7.5 % 2", "1.5"},    {"\"a\" + 1", "a1"},
        {"1 + \"a\"", "1a"},   {"1 + 2 + \"a\"", "3a"}, {"\"a\" + 1 + 2", "a12"}, {"2 * 3 + 4", "10"},
        {"1 + null", "1"},     {"null + \"x\"", "nullx"}, {"\"5\" == 5", "1"}, {"\"5\" != 5", "0"},
        {"null == 0", "0"},    {"\"10\" > 9", "1"},    {"\"abc\" < \"abd\"", "1"}, {"3 > 2 > 1", "0"},
        {"!0", "1"},           {"!\"\"", "1"},         {"!\"0\"", "0"},       {"!null", "1"},
        {"0.0 ? 1 : 2", "2"},  {"1 && 0", "0"},        {"0 || \"x\"", "1"},   {"true + true", "2"},
        {"-8 >> 1", "-4"},     {"1 << 4", "16"},       {"5 & 3", "1"},        {"5 | 3", "7"},
        {"5 ^ 3", "6"},        {"~0", "-1"},           {"1 ? null : 2", "null"}, {"typeof(1)", "number"},
        {"typeof(\"\")", "string"}, {"typeof(null)", "null"}, {"typeof(this)", "object"},
        {"typeof([1])", "array"}, {"tostring(12) + 1", "121"}, {"tonumber(\"0x10\") + 1", "17"},
        {"tonumber(\"abc\")", "null"}, {"[1, [2, 3]][1][0]", "2"}, {"[1, 2, 3].length", "3"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.expr);
        VREF v = run(root, std::string("return ") + c.expr + ";");
        EXPECT_EQ(textOf(v), c.result);
    }
    clearLogs();
    EXPECT_FALSE(run(root, "return 1 / 0;", "div.gml"));
    EXPECT_TRUE(logged("div.gml:1: division by zero"));
}

TEST_F(Gml, ControlFlowRuns)
{
    // The three results are packed into one number: s is 0+1+2+4+5+6 = 18 as 3 is skipped and 7
    // ends the loop, and j and k both stop at 5, so 1800 + 50 + 5 = 1855.
    VREF v = run(root, "var s = 0;\n"
                       "for (var i = 0; i < 10; i++) { if (i == 3) continue; if (i == 7) break; s += i; }\n"
                       "var j = 0; while (j < 5) j++;\n"
                       "var k = 10; do { k--; } while (k > 5);\n"
                       "return s * 100 + j * 10 + k;");
    EXPECT_EQ(longOf(v), (0 + 1 + 2 + 4 + 5 + 6) * 100 + 50 + 5);
    // Inside a function the same with locals; a local function; recursion.
    run(root, "void fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
              "void twice(x) { void dbl(y) { return y * 2; } return dbl(x); }");
    EXPECT_EQ(longOf(root->fun("fib", ARGS(20L)).value()), 6765);
    EXPECT_EQ(longOf(root->fun("twice", ARGS(21L)).value()), 42);
    // Deep script recursion costs no C stack.
    run(root, "void down(n) { if (n == 0) return 0; return down(n - 1) + 1; }");
    EXPECT_EQ(longOf(root->fun("down", ARGS(5000L)).value()), 5000);
}

TEST_F(Gml, AssignmentsAreExpressions)
{
    // Step by step: a = 4 makes b 5; a++ hands 4 to c and leaves a at 5; ++a makes both a and d 6.
    // That gives 6000 + 500 + 40 + 6 = 6546.
    VREF v = run(root, "var a; var b = (a = 4) + 1; var c = a++; var d = ++a; x = y = 3;"
                       "arr = [1, 2]; arr[0] += 10; arr[5] = 1; return a * 1000 + b * 100 + c * 10 + d;");
    EXPECT_EQ(longOf(v), 6 * 1000 + 5 * 100 + 4 * 10 + 6);
    EXPECT_EQ(longOf(root->getVar("x")), 3);
    // Writing index 5 of a two-element array lengthens it; the skipped elements 2 to 4 print as
    // nothing between the commas.
    EXPECT_EQ(textOf(root->getVar("arr")), "11,2,,,,1");
}

TEST_F(Gml, FreeNamesResolveThroughTheAncestors)
{
    TItem* child = static_cast<TItem*>(ScrivoObject::newScrivoObject("t", 1, "TItem", root));
    ASSERT_NE(child, nullptr);
    run(root, "shared = \"parent var\"; void helper(x) { return \"helped \" + x; }");
    // Neither shared nor helper exists on the child, so both are found on its parent root. A free
    // name found nowhere reads as null, which makes the comparison 1.
    VREF v = run(child, "return shared + \"/\" + helper(1) + \"/\" + (unknown == null);");
    EXPECT_EQ(textOf(v), "parent var/helped 1/1");
    // A member access goes to the object alone.
    clearLogs();
    v = run(child, "return this.helper(2);", "member.gml");
    EXPECT_FALSE(v);
    EXPECT_TRUE(logged("member.gml:1: no function helper"));
    // Assignment never writes an ancestor's variable.
    run(child, "shared = \"child var\";");
    EXPECT_EQ(textOf(root->getVar("shared")), "parent var");
    EXPECT_EQ(textOf(child->getVar("shared")), "child var");
}

TEST_F(Gml, ObjectsKeepTheirIdentityAndOneReference)
{
    VREFT<TItem> other(new TItem());
    root->setVar("o1", other.get());
    // Counted after setVar, so the reference held through o1 is already in refs and only what the
    // script adds is measured.
    long refs = other->GetRef();
    run(root, "o2 = o1; o3 = [o1, o2]; same = o1 == o2; record(o3[1]);");
    EXPECT_EQ(longOf(root->getVar("same")), 1);
    EXPECT_EQ(root->recorded.get(), other.get());
    // Scripts hold the object through one userdata, however many names hold
    // it; the array's two elements and the recorded value hold one each.
    EXPECT_EQ(other->GetRef(), refs + 3);
    EXPECT_EQ(root->getObjectOfValue("o2"), other.get());
    // same holds a number, and getObjectOfValue answers null for a value that is not one of the
    // script objects.
    EXPECT_EQ(root->getObjectOfValue("same"), nullptr);
}

TEST_F(Gml, DroppedObjectsAreReleased)
{
    // The flags are declared outside the block because the objects write to them when destroyed,
    // which may be after the block has ended.
    bool tempGone = false, kidGone = false;
    {
        VREFT<TItem> temp(new TItem());
        temp->destroyed = &tempGone;
        temp->setVar("self", temp.get()); // a cycle through a variable
        // The child points back to temp through back and temp holds the child in kid, so there is
        // a second cycle besides self. The C++ variable kid holds the child as well until the
        // block ends.
        VREF kid = run(temp, "var kid = new TItem { back = parent; }; return kid;");
        ASSERT_TRUE(kid);
        static_cast<TItem*>(kid.get())->destroyed = &kidGone;
        // A collection while C++ still holds references must leave both objects alone.
        ScrivoObject::collectGarbage();
        EXPECT_FALSE(tempGone);
        temp->del(); // deleting drops the variables, which breaks the cycles
    }
    // The C++ references went with the block. This collection lets go of what the script side
    // still held, so the flags are checked only after it.
    ScrivoObject::collectGarbage();
    EXPECT_TRUE(tempGone);
    EXPECT_TRUE(kidGone);
}

// The engine's plain tree: one parent per child; updates skip destroyed
// children, and tidying drops them and cuts their link back to the parent.
TEST_F(Gml, TreeNodesKeepOneParentAndTidyingUnlinks)
{
    // Counting its own updates lets a node show whether node_update reached it and whether it did
    // so just once.
    struct Node : TItem
    {
        int updates = 0;
        void update() override { ++updates; }
    };
    VREFT<Node> a(new Node()), b(new Node()), c(new Node()), d(new Node()), e(new Node());
    EXPECT_FALSE(a->node_append(a.get()));
    EXPECT_TRUE(a->node_append(b.get()));
    EXPECT_FALSE(a->node_append(b.get())); // already there
    EXPECT_TRUE(b->node_append(c.get()));
    EXPECT_TRUE(b->node_append(e.get()));
    EXPECT_TRUE(a->node_append(d.get()));
    EXPECT_EQ(c->getApplet(), a.get());

    // c moves from b to a: it leaves b's list.
    long refs = c->GetRef();
    EXPECT_TRUE(a->node_append(c.get()));
    // The move is neutral for the count: a takes a reference and b gives its own back. A
    // difference here would mean a leak or a release too many.
    EXPECT_EQ(c->GetRef(), refs);
    EXPECT_EQ(b->node_size(), 1);
    EXPECT_EQ(a->node_size(), 3);
    EXPECT_EQ(c->node_getParent(), a.get());
    // A moved child goes to the end of the list: b is 0, d is 1 and c is 2. An index past the end
    // answers null.
    EXPECT_EQ(a->node_getChild(2), c.get());
    EXPECT_EQ(a->node_getChild(3), nullptr);

    // This only marks d as destroyed. It stays in a's list, skipped by updates, until __tidy takes
    // it out.
    d->_setActive(1);
    EXPECT_TRUE(d->isDestroyed());
    a->node_update();
    EXPECT_EQ(b->updates, 1);
    EXPECT_EQ(e->updates, 1); // children's children too
    EXPECT_EQ(c->updates, 1);
    EXPECT_EQ(d->updates, 0);

    // The answer is false here, where b and c remain, and true at the end of the test, where the
    // last child c has just been dropped.
    EXPECT_FALSE(a->__tidy());
    EXPECT_EQ(a->node_size(), 2);
    EXPECT_EQ(d->node_getParent(), nullptr); // d outlives its old parent safely
    EXPECT_TRUE(a->node_remove(b.get()));
    EXPECT_FALSE(a->node_remove(b.get()));
    EXPECT_EQ(b->node_getParent(), nullptr);
    // Removing b from a leaves b's own subtree whole: e still hangs on it.
    EXPECT_EQ(e->node_getParent(), b.get());
    c->_setActive(1);
    EXPECT_TRUE(a->__tidy());
}

TEST_F(Gml, ScriptClassesDeriveFromNativeAndScriptClasses)
{
    run(root, "class base1 TItem { kind = \"base\"; void who() { return \"base\"; } void only() { return 1; } }\n"
              "class derived base1 { kind = kind + \"+derived\"; void who() { return \"derived\"; } }\n"
              "class Guard item{ void think(){ thought = 1; } }");
    // Class names are looked up without regard to case, but getLmlClassName gives back the
    // spelling of the declaration.
    ScrivoObject* d = ScrivoObject::newScrivoObject("t.gml", 1, "DERIVED", root);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(dynamic_cast<TItem*>(d), nullptr);
    EXPECT_STREQ(d->getLmlClassName(), "derived");
    // The base class body runs first and sets kind to "base"; the derived body then reads that
    // value and appends to it. The other order would lose the base's text.
    EXPECT_EQ(textOf(d->getVar("kind")), "base+derived");
    EXPECT_EQ(textOf(d->fun("who", Argument()).value()), "derived");
    EXPECT_EQ(longOf(d->fun("only", Argument()).value()), 1);
    EXPECT_TRUE(d->QueryInterface("base1"));
    EXPECT_TRUE(d->QueryInterface("TItem"));
    EXPECT_FALSE(d->QueryInterface("Guard"));
    EXPECT_TRUE(d->inClass("BASE1"));
    EXPECT_EQ(d->ISTHISCLASS(ScrivoObject::hascord("derived")), 1);
    EXPECT_EQ(d->ISTHISCLASS(ScrivoObject::hascord("Guard")), 0);
    EXPECT_NE(std::string(ScrivoObject::getClassCode("guard")).find("void think"), std::string::npos);
    EXPECT_EQ(ScrivoObject::getClassCode("nosuch"), nullptr);

    VREF g = run(root, "var g = new guard; g.think(); return g;");
    ASSERT_TRUE(g);
    EXPECT_EQ(longOf(dynamic_cast<ScrivoObject*>(g.get())->getVar("thought")), 1);
    // A child finds its nearest ancestor of a class.
    ScrivoObject* inner = ScrivoObject::newScrivoObject("t.gml", 2, "TItem", d);
    // inner's parent d is of class derived, yet it answers the search for base1: an ancestor
    // matches through its base classes too.
    EXPECT_EQ(inner->getThisClassInTop(ScrivoObject::hascord("base1")), d);
    EXPECT_EQ(inner->getThisClassInTop(ScrivoObject::hascord("Guard")), nullptr);
}

TEST_F(Gml, ClassCyclesAndUnknownClassesAreReported)
{
    // Declaring the two classes raises no complaint by itself. The cycle is met when an object of
    // c1 is asked for, which is then refused instead of looping.
    run(root, "class c1 c2 {} class c2 c1 {}");
    EXPECT_EQ(ScrivoObject::newScrivoObject("t.gml", 3, "c1", root), nullptr);
    EXPECT_TRUE(logged("class c1 derives from itself"));
    clearLogs();
    VREF v = run(root, "\nreturn new NoSuchClass;", "new.gml");
    EXPECT_FALSE(v);
    EXPECT_TRUE(logged("new.gml:2: no class NoSuchClass"));
    // A class named after its base derives from the native class.
    run(root, "class TItem TItem { extra = 1; }");
    ScrivoObject* o = ScrivoObject::newScrivoObject("t.gml", 1, "titem", root);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(longOf(o->getVar("extra")), 1);
}

TEST_F(Gml, NewBlocksRunInTheNewObject)
{
    // Everything in the braces belongs to the new object: src is its own native member although
    // root has one as well, inner becomes its variable and get its procedure. Its parent is the
    // object that ran the script.
    VREF v = run(root, "var made = new TItem {\n"
                       "  var inner = 5;\n"
                       "  src(\"from block\");\n"
                       "  void get() { return inner; }\n"
                       "};\n"
                       "return made;");
    auto* made = dynamic_cast<TItem*>(v.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->src, "from block");
    EXPECT_EQ(made->node_getParent(), root.get());
    EXPECT_EQ(longOf(made->fun("get", Argument()).value()), 5);
    EXPECT_FALSE(root->getVar("inner"));
}

TEST_F(Gml, HandlerCodeSeesItsArguments)
{
    // Handler code has no parameter list and reaches its arguments through the array args. With 7
    // and 8 passed, clicks is 2, first is 7 and the result is 8 + 1 = 9.
    ASSERT_TRUE(root->addPrcCode("OnClick", "clicks = args.length; first = args[0]; return args[1] + 1;"));
    EXPECT_NE(root->getPrcCode("OnClick"), nullptr);
    EXPECT_EQ(root->getPrcCode("OnOther"), nullptr);
    CFUNRESULT r = root->scriptprc("OnClick", ARGS(7L, 8L));
    EXPECT_EQ(longOf(r.value()), 9);
    EXPECT_EQ(longOf(root->getVar("clicks")), 2);
    EXPECT_EQ(longOf(root->getVar("first")), 7);
    clearLogs();
    // Handler code is compiled when it is added, so a syntax error shows up here and not at the
    // first call. The handler's name stands in the message where a file name would.
    EXPECT_FALSE(root->addPrcCode("OnBad", "x = ;"));
    EXPECT_TRUE(logged("OnBad:1: unexpected ';'"));
}

// Callers that remember whether an object has a procedure rely on the
// epoch moving with every change of any object's procedures; a call by id
// runs what the call by name runs.
TEST_F(Gml, TheProcedureEpochMovesWithEveryChangeOfProcedures)
{
    VREFT<TItem> kid(new TItem());
    const int id = ScrivoObject::hascord("OnStep");
    EXPECT_FALSE(kid->scriptprc(id, Argument()).IsCall()) << "no procedure yet";
    // The epoch is shared by all objects, so a procedure defined on root moves it for kid as well.
    // The rows run in order on the same kid, each changing what the one before left.
    const struct
    {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"defined by a script", [&] { run(kid, "void OnStep(a) { return a + 1; }"); }},
        {"replaced by handler code", [&] { EXPECT_TRUE(kid->addPrcCode("OnStep", "return args[0] + 2;")); }},
        {"defined on another object", [&] { run(root, "void other() { }"); }},
        {"dropped with the object's script data", [&] { kid->_tidyVar(); }},
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.what);
        // Only a difference from the earlier value is promised; how far the number moves is left
        // open.
        const unsigned before = ScrivoObject::procedureEpoch();
        c.change();
        EXPECT_NE(ScrivoObject::procedureEpoch(), before);
    }
    // Unchanged while nothing changes: a call or a variable does not move it.
    run(kid, "void OnStep(a) { return a + 3; }");
    const unsigned still = ScrivoObject::procedureEpoch();
    kid->setVar("x", "1");
    EXPECT_EQ(longOf(kid->scriptprc(id, ARGS(4L)).value()), 7);
    EXPECT_EQ(longOf(kid->scriptprc("OnStep", ARGS(4L)).value()), 7);
    EXPECT_EQ(ScrivoObject::procedureEpoch(), still);
}

TEST_F(Gml, ErrorsNameTheFileAndLine)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"a = 1;\nb = ;", "err.gml:2: unexpected ';'"},
        {"a = 1;\n\nb = \"x\" - 1;", "err.gml:3: "},
        {"void f() {\n  return 1 % 0;\n}\nf();", "err.gml:2: remainder by zero"},
        {"x = null;\nx.y = 1;", "err.gml:2: write of y to null"},
        {"x = null;\ny = x.z;", "err.gml:2: read of z from null"},
        {"x = null;\nx.m();", "err.gml:2: call of m on null"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        clearLogs();
        run(root, c.text, "err.gml");
        EXPECT_TRUE(logged(c.message)) << (printed().empty() ? "" : printed().back());
    }
}

// Compiled texts are cached by text and by where they come from: the same
// text from another file, another starting line or as handler code must not
// reuse a chunk compiled for elsewhere (its errors would name the wrong place).
TEST_F(Gml, TheCompileCacheKeepsEachTextsPlace)
{
    const char* text = "x = null;\nx.m();";
    // first.gml comes round again so that a text already compiled for two places must still be
    // reported under the right one.
    for (const char* file : {"first.gml", "second.gml", "first.gml"})
    {
        SCOPED_TRACE(file);
        clearLogs();
        run(root, text, file);
        EXPECT_TRUE(logged(std::string(file) + ":2: call of m on null"));
    }

    clearLogs();
    root->scripttxt("<item><lml>x = null; x.m();</lml></item>\n\n<item><lml>x = null; x.m();</lml></item>",
                    "twice.lml");
    EXPECT_TRUE(logged("twice.lml:1: call of m on null"));
    EXPECT_TRUE(logged("twice.lml:3: call of m on null"));

    EXPECT_EQ(longOf(run(root, "return 7;")), 7);
    ASSERT_TRUE(root->addPrcCode("seven", "return 7;"));
    CFUNRESULT r = root->scriptprc("seven");
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.to_scriptobject()->to_long(), 7);
}

TEST_F(Gml, HascordIsInternedAndClashesAreReported)
{
    EXPECT_EQ(ScrivoObject::hascord(nullptr), 0);
    EXPECT_EQ(ScrivoObject::hascord("abc", 2), ScrivoObject::hascord("ab"));
    // The id of a name is pinned to a fixed number, so a change of the hash fails here. The value
    // is above 0x7fffffff, which makes the id negative: ids may not be taken as positive.
    EXPECT_EQ(ScrivoObject::hascord("foobar"), static_cast<int>(0xbf9cf968u));
    EXPECT_EQ(ScrivoObject::hascord2("foobar"), ScrivoObject::hascord("foobar"));
    // Find two names with one id (a birthday search over short names); each
    // run of the test looks among fresh names, as a pair is reported once
    // per process.
    static int round = 0;
    std::string prefix = "clash" + std::to_string(++round) + "_";
    std::unordered_map<int, std::string> seen;
    std::string a, b;
    for (int i = 0; a.empty(); ++i)
    {
        std::string name = prefix + std::to_string(i);
        // The search uses the plain hash of CHashString. Going through ScrivoObject::hascord would
        // report the clash during the search, and as a pair is reported once, the check below
        // would find nothing. With 32-bit ids spread evenly, a pair turns up after some 80000
        // names on average.
        auto [it, fresh] = seen.emplace(CHashString::hascord(name.c_str()), name);
        if (!fresh)
        {
            a = it->second;
            b = name;
        }
    }
    clearLogs();
    int idA = ScrivoObject::hascord(a.c_str());
    // A clash is only reported, not resolved: both names keep the same id. The message names them
    // in the order they were first asked for, so a must go before b.
    EXPECT_EQ(ScrivoObject::hascord(b.c_str()), idA);
    EXPECT_TRUE(logged("\"" + a + "\" and \"" + b + "\" have the same id " + std::to_string(idA)));
    clearLogs();
    ScrivoObject::hascord(a.c_str());
    ScrivoObject::hascord(b.c_str());
    EXPECT_FALSE(logged("have the same id")); // reported once
}

TEST_F(Gml, ValuesAndFactories)
{
    VREF f(new Factory<Vector3Object>());
    root->setVar("v3", f.get());
    // A factory held in a variable is called like a function and returns a new value. z starts as
    // 3 and becomes 1 + 2.5 = 3.5.
    VREF v = run(root, "var p = v3(1, 2.5, 3); p.z = p.x + p.y; return p;");
    auto* vec = dynamic_cast<Vector3Object*>(v.get());
    ASSERT_NE(vec, nullptr);
    EXPECT_FLOAT_EQ(vec->get(2), 3.5f);
    EXPECT_EQ(textOf(vec), "1,2.5,3.5");
    EXPECT_TRUE(v->QueryInterface("Vector2Object"));
    EXPECT_FALSE(v->QueryInterface("Vector4Object"));

    VARDATA d;
    // d lives on the stack. This reference is never given back, so a holder that takes and
    // releases one cannot bring the count to 0 and have d deleted.
    d.AddRef();
    d.copyStr("12,ab");
    // Reading a number from a text stops at the first character that does not fit. The checks
    // below add that a leading blank, a sign and hex digits are accepted, that too large values
    // stop at INT64_MAX, and that fractions are cut towards zero.
    EXPECT_EQ(d.to_long(), 12);
    d.setFloat(2.5f);
    EXPECT_EQ(textOf(&d), "2.5");
    EXPECT_EQ(StringObject(" -0x1F").to_long(), -31);
    EXPECT_EQ(StringObject("99999999999999999999").to_long(), INT64_MAX);
    EXPECT_EQ(DoubleObject(1e300).to_long(), INT64_MAX);
    EXPECT_EQ(DoubleObject(-2.9).to_long(), -2);

    // Reading past an argument list's count answers null.
    ARGS two(1L, 2L);
    Argument a = two;
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(a[1]->to_long(), 2);
    EXPECT_EQ(a[2], nullptr);
    EXPECT_EQ(a[-1], nullptr);
}

TEST_F(Gml, ReleaseBelowZeroIsTracedAndLeavesTheObject)
{
    bool gone = false;
    auto* item = new TItem();
    item->destroyed = &gone;
    item->AddRef();
    clearLogs();
    EXPECT_EQ(item->Release(), 0); // count 0 at last: destroyed
    EXPECT_TRUE(gone);

    auto* fresh = new LongObject(5L); // count 0: nobody holds it yet
    EXPECT_EQ(fresh->Release(), 0);     // one release too many
    EXPECT_EQ(fresh->GetRef(), 0);
    EXPECT_EQ(fresh->to_long(), 5); // still there
    // Taking the object raises the count from 0 to 1, so the surplus release left no debt behind.
    // The holder also frees the object when the test ends.
    VREF take(fresh);                // and still counts right afterwards
    EXPECT_EQ(fresh->GetRef(), 1);
    EXPECT_TRUE(logged("released below zero: LongObject"));
}

TEST_F(Gml, CallsFromManyThreadsAreSerialised)
{
    // n = n + 1 is a read followed by a write. If two threads could run between each other's
    // steps, additions would be lost and the total would fall short of 4 * 500 = 2000.
    run(root, "void bump() { n = n + 1; }");
    root->setVar("n", VREF(new LongObject(0L)).get());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [this]
            {
                for (int i = 0; i < 500; ++i)
                    root->scriptprc("bump");
            });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(longOf(root->getVar("n")), 2000);
}

TEST_F(Gml, ImportKeepsTheFileTextUntilTheCacheIsEmptied)
{
    std::string path = testing::TempDir() + "scrivo_import.gml";
    // An ASSERT inside the lambda leaves only the lambda, so the test itself would go on after a
    // failed write.
    auto write = [&](const char* text)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(text, f);
        std::fclose(f);
    };
    root->importScriptFomeFile(nullptr); // the cache lives for the process
    write("imported = 1;");
    root->importScriptFomeFile(path.c_str());
    EXPECT_EQ(longOf(root->getVar("imported")), 1);
    write("imported = 2;");
    root->importScriptFomeFile(path.c_str());
    // The file now says 2, but the import ran the text kept from the first time. Only the call
    // with nullptr below makes the next import read the disk again.
    EXPECT_EQ(longOf(root->getVar("imported")), 1);
    root->importScriptFomeFile(nullptr);
    root->importScriptFomeFile(path.c_str());
    EXPECT_EQ(longOf(root->getVar("imported")), 2);
    EXPECT_TRUE(root->runScriptFromeFile(path.c_str()));
    clearLogs();
    EXPECT_FALSE(root->runScriptFromeFile((path + ".missing").c_str()));
    EXPECT_TRUE(logged("cannot read"));
    std::remove(path.c_str());
}
} // namespace

namespace
{
TEST_F(Gml, ScriptFilesWithUtfEightNamesLoadByTheirGbkNames)
{
    // Made by a Linux tool under UTF-8 names; the system asks in GBK.
    const std::string dir = testing::TempDir() + "scrivo_names_" + std::to_string(::getpid()) + "/";
    // u8 literals have the type char8_t in C++20, hence the cast. They give the UTF-8 bytes for
    // the disk whatever character set the compiler uses for plain strings.
    const std::string folder = dir + reinterpret_cast<const char*>(u8"脚本");
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Two rows hold a backslash with different meanings: after \xD5 it is the second byte of a
    // character and must not split the name, while in the last row it separates folder and file
    // and has to match the slash on disk.
    struct Case
    {
        const char* gbk;
        const char8_t* utf8;
        long value;
    } cases[] = {
        {"plain.gml", u8"plain.gml", 1},
        {"登录.gml", u8"登录.gml", 2},
        {"\xD5\x5C.gml", u8"誠.gml", 3}, // its GBK trail byte is '\'
        {"Mixed.GML", u8"Mixed.GML", 4},
        {"脚本\\登录.gml", u8"脚本/登录.gml", 5},
    };
    for (const Case& c : cases)
    {
        const std::string disk = dir + reinterpret_cast<const char*>(c.utf8);
        FILE* f = std::fopen(disk.c_str(), "wb");
        ASSERT_NE(f, nullptr) << c.gbk;
        std::fprintf(f, "loaded = %ld;", c.value);
        std::fclose(f);
        EXPECT_TRUE(root->runScriptFromeFile((dir + c.gbk).c_str())) << c.gbk;
        // Every file stores a different number, so a value left by the previous case cannot pass
        // for this one.
        EXPECT_EQ(longOf(root->getVar("loaded")), c.value) << c.gbk;
        // Each file is removed in its own round because rmdir below only removes empty
        // directories.
        std::remove(disk.c_str());
    }
    ::rmdir(folder.c_str());
    ::rmdir(dir.c_str());
}
} // namespace
