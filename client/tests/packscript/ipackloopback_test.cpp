// The item package's messages on loopback: with the player's character under
// a group bound to a connection, "use" and "SetDisplayConfig" reach the test
// game server, and the network flow counter grows by what was sent.
#include <string>

#include "game/user/ksself.h"
#include "gamelib/business/tools/ipack.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "packworld.h"

namespace
{
class IPackLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        packworld::root();
        LoopbackTree::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
        ASSERT_NE(io, nullptr);
        ASSERT_TRUE(until([&] { return io->isConnected(); }));
        room->lml("p = new IPack;");
        pack = dynamic_cast<IPack*>(room->getObjectOfValue("p"));
        ASSERT_NE(pack, nullptr);
    }
    void TearDown() override
    {
        if (self && !self->isDestroyed())
            self->del();
        self = nullptr;
        frames(2);
        hero = nullptr;
        pack = nullptr;
        LoopbackTree::TearDown();
    }
    // The player's character, in a group item bound to the connection.
    void makeSelf()
    {
        hero = new Item();
        hero->setName("hero");
        hero->setParent(room.get(), nullptr);
        hero->setIo(io);
        self = new ksSelf();
        self->setName("self");
        self->setParent(hero.get(), nullptr);
        frames(2);
        ASSERT_EQ(ksSelf::s_pSelf, self.get());
    }
    uint64_t flow() const { return CGameStatic::FlowStatCount(0); }

    XIo* io = nullptr;
    script::VREFT<IPack> pack;
    script::VREFT<Item> hero;
    script::VREFT<ksSelf> self;
};

TEST_F(IPackLoopback, UseSendsTheValueAndCountsItEvenWithoutACharacter)
{
    // No character: nothing is sent, the flow still counts.
    uint64_t before = flow();
    room->lml("p.use(7);");
    EXPECT_EQ(flow() - before, std::string("UseGoods").size() + 4);
    frames(10);
    EXPECT_EQ(server->CountOf("UseGoods"), 0u);

    makeSelf();
    before = flow();
    VREF answer = room->lml("return p.use(-2);");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->to_long(), -2);
    ASSERT_TRUE(until([&] { return server->CountOf("UseGoods") == 1; }));
    EXPECT_EQ(last("UseGoods")->data, std::string("\xFE\xFF\xFF\xFF", 4));
    EXPECT_EQ(last("UseGoods")->target, "hero");
    EXPECT_EQ(flow() - before, std::string("UseGoods").size() + 4);
}

TEST_F(IPackLoopback, DisplaySettingsAreSentOnlyWhenTheByteChanges)
{
    makeSelf();
    // Role 9's byte is 11: both settings on.
    uint64_t before = flow();
    room->lml("p.SetDisplayConfig(9, 0, 1); p.SetDisplayConfig(9, 1, 1); p.SetDisplayConfig(9, 3, 0);");
    frames(10);
    EXPECT_EQ(server->CountOf("_SetDisCfg"), 0u);
    EXPECT_EQ(flow(), before);

    room->lml("p.SetDisplayConfig(9, 1, 0);");
    ASSERT_TRUE(until([&] { return server->CountOf("_SetDisCfg") == 1; }));
    EXPECT_EQ(last("_SetDisCfg")->data, std::string("\x01\x01", 2));
    EXPECT_EQ(flow() - before, std::string("_SetDisCfg").size() + 2);
    room->lml("p.SetDisplayConfig(10, 0, 1);");
    ASSERT_TRUE(until([&] { return server->CountOf("_SetDisCfg") == 2; }));
    EXPECT_EQ(last("_SetDisCfg")->data, std::string("\x01\x00", 2));
    // The server owns the row: the client has not written it.
    EXPECT_EQ(packworld::row(packworld::kServerDb, "rolesvp", 9).GetByte(33), 11);
}

TEST_F(IPackLoopback, WithoutACharacterADisplayChangeIsNeitherSentNorCounted)
{
    const uint64_t before = flow();
    room->lml("p.SetDisplayConfig(9, 1, 0);");
    frames(10);
    EXPECT_EQ(server->CountOf("_SetDisCfg"), 0u);
    EXPECT_EQ(flow(), before);
}
} // namespace
