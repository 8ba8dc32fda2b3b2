// The buff manager against the loopback test game server: the server sends
// the buff messages to a "CDBuffMgr" under a character and reads back the
// "_GetInitBuf" its SelfSet sends.
#include <string>

#include "bufffixture.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"

namespace
{
namespace order = testserver::buff;

// The messages cross a socket here: the server sends them to the connection that room's io holds,
// and they end in the manager under hero. The effects are then read back from script variables on
// screen and hero and from the role's row.
class BuffLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(bufftables::define());
        LoopbackTree::SetUpTestSuite();
        // Classes stay registered from one suite to the next, so the name is added only if it is
        // not there yet; the Item tag in SetUp needs it.
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        screen->lml(bufffixture::kScreenScript);
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        // The tests send at once, so setup must not go on before the connection stands. A failed
        // ASSERT here also keeps the test body from running.
        ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
        room->lml("<Item name=\"hero\"><CDBuffMgr name=\"buff\"/></Item>");
        hero = room->find("hero", 0);
        ASSERT_NE(hero, nullptr);
        hero->lml(bufffixture::kHeroScript);
        // Binds the list to role 21, the same key that stored() opens.
        hero->lml("buff.SETBODYID(21);");
        buffs = dynamic_cast<CGameBuffMgr*>(hero->find("buff", 0));
        ASSERT_NE(buffs, nullptr);
    }
    void TearDown() override
    {
        buffs = nullptr;
        hero = nullptr;
        LoopbackTree::TearDown();
    }
    void order(const std::string& name, const std::string& payload)
    {
        // A fixed number of frames passes instead of a wait for some result, because a refused
        // message leaves nothing to wait for.
        server->Send(0, "buff", name, payload);
        frames(15);
    }
    std::string var(Item* where, const char* name)
    {
        VREF v = where->lml((std::string(name) + ";").c_str());
        return v ? std::string(v->to_string().str()) : std::string();
    }
    // The role's GBuff bytes as the row holds them.
    std::string stored()
    {
        const int32_t role = 21;
        TBDATA::CDBRow row(bufftables::kServerDb, "rolesvp", 0, &role, 0);
        uint16_t length = 0;
        const char* bytes = row.GetBinary(2, &length);
        // The bytes are copied because row ends with this call; a column without bytes reads as an
        // empty string.
        return bytes ? std::string(bytes, length) : std::string();
    }

    Item* hero = nullptr;
    script::VREFT<CGameBuffMgr> buffs;
};
} // namespace

TEST_F(BuffLoopback, TheServersBuffMessagesReachTheRoleRow)
{
    // Each cut one byte short first: nothing changes.
    order("_SetBuff", order::SetBuff(101, 20, 2, 150, 100).substr(0, 12));
    order("_ModifyBuffTNMul", order::ModifyBuffTNMul(101, 2, 3).substr(0, 11));
    // One count byte and two ids of 4 bytes make 9, so 8 bytes cut into the second id. The intact
    // first id must not be set either.
    order("_DBuffInit", order::DBuffInit({102, 103}, {}).substr(0, 8));
    order("Skill_Use", order::BuffId(300).substr(0, 3));
    order("_SpBuf", order::SpBuf({{500, 1, 1, {}}}).substr(0, 20));
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(var(screen.get(), "adds"), "");
    EXPECT_EQ(var(hero, "used"), "0");
    EXPECT_TRUE(buffs->Overrides().empty());

    order("_SetBuff", order::SetBuff(101, 20, 2, 150, 100));
    order("_ModifyBuffTNMul", order::ModifyBuffTNMul(101, 2, 3));
    // The 20 seconds are stored as 20000, the count 2 is kept because 101 is of type 3, and the 7
    // comes from column 3 of its buffer row.
    EXPECT_EQ(stored(), order::Record(101, 3, 20000, 2, 7, 150, 100));
    EXPECT_EQ(var(hero, "touched"), "1");
    EXPECT_EQ(var(screen.get(), "adds"), "101:21:20:2;");

    order("Buff_Del", order::BuffId(101));
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(var(hero, "removed"), "1");
    EXPECT_EQ(var(hero, "listedAtRemoval"), "1");
    EXPECT_EQ(var(screen.get(), "dels"), "101:21;");
    EXPECT_TRUE(buffs->Overrides().empty()) << "the removed buff took its override";

    const std::string init = order::DBuffInit({102, 103}, {{104, 30}, {101, 5}});
    // One count byte, two ids of 4 bytes and two pairs of 8 bytes: 1 + 8 + 16 = 25.
    ASSERT_EQ(init.size(), 25u);
    order("_DBuffInit", init);
    EXPECT_EQ(stored(), order::Record(102, 1, 0, 0, 9, 100, 100) + order::Record(103, 2, 0, 0, 11, 100, 100) +
                            order::Record(104, 0, 30000, 0, 13, 100, 100) +
                            order::Record(101, 3, 5000, 0, 7, 100, 100));
    // 101 was removed above, so the init adds it as a new buff and its install script runs a
    // second time.
    EXPECT_EQ(var(hero, "touched"), "2");

    order("Skill_Use", order::BuffId(300));
    EXPECT_EQ(var(hero, "used"), "1");
    EXPECT_EQ(var(hero, "skills"), "300;");

    order::SkillPoints points{500, 90002, 7, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8}};
    order("_SpBuf", order::SpBuf({points}));
    const int32_t spid = 500;
    TBDATA::CDBRow row(bufftables::kGameUiDb, "skillpt", 0, &spid, 0);
    for (int column = 1; column <= 12; ++column)
        EXPECT_EQ(row.GetInt(column), points.values[column - 1]) << column;
    EXPECT_EQ(row.GetInt(13), 7);
    EXPECT_EQ(row.GetInt(14), 90002);
}

TEST_F(BuffLoopback, SelfSetSendsTheHashOfTheList)
{
    hero->lml("buff.SelfSet();");
    ASSERT_TRUE(until([&] { return server->CountOf("_GetInitBuf") == 1; }));
    EXPECT_EQ(order::ReadGetInitBuf(last("_GetInitBuf")->data), 0u);
    EXPECT_EQ(last("_GetInitBuf")->target, "hero");

    order("_SetBuff", order::SetBuff(102, 20, 2, 150, 100));
    order("_SetBuff", order::SetBuff(104, 9, 0, 100, 100));
    // The counter is cumulative, so only its growth across the second SelfSet is compared: 11
    // characters of the name plus 4 make 15.
    const uint64_t before = CGameStatic::FlowStatCount(0);
    hero->lml("buff.SelfSet();");
    ASSERT_TRUE(until([&] { return server->CountOf("_GetInitBuf") == 2; }));
    EXPECT_EQ(order::ReadGetInitBuf(last("_GetInitBuf")->data), order::ListHash(stored()));
    EXPECT_EQ(CGameStatic::FlowStatCount(0) - before, std::string("_GetInitBuf").size() + 4);
}
