// Localised texts through the real script engine: the screen's translation,
// numbered parameters (ten and more included) and embedded calls of gml
// procedures; and the flow statistics printed on a fake clock.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "scripttree.h"
#include "system.h"

namespace
{
class GameLanguageTest : public ksctest::ScriptTreeTest
{
protected:
    script::ScrivoObject* makeCaller()
    {
        run("caller = new Item {\n"
            "  void Greet(a, b) { return \"hi \" + a + b; }\n"
            "  void Nothing(a) { }\n"
            "  void Zero() { return 0; } };");
        return dynamic_cast<script::ScrivoObject*>(windowA->getObjectOfValue("caller"));
    }
};

TEST_F(GameLanguageTest, ParametersReplaceTheirNumbers)
{
    struct Case
    {
        const char* text;
        const char* params;
        const char* out;
    } cases[] = {
        {"%2 beats %1", "A|B", "B beats A"},
        {"ends in %", "A", "ends in %"},
        {"%1%1 and %3", "x||z", "xx and z"}, // empty pieces count
        {"%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12", "a|b|c|d|e|f|g|h|i|j|k|l", "a b c d e f g h i j k l"},
        {"%10 before %1", "1|2|3|4|5|6|7|8|9|ten", "ten before 1"},
        {"no parameters %1", nullptr, "no parameters %1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::TranslateLanguage(c.text, c.params, "|", nullptr), c.out) << c.text;
    EXPECT_EQ(CGameStatic::TranslateLanguage("%2-%1", "p,q", ',', nullptr), "q-p");
    EXPECT_EQ(CGameStatic::TranslateLanguage(nullptr, nullptr, ',', nullptr), "");
}

TEST_F(GameLanguageTest, EmbeddedCallsRunTheObjectsProcedures)
{
    script::ScrivoObject* caller = makeCaller();
    ASSERT_NE(caller, nullptr);
    struct Case
    {
        const char* text;
        const char* out;
    } cases[] = {
        {"x %[Greet,1,2] y", "x hi 12 y"},
        {"%[Greet,,,a,,b]", "hi ab"},                // runs of commas count as one
        {"a %[Nothing,3] b", "a %[Nothing,3] b"},    // no value: the call stays
        {"z=%[Zero]", "z=0"},
        {"%[Missing,1]", "%[Missing,1]"},            // no such procedure
        {"%[] then %[Greet,p,q]", "%[] then hi pq"}, // an empty call is skipped
        {"open %[Greet,1", "open %[Greet,1"},
        {"%x %[Greet,%1,y]", "%x hi Py"},            // parameters first, then calls
        {"%", "%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CGameStatic::TranslateLanguage(c.text, "P", "|", caller), c.out) << c.text;
    // Without an object the calls stay.
    EXPECT_EQ(CGameStatic::TranslateLanguage("x %[Greet,1,2]", "", "|", nullptr), "x %[Greet,1,2]");
}

TEST_F(GameLanguageTest, TheScreensTranslationComesFirst)
{
    screen->lml("void TranslateLanguage(t) { if (t == \"greeting\") return \"%1 says hello\"; }");
    EXPECT_EQ(CGameStatic::TranslateLanguage("greeting", "Ann", "|", nullptr), "Ann says hello");
    EXPECT_EQ(CGameStatic::TranslateLanguage("other %1", "Ann", "|", nullptr), "other Ann");
}

// The scanner on its own: where it looks and what it hands over.
TEST(EmbeddedCallScanTest, PiecesAndPositions)
{
    std::vector<std::vector<std::string>> seen;
    std::string text = "%[a,b]%[c]%[]%[d,,e] %";
    CGameStatic::ExpandEmbeddedCalls(text, [&](const std::vector<std::string>& pieces, std::string& value)
    {
        seen.push_back(pieces);
        value = pieces[0] == "a" ? "LONGER-VALUE" : "";
        return pieces[0] != "c";
    });
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}, {"d", "e"}}));
    EXPECT_EQ(text, "LONGER-VALUE%[c]%[] %");
}

int64_t g_now = 0;
int64_t fakeClock()
{
    return g_now;
}

TEST(FlowStatTest, PrintsTheMeasurementOnceAndEndsIt)
{
    xsetClockSource(fakeClock);
    g_now = 10000;
    CGameStatic::FlowStatStart();
    CGameStatic::FlowStatAdd(4000, 0);
    CGameStatic::FlowStatAdd(0xFFFFFFFFu, 4);
    CGameStatic::FlowStatAdd(0xFFFFFFFFu, 4);
    CGameStatic::FlowStatAdd(123, 5); // no such counter
    g_now = 12000;
    {
        std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
        keepingprobe::g_traced.clear();
    }
    CGameStatic::PrintFlowStat();
    CGameStatic::PrintFlowStat(); // nothing runs any more
    xsetClockSource(nullptr);
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    EXPECT_EQ(keepingprobe::g_traced,
              (std::vector<std::string>{"[FlowStat] Time(2.0 s)\n", "[FlowStat] \t\tType 0, 4000 B, 2000 B/s\n",
                                        "[FlowStat] \t\tType 1, 0 B, 0 B/s\n", "[FlowStat] \t\tType 2, 0 B, 0 B/s\n",
                                        "[FlowStat] \t\tType 3, 0 B, 0 B/s\n",
                                        "[FlowStat] \t\tType 4, 8589934590 B, 4294967295 B/s\n", "[FlowStat end]\n"}));
    EXPECT_EQ(CGameStatic::FlowStatCount(4), 0u);
    keepingprobe::g_traced.clear(); // other tests look for lines of their own
}
} // namespace
