// The defence half of the damage rule on gml roles with recording plugs: the
// attacker's stored damage, the defender's defence, states and buffs, guard
// energy, lethal-hit protection and the counters, and for one case of each
// branch every plug call in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keeping_probe.h"
#include "roleplugs.h"

namespace
{
// A real as the scripts print it.
std::string g14(double v)
{
    // Expected call texts are compared letter by letter, so computed reals must be printed in the
    // same form as the recorded ones. The longest text %.14g can give is far below 64 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.14g", v);
    return text;
}

// Empties the trace list shared through keepingprobe, under its lock, so that a later search finds
// lines of the current hit and not of an earlier case.
void forgetTraces()
{
    std::lock_guard<std::mutex> guard(keepingprobe::g_lock);
    keepingprobe::g_traced.clear();
}

// The hit's inputs as every case reads them first, then the rest.
std::vector<std::string> withInputs(std::vector<std::string> rest)
{
    // These seven reads open every full call list in the tests below. The defender's type comes
    // last and decides the branch, so a change in how inputs are read is entered here once.
    std::vector<std::string> all = {"def.user.get(rolescp.roledefid)",
                                    "def.user.get(rolessvp.Recovery)",
                                    "att.user.get(rolescp.act_ty)",
                                    "att.user.get(rolescp.att_ty)",
                                    "att.user.get(rolescp.act_damage)",
                                    "att.user.get(rolescp.att_damage)",
                                    "def.GetRoleType()"};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Holds one plain hit from which the tests depart: 100 x (1 - 80 / (80 + 80)) x 1 x 10 = 500. Each
// test changes a few answers or fields and checks the returned damage and the recorded plug calls.
// Answers stay in force until replaced, so loops over cases set back what an earlier case changed.
class DefDamageTest : public roletest::RoleRulesTest
{
protected:
    // A monster attacker's physical hit of 100 (kind 1) on a class-1 player
    // with defence 80 (reduction 0.5), item multiplier 1 (x 10), a draw of 2
    // and battle properties 1.
    void SetUp() override
    {
        RoleRulesTest::SetUp();
        forgetTraces();
        answer("att", "GetRoleType", 2);
        answer("def", "GetRoleType", 1);
        field("def", "rolescp.roledefid", 1);
        field("def", "rolessvp.Recovery", 80);
        field("def", "rolescp.CuLife", 5000);
        field("att", "rolescp.act_ty", 1);
        field("att", "rolescp.act_damage", 100);
        answer("def", "dm_item_attack", 1);
        // The draw is fixed at 2 because the chance buffs 3050 and 3049 act on a draw of 1; a test
        // that wants them answers 1 itself.
        answer("def", "RandMinMax 1", 2);
        answer("def", "DefDmg_battleprops", 1);
    }
    // Takes the attacker first. AccountDefDamage, called directly in two tests, takes the defender
    // first and returns a real.
    int32_t hit(int guard = 0) { return CGameStatic::Script_Account_Def_Damage(att(), def(), guard); }
    // Calls that change something (not reads).
    std::vector<std::string> changes()
    {
        // Picks calls by parts of their text. The break keeps a call from being listed twice
        // should it match two of the parts.
        std::vector<std::string> out;
        for (const std::string& c : calls())
            for (const char* kind : {".give(", ".addambit(", ".addup(", ".addgend(", ".clean(", ".SetFInfo_"})
                if (c.find(kind) != std::string::npos)
                {
                    out.push_back(c);
                    break;
                }
        return out;
    }
};

// Fire resistance 20 leaves 80 of the 100, so 80 x 0.5 x 10 = 400; kind 16 ignores that field and
// stays at 500. Half of the damage goes to InyLife, and kind 25 alone among these cases calls the
// part counter, with an amount of 0.
TEST_F(DefDamageTest, AMonstersHitByKindAndResistance)
{
    struct Case
    {
        const char* name;
        int actTy;
        int fireResistance;
        int32_t damage;
        const char* element; // SetFInfo_Dmg's element kind
    } cases[] = {
        {"physical kind 1", 1, 0, 500, "0"}, // 100 x 0.5 x 10
        {"fire kind 11, resistance 20", 11, 20, 400, "11"},
        {"element kind 16 without resistance", 16, 20, 500, "16"},
        {"kind 20 leaves 1.0 before the item multiplier", 20, 0, 10, "0"},
        {"part break 25", 25, 0, 500, "0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        field("att", "rolescp.act_ty", c.actTy);
        field("def", "rolessvp.Res_fire", c.fireResistance);
        // Drops the calls recorded so far, so the checks below cannot be met by an earlier case.
        forget();
        EXPECT_EQ(hit(), c.damage);
        EXPECT_TRUE(called("def.GameDo.addgend(been_attack,1)"));
        EXPECT_TRUE(called("def.SetFInfo_Dmg(" + std::to_string(c.damage) + "," + c.element + ",0)"));
        EXPECT_TRUE(called("def.user.give(rolescp.InyLife," + std::to_string(c.damage / 2) + ")"));
        EXPECT_EQ(called("def.partsmgr.addup(100,25,0)"), c.actTy == 25);
    }
}

// The usual 100 x 0.5 plays no part for this kind: with multiplier 3 the result is 1.0 x 3 x 10 =
// 30.
TEST_F(DefDamageTest, KindTwentyIsTenTimesTheItemMultiplier)
{
    field("att", "rolescp.act_ty", 20);
    for (int m : {1, 3, 7})
    {
        answer("def", "dm_item_attack", m);
        EXPECT_EQ(hit(), 10 * m) << m;
    }
    // Without an item multiplier the hit does nothing.
    answer("def", "dm_item_attack", "null");
    EXPECT_EQ(hit(), 0);
}

// The reduction divides by defence + 80, so a defence of -80 makes the divisor zero. The hit must
// stop there for monster and player attackers alike, before any counter or role field is changed.
TEST_F(DefDamageTest, AZeroDivisorIsTracedAndEndsTheHit)
{
    field("def", "rolessvp.Recovery", -80);
    for (int attackerType : {2, 1})
    {
        SCOPED_TRACE(attackerType);
        answer("att", "GetRoleType", attackerType);
        forgetTraces();
        forget();
        EXPECT_EQ(hit(), 0);
        EXPECT_TRUE(keepingprobe::traced("CGameStatic::Script_Account_Def_Damage df + 80 =0.000000"));
        EXPECT_TRUE(changes().empty());
    }
    // Within a millionth of zero counts as zero; a staff state's factor 5
    // is applied first (-16 x 5 = -80).
    field("def", "rolessvp.Recovery", -16);
    // The factor 5 needs both class 10 and one of the listed body states, so both are set here.
    field("def", "rolescp.roledefid", 10);
    answer("def.bodyfsm", "IsStateOr 240;242;244;246;248;250;252;254", 1);
    forgetTraces();
    EXPECT_EQ(hit(), 0);
    EXPECT_TRUE(keepingprobe::traced("df + 80 =0.000000"));
}

// A part-breaking attribute adds nothing to the damage: the 4 goes to the part counter and both
// roles are told 200 with element kind 0.
TEST_F(DefDamageTest, PlayerAgainstPlayerPartBreakGoesOnlyToThePartCounter)
{
    answer("att", "GetRoleType", 1);
    field("att", "rolescp.att_ty", 25);
    field("att", "rolescp.att_damage", 80);
    // Hit reference 0: hit factor 0.4, element factor 0. Physical 40 x 0.5
    // x 10; the attribute part 80 x 0.4 x 1/4 x 0.5 = 4 to the counter.
    EXPECT_EQ(hit(), 200);
    EXPECT_TRUE(called("def.partsmgr.addup(100,25,4)"));
    EXPECT_TRUE(called("def.SetFInfo_Dmg(200,0,0)"));
    EXPECT_TRUE(called("att.SetFInfo_Dmg(200,0,0)"));
    // The part-break buffs of the classes 6 and 56 raise the counter's share.
    field("att", "rolescp.roledefid", 56);
    buff("att", 26082);
    buff("att", 26084);
    forget();
    // 4 x 1.4 = 5.6: of the two buffs held the last one sets the factor, and the factors are not
    // multiplied together. The damage stays at 200.
    EXPECT_EQ(hit(), 200);
    EXPECT_EQ(callsOf("def.partsmgr.addup(100,25,"),
              std::vector<std::string>{"def.partsmgr.addup(100,25,5.6)"});
}

// The guard buffs set an amount: 100 for 2036, 50 for 2037 and -50 for 2038, the last one held
// counting. The drain is the result less that amount, 250 - 100 = 150, times the drain factors.
// Guard kind 1 then takes off the amount and 200 more, not going below 0; with -50 that is 250 +
// 50 - 200 = 100.
TEST_F(DefDamageTest, GuardEnergyDrainAndAbsorption)
{
    // A result of 250 before the guard: defence 0, a physical 25 x 10.
    field("def", "rolessvp.Recovery", 0);
    // The product is 1.125 and is printed through g14 to match the recorded text.
    const std::string smallDrain = g14(-150 * 0.05 * 0.15);
    struct Case
    {
        const char* name;
        int attackerType, guard;
        std::vector<int> buffs;
        int32_t damage;
        std::string drain;
        const char* code;
    } cases[] = {
        {"kind 1, guard 100", 2, 1, {2036}, 0, "-150", "def.SetFInfo_Skill(5)"},
        {"drain x 0.05 x 0.15", 2, 1, {2036, 2003, 2005}, 0, smallDrain, "def.SetFInfo_Skill(5)"},
        {"kind 1, guard 50 after 100", 2, 1, {2036, 2037}, 0, "-200", "def.SetFInfo_Skill(5)"},
        {"kind 1, guard -50", 2, 1, {2038}, 100, "-300", "def.SetFInfo_Skill(5)"},
        {"kind 1, no guard buff", 2, 1, {}, 50, "-250", "def.SetFInfo_Skill(5)"},
        {"kind 2 keeps the result", 2, 2, {2036, 2006}, 250, g14(-150 * 0.2), "def.SetFInfo_Skill(6)"},
        {"a player's drain factors", 1, 2, {2036, 2004}, 250, "-112.5", "def.SetFInfo_Skill(6)"},
        {"a player's drain factors 1.5 x 2", 1, 1, {2036, 2005, 2006}, 0, "-450", "def.SetFInfo_Skill(5)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        answer("att", "GetRoleType", c.attackerType);
        // A player's physical 63 x hit factor 0.4 is 25 too.
        field("att", "rolescp.act_damage", c.attackerType == 1 ? 63 : 25);
        // Clears every guard and drain buff first, since a buff answered in an earlier case would
        // otherwise still be held.
        for (int id : {2036, 2037, 2038, 2003, 2004, 2005, 2006})
            answer("def.buff", "get " + std::to_string(id), 0);
        for (int id : c.buffs)
            buff("def", id);
        forget();
        EXPECT_EQ(hit(c.guard), c.damage);
        EXPECT_EQ(callsOf("def.user.addambit("),
                  std::vector<std::string>{"def.user.addambit(rolescp.CuEnergy," + c.drain + ")"});
        EXPECT_EQ(callsOf("def.SetFInfo_Skill("), std::vector<std::string>{c.code});
    }
    // Unguarded: no drain.
    forget();
    // The last case left a player attacker with damage 63. 63 x 0.4 = 25.2 counts as 25, so the
    // result is 250 and not 252.
    EXPECT_EQ(hit(0), 250);
    EXPECT_TRUE(callsOf("def.user.addambit(").empty());
}

// With buff 3086 a hit of 900 is survived when life is above 650 and not above the damage. At 650
// the protection does not apply, and at 901 the hit is not lethal, so both take the full 900.
TEST_F(DefDamageTest, LethalHitProtection)
{
    // A result of 900: defence 0, a physical 90 x 10.
    field("def", "rolessvp.Recovery", 0);
    field("att", "rolescp.act_damage", 90);
    buff("def", 3086);
    struct Case
    {
        int life;
        bool survives;
    } cases[] = {{700, true}, {651, true}, {900, true}, {650, false}, {901, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.life);
        field("def", "rolescp.CuLife", c.life);
        forget();
        if (c.survives)
        {
            // A survived hit returns 0, gives 3 to CuLife and reports skill code 4. The exact list
            // of changes also shows that no SetFInfo_Dmg is sent in this branch.
            EXPECT_EQ(hit(), 0);
            const std::vector<std::string> expected = {"def.user.give(rolescp.InyLife,0)",
                                                       "def.user.give(rolescp.CuLife,3)",
                                                       "def.SetFInfo_Skill(4)"};
            EXPECT_EQ(changes(), (std::vector<std::string>{"def.GameDo.addgend(been_attack,1)", expected[0],
                                                           expected[1], expected[2]}));
        }
        else
        {
            EXPECT_EQ(hit(), 900);
            EXPECT_TRUE(called("def.user.give(rolescp.InyLife,450)"));
            EXPECT_FALSE(called("def.SetFInfo_Skill(4)"));
        }
    }
}

// The life buffs act on the defence before the reduction is worked out, and do so at a life of 400
// but not at 401. The class multipliers act on the damage: class 3 has 500 x 2 x 1.5 = 1500. Class
// 10 gives 500 x 2 = 1000, less 50 for buff 21080.
TEST_F(DefDamageTest, DefenceBuffsStatesAndClassMultipliers)
{
    struct Case
    {
        const char* name;
        int roleClass;
        int life;
        std::vector<int> buffs;
        std::vector<std::pair<std::string, double>> returns; // DSB_ReturnMul answers
        int32_t damage;
    } cases[] = {
        // Defence 80 x 1.15 = 92: 100 x (1 - 92/172) x 10.
        {"3078 at low life", 1, 400, {3078}, {}, int32_t(1000 * (1 - 92.0 / 172))},
        {"3079 at low life", 1, 400, {3079}, {}, int32_t(1000 * (1 - 92.0 / 172))},
        {"3078 at 401 life", 1, 401, {3078}, {}, 500},
        {"3080 at low life", 1, 400, {3080}, {}, int32_t(1000 * (1 - 68.0 / 148))},
        {"class 5 return multiplier", 5, 5000, {}, {{"500600", 1.5}}, 750},
        {"class 4 multiplier", 4, 5000, {}, {{"401800", 2}}, 1000},
        {"class 3 two multipliers", 3, 5000, {}, {{"300800", 2}, {"302200", 1.5}}, 1500},
        {"class 7 with 27070", 7, 5000, {27070}, {}, 550},
        {"class 10 with 21080 and energy", 10, 5000, {21080}, {{"1002300", 2}}, 950},
        {"chance cut 3050 on a draw of 1", 1, 5000, {3050}, {}, 350},
        {"chance raise 3049 on a draw of 1", 1, 5000, {3049}, {}, 650},
    };
    // The class 10 case needs energy for its buff 21080; the other cases are not affected by it.
    field("def", "rolescp.CuEnergy", 30);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        field("def", "rolescp.roledefid", c.roleClass);
        field("def", "rolescp.CuLife", c.life);
        // The names that start with "ch" are the two chance cases and get a draw of 1, which turns
        // 500 into 350 or 650. The class names start with "cl" and keep the draw of 2.
        answer("def", "RandMinMax 1", c.name[0] == 'c' && c.name[1] == 'h' ? 1 : 2);
        for (int id : {3078, 3079, 3080, 27070, 21080, 3050, 3049})
            answer("def.buff", "get " + std::to_string(id), 0);
        for (int id : c.buffs)
            buff("def", id);
        // A null answer stands for no multiplier, so each case meets only the ones it names.
        for (const char* id : {"500600", "401800", "300800", "302200", "1002300"})
            answer("def", std::string("DSB_ReturnMul ") + id, "null");
        for (const auto& [id, value] : c.returns)
            answer("def", "DSB_ReturnMul " + id, value);
        forget();
        EXPECT_EQ(hit(), c.damage);
    }
}

// Type 3 is neither the player nor a monster of the other tests. The rule stops right after
// reading the type, so even on guard the result is 1 and no energy is drained.
TEST_F(DefDamageTest, ARoleOfAnotherTypeTakesOneAndNothingChanges)
{
    answer("def", "GetRoleType", 3);
    EXPECT_EQ(hit(1), 1);
    EXPECT_TRUE(changes().empty());
    EXPECT_EQ(calls().back(), "def.GetRoleType()");
    EXPECT_EQ(CGameStatic::AccountDefDamage(def(), att(), 1), 1.0);
}

// The answer of DefDmg_battleprops divides a player's hit, so null, which reads as 0, and anything
// not above zero must end it. The monster attacks in this file do not ask for it.
TEST_F(DefDamageTest, WithoutAngerAPlayersHitEndsWithTheAngerTrace)
{
    answer("att", "GetRoleType", 1);
    for (const char* anger : {"null", "0", "-2"})
    {
        SCOPED_TRACE(anger);
        answer("def", "DefDmg_battleprops", anger);
        forgetTraces();
        forget();
        EXPECT_EQ(hit(), 0);
        EXPECT_TRUE(keepingprobe::traced("CGameStatic::Script_Account_Def_Damage angerdmg =" +
                                         std::string(anger[0] == '-' ? "-2.000000" : "0.000000")));
        // The hit stops before the damage is reported and before InyLife is given its share.
        EXPECT_TRUE(callsOf("def.SetFInfo_Dmg(").empty());
        EXPECT_TRUE(callsOf("def.user.give(").empty());
    }
    answer("def", "DefDmg_battleprops", 4);
    EXPECT_EQ(hit(), 50); // physical 40 x 0.5 x 10 / 4
}

// For a monster defender Recovery is the percentage of damage let through, so a higher value means
// more damage, the reverse of a player's defence: 2 x 20 / 100 = 0.4, lifted to 1. There is no
// item multiplier and no x 10. Monster attackers keep a hundredth: 1000 x 100 / 100 / 100 = 10.
TEST_F(DefDamageTest, AMonsterDefenderTakesAtLeastOneAndAtMostItsLife)
{
    answer("def", "GetRoleType", 2);
    answer("att", "GetRoleType", 1);
    field("att", "rolescp.act_ty", 5);
    struct Case
    {
        const char* name;
        int attackerType, damage, recovery, life;
        bool tripled;
        int32_t result;
    } cases[] = {
        {"0.4 lifted to 1", 1, 2, 20, 100, false, 1},
        {"above life lowered to it", 1, 1000, 100, 300, false, 300},
        {"a monster attacker's hundredth", 2, 1000, 100, 5000, false, 10},
        {"a monster's hundredth below 1", 4, 50, 100, 5000, false, 1},
        {"tripled in the states 453, 454, 457", 1, 100, 50, 5000, true, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        answer("att", "GetRoleType", c.attackerType);
        field("att", "rolescp.act_damage", c.damage);
        field("def", "rolessvp.Recovery", c.recovery);
        field("def", "rolescp.CuLife", c.life);
        answer("def.bodyfsm", "IsStateOr 453;454;457", c.tripled ? 1 : 0);
        forget();
        EXPECT_EQ(hit(), c.result);
        // The clean call is made for each of these hits, whatever the damage came to.
        EXPECT_TRUE(called("def.buff.clean(=1.2)"));
    }
}

TEST_F(DefDamageTest, AMonstersPartCounterFromAPartBreakingAttack)
{
    answer("def", "GetRoleType", 4);
    answer("att", "GetRoleType", 1);
    field("att", "rolescp.att_ty", 25);
    field("att", "rolescp.att_damage", 30);
    struct Case
    {
        int life;
        int attackerId;
        std::vector<int> buffs;
        std::string part;
    } cases[] = {
        {1000, 1, {}, "10"},             // 30 x 1000 / 3 / 1000
        {0, 1, {}, "0.01"},              // life below 1 reads 1000000
        {1000, 6, {26081, 26085}, "15"}, // the last buff held wins
        {1000, 56, {26083}, "13"},
        {1000, 7, {26085}, "10"}, // other classes ignore them
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.part);
        field("def", "Life", c.life);
        field("att", "rolescp.roledefid", c.attackerId);
        for (int id = 26081; id <= 26085; ++id)
            answer("att.buff", "get " + std::to_string(id), 0);
        for (int id : c.buffs)
            buff("att", id);
        forget();
        // The returned damage is left unchecked, as this test is about the amount sent to the part
        // counter.
        hit();
        EXPECT_EQ(callsOf("def.partsmgr.addup("),
                  std::vector<std::string>{"def.partsmgr.addup(100,25," + c.part + ")"});
    }
}

// Compares the whole call list, so adding, dropping or moving a single plug call fails the test.
// The class multiplier comes before the item multiplier, and the chance buffs before the guard.
TEST_F(DefDamageTest, EveryCallOfAMonsterHittingAPlayerOnGuard)
{
    field("def", "rolescp.roledefid", 5);
    answer("def", "DSB_ReturnMul 500600", 1.5);
    answer("def", "dm_item_attack", 2);
    answer("def", "RandMinMax 1", 1);
    buff("def", 3050);
    buff("def", 2037);
    buff("def", 2004);
    // 100 x 0.5 x 1.5 x 2 x 10 x 0.7 = 1050; drain (1050 - 50) x 0.075;
    // on guard kind 1 the result loses 50 + 200.
    EXPECT_EQ(hit(1), 800);
    // The order carries rules: 3050 reports skill code 2 before 3049 is looked up, all three guard
    // buffs are read although 2037 is the one held, and the part counter gets the 800 left after
    // the guard.
    const std::vector<std::string> expected = withInputs({
        "def.buff.get(3078)",
        "def.buff.get(3079)",
        "def.buff.get(3080)",
        "att.GetRoleType()",
        "def.DSB_ReturnMul(500600)",
        "def.GameDo.addgend(been_attack,1)",
        "def.dm_item_attack()",
        "def.RandMinMax(1,4)",
        "def.buff.get(3050)",
        "def.SetFInfo_Skill(2)",
        "def.buff.get(3049)",
        "def.buff.get(2036)",
        "def.buff.get(2037)",
        "def.buff.get(2038)",
        "def.buff.get(2003)",
        "def.buff.get(2004)",
        "def.buff.get(2005)",
        "def.buff.get(2006)",
        "def.user.addambit(rolescp.CuEnergy,-75)",
        "def.SetFInfo_Skill(5)",
        "def.buff.get(3086)",
        "def.partsmgr.addup(100,35,800)",
        "def.SetFInfo_Dmg(800,0,0)",
        "att.SetFInfo_Dmg(800,0,0)",
        "def.user.give(rolescp.InyLife,400)",
    });
    EXPECT_EQ(calls(), expected);
    // The traced 400 is the half of 800 that was given to InyLife.
    EXPECT_TRUE(keepingprobe::traced("人挨打 [红色血条:400]"));
}

// Two of the buffs are held without effect: 3079 raises the defence at a life of 400 but not at
// this 500, and 3086 does not act because 125 is not a lethal hit. Both still cause a read of
// CuLife, which the call list shows.
TEST_F(DefDamageTest, EveryCallOfAPlayerHittingAPlayerWithFire)
{
    answer("att", "GetRoleType", 1);
    field("def", "rolescp.roledefid", 10);
    field("def", "rolessvp.Recovery", 16); // x 5 in the staff state: 80
    field("def", "rolescp.CuLife", 500);
    field("def", "rolescp.CuEnergy", 30);
    field("def", "rolessvp.Res_fire", 0);
    field("att", "rolescp.att_ty", 11);
    field("att", "rolescp.att_damage", 50);
    field("att", "rolescp.EleRef", 240);
    answer("def.bodyfsm", "IsStateOr 240;242;244;246;248;250;252;254", 1);
    answer("def", "DefDmg_battleprops", 2);
    answer("def", "DSB_ReturnMul 1002300", 2);
    for (int id : {3079, 3086, 21080})
        buff("def", id);
    // Physical 100 x 0.4 = 40, fire 50 x 0.4 x (1 - 0 + 1) / 4 = 10; (40 +
    // 10) x 0.5 x 10 / anger 2 = 125, x 2 for class 10, less 50 for 21080.
    EXPECT_EQ(CGameStatic::AccountDefDamage(def(), att(), 0), 200.0); // the defender first
    // A player attacker brings neither the been_attack counter nor the random draw of a monster's
    // hit. The part counter gets 125, taken before the class 10 multiplier and the deduction of
    // 21080. That buff costs 10 energy and reports skill code 8.
    const std::vector<std::string> expected = withInputs({
        "def.bodyfsm.IsStateOr(240;242;244;246;248;250;252;254)",
        "def.buff.get(3078)",
        "def.buff.get(3079)",
        "def.user.get(rolescp.CuLife)",
        "def.buff.get(3080)",
        "att.GetRoleType()",
        "att.user.get(rolescp.HitRef)",
        "att.user.get(rolescp.EleRef)",
        "def.user.get(rolessvp.Res_fire)",
        "def.dm_item_attack()",
        "def.DefDmg_battleprops()",
        "def.buff.get(3086)",
        "def.user.get(rolescp.CuLife)",
        "def.partsmgr.addup(100,35,125)",
        "def.DSB_ReturnMul(1002300)",
        "def.buff.get(21080)",
        "def.user.get(rolescp.CuEnergy)",
        "def.user.addambit(rolescp.CuEnergy,-10)",
        "def.SetFInfo_Skill(8)",
        "def.SetFInfo_Dmg(200,11,40)",
        "att.SetFInfo_Dmg(200,11,40)",
        "def.user.give(rolescp.InyLife,100)",
    });
    EXPECT_EQ(calls(), expected);
}

// The monster branch asks for the resistances of the part that was hit, one for the physical kind
// and one for the element, and then compares the weapon's sharpness with the monster's Att_Ref.
TEST_F(DefDamageTest, EveryCallOfAPlayerHittingAMonster)
{
    answer("att", "GetRoleType", 1);
    answer("def", "GetRoleType", 2);
    field("def", "rolescp.roledefid", 20);
    field("def", "rolessvp.Recovery", 50);
    field("def", "rolessvp.Att_Ref", 150);
    field("def", "rolescp.CuLife", 1000);
    field("att", "rolescp.act_ty", 2);
    field("att", "rolescp.act_damage", 200);
    field("att", "rolescp.att_ty", 12);
    field("att", "rolescp.att_damage", 100);
    field("att", "TartnessLv", 3);
    field("att", "rolescp.wpamend", 100);
    answer("def", "GetBeHitParstDt res_2", 80);
    answer("def", "GetBeHitParstDt res_water", 50);
    // The answer belongs to sharpness level 3, the TartnessLv set above; another level would ask
    // under another argument and miss it.
    answer("def", "dm_act_tartmod 3", 1.5);
    // Sharpness 1.5 x 80 x 100 / 100 = 120 below the hide's 150: half the
    // physical part. 200 x 0.8 x 0.5 x 50 / 100 = 40, water 100 x 0.5 x 50
    // / 100 = 25.
    EXPECT_EQ(hit(), 65);
    // Against a monster the damage is reported to the attacker alone and InyLife is not given a
    // share. The buffs 25100 and 8002 are looked up though not held, one point of Tartness is
    // taken from the defender's plug, and the part counter comes last, with 0 as the element is
    // not part breaking.
    const std::vector<std::string> expected = withInputs({
        "def.GetBeHitParstDt(res_2)",
        "def.GetBeHitParstDt(res_water)",
        "att.buff.get(25100)",
        "def.user.get(rolessvp.Att_Ref)",
        "att.user.get(TartnessLv)",
        "def.dm_act_tartmod(3)",
        "att.user.get(rolescp.wpamend)",
        "att.buff.get(8002)",
        "def.user.addambit(Tartness,-1)",
        "def.bodyfsm.IsStateOr(453;454;457)",
        "att.GetRoleType()",
        "att.SetFInfo_Dmg(65,12,25)",
        "def.user.get(rolescp.CuLife)",
        "def.buff.clean(=1.2)",
        "def.partsmgr.addup(100,12,0)",
    });
    EXPECT_EQ(calls(), expected);
}
} // namespace
