// The tree control and its container: the node table, the markup a tree
// becomes, the tree a page builds and expands, the flowing layout, and the
// database manager's change calls over an in-memory table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbmanage.h"
#include "item/padtest.h"
#include "lm2treectrl/lm2treecontainer.h"
#include "lm2treectrl/lm2treectrl.h"
#include "tbdatafixture.h"

using namespace tbdatafixture;

namespace
{
using itemtest::PadTest;

// Together with the table name this is the key under which the fake store finds the table.
const char kDb[] = "treectrl.mdb";

// The nodes table: id (key), parent id, name (text), parent name (text),
// ratio (a float).
enum NodeField
{
    // The values are used as column indexes, so their order must match the column list in
    // nodesTable.
    nId,
    nParent,
    nName,
    nParentName,
    nRatio,
};

TableBuilder nodesTable()
{
    TableBuilder t({{"id", DBTYPE_INTEGER, 4, true},
                    {"parent", DBTYPE_INTEGER, 4, true},
                    {"name", DBTYPE_VARCHAR, 32, false},
                    {"pname", DBTYPE_VARCHAR, 32, false},
                    {"ratio", DBTYPE_SINGLE, 4, true}});
    // 1 (root) with children 2 and 3; 3 with child 4; 5 names a missing
    // parent.
    const struct
    {
        // The rows hold the cases the tests need: a root with parent 0, two levels below it, a
        // name with a quote that could break out of an attribute, and a row whose parent does not
        // exist. The ratio of row 1 is the only one whose text begins with 0.
        int32_t id, parent;
        const char* name;
        const char* pname;
        float ratio;
    } rows[] = {{1, 0, "root", "", 0.5f},
                {2, 1, "leaf\" onclick=\"x", "root", 1.5f},
                {3, 1, "branch", "root", 2.5f},
                {4, 3, "twig", "branch", 3.5f},
                {5, 99, "stray", "nowhere", 4.5f}};
    for (const auto& r : rows)
        t.row()
            .set(nId, r.id)
            .set(nParent, r.parent)
            .text(nName, r.name)
            .text(nParentName, r.pname)
            .set(nRatio, r.ratio);
    return t;
}

// Runs once around the whole test program and makes the table known under kDb, so each test can
// open it by name.
class TreeDbEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        FakeDocStore* store = sharedFakeDocStore();
        ASSERT_NE(store, nullptr);
        store->tables.emplace(std::make_pair(std::string(kDb), std::string("nodes")), nodesTable());
        CDBSetInterface* set = TBDATA::GetDBSetInterface();
        ASSERT_NE(set, nullptr);
        set->SetDBDriver("", kDb, "Access", "", "");
        // Names the id column as the key by which single rows are opened, in the loop below and in
        // TreeDbTest.
        set->SetRowKey(kDb, "nodes", nId, DBUSETYPE_NORMAL);
        // The key is passed by address, so id has to be an int32_t, matching the four bytes of the
        // column.
        for (int32_t id = 1; id <= 5; ++id)
            m_keep.emplace_back(new TBDATA::CDBRow(kDb, "nodes", nId, &id, 0));
    }
    // Lets go of the rows when the tests are over, and not as late as the destruction of static
    // objects.
    void TearDown() override { m_keep.clear(); }

private:
    std::vector<xref<TBDATA::CDBRow>> m_keep;
};
// The initialiser runs before main starts the tests, which is when an environment has to be
// registered. GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new TreeDbEnvironment);

// The page classes a tree's markup uses; each node item notes its key.
const char kPageClasses[] = "class TreeNode Item { }\n"
                            "class TreeBar Item { var last = -1; void init(l) { last = l; } }\n"
                            "class TreeDiv Item { void init(n) { } }\n"
                            "class treebr Item { }\n"
                            "class NodeSpace Item { var last = -1; void init(l) { last = l; } }\n"
                            "class NodeText Item { var key = ''; void Init(k) { key = k; } }\n";

class TreeCtrlTest : public PadTest
{
protected:
    void SetUp() override
    {
        InitAllClass(nullptr);
        PadTest::SetUp();
        // The classes are run first, because the markup a tree builds makes its items from them.
        windowA->lml(kPageClasses, "treeclasses.gml");
        // Gives the tree both things a build needs here: the class of its container and the class
        // of its node items. The test with the bare tree leaves the first one out.
        windowA->lml("<LM2TreeCtrl name=tree RegTreeContainer(LM2TreeContainer) SetNodeObject(NodeText)/>",
                     "tree.lml");
        tree = dynamic_cast<LM2TreeCtrl*>(windowA->find("tree", 0));
        ASSERT_NE(tree, nullptr);
    }

    static std::string var(Item* item, const char* name)
    {
        // A missing item or variable reads as "(none)", so it differs from a variable that holds
        // an empty text.
        VREF v = item ? item->getVar(name) : VREF();
        return v ? std::string(static_cast<const char*>(v->to_string())) : "(none)";
    }
    static std::string classOf(Item* item) { return item ? item->getLmlClassName() : "(none)"; }
    // The keys of the node items under item, in tree order.
    static void keysUnder(Item* item, std::vector<std::string>& out)
    {
        // Also covers a tree that has no container: the list of keys then stays empty.
        if (!item || !item->getChild())
            return;
        for (int i = 0; i < item->getChild()->size(); ++i)
        {
            Item* c = item->getChild()->elementAt_Activee(i);
            if (!c)
                continue;
            // The item's own key is added before its children are visited, so a branch comes ahead
            // of the nodes below it.
            if (classOf(c) == "NodeText")
                out.push_back(var(c, "key"));
            keysUnder(c, out);
        }
    }
    std::vector<std::string> keys() const
    {
        std::vector<std::string> out;
        keysUnder(tree->GetContainer(), out);
        return out;
    }

    LM2TreeCtrl* tree = nullptr;
};

TEST_F(TreeCtrlTest, AScriptBuildsATreeWhoseMarkupThePageRuns)
{
    // C is set before B on purpose; the markup has to list B first.
    tree->lml("SetNode('A'); SetNode('C', 'A'); SetNode('B', 'A'); CreateTree()", "fill.gml");
    // A node with children becomes a TreeNode, with its own line in the TreeBar and its children
    // in the TreeDiv. A leaf is a flat run of NodeSpace, NodeText and treebr. The number given to
    // init is 1 for the last of its siblings and 0 otherwise, so A and C get 1 and B gets 0.
    EXPECT_EQ(tree->GetLastMarkup(),
              "<TreeNode><TreeBar init(1) ><NodeText src=\"A\" Init(A) /></TreeBar><TreeDiv init(TreeDiv) >"
              "<NodeSpace init(0) /><NodeText src=\"B\" Init(B) /><treebr/>"
              "<NodeSpace init(1) /><NodeText src=\"C\" Init(C) /><treebr/>"
              "</TreeDiv></TreeNode>");
    Item* container = tree->GetContainer();
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(classOf(container), "LM2TreeContainer");
    EXPECT_TRUE(container->isVisible());
    EXPECT_EQ(keys(), (std::vector<std::string>{"A", "B", "C"}));
    Item* node = (*container)[0];
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(classOf(node), "TreeNode");
    EXPECT_EQ(var((*node)[0], "last"), "1");
    // Child 1 of the node is the TreeDiv, and its first item is the NodeSpace of B, which is not
    // the last sibling.
    EXPECT_EQ(var((*(*node)[1])[0], "last"), "0");

    // Every build replaces the container, also when the table is empty.
    script::VREFT<Item> old(container);
    // The reference in old keeps the object's memory valid, so it can still be asked whether it
    // was destroyed, and the new container cannot turn up at the same address.
    tree->lml("ClearNodeInfo(); UpdateTree()");
    EXPECT_TRUE(old->isDestroyed());
    ASSERT_NE(tree->GetContainer(), nullptr);
    EXPECT_NE(tree->GetContainer(), old.get());
    EXPECT_TRUE(keys().empty());
}

TEST_F(TreeCtrlTest, RootsAndSiblingsFollowTheTextOrderOfTheirKeys)
{
    // The order is that of text, so "10" comes before "2" and "2" before "9". A node set again
    // moves to its new parent. The build starts at the roots, so o, whose parent is missing, and m
    // and n, which name each other, are never reached.
    const struct
    {
        const char* name;
        const char* script;
        std::vector<std::string> keys;
    } cases[] = {
        {"roots b and a", "SetNode('b'); SetNode('a')", {"a", "b"}},
        {"keys as text",
         "SetNode('p'); SetNode('9','p'); SetNode('10','p'); SetNode('2','p')",
         {"p", "10", "2", "9"}},
        {"second parent wins",
         "SetNode('r'); SetNode('s'); SetNode('x','r'); SetNode('x','s')",
         {"r", "s", "x"}},
        {"missing parent and cycles left out",
         "SetNode('r'); SetNode('o','gone'); SetNode('m','n'); SetNode('n','m')",
         {"r"}},
        {"deleted node", "SetNode('r'); SetNode('x','r'); DelNode('x')", {"r"}},
        {"three arguments ignored", "SetNode('r'); SetNode('x','r','extra')", {"r"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases use the same tree, so the nodes of the case before have to go first.
        tree->ClearNodeInfo();
        tree->lml((std::string(c.script) + "; CreateTree()").c_str());
        EXPECT_EQ(keys(), c.keys);
    }
    // The last root is the one marked last.
    tree->lml("ClearNodeInfo(); SetNode('b'); SetNode('a'); CreateTree()");
    // Roots without children are written as flat lines with no TreeNode around them.
    EXPECT_EQ(tree->GetLastMarkup(), "<NodeSpace init(0) /><NodeText src=\"a\" Init(a) /><treebr/>"
                                     "<NodeSpace init(1) /><NodeText src=\"b\" Init(b) /><treebr/>");
}

TEST_F(TreeCtrlTest, AllNodesDeletedGiveAnEmptyTree)
{
    // The second CreateTree has to work from an empty table and drop the items the first one made.
    tree->lml("SetNode('r'); SetNode('x','r'); CreateTree(); DelNode('x'); DelNode('r'); CreateTree()");
    EXPECT_TRUE(tree->GetRoots().empty());
    EXPECT_TRUE(keys().empty());
}

TEST_F(TreeCtrlTest, KeysCannotChangeTheMarkup)
{
    // Written out as it is, this key would end the src attribute, add a script block and open a
    // further NodeText.
    const std::string hostile = "x\" onclick=\"boom()\"/><lml>boom()</lml><NodeText src=\"y";
    tree->SetNode(hostile.c_str(), "");
    // The brackets and the comma would split the argument list of Init(...), which is a different
    // risk from the quotes above.
    tree->SetNode("a(b), c", "");
    tree->CreateTree();
    qfx_singlebyte::XString encoded;
    Item::codeEncode(hostile.c_str(), encoded);
    // Two node items, each with its whole key, and nothing else.
    std::vector<std::string> got = keys();
    // "a(b), c" sorts before the key that begins with x, so it is entry 0 and the long key is
    // entry 1.
    ASSERT_EQ(got.size(), 2u);
    qfx_singlebyte::XString decoded;
    Item::codeDecode(got[1].c_str(), decoded);
    EXPECT_EQ(std::string(static_cast<const char*>(decoded)), hostile);
    EXPECT_EQ(got[1], std::string(static_cast<const char*>(encoded)));
    // The output string is emptied first, so nothing of the first decoded key can remain in it.
    Item::codeDecode(got[0].c_str(), decoded = qfx_singlebyte::XString());
    EXPECT_EQ(std::string(static_cast<const char*>(decoded)), "a(b), c");
    // Two leaf roots give three items each, NodeSpace, NodeText and treebr; a seventh item would
    // mean that a key had turned into markup.
    EXPECT_EQ(tree->GetContainer()->getChild()->activeSize(), 6);

    // Names that would open markup are refused; the old ones stay.
    tree->SetNodeObject("text onclick=x", "Init()", "<b>");
    tree->CreateTree();
    // keys() counts NodeText items only, so two keys show that the node class from SetUp is still
    // in use.
    EXPECT_EQ(keys().size(), 2u);
}

TEST_F(TreeCtrlTest, BuildingWithoutAContainerClassAlertsAndBuildsNothing)
{
    windowA->lml("<LM2TreeCtrl name=bare/>", "bare.lml");
    auto* bare = dynamic_cast<LM2TreeCtrl*>(windowA->find("bare", 0));
    ASSERT_NE(bare, nullptr);
    bare->lml("SetNode('a'); CreateTree(); RegTreeContainer('')");
    // One box from CreateTree, which finds no container class, and then one from RegTreeContainer,
    // which refuses an empty name. Their order follows the script.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "没有设置树列表容器类");
    EXPECT_EQ(boxes[1].text, "无效的数列表类名");
    EXPECT_EQ(bare->GetContainer(), nullptr);
    // The failed build leaves the node table as it was, so the node is still there for a later
    // try.
    EXPECT_EQ(bare->GetNodes().size(), 1u);

    bare->lml("RegTreeContainer('NoSuchContainerClass'); CreateTree()");
    EXPECT_EQ(bare->GetContainer(), nullptr);
    // The first two boxes belong to the calls above, so the search begins behind them. It accepts
    // the message at any place after that.
    EXPECT_TRUE(std::any_of(boxes.begin() + 2, boxes.end(),
                            [](const itemtest::Box& b) { return b.text == "无效的树列表容器"; }));
}

TEST_F(TreeCtrlTest, ViewOffsetsAndThePressThatDropsSelections)
{
    tree->lml("SetNode('a'); CreateTree()");
    tree->setSize(200, 100);
    tree->moveViewTo(-40, -40);
    EXPECT_EQ(tree->fun("GetTreeViewTop", script::Argument()).to_scriptobject()->to_long(), 40);
    EXPECT_EQ(tree->fun("GetTreeViewLeft", script::Argument()).to_scriptobject()->to_long(), -40);

    // Puts a counter and the handler into the container itself, so the test can see how often the
    // tree calls it.
    tree->GetContainer()->lml("var unselected = 0; void OnUnSelect() { unselected = unselected + 1; }");
    // With the tree at 0, 0 and 200 x 100 in size, the point 10, 10 lies inside it.
    tree->setPos(0, 0);
    moveTo(10, 10);
    frames->click();
    EXPECT_EQ(var(tree->GetContainer(), "unselected"), "1");
}

// A tree whose branch the page collapses and expands: the container lays
// the items out on its first two updates and again when told.
TEST_F(TreeCtrlTest, APageExpandsABranchAndTheContainerLaysItOutAgain)
{
    // Defines the page classes anew, with sizes, before CreateTree makes items from them. The
    // variable _rtn ends the line behind an item, and TreeDiv hides itself, so the branch starts
    // collapsed.
    windowA->lml("class TreeBar Item { var _rtn = 1; void init(l) { } }\n"
                 "class TreeDiv Item { var _rtn = 1; void init(n) { setvisible(0); } }\n"
                 "class NodeSpace Item { void init(l) { size(10, 12); } }\n"
                 "class NodeText Item { void Init(k) { size(50, 12); } }\n"
                 "class treebr Item { var _rtn = 1; }\n",
                 "expand.gml");
    tree->lml("SetNode('A'); SetNode('B','A'); SetNode('C','A'); CreateTree()");
    Item* container = tree->GetContainer();
    ASSERT_NE(container, nullptr);
    frames->frames(2);
    // Only the text of A counts, 50 x 12; the hidden TreeDiv adds neither width nor height.
    EXPECT_EQ(container->getWidth(), 50);
    EXPECT_EQ(container->getHeight(), 12);

    Item* div = (*(*container)[0])[1];
    ASSERT_NE(div, nullptr);
    div->setVisible(true);
    frames->frames(2);
    // Showing the branch does not lay anything out: two frames later the height is still that of
    // one line.
    EXPECT_EQ(container->getHeight(), 12);
    container->lml("OnTreeNodeShowChg()");
    // A child line is a 10 wide space plus a 50 wide text, so 60. Three lines of 12 give the
    // height 36: A at the top, then the TreeDiv at 12 with its two lines, 24 high.
    EXPECT_EQ(container->getWidth(), 60);
    EXPECT_EQ(container->getHeight(), 36);
    EXPECT_EQ(div->getY(), 12);
    EXPECT_EQ(div->getWidth(), 60);
    EXPECT_EQ(div->getHeight(), 24);
    // Items 0 to 2 are the space, text and line end of B, and 3 and 4 the space and text of C, so
    // item 4 stands in the second line.
    EXPECT_EQ((*div)[4]->getY(), 12);
}

// The flowing layout on plain items.
TEST_F(TreeCtrlTest, ContainerLayoutFlowsLinesAndSizesToContent)
{
    struct Box
    {
        int w, h;
        bool rtn, hidden;
    };
    // The width is the widest line and the height the sum of the tallest item in each line. In
    // "line end" the second item closes the first line, so the third starts at 0, 8: width 30 in
    // both lines, height 8 + 6 = 14. In "hidden" the third item closes up to x = 10 and the size
    // is 40 x 6.
    const struct
    {
        const char* name;
        std::vector<Box> boxes;
        std::vector<std::pair<int, int>> positions;
        int width, height;
    } cases[] = {
        {"one line",
         {{10, 5, false, false}, {20, 8, false, false}, {30, 6, false, false}},
         {{0, 0}, {10, 0}, {30, 0}},
         60,
         8},
        {"line end",
         {{10, 5, false, false}, {20, 8, true, false}, {30, 6, false, false}},
         {{0, 0}, {10, 0}, {0, 8}},
         30,
         14},
        {"hidden",
         {{10, 5, false, false}, {20, 8, false, true}, {30, 6, false, false}},
         {{0, 0}, {7, 7}, {10, 0}},
         40,
         6},
        {"none visible", {{10, 5, false, true}}, {{7, 7}}, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        windowA->lml("<LM2TreeContainer name=box/>", "box.lml");
        auto* box = dynamic_cast<LM2TreeContainer*>(windowA->find("box", 0));
        ASSERT_NE(box, nullptr);
        std::vector<Item*> items;
        for (const Box& b : c.boxes)
        {
            Item* item = box->__NEW(__FILE__, __LINE__, "Item", box, true);
            // No case expects a visible item at 7, 7, so a hidden item found there was left alone
            // by the layout.
            item->setPos(7, 7);
            item->setSize(b.w, b.h);
            if (b.rtn)
                item->setVar("_rtn", "1");
            item->setVisible(!b.hidden);
            items.push_back(item);
        }
        // Called directly, so the result does not depend on any frame being run.
        box->_adjustChildPosSize();
        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_EQ(items[i]->getX(), c.positions[i].first) << i;
            EXPECT_EQ(items[i]->getY(), c.positions[i].second) << i;
        }
        EXPECT_EQ(box->getWidth(), c.width);
        EXPECT_EQ(box->getHeight(), c.height);
        // Every case makes a container named box, so this one has to go before the next find.
        box->del();
    }

    // A child with children takes their extent; "_disabletypeset" keeps it.
    windowA->lml("<LM2TreeContainer name=nest><Item name=group><Item name=inner/></Item></LM2TreeContainer>",
                 "nest.lml");
    auto* nest = dynamic_cast<LM2TreeContainer*>(windowA->find("nest", 0));
    ASSERT_NE(nest, nullptr);
    Item* group = nest->find("group", 0);
    Item* inner = group->find("inner", 0);
    // The size 500 x 500 is given up for the extent of inner, 15 x 9, and inner itself is moved
    // from 3, 3 to the corner.
    group->setSize(500, 500);
    inner->setSize(15, 9);
    inner->setPos(3, 3);
    nest->_adjustChildPosSize();
    EXPECT_EQ(group->getWidth(), 15);
    EXPECT_EQ(group->getHeight(), 9);
    EXPECT_EQ(inner->getX(), 0);
    group->setVar("_disabletypeset", "1");
    group->setSize(500, 500);
    inner->setPos(3, 3);
    nest->_adjustChildPosSize();
    EXPECT_EQ(group->getWidth(), 500);
    EXPECT_EQ(inner->getX(), 3);
    // The outer container still measures the group by its own size; only the inside of the group
    // is left alone.
    EXPECT_EQ(nest->getWidth(), 500);
}

// The database manager's change calls, delivered by the exported ids with
// script handles of real wrappers over the test database.
class TreeDbTest : public TreeCtrlTest
{
protected:
    void SetUp() override
    {
        TreeCtrlTest::SetUp();
        table = new TBDATA::CDBTable(kDb, "nodes", true);
        // Later key lists rest on these five rows, so a table that did not load stops the test
        // here.
        ASSERT_EQ(table->GetRowCount(), 5);
    }
    // Calls the id with the handles of the table and row and the numbers.
    script::CFUNRESULT call(int id, TBDATA::CDBTable* t, TBDATA::CDBRow* r, std::vector<long> numbers,
                            bool withRow)
    {
        // Fresh handles are made for each call and given back after it, so no handle outlives its
        // call.
        const int64_t th = TBDATA::HandleOf(t), rh = TBDATA::HandleOf(r);
        script::ARGS args(static_cast<long>(th));
        // withRow separates a call that has no row argument at all from one that passes a null
        // row, which the control has to treat differently.
        if (withRow)
            args.add(static_cast<long>(rh));
        for (long n : numbers)
            args.add(n);
        script::CFUNRESULT result = tree->fun(id, args);
        // The handles may be released only after fun has returned, because the control looks the
        // table and the row up through them.
        TBDATA::ReleaseHandle(th);
        TBDATA::ReleaseHandle(rh);
        return result;
    }
    xref<TBDATA::CDBRow> row(int32_t id)
    {
        return xref<TBDATA::CDBRow>(new TBDATA::CDBRow(kDb, "nodes", nId, &id, 0));
    }

    xref<TBDATA::CDBTable> table;
};

TEST_F(TreeDbTest, TheExportedIdsAreTheNamesTheControlAnswers)
{
    // Callers send the number and the control answers by name, so a renamed member or a changed
    // constant would break the link without any compile error.
    EXPECT_EQ(DbManage::FUN_DBROWCHANG, script::idOf("DbRowChang"));
    EXPECT_EQ(DbManage::FUN_DBTABLECHANG, script::idOf("DbTableChang"));
    EXPECT_EQ(DbManage::FUN_REGDBTABLEOK, script::idOf("RegDbTableOK"));
    EXPECT_EQ(DbManage::FUN_SELECTEND, script::idOf("SelectEnd"));
}

TEST_F(TreeDbTest, ARegisteredTableBuildsTheTreeFromItsRows)
{
    // Both ids must do the same work: read the rows, fill the node table and build the tree.
    for (int id : {DbManage::FUN_REGDBTABLEOK, DbManage::FUN_SELECTEND})
    {
        SCOPED_TRACE(id);
        tree->SetNodeRelation(nId, nParent);
        EXPECT_FALSE(call(id, table.get(), nullptr, {}, false).isError());
        // Row 1's parent 0 makes it a root; row 5's parent is missing.
        EXPECT_EQ(keys(), (std::vector<std::string>{"1", "2", "3", "4"}));
        // Row 5 is in the node table although the tree does not show it: its parent 99 is unknown,
        // so no root leads to it.
        EXPECT_EQ(tree->GetNodes().size(), 5u);
        // Empties the table, so the second id cannot pass on the nodes left by the first.
        tree->ClearNodeInfo();
    }
    // By text fields: the key with the quote reaches its node whole.
    tree->SetNodeRelation(nName, nParentName);
    call(DbManage::FUN_SELECTEND, table.get(), nullptr, {}, false);
    std::vector<std::string> got = keys();
    ASSERT_EQ(got.size(), 4u);
    qfx_singlebyte::XString decoded;
    // The order is root, branch, twig and then the name that begins with leaf, so the quoted name
    // is entry 3. The row "stray" is left out, as its parent "nowhere" is no node.
    Item::codeDecode(got[3].c_str(), decoded);
    EXPECT_EQ(std::string(static_cast<const char*>(decoded)), "leaf\" onclick=\"x");
    // A float parent field whose text begins with 0 reads as no parent.
    tree->SetNodeRelation(nName, nRatio);
    call(DbManage::FUN_SELECTEND, table.get(), nullptr, {}, false);
    // Row 1 has the ratio 0.5 and becomes a root. The others, 1.5 to 4.5, name parents that no
    // node has, so they stay out of the roots.
    EXPECT_EQ(tree->GetRoots().size(), 1u);
    EXPECT_EQ(tree->GetRoots()[0]->key, "root");

    // No relation set: no keys, no nodes.
    windowA->lml("<LM2TreeCtrl name=norel RegTreeContainer(LM2TreeContainer)/>", "norel.lml");
    auto* norel = dynamic_cast<LM2TreeCtrl*>(windowA->find("norel", 0));
    ASSERT_NE(norel, nullptr);
    const int64_t th = TBDATA::HandleOf(table.get());
    // Sent by hand, because call() always goes to the tree of the fixture.
    norel->fun(DbManage::FUN_REGDBTABLEOK, script::ARGS(static_cast<long>(th)));
    TBDATA::ReleaseHandle(th);
    EXPECT_TRUE(norel->GetNodes().empty());
}

TEST_F(TreeDbTest, TableChangesAddRemoveOrLeaveNodes)
{
    tree->SetNodeRelation(nId, nParent);
    call(DbManage::FUN_SELECTEND, table.get(), nullptr, {}, false);
    const std::vector<std::string> all{"1", "2", "3", "4"};
    ASSERT_EQ(keys(), all);

    // Value 2: the row's node goes; 1 and -1: nothing.
    EXPECT_FALSE(call(DbManage::FUN_DBTABLECHANG, table.get(), row(4).get(), {2}, true).isError());
    EXPECT_EQ(keys(), (std::vector<std::string>{"1", "2", "3"}));
    for (long value : {1L, -1L})
    {
        // Node 4 is gone at this point, so three keys show that neither value brings it back.
        call(DbManage::FUN_DBTABLECHANG, table.get(), row(4).get(), {value}, true);
        EXPECT_EQ(keys().size(), 3u);
    }
    // Value 0: the row's node comes back.
    call(DbManage::FUN_DBTABLECHANG, table.get(), row(4).get(), {0}, true);
    EXPECT_EQ(keys(), all);
    // Unknown values are traced only; a row given as 0 changes nothing.
    call(DbManage::FUN_DBTABLECHANG, table.get(), row(2).get(), {7}, true);
    // Here the row argument is present but null; it must not be read, and the tree must stay
    // whole.
    call(DbManage::FUN_DBTABLECHANG, table.get(), nullptr, {0}, true);
    EXPECT_EQ(keys(), all);

    // Missing arguments are refused; a row change is answered and ignored.
    EXPECT_TRUE(call(DbManage::FUN_DBTABLECHANG, table.get(), row(1).get(), {}, true).isError());
    EXPECT_TRUE(tree->fun(DbManage::FUN_SELECTEND, script::Argument()).isError());
    // This id accepts even an empty call, unlike the two above it.
    EXPECT_FALSE(tree->fun(DbManage::FUN_DBROWCHANG, script::Argument()).isError());
    EXPECT_EQ(keys(), all);

    // A released row handle reads as no row.
    const int64_t gone = TBDATA::HandleOf(row(1).get());
    // Only the number is kept. It is sent after the release, which call() cannot do, since it
    // releases its handles after the call.
    TBDATA::ReleaseHandle(gone);
    const int64_t th = TBDATA::HandleOf(table.get());
    script::ARGS args(static_cast<long>(th));
    args.add(static_cast<long>(gone));
    args.add(0L);
    tree->fun(DbManage::FUN_DBTABLECHANG, args);
    TBDATA::ReleaseHandle(th);
    EXPECT_EQ(keys(), all);
}

TEST_F(TreeDbTest, CopiesShareTheNodeRecords)
{
    tree->SetNode("a", "");
    // Both controls here are plain local objects, and the copy must be usable without being placed
    // in a window.
    LM2TreeCtrl copy(*tree);
    ASSERT_EQ(copy.GetNodes().size(), 1u);
    // Compares addresses: the tables are separate but point at the same record, so a change to a
    // record through one control shows in the other.
    EXPECT_EQ(copy.GetNodes().begin()->second.get(), tree->GetNodes().begin()->second.get());
    LM2TreeCtrl assigned;
    assigned = *tree;
    // No tree is built in this test; the assigned control has to report the same container pointer
    // as its source.
    EXPECT_EQ(assigned.GetContainer(), tree->GetContainer());
}
} // namespace
