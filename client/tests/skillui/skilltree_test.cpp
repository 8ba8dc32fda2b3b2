// The skill tree panel through gml: a page's "SkillIcon" class derived
// from SkillNode records the procedures the node runs; the nodes read the
// class's skill database chosen by the own role's row, and the level-up
// requests and skill codes arrive at the loopback test game server.
#include <string>

#include "interface/skillinfoui/skilltree.h"
#include "skilluiworld.h"

namespace
{
// The page's class must exist before the tree makes a node, since the node's procedures are looked
// for there. Each override adds its name and arguments to "calls", so a test sees both order and
// values. GetMaxLev is not recorded; it answers the page variable "learned", which is how a test
// sets the learned level.
constexpr char kPage[] = R"(
learned = 0;
class SkillIcon SkillNode {
    var calls = "";
    void SetIcon(t) { calls = calls + "SetIcon(" + t + ");"; }
    void SetBorderColor(c) { calls = calls + "Border(" + c + ");"; }
    void SetTextColor(c) { calls = calls + "Text(" + c + ");"; }
    void ShowTopColor(c) { calls = calls + "Top(" + c + ");"; }
    void SetPos(x, y) { calls = calls + "SetPos(" + x + "," + y + ");"; }
    void SetLevel(n) { calls = calls + "SetLevel(" + n + ");"; }
    void SetHangMsg(c, d, l) { calls = calls + "Hang(" + c + "," + d + "," + l + ");"; }
    void SetDragData(d, c) { calls = calls + "Drag(" + d + "," + c + ");"; }
    void GetMaxLev(c) { return learned; }
};
tree = new SkillTree;
)";

class SkillTreeTest : public skilluiworld::Scene
{
protected:
    void SetUp() override
    {
        Scene::SetUp();
        run(kPage);
        tree = object<SkillTree>("tree");
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override
    {
        // The test's own reference is dropped before the scene clears the variables of the page,
        // the reverse of the order in SetUp.
        tree = nullptr;
        Scene::TearDown();
    }
    // An index past the end gives nullptr, so a tree with too few nodes fails a check instead of
    // reading outside the list.
    SkillNode* node(size_t i) { return i < tree->m_Nodes.size() ? tree->m_Nodes[i].get() : nullptr; }
    // The procedures the node ran since the last look.
    std::string calls(SkillNode* n)
    {
        if (!n)
            return "<no node>";
        // Reading and emptying happen in one script, so the next look holds only later calls. The
        // two texts in angle brackets can never equal a recorded call.
        script::VREF v = n->lml("var c = calls; calls = \"\"; return c;", nullptr, true);
        return v ? std::string(v->to_string()) : "<none>";
    }

    script::VREFT<SkillTree> tree;
};

TEST_F(SkillTreeTest, ANodeShowsItsSkillAtTheTopLevelForBrowsing)
{
    run("tree.SetId(0, 1); tree.SkillIcon(2, 4, 5);");
    SkillNode* n = node(0);
    ASSERT_NE(n, nullptr);
    // The whole text is compared, so the order of the calls counts too. The code is class * 100000
    // + skill * 100 + level: class 1, skill 2 and level 0 give 100200. While browsing, the code
    // keeps level 0 although the level shown is the top one, 5.
    EXPECT_EQ(calls(n), "SetIcon(a001user_icon2);Border(2);Text(7);SetPos(4,5);SetLevel(5);"
                        "Hang(100200,a001user.mdb,5);");
    EXPECT_EQ(n->m_bBrowse, 1);
    EXPECT_EQ(n->m_iMaxLevel, 5);
    EXPECT_EQ(n->m_iCode, 100200);
}

TEST_F(SkillTreeTest, LearnedCodesGoToTheNodeOfTheirSkill)
{
    // The second text has empty pieces before, between and after the commas; they must be skipped
    // and give the same result as the plain code.
    for (const char* codes : {"100203", ",,100203,,"})
    {
        run("tree.Clear(); tree.SetId(0, 1); tree.SkillIcon(2, 0, 0); tree.SkillIcon(3, 0, 0); learned = 3;");
        ASSERT_EQ(tree->m_Nodes.size(), 2u);
        // Making the nodes has already recorded calls; these are thrown away so that only the work
        // of InitSkillBinary is compared.
        calls(node(0));
        calls(node(1));
        run(std::string("tree.InitSkillBinary(\"") + codes + "\");");
        // Code 100203 is class 1, skill 2, level 3, so the first node takes it and leaves
        // browsing. There is no SetPos this time, as the place was given when the node was made.
        EXPECT_EQ(calls(node(0)),
                  "SetIcon(a001user_icon2);Border(1);Text(5);Top(1);Drag(1,100203);SetLevel(3);"
                  "Hang(100203,a001user.mdb,3);")
            << codes;
        EXPECT_EQ(node(0)->m_wLevel, 3) << codes;
        EXPECT_EQ(node(0)->m_bBrowse, 0) << codes;
        EXPECT_EQ(node(0)->m_iLearnedLevel, 3) << codes;
        EXPECT_EQ(calls(node(1)), "") << codes;
    }
    // An empty text and codes without a node change nothing.
    run("tree.InitSkillBinary(\"\"); tree.InitSkillBinary(\"100900\");");
    // Both nodes must stay silent: 100900 names skill 9, for which the tree has no node.
    EXPECT_EQ(calls(node(0)), "");
    EXPECT_EQ(calls(node(1)), "");
}

TEST_F(SkillTreeTest, ColoursFollowWhetherTheSkillIsLearnedOrOpen)
{
    struct Case
    {
        const char* what;
        int skill;
        int learned;
        int condition; // what the own body's condition script gives
        int code;
        const char* colours;
    } cases[] = {
        {"next level needs more than the role has", 3, 0, 0, 100300, "Border(0);Text(0);Top(0);"},
        {"a two-character condition is none", 5, 0, 0, 100500, "Border(1);Text(5);Top(1);"},
        {"a condition giving 0", 6, 0, 0, 100600, "Border(0);Text(0);Top(0);"},
        {"a condition giving 1", 6, 0, 1, 100600, "Border(1);Text(5);Top(1);"},
        {"learned at the top level", 2, 5, 0, 100205, "Border(2);Text(7);Top(1);"},
        {"learned below the top level", 2, 3, 0, 100203, "Border(1);Text(5);Top(1);"},
    };
    for (const Case& c : cases)
    {
        // The value is set on the body because the condition script runs there. The two rows for
        // skill 6 differ only in it, which shows that the colours come from the script's answer.
        body->lml(("body_cond = " + std::to_string(c.condition) + ";").c_str());
        run("tree.Clear(); tree.SetId(0, 1); tree.SkillIcon(" + std::to_string(c.skill) +
            ", 0, 0); learned = " + std::to_string(c.learned) + ";");
        SkillNode* n = node(0);
        ASSERT_NE(n, nullptr) << c.what;
        calls(n);
        run("tree.InitSkillBinary(\"" + std::to_string(c.code) + "\");");
        // Only the colour calls are searched for, since the same record also holds the icon, drag,
        // level and hint calls.
        EXPECT_NE(calls(n).find(c.colours), std::string::npos) << c.what;
        run("tree.RefreshNodes();");
        // The look before emptied the record, so finding the colours again proves that
        // RefreshNodes set them itself.
        EXPECT_NE(calls(n).find(c.colours), std::string::npos) << c.what;
        // CanShow is false for just those rows whose three colours are 0.
        EXPECT_EQ(n->CanShow(), std::string(c.colours) != "Border(0);Text(0);Top(0);") << c.what;
    }
}

TEST_F(SkillTreeTest, DragDataIsOffForKindsTwoAndThreeAndUnlearnedSkills)
{
    struct Case
    {
        int skill;
        int learned;
        int code;
        // Skill 4 stays off although it is learned at level 2, so being learned is not enough.
        // Skill 2 is off at level 0 and on at level 3.
        const char* drag;
    } cases[] = {{4, 2, 100402, "Drag(0,100402);"},
                 {2, 0, 100200, "Drag(0,100200);"},
                 {2, 3, 100203, "Drag(1,100203);"}};
    for (const Case& c : cases)
    {
        run("tree.Clear(); tree.SetId(0, 1); tree.SkillIcon(" + std::to_string(c.skill) +
            ", 0, 0); learned = " + std::to_string(c.learned) + ";");
        calls(node(0));
        run("tree.InitSkillBinary(\"" + std::to_string(c.code) + "\");");
        EXPECT_NE(calls(node(0)).find(c.drag), std::string::npos) << c.code;
        // Update must send the same drag data again; the record was emptied by the look before it.
        run("tree.Update();");
        EXPECT_NE(calls(node(0)).find(c.drag), std::string::npos) << c.code;
    }
}

TEST_F(SkillTreeTest, TheClassAndTheRolesFlagChooseTheSkillDatabase)
{
    struct Case
    {
        int classId;
        int flag;
        const char* icon;
    } cases[] = {{1, 1, "SetIcon(a001user_icon2);"},
                 {1, 0, "SetIcon(a051user_icon2);"},
                 {2, 1, "SetIcon(a002user_icon2);"}};
    for (const Case& c : cases)
    {
        // The role row has to be changed before the node is made, because the node picks its
        // database while it is being set up. For class 1, flag 1 gives a001user and flag 0 gives
        // a051user.
        setRole(c.classId, c.flag);
        run("tree.Clear(); tree.SetId(0, " + std::to_string(c.classId) + "); tree.SkillIcon(2, 0, 0);");
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // icon is the first call recorded.
        EXPECT_EQ(calls(node(0)).rfind(c.icon, 0), 0u) << c.icon;
    }
}

TEST_F(SkillTreeTest, SetIdSetsTheClassOnlyForKindZero)
{
    run("tree.SetId(1, 5);");
    // 65535 is the class before one is set; kind 1 leaves it as it was.
    EXPECT_EQ(tree->m_wClass, 65535);
    run("tree.SetId(0, 5);");
    EXPECT_EQ(tree->m_wClass, 5);
    // The low 16 bits of the kind count.
    run("tree.SetId(65536, 7);");
    EXPECT_EQ(tree->m_wClass, 7);
    struct Case
    {
        const char* method;
        int fewest; // arguments needed; -1: none allowed
    } cases[] = {{"OnInit", 1}, {"SetId", 2},         {"SkillIcon", 3},      {"AddSkillBinary", 1},
                 {"Clear", -1}, {"RefreshNodes", -1}, {"InitSkillBinary", 1}};
    for (const Case& c : cases)
    {
        script::ARGS args;
        // This gives one argument too few: SkillIcon needs 3 and gets 2, OnInit needs 1 and gets
        // none. For -1 the loop does not run, and the single argument added below is one too many.
        for (int i = 0; i + 1 < c.fewest; ++i)
            args.add(1L);
        if (c.fewest < 0)
            args.add(1L);
        EXPECT_TRUE(tree->fun(c.method, args, nullptr).isError()) << c.method;
    }
    // SetId was among the refused calls, so the class from before must still be there.
    EXPECT_EQ(tree->m_wClass, 7);
}

TEST_F(SkillTreeTest, ANodeMadeBeforeTheClassIsSetFindsNoDataAndIsStillListed)
{
    run("tree.SkillIcon(2, 0, 0);");
    ASSERT_EQ(tree->m_Nodes.size(), 1u);
    SkillNode* n = node(0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->m_wClass, 65535);
    // Starting the node again by hand shows the failure that SkillIcon does not pass on: without a
    // class there is no data, and no procedure is run, not even SetPos.
    EXPECT_FALSE(n->OnInit(65535, 2, 0, 0));
    EXPECT_EQ(calls(n), "");
}

TEST_F(SkillTreeTest, LevelUpAsksForTheNextLevelOfALearnedSkillOnly)
{
    setRole(2, 1);
    run("tree.SetId(0, 2); tree.SkillIcon(7, 0, 0); tree.SkillIcon(2, 0, 0); learned = 4;");
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    // A browse node sends nothing.
    run("tree.InitSkillBinary(\"200704\");");
    ASSERT_EQ(node(0)->m_bBrowse, 0);
    ASSERT_EQ(node(1)->m_bBrowse, 1);
    // An argument is an error, but the plain call on a browse node is not: it is accepted and
    // simply sends nothing.
    EXPECT_TRUE(node(1)->fun("LevelUp", script::ARGS(1L), nullptr).isError());
    EXPECT_FALSE(node(1)->fun("LevelUp", script::ARGS(), nullptr).isError());
    EXPECT_EQ(CGameStatic::FlowStatCount(0), flow);
    EXPECT_TRUE(receivedAfterMarker("SkillLevUp").empty());
    EXPECT_FALSE(node(0)->fun("LevelUp", script::ARGS(), nullptr).isError());
    // The 10 letters of "SkillLevUp" and a 4-byte code make 14. The marker sent by the look at the
    // server in between does not show in this count.
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 14u);
    const auto sent = receivedAfterMarker("SkillLevUp");
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the code of the next level: 200704 + 1 = 200705.
    EXPECT_EQ(sent[0].data, le32(200705));
    // Without own body nothing is sent.
    ownbody::Set(0, nullptr);
    node(0)->LevelUp();
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 14u);
}

TEST_F(SkillTreeTest, AddSkillBinarySendsTheCodeAndNeedsTheOwnBody)
{
    const uint64_t flow = CGameStatic::FlowStatCount(0);
    EXPECT_FALSE(tree->fun("AddSkillBinary", script::ARGS(100203L), nullptr).isError());
    // The 14 letters of "AddSkillBinary" and a 4-byte code make 18.
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 18u);
    const auto sent = receivedAfterMarker("AddSkillBinary");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, le32(100203));
    ownbody::Set(0, nullptr);
    EXPECT_TRUE(tree->fun("AddSkillBinary", script::ARGS(100204L), nullptr).isError());
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - flow, 18u);
}

TEST_F(SkillTreeTest, ANodeThePageDeletedIsDroppedAndNeverCalled)
{
    run("tree.SetId(0, 1); tree.SkillIcon(2, 0, 0); tree.SkillIcon(3, 0, 0); tree.SkillIcon(5, 0, 0);");
    ASSERT_EQ(tree->m_Nodes.size(), 3u);
    // These references keep the node objects readable after they are deleted, so that isDestroyed
    // can still be asked.
    script::VREFT<SkillNode> gone(node(1));
    script::VREFT<SkillNode> kept(node(2));
    calls(kept.get());
    // Deleting the node does not go through the tree, which still lists it; the next walk over the
    // nodes has to notice and drop it.
    gone->del();
    ASSERT_TRUE(gone->isDestroyed());
    // Code 100300 names the deleted skill 3, so the tree must not hand it to the dead node.
    run("tree.RefreshNodes(); tree.InitSkillBinary(\"100300\");");
    EXPECT_EQ(tree->m_Nodes.size(), 2u);
    EXPECT_EQ(tree->FindNode(3), nullptr);
    // The node behind the dropped one was still refreshed, so removing an entry during the walk
    // does not skip its neighbour.
    EXPECT_NE(calls(kept.get()), "");
    // Clear deletes the rest.
    script::VREFT<SkillNode> first(node(0));
    run("tree.Clear();");
    EXPECT_TRUE(tree->m_Nodes.empty());
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_TRUE(kept->isDestroyed());
}

TEST_F(SkillTreeTest, OnInitMakesOneBlankNodePerSkillDefRow)
{
    run("tree.OnInit(\"a001user.mdb\");");
    ASSERT_EQ(tree->m_Nodes.size(), 6u);
    for (size_t i = 0; i < tree->m_Nodes.size(); ++i)
    {
        SkillNode* n = node(i);
        ASSERT_NE(n, nullptr);
        // 65535 means no skill has been given yet; a node from OnInit stays blank until it gets
        // one.
        EXPECT_EQ(n->m_wSkillId, 65535);
        EXPECT_EQ(n->m_bBrowse, 1);
    }
    // The tree takes its nodes with it.
    script::VREFT<SkillNode> first(node(0));
    // The tree is deleted here by the test itself; the reference taken before lets the node's end
    // be seen.
    tree->del();
    EXPECT_TRUE(first->isDestroyed());
}
} // namespace
