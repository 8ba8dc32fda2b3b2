// Game rules over the runtime's own transport on 127.0.0.1: the game time
// from the game connection's server clock, and one field of a role row sent
// as "SetNetDBRow" from one connection item to another, where the runtime
// extension (lumo2ex, loaded as the game loads it) stores it in the
// database.
#include <gtest/gtest.h>

#include <string>

#include "xio.h"
#include "gameservertables.h"
#include "item/xiotest.h"
#include "loopbacktree.h"
#include "qfxmodule.h"
#include "system.h"

namespace
{
class GameNetTest : public loopbacktree::LoopbackTree
{
protected:
    void TearDown() override
    {
        CGameStatic::SetGameSocket(nullptr);
        LoopbackTree::TearDown();
    }
};

TEST_F(GameNetTest, TheGameTimeIsTheServersClockOnceItIsKnown)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    XIo* io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
    ASSERT_NE(io, nullptr);
    CGameStatic::SetGameSocket(io);
    // Nothing has been exchanged yet: the server's clock reads 0 and this
    // machine's clock (the tree's fake clock here) is the game time.
    ASSERT_EQ(io->getCurrentTimeMillisOfServer(), 0);
    EXPECT_EQ(CGameStatic::GetGameTime(), System::currentTimeMillis());

    ASSERT_TRUE(until([&] { return io->getCurrentTimeMillisOfServer() != 0; }));
    const int64_t before = io->getCurrentTimeMillisOfServer();
    const int64_t time = CGameStatic::GetGameTime();
    const int64_t after = io->getCurrentTimeMillisOfServer();
    EXPECT_LE(before, time);
    EXPECT_LE(time, after);
    EXPECT_NE(time, System::currentTimeMillis()); // the server's clock runs elsewhere

    CGameStatic::SetGameSocket(nullptr);
    EXPECT_EQ(CGameStatic::GetGameTime(), System::currentTimeMillis());
}

// A listening connection item and a client connected to it, each side with
// an item named "rolebox": what the server's item sends through the accepted
// connection reaches the client's item of that name, and the client takes
// the database calls of the server it connected to.
class RowToPeerTest : public GameNetTest
{
protected:
    static void SetUpTestSuite()
    {
        GameNetTest::SetUpTestSuite();
        if (!script::ScrivoObject::hasClass("XioPeer"))
            script::ScrivoObject::addClass("XioPeer", new xiotest::Peer());
        // The database binding of connection items, as the start script
        // loads it.
        ASSERT_NE(LoadLibraryBesideProgram("lumo2ex.lpl"), nullptr);
    }
    void SetUp() override
    {
        GameNetTest::SetUp();
        gameservertables::defineTables();
        listener = new xiotest::Peer();
        listener->setParent(windowA.get(), nullptr);
        listener->open("tcps://127.0.0.1:0;class=XioPeer");
        ASSERT_TRUE(listener->isConnected());
        client = new xiotest::Peer();
        client->setParent(room.get(), nullptr);
        client->open(("tcp://127.0.0.1:" + std::to_string(listener->getListenPort())).c_str());
        ASSERT_TRUE(until([&] { return client->connects == 1 && accepted(); }));
        receiver = named(room.get());
        // The server's object of the role, bound to the connection as the
        // objects a peer has made are.
        sender = named(windowB.get());
        sender->setIo(accepted());
    }
    void TearDown() override
    {
        sender = receiver = nullptr;
        client->del();
        listener->del();
        client = listener = nullptr;
        GameNetTest::TearDown();
    }
    xiotest::Peer* accepted()
    {
        for (int i = 0; listener->getChild() && i < listener->getChild()->size(); ++i)
            if (auto* p = dynamic_cast<xiotest::Peer*>((*listener)[i]); p && !p->isDestroyed() && p->connects)
                return p;
        return nullptr;
    }
    static Item* named(Item* parent)
    {
        Item* item = new Item();
        item->setName("rolebox");
        item->setParent(parent, nullptr);
        return item;
    }

    script::VREFT<xiotest::Peer> listener, client;
    script::VREFT<Item> sender, receiver;
};

TEST_F(RowToPeerTest, OneFieldReachesThePeersDatabase)
{
    const int32_t roleId = 702;
    TBDATA::CDBRow row(CGameStatic::kServerDb, "rolessvp", 0, &roleId, 1);
    ASSERT_TRUE(row.IsValid());
    row.SetInt(7, 4242);
    row.SetInt(8, 17);
    EXPECT_EQ(CGameStatic::SendTbData(sender.get(), &row, "c7", 1), 0);
    // The peer shares this process's database: the fields are set back
    // here, so only the peer's storing of the message brings the value back.
    row.SetInt(7, 0);
    row.SetInt(8, 0);
    ASSERT_TRUE(until([&] { return row.GetInt(7) == 4242; }));
    EXPECT_EQ(row.GetInt(8), 0); // one field only

    // Another mode sends nothing: the field sent after it arrives alone.
    row.SetInt(8, 17);
    EXPECT_EQ(CGameStatic::SendTbData(sender.get(), &row, "c8", 3), 0);
    row.SetInt(8, 0);
    row.SetInt(9, 99);
    EXPECT_EQ(CGameStatic::SendTbData(sender.get(), &row, "c9", 1), 0);
    row.SetInt(9, 0);
    ASSERT_TRUE(until([&] { return row.GetInt(9) == 99; }));
    EXPECT_EQ(row.GetInt(8), 0);
}
} // namespace
