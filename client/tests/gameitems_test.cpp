// CGameStatic on items and script objects through the real script engine:
// variables, child order (traces and alert boxes), the server id, and the
// role registry with nicknames, calls to all and dropped connections.
#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "child.h"
#include "gamestatic/gamestatic.h"
#include "keeping_probe.h"
#include "login/gamesocket.h"
#include "loopbacktree.h"
#include "scripttree.h"

namespace
{
// Runs CGameStatic against items that small scripts create in windowA and reads the results back
// through script variables. The server id and the role registry are static state that outlives a
// test, so the tests have to reset or erase what they leave there. The connection test uses
// another fixture and cleans up for itself.
class GameItemsTest : public ksctest::ScriptTreeTest
{
protected:
    void TearDown() override
    {
        // The registry holds pointers to script objects of this tree, so the ids go before the
        // base class tears the tree down. Ids that a test never registered are erased too.
        for (int id : {1, 2, 3})
            CGameStatic::RoleMapErase(id);
        ScriptTreeTest::TearDown();
    }
    Item* item(const char* var) { return dynamic_cast<Item*>(windowA->getObjectOfValue(var)); }
    static bool traced(const std::string& part) { return keepingprobe::traced(part.c_str()); }
};

TEST_F(GameItemsTest, VariablesAndTheServerId)
{
    run("var level = 42; var title = \"chief\"; var SvID = 7;");
    EXPECT_EQ(CGameStatic::GetVarLong(windowA.get(), "level"), 42);
    EXPECT_EQ(CGameStatic::GetVarText(windowA.get(), "title"), "chief");
    EXPECT_EQ(CGameStatic::GetVarLong(windowA.get(), "missing"), 0);
    EXPECT_EQ(CGameStatic::GetVarText(windowA.get(), "missing"), "");
    EXPECT_EQ(CGameStatic::GetVarLong(nullptr, "level"), 0);

    run("child = new Item; child.setParent(this);");
    CGameStatic::ResetSvIDForTest();
    // With no item and nothing read yet the answer is 0, and that 0 is not kept: the next call
    // still finds 7.
    EXPECT_EQ(CGameStatic::GetSvID(nullptr), 0);
    EXPECT_EQ(CGameStatic::GetSvID(item("child")), 7); // its window's variable
    run("SvID = 9;");
    EXPECT_EQ(CGameStatic::GetSvID(nullptr), 7); // kept once read
    // Otherwise the kept 7 would be returned to whichever test asks next.
    CGameStatic::ResetSvIDForTest();
}

TEST_F(GameItemsTest, ChildOrderAndParentVariables)
{
    run("a = new Item; a.name = \"a\"; a.setParent(this);\n"
        "b = new Item; b.name = \"b\"; b.setParent(this);\n"
        "c = new Item; c.name = \"c\"; c.setParent(this);");
    EXPECT_EQ(CGameStatic::CheckIPos(windowA.get(), "a,b,c"), 1);
    // Names need only rise in child order, not be neighbours: b lies between a and c.
    EXPECT_EQ(CGameStatic::CheckIPos(windowA.get(), "a,c"), 1);
    EXPECT_TRUE(boxes.empty());
    // An unknown name fails with a trace only, while a wrong order, further down, opens an alert
    // box.
    EXPECT_EQ(CGameStatic::CheckIPos(windowA.get(), "a,x,c"), 0);
    EXPECT_TRUE(traced("CGameStatic::CheckIPos err can not find x"));
    EXPECT_TRUE(boxes.empty());
    const int ia = windowA->getChild()->indexOf(item("a"));
    const int ic = windowA->getChild()->indexOf(item("c"));
    EXPECT_EQ(CGameStatic::CheckIPos(windowA.get(), "c,a"), 0);
    ASSERT_EQ(boxes.size(), 1u);
    // In "c,a" the name c is checked first, so its index is the previous one and a is where the
    // order breaks.
    EXPECT_NE(boxes[0].text.find("CGameStatic::CheckIPos Ordinal err prv indexof " + std::to_string(ic) +
                                 " ,cur indexof " + std::to_string(ia) + ", cur name:a"),
              std::string::npos)
        << boxes[0].text;
    EXPECT_EQ(CGameStatic::CheckIPos(nullptr, "a"), 0);

    // c to the front: the order and the parent's variable follow.
    run("c.name = \"moved\";");
    // The rename above comes first, so the parent's variable is set under the new name; the old
    // variable c still leads to the item.
    CGameStatic::SetParentVar(item("c"), 0);
    EXPECT_EQ(windowA->getChild()->indexOf(item("c")), 0);
    EXPECT_EQ(windowA->getObjectOfValue("moved"), windowA->getObjectOfValue("c"));
    CGameStatic::SetParentVar(nullptr, 0);
}

TEST_F(GameItemsTest, TheRoleRegistry)
{
    run("class Role Item { var nick = \"\"; var calls = 0;\n"
        "  void GetUserNkName() { return nick; }\n"
        "  void Poke(n) { calls = calls + n; } }\n"
        "r1 = new Role; r1.nick = \"Ann\";\n"
        "r2 = new Role; r2.nick = \"Bob\";\n"
        "r3 = new Role; r3.nick = \"Ann\";");
    auto* r1 = dynamic_cast<script::ScrivoObject*>(windowA->getObjectOfValue("r1"));
    auto* r2 = dynamic_cast<script::ScrivoObject*>(windowA->getObjectOfValue("r2"));
    auto* r3 = dynamic_cast<script::ScrivoObject*>(windowA->getObjectOfValue("r3"));
    // Ids go in from high to low, so the nickname search below can tell id order from insertion
    // order: r1 and r3 are both Ann, and r3 wins with id 1.
    CGameStatic::RoleMapSet(3, r1);
    CGameStatic::RoleMapSet(2, r2);
    CGameStatic::RoleMapSet(1, r2);
    CGameStatic::RoleMapSet(1, r3); // replaces
    EXPECT_EQ(CGameStatic::RoleMapCount(), 3);
    EXPECT_EQ(CGameStatic::RoleMapFind(1), r3);
    EXPECT_EQ(CGameStatic::RoleMapFind(9), nullptr);
    EXPECT_EQ(CGameStatic::RoleMapFindByNick("Ann"), r3); // role id 1 comes before 3
    EXPECT_EQ(CGameStatic::RoleMapFindByNick("Bob"), r2);
    EXPECT_EQ(CGameStatic::RoleMapFindByNick("Cy"), nullptr);

    EXPECT_EQ(CGameStatic::RoleMapCallAll(script::idOf("Poke"), script::ARGS(5L)), 3);
    // Each role has its own pair of decimal digits: one Poke(5) per role gives 50505, while a
    // second call to r2 would give 51005.
    EXPECT_EQ(num("r1.calls + r2.calls * 100 + r3.calls * 10000"), 5 + 500 + 50000);

    CGameStatic::RoleMapErase(1);
    EXPECT_EQ(CGameStatic::RoleMapFindByNick("Ann"), r1);
    EXPECT_EQ(CGameStatic::RoleMapCount(), 2);
    // None of them has a connection.
    EXPECT_EQ(CGameStatic::RoleMapDropConnections(), 0);
}

class RoleConnectionsTest : public loopbacktree::LoopbackTree
{
};

TEST_F(RoleConnectionsTest, DroppingTheRolesConnections)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
    script::VREFT<Item> io(room->getIo());
    ASSERT_NE(io.get(), nullptr);
    ASSERT_NE(io.get(), room.get());
    // The room itself plays the role here; its getIo leads to the connection to drop.
    CGameStatic::RoleMapSet(2, room.get());
    EXPECT_EQ(CGameStatic::RoleMapDropConnections(), 1);
    EXPECT_TRUE(io->isDestroyed());
    CGameStatic::RoleMapErase(2);
}
} // namespace
