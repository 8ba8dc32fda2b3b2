// Language items: switch, inert javascript: links, the statement-end rule,
// escapes, errors in gml's words, properties called like methods.
#include <gtest/gtest.h>

#include <algorithm>

#include "gmlfront.h"
#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// syspoint3 is a native method (three numbers) and a readable property;
// only is a write-only property.
class TPoint : public TItem
{
public:
    // Gives a blank object; neither point nor only is copied over.
    ScrivoObject* clone(const char*, unsigned) override { return new TPoint(); }
    // Takes syspoint3 only when exactly three arguments came. Another count or another name goes
    // on to TItem, so this class adds just one native call.
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        if (id == ScrivoObject::hascord("syspoint3") && args.size() == 3)
        {
            // Joins the three numbers into one text, so that a single comparison such as "1,2,3"
            // checks both the values and their order.
            point = std::to_string(args[0]->to_long()) + "," + std::to_string(args[1]->to_long()) + "," +
                    std::to_string(args[2]->to_long());
            return CFUN_OK;
        }
        return TItem::script_callfunc(id, args, extra);
    }
    CFUNRESULT script_getvalue(int id) override
    {
        if (id == ScrivoObject::hascord("syspoint3"))
            return CFUNRESULT(VREF(new StringObject(point.c_str())));
        return TItem::script_getvalue(id);
    }
    // A call such as only(7) arrives here as a write, because only has no entry in
    // script_callfunc. One argument comes as the value itself, several come together as one array.
    bool script_setvalue(int id, ScriptObject* v, const char* name, ScrivoObject* owner) override
    {
        if (id == ScrivoObject::hascord("only"))
        {
            // Set first for a plain value, then replaced if v is an array: 7 leaves "7", while the
            // pair 7, 8 leaves "array of 2".
            only = textOf(v);
            if (v && v->valueKind() == ValueKind::Array)
                only = "array of " + std::to_string(static_cast<ArrayObject*>(v)->size());
            // Ends the write here; TItem does not get to see the name.
            return true;
        }
        return TItem::script_setvalue(id, v, name, owner);
    }
    std::string point, only;
};

class Language : public testing::Test
{
protected:
    void SetUp() override
    {
        // The logs are cleared after the root is made, so tests that expect empty logs see only
        // lines of their own.
        root = makeRoot();
        clearLogs();
    }
    // Runs the text and answers its number. A run without a value is reported with the last
    // printed line but does not stop the test; -999 then makes the caller's comparison fail too,
    // as no test here expects that number.
    long value(const std::string& text)
    {
        VREF v = run(root, text, "lang.gml");
        EXPECT_TRUE(v) << text << ": " << (printed().empty() ? "" : printed().back());
        return v ? v->to_long() : -999;
    }
    // Counts lines over both logs together, so a message told once in each would count as two. A
    // line that holds the text twice still counts once.
    static size_t count(const std::string& text)
    {
        std::vector<std::string> lines = printed(), more = traced();
        lines.insert(lines.end(), more.begin(), more.end());
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                                 [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    VREFT<TItem> root;
};

// For 9 nothing matches: the run starts at default, adds "other ", falls into case "x" and stops
// at its break, which gives "other x ". In the loop test continue belongs to the for and skips i =
// 0, 3 and 6, while the break in case 1 leaves only the switch. So 1, 2, 4, 5 and 7 add 10, 1, 10,
// 1 and 10, and the break after the switch ends the loop at 7 with 32.
TEST_F(Language, SwitchFallsThroughToBreakAndStartsAtDefaultWhenNothingMatches)
{
    const char* f = "void f(v) {\n"
                    "  var out = \"\";\n"
                    "  switch (v) {\n"
                    "    case 1: out += \"one \";\n"
                    "    case 2: out += \"two \"; break;\n"
                    "    default: out += \"other \";\n"
                    "    case \"x\": var inside = \"x \"; out += inside; break;\n"
                    "    case 4: out += \"four \";\n"
                    "  }\n"
                    "  return out;\n"
                    "}";
    // Running the text only defines f on the root; the calls below are separate texts that find it
    // there.
    run(root, f);
    struct Case
    {
        const char* arg;
        // The last entry passes the text "2" and still lands in case 2, so a numeric text matches
        // a number.
        const char* out;
    } cases[] = {{"1", "one two "}, {"2", "two "}, {"\"x\"", "x "}, {"4", "four "}, {"9", "other x "}, {"\"2\"", "two "}};
    for (const Case& c : cases)
        EXPECT_EQ(textOf(run(root, std::string("return f(") + c.arg + ");").get()), c.out) << c.arg;
    // break and continue of a loop around a switch.
    EXPECT_EQ(value("var s = 0;\nfor (var i = 0; i < 10; i++) {\n switch (i % 3) {\n  case 0: continue;\n  case 1: s += 10; break;\n  default: s += 1;\n }\n if (i == 7) break;\n}\nreturn s;"),
              10 + 1 + 10 + 1 + 10);
    // No case and no default: nothing runs.
    EXPECT_EQ(value("var n = 5; switch (n) { case 1: n = 0; } return n;"), 5);
    // switch stays a usable name where no '(' follows.
    EXPECT_EQ(value("var switch1 = 3; return switch1;"), 3);
    EXPECT_TRUE(printed().empty()) << printed().front();
}

// Such a text is refused when run directly, also with a leading blank and mixed case. As an
// attribute value it is kept as plain text and gives no compile error, although OnClick would
// otherwise hold script.
TEST_F(Language, JavascriptLinksAreInert)
{
    EXPECT_FALSE(root->scripttxt("javascript:void(0)"));
    EXPECT_FALSE(root->scripttxt(" JavaScript:alert('x')"));
    root->scripttxt("<item href=\"javascript:void(0)\" OnClick=\"javascript:void(0);\">", "links.lml");
    ASSERT_EQ(root->node_size(), 1);
    EXPECT_EQ(textOf(root->node_getChild(0)->getVar("href").get()), "javascript:void(0)");
    EXPECT_TRUE(printed().empty()) << printed().front();
    // The trace log is checked as well, since a message could go to either log.
    EXPECT_TRUE(traced().empty()) << traced().front();
}

// A line break ends a statement only if the text before it is complete. After "x = 2" the line
// "+3" is a statement of its own, so x stays 2. A trailing operator or an open parenthesis carries
// the statement on, so "1 -" and "1" give 0.
TEST_F(Language, AStatementEndsAtALineBreakWhenItIsCompleteThere)
{
    struct Case
    {
        const char* text;
        long x;
    } cases[] = {
        {"var x = 1\n-1\nreturn x;", 1},
        {"x = 2\n+3\nreturn x;", 2},
        {"x = 1 -\n 1\nreturn x;", 0},
        {"x = (1\n - 1)\nreturn x;", 0},
        {"x = max(1,\n 2)\nreturn x;", 2},
        {"if (1\n && 0) x = 5; else x = 6\nreturn x;", 6},
        {"void g() {\n var y = 4\n -1\n return y; }\nreturn g();", 4},
    };
    // The third of the plain assignments calls max over two lines, so the function must be on the
    // root before the cases run.
    run(root, "void max(a, b) { return a > b ? a : b; }");
    for (const Case& c : cases)
        EXPECT_EQ(value(c.text), c.x) << c.text;
}

TEST_F(Language, AnUnknownEscapeIsACompileError)
{
    run(root, "a = 1;\nb = \"\\q\";", "esc.gml");
    EXPECT_TRUE(logged("esc.gml:2: unknown escape '\\q'"));
    EXPECT_FALSE(root->getVar("a")); // nothing of the text ran
    // The C escapes stay.
    EXPECT_EQ(textOf(run(root, "return \"a\\tb\\\\c\\\"d\\'e\\x41\\101\\?\";").get()), "a\tb\\c\"d'eAA?");
}

// Only a text that is no number is an error here: "abc" * 2 is told as one, "5" * 2 gives 10.
// Where a case puts the fault on its second line, it also checks that the line is counted.
TEST_F(Language, RunTimeErrorsAreToldInGmlWordsOnce)
{
    struct Case
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"x = 1;\nx = \"abc\" * 2;", "lang.gml:2: cannot multiply a text"},
        {"x = 1;\nx = 2 - \"abc\";", "lang.gml:2: cannot subtract a text"},
        {"x = \"abc\" & 1;", "lang.gml:1: cannot combine bits of a text"},
        {"x = -this;", "lang.gml:1: cannot negate an object"},
        {"var f = null;\nf();", "lang.gml:2: no function f"},
        {"void g() { var h = 3; h(); }\ng();", "lang.gml:1: call of a number"},
        {"a = this;\na.b.c = 1;", "lang.gml:2: write of c to null"},
    };
    for (const Case& c : cases)
    {
        // Needed for each case, as the count below would otherwise include the messages of the
        // cases before.
        clearLogs();
        run(root, c.text, "lang.gml");
        EXPECT_TRUE(logged(c.message)) << c.text << ": " << (printed().empty() ? "" : printed().back());
        // Counts over both logs, so the same error told a second time fails the case.
        EXPECT_EQ(count("lang.gml:"), 1u) << c.text;
        // "attempt to" is how Lua words its own run-time errors; none of that may come through.
        EXPECT_FALSE(logged("attempt to")) << c.text;
    }
    // Numeric texts still compute.
    EXPECT_EQ(value("return \"5\" * 2;"), 10);
}

TEST_F(Language, AnErrorInAHandlerAttributeNamesThePageAndItsLine)
{
    std::string page;
    for (int i = 1; i < 12; ++i)
        page += "<!-- line " + std::to_string(i) + " -->\n";
    page += "<item OnClick=\"n = 1;\nn = n * 'x';\">";
    root->scripttxt(page.c_str(), "h1.lml");
    ASSERT_EQ(root->node_size(), 1);
    // The multiplication fails only when the handler runs, so it has to be started by hand.
    root->node_getChild(0)->scriptprc("OnClick");
    EXPECT_TRUE(logged("h1.lml:13: cannot multiply a text")) << (printed().empty() ? "" : printed().back());
    clearLogs();
    root->scripttxt((page + "<item OnClick=\"x = ;\">").c_str(), "h1.lml");
    EXPECT_TRUE(logged("h1.lml:13: unexpected ';'"));
}

// A native method is reached by its bare name and through this. For a name that is only a property
// the call becomes a write to it, and a name that is neither gives an error.
TEST_F(Language, APropertyCalledLikeAMethodReachesTheMember)
{
    VREFT<TPoint> p(new TPoint());
    run(p.get(), "syspoint3(1,2,3);");
    EXPECT_EQ(p->point, "1,2,3");
    run(p.get(), "this.syspoint3(4,5,6);");
    EXPECT_EQ(p->point, "4,5,6");
    // Without parentheses the name is read through script_getvalue, which answers what the last
    // call stored.
    EXPECT_EQ(textOf(run(p.get(), "return syspoint3;").get()), "4,5,6");
    run(p.get(), "only(7);");
    EXPECT_EQ(p->only, "7");
    run(p.get(), "this.only(7, 8);");
    EXPECT_EQ(p->only, "array of 2");
    clearLogs();
    run(p.get(), "\nnothingcalled(1);", "call.gml");
    EXPECT_TRUE(logged("call.gml:2: no function nothingcalled"));
}
} // namespace
