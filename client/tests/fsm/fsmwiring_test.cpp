// The state machine's wiring and plain script methods through the real
// runtime: a page character with its physics body, position manager, a
// climb checker and the machine, bound by a gml script ("SETBODYID",
// "SETPOSMGR", "SetMsgSender", "setSpeel") and driven by it; results that
// scripts cannot tell apart (CFUN_ERR from an unanswered call) are read at
// the member call itself.
#include <string>

#include "fsmfixture.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "k3vector.h"
#include "posbody.h"
#include "speelcheckinterface.h"

namespace
{
using fsmfixture::FsmTree;

// A climb checker that records what the machine asks of it.
class TestSpeel : public Item, public SpeelCheckInterface
{
public:
    VREF QueryInterface(const qfx_singlebyte::XString& name) override
    {
        if (std::string(static_cast<const char*>(name)) == "SpeelCheck")
            return VREF(this);
        return Item::QueryInterface(name);
    }
    void SetMapScene(MapScene*) override {}
    void ClearMapScene(MapScene*) override {}
    void SetAreaId(int) override {}
    void SetClimbTracking(bool on) override { log += on ? "track on;" : "track off;"; }
    int CheckSpeel(const K3Vector3& pos, float yawRad) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "check %.2f,%.2f,%.2f,%.4f;", pos.x, pos.y, pos.z, yawRad);
        log += text;
        return 4;
    }
    std::string log;
};

class FsmWiring : public FsmTree
{
protected:
    static void SetUpTestSuite()
    {
        FsmTree::SetUpTestSuite();
        postest::registerClasses();
    }
    void TearDown() override
    {
        ownbody::Set(0, nullptr);
        FsmTree::TearDown();
    }

    // The page character "hero" and its machine "FSM", bound by script.
    KsFsm* buildHero(const char* bindScript)
    {
        windowA->lml("<PosTestChar name=\"hero\"><PosTestBody name=\"PhyBody\"/><KsPosmgr name=\"POSMGR\"/>"
                     "<Item name=\"Action\"/><Item name=\"BodyMs\"/><KSFSM name=\"FSM\"/></PosTestChar>");
        hero = windowA->find("hero", 0);
        EXPECT_NE(hero, nullptr);
        if (!hero)
            return nullptr;
        speel = new TestSpeel();
        speel->setName("speel");
        speel->setParent(hero, nullptr);
        auto* fsm = dynamic_cast<KsFsm*>(hero->find("FSM", 0));
        EXPECT_NE(fsm, nullptr);
        hero->lml("var f = find(\"FSM\");\n");
        if (bindScript)
            hero->lml(bindScript);
        return fsm;
    }
    // A member call as the engine makes it, for its CFUN_OK / CFUN_ERR.
    static script::CFUNRESULT call(KsFsm* fsm, const char* name, const script::ARGS& args = script::ARGS())
    {
        script::CLALLFUNEXDATA extra(name, nullptr);
        return fsm->script_callfunc(script::idOf(name), args, &extra);
    }
    long number(const char* text) { return hero->lml(text)->to_long(); }

    Item* hero = nullptr;
    TestSpeel* speel = nullptr;
};

const char* kBind = "f.SETBODYID(1);\n"
                    "f.SETPOSMGR(find(\"POSMGR\"));\n"
                    "f.SetMsgSender(this);\n"
                    "f.setSpeel(find(\"speel\"));\n"
                    "find(\"POSMGR\").setphysics(find(\"PhyBody\"));\n";
} // namespace

TEST_F(FsmWiring, AScriptBindsTheRoleThePartsAndTheSender)
{
    KsFsm* fsm = buildHero(kBind);
    ASSERT_NE(fsm, nullptr);
    EXPECT_EQ(fsm->RoleId(), 1);
    EXPECT_EQ(fsm->Database(), "fsmrole.mdb");
    EXPECT_EQ(fsm->ActionItem(), hero->find("Action", 0));
    EXPECT_EQ(fsm->HitItem(), hero->find("BodyMs", 0));
    auto* pm = dynamic_cast<KsPosmgr*>(hero->find("POSMGR", 0));
    EXPECT_EQ(fsm->Posmgr(), static_cast<PosmgrInterface*>(pm));
    EXPECT_EQ(fsm->Sender(), static_cast<MsgSendInterface*>(dynamic_cast<postest::PosTestChar*>(hero)));
    EXPECT_EQ(fsm->ClimbChecker(), static_cast<SpeelCheckInterface*>(speel));
    // A script calls without its role record: the owner stays unset.
    EXPECT_EQ(fsm->UserOwner(), nullptr);

    // What is no item binds nothing; a missing argument is refused.
    hero->lml("f.SETPOSMGR(5);\nf.setSpeel(\"x\");\n");
    EXPECT_EQ(fsm->Posmgr(), static_cast<PosmgrInterface*>(pm));
    EXPECT_EQ(fsm->ClimbChecker(), nullptr);
    EXPECT_TRUE(call(fsm, "setiai").isError());
    EXPECT_TRUE(call(fsm, "name").isError());
    EXPECT_TRUE(call(fsm, "SETBODYID").isError());
    // A role without its rolescp row: refused and traced, the id kept.
    fsmfixture::clearTraces();
    EXPECT_TRUE(call(fsm, "SETBODYID", script::ARGS(99L)).isError());
    EXPECT_EQ(fsm->RoleId(), 99);
    EXPECT_EQ(fsmfixture::tracesWith("ROLEDT中没有[99]记录").size(), 1u);
}

TEST_F(FsmWiring, SetBodyIdWithTwoArgumentsLeavesTheOwnerUnsetSoSetgIsRefused)
{
    KsFsm* fsm = buildHero(kBind);
    ASSERT_NE(fsm, nullptr);
    ShareDt record;
    script::CLALLFUNEXDATA extra("SETBODYID", nullptr, &record);
    EXPECT_FALSE(fsm->script_callfunc(script::idOf("SETBODYID"), script::ARGS(1L), &extra).isError());
    EXPECT_EQ(fsm->UserOwner(), &record);
    EXPECT_FALSE(fsm->script_callfunc(script::idOf("SETBODYID"), script::ARGS(1L, 5L), &extra).isError());
    EXPECT_EQ(fsm->UserOwner(), nullptr);
    EXPECT_TRUE(call(fsm, "setg", script::ARGS(1L)).isError());
}

TEST_F(FsmWiring, QueriesAndRunnersAnswerAsTheMachineStands)
{
    KsFsm* fsm = buildHero(nullptr);
    ASSERT_NE(fsm, nullptr);
    // Before any state: no duration, no progress bar.
    EXPECT_EQ(number("f.GetCurStateTm();"), -1);
    EXPECT_EQ(number("f.GetCurState();"), 0);
    EXPECT_TRUE(call(fsm, "ShowProgressBar").isError());
    // Binding enters the first state (1, of 1000 ms).
    hero->lml(kBind);
    EXPECT_EQ(number("f.GetCurStateTm();"), 1000);
    EXPECT_EQ(number("f.GetCurState();"), 1);
    hero->lml("var bar = 0;\nvoid ShowProgressBar(v) { bar = v; }\n");
    EXPECT_FALSE(call(fsm, "ShowProgressBar").isError());
    EXPECT_EQ(number("bar;"), 1000);
    // The gathering stand-by picks the second value.
    EXPECT_EQ(number("f.JudgeAimState(3, 7);"), 3);
    fsm->SetAwaitState(93);
    EXPECT_EQ(number("f.JudgeAimState(3, 7);"), 7);
    EXPECT_TRUE(call(fsm, "JudgeAimState", script::ARGS(3L)).isError());

    // The skill check runs the skill and still answers CFUN_ERR.
    Item* skills = item(hero, "skillpoint", "var used = 0;\nvoid UseSkill(id, t) { used = id; }\n");
    script::ARGS skillArgs(12L);
    skillArgs.add("fire");
    EXPECT_TRUE(call(fsm, "CheckSkill", skillArgs).isError());
    EXPECT_EQ(skills->lml("used;")->to_long(), 12);

    // The climb checker: tracking and the check where the body stands.
    auto* body = dynamic_cast<postest::PosTestBody*>(hero->find("PhyBody", 0));
    ASSERT_NE(body, nullptr);
    body->pos = D3DXVECTOR3(1, 2, 3);
    hero->lml("find(\"POSMGR\").npcnetrot(90);\n");
    EXPECT_EQ(number("f.CheckSpeel();"), 4);
    hero->lml("f.CheckSpeelHei(1);\nf.CheckSpeelHei(0);\n");
    EXPECT_EQ(speel->log, "check 1.00,2.00,3.00,1.5708;track on;track off;");

    // Plain setters.
    hero->lml("f.SetStatePrint(0);\nf.SetPrcPrint(3);\nf.SetSlowdownMulti(0.5);\nf.SetStakeout(1);\n");
    EXPECT_EQ(fsm->StatePrint(), 0);
    EXPECT_EQ(fsm->PrcPrint(), 3);
    EXPECT_FLOAT_EQ(fsm->SlowDownBias(), 0.5f);
    EXPECT_TRUE(fsm->Stakeout());
    // A script text runs on the machine.
    hero->lml("f.RunScp(\"var ran = 5;\");\n");
    EXPECT_EQ(fsm->lml("ran;")->to_long(), 5);
}

TEST_F(FsmWiring, WindowCallRunsOnlyForThePlayersOwnCharacter)
{
    KsFsm* fsm = buildHero(kBind);
    ASSERT_NE(fsm, nullptr);
    windowA->lml("var winCalls = 0;\nvoid WinFn() { winCalls = winCalls + 1; }\n");
    ownbody::Set(2, nullptr);
    EXPECT_TRUE(call(fsm, "windowCall", script::ARGS("WinFn")).isError());
    EXPECT_EQ(windowA->lml("winCalls;")->to_long(), 0);
    ownbody::Set(1, hero);
    EXPECT_FALSE(call(fsm, "windowCall", script::ARGS("WinFn")).isError());
    EXPECT_EQ(windowA->lml("winCalls;")->to_long(), 1);
}

TEST_F(FsmWiring, NamePublishesTheMachineAndUnknownNamesReachTheItem)
{
    KsFsm* fsm = buildHero(kBind);
    ASSERT_NE(fsm, nullptr);
    hero->lml("f.name(\"FSM2\");\n");
    EXPECT_EQ(std::string(fsm->getName()), "FSM2");
    EXPECT_EQ((*hero)[2], fsm);
    EXPECT_EQ(hero->getObjectOfValue("FSM2"), fsm);
    // Neither of the machine's tables knows "setname": the item's own does.
    hero->lml("f.setname(\"FSM3\");\n");
    EXPECT_EQ(std::string(fsm->getName()), "FSM3");
    EXPECT_EQ(call(fsm, "NoSuchMethodAnywhere").state(), script::CFUNRESULT::NORUN);
}

TEST_F(FsmWiring, TheAIAndStateBreakMethodsForwardWhenTheirPartnersAreThere)
{
    KsFsm* fsm = buildHero(kBind);
    ASSERT_NE(fsm, nullptr);
    // No AI bound: nothing happens and the calls succeed.
    EXPECT_FALSE(call(fsm, "AISwitch", script::ARGS(1L)).isError());
    EXPECT_FALSE(call(fsm, "AutoPlay", script::ARGS(2L)).isError());
    hero->lml("var broke = \"\";\nvoid PrcStateBreak(v, i) { broke = broke + v + \",\" + i; }\n");
    fsm->SetUserValue(8);
    hero->lml("f.StateBreakPrc(4);\n");
    EXPECT_EQ(std::string(hero->lml("broke;")->to_string().str()), "8,4");
    windowA->lml("var exited = -1;\nvoid ExitAct(i) { exited = i; }\n");
    hero->lml("f.ExitAct();\n");
    EXPECT_EQ(windowA->lml("exited;")->to_long(), fsm->CurIndex());
    EXPECT_EQ(fsm->CurIndex(), 1);
}
