// The logic map's messages to the server, on loopback: the loopback test
// game server started by the test, a connection item in the room (the
// group) with the player's "selfcharacter" under it, the logic map beside
// it. Check points fire "_tosTriggerCheck" with the check id as text;
// contacts send "tosOnContact" with both role ids.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/map/logicmap.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "mapworld.h"

namespace
{
// A character body with its shared rows open, as the check-point test
// reads them.
class ShareBody : public Item, public ShareDtHolder
{
public:
    explicit ShareBody(int32_t roleId)
    {
        m_dt.rolescp.Open(mapworld::kServerDb, "rolescp", 0, &roleId, 0);
        m_dt.rolessvp.Open(mapworld::kServerDb, "rolessvp", 0, &roleId, 0);
    }
    ShareDt* GetShareDt() override { return &m_dt; }

private:
    ShareDt m_dt;
};

class MapMessagesTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        mapworld::world();
        LoopbackTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<Item*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        // Messages go out in the name of the item that sends them.
        io->setName("gameio");
        auto* self = new Item();
        self->setName("selfcharacter");
        self->setParent(io, nullptr);
        map = new LogicMap();
        map->setName("KsLogicMap");
        map->setParent(room.get(), nullptr);
        map->SetSelfRole(0, 1);
        ASSERT_TRUE(until([&] { return dynamic_cast<XIo*>(io)->isConnected(); }));
    }
    void TearDown() override
    {
        map = nullptr;
        LoopbackTree::TearDown();
    }
    ShareBody* body(int32_t roleId, int objectType)
    {
        auto* b = new ShareBody(roleId);
        b->setObjectType(objectType);
        b->setParent(windowB.get(), nullptr);
        map->AddUser(roleId, b);
        return b;
    }

    Item* io = nullptr;
    script::VREFT<LogicMap> map;
};

TEST_F(MapMessagesTest, ACharacterWalkingIntoACheckPointSendsItsIdOnce)
{
    body(1, 1);
    body(2, 1);
    mapworld::setPosition(1, 0, 0, 0);
    mapworld::setPosition(2, 40, 0, -5);
    // Points of another area and of another check type never fire.
    map->AddCheckPoint(11, 2, K3Vector3(40, 0, 0), 1, 77, 2, 600000, 0);
    map->AddCheckPoint(10, 2, K3Vector3(40, 0, 0), 3, 78, 2, 600000, 0);
    map->AddCheckPoint(10, 2, K3Vector3(40, 0, 0), 1, 555, 2, 600000, 0);
    const uint64_t before = CGameStatic::FlowStatCount(0);
    map->CheckPUpdate();
    EXPECT_EQ(map->CheckPoints().Count(), 3);

    mapworld::setPosition(2, 40, 0, -2); // on the edge
    map->CheckPUpdate();
    EXPECT_EQ(map->CheckPoints().Count(), 2);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), before + 15);
    ASSERT_TRUE(until([&] { return server->CountOf("_tosTriggerCheck") == 1; }));
    auto sent = last("_tosTriggerCheck");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(std::string(sent->data.c_str()), "555");

    // The point is gone: nothing more, also through the script method.
    EXPECT_FALSE(
        map->script_callfunc(script::ScrivoObject::hascord("CheckTrigger", -1), script::ARGS(), nullptr)
            .isError());
    frames(30);
    EXPECT_EQ(server->CountOf("_tosTriggerCheck"), 1u);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), before + 15);
    mapworld::setPosition(2, 40, 0, 0);
}

TEST_F(MapMessagesTest, AContactSendsBothRoleIdsAndZeroForASideWithoutOne)
{
    room->lml("var a = new Item { var met = null; void GetMyRid() { return 31; } void OnContact(o) { met = "
              "o; } };\n"
              "var b = new Item { var met = null; void GetMyRid() { } void OnContact(o) { met = o; } };\n");
    auto* a = dynamic_cast<Item*>(room->getObjectOfValue("a"));
    auto* b = dynamic_cast<Item*>(room->getObjectOfValue("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    a->setObjectType(5);
    auto* bodyA = new Item();
    bodyA->setParent(a, nullptr);
    auto* bodyB = new Item();
    bodyB->setParent(b, nullptr);

    const uint64_t before = CGameStatic::FlowStatCount(0);
    map->onContactObjAndObj(bodyA, bodyB);
    EXPECT_EQ(CGameStatic::FlowStatCount(0), before + 20);
    ASSERT_TRUE(until([&] { return server->CountOf("tosOnContact") == 1; }));
    auto sent = last("tosOnContact");
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->data, std::string("\x1f\0\0\0\0\0\0\0", 8));

    map->onContactObjAndObj(bodyB, bodyA);
    ASSERT_TRUE(until([&] { return server->CountOf("tosOnContact") == 2; }));
    EXPECT_EQ(last("tosOnContact")->data, std::string("\0\0\0\0\x1f\0\0\0", 8));
}
} // namespace
