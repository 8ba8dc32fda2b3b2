// The position manager driven through the real runtime: a page builds a
// character with its physics body and position manager, a script binds and
// plans them, and the frames of the tree move the body; and the pose
// messages of a character connected to the loopback test game server
// arrive there byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamestatic/gamestatic.h"
#include "loopbacktree.h"
#include "posbody.h"

namespace
{
std::string half(float v)
{
    const uint16_t h = CGameStatic::FloatToHalf(v);
    return std::string{char(h & 0xff), char(h >> 8)};
}
std::string f32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return std::string{char(bits), char(bits >> 8), char(bits >> 16), char(bits >> 24)};
}

class PosmgrRuntimeTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        postest::registerClasses();
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void TearDown() override
    {
        CGameStatic::SetGameSocket(nullptr);
        LoopbackTree::TearDown();
    }
    // The character of the page: five parts, then the body and the
    // position manager, which moves itself to child 5 when named.
    postest::PosTestChar* buildCharacter()
    {
        room->lml(
            "<PosTestChar name=\"hero\"><Item name=\"p0\"/><Item name=\"p1\"/><PosTestBody name=\"PhyBody\"/>"
            "<Item name=\"p2\"/><Item name=\"p3\"/><Item name=\"p4\"/><KsPosmgr "
            "name=\"POSMGR\"/></PosTestChar>");
        return dynamic_cast<postest::PosTestChar*>(room->find("hero", 0));
    }
};
} // namespace

TEST_F(PosmgrRuntimeTest, APageCharacterMovesItsBodyByThePlannedLengthAndTurn)
{
    postest::PosTestChar* hero = buildCharacter();
    ASSERT_NE(hero, nullptr);
    auto* pm = dynamic_cast<KsPosmgr*>(hero->getObjectOfValue("POSMGR"));
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ((*hero)[5], pm);
    auto* body = dynamic_cast<postest::PosTestBody*>(hero->find("PhyBody", 0));
    ASSERT_NE(body, nullptr);

    room->lml("var hero = find(\"hero\");\n"
              "var pm = hero.POSMGR;\n"
              "pm.setphysics(hero.find(\"PhyBody\"));\n"
              "pm.SetMsgSender(hero);\n"
              "pm.setplanoff(0, 1000, 10, 90);\n"
              "pm.setangoff(0, 0);\n"
              "pm.setangoff(1000, 1.5);\n"
              "pm.SelfUpdate(1);\n");
    ASSERT_EQ(pm->Physics(), body->Physics());
    EXPECT_EQ(pm->Sender(), static_cast<MsgSendInterface*>(hero));
    harness->frames(40, 33);
    // Every step the body was given, and every turn.
    double length = 0, turn = 0;
    int steps = 0;
    for (const std::string& call : body->calls)
    {
        float x, y, z, a;
        if (std::sscanf(call.c_str(), "SetStep %f,%f,%f", &x, &y, &z) == 3)
        {
            length += std::sqrt(double(x) * x + double(z) * z);
            ++steps;
        }
        else if (std::sscanf(call.c_str(), "SetAngStep %f", &a) == 1)
            turn += a;
    }
    EXPECT_GT(steps, 30);
    EXPECT_NEAR(length, 10.0, 1e-2);
    EXPECT_NEAR(turn, 1.5, 1e-3);
    EXPECT_NEAR(body->yaw, 1.5f, 1e-4);
    // The script's own view of the body.
    EXPECT_EQ(room->lml("hero.find(\"PhyBody\").steps;")->to_long(), body->steps);
}

TEST_F(PosmgrRuntimeTest, PoseMessagesReachTheTestServerByteForByte)
{
    startServer();
    ASSERT_TRUE(server->Start());
    room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
    XIo* io = dynamic_cast<XIo*>(room->getObjectOfValue("io"));
    ASSERT_NE(io, nullptr);
    ASSERT_TRUE(untilConnected());

    postest::PosTestChar* hero = buildCharacter();
    ASSERT_NE(hero, nullptr);
    hero->viaTos = true;
    auto* pm = dynamic_cast<KsPosmgr*>(hero->getObjectOfValue("POSMGR"));
    auto* body = dynamic_cast<postest::PosTestBody*>(hero->find("PhyBody", 0));
    ASSERT_TRUE(pm && body);
    room->lml("var hero = find(\"hero\");\nhero.POSMGR.setphysics(hero.find(\"PhyBody\"));\n"
              "hero.POSMGR.SetMsgSender(hero);\n");

    body->pos = D3DXVECTOR3(3.5f, 0.25f, -12.0f);
    pm->RoteTo(150, 135);
    const D3DXVECTOR3 place(7.5f, -1.0f, 2048.0f);
    pm->SetPosAndSync(&place);
    body->yaw = 1.0f;
    pm->AiRote(0.5f);

    const bool arrived = until([&] { return server->CountOf("_tosSyncRotation") > 0; });
    std::string seen;
    for (const testserver::Received& r : server->ReceivedCalls())
        seen += r.function + "@" + r.target + " ";
    ASSERT_TRUE(arrived) << seen;
    std::optional<testserver::Received> m1 = last("M1");
    std::optional<testserver::Received> pos = last("_tosSyncPos");
    std::optional<testserver::Received> rot = last("_tosSyncRotation");
    ASSERT_TRUE(m1 && pos && rot);
    EXPECT_EQ(m1->target, "room");
    EXPECT_EQ(m1->data, half(3.5f) + half(0.25f) + half(-12.0f) + half(135) + half(150));
    EXPECT_EQ(pos->data, f32(7.5f) + f32(-1.0f) + f32(2048.0f) + std::string(1, '\0'));
    EXPECT_EQ(rot->data, half(1.5f * 180.0f / 3.14159265358979323846f));
}
