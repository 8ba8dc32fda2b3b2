// The front-end on its own: what compiles, the errors and their lines, the
// line mapping, and the page scanner's events.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>

#include "gmlfront.h"

// Feeds script text to gml::compile and page text to gml::scanMarkup and compares the results.
// Compiled scripts are judged by loading the generated source into a bare Lua state without
// running it, by searching it for fragments, and by comparing line positions with those of the
// script. Pages go through a sink that turns each callback into one string, so order, lines and
// values are compared together. The last tests start ./gmlc, which must be in the working
// directory, and hold its output against the same library calls made in this process.
extern "C"
{
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
// Whether Lua accepts the generated source.
std::string luaLoads(const std::string& lua)
{
    // No libraries are opened and the chunk is only parsed, so helpers such as CF and GN that the
    // generated source calls need not exist here. A program passes as long as its syntax is valid
    // Lua.
    lua_State* L = luaL_newstate();
    // The message belongs to the Lua state and is freed by lua_close, so it is copied here first.
    // An empty result means the source was accepted.
    std::string err;
    if (luaL_loadbuffer(L, lua.data(), lua.size(), "=gen") != LUA_OK)
        err = lua_tostring(L, -1);
    lua_close(L);
    return err;
}

// The Lua line that holds text.
int luaLineOf(const std::string& lua, const std::string& text)
{
    std::istringstream in(lua);
    std::string line;
    // Counts from 1 and stops at the first line holding the text, so a marker should occur only
    // once in the source. The 0 returned for no match can never equal a real line.
    for (int n = 1; std::getline(in, line); ++n)
        if (line.find(text) != std::string::npos)
            return n;
    return 0;
}

TEST(GmlCompile, ValidProgramsBecomeLuaThatLoads)
{
    const char* programs[] = {
        "",
        "a = 1; b = a + 2 * 3 - 4 / 5 % 6;",
        "var x = 1, y; x += 2; x -= 1; x *= 3; x /= 2; x %= 5; x <<= 1; x >>= 1; x &= 7; x |= 8; x ^= 1;",
        "if (a) b(); else if (c) d(); else { e(); }",
        "while (i < 10) { i++; if (i == 5) continue; if (i == 8) break; }",
        "do { n--; } while (n > 0);",
        "for (var i = 0; i < 3; i++) { print(i); }",
        "for (;;) { break; }",
        "for (i = 0, j = 9; i < j; i++, j--) ;",
        "void f(a, b) { var c = a + b; return c; } f(1, 2);",
        "function g() { return; } g();",
        "var h = function(x) { return x * 2; }; h(4);",
        "class guard item{ void think(){} }",
        "class a { } class b a { var z = 1; }",
        "var o = new TItem { var q = 1; void f() { return q; } src(\"x\"); };",
        "new TItem; new TItem(); new TItem\n{\n}\n",
        "x = [1, 2.5, \"s\", null, true, false, [3]]; y = x[0]; x[1] = 4; x[2] += 1;",
        "o.m(1).n = 2; o[\"z-index\"] = 5; o[\"k\"](1); o.p++; --o.q; o[k]--;",
        "a = b ? c : d; a = b ? null : d; a = !b && c || d;",
        "a = -9223372036854775808; b = 9223372036854775807; c = 0xFFFFFFFFFFFFFFFF; d = 1e300; e = .5;",
        "a = (b = 3) + (c += 1) + d++ + --e;",
        "s = \"\\n\\r\\t\\\\\\\"\\'\\x41\\101\";",
        "if (x == null) y = 1; if (null != x) y = 2; if (\"a\" == \"b\") y = 3;",
        "a = b >> 2; c = ~d; e = f ^ g;",
        "void h() { void inner(x) { return x; } return inner(1); }",
        "return 5;",
        "snd_stop=5;OnSoundLoopEnd();",
        "needdowncount += 12\n",
        "window.load(\"p\")",
    };
    for (const char* p : programs)
    {
        SCOPED_TRACE(p);
        // Without a chunk kind the default one is used. Every program has to compile this way; the
        // first that does not ends the test.
        gml::CompileOutput out = gml::compile(p, "t.gml");
        ASSERT_TRUE(out.ok) << out.errorLine << ": " << out.error;
        EXPECT_EQ(luaLoads(out.lua), "") << out.lua;
        // The same text is tried as a handler, where a refusal is allowed. If it is accepted,
        // though, its Lua has to load as well.
        gml::CompileOutput handler = gml::compile(p, "t.gml", gml::ChunkKind::Handler);
        if (handler.ok)
        {
            EXPECT_EQ(luaLoads(handler.lua), "") << handler.lua;
        }
    }
}

TEST(GmlCompile, ErrorsNameTheirLine)
{
    const struct
    {
        const char* text;
        int line;
        // Only a part of the error text, looked up with find, so the wording around it is free.
        const char* message;
    } cases[] = {
        {"a = 1;\nb = ;", 2, "unexpected ';'"},
        {"a = 1\nb = 2 c = 3", 2, "';' expected"},
        {"\n\ns = \"abc", 3, "unterminated string"},
        {"/* open\n\n", 1, "unterminated comment"},
        {"a = 12abc;", 1, "malformed number"},
        {"break;", 1, "break outside a loop"},
        {"while (1) { new TItem { continue; } }", 1, "continue outside a loop"},
        {"1 = a;", 1, "cannot assign"},
        {"f() = 2;", 1, "cannot assign"},
        {"a = 0x;", 1, "malformed number"},
        {"a = 0x12345678901234567;", 1, "too long"},
        {"void (a) {}", 1, "procedure name expected"},
        {"void f(a, a) {}", 1, "named twice"},
        {"a = [1, 2;", 1, "']' expected"},
        {"a = b @ c;", 1, "unexpected character"},
        {"if (a) {\n\n", 3, "'}' expected"},
        {"x = new;", 1, "class name expected"},
        {"a = \"\\x\";", 1, "malformed \\x escape"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        gml::CompileOutput out = gml::compile(c.text, "t.gml");
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(out.errorLine, c.line);
        EXPECT_NE(out.error.find(c.message), std::string::npos) << out.error;
    }
}

TEST(GmlCompile, NestingIsBounded)
{
    // The parentheses are never closed, so this text would fail to compile at any depth. Only the
    // message below shows that the depth limit stopped it and not the missing ')'.
    std::string deep(5000, '(');
    gml::CompileOutput out = gml::compile("a = " + deep + "1", "t.gml");
    ASSERT_FALSE(out.ok);
    EXPECT_NE(out.error.find("nesting too deep"), std::string::npos);

    // Each "if (a) " is the body of the one before it, which nests statements without a single
    // brace or parenthesis. This reaches the limit through statements, where the case above does
    // so through expressions.
    std::string blocks;
    for (int i = 0; i < 5000; ++i)
        blocks += "if (a) ";
    out = gml::compile(blocks + "b();", "t.gml");
    ASSERT_FALSE(out.ok);
    EXPECT_NE(out.error.find("nesting too deep"), std::string::npos);
}

// Builds first followed by links copies of link: repeated("1", " + 1", 3) gives "1 + 1 + 1 + 1". A
// chain of n terms therefore takes n - 1 links, hence 399999 for 400000 terms. links must not be
// negative, as it is multiplied into a size_t.
std::string repeated(const std::string& first, const std::string& link, int links)
{
    std::string s = first;
    s.reserve(first.size() + link.size() * links);
    for (int i = 0; i < links; ++i)
        s += link;
    return s;
}

TEST(GmlCompile, LongChainsAreANestingErrorAtTheirLine)
{
    // Chains grow in a loop, not by recursion: each is refused at its own
    // line instead of overflowing the stack of the generator or of the
    // tree's destructor.
    struct Case
    {
        // Names the case in a failure message, since the expression itself can be hundreds of
        // thousands of characters long.
        const char* what;
        std::string expr;
    } cases[] = {
        {"400000 terms", repeated("1", " + 1", 399999)},
        {"400000 ands", repeated("a", " && a", 399999)},
        {"100000 comparisons", repeated("1", " < 1", 99999)},
        {"100000 members", repeated("a", ".b", 100000)},
        {"100000 calls", repeated("f", "()", 100000)},
        {"100000 indexes", repeated("a", "[1]", 100000)},
        {"members then calls", repeated(repeated("a", ".b", 150), "()", 150)},
        {"unary operators", std::string(150, '~') + "1"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gml::CompileOutput out = gml::compile("x = 1;\n\ny = " + c.expr + ";\nz = 2;", "t.gml");
        ASSERT_FALSE(out.ok);
        EXPECT_EQ(out.errorLine, 3);
        EXPECT_EQ(out.error, "nesting too deep");
    }
    // Runs of one operator up to the limit stay flat and compile.
    gml::CompileOutput out = gml::compile("y = " + repeated("1", " + 1", 9000) + ";", "t.gml");
    EXPECT_TRUE(out.ok) << out.error;
    out = gml::compile("y = " + repeated("a", " || a", 9000) + ";", "t.gml");
    EXPECT_TRUE(out.ok) << out.error;
    // Member and call links are held to a far lower limit than runs of one operator: 150 members
    // followed by 150 calls are refused above, while 9000 additions pass. Sixty members stay below
    // it.
    out = gml::compile("y = " + repeated("a", ".b", 60) + ";", "t.gml");
    EXPECT_TRUE(out.ok) << out.error;
}

TEST(GmlCompile, StatementsEndAtALineBreakWhenComplete)
{
    // "a" then "(b)" on the next line are two statements, not a call; a
    // binary operator at the end of a line carries on.
    gml::CompileOutput out = gml::compile("x = a\n(b)\ny = 1 +\n2", "t.gml");
    ASSERT_TRUE(out.ok) << out.error;
    // A call to a plain value would appear in the Lua as CF(, so its absence shows that "(b)" was
    // not taken as the arguments of a.
    EXPECT_EQ(out.lua.find("CF("), std::string::npos) << out.lua;
    // The line break inside the expression is carried into the Lua, which keeps later code on the
    // same line number as in the script.
    EXPECT_NE(out.lua.find("((1) + (\n2))"), std::string::npos) << out.lua;

    // Two statements on one line need a ';'.
    EXPECT_FALSE(gml::compile("a = 1 b = 2", "t.gml").ok);
    // "return" alone on its line returns nothing: the next line is its own.
    out = gml::compile("void f() { return\n5 }", "t.gml");
    ASSERT_TRUE(out.ok) << out.error;
    // Lua allows return only at the end of a block and would take the 5 on the next line as its
    // value. Wrapping it in do ... end closes the statement before the 5.
    EXPECT_NE(out.lua.find("do return end"), std::string::npos);
}

TEST(GmlCompile, EachStatementKeepsItsLine)
{
    const char* text = "a = 1;\n"
                       "\n"
                       "/* two\n"
                       "   lines */ b = \"second\";\n"
                       "void f() {\n"
                       "    c = \"inside\";\n"
                       "}\n"
                       "new TItem {\n"
                       "    d = \"block\";\n"
                       "};\n";
    gml::CompileOutput out = gml::compile(text, "t.gml");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(luaLineOf(out.lua, "\"second\""), 4);
    EXPECT_EQ(luaLineOf(out.lua, "\"inside\""), 6);
    EXPECT_EQ(luaLineOf(out.lua, "\"block\""), 9);

    // A text that starts further down its file keeps the file's lines.
    out = gml::compile("x = \"first\";\ny = \"next\";", "page.lml", gml::ChunkKind::Object, 40);
    ASSERT_TRUE(out.ok);
    // luaLineOf counts from the top of the generated source, so finding the marker at 40 means the
    // Lua itself has 39 line breaks before the first statement. Lua's own line numbers then match
    // the page without a table.
    EXPECT_EQ(luaLineOf(out.lua, "\"first\""), 40);
    EXPECT_EQ(luaLineOf(out.lua, "\"next\""), 41);
}

TEST(GmlCompile, GbkTrailBackslashIsPartOfTheCharacter)
{
    // "誠" is D5 5C in GBK: the 5C must not escape the closing quote.
    const std::string text = "s = \"\xD5\x5C\"; t = '\xD6\x5C';";
    gml::CompileOutput out = gml::compile(text, "t.gml");
    ASSERT_TRUE(out.ok) << out.error;
    // Strings are written with Lua's decimal escapes, three digits each: D5 is 213 and 5C is 092.
    // With fewer digits, a digit following in the text would be read as part of the escape.
    EXPECT_NE(out.lua.find("\"\\213\\092\""), std::string::npos) << out.lua;
    EXPECT_NE(out.lua.find("\"\\214\\092\""), std::string::npos) << out.lua;
    // The same byte after an ASCII character is an escape.
    out = gml::compile("s = \"a\\\"\";", "t.gml");
    ASSERT_TRUE(out.ok);
    // Here 5C follows the ASCII letter a, so it escapes the quote after it, and the string holds a
    // and a quote character, code 34.
    EXPECT_NE(out.lua.find("\"a\\034\""), std::string::npos) << out.lua;
}

TEST(GmlCompile, MemberIdsAreConstantsAndNamesAreListed)
{
    gml::CompileOutput out = gml::compile("o.src(\"p\"); x = src;", "t.gml");
    ASSERT_TRUE(out.ok);
    std::string id = std::to_string(gml::nameId("src"));
    // A method call goes through the object's metatable by name.
    EXPECT_NE(out.lua.find("(GN(S0, " + std::to_string(gml::nameId("o")) + ", \"o\")):src(S0, (\"p\"))"),
              std::string::npos)
        << out.lua;
    // A bare name is read through GN with both its id, as a decimal constant, and its spelling.
    // The method call above instead uses Lua's colon form, which passes the object first and S0
    // after it.
    EXPECT_NE(out.lua.find("GN(S0, " + id + ", \"src\")"), std::string::npos) << out.lua;
    std::vector<std::string> names = out.names;
    EXPECT_NE(std::find(names.begin(), names.end(), "src"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "x"), names.end());
}

TEST(NameIds, AreFnv1aOfTheBytes)
{
    // Published FNV-1a 32-bit values.
    EXPECT_EQ(static_cast<uint32_t>(gml::nameId("")), 0x811c9dc5u);
    // The cast compares plain 32-bit patterns. These constants have the top bit set, so as a
    // signed 32-bit int they would be negative.
    EXPECT_EQ(static_cast<uint32_t>(gml::nameId("a")), 0xe40c292cu);
    EXPECT_EQ(static_cast<uint32_t>(gml::nameId("foobar")), 0xbf9cf968u);
    // Case matters.
    EXPECT_NE(gml::nameId("Src"), gml::nameId("src"));
    // The pair D5 5C is stepped over as one character, after which lowering goes on: the X behind
    // it still becomes x.
    EXPECT_EQ(gml::lowerName("DiV\xD5\x5CX"), "div\xD5\x5Cx");
    // A trail byte that is an upper-case letter stays as it is.
    EXPECT_EQ(gml::lowerName("\xB0\x41"), "\xB0\x41");
}

// Records the scanner's events as text.
class Recorder : public gml::MarkupSink
{
public:
    std::vector<std::string> events;
    // Tags that take no children.
    std::vector<std::string> leaves;

    // The return value tells the scanner whether to go into the element. After false there is no
    // close event, as the br of the closing-tag test shows.
    bool onOpen(const std::string& tag, const std::vector<gml::MarkupAttr>& attrs, int line, bool canEnter) override
    {
        std::string e = "open " + tag + "@" + std::to_string(line);
        // The three attribute forms stay distinct in the text: a call as src('a.png', 2), a value
        // as width=10, and a bare name as hidden. Quotes around a plain value are already gone, so
        // height="20" is recorded as height=20.
        for (const auto& a : attrs)
            e += " " + a.name + (a.isCall ? "(" + a.value + ")" : a.hasValue ? "=" + a.value : "");
        events.push_back(e);
        return canEnter && std::find(leaves.begin(), leaves.end(), tag) == leaves.end();
    }
    void onClose(const std::string& tag) override { events.push_back("close " + tag); }
    void onText(std::string_view text, int line) override
    {
        events.push_back("text " + std::string(text) + "@" + std::to_string(line));
    }
    // The attributes and the tag's own line are left out of the event; only the line where the
    // content starts is recorded.
    void onRaw(const std::string& tag, const std::vector<gml::MarkupAttr>&, std::string_view content, int,
               int contentLine) override
    {
        events.push_back("raw " + tag + "@" + std::to_string(contentLine) + " " + std::string(content));
    }
    void onMistake(const std::string& message, int line) override
    {
        events.push_back("mistake@" + std::to_string(line) + " " + message);
    }
};

TEST(MarkupScan, ReportsTagsAttributesTextAndRawBlocks)
{
    const char* page = "<!DOCTYPE html>\n"
                       "<DIV width=10;height=\"20\" src('a.png', 2) name = 'x y' hidden>\n"
                       "  hello <b>bold</b>\n"
                       "  <!-- <div>not a tag</div> -->\n"
                       "  <img src=a/b.png/>\n"
                       "  <lml>if (a < b) c = \"</div>\";</lml>\n"
                       "  <style>.x { color: red }</style>\n"
                       "  1 < 2\n"
                       "</div>\n"
                       "<?xml skipped?>tail";
    Recorder r;
    gml::scanMarkup(page, r);
    std::vector<std::string> expected = {
        "open div@2 width=10 height=20 src('a.png', 2) name=x y hidden",
        "text \n  hello @2",
        "open b@3",
        "text bold@3",
        "close b",
        "open img@5 src=a/b.png",
        "raw lml@6 if (a < b) c = \"</div>\";",
        "raw style@7 .x { color: red }",
        "text \n  1 < 2\n@7",
        "close div",
        "text tail@10",
    };
    EXPECT_EQ(r.events, expected);
}

TEST(MarkupScan, ClosingTagsCloseTheNearestOpenElement)
{
    Recorder r;
    r.leaves = {"br"};
    gml::scanMarkup("<a><b><br><c>x</b>y</zz></a><a>", r);
    // </b> closes the still open c first and then b, </zz> matches nothing and is dropped, and the
    // last a is closed by the end of the text.
    std::vector<std::string> expected = {"open a@1",  "open b@1", "open br@1", "open c@1", "text x@1", "close c",
                                         "close b",   "text y@1", "close a",   "open a@1", "close a"};
    EXPECT_EQ(r.events, expected);
}

TEST(MarkupScan, NestingIsBounded)
{
    std::string page;
    for (int i = 0; i < gml::kMaxMarkupDepth + 50; ++i)
        page += "<d>";
    Recorder r;
    gml::scanMarkup(page, r);
    int opens = 0, closes = 0;
    for (const std::string& e : r.events)
    {
        opens += e.rfind("open", 0) == 0;
        closes += e.rfind("close", 0) == 0;
    }
    // Tags beyond the limit are still reported but not entered, so all kMaxMarkupDepth + 50 opens
    // appear while only the entered elements get a close.
    EXPECT_EQ(opens, gml::kMaxMarkupDepth + 50);
    EXPECT_EQ(closes, gml::kMaxMarkupDepth);
}

TEST(MarkupScan, UnterminatedPartsEndWithTheText)
{
    // In the second case the last ")" is added by the recorder: the scanner delivers 1, "(" as the
    // arguments. An unclosed comment swallows the rest of the page, whereas an unclosed raw block
    // still delivers its content.
    const struct
    {
        const char* page;
        std::vector<std::string> events;
    } cases[] = {
        {"<a x=\"open", {"mistake@1 unclosed quote in the value of x", "open a@1 x=open", "close a"}},
        {"<a f(1, \"(\"", {"open a@1 f(1, \"(\")", "close a"}},
        {"<!-- never closed <b>", {}},
        {"<lml>x = 1;", {"raw lml@1 x = 1;"}},
        {"<a", {"open a@1", "close a"}},
        {"x <", {"text x <@1"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.page);
        Recorder r;
        gml::scanMarkup(c.page, r);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(MarkupScan, AnUnclosedQuoteEndsAtItsLineAndTheNextTagIsRead)
{
    const struct
    {
        const char* page;
        std::vector<std::string> events;
    } cases[] = {
        // The value stops at the tag's end on its own line.
        {"<a\n src=\"Not clicked yet></a>\n<b x=\"1\">\n</b>",
         {"mistake@2 unclosed quote in the value of src", "open a@1 src=Not clicked yet", "close a", "open b@3 x=1",
          "close b"}},
        // No '>' on the line: the value and the tag end with the line.
        {"<a src='open\r\n<b OnClick=\"x()\"></b></a>",
         {"mistake@1 unclosed quote in the value of src", "open a@1 src=open", "open b@2 OnClick=x()", "close b",
          "close a"}},
        // A quote where a name belongs.
        {"<a \"stray\n<b></b>\n</a>", {"mistake@1 unclosed quote in <a>", "open a@1", "open b@2", "close b", "close a"}},
        // Handler code over several lines is one value.
        {"<a OnClick=\"if (x)\n  y = 1;\n\">\n</a>", {"open a@1 OnClick=if (x)\n  y = 1;\n", "close a"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.page);
        Recorder r;
        gml::scanMarkup(c.page, r);
        EXPECT_EQ(r.events, c.events);
    }
}

TEST(MarkupScan, AnElementLeftOpenIsReportedAtItsOpeningLine)
{
    Recorder r;
    gml::scanMarkup("<html><body>\n<list>\n  <item>one\n  <item>two</item>\n</list>\n<note>\n", r);
    std::vector<std::string> mistakes;
    for (const std::string& e : r.events)
        if (e.rfind("mistake", 0) == 0)
            mistakes.push_back(e);
    // The inner item is closed by </list>; the outer elements of an HTML
    // page and an empty element at the end are let be.
    EXPECT_EQ(mistakes, std::vector<std::string>{});
    Recorder open;
    gml::scanMarkup("<list>\n  <Item>one\n  <item>two</item>\n", open);
    // Elements still open at the end are closed from the innermost outwards, each mistake coming
    // just before the close it belongs to. The line is that of the opening tag, and the name is
    // given in lower case.
    std::vector<std::string> expected = {"open list@1", "open item@2",      "text one\n  @2",
                                         "open item@3", "text two@3",       "close item",
                                         "mistake@2 <item> opened here is not closed", "close item",
                                         "mistake@1 <list> opened here is not closed", "close list"};
    EXPECT_EQ(open.events, expected);
}

TEST(MarkupScan, PagesAreToldFromScripts)
{
    // A page extension decides whatever the text holds, and its case does not matter. Without one
    // the first character counts, after a byte-order mark and white space, so the '<' inside "b <
    // c" does not make a page.
    EXPECT_TRUE(gml::looksLikeMarkup("a = 1;", "x.LML"));
    EXPECT_TRUE(gml::looksLikeMarkup("a = 1;", "x.html"));
    EXPECT_TRUE(gml::looksLikeMarkup("\xEF\xBB\xBF  \n<div>", ""));
    EXPECT_FALSE(gml::looksLikeMarkup("a = b < c;", "x.gml"));
    EXPECT_FALSE(gml::looksLikeMarkup("", ""));
}
} // namespace

namespace
{
// Runs a command; its standard output and exit status.
std::string runCommand(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
    {
        status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    // Only standard output comes through the pipe; a caller that wants error messages too adds
    // 2>&1 to the command. The output is read to its end before pclose, so the command can finish
    // writing.
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose waits for the command and returns a wait status, not the bare exit code. Comparing it
    // with 0 is sound, but another exit code would first have to be extracted.
    status = pclose(p);
    return out;
}

TEST(Gmlc, IdsAreTheSameInAnotherProcess)
{
    int status = 0;
    std::string out = runCommand("./gmlc --id src appendString OnDownLoadEnd", status);
    ASSERT_EQ(status, 0);
    // gmlc is expected to print one decimal id per line, in the order of its arguments. Ids are
    // compiled into scripts as constants, so they must depend on the name's bytes alone and not on
    // the running process.
    std::string expected;
    for (const char* name : {"src", "appendString", "OnDownLoadEnd"})
        expected += std::to_string(gml::nameId(name)) + "\n";
    EXPECT_EQ(out, expected);
}

TEST(Gmlc, PrintsTheLuaOrTheErrorWithItsLine)
{
    std::string dir = testing::TempDir();
    // Names of this process alone: another test run may use the same folder.
    const std::string tag = std::to_string(getpid());
    std::string good = dir + "gmlc_good_" + tag + ".gml", bad = dir + "gmlc_bad_" + tag + ".gml";
    FILE* f = std::fopen(good.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a = 1;\nb = \"two\";\n", f);
    std::fclose(f);
    f = std::fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("a = 1;\n\nb = (;\n", f);
    std::fclose(f);

    int status = 0;
    std::string lua = runCommand("./gmlc " + good, status);
    EXPECT_EQ(status, 0);
    // The same path is given as the file name here, so that both compilations get identical input.
    EXPECT_EQ(lua, gml::compile("a = 1;\nb = \"two\";\n", good).lua);
    EXPECT_EQ(luaLineOf(lua, "\"two\""), 2);

    std::string err = runCommand("./gmlc " + bad + " 2>&1", status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(err, bad + ":3: unexpected ';'\n");
    std::remove(good.c_str());
    std::remove(bad.c_str());
}
} // namespace
