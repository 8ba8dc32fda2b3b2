// Counted for loops, which the compiler turns into Lua's numeric for, give
// the same rounds, the same final loop variable and the same errors as the
// general loop; loops it must not turn keep the general form.
#include <gtest/gtest.h>

#include <string>

#include "gmlfront.h"
#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
struct LoopCase
{
    const char* loop;  // a loop that writes its rounds into s
    const char* bound; // the value of n
    bool counted;      // whether the numeric for may serve it
    const char* want;  // the rounds, "|", and i after the loop
};

const LoopCase kLoops[] = {
    {"for (var i = 0; i < n; i++) s += i + \",\";", "4", true, "0,1,2,3,|4"},
    {"for (var i = 1; i <= n; i += 3) s += i + \",\";", "10", true, "1,4,7,10,|13"},
    {"for (var i = 10; i > n; i--) s += i + \",\";", "7", true, "10,9,8,|7"},
    {"for (var i = 9; i >= n; i -= 2) s += i + \",\";", "4", true, "9,7,5,|3"},
    {"for (var i = 0; i < 3; ++i) s += i + \",\";", "0", true, "0,1,2,|3"},
    {"for (var i = 0; i < n; i++) { if (i == 1) continue; if (i == 4) break; s += i + \",\"; }", "10", true,
     "0,2,3,|4"},
    {"for (var i = 0; i < n; i++) { switch (i) { case 1: continue; case 2: break; } s += i + \",\"; }", "4",
     true, "0,2,3,|4"},
    {"for (var i = 5; i < n; i++) s += i + \",\";", "2", true, "|5"},
    {"for (var i = 0; i < 2; i++) for (var j = 0; j < n; j++) s += i + \"\" + j + \",\";", "2", true,
     "00,01,10,11,|2"},
    // Bounds that are not integers keep the comparison in every round.
    {"for (var i = 0; i < n; i++) s += i + \",\";", "2.5", true, "0,1,2,|3"},
    {"for (var i = 3; i > n; i--) s += i + \",\";", "0.5", true, "3,2,1,|0"},
    {"for (var i = 0; i < n; i++) s += i + \",\";", "\"3\"", true, nullptr},
    {"for (var i = 0; i < n; i++) s += i + \",\";", "null", true, nullptr},
    {"for (var i = 9223372036854775805; i < n; i++) s += i + \",\";", "9223372036854775807", true,
     "9223372036854775805,9223372036854775806,|9223372036854775807"},
    {"for (var i = 8; i < n; i++) s += i + \",\";", "\"1e1\"", true, "8,9,|10"},
    {"for (var i = 20; i >= n; i -= 7) s += i + \",\";", "-1.5", true, "20,13,6,-1,|-8"},
    {"for (var i = 0; i < n; i++) s += i + \",\";", "1 == 1", true, "0,|1"},
    {"for (var i = 0; i < 10; i += 4) s += i + \",\";", "0", true, "0,4,8,|12"},
    {"for (var i = 0; i < 5; i++) { if (i == 2) break; s += i + \",\"; }", "0", true, "0,1,|2"},
    // Bounds compared as texts: the test in every round, with break too.
    {"for (var i = 0; i < n; i++) s += i + \",\";", "\"15x\"", true, "0,1,|2"},
    {"for (var i = 0; i < n; i++) { if (i == 3) break; s += i + \",\"; }", "\"abc\"", true, "0,1,2,|3"},
    // Loops that must keep the general form.
    {"for (var i = 0; i < n; i++) { s += i + \",\"; var i = n; }", "3", false, "0,|4"},
    {"for (var i = 0; i < n; i++) { s += i + \",\"; if (i == 1) i = 5; }", "8", false, "0,1,6,7,|8"},
    {"for (var i = 0; i < n; i++) { s += i + \",\"; n = 2; }", "5", false, "0,1,|2"},
    {"for (var i = 0; i < n; i++) { s += i + \",\"; n--; }", "5", false, "0,1,2,|3"},
    {"for (var i = 0.5; i < n; i++) s += i + \",\";", "3", false, "0.5,1.5,2.5,|3.5"},
    {"for (var i = 0; i > n; i++) s += i + \",\";", "1", false, "|0"},
    {"for (var i = 0; i < n; i += 0.5) s += i + \",\";", "1", false, "0,0.5,|1"},
    {"for (var i = 0; n > i; i++) s += i + \",\";", "2", false, "0,1,|2"},
};

std::string procedure(const LoopCase& c, bool innerCode)
{
    // A local function anywhere in the procedure could change i or n, so
    // it keeps every loop of the procedure general: the reference.
    return std::string("void f(n) { var s = \"\"; ") + (innerCode ? "void g() { } " : "") + c.loop +
           " return s + \"|\" + i; }\nreturn f(" + c.bound + ");";
}

bool hasNumericFor(const std::string& text)
{
    gml::CompileOutput out = gml::compile(text, "loop.gml");
    EXPECT_TRUE(out.ok) << out.error;
    return out.lua.find(" do ") != std::string::npos && out.lua.find("for _t") != std::string::npos;
}

class CountedLoops : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(CountedLoops, AnswerAsTheGeneralLoop)
{
    for (const LoopCase& c : kLoops)
    {
        SCOPED_TRACE(std::string(c.loop) + " n=" + c.bound);
        const std::string fast = procedure(c, false), general = procedure(c, true);
        EXPECT_EQ(hasNumericFor(fast), c.counted);
        EXPECT_FALSE(hasNumericFor(general));
        const std::string got = textOf(run(root, fast, "fast.gml").get());
        const std::string reference = textOf(run(root, general, "general.gml").get());
        EXPECT_EQ(got, reference);
        if (c.want)
        {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST_F(CountedLoops, ALongCountedLoopStopsAtItsLine)
{
    // The runaway guard counts the numeric for's rounds too.
    ScrivoObject::setInstructionLimit(2000000);
    VREF v = run(root, "void f(n) { var s = 0;\nfor (var i = 0; i < n; i++) s += i;\nreturn s; }\nreturn f(1000000000000);",
                 "long.gml");
    ScrivoObject::setInstructionLimit(0);
    EXPECT_FALSE(v && v->to_long() > 0);
    bool found = false;
    for (const std::string& l : printed())
        found = found || l.find("long.gml:2: script runs too long") != std::string::npos;
    EXPECT_TRUE(found) << (printed().empty() ? "nothing printed" : printed().back());
}
} // namespace
