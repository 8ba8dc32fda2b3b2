// Using a skill: the use check's refusals and their tips, the hand-over to
// the own body's state machine, the use sent to the server at once or at
// ExecSkill, and the cooldowns on the own body's clock.
#include "skillfixture.h"

namespace
{
using skillfixture::binaryOf;
using skillfixture::le32;
using skillfixture::record;

constexpr long kSkill1 = 700101; // 10 s, kind 1
constexpr long kSkill2 = 700201; // 5 s, kind 0
constexpr long kSkill5 = 700502; // no cooldown, check script "allow;"

class SkillUse : public skillfixture::SkillTree
{
protected:
    void SetUp() override
    {
        SkillTree::SetUp();
        // Class 7 learned index 1 and 2 to level 1, index 5 to 2; class 9
        // learned index 1 to 1.
        bind(binaryOf(10, {record(7, 1, 0, 0, {1, 1, 0, 0, 2}), record(9, 2, 0, 0, {1})}));
    }
    void use(long code, const char* state = "3,4")
    {
        script::ARGS args(code);
        args.add(state);
        EXPECT_FALSE(call("UseSkill", args).isError());
    }
    size_t uses() const { return skills->of("TosUseSkill").size(); }
    std::string calls() { return var(fsm.get(), "calls"); }
};
} // namespace

TEST_F(SkillUse, AKindOneSkillIsSentWhenTheStateMachineTakesItAndAgainAtExecSkill)
{
    use(kSkill1);
    EXPECT_EQ(calls(), "700101:3,4:1;");
    ASSERT_EQ(uses(), 1u);
    EXPECT_EQ(skills->of("TosUseSkill")[0], le32(kSkill1));
    EXPECT_EQ(skills->PendingSkill(), kSkill1);
    EXPECT_EQ(ui(), "");
    // The cooldown started with the use.
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill1)), 0) << "0 within the very millisecond of the use";
    Window::CURTIME += 1;
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill1)), 1);

    EXPECT_FALSE(call("ExecSkill", script::ARGS(kSkill1)).isError());
    EXPECT_EQ(uses(), 2u);
    EXPECT_EQ(skills->PendingSkill(), -1);
}

TEST_F(SkillUse, AKindZeroSkillIsSentOnlyAtExecSkillAndOnce)
{
    use(kSkill2);
    EXPECT_EQ(calls(), "700201:3,4:0;");
    EXPECT_EQ(uses(), 0u);
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill2)), 0) << "no cooldown before ExecSkill";
    // Another code than the pending one fails and sends nothing.
    EXPECT_TRUE(call("ExecSkill", script::ARGS(kSkill1)).isError());
    EXPECT_EQ(uses(), 0u);
    EXPECT_FALSE(call("ExecSkill", script::ARGS(kSkill2)).isError());
    ASSERT_EQ(uses(), 1u);
    EXPECT_EQ(skills->of("TosUseSkill")[0], le32(kSkill2));
    EXPECT_TRUE(call("ExecSkill", script::ARGS(kSkill2)).isError());
    EXPECT_EQ(uses(), 1u);
    Window::CURTIME += 4999;
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill2)), 4999);
    Window::CURTIME += 1;
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill2)), 0);
    EXPECT_TRUE(call("ExecSkill", script::ARGS()).isError());
}

TEST_F(SkillUse, RefusalsShowTheirTipsAndSendNothing)
{
    struct Case
    {
        const char* what;
        int mapType;
        long code;
        const char* ui;
    } cases[] = {
        {"town map 2", 2, kSkill1, "tip(-30021);"},
        {"map 4", 4, kSkill1, "tip(-30021);"},
        {"map 6", 6, kSkill1, "tip(-30021);"},
        {"map 7", 7, kSkill1, "tip(-30021);"},
        {"learned for another class", 1, 900101, "tip(-30019);"},
        {"not learned", 1, 700301, "tip(-30020);"},
        {"map 3 allows", 3, kSkill2, ""},
    };
    for (const Case& c : cases)
    {
        clearUi();
        logic->SetMapType(c.mapType);
        use(c.code);
        EXPECT_EQ(ui(), c.ui) << c.what;
    }
    EXPECT_EQ(calls(), "700201:3,4:0;");
    EXPECT_EQ(uses(), 0u);
    // Without the tip manager the refusal is silent.
    windowA->find("UITipManager", 0)->setName("gone");
    logic->SetMapType(2);
    clearUi();
    use(kSkill1);
    EXPECT_EQ(ui(), "");
}

TEST_F(SkillUse, ExtraLevelsPutTheTotalAboveTheLearnedLevel)
{
    deliver("AddExtSkillLev", le32(7) + le32(1) + le32(2));
    use(kSkill1);
    EXPECT_EQ(ui(), "tip(-30020);");
    EXPECT_EQ(calls(), "");
}

TEST_F(SkillUse, TheCooldownRefusesUntilItIsOverAndTheServerCanCutIt)
{
    use(kSkill1);
    ASSERT_EQ(uses(), 1u);
    Window::CURTIME += 9999;
    use(kSkill1);
    EXPECT_EQ(ui(), "tip(-30013);");
    EXPECT_EQ(uses(), 1u);
    Window::CURTIME += 1;
    clearUi();
    use(kSkill1);
    EXPECT_EQ(ui(), "");
    EXPECT_EQ(uses(), 2u);

    // Cuts set, they do not add up.
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill1)), 10);
    EXPECT_EQ(deliver("CutCDTm", le32(700100) + le32(3)), 1);
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill1)), 7);
    deliver("CutCDTm", le32(700100) + le32(2));
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill1)), 8);
    Window::CURTIME += 8000;
    EXPECT_EQ(callInt("IsCDing", script::ARGS(kSkill1)), 0);
    // A cut for a skill never used makes its entry.
    deliver("CutCDTm", le32(700200) + le32(1));
    ASSERT_NE(skills->Cooldown(700200), nullptr);
    EXPECT_EQ(skills->Cooldown(700200)->lastUse, 0);
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill2)), 4);
    // A short cut changes nothing.
    deliver("CutCDTm", (le32(700100) + le32(9)).substr(0, 7));
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill1)), 8);
    // GetCDTm reads the database named from the class and the flag: flag 0
    // makes class 7's a057user.mdb.
    rows.rolesvp.SetInt(2, 0);
    EXPECT_EQ(callInt("GetCDTm", script::ARGS(kSkill1)), 30 - 2);
}

TEST_F(SkillUse, TheStateMachinesRefusalAndAMissingMachineShowTheRefusedTip)
{
    fsm->lml("answer = 0;");
    use(kSkill1);
    EXPECT_EQ(ui(), "tip(-30028);");
    EXPECT_EQ(uses(), 0u);
    EXPECT_EQ(skills->PendingSkill(), kSkill1) << "the machine saw it";

    fsm->setName("notfsm");
    clearUi();
    use(kSkill1);
    EXPECT_EQ(ui(), "tip(-30028);");
    EXPECT_EQ(skills->PendingSkill(), -1);
    EXPECT_TRUE(call("ExecSkill", script::ARGS(kSkill1)).isError());
}

TEST_F(SkillUse, TheCheckScriptRunsOnTheOwnBody)
{
    use(kSkill5);
    EXPECT_EQ(calls(), "700502:3,4:0;");
    hero->lml("allow = 0;");
    use(kSkill5);
    EXPECT_EQ(calls(), "700502:3,4:0;") << "a check answering 0 stops without a tip";
    EXPECT_EQ(ui(), "");
}

TEST_F(SkillUse, WithoutOwnBodyTheClockIsZeroAndNothingIsHandedOver)
{
    ownbody::Set(0, nullptr);
    EXPECT_EQ(CSkillBuffMgr::Now(), 0);
    // On a clock that stands at 0 a skill with a cooldown is never over.
    use(kSkill1);
    EXPECT_EQ(ui(), "tip(-30013);");
    // One without: pending, but no body to hand it to (and its check
    // script, which runs on the own body, is skipped).
    clearUi();
    use(kSkill5);
    EXPECT_EQ(ui(), "");
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(skills->PendingSkill(), kSkill5);
    EXPECT_EQ(uses(), 0u);
    // Without a logic map: nothing at all.
    ownbody::Set(kRole, hero.get());
    hero->setParent(windowA.get(), nullptr);
    logic->SetMapType(2);
    use(kSkill5);
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(ui(), "");
    // Fewer than two arguments fail.
    EXPECT_TRUE(call("UseSkill", script::ARGS(kSkill1)).isError());
}

TEST_F(SkillUse, UseSkillSuccessTellsTheIconBar)
{
    EXPECT_EQ(deliver("UseSkillSuccess", le32(kSkill1)), 1);
    EXPECT_EQ(ui(), "CDing(700101);");
    clearUi();
    deliver("UseSkillSuccess", le32(kSkill1).substr(0, 3));
    EXPECT_EQ(ui(), "");
}
