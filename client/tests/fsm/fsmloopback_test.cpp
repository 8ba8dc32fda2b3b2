// The state machine against the loopback test game server: the server
// sends each of the machine's eight orders cut short and whole to the
// character's machine, and reads back the "M0" report and the skill report
// the machine sends.
#include <cmath>
#include <string>

#include "fsmfixture.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "loopbacktree.h"
#include "posbody.h"

namespace
{
namespace order = testserver::fsm;

// The character's sender: its peer path goes to the server too, so that
// the server sees the sync records.
struct LoopSender : MsgSendInterface
{
    Item* character = nullptr;
    uint16_t serial = 0x200;
    bool SendToPeers(const char* name, xmem* buffer) override
    {
        character->tos(name, buffer->getBuf(), int(buffer->getSize()), 0);
        return true;
    }
    // Post-increment, so the first number handed out is 0x200 itself, the sequence the report test
    // expects in its first "M0" record.
    uint16_t NextSerial() override { return serial++; }
};

class FsmLoopback : public loopbacktree::LoopbackTree
{
protected:
    static void SetUpTestSuite()
    {
        fsmfixture::dataFolder();
        LoopbackTree::SetUpTestSuite();
        postest::registerClasses();
        // The class registry can outlive one suite, so Item is registered here only when nothing
        // before has done so.
        if (!script::ScrivoObject::hasClass("Item"))
            script::ScrivoObject::addClass("Item", new Item());
    }
    void SetUp() override
    {
        LoopbackTree::SetUp();
        startServer();
        ASSERT_TRUE(server->Start());
        // The connection must be up before the tests send orders, so the next line runs frames
        // until the socket reports it.
        room->lml(("io = new CGameSocket;\nio.open(\"" + address() + "\");").c_str());
        ASSERT_TRUE(until([&] { return room->getIo() && room->getIo()->isConnected(); }));
        // The names matter: "FSM" is the target order() addresses, and the script below finds the
        // body and position manager by theirs.
        room->lml("<PosTestChar name=\"hero\"><PosTestBody name=\"PhyBody\"/><KsPosmgr name=\"POSMGR\"/>"
                  "<KSFSM name=\"FSM\"/></PosTestChar>");
        hero = room->find("hero", 0);
        ASSERT_NE(hero, nullptr);
        // The hero acts as its own EffMgr, and CreateEff folds both arguments into one number a
        // test can read back: 12 and 3 give 12 * 100 + 3 = 1203.
        hero->lml("var created = 0;\nvar EffMgr = this;\nvoid CreateEff(a, b) { created = a * 100 + b; }\n"
                  "var f = find(\"FSM\");\nf.SETBODYID(1);\nf.SETPOSMGR(find(\"POSMGR\"));\n"
                  "find(\"POSMGR\").setphysics(find(\"PhyBody\"));\n");
        fsm = dynamic_cast<KsFsm*>(hero->find("FSM", 0));
        body = dynamic_cast<postest::PosTestBody*>(hero->find("PhyBody", 0));
        ASSERT_TRUE(fsm && body);
        sender.character = hero;
        fsm->SetMsgSender(&sender);
    }
    // Sends the order to the machine and lets the frames deliver it.
    void order(const std::string& name, const std::string& payload)
    {
        server->Send(0, "FSM", name, payload);
        // A fixed number of frames rather than a wait on a condition, because a refused order
        // leaves nothing to wait for.
        frames(15);
    }

    Item* hero = nullptr;
    KsFsm* fsm = nullptr;
    postest::PosTestBody* body = nullptr;
    LoopSender sender;
};
} // namespace

TEST_F(FsmLoopback, OrdersCutShortChangeNothingAndWholeOnesArrive)
{
    // Cut short: every field order one byte short; nothing changes.
    fsm->SkillKeys() = {5};
    // The call finds the fixture's method, while order:: finds the namespace alias, since lookup
    // before :: ignores functions.
    order("_SetTriggerTmP", order::Short(order::TriggerTime(1500, 2, 5, 0), 15));
    order("_stocAwaitState", order::Short(order::AwaitState(93), 3));
    order("_stocCreateEff", order::Short(order::CreateEff(12, 3), 7));
    order("_StartEmiiterAtk", order::Short(order::StartEmitterAtk(1, 2), 7));
    order("_stocAIEvent", order::Short(order::AIEvent(1, "x"), 3));
    order("tocFaceToSO", "");
    order("_stocSetSkillState", "");
    EXPECT_EQ(fsm->Trigger().interval, 0);
    EXPECT_EQ(fsm->AwaitState(), 1);
    EXPECT_EQ(hero->lml("created;")->to_long(), 0);
    // The key put in at the start is still there, so the later empty list can be credited to
    // _stocClearKeyList.
    EXPECT_EQ(fsm->SkillKeys().size(), 1u);

    // Whole.
    order("_SetTriggerTmP", order::TriggerTime(1500, 2, 5, 0));
    order("_stocAwaitState", order::AwaitState(93));
    order("_stocCreateEff", order::CreateEff(12, 3));
    order("tocFaceToSO", order::FaceTo(21));
    order("_stocClearKeyList", "");
    EXPECT_EQ(fsm->Trigger().interval, 1500);
    EXPECT_EQ(fsm->Trigger().step, 2);
    EXPECT_EQ(fsm->Trigger().limit, 5);
    EXPECT_EQ(fsm->Trigger().start, 0);
    EXPECT_EQ(fsm->AwaitState(), 93);
    EXPECT_EQ(hero->lml("created;")->to_long(), 1203);
    // The sign counts: +pi is the same heading but would fail here. The tolerance absorbs float
    // rounding.
    EXPECT_NEAR(body->yaw, -3.14159265f, 1e-4);
    EXPECT_TRUE(fsm->SkillKeys().empty());
}

TEST_F(FsmLoopback, TheServerReadsTheStateAndSkillReports)
{
    // These coordinates are exact in binary floating point, so they can be compared with plain
    // equality after the round trip.
    body->pos = D3DXVECTOR3(4.5f, 0.5f, -8.0f);
    hero->lml("find(\"POSMGR\").npcnetrot(45);\n");
    // The last entered state has to differ from the 1 reported next, as a repeat is not sent; the
    // end of this test shows that case.
    fsm->SetLastEntered(5);
    fsm->SendSserverState(1);
    fsm->SkillKeys() = {55, 66};
    fsm->SetSkillGroup(3);
    fsm->SendSkillState(7);
    // Both reports must have arrived before last() is dereferenced below.
    ASSERT_TRUE(until([&] { return last("M0") && last("_SendSkillState"); }));

    auto m0 = order::ReadSyncRecord(last("M0")->data);
    ASSERT_TRUE(m0) << last("M0")->data.size();
    EXPECT_EQ(m0->sequence, 0x200);
    EXPECT_EQ(m0->index, 1);
    EXPECT_EQ(m0->x, 4.5f);
    EXPECT_EQ(m0->y, 0.5f);
    EXPECT_EQ(m0->z, -8.0f);
    EXPECT_EQ(m0->yaw, 45.0f);
    EXPECT_FALSE(m0->npc);

    auto skill = order::ReadSkillReport(last("_SendSkillState")->data);
    ASSERT_TRUE(skill);
    EXPECT_EQ(skill->index, 7);
    EXPECT_EQ(skill->key, 55);
    EXPECT_EQ(skill->group, 3);
    // Sending used up the front key, 55, and left the rest queued.
    EXPECT_EQ(fsm->SkillKeys(), std::vector<int32_t>{66});

    // A repeated stand-by sends nothing more.
    fsm->SetLastEntered(1);
    fsm->SendSserverState(1);
    // Gives an unwanted second record time to reach the server before the count is taken.
    frames(20);
    EXPECT_EQ(server->CountOf("M0"), 1u);
}
