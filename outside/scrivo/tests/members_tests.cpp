// The engine services later pieces call: Argument from a text,
// ArgumentToString, getDuzClassName and getVar through window and group.
#include <gtest/gtest.h>

#include "scrivo_test_util.h"

using namespace script;
using namespace scrivo_test;

namespace
{
// An item whose "group" property answers the object set with setGroup.
class TGrouped : public TItem
{
public:
    // Answers the group only when one is set. With none, the id goes on to TItem, so an item
    // without a group reads the property like any other TItem.
    CFUNRESULT script_getvalue(int id) override
    {
        // Hashed on the first read and kept, as this function is called for every property id.
        static const int kGroup = ScrivoObject::hascord("group");
        if (id == kGroup && group)
            return CFUNRESULT(VREF(group.get()));
        return TItem::script_getvalue(id);
    }
    VREFT<ScrivoObject> group;
};

class Members : public testing::Test
{
protected:
    void SetUp() override
    {
        root = makeRoot();
        clearLogs();
    }
    VREFT<TItem> root;
};

TEST_F(Members, AnArgumentMadeFromATextHoldsOneStringObject)
{
    Argument a("abc");
    ASSERT_EQ(a.size(), 1);
    ASSERT_EQ(a[0]->valueKind(), ValueKind::String);
    EXPECT_EQ(textOf(a[0]), "abc");
    // Copies share the value and keep it alive on their own.
    Argument copy = a;
    {
        // The inner scope destroys gone while copy still refers to its value, so copy has to hold
        // that value itself. Assigning to copy must also leave a with "abc".
        Argument gone("other");
        copy = gone;
    }
    EXPECT_EQ(textOf(copy[0]), "other");
    EXPECT_EQ(textOf(a[0]), "abc");
    // It reaches a procedure as the text.
    run(root, "void take(t) { got = t + \"!\"; }");
    root->scriptprc("take", "zz");
    EXPECT_EQ(textOf(root->getVar("got")), "zz!");
}

TEST_F(Members, ArgumentToStringJoinsTheListWithCommas)
{
    ARGS args;
    args.add(5L);
    args.add("x");
    args.add(2.5);
    struct Case
    {
        // Index of the first argument and how many to join. A count of -1 means up to the end, one
        // that runs past the end is cut short, and a first equal to the size gives an empty text.
        int first, count;
        const char* text;
    } cases[] = {{0, -1, "5,x,2.5"}, {1, 1, "x"}, {1, -1, "x,2.5"}, {0, 0, ""}, {2, 5, "2.5"}, {3, -1, ""}};
    for (const Case& c : cases)
    {
        qfx_singlebyte::XString s = ScrivoObject::ArgumentToString(args, c.first, c.count);
        EXPECT_EQ(std::string(s, static_cast<size_t>(s.GetLength())), c.text) << c.first << "," << c.count;
    }
}

TEST_F(Members, DuzClassNameIsTheScriptClassElseTheNativeOne)
{
    run(root, "class npcbrain item { }");
    ScrivoObject* scripted = ScrivoObject::newScrivoObject("t.gml", 1, "npcbrain", root);
    ScrivoObject* native = ScrivoObject::newScrivoObject("t.gml", 1, "item", root);
    ASSERT_NE(scripted, nullptr);
    ASSERT_NE(native, nullptr);
    EXPECT_STREQ(scripted->getDuzClassName(), "npcbrain");
    EXPECT_STREQ(native->getDuzClassName(), "TItem");
    EXPECT_STREQ(root->getDuzClassName(), "TItem");
}

TEST_F(Members, GetVarLooksInTheObjectThenItsWindowThenItsGroup)
{
    VREFT<TGrouped> item(new TGrouped());
    VREFT<TItem> window(new TItem());
    VREFT<TItem> group(new TItem());
    item->setWindow(window.get());
    item->group = group.get();
    window->setVar("_LogicMap", "map");
    // Set on both window and group, so the answer shows the order: the window is asked first. The
    // other two names exist in one place each and prove that both places are searched.
    window->setVar("both", "from window");
    group->setVar("both", "from group");
    group->setVar("_ai", "brain");
    EXPECT_EQ(textOf(item->getVar("_LogicMap").get()), "map");
    EXPECT_EQ(textOf(item->getVar("both").get()), "from window");
    EXPECT_EQ(textOf(item->getVar("_ai").get()), "brain");
    item->setVar("both", "own");
    EXPECT_EQ(textOf(item->getVar("both").get()), "own");
    EXPECT_FALSE(item->getVar("nowhere"));
    // getOwnVar stops at the object itself, so the value that getVar finds through the group is
    // not seen here.
    EXPECT_FALSE(item->getOwnVar("_ai"));
}
} // namespace

namespace
{
TEST(Tree, AppendKeepsOneEntryPerChildAndMovesChildrenBetweenParents)
{
    // These tests use no fixture, so the classes have to be registered here before an object is
    // made.
    registerClasses();
    VREFT<ScrivoObject> a(new ScrivoObject()), b(new ScrivoObject());
    std::vector<VREFT<ScrivoObject>> kids;
    for (int i = 0; i < 5; ++i)
    {
        kids.emplace_back(new ScrivoObject());
        EXPECT_TRUE(a->node_append(kids.back().get()));
    }
    for (auto& k : kids)
        EXPECT_FALSE(a->node_append(k.get())); // already there
    EXPECT_EQ(a->node_size(), 5);
    // A child whose link was changed by hand is still found in the list.
    kids[1]->node_setParent(a.get());
    EXPECT_FALSE(a->node_append(kids[1].get()));
    // Appending to b also takes the child out of a, without a separate removal: a drops from 5 to
    // 4, b goes to 1, and the child's parent becomes b.
    EXPECT_TRUE(b->node_append(kids[2].get()));
    EXPECT_EQ(a->node_size(), 4);
    EXPECT_EQ(b->node_size(), 1);
    EXPECT_EQ(kids[2]->node_getParent(), b.get());
    EXPECT_TRUE(a->node_append(kids[2].get()));
    // A child that returns goes to the end of the list, index 4, not back to its former place at
    // index 2.
    EXPECT_EQ(a->node_getChild(4), kids[2].get());
    EXPECT_EQ(b->node_size(), 0);
}

TEST(Tree, ClassTestsFollowClassesAddedLater)
{
    VREFT<TItem> root = makeRoot();
    run(root.get(), "class lvl1 item { }");
    ScrivoObject* o = ScrivoObject::newScrivoObject("t.gml", 1, "lvl1", root.get());
    ASSERT_NE(o, nullptr);
    // Made under o, so that the searches below start at leaf and have to climb one step to find
    // lvl1.
    ScrivoObject* leaf = ScrivoObject::newScrivoObject("t.gml", 1, "item", o);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(o->ISTHISCLASS(ScrivoObject::hascord("lvl1")), 1);
    EXPECT_EQ(o->ISTHISCLASS(ScrivoObject::hascord("item")), 1); // its native class, as registered
    EXPECT_EQ(leaf->getThisClassInTop(ScrivoObject::hascord("lvl1")), o);
    // Nothing has the class lvl2 yet. This miss has to come before the class is given, because the
    // same question must answer o afterwards, which a remembered miss would prevent.
    EXPECT_EQ(leaf->getThisClassInTop(ScrivoObject::hascord("lvl2")), nullptr);
    // A class given later is seen by the cached tests.
    run(root.get(), "class lvl2 item { }");
    EXPECT_TRUE(o->inClass("lvl2", nullptr));
    EXPECT_EQ(leaf->getThisClassInTop(ScrivoObject::hascord("lvl2")), o);
    EXPECT_EQ(o->ISTHISCLASS(ScrivoObject::hascord("lvl2")), 1);
}
} // namespace
