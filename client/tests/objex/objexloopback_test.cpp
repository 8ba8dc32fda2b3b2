// Two runtime clients of the loopback test game server see one simple scene
// object. Their players stand in each client's logic map with role ids 100
// (client A's) and 200 (B's). The server configures the object on both
// ("SetParams"); when both objects' scripts ask to send the position, only
// A's goes out, the server passes it on to B, and B's body takes it.
#include <gtest/gtest.h>

#include <string>

#include "game/map/displaymap.h"
#include "game/map/gamemap.h"
#include "game/map/logicmap.h"
#include "game/npc/ksnesimple.h"
#include "game/npc/objexparams.h"
#include "loopbacktree.h"
#include "objexworld.h"
#include "xio.h"

namespace
{
constexpr int32_t kObject = 530;

struct Client
{
    script::VREFT<DisplayMap> display;
    script::VREFT<LogicMap> logic;
    script::VREFT<CGameBody> players[2];
    script::VREFT<CGameBody> body;
    script::VREFT<objexworld::TestPhysics> physics;
    script::VREFT<ksNeSimple> object;
    int connection = 0;

    void make(Item* window, const std::string& address)
    {
        display = new DisplayMap();
        display->setName("world");
        display->setGroup(1);
        display->setParent(window, nullptr);
        logic = new LogicMap();
        logic->setParent(display.get(), nullptr);
        display->setVar("_LogicMap", logic.get());
        script::VREFT<GameMap> game(new GameMap());
        game->setParent(display.get(), nullptr);
        display->setVar("_GameMap", game.get());
        display->OnCreated();
        const int32_t roles[2] = {100, 200};
        for (int i = 0; i < 2; ++i)
        {
            players[i] = new CGameBody();
            players[i]->setName(("player" + std::to_string(roles[i])).c_str());
            players[i]->setParent(display.get(), nullptr);
            players[i]->setObjectType(1);
            players[i]->SetMyRid(roles[i]);
            logic->AddUser(roles[i], players[i].get());
        }
        body = new CGameBody();
        body->setName("stone");
        body->setParent(display.get(), nullptr);
        body->lml(objexworld::kBodyScript);
        // The body hands the calls addressed to it to its children.
        body->setAutoNetFunToAllSub(true);
        physics = new objexworld::TestPhysics();
        physics->setName("PhyBody");
        physics->setParent(body.get(), nullptr);
        object = new ksNeSimple();
        object->setName("stoneobj");
        object->setParent(body.get(), nullptr);
        display->lml(("io = new CGameSocket;\nio.open(\"" + address + "\");").c_str());
    }
    bool connected() const
    {
        auto* io = dynamic_cast<XIo*>(display->getObjectOfValue("io"));
        return io && io->isConnected();
    }
    void tidy()
    {
        for (Item* i : std::initializer_list<Item*>{object.get(), physics.get(), body.get(), players[0].get(),
                                                    players[1].get(), logic.get()})
            if (i)
                i->_tidyVar();
        object = nullptr;
        physics = nullptr;
        body = nullptr;
        players[0] = players[1] = nullptr;
        logic = nullptr;
        if (display)
        {
            display->_tidyVar();
            display->OnDelete();
        }
        display = nullptr;
    }
};

class ObjExLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        objexworld::dataFolder();
        LoopbackTree::SetUpTestSuite();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        ownbody::Set(0, nullptr);
        startServer();
        ASSERT_TRUE(server->Start());
        a.make(windowA.get(), address());
        ASSERT_TRUE(until([&] { return a.connected() && server->Connections() >= 1; }));
        b.make(windowB.get(), address());
        ASSERT_TRUE(until([&] { return b.connected() && server->Connections() >= 2; }));
        a.connection = 1;
        b.connection = 2;
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        a.tidy();
        b.tidy();
        LoopbackTree::TearDown();
    }
    // The local player of the client whose objects run now: both clients
    // share this process, so each takes its turn.
    void playAs(Client& c, int index) { ownbody::Set(c.players[index]->GetRoleId(), c.players[index].get()); }
    size_t sentFrom(int connection) const
    {
        size_t n = 0;
        for (const testserver::Received& r : server->ReceivedCalls())
            n += r.connection == connection && r.id == uint32_t(script::idOf("SyncPose"));
        return n;
    }

    Client a, b;
};

TEST_F(ObjExLoopback, OnlyTheClientOfTheSmallestPlayerSendsAndTheOtherTakesThePosition)
{
    ObjExParams r;
    r.typeId = 1;
    r.areaId = 30;
    r.roleId = kObject;
    r.pos[0] = 1;
    r.pos[1] = 2;
    r.pos[2] = 3;
    for (Client* c : {&a, &b})
    {
        server->Send(c->connection, "stoneobj", "SetParams", r.Write());
        ASSERT_TRUE(until([&] { return c->object->GetRoleId() == kObject; }));
        EXPECT_EQ(c->logic->FindUserByID(kObject), c->body.get());
    }

    // A's body has moved; both scripts ask to send.
    a.physics->pos = D3DXVECTOR3(8.5f, 2.0f, -3.25f);
    playAs(a, 0);
    ASSERT_TRUE(a.object->IsPoseOwner());
    a.object->fun("SyncPose", script::ARGS());
    playAs(b, 1);
    ASSERT_FALSE(b.object->IsPoseOwner());
    b.object->fun("SyncPose", script::ARGS());
    ASSERT_TRUE(until([&] { return b.physics->pos == D3DXVECTOR3(8.5f, 2.0f, -3.25f); }))
        << "the server passes A's position on to B";
    EXPECT_EQ(sentFrom(a.connection), 1u);
    EXPECT_EQ(sentFrom(b.connection), 0u);
    for (const testserver::Received& got : server->ReceivedCalls())
        if (got.id == uint32_t(script::idOf("SyncPose")))
        {
            EXPECT_EQ(got.target, "stone") << "sent for the object's body";
            ObjExPose pose;
            ASSERT_TRUE(ObjExPose::Read(got.data.data(), got.data.size(), &pose));
            EXPECT_EQ(pose.pos[0], 8.5f);
            EXPECT_EQ(pose.pos[2], -3.25f);
        }

    // Script text from the game connection runs on the body.
    server->Send(b.connection, "stoneobj", "NetScriptFun", std::string("ran = 5;\0", 9));
    ASSERT_TRUE(until(
        [&]
        {
            VREF v = b.body->getVar("ran");
            return v && v->to_long() == 5;
        }));
}
} // namespace
