// The break exchange on the wire: two clients of one character group, each
// with its own connection to the loopback test game server, which relays
// the group's calls. Client A queues the break and spawns the piece; client
// B runs the NPC's thinking and answers where the piece lies; both hide
// the part.
#include <gtest/gtest.h>

#include "loopbacktree.h"
#include "partsdoubles.h"
#include "partsfixture.h"

using namespace partsfixture;

namespace
{
class PartsLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        dataFolder();
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void TearDown() override
    {
        if (roomB)
            roomB->_tidyVar();
        if (room)
            room->_tidyVar();
        roomB = nullptr;
        LoopbackTree::TearDown();
    }
    // The character "monster" of a room with its parts manager, its model
    // and volumes; the thinking client's NPC answers GetSelfThink 1.
    Item* character(Item* group, bool thinking)
    {
        auto* c = new Item();
        c->setName("monster");
        c->setParent(group, nullptr);
        // The character hands the calls addressed to it to its components.
        c->setAutoNetFunToAllSub(true);
        c->lml("function GetAreaID() { return 3; }\nfunction GetAreaIdLocal() { return 4; }\n"
               "function GetObjID() { return 55; }\nfunction GetDir() { return 0; }\n");
        auto child = [&](Item* made, const char* name, const char* script)
        {
            made->setName(name);
            made->setParent(c, nullptr);
            if (script)
                made->lml(script);
            return made;
        };
        child(new Item(), "npccharacter",
              thinking ? "function GetSelfThink() { return 1; }" : "function GetSelfThink() { return 0; }");
        child(new Item(), "Action", "var shown = 0; function ShowParts(n) { shown = n; }");
        child(new Item(), "BodyCbv", "var removed = \"\"; function removeCbv(n) { removed = removed + n + \",\"; }");
        auto* body = new partsdoubles::PartsTestBody();
        D3DXMatrixTranslation(&body->world, 3, 0, 4);
        child(body, "PhyBody", nullptr);
        auto* parts = new KsPartsMgr();
        parts->setParent(c, nullptr);
        parts->OnCreated();
        EXPECT_FALSE(parts->fun(script::idOf("name"), script::ARGS("parts")).isError());
        return c;
    }
    static std::string var(Item* item, const char* name)
    {
        VREF v = item ? item->getVar(name) : VREF();
        return v ? std::string(static_cast<const char*>(v->to_string().str())) : std::string("<none>");
    }
    void connect(Item* group, int expected)
    {
        group->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(untilConnected(group));
        ASSERT_TRUE(until([&] { return server->Connections() >= expected; }));
    }

    script::VREFT<Item> roomB;
};

TEST_F(PartsLoopback, ABreakGoesThroughTheGroupAndBothClientsRemoveThePart)
{
    startServer();
    ASSERT_TRUE(server->Start());
    roomB = new Item();
    roomB->setName("room");
    roomB->setGroup(1);
    roomB->setParent(windowB.get(), nullptr);
    connect(room.get(), 1);
    connect(roomB.get(), 2);

    Item* a = character(room.get(), false);
    Item* b = character(roomB.get(), true);
    // Client A's map: the scene offset and the map script that spawns.
    auto* map = new Item();
    map->setName("mapscript");
    map->setParent(room.get(), nullptr);
    map->lml("var breaks = 0; var at = \"\";\n"
             "function AddObjBreak(k, x, y, z, qx, qy, qz, qw, area, scale, id, tag) {\n"
             "  breaks = breaks + 1; at = k + \",\" + area + \",\" + id;\n  return 1;\n}\n");
    room->setVar("__MapScript", map);
    room->lml("function GetSceneOffset(area, vector) { return 1; }");

    Item* partsA = a->find("parts", 0);
    ASSERT_NE(partsA, nullptr);
    // Part 5 has no PartsBreak row: nothing reaches the server.
    EXPECT_FALSE(partsA->fun(script::idOf("BreakInfo"), script::ARGS(5L)).isError());
    EXPECT_FALSE(partsA->fun(script::idOf("BreakInfo"), script::ARGS(1L)).isError());

    ASSERT_TRUE(until([&] { return var(b->find("Action", 0), "shown") == "301" && var(a->find("Action", 0), "shown") == "301"; }));
    EXPECT_EQ(var(map, "breaks"), "1");
    EXPECT_EQ(var(b->find("BodyCbv", 0), "removed"), "horn_a,horn_b,");
    EXPECT_EQ(var(a->find("BodyCbv", 0), "removed"), "horn_a,horn_b,");

    EXPECT_EQ(server->CountOf("_stocPartsBreaken"), 1u);
    EXPECT_EQ(server->CountOf("_stocPartsDel"), 1u);
    EXPECT_EQ(server->CountOf("_ctosPartsBreakenRep"), 1u);
    const auto breaken = last("_stocPartsBreaken");
    const auto answer = last("_ctosPartsBreakenRep");
    const auto del = last("_stocPartsDel");
    ASSERT_TRUE(breaken && answer && del);
    EXPECT_EQ(breaken->target, "monster");
    EXPECT_EQ(breaken->data, i32(1));
    EXPECT_EQ(del->data, i32(1));
    // A started and removed; B, the thinking client, answered with its
    // body's matrix (no bone pose).
    EXPECT_EQ(breaken->connection, del->connection);
    EXPECT_NE(answer->connection, breaken->connection);
    ASSERT_EQ(answer->data.size(), 68u);
    EXPECT_EQ(readI32(answer->data, 0), 1);
    EXPECT_FLOAT_EQ(readF32(answer->data, 4 + 4 * 12), 3);
    EXPECT_FLOAT_EQ(readF32(answer->data, 4 + 4 * 14), 4);
    EXPECT_FLOAT_EQ(readF32(answer->data, 4 + 4 * 15), 1);
    EXPECT_EQ(var(map, "at"), "9999,4,55");
    auto* mgrA = dynamic_cast<KsPartsMgr*>(partsA);
    ASSERT_NE(mgrA, nullptr);
    EXPECT_EQ(mgrA->QueuedBreaks(), 0u);
}

TEST_F(PartsLoopback, AnOverflowReachesTheOtherClientWhichRunsItsReaction)
{
    startServer();
    ASSERT_TRUE(server->Start());
    roomB = new Item();
    roomB->setName("room");
    roomB->setGroup(1);
    roomB->setParent(windowB.get(), nullptr);
    connect(room.get(), 1);
    connect(roomB.get(), 2);
    Item* a = character(room.get(), false);
    Item* b = character(roomB.get(), true);
    for (Item* c : {a, b})
    {
        c->lml("var over1 = 0; var react1 = 0;");
        ASSERT_FALSE(c->find("parts", 0)->fun(script::idOf("TestInit"), script::ARGS(kPartsDb)).isError());
    }
    script::ARGS add(1L);
    add.add(1L);
    add.add(12.0);
    EXPECT_FALSE(a->find("parts", 0)->fun(script::idOf("AddUp"), add).isError());
    EXPECT_EQ(var(a, "over1"), "1");
    ASSERT_TRUE(until([&] { return var(b, "react1") == "1"; }));
    const auto amount = last("_stocPartsAmount");
    ASSERT_TRUE(amount);
    EXPECT_EQ(amount->data, i32(1) + i32(1) + f32(12));
    // The sender's own instance is left out.
    frames(20);
    EXPECT_EQ(var(a, "react1"), "0");
}
} // namespace
