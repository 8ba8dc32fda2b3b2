// Member tables: classes that describe their script members once, reached
// alike from C++ and from scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scriptvalue.h"
#include "scrivo_test_util.h"
#include "scrivomembers.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// add(a, b), width (read and write), kinds(...) (each argument's reading),
// keep(t) (stores t in the variable "kept"), decline() (not run), early()
// before the object's procedure, late() after it.
class TShape : public ScrivoObject
{
    // The class has to define scriptMemberTable() for this line; TShape does so further down,
    // after the free functions that its rows point to.
    SCRIVO_MEMBER_TABLE(TShape, ScrivoObject)
public:
    // Makes a new object with default fields and copies nothing, so a clone starts with width 0
    // whatever this object holds.
    ScrivoObject* clone(const char*, unsigned) override { return new TShape(); }
    const char* getClassName() override { return "TShape"; }
    // Backs the width getter and setter and also feeds mul, height, half, wide and quarter, so a
    // test that sets it shifts all of those answers.
    long width = 0;
    int calls = 0;
};

// One handler handed out for several names (one lambda type): each name
// declines for itself, so that its own procedure runs.
MemberEntry declining(std::string_view name)
{
    // The lambda captures nothing and so cannot tell which name it was called under. The name to
    // fall back to must come from the entry, or passA could end up running passB's procedure.
    return Members<TShape>::method(name, [](TShape&, MemberArgs&) { return Ret::norun(); });
}

// Handlers given as function pointers rather than lambdas.
long shapeTwice(TShape&, long a) { return 2 * a; }
Ret shapeHello(TShape&, MemberArgs& a) { return Ret::text(std::string("hello ") + std::string(a.text(0))); }
Ret shapeWide(TShape& s) { return Ret::integer(s.width + 1000); }
// The cast comes before the division, so a width of 3 gives 0.75; dividing the longs first would
// give 0.
double shapeThird(TShape& s) { return static_cast<double>(s.width) / 4; }

// Builds the table on the first call and returns the same one from then on. The rows list only
// TShape's own members; the second template argument of make names the class whose members stand
// behind them.
const MemberTable& TShape::scriptMemberTable()
{
    using M = Members<TShape>;
    static const MemberTable t = MemberTable::make<TShape, ScrivoObject>({
        M::method("add",
                  [](TShape& s, MemberArgs& a)
                  {
                      ++s.calls;
                      // Arguments are read as whole numbers, and a missing one reads as 0, so the
                      // handler needs no check of the count.
                      return Ret::integer(a.toLong(0) + a.toLong(1));
                  }),
        M::getter("width", [](TShape& s) { return Ret::integer(s.width); }),
        M::setter("width",
                  [](TShape& s, MemberArgs& a)
                  {
                      s.width = a.toLong(0);
                      return true;
                  }),
        M::method("kinds",
                  [](TShape&, MemberArgs& a)
                  {
                      // count|has,long,real,text,flag,object per argument
                      std::string out = std::to_string(a.count());
                      // Runs one step past the last argument, so the output also shows how a
                      // missing argument reads. That is why the expected texts of kinds end in
                      // "|0,0,0,,0,-", even for a call with no arguments.
                      for (int i = 0; i < a.count() + 1; ++i)
                      {
                          char real[32];
                          // %g keeps six significant digits, so 4611686018427387905 shows as
                          // 4.61169e+18 here while its long and text columns keep every digit.
                          std::snprintf(real, sizeof real, "%g", a.toDouble(i));
                          out += "|" + std::to_string(a.has(i)) + "," + std::to_string(a.toLong(i)) + "," + real +
                                 "," + std::string(a.text(i)) + "," + std::to_string(a.flag(i)) + "," +
                                 (a.object(i) ? "obj" : "-");
                      }
                      return Ret::text(out);
                  }),
        M::method("keep",
                  [](TShape& s, MemberArgs& a)
                  {
                      s.setVar("kept", a.value(0).get());
                      // Carries no value: a script that uses the answer of keep gets null, which
                      // AnAnswerWithoutAValueIsOneNull relies on.
                      return Ret::ok();
                  }),
        M::method("decline", [](TShape&, MemberArgs&) { return Ret::norun(); }),
        M::method("early", [](TShape&, MemberArgs&) { return Ret::text("early-native"); }),
        M::method("late", [](TShape&, MemberArgs&) { return Ret::text("late-native"); },
                  MemberTier::AfterProcedure),
        M::method("caller",
                  [](TShape& s, MemberArgs& a)
                  { return Ret::integer(a.caller() == &s ? 1 : a.caller() ? 2 : 0); }),
        M::method("fail", [](TShape&, MemberArgs&) { return Ret::err(); }),
        M::method("thrower", [](TShape&, MemberArgs&) -> Ret { throw std::runtime_error("broken"); }),
        // Plain numbers in and out.
        M::method("seven", [](TShape&) -> long { return 7; }),
        M::method("neg", [](TShape&, long a) -> long { return -a; }),
        M::method("mul", [](TShape& s, long a, long b) -> long { return a * b + s.width; }),
        // Any number of numbers: the count times 1000 plus their sum.
        M::method("weigh",
                  [](TShape&, auto& a) -> long
                  {
                      // The factor keeps count and sum apart in one number: weigh(5, 2.9, "3x") is
                      // 3 * 1000 + 5 + 2 + 3 = 3010. A dropped argument would lower the thousands,
                      // a misread one the rest.
                      long sum = 1000L * a.count();
                      for (int i = 0; i < a.count(); ++i)
                          sum += a.toLong(i);
                      return sum;
                  }),
        M::getter("height", [](TShape& s) -> long { return s.width * 2; }),
        M::getter("half", [](TShape& s) -> double { return static_cast<double>(s.width) / 2; }),
        M::method("__Fadd", [](TShape&, MemberArgs&) { return Ret::text("dunder"); }),
        declining("passA"),
        declining("passB"),
        M::method("twice", &shapeTwice),
        M::method("hello", &shapeHello),
        M::getter("wide", &shapeWide),
        M::getter("quarter", &shapeThird),
    });
    return t;
}

// Overrides add (a product) and inherits the rest.
class TWide : public TShape
{
    SCRIVO_MEMBER_TABLE(TWide, TShape)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TWide(); }
    const char* getClassName() override { return "TWide"; }
};

const MemberTable& TWide::scriptMemberTable()
{
    using M = Members<TWide>;
    // Holds a single row. A name not listed here, such as width or early, is answered by the rows
    // of TShape, named as the parent, and those handlers take the TWide object as a TShape&.
    static const MemberTable t = MemberTable::make<TWide, TShape>({
        M::method("add", [](TWide&, MemberArgs& a) { return Ret::integer(a.toLong(0) * a.toLong(1)); }),
    });
    return t;
}

// A class whose rows two sources contribute; a name both list keeps the row
// gathered first.
class TGathered : public ScrivoObject
{
    SCRIVO_MEMBER_TABLE(TGathered, ScrivoObject)
public:
    ScrivoObject* clone(const char*, unsigned) override { return new TGathered(); }
    const char* getClassName() override { return "TGathered"; }
};

// Shares the name "both" with gatheredSecondRows() but answers 2 where that one answers 22, so a
// result shows which row the table kept.
std::vector<MemberEntry> gatheredFirstRows()
{
    using M = Members<TGathered>;
    return {M::method("one", [](TGathered&) -> long { return 1; }),
            M::method("both", [](TGathered&) -> long { return 2; })};
}

std::vector<MemberEntry> gatheredSecondRows()
{
    using M = Members<TGathered>;
    return {M::method("both", [](TGathered&) -> long { return 22; }),
            M::method("three", [](TGathered&) -> long { return 3; })};
}

const MemberTable& TGathered::scriptMemberTable()
{
    // The lambda is called on the spot as the initialiser of the static, so the rows are gathered
    // and joined once, however often the table is asked for.
    static const MemberTable t = []
    {
        // These rows must go in before the second source's: for a repeated name the earlier row
        // wins, so swapping the two would turn both() from 2 into 22.
        std::vector<MemberEntry> rows = gatheredFirstRows();
        // The loop keeps the returned vector alive until it ends, so the reference to each row
        // stays valid while the row is copied.
        for (MemberEntry& e : gatheredSecondRows())
            rows.push_back(e);
        return MemberTable::make<TGathered, ScrivoObject>(std::move(rows));
    }();
    return t;
}

// A hand-written dispatcher in front of the table base: it sees every call.
class THand : public TShape
{
public:
    ScrivoObject* clone(const char*, unsigned) override { return new THand(); }
    const char* getClassName() override { return "THand"; }
    // Notes the id, answers add itself with -1 and leaves every other id to the dispatcher of
    // TShape. A call path that went straight to the table's entries would skip this override,
    // giving a real sum and a gap in seen.
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        // Comes before the test for add, so the calls answered here are recorded as well as those
        // passed on.
        seen.push_back(id);
        if (id == idOf("add"))
            return CFUNRESULT(VREF(new LongObject(-1L)));
        return TShape::script_callfunc(id, args, extra);
    }
    // Ids in the order of the calls, repeats included; the test compares the whole list, so one
    // call too many fails as surely as one too few.
    std::vector<int> seen;
};

// Called from each SetUp(), but registers only the first time: the classes are added through
// static functions and outlast a single test.
void registerTableClasses()
{
    // Only the initialiser's side effect matters. The bool gives the static something to hold, and
    // the cast to void below keeps the compiler from warning that it is unused.
    static const bool once = []
    {
        ScrivoObject::addClass("TShape", new TShape());
        ScrivoObject::addClass("TWide", new TWide());
        ScrivoObject::addClass("THand", new THand());
        ScrivoObject::addClass("TGathered", new TGathered());
        return true;
    }();
    (void)once;
}

class MemberTables : public testing::Test
{
protected:
    void SetUp() override
    {
        registerTableClasses();
        root = makeRoot();
        // Comes last, so that anything logged while the root was being made cannot satisfy or
        // upset a test's check of the logs.
        clearLogs();
    }
    // Makes an object of the script class cls under root and stores it in root's variable name, so
    // scripts run on root can use it. T must be the C++ class registered as cls, since the cast is
    // not checked.
    template <class T>
    T* child(const char* cls, const char* name)
    {
        auto* o = static_cast<T*>(ScrivoObject::newScrivoObject("t.gml", 1, cls, root.get()));
        root->setVar(name, o);
        return o;
    }
    VREFT<TItem> root;
};

TEST_F(MemberTables, CompileTimeIdsEqualHascord)
{
    // Being constexpr, this makes the compiler compute the id; the loop below then compares idOf
    // with the run-time hash for each name.
    static constexpr int kAdd = idOf("add");
    // 2166136261 is larger than a 32-bit int can hold, so the id of the empty name is a negative
    // number, and the cast is needed for the two sides to match.
    static_assert(kAdd == idOf("add") && idOf("") == static_cast<int>(2166136261u));
    // Some names hold bytes above 0x7f, which are negative where char is signed. The two hashes
    // agree on them only if both widen such bytes in the same way.
    const char* names[] = {"", "a", "add", "width", "onClick", "appendString", "Item2D", "\xd6\xd0\\",
                           "a.b.c", "x\x80\xff"};
    for (const char* n : names)
        EXPECT_EQ(idOf(n), ScrivoObject::hascord(n)) << n;
}

TEST_F(MemberTables, AMethodAPropertyReadAndWrite)
{
    TShape* s = child<TShape>("TShape", "s");
    EXPECT_EQ(textOf(run(root, "s.add(2, 3)").get()), "5");
    run(root, "s.width = 40;");
    EXPECT_EQ(s->width, 40);
    EXPECT_EQ(textOf(run(root, "s.width + 2").get()), "42");
    // From C++, through the same entries.
    ARGS args(7L, 8L);
    EXPECT_EQ(textOf(s->fun("add", args).to_scriptobject()), "15");
    EXPECT_EQ(textOf(s->script_getvalue(idOf("width")).to_scriptobject()), "40");
    LongObject nine(9);
    // The setter reads the LongObject as argument 0, so the field becomes 9, the same effect as a
    // script's assignment.
    EXPECT_TRUE(s->script_setvalue(idOf("width"), &nine, "width", s));
    EXPECT_EQ(s->width, 9);
    // Unknown ids reach the base class: a property write becomes a variable.
    run(root, "s.other = 3;");
    EXPECT_EQ(textOf(s->getVar("other").get()), "3");
    // C++ can tell a failed call by isError(), whereas a script sees only null from the same
    // member.
    EXPECT_TRUE(s->fun("fail", Argument()).isError());
}

TEST_F(MemberTables, ADerivedTableOverridesOneMemberAndInheritsTheRest)
{
    TWide* w = child<TWide>("TWide", "w");
    // The product 6 shows that TWide's row ran; the inherited add would give 5.
    EXPECT_EQ(textOf(run(root, "w.add(2, 3)").get()), "6");
    run(root, "w.width = 11;");
    EXPECT_EQ(w->width, 11);
    EXPECT_EQ(textOf(run(root, "w.early()").get()), "early-native");
    EXPECT_EQ(textOf(w->fun("add", ARGS(4L, 5L)).to_scriptobject()), "20");
}

TEST_F(MemberTables, RowsGatheredFromSeveralSourcesMakeOneTable)
{
    TGathered* g = child<TGathered>("TGathered", "g");
    // Each member fills one digit: 1 * 100 + 2 * 10 + 3 = 123. Had the later row for both won, the
    // sum would be 1 * 100 + 22 * 10 + 3 = 323.
    EXPECT_EQ(textOf(run(root, "g.one() * 100 + g.both() * 10 + g.three()").get()), "123");
    EXPECT_EQ(textOf(g->fun("both", Argument()).to_scriptobject()), "2");
    EXPECT_EQ(textOf(g->fun("three", Argument()).to_scriptobject()), "3");
}

TEST_F(MemberTables, AHandWrittenDispatcherInFrontSeesEveryCall)
{
    THand* h = child<THand>("THand", "h");
    // Repeats one call on a local variable, where an entry kept from the first round could bypass
    // the dispatcher. The last real sum would be 4 + 1 = 5, so -1 shows that the override still
    // answers in the fifth round.
    EXPECT_EQ(textOf(run(root, "var x = h; var r = 0; for (var i = 0; i < 5; i++) r = x.add(i, 1); return r;").get()),
              "-1");
    EXPECT_EQ(textOf(run(root, "h.early()").get()), "early-native");
    // One id for each round of the loop, then early, which the override records before handing it
    // to TShape.
    std::vector<int> want(5, idOf("add"));
    want.push_back(idOf("early"));
    EXPECT_EQ(h->seen, want);
}

TEST_F(MemberTables, AMemberThatDoesNotRunLetsTheProcedureRun)
{
    TShape* s = child<TShape>("TShape", "s");
    // Gives s a procedure with the name of the declining member. The member is tried first and
    // answers norun, then this runs: decline(21) is 42.
    run(s, "void decline(a) { return a * 2; }");
    EXPECT_EQ(textOf(run(root, "s.decline(21)").get()), "42");
    EXPECT_EQ(textOf(run(root, "var x = s; return x.decline(4);").get()), "8");
    EXPECT_EQ(textOf(s->scripttxt("decline(5)")), "10");
    // With no procedure of its own, a free call climbs to the ancestors'.
    TShape* t = child<TShape>("TShape", "t");
    run(root, "void decline(a) { return a + 100; }");
    // t has no decline of its own, so the one just defined on root answers: 5 + 100 = 105.
    EXPECT_EQ(textOf(t->scripttxt("decline(5)")), "105");
    // s keeps using its own procedure, 6 * 2 = 12; the one on root would give 106.
    EXPECT_EQ(textOf(s->scripttxt("decline(6)")), "12");
}

TEST_F(MemberTables, OneHandlerForSeveralNamesDeclinesEachByItsOwnName)
{
    TShape* s = child<TShape>("TShape", "s");
    run(s, "void passA() { return \"A\"; } void passB() { return \"B\"; }");
    // The second round repeats the calls once the first has left its entries behind, so a fallback
    // remembered under the wrong name would show up as swapped letters.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(textOf(run(root, "var x = s; return x.passA() + x.passB();").get()), "AB");
        // Reversed order and number arguments: the answer must follow the name, not the order in
        // which the entries were first used.
        EXPECT_EQ(textOf(run(root, "var x = s; return x.passB(1) + x.passA(2);").get()), "BA");
        EXPECT_EQ(textOf(s->scripttxt("passB() + passA()")), "BA");
    }
}

TEST_F(MemberTables, AnAnswerWithoutAValueIsOneNull)
{
    child<TShape>("TShape", "s");
    EXPECT_EQ(textOf(run(root, "var x = s; return typeof(x.keep(1));").get()), "null");
    EXPECT_EQ(textOf(run(root, "var x = s; var y = x.fail(); return typeof(y);").get()), "null");
    // Passed on, it is one argument that holds null.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.kinds(x.keep(2));").get()).substr(0, 8), "1|0,0,0,");
    // The null from keep still takes the first place: the count is 2 and argument 0 reads as
    // absent, so the 5 stays argument 1 and does not slide forward.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.kinds(x.keep(2), 5);").get()).substr(0, 8), "2|0,0,0,");
}

TEST_F(MemberTables, TiersAgainstTheObjectsOwnProcedure)
{
    TShape* a = child<TShape>("TShape", "a");
    TShape* b = child<TShape>("TShape", "b");
    // Only a gets procedures; b stays without, so the same calls on both show the two tiers. late
    // yields to a procedure of the object, while early, of the default tier, does not.
    run(a, "void late() { return \"late-proc\"; } void early() { return \"early-proc\"; }");
    // Twice each: the second call finds what the first one cached.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(textOf(run(root, "var x = a; return x.late();").get()), "late-proc");
        EXPECT_EQ(textOf(run(root, "var x = b; return x.late();").get()), "late-native");
        EXPECT_EQ(textOf(run(root, "var x = a; return x.early();").get()), "early-native");
        EXPECT_EQ(textOf(run(root, "var x = b; return x.early();").get()), "early-native");
    }
    // Free names inside the objects follow the same rule.
    EXPECT_EQ(textOf(a->scripttxt("late()")), "late-proc");
    EXPECT_EQ(textOf(a->scripttxt("early()")), "early-native");
    // So do calls whose arguments are all numbers (they find the entries
    // under keys of their own).
    EXPECT_EQ(textOf(run(root, "var x = a; return x.late(1, 2.5);").get()), "late-proc");
    EXPECT_EQ(textOf(run(root, "var x = b; return x.late(1, 2.5);").get()), "late-native");
    EXPECT_EQ(textOf(a->scripttxt("late(1)")), "late-proc");
    EXPECT_EQ(textOf(a->scripttxt("early(1)")), "early-native");
    // A procedure defined after the object was first seen by scripts.
    run(root, "var x = b; x.late();");
    // b has already answered late() natively several times by now. Defining the procedure has to
    // displace whatever those calls kept, or the next call would still say late-native.
    run(b, "void late() { return 7; }");
    EXPECT_EQ(textOf(run(root, "var x = b; return x.late();").get()), "7");
    // From C++ the same order holds.
    EXPECT_EQ(textOf(a->fun("late", Argument()).to_scriptobject()), "late-proc");
    EXPECT_EQ(textOf(a->fun("early", Argument()).to_scriptobject()), "early-native");
}

TEST_F(MemberTables, ArgumentKindsReadAlikeFromScriptsAndCpp)
{
    TShape* s = child<TShape>("TShape", "s");
    struct Case
    {
        const char* gml;
        // The text kinds must return, as count, then has,long,real,text,flag,object for each
        // argument. For 2.5 the long is cut to 2; 1e300 stops at the largest long; the text 0x10
        // reads as 16 but as a false flag; a passed null counts as an argument, yet has is 0.
        const char* want;
    } cases[] = {
        {"7", "1|1,7,7,7,1,-|0,0,0,,0,-"},
        {"4611686018427387905", "1|1,4611686018427387905,4.61169e+18,4611686018427387905,1,-|0,0,0,,0,-"},
        {"2.5", "1|1,2,2.5,2.5,1,-|0,0,0,,0,-"},
        {"-3.0", "1|1,-3,-3,-3,1,-|0,0,0,,0,-"},
        {"1e300", "1|1,9223372036854775807,1e+300,1e+300,1,-|0,0,0,,0,-"},
        {"\"0x10\"", "1|1,16,16,0x10,0,-|0,0,0,,0,-"},
        {"\"\xd5\\x\"", "1|1,0,0,\xd5\\x,0,-|0,0,0,,0,-"},
        {"\"true\"", "1|1,0,0,true,1,-|0,0,0,,0,-"},
        {"null", "1|0,0,0,,0,-|0,0,0,,0,-"},
        {"", "0|0,0,0,,0,-"},
        {"s", "1|1,0,0,TShape,0,obj|0,0,0,,0,-"},
    };
    for (const Case& c : cases)
    {
        // A literal (numbers known to the compiler), the same value from a
        // variable (not known), and the general path by name.
        std::string viaLocal = std::string("var x = s; return x.kinds(") + c.gml + ");";
        // With an empty gml there is no value to put in v, so v is set to null to keep the script
        // valid and the call is made without arguments.
        std::string viaVariable = std::string("var x = s; var v = ") + (*c.gml ? c.gml : "null") +
                                  "; return x.kinds(" + (*c.gml ? "v" : "") + ");";
        std::string viaFree = std::string("return kinds(") + c.gml + ");";
        std::string viaName = std::string("s.kinds(") + c.gml + ")";
        EXPECT_EQ(textOf(run(root, viaLocal).get()), c.want) << c.gml;
        EXPECT_EQ(textOf(run(root, viaVariable).get()), c.want) << c.gml;
        EXPECT_EQ(textOf(s->scripttxt(viaFree.c_str())), c.want) << c.gml;
        EXPECT_EQ(textOf(run(root, viaName).get()), c.want) << c.gml;
        // From C++ with the values the script would pass.
        VREF arg = run(root, std::string("return [") + c.gml + "];");
        // Borrowed from arg, which must stay in scope until the call below is done, because the
        // pointers gathered from the array refer to what it holds.
        ScriptObject* list = arg.get();
        // Stops the test here if the script gave no array, since the cast on the next line does
        // not check.
        ASSERT_TRUE(list && list->valueKind() == ValueKind::Array) << c.gml;
        auto* a = static_cast<ArrayObject*>(list);
        std::vector<ScriptObject*> ptrs;
        for (int i = 0; i < a->size(); ++i)
            ptrs.push_back(a->get(i));
        EXPECT_EQ(textOf(s->fun("kinds", Argument(ptrs.data(), static_cast<int>(ptrs.size()))).to_scriptobject()),
                  c.want)
            << c.gml;
    }
}

TEST_F(MemberTables, AddingCallsOfNumbersPassNumbers)
{
    child<TShape>("TShape", "s");
    // Sums and differences of numbers are numbers; a sum with a text joins.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.kinds(1 + 2, 3 * -2, 10 - 0.5);").get()),
              "3|1,3,3,3,1,-|1,-6,-6,-6,1,-|1,9,9.5,9.5,1,-|0,0,0,,0,-");
    // The join makes the text 12, not the number 3, and that text then reads as the number 12 in
    // the long and real columns.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.kinds(1 + \"2\");").get()), "1|1,12,12,12,1,-|0,0,0,,0,-");
    // The first round adds 0 and 0, the second 1 and 10, which gives "0,11,". The arguments are a
    // loop variable and a product, so their values change from call to call.
    EXPECT_EQ(textOf(run(root, "var x = s; var r = \"\"; for (var i = 0; i < 2; i++) r += x.add(i, i * 10) + \",\"; "
                               "return r;")
                         .get()),
              "0,11,");
}

TEST_F(MemberTables, NamesThatLookLikeTheNumbersKeysAreTheirOwn)
{
    TShape* s = child<TShape>("TShape", "s");
    // "__Nadd" is a name of its own, never the entry of add.
    run(root, "var x = s;\nx.__Nadd(1, 2);", "n.gml");
    EXPECT_TRUE(logged("n.gml:2: no function __Nadd"));
    run(s, "void __Nadd(a, b) { return a - b; }");
    // Subtracting tells the two names apart: __Nadd(1, 2) is -1, while add(1, 2) two lines on must
    // still be 3.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.__Nadd(1, 2);").get()), "-1");
    EXPECT_EQ(textOf(s->scripttxt("__Nadd(5, 2)")), "3");
    EXPECT_EQ(textOf(run(root, "var x = s; return x.add(1, 2);").get()), "3");
    // A member named like another's free-call key stays apart from it.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.__Fadd(1, 2);").get()), "dunder");
    EXPECT_EQ(textOf(s->scripttxt("__Fadd(1, 2)")), "dunder");
    EXPECT_EQ(textOf(s->scripttxt("add(1, 2)")), "3");
    // width is a free name here and still 0 on this object, so the sum is 0 + 2. The argument is a
    // member read, not a literal number.
    EXPECT_EQ(textOf(s->scripttxt("add(width, 2)")), "2");
    // Free names Lua cannot write as a method name still reach procedures.
    run(s, "void end(a) { return a + 1; } void \xd6\xd0(a) { return a + 2; }");
    EXPECT_EQ(textOf(s->scripttxt("end(1)")), "2");
    EXPECT_EQ(textOf(s->scripttxt("\xd6\xd0(1)")), "3");
}

TEST_F(MemberTables, PlainNumberMembersAnswerAlikeEverywhere)
{
    TShape* s = child<TShape>("TShape", "s");
    // The expected values below rest on this 3: mul(6, 7) is 42 + 3, mul(6) is 6 * 0 + 3, height
    // is 6, half is 1.5 and wide is 1003.
    s->width = 3;
    struct Case
    {
        const char* gml; // an expression over x (s)
        const char* want;
    } cases[] = {
        {"x.seven()", "7"},
        {"x.neg(4)", "-4"},
        {"x.neg(2.9)", "-2"},
        {"x.neg(\"12abc\")", "-12"},
        {"x.neg()", "0"},
        {"x.mul(6, 7)", "45"},
        {"x.mul(6)", "3"},
        {"x.weigh()", "0"},
        {"x.weigh(5, 2.9, \"3x\")", "3010"},
        // Past the few stack slots a C function may read without a count.
        {"x.weigh(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1)", "25025"},
        {"x.height", "6"},
        {"x.half", "1.5"},
        {"x.twice(21)", "42"},
        {"x.hello(\"you\")", "hello you"},
        {"x.wide", "1003"},
        {"x.quarter", "0.75"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(textOf(run(root, std::string("var x = s; return ") + c.gml + ";").get()), c.want) << c.gml;
        // The same through a variable's value, by name, and as a free name.
        std::string viaName = c.gml;
        // Swaps only the first character, so each expression in the table has to start with "x.":
        // x.neg(4) becomes s.neg(4).
        viaName.replace(0, 1, "s");
        EXPECT_EQ(textOf(run(root, viaName).get()), c.want) << c.gml;
        // Drops the leading "x." and runs the rest inside s, so x.neg(4) becomes the free call
        // neg(4) and x.height the bare name height.
        std::string free = std::string(c.gml).substr(2);
        EXPECT_EQ(textOf(s->scripttxt(free.c_str())), c.want) << c.gml;
    }
    EXPECT_EQ(textOf(run(root, "var x = s; var a = 6; var b = \"7\"; return x.mul(a, b);").get()), "45");
    // From C++, through the same entries.
    EXPECT_EQ(textOf(s->fun("mul", ARGS(6L, 7L)).to_scriptobject()), "45");
    EXPECT_EQ(textOf(s->fun("neg", Argument()).to_scriptobject()), "0");
    ARGS three(6L, 7L);
    three.add(8L);
    // 3 * 1000 + 6 + 7 + 8 = 3021, so the argument added after construction counts like the first
    // two.
    EXPECT_EQ(textOf(s->fun("weigh", three).to_scriptobject()), "3021");
    EXPECT_EQ(textOf(s->fun("weigh", Argument()).to_scriptobject()), "0");
    EXPECT_EQ(textOf(s->script_getvalue(idOf("height")).to_scriptobject()), "6");
    EXPECT_EQ(textOf(s->script_getvalue(idOf("half")).to_scriptobject()), "1.5");
}

TEST_F(MemberTables, AKeptTextArgumentOutlivesTheCall)
{
    TShape* s = child<TShape>("TShape", "s");
    // The argument is a fresh join that no script variable holds, so after the call only kept can
    // keep it alive. Its last byte is a backslash right before the closing quote; the expected
    // text still ends in it, so here it does not escape the quote.
    run(root, "var x = s; var t = \"ab\"; x.keep(t + \"\xd5\\\");");
    EXPECT_EQ(textOf(run(root, "s.kept").get()), "ab\xd5\\");
    run(root, "var x = s; x.keep(12);");
    EXPECT_EQ(textOf(s->getVar("kept").get()), "12");
}

TEST_F(MemberTables, CallerAndErrors)
{
    TShape* s = child<TShape>("TShape", "s");
    // The call comes from a script on root, so there is a caller but it is not s, which gives 2.
    // The free call on the next line runs inside s itself and gives 1.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.caller();").get()), "2");
    EXPECT_EQ(textOf(s->scripttxt("caller()")), "1");
    run(root, "var x = s;\nx.thrower();\n", "throw.gml");
    // An exception thrown by a C++ handler ends up as a log line with the script's file and line,
    // and does not leave run().
    EXPECT_TRUE(logged("throw.gml:2: native error: broken"));
    clearLogs();
    run(root, "var x = null;\nx.add(1, 2);\n", "null.gml");
    EXPECT_TRUE(logged("null.gml:2:"));
}

TEST_F(MemberTables, ValuesWithoutMembersTakeTheGeneralPath)
{
    // Every kind of value finds member names through its metatable; only
    // objects answer them.
    struct Case
    {
        const char* gml;
        const char* logged;
    } cases[] = {
        {"var x = null;\nx.add(1, 2);", "v.gml:2: call of add on null"},
        {"var x = 5;\nx.add(1, 2);", "v.gml:2: call of add on a value that has no members"},
        {"var x = \"t\";\nx.add(1, 2);", "v.gml:2: call of add on a value that has no members"},
        {"var x = 1 == 1;\nx.add(1, 2);", "v.gml:2: call of add on a value that has no members"},
        {"var x = null;\nvar y = x.width;", "v.gml:2: read of width from null"},
        {"var x = s;\nx.nosuch(1);", "v.gml:2: no function nosuch"},
    };
    child<TShape>("TShape", "s");
    for (const Case& c : cases)
    {
        // Without this, a message left by an earlier case could satisfy the check of a later one.
        clearLogs();
        run(root, c.gml, "v.gml");
        EXPECT_TRUE(logged(c.logged)) << c.gml;
    }
    // A text answers length although it has no members of its own kind, so the general path must
    // still handle such reads and not just log them.
    EXPECT_EQ(textOf(run(root, "var x = \"abc\"; return x.length;").get()), "3");
    // Objects of a table class still answer beside them.
    EXPECT_EQ(textOf(run(root, "var x = s; return x.add(1, 2) + s.width;").get()), "3");
}

TEST_F(MemberTables, ARemovedClassLeavesItsObjectsWorking)
{
    // Registered under a name of its own, so that removing it below leaves the TShape used by the
    // other tests in place.
    ScrivoObject::addClass("TShapeGone", new TShape());
    auto* a = static_cast<TShape*>(ScrivoObject::newScrivoObject("t.gml", 1, "TShapeGone", root.get()));
    root->setVar("a", a);
    EXPECT_EQ(textOf(run(root, "var x = a; return x.add(1, 2);").get()), "3");
    ScrivoObject::removeClass("TShapeGone");
    EXPECT_FALSE(ScrivoObject::hasClass("TShapeGone"));
    // The object was made before its class was removed and has already run add once; both its
    // members and anything kept from that call must still work.
    EXPECT_EQ(textOf(run(root, "var x = a; return x.add(2, 2);").get()), "4");
    // Objects made afterwards get the entries anew.
    TShape* b = child<TShape>("TShape", "b");
    EXPECT_EQ(textOf(run(root, "var x = b; x.width = 5; return x.add(x.width, 2);").get()), "7");
    EXPECT_EQ(b->width, 5);
}

TEST_F(MemberTables, ARunawayLoopOfFastCallsEnds)
{
    child<TShape>("TShape", "s");
    // The loop body does nothing but call a native member, so the limit has to stop a script that
    // spends its time in such calls; otherwise run() would never return.
    ScrivoObject::setInstructionLimit(200000);
    run(root, "var x = s;\nwhile (1) x.add(1, 2);\n", "spin.gml");
    // Set back before the check, because the limit is not part of the fixture and would otherwise
    // still apply to later tests.
    ScrivoObject::setInstructionLimit(0);
    EXPECT_TRUE(logged("spin.gml:2: script runs too long"));
}
} // namespace
