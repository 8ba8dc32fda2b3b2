// scripttxt as its callers use it: the flag never makes script text a page,
// and a text that is one expression gives its value.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
class ScriptText : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(ScriptText, EachCallerKeepsItsMeaning)
{
    struct Case
    {
        const char* caller;
        const char* text;
        const char* file;
        bool flag;
        const char* value;  // the text of the answer, "null" for none
        int childrenAfter;  // page text makes children of the root
    } cases[] = {
        {"game script function, a return", "return 5;", nullptr, true, "5", 0},
        {"game script function, one expression", "3 * 100 + 5", nullptr, true, "305", 0},
        {"game script function, statements", "var q = 2; q = q * 3;", nullptr, true, "null", 0},
        {"downloaded script", "dl = 7;", "http://host/ui/a.gml", false, "null", 0},
        {"downloaded page", "<item src=d>", "http://host/ui/a.lml", false, "item", 1},
        {"text starting with a tag, flag set", "  <item src=p>", nullptr, true, "item", 1},
        {"fill image markup after '+'", "<leaf src=fill.png>", nullptr, false, "leaf", 1},
        {"timer statement text", "snd_stop=5;nothing();", nullptr, false, "null", 0},
        {"window's lml export", "title = \"t\";", nullptr, false, "null", 0},
        {"class text run on the window", "class guardx item{ void think(){} }", nullptr, false, "null", 0},
        {"scroll definitions from a resource", "<item src=scroll>", "RC:/scrolldefine.lml", false, "item", 1},
        {"appended html", "<leaf src=h>", "page.gml.html", false, "leaf", 1},
        {"database row expression", "level > 3 ? 2 : 0", nullptr, false, "2", 0},
        {"returned zero", "return 0;", nullptr, true, "0", 0},
    };
    for (const Case& c : cases)
    {
        VREFT<TItem> r = makeRoot();
        r->setVar("level", VREF(new LongObject(5L)).get());
        VREF v = r->scripttxt(c.text, c.file, c.flag);
        EXPECT_EQ(textOf(v.get()), c.value) << c.caller;
        EXPECT_EQ(r->node_size(), c.childrenAfter) << c.caller;
    }
    EXPECT_TRUE(printed().empty()) << printed().front();
}

TEST_F(ScriptText, ReturnedNothingIsNotZero)
{
    VREF nothing = root->scripttxt("x = 1;", nullptr, true);
    VREF zero = root->scripttxt("0", nullptr, true);
    EXPECT_FALSE(nothing);
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->to_long(), 0);
    // A lone call answers what the member answered.
    EXPECT_EQ(textOf(root->scripttxt("add(2, 3)").get()), "5");
    // A lone assignment stays a statement.
    EXPECT_FALSE(root->scripttxt("y = 4"));
    EXPECT_EQ(root->getVar("y")->to_long(), 4);
}

TEST_F(ScriptText, TheLmlBuiltinFollowsTheSameRule)
{
    EXPECT_EQ(run(root, "return lml(\"2 + 2\");")->to_long(), 4);
    run(root, "lml(\"<leaf src=z>\");");
    EXPECT_EQ(root->node_size(), 1);
}
} // namespace
