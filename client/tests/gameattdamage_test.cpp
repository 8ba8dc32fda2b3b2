// The attack half of the damage rule on gml roles with recording plugs: the
// role's RandMinMax answers the draw each case sets, and the results are read
// from what the attacker's "user" plug was given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "roleplugs.h"

namespace
{
// A test sets the roles' fields and the answers their calls will give, runs the rule once and
// reads the recorded calls. What SetUp sets stays in force unless a test overrides it, so each
// test states only what differs from the plain hit of 100.
class AttDamageTest : public roletest::RoleRulesTest
{
protected:
    // A class-1 player with base 100 (AttackMin 100 x AttackMax 100 / 100),
    // attack sum 100, weapon amend 100, sharpness 1 and battle properties 1,
    // against a monster: a plain hit does 100.
    void SetUp() override
    {
        RoleRulesTest::SetUp();
        answer("att", "GetRoleType", 1);
        answer("def", "GetRoleType", 2);
        field("att", "rolescp.roledefid", 1);
        field("att", "AttackMin", 100);
        field("att", "AttackMax", 100);
        field("att", "TartnessLv", 2);
        field("att", "rolescp.CuLife", 1000);
        answer("att", "GetAttDef wpamend", 100);
        answer("att", "GetAttDef parts_att", 100);
        answer("att", "GetAttDef actmode", 1);
        // The 2 in the key is the call's argument and matches the TartnessLv set above; change one
        // and the other must follow.
        answer("att", "dm_act_tartmod 2", 1);
        answer("att", "ActDmg_battleprops", 1);
    }
    // What the attacker's "user" plug was given, by field.
    std::string given(const std::string& field)
    {
        std::string last = "<none>";
        for (const std::string& c : callsOf("att.user.give(rolescp." + field + ","))
            last = c.substr(c.find(',') + 1, c.size() - c.find(',') - 2);
        return last;
    }
    std::vector<std::string> skillCodes() { return callsOf("att.SetFInfo_Skill("); }
};

// The size of the luck is the threshold and its sign picks the result: a draw up to 30 is critical
// at luck 30 and weak at luck -30, while 31 is normal for both. Against a monster the factors are
// 1.25 and 0.75, against a player 1.5 and 0.5. A drawn sword together with buff 3064 is critical
// even with bad luck.
TEST_F(AttDamageTest, CriticalAndWeakHitsByLuckDrawAndTarget)
{
    struct Case
    {
        const char* name;
        int targetType, luck, draw, drawsword, buff3064;
        const char* damage; // act_damage given
        const char* code;   // the fight-information code set, "" for none
    } cases[] = {
        {"luck 30, draw 30: critical", 2, 30, 30, 0, 0, "125", "att.SetFInfo_Skill(0)"},
        {"luck 30, draw 31: normal", 2, 30, 31, 0, 0, "100", ""},
        {"luck -30, draw 30: weak", 2, -30, 30, 0, 0, "75", "att.SetFInfo_Skill(1)"},
        {"luck -30, draw 31: normal", 2, -30, 31, 0, 0, "100", ""},
        {"luck 0, draw 1: neither", 2, 0, 1, 0, 0, "100", ""},
        {"drawn sword with 3064, bad luck: critical", 2, -30, 30, 1, 1, "125", "att.SetFInfo_Skill(0)"},
        {"drawn sword without 3064: luck decides", 2, -30, 30, 1, 0, "75", "att.SetFInfo_Skill(1)"},
        {"3064 without a drawn sword: luck decides", 2, 0, 1, 0, 1, "100", ""},
        {"critical on a player: 1.5", 1, 30, 30, 0, 0, "150", "att.SetFInfo_Skill(0)"},
        {"weak on a player: 0.5", 1, -30, 30, 0, 0, "50", "att.SetFInfo_Skill(1)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        answer("def", "GetRoleType", c.targetType);
        field("att", "Fateful", c.luck);
        answer("att", "RandMinMax 1", c.draw);
        field("att", "rolescp.drawsword", c.drawsword);
        answer("att.buff", "get 3064", c.buff3064);
        // Drops the calls recorded for the previous case; otherwise its results would be counted
        // again below.
        forget();
        CGameStatic::Script_Account_Att_Damage(def(), att());
        EXPECT_EQ(given("act_damage"), c.damage);
        EXPECT_EQ(skillCodes(), *c.code ? std::vector<std::string>{c.code} : std::vector<std::string>{});
        // The draw is made in every case, even where the drawn sword decides the result without
        // it.
        EXPECT_TRUE(called("att.RandMinMax(1,100)"));
    }
}

// The listed references all fit HitRate - 0.8 x Tenacity: 100 - 40 = 60 and 10 - 20 = -10. A
// negative reference does not push the damage below the plain 100, while 60 raises it by 1.4 and
// 240 by 2.
TEST_F(AttDamageTest, HitReferenceAgainstAPlayer)
{
    answer("def", "GetRoleType", 1);
    struct Case
    {
        int hitRate, tenacity;
        const char* hitRef;
        const char* damage; // 100 x the hit factor
    } cases[] = {{10, 25, "-10", "100"}, {0, 0, "0", "100"}, {240, 0, "240", "200"}, {100, 50, "60", "140"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hitRef);
        field("att", "rolessvp.HitRate", c.hitRate);
        field("def", "rolessvp.Tenacity", c.tenacity);
        forget();
        CGameStatic::Script_Account_Att_Damage(def(), att());
        EXPECT_EQ(given("HitRef"), c.hitRef);
        EXPECT_EQ(given("act_damage"), c.damage);
    }
}

TEST_F(AttDamageTest, WithoutBattlePropertiesAHitOnAPlayerIsAllButNothing)
{
    answer("def", "GetRoleType", 1);
    // Replaces the 1 from SetUp; a null answer brings in the tiny factor instead of a plain 1. The
    // hit rate and tenacity are left unset, so the hit factor stays 1.
    answer("att", "ActDmg_battleprops", "null");
    CGameStatic::Script_Account_Att_Damage(def(), att());
    EXPECT_EQ(given("act_damage"), "0.0001"); // 100 x 1e-6 x hit factor 1
}

// The action mode decides what happens to att_damage: 25 stores the attribute amend, 12 and 3
// store a zero, and 5, 20 and 4 leave the field alone.
TEST_F(AttDamageTest, AMonstersDamageAndItsAttributeByActionMode)
{
    answer("att", "GetRoleType", 2);
    // 77 and 150 differ from each other and from the usual 100, so each result shows which answer
    // it came from.
    answer("att", "GetAttDef att_wpamend", 77);
    answer("att", "GetAttDef parts_att", 150);
    struct Case
    {
        int mode;
        const char* attDamage;
    } cases[] = {{25, "77"}, {5, "<none>"}, {20, "<none>"}, {12, "0"}, {3, "0"}, {4, "<none>"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        answer("att", "GetAttDef actmode", c.mode);
        forget();
        CGameStatic::Script_Account_Att_Damage(def(), att());
        EXPECT_EQ(given("act_damage"), "150"); // attack sum 150 x base 100 / 100
        EXPECT_EQ(given("act_ty"), std::to_string(c.mode));
        EXPECT_EQ(given("att_damage"), c.attDamage);
        // A monster stores nothing else and draws no luck.
        EXPECT_EQ(given("att_ty"), "<none>");
        EXPECT_FALSE(called("att.RandMinMax(1,100)"));
    }
}

// Run for a monster and then for a player: both lose buffs 4001 to 4013, and only the player also
// gets the clean by expression.
TEST_F(AttDamageTest, TheTargetLosesItsDefenceBuffsInOrder)
{
    for (int targetType : {2, 1})
    {
        answer("def", "GetRoleType", targetType);
        forget();
        CGameStatic::Script_Account_Att_Damage(def(), att());
        std::vector<std::string> expected;
        for (int id = 4001; id <= 4013; ++id)
            expected.push_back("def.buff.bdel(" + std::to_string(id) + ")");
        // Compares whole lists, so a missing, extra or reordered removal fails.
        EXPECT_EQ(callsOf("def.buff.bdel("), expected);
        EXPECT_EQ(callsOf("def.buff.clean("), targetType == 1
                                                  ? std::vector<std::string>{"def.buff.clean(=1.2 || =1.3)"}
                                                  : std::vector<std::string>{});
        // The buffs go before anything of the attacker is read.
        EXPECT_EQ(calls().at(13), "def.GetRoleType()");
    }
}

TEST_F(AttDamageTest, TheFourResultsLandInTheAttackersFields)
{
    field("att", "Attribute", 50);
    field("att", "AttributeType", 12);
    // A revision of 20 means 20 percent more: 50 x (1 + 20 / 100) = 60.
    field("att", "rolescp.AttRev", 20);
    answer("att", "GetAttDef att_wpamend", 100);
    CGameStatic::Script_Account_Att_Damage(def(), att());
    // act_ty, act_damage, att_damage (50 x revision 1.2) and att_ty, then
    // the hit's buffs and the revisions cleared.
    const std::vector<std::string> expected = {"att.user.give(rolescp.act_ty,1)",
                                               "att.user.give(rolescp.act_damage,100)",
                                               "att.user.give(rolescp.att_damage,60)",
                                               "att.user.give(rolescp.att_ty,12)",
                                               "att.buff.clean(=1.4)",
                                               "att.user.give(rolescp.ActRev,0)",
                                               "att.user.give(rolescp.AttRev,0)"};
    const std::vector<std::string> all = calls();
    // Must stop the test when there are too few calls, because end() - expected.size() would then
    // point before the start of the list.
    ASSERT_GE(all.size(), expected.size());
    // Only the last seven calls are compared, in order. Calls made earlier, such as the wpamend
    // one, are checked separately below.
    EXPECT_EQ(std::vector<std::string>(all.end() - expected.size(), all.end()), expected);
    EXPECT_TRUE(called("att.GameDo.addgend(actnum,1)"));
    EXPECT_EQ(given("wpamend"), "100");
}

// The attribute of 50 is scaled by buffs that suit the kind: 3073 makes fire 50 x 1.2 = 60, 8909
// with 2063 makes it 50 x 1.3 = 65, and 3072 makes a part break 50 x 1.125 = 56.25. Classes 6 and
// 9 also use a skill, with the kind as its second argument.
TEST_F(AttDamageTest, ElementBuffsAndClassSkills)
{
    field("att", "Attribute", 50);
    answer("att", "GetAttDef att_wpamend", 100);
    struct Case
    {
        const char* name;
        int roleClass, kind;
        std::vector<int> buffs;
        const char* attDamage;
        const char* skill; // DSB_UseSkill call, "" for none
    } cases[] = {
        {"fire, no buff", 1, 11, {}, "50", ""},
        {"fire with 3073", 1, 11, {3073}, "60", ""},
        {"fire with 8909 and 2063", 1, 11, {8909, 2063}, "65", ""},
        {"2063 alone does nothing", 1, 11, {2063}, "50", ""},
        {"part break 25 with 3072", 1, 25, {3072}, "56.25", ""},
        {"class 6 uses its element skill", 6, 12, {}, "50", "att.DSB_UseSkill(601623,12)"},
        {"class 9 uses its element skill", 9, 13, {}, "50", "att.DSB_UseSkill(902327,13)"},
        {"class 6 without an element kind", 6, 10, {}, "50", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The role id is not the class itself: ids 51, 56 and 59 must be read as classes 1, 6 and
        // 9.
        field("att", "rolescp.roledefid", c.roleClass + 50);
        field("att", "AttributeType", c.kind);
        // Answers outlive a case, so all four buffs are first set to absent. Without this, 3073
        // from the second case would still raise the later fire hits.
        for (int id : {3073, 8909, 2063, 3072})
            answer("att.buff", "get " + std::to_string(id), 0);
        for (int id : c.buffs)
            buff("att", id);
        forget();
        CGameStatic::Script_Account_Att_Damage(def(), att());
        EXPECT_EQ(given("att_damage"), c.attDamage);
        EXPECT_EQ(callsOf("att.DSB_UseSkill("),
                  *c.skill ? std::vector<std::string>{c.skill} : std::vector<std::string>{});
    }
}

// The element comes from the staff's area and not from the attacker, whose own AttributeType is 0:
// the 13 answered for _StaveMagicArea 2 ends up in att_ty.
TEST_F(AttDamageTest, AStaffInItsMagicStatesTurnsTheHitIntoTheAreasElement)
{
    field("att", "rolescp.roledefid", 10);
    field("att", "AttributeType", 0);
    // The state list is part of the key, so the rule must ask for exactly these states in this
    // order to get the 1.
    answer("att.bodyfsm", "IsStateOr 240;242;244;246;248;250;252;254", 1);
    answer("att", "_StaveMagicArea 2", 13);
    answer("att", "_StaveMagicArea 1", 3);
    CGameStatic::Script_Account_Att_Damage(def(), att());
    // No attribute damage: (0.3 + 0.5) x physical 100.
    EXPECT_EQ(given("att_damage"), "80");
    EXPECT_EQ(given("att_ty"), "13");
}

// Type 3 is neither the player (1) nor the monster (2) of the other tests.
TEST_F(AttDamageTest, ARoleOfAnotherTypeStoresNothing)
{
    answer("att", "GetRoleType", 3);
    CGameStatic::Script_Account_Att_Damage(def(), att());
    EXPECT_TRUE(callsOf("att.user.give(").empty());
    // The target still loses its thirteen buffs, because they are removed before the attacker's
    // type is looked at.
    EXPECT_EQ(callsOf("def.buff.bdel(").size(), 13u);
}
} // namespace
