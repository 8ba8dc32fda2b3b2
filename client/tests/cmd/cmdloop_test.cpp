// End to end on loopback: client A's recorder follows a walk with a turn
// and a social action of its character "hero"; the test game server relays
// the "UserCmd" messages to client B, whose command player "hero" plays
// them on B's light character. B's character passes through A's turn point
// within the half floats' precision and plays the social action.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cmdtables.h"
#include "game/user/cmd/cmdgen.h"
#include "gamelib/fsm/nfsm.h"
#include "loopbacktree.h"
#include "posbody.h"
#include "simfsm/simfsmdoubles.h"

namespace
{
using namespace cmdtables;

class CmdLoopTest : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        LoopbackTree::SetUpTestSuite();
        script::ScrivoObject::addClass("Item", new Item());
        postest::registerClasses();
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        defineTables();
        int32_t key = kRole;
        role = std::make_unique<TBDATA::CDBRow>(CGameStatic::kServerDb, "rolescp", 0, &key, 1);
        ASSERT_TRUE(role->SetString(6, kStateDb));
        ASSERT_TRUE(role->SetInt(9, 3));
        ASSERT_TRUE(role->SetInt(16, 0));
        startServer();
        ASSERT_TRUE(server->Start());
        // B stands in a room of its own, so that "hero" names its player.
        roomB = new Item();
        roomB->setName("roomB");
        roomB->setGroup(1);
        roomB->setParent(windowB.get(), nullptr);
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ioA = dynamic_cast<Item*>(room->getObjectOfValue("io"));
        ASSERT_NE(ioA, nullptr);
        ASSERT_TRUE(until([&] { return dynamic_cast<XIo*>(ioA)->isConnected(); }));
        roomB->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ioB = dynamic_cast<Item*>(roomB->getObjectOfValue("io"));
        ASSERT_NE(ioB, nullptr);
        ASSERT_TRUE(until([&] { return dynamic_cast<XIo*>(ioB)->isConnected(); }));

        ioA->lml("hero = new Item { name = \"hero\"; phy = new PosTestBody { name = \"PhyBody\"; }; "
                 "gen = new KsCmdGen { name = \"CmdGen\"; }; };\nhero.gen.SetPlugPhys(hero.phy);");
        Item* hero = dynamic_cast<Item*>(ioA->getObjectOfValue("hero"));
        ASSERT_NE(hero, nullptr);
        body = dynamic_cast<postest::PosTestBody*>(hero->getObjectOfValue("phy"));
        gen = dynamic_cast<CCmdGen*>(hero->getObjectOfValue("gen"));
        ASSERT_NE(gen, nullptr);

        ioB->lml("rival = new Item;");
        rival = dynamic_cast<Item*>(ioB->getObjectOfValue("rival"));
        ASSERT_NE(rival, nullptr);
        rival->lml("var mapType = 1;\nfunction GetMapType() { return mapType; }\n");
        action = new SimTestAction();
        action->setName("Action");
        action->setParent(rival, nullptr);
        fsm = new NFsm();
        fsm->setParent(rival, nullptr);
        ASSERT_FALSE(fsm->fun("SETBODYID", script::ARGS(long(kRole))).isError());
        action->set_Pos(K3Vector3(0, 0, 0));
        rival->setVar("machine", fsm.get());
        rival->lml("player = new KsCmdPlayer { name = \"hero\"; };\nplayer.SetPlugNfsm(machine);");
        player = dynamic_cast<CCmdPlayer*>(rival->getObjectOfValue("player"));
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        if (rival)
            rival->_tidyVar();
        player = nullptr;
        action = nullptr;
        fsm = nullptr;
        gen = nullptr;
        roomB = nullptr;
        role.reset();
        LoopbackTree::TearDown();
    }
    // A frame of the whole tree, the clock ms later.
    void tick(uint64_t ms)
    {
        harness->advance(ms);
        harness->frame();
        ctr.pump();
    }

    Item* ioA = nullptr;
    Item* ioB = nullptr;
    Item* rival = nullptr;
    postest::PosTestBody* body = nullptr;
    script::VREFT<Item> roomB;
    script::VREFT<CCmdGen> gen;
    script::VREFT<SimTestAction> action;
    script::VREFT<NFsm> fsm;
    script::VREFT<CCmdPlayer> player;
    std::unique_ptr<TBDATA::CDBRow> role;
};

TEST_F(CmdLoopTest, BWalksThroughATurnAndPlaysTheAction)
{
    const float deg = float(M_PI) / 180;
    body->pos = D3DXVECTOR3(0, 0, 0);
    gen->StartCmdMove(false);
    // 4 units along x, then 4 at 30 degrees, at 3.84 units a second.
    float x = 0, z = 0;
    const float stepLen = NFsm::kMoveSpeed * 50;
    for (int i = 1; i <= 40; ++i)
    {
        const float a = i * stepLen > 4.0f ? 30 * deg : 0;
        x += stepLen * std::cos(a);
        z += stepLen * std::sin(a);
        body->pos = D3DXVECTOR3(x, 0, z);
        tick(50);
    }
    gen->StartCmdSocialAction(true, kLongState);
    gen->StartCmdStandby(true);
    tick(50);
    // B's character: its positions while the commands play.
    std::vector<K3Vector3> path;
    bool acted = false;
    ASSERT_TRUE(until(
        [&]
        {
            harness->advance(20);
            path.push_back(action->get_Pos());
            acted = acted || fsm->GetCurState() == kLongState;
            return acted;
        },
        60000));
    // A's turn point: where the new direction was first seen.
    float turnX = 0;
    for (int i = 1; i * stepLen <= 4.0f; ++i)
        turnX += stepLen;
    const K3Vector3 turn(turnX + stepLen * std::cos(30 * deg), 0, stepLen * std::sin(30 * deg));
    float nearest = 1e9f;
    for (const K3Vector3& p : path)
        nearest = std::min(nearest, std::hypot(p.x - turn.x, p.z - turn.z));
    // Halves near 4 are 1/256 apart; B's own steps are 0.08 long.
    EXPECT_LT(nearest, 0.1f) << "B passes through the turn";
    const K3Vector3 end = action->get_Pos();
    EXPECT_NEAR(end.x, x, 0.1f);
    EXPECT_NEAR(end.z, z, 0.1f);
}
} // namespace
