// The tree of UI layers through the script engine: built once, parents
// replaced, the one-way ancestor test, and links that form a cycle.
#include <string>

#include "panelhubtest.h"

using namespace panelhubtest;

namespace
{
class TreeUILayerTest : public PanelTest
{
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        // The script variable t stays in the window, so later run and text calls in a test work on
        // this one object.
        run("var t = new TreeUILayer;");
    }
    script::ScrivoObject* layer()
    {
        VREF v = windowA->getVar("t");
        return static_cast<script::ScrivoObject*>(v.get());
    }
    std::string same(int a, int b) { return text("t.InSameTree(" + std::to_string(a) + ", " + std::to_string(b) + ")"); }
};

TEST_F(TreeUILayerTest, NothingIsAnsweredBeforeTheTreeExists)
{
    run("t.SetParent(0, 1);");
    EXPECT_EQ(text("t.InSameTree(0, 1)"), "<none>");
    run("t.LayerNumber(2); t.SetParent(0, 1);");
    EXPECT_EQ(same(0, 1), "1");
}

TEST_F(TreeUILayerTest, AnAncestorLiesOnTheWayToTheRootButNotTheReverse)
{
    // The first argument is the parent, so this makes the chain 0 over 1 over 2. The walk from 2
    // visits 2, 1, 0, while the walk from 0 ends at once.
    run("t.LayerNumber(3); t.SetParent(0, 1); t.SetParent(1, 2);");
    const struct
    {
        int a, b;
        const char* answer;
    } cases[] = {{0, 2, "1"}, {2, 0, "0"}, {1, 1, "1"}, {0, 1, "1"}, {1, 0, "0"}, {0, 9, "0"}, {-1, 0, "0"}};
    for (const auto& c : cases)
        EXPECT_EQ(same(c.a, c.b), c.answer) << c.a << "," << c.b;
}

TEST_F(TreeUILayerTest, ANewParentReplacesTheOldAndBadLinksChangeNothing)
{
    // The second link overwrites the parent of 1, so the walk from 1 now goes to 2 and no longer
    // meets 0.
    run("t.LayerNumber(3); t.SetParent(0, 1); t.SetParent(2, 1);");
    EXPECT_EQ(same(0, 1), "0");
    EXPECT_EQ(same(2, 1), "1");
    // Refused in turn: a node under itself, a parent out of range, and a child out of range.
    run("t.SetParent(1, 1); t.SetParent(5, 0); t.SetParent(0, -1);");
    EXPECT_EQ(same(1, 1), "1");
    EXPECT_EQ(same(5, 0), "0");
    // The size stays that of the first call.
    run("t.LayerNumber(5); t.SetParent(0, 4);");
    EXPECT_EQ(same(0, 4), "0");
}

TEST_F(TreeUILayerTest, ACycleEndsTheWalk)
{
    // Nodes 0 and 1 are now each other's parent. The query (2, 0) never meets 2 and goes 0, 1, 0,
    // 1 until the step limit for three nodes stops it.
    run("t.LayerNumber(3); t.SetParent(0, 1); t.SetParent(1, 0);");
    EXPECT_EQ(same(0, 1), "1");
    EXPECT_EQ(same(1, 0), "1");
    EXPECT_EQ(same(2, 0), "0");
}

TEST_F(TreeUILayerTest, WrongArgumentCountsAndAbsurdSizesAreRefused)
{
    EXPECT_TRUE(layer()->fun("LayerNumber", script::ARGS()).isError());
    // The refused size leaves the object without a tree, so the later LayerNumber(1) can still
    // build one.
    run("t.LayerNumber(2000000000);"); // refused: no tree
    EXPECT_EQ(text("t.InSameTree(0, 0)"), "<none>");
    run("t.LayerNumber(1);");
    EXPECT_EQ(same(0, 0), "1");
    script::ARGS one;
    one.add(VREF(new script::LongObject(0)));
    EXPECT_TRUE(layer()->fun("InSameTree", one).isError());
}
} // namespace
