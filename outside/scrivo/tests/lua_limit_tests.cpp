// Long designer texts stay inside Lua's limits: long operator chains, long
// array literals, calls with many arguments and functions with many locals
// compile and run; what is truly past a limit is a compile error with the
// file and line.
#include <gtest/gtest.h>

#include "gmlfront.h"
#include "scrivo_test_util.h"

// The Lua header declares C functions without marking them as such for C++. Without this block the
// names would be mangled and not match a Lua library built as C.
extern "C"
{
#include <lauxlib.h>
}

using namespace script;
using namespace scrivo_test;

namespace
{
// count(...) answers how many arguments came and their sum.
class TCounter : public TItem
{
public:
    // Packs two results into one number: the argument count in millions plus the sum. For 1 to 300
    // the sum is 45150, so the answer is 300045150. This can be read back as long as the sum stays
    // from 0 to 999999.
    CFUNRESULT script_callfunc(int id, const Argument& args, CLALLFUNEXDATA* extra) override
    {
        static const int kCount = ScrivoObject::hascord("count");
        if (id != kCount)
            return TItem::script_callfunc(id, args, extra);
        long sum = 0;
        // An empty argument adds nothing to the sum but is still in the count.
        for (int i = 0; i < args.size(); ++i)
            sum += args[i] ? args[i]->to_long() : 0;
        return CFUNRESULT(VREF(new LongObject(args.size() * 1000000L + sum)));
    }
};

// Gives n operands: first, then sep and item n - 1 times. An item may hold an operator itself:
// joined(3, "x", " - ", "1 + 1") is "x - 1 + 1 - 1 + 1".
std::string joined(int n, const std::string& first, const std::string& sep, const std::string& item)
{
    std::string s = first;
    for (int i = 1; i < n; ++i)
        s += sep + item;
    return s;
}

// numbers(3, 5) gives "5, 6, 7"; for n = 0 the text is empty.
std::string numbers(int n, int from)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? ", " : "") + std::to_string(from + i);
    return s;
}

// params(3) gives "p0, p1, p2".
std::string params(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? ", p" : "p") + std::to_string(i);
    return s;
}

// Writes a function with n variables and an inner function that uses the first and the last. For
// 210 the last is v209, raised from 209 to 210, so the result is 210 * 1000 + 105. Lua allows 200
// locals in a function, so 210 cannot all be plain Lua locals.
std::string locals(int n)
{
    std::string s = "void many() {\n";
    for (int i = 0; i < n; ++i)
        s += "  var v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    s += "  var inner = function() { return v0 + v" + std::to_string(n - 1) + "; };\n";
    // Raised after inner was made: inner must see 210, so it has to share the variable and not
    // hold a copy of 209.
    s += "  v" + std::to_string(n - 1) + " += 1;\n";
    s += "  return inner() * 1000 + v" + std::to_string(n / 2) + ";\n}\nreturn many();";
    return s;
}

// The generated Lua of a text must load.
std::string loadError(const std::string& text)
{
    // Tells a failure of the gml compiler, marked "compile:" with its line, from Lua's refusal to
    // load the generated text. An empty answer means both steps went through.
    gml::CompileOutput out = gml::compile(text, "limits.gml");
    if (!out.ok)
        return "compile: " + std::to_string(out.errorLine) + ": " + out.error;
    // A bare state is enough, as the chunk is loaded but not run.
    lua_State* L = luaL_newstate();
    std::string err;
    // The message belongs to the Lua state, so it is copied into err before the state is closed.
    if (luaL_loadbuffer(L, out.lua.data(), out.lua.size(), "=limits.gml") != LUA_OK)
        err = lua_tostring(L, -1);
    lua_close(L);
    return err;
}

// The chains also check grouping from left to right: x - 1 + 1 keeps giving 3, while x - (1 + 1)
// would drift away. In "4000 ors" the last operand is 5 but the answer is 1, so || gives a truth
// value and not the operand.
TEST(LuaLimits, LongTextsCompileAndRunWithTheRightValues)
{
    registerClasses();
    // Made by hand instead of with makeRoot, since the two call cases need the count method.
    VREFT<TCounter> root(new TCounter());
    clearLogs();
    struct Case
    {
        const char* what;
        std::string text;
        long value;
    } cases[] = {
        {"100 operands", "return " + joined(100, "1", " + ", "1") + ";", 100},
        {"4000 terms", "var x = 3;\nreturn " + joined(4000, "x", " - ", "1 + 1") + ";", 3},
        {"4000 terms with division", "return " + joined(4000, "7", " * ", "2 / 2") + ";", 7},
        {"4000 terms with remainder", "return " + joined(4000, "123456", " % ", "1000") + ";", 456},
        {"4000 divisions", "return " + joined(4000, "7", " / ", "1") + ";", 7},
        {"4000 texts", "return typeof(" + joined(4000, "\"a\"", " + ", "\"b\"") + ");", 0},
        {"4000 ands", "return " + joined(4000, "1", " && ", "1") + " && 0;", 0},
        {"4000 ors", "return " + joined(4000, "0", " || ", "0") + " || 5;", 1},
        {"array of 260", "var a = [" + numbers(260, 0) + "];\nreturn a[0] + a[259];", 259},
        {"array of 5000", "var a = [" + numbers(5000, 1) + "];\nreturn a[4999] + a[0];", 5001},
        {"call with 300 arguments", "return count(" + numbers(300, 1) + ");", 300 * 1000000L + 45150},
        {"member call with 300 arguments", "return this.count(" + numbers(300, 0) + ");", 300 * 1000000L + 44850},
        {"function with 210 locals", locals(210), (0 + 210) * 1000 + 105},
    };
    for (const Case& c : cases)
    {
        // Loading is checked apart from running, so a text past one of Lua's limits is named as
        // such and not just seen as a missing value.
        EXPECT_EQ(loadError(c.text), "") << c.what;
        VREF v = run(root.get(), c.text, "limits.gml");
        // Stops the test here, because v is used right after.
        ASSERT_TRUE(v) << c.what << ": " << (printed().empty() ? traced().back() : printed().back());
        // This case answers a type name, so its value of 0 in the table is not used.
        if (std::string(c.what) == "4000 texts")
            EXPECT_EQ(textOf(v.get()), "string") << c.what;
        else
            EXPECT_EQ(v->to_long(), c.value) << c.what;
    }
    EXPECT_TRUE(printed().empty()) << printed().front();
}

TEST(LuaLimits, WhatIsPastALimitIsACompileErrorWithFileAndLine)
{
    struct Case
    {
        const char* what;
        std::string text;
        // Looked for as a part of a logged line, with file and line in front.
        std::string error;
    } cases[] = {
        {"200 parameters", "\n\nvoid f(" + params(200) + ") { }", "limits.gml:3: too many parameters"},
        {"deep parentheses", "x = 1;\nreturn " + std::string(400, '(') + "1" + std::string(400, ')') + ";",
         "limits.gml:2: nesting too deep"},
        {"400000 terms", "x = 1;\n\nreturn " + joined(400000, "1", " + ", "1") + ";",
         "limits.gml:3: nesting too deep"},
        {"100000 members", "x = 1;\nreturn a" + joined(100001, "", ".", "b") + ";",
         "limits.gml:2: nesting too deep"},
        {"100000 calls", "x = 1;\nreturn f" + joined(100001, "", "", "()") + ";",
         "limits.gml:2: nesting too deep"},
        // Lua's own level limit names no line; the deepest point gives it.
        {"unary operators", "x = 1;\n\n\nreturn " + std::string(150, '~') + "1;",
         "limits.gml:4: nesting too deep"},
    };
    for (const Case& c : cases)
    {
        // A new root for each case, so nothing is left over from the text before.
        VREFT<TItem> root = makeRoot();
        clearLogs();
        run(root.get(), c.text, "limits.gml");
        EXPECT_TRUE(logged(c.error)) << c.what << ": " << (printed().empty() ? "" : printed().front());
        // The runtime goes on running scripts.
        VREF v = run(root.get(), "return 6 * 7;", "after.gml");
        // Tried on the same root that just refused a text.
        ASSERT_TRUE(v) << c.what;
        EXPECT_EQ(v->to_long(), 42) << c.what;
    }
}
} // namespace
