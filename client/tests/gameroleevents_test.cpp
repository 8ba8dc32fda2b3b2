// The hit result and role event rules on gml roles with recording plugs,
// and the step events reaching them through the dispatcher's table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "item.h"
#include "roleplugs.h"

namespace
{
using Calls = std::vector<std::string>;

class RoleEventsTest : public roletest::RoleRulesTest
{
protected:
    Item* item(const char* var) { return object<Item>(var); }
    // The calls that follow the first one starting with `from`.
    Calls after(const std::string& from)
    {
        // The list is copied once, so that both iterators below belong to the same vector. An
        // empty result can mean that nothing matched or that the match was the last call.
        const Calls all = calls();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].compare(0, from.size(), from) == 0)
                return Calls(all.begin() + long(i) + 1, all.end());
        return {};
    }
};

TEST_F(RoleEventsTest, HitOnAMonsterFeedsItsPartCounters)
{
    // Role type 2 is what makes the defender a monster here and brings in the part counters.
    answer("def", "GetRoleType", 2);
    // With life scale 2000 the share is 100 x 10000 / (1000 x 40 / 2000) = 1000000 / 20 = 50000.
    // With 0 read as 1000000 the divisor is 0.04, which gives 25000000.
    field("def", "rolessvp.Life", 1000);
    // A hit of 100 on life 1000: rate 100, share 100 x 10000 / (1000 x 40 /
    // life scale).
    struct Case
    {
        const char* name;
        int lifeScale, defenderId, part, attackerId, skillLevel, actTy;
        // Each group is (part, counter, amount). Where a skill raises the hit, counters 1 and 2
        // both follow the raised value, 120 and 60000 for example, while the first entry
        // (100,17,100) keeps the plain rate.
        const char* addups; // the defender's part counter calls, in order
    } cases[] = {
        {"life scale 0 reads 1000000", 0, 20, 3, 1, 0, 2, "(100,17,100) (3,2,25000000) (3,1,100)"},
        {"life scale 2000", 2000, 20, 3, 1, 0, 2, "(100,17,100) (3,2,50000) (3,1,100)"},
        {"10510 hit on part 1", 2000, 10510, 1, 1, 0, 2, "(100,17,100) (1,17,100) (1,2,50000) (1,1,100)"},
        {"10510 hit on part 3", 2000, 10510, 3, 1, 0, 2, "(100,17,100) (3,2,50000) (3,1,100)"},
        {"14510 hit on part 3", 2000, 14510, 3, 1, 0, 2, "(100,17,100) (3,17,100) (3,2,50000) (3,1,100)"},
        {"14510 hit on part 1", 2000, 14510, 1, 1, 0, 2, "(100,17,100) (1,2,50000) (1,1,100)"},
        {"class 4 skill bonus", 2000, 20, 2, 54, 402110, 2, "(100,17,100) (2,2,60000) (2,1,120)"},
        {"class 5 skill bonus", 2000, 20, 2, 5, 502250, 2, "(100,17,100) (2,2,100000) (2,1,200)"},
        {"physical kind 1 also counts kind 3", 2000, 20, 2, 1, 0, 1,
         "(100,17,100) (2,2,50000) (2,1,100) (2,3,100)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        field("def", "rolessvp.Life_Tmod", c.lifeScale);
        field("def", "rolescp.roledefid", c.defenderId);
        field("att", "rolescp.roledefid", c.attackerId);
        field("att", "rolescp.act_ty", c.actTy);
        // Both base skills get the case's level, so one field serves either class: 402110 lifts
        // attacker 54's rate from 100 to 120, and 502250 lifts attacker 5's from 100 to 200.
        answer("att.skillpoint", "GetSkillOriMaxLev 402100", c.skillLevel);
        answer("att.skillpoint", "GetSkillOriMaxLev 502200", c.skillLevel);
        // Drops the calls recorded so far but keeps the fields and answers, so only the calls of
        // the rule itself are compared.
        forget();
        CGameStatic::Script_Account_Hit_Result(100, c.part, att(), nullptr, def());
        // Strips the common method name and joins the argument lists with spaces, which makes
        // number and order of the calls part of one comparison.
        std::string addups;
        for (const std::string& call : callsOf("def.partsmgr.addup"))
            addups += (addups.empty() ? "" : " ") + call.substr(std::string("def.partsmgr.addup").size());
        EXPECT_EQ(addups, c.addups);
        EXPECT_TRUE(called("def.CheckFirstEvent(14,21108)"));
        EXPECT_TRUE(callsOf("att.GameDo.addgend(").empty()); // no boss
    }
}

TEST_F(RoleEventsTest, BossDamageAndThePartCutOfClassFive)
{
    // Type 4 takes the boss path, which reports the damage to the attacker's GameDo.
    answer("def", "GetRoleType", 4);
    field("def", "rolessvp.Life", 1000);
    field("def", "rolessvp.Life_Tmod", 1000);
    struct Case
    {
        int life;
        const char* boss;
    } cases[] = {{1000, "1230"}, {7, "175714"}, {0, "1"}};
    // The share is 123 x 10000 / Life, cut to a whole number: 1230 for 1000 and 175714 for 7. Life
    // 0 cannot be divided by and reports 1. The divisor is the field Life; rolessvp.Life stays at
    // 1000 throughout.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.life);
        field("def", "Life", c.life);
        forget();
        CGameStatic::Script_Account_Hit_Result(123, 2, att(), nullptr, def());
        EXPECT_EQ(callsOf("att.GameDo.addgend("),
                  Calls{std::string("att.GameDo.addgend(boss_damage,") + c.boss + ")"});
    }
    // An attacker of class 5 hitting part 1 cuts by its current state.
    field("att", "rolescp.roledefid", 55);
    // The state 77 is handed to CutValue, and its answer 9 becomes the amount added to counter 40.
    // The numbers differ so that a mix-up would show.
    answer("att.bodyfsm", "GetCurStateId", 77);
    answer("def", "CutValue 77", 9);
    forget();
    CGameStatic::Script_Account_Hit_Result(123, 1, att(), nullptr, def());
    EXPECT_EQ(after("def.CheckFirstEvent("),
              (Calls{"att.bodyfsm.GetCurStateId()", "def.CutValue(77)", "def.partsmgr.addup(1,40,9)"}));
}

TEST_F(RoleEventsTest, DefendersReactionsByTheirId)
{
    struct Case
    {
        const char* name;
        // The attacker's type matters only for defenders 6 and 56 in state 231 or 232: type 1 gets
        // ClearSet(106) and the defender ClearSet(234), while type 2 stops after the question. The
        // attacker is not asked for its type if the state does not match.
        int defenderId, attackerType, state;
        bool has8001;
        const char* reactions; // between the reads and CheckFirstEvent, " | " between calls
    } cases[] = {
        {"6 in state 231 hit by a player", 6, 1, 1, false,
         "def.bodyfsm.IsStateOr(231;232) | att.GetRoleType() | att.bodyfsm.ClearSet(106) | "
         "def.bodyfsm.ClearSet(234)"},
        {"56 in state 231 hit by a monster", 56, 2, 1, false,
         "def.bodyfsm.IsStateOr(231;232) | att.GetRoleType()"},
        {"6 in another state", 6, 1, 0, false, "def.bodyfsm.IsStateOr(231;232)"},
        {"4 uses its skill on the attacker", 4, 1, 0, false,
         "def.DSB_UseSkill(402200,321,att) | def.SetFInfo_Skill(7)"},
        {"57 loses 8001", 57, 1, 0, true, "def.buff.get(8001) | def.buff.bdel(8001)"},
        {"7 without 8001", 7, 1, 0, false, "def.buff.get(8001)"},
        {"another id", 30, 1, 0, false, ""},
    };
    // With type 1 the defender is no monster, so no part counter calls mix with the reactions.
    answer("def", "GetRoleType", 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        field("def", "rolescp.roledefid", c.defenderId);
        answer("att", "GetRoleType", c.attackerType);
        answer("def.bodyfsm", "IsStateOr 231;232", c.state);
        answer("def.buff", "get 8001", c.has8001 ? 1 : 0);
        forget();
        CGameStatic::Script_Account_Hit_Result(321, 2, att(), nullptr, def());
        // The whole call list is compared, from the three opening reads to the closing event, so
        // an extra call fails the case just as a missing one does.
        EXPECT_EQ(
            joinedCalls(),
            std::string(
                "def.user.get(rolescp.roledefid) | att.user.get(rolescp.roledefid) | def.GetRoleType() | ") +
                c.reactions + (*c.reactions ? " | " : "") + "def.CheckFirstEvent(14,21108)");
    }
}

TEST_F(RoleEventsTest, RedBarRecovery)
{
    struct Case
    {
        const char* name;
        // Without a buff the smaller of the two is recovered. Buff 3051 gives 30 x 4 = 120 and
        // 3052 gives 30 x 3 = 90, both above resume, so the multiplied amount is not held down by
        // it.
        int red, resume;
        std::vector<int> buffs;
        // What RandMinMax answers. It decides only under buffs 3053 and 3054, where a draw of 2 or
        // 3 stops the recovery and a 1 lets it happen.
        int draw;
        int amount; // 0: no recovery
    } cases[] = {
        {"red 30, resume 50, 3051: four times the bar", 30, 50, {3051}, 1, 120},
        {"3052 is asked last and wins", 30, 50, {3051, 3052}, 1, 90},
        {"no buff: the smaller of the two", 30, 50, {}, 1, 30},
        {"resume below the bar", 30, 20, {}, 1, 20},
        {"no red bar", 0, 50, {}, 1, 0},
        {"3053 and a draw of 2", 30, 50, {3053}, 2, 0},
        {"3053 and a draw of 1", 30, 50, {3053}, 1, 30},
        {"3054 and a draw of 3", 30, 50, {3054}, 3, 0},
        {"a blocking buff", 30, 50, {4023}, 1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        field("att", "rolescp.InyLife", c.red);
        field("att", "ResumeLife", c.resume);
        // Answers outlive a case, so the buffs of the previous one have to be set back to 0 first.
        for (int id : {3051, 3052, 3053, 3054})
            answer("att.buff", "get " + std::to_string(id), 0);
        answer("att.buff", "getor 4014;4015;4016;4017;4023", 0);
        // The blocking buffs are asked for together in one getor call, so 4023 is answered under
        // that list and not under its own id.
        for (int id : c.buffs)
            if (id == 4023)
                answer("att.buff", "getor 4014;4015;4016;4017;4023", 1);
            else
                buff("att", id);
        answer("att", "RandMinMax 1", c.draw);
        forget();
        CGameStatic::Script_OnInyLifeStep(att());
        // Life goes up, with rolessvp.Life named as its limit, and the red bar goes down by the
        // same amount. SetSynMsg has to come before the second change and SendMemPack after it.
        const Calls expected =
            c.amount
                ? Calls{"att.user.addambit(rolescp.CuLife," + std::to_string(c.amount) + ",rolessvp.Life)",
                        "att.user.SetSynMsg()",
                        "att.user.addambit(rolescp.InyLife," + std::to_string(-c.amount) + ")",
                        "att.user.SendMemPack()"}
                : Calls{};
        // Keeps only the calls that change or send something, so the rule's reads of fields and
        // buffs do not matter to this test.
        Calls changes;
        for (const std::string& call : calls())
            if (call.find("addambit") != std::string::npos || call.find("SetSynMsg") != std::string::npos ||
                call.find("SendMemPack") != std::string::npos)
                changes.push_back(call);
        EXPECT_EQ(changes, expected);
    }
}

TEST_F(RoleEventsTest, DrawSwordStep)
{
    CGameStatic::Script_OndrawswordStep(att());
    // The step lowers the counter by a fixed 100 and reads nothing first.
    EXPECT_EQ(calls(), Calls{"att.partsmgr.addup(100,35,-100)"});
}

TEST_F(RoleEventsTest, EnergyDropAndRefill)
{
    struct Case
    {
        // The amounts in the table fit the energy less 25, but no less than 25: 60 gives 35 and 10
        // gives 25. Map types 4 and 5 and a blocking buff give nothing, whatever the energy.
        int energy, mapType, blocked;
        int after; // 0: nothing given
    } cases[] = {{40, 1, 0, 25}, {60, 1, 0, 35}, {100, 3, 0, 75}, {10, 1, 0, 25},
                 {60, 4, 0, 0},  {60, 5, 0, 0},  {60, 1, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.energy);
        field("att", "Energy", c.energy);
        answer("att.map", "GetType", c.mapType);
        answer("att.buff", "getor 9022;9023;9024", c.blocked);
        forget();
        CGameStatic::Script_OnEnergyDropIny(att());
        if (c.after)
            EXPECT_EQ(after("att.user.get(rolescp.CuEnergy)"),
                      (Calls{"att.user.SetSynMsg()", "att.user.give(Energy," + std::to_string(c.after) + ")",
                             "att.user.SendMemPack()"}));
        else
            EXPECT_TRUE(callsOf("att.user.give(").empty());
    }

    // The cases above left other values behind, so the maximum is set again before the refill is
    // tested.
    field("att", "Energy", 100);
    field("att", "ResumeEnergy", 5);
    // At 99 the full 5 is still asked for, and rolessvp.Energy goes along as the limit. At 100 and
    // above there is no call at all, so 120 is not brought back down.
    for (int current : {10, 99, 100, 120})
    {
        SCOPED_TRACE(current);
        field("att", "rolescp.CuEnergy", current);
        forget();
        CGameStatic::Script_ResumeEnergy(att());
        EXPECT_EQ(callsOf("att.user.addambit("),
                  current < 100 ? Calls{"att.user.addambit(rolescp.CuEnergy,5,rolessvp.Energy)"} : Calls{});
    }
}

TEST_F(RoleEventsTest, ComingIntoTheGameGivesTheTimedPresentOfTheFirstUnsetHelpFlag)
{
    answer("att", "GetRoleId", 4711);
    field("att", "rolesvp.Level", 33);
    struct Case
    {
        // The present is 5 times the number of the first flag from 1 to 5 that is unset: {1, 2, 4}
        // stops at 3 and gives 15, although 4 is set. With all five set it is 0, and the call is
        // still made.
        std::vector<int> flags;
        int present;
    } cases[] = {{{}, 5},         {{2, 3}, 5},     {{1}, 10},          {{1, 2}, 15},
                 {{1, 2, 4}, 15}, {{1, 2, 3}, 20}, {{1, 2, 3, 4}, 25}, {{1, 2, 3, 4, 5}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.present);
        // Flag 0 is reset here too and no case sets it, which is why each of them ends in
        // teaching.
        for (int flag = 0; flag <= 5; ++flag)
            answer("att.ruser", "GetHelpFlag " + std::to_string(flag), 0);
        for (int flag : c.flags)
            answer("att.ruser", "GetHelpFlag " + std::to_string(flag), 1);
        forget();
        script::CFUNRESULT result = CGameStatic::Script_OnComeIn(item("att"));
        EXPECT_EQ(callsOf("att.ruser.TimeingPresent("),
                  Calls{"att.ruser.TimeingPresent(" + std::to_string(c.present) + ")"});
        // The pack is emptied before anything else is called, ahead of the present.
        EXPECT_EQ(calls().front(), "att.pack.clear()");
        EXPECT_TRUE(called("att.wteam.UpdateInfo(4711,33)"));
        // Help flag 0 unset: the role goes to teaching, and the answer is 0.
        ASSERT_TRUE(result.hasValue());
        EXPECT_EQ(result.value()->to_long(), 0);
        EXPECT_TRUE(called("att.ToTeach()"));
    }
}

TEST_F(RoleEventsTest, ComingIntoTheGameFromTeachingOrToTheVillage)
{
    // With flag 0 set the answer is 1 and teaching is skipped. Only the map type decides then:
    // type 5 stays where it is, type 3 goes to the village.
    answer("att.ruser", "GetHelpFlag 0", 1);
    for (int mapType : {5, 3})
    {
        SCOPED_TRACE(mapType);
        answer("att.map", "GetType", mapType);
        forget();
        script::CFUNRESULT result = CGameStatic::Script_OnComeIn(item("att"));
        ASSERT_TRUE(result.hasValue());
        EXPECT_EQ(result.value()->to_long(), 1);
        EXPECT_FALSE(called("att.ToTeach()"));
        EXPECT_EQ(called("att.ToVillage()"), mapType != 5);
    }
    script::CFUNRESULT none = CGameStatic::Script_OnComeIn(nullptr);
    // A null role is no failure: the state is OK but there is no value, so a caller has to ask
    // hasValue before reading it.
    EXPECT_EQ(none.state(), script::CFUNRESULT::OK);
    EXPECT_FALSE(none.hasValue());
}

TEST_F(RoleEventsTest, AGameMastersRoleGetsItsCommandItemWhenTheClassExists)
{
    // Counts the role's children by name. A role without a child list counts as 0, and children
    // without a name are passed over.
    auto commands = [&](const char* role)
    {
        int n = 0;
        Child* children = item(role)->getChild();
        for (int i = 0; children && i < children->size(); ++i)
            if (Item* child = children->elementAt(i);
                child && child->getName() && std::string(child->getName()) == "IGMCommand")
                ++n;
        return n;
    };
    field("att", "usersvp.Popedom", 1);
    CGameStatic::Script_OnComeIn(item("att"));
    EXPECT_EQ(commands("att"), 0); // no library registers the class

    // The class body calls countMade for each object that is made. made therefore shows an object
    // that was created and thrown away, which the count of children would miss.
    run("var made = 0; void countMade() { made = made + 1; } class IGMCommand Item { countMade(); }");
    CGameStatic::Script_OnComeIn(item("att"));
    EXPECT_EQ(commands("att"), 1);
    EXPECT_EQ(num("made"), 1);
    CGameStatic::Script_OnComeIn(item("att")); // again: still one
    EXPECT_EQ(commands("att"), 1);

    // The class exists by now, so it is the Popedom of 0 alone that keeps the item away.
    field("def", "usersvp.Popedom", 0);
    CGameStatic::Script_OnComeIn(item("def"));
    EXPECT_EQ(commands("def"), 0);
    EXPECT_EQ(num("made"), 1);
}

TEST_F(RoleEventsTest, ChangingMapByDestinationKind)
{
    // The answers all differ, so the number in a later call shows where it came from: 3 goes into
    // usersvp.mid, 42 into CreatedNpc, and SaveTId 9 leads to team 4.
    answer("att.ruser", "GetTeamMid", 3);
    answer("att", "GetDefID", 42);
    field("att", "rolesvp.SaveTId", 9);
    answer("att.map", "GetTeamID 9", 4);
    const std::string start = "att.OnChgMap() | att.map.IsFightMap()";
    struct Case
    {
        // The fight flag adds CreateGamePlug right after the two opening calls, before the kind's
        // own work, as kind 4 shows. Kinds 1 and 6 add nothing of their own.
        int kind, fight;
        const char* more; // after the start
    } cases[] = {
        {1, 0, ""},
        {1, 1, " | att.CreateGamePlug()"},
        {2, 0, " | att.dbfuns_ClearBuff() | att.ruser.GetTeamMid() | att.user.give(usersvp.mid,3)"},
        {3, 0, " | att.OnPveIn()"},
        {4, 1, " | att.CreateGamePlug() | att.GetDefID() | att.map.CreatedNpc(42)"},
        {5, 0,
         " | att.user.get(rolesvp.SaveTId) | att.map.GetTeamID(9) | att.user.give(userscp.team,4) | "
         "att.user.CantClearTeam()"},
        {6, 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        answer("att.map", "IsFightMap", c.fight);
        forget();
        CGameStatic::Script_OnChgMap(att(), c.kind);
        EXPECT_EQ(joinedCalls(), start + c.more);
    }
    // No team to remember: nothing given.
    answer("att.ruser", "GetTeamMid", 0);
    forget();
    CGameStatic::Script_OnChgMap(att(), 2);
    // A team of 0 means none, so the give that kind 2 made above is left out.
    EXPECT_TRUE(callsOf("att.user.give(").empty());
}

TEST_F(RoleEventsTest, LeavingAMapByLeaveKind)
{
    // Three different answers show whose result is returned: 7 from GameSaveDt for kind 2, 11 from
    // OnTeachOut for kind 4 and 13 from DelMap for kind 1.
    answer("att.dtload", "GameSaveDt", 7);
    answer("att", "OnTeachOut", 11);
    answer("att.map", "DelMap", 13);
    const std::string saved = " | att.DelGamePlug() | att.dtload.GameSaveDt()";
    struct Case
    {
        // Leaving a fight map removes the plug and saves first, whatever the kind. For kinds 4 and
        // 1 the saved 7 is then replaced by the result of their own call. Kind 2 off a fight map
        // does nothing and returns 0.
        int kind, fight;
        int32_t result;
        std::string calls; // after IsFightMap
    } cases[] = {
        {2, 1, 7, saved},
        {2, 0, 0, ""},
        {4, 1, 11, saved + " | att.OnTeachOut()"},
        {4, 0, 11, " | att.OnTeachOut()"},
        {1, 1, 13, saved + " | att.map.DelMap()"},
        {1, 0, 13, " | att.map.DelMap()"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.fight));
        answer("att.map", "IsFightMap", c.fight);
        forget();
        EXPECT_EQ(CGameStatic::Script_OnLeaveMap(att(), c.kind), c.result);
        EXPECT_EQ(joinedCalls(), "att.map.IsFightMap()" + c.calls);
    }
}

TEST_F(RoleEventsTest, StepEventsReachTheirRulesAndOtherNamesTheRolesProcedure)
{
    // The role has a procedure with the name of a step event that has a rule. It records a line if
    // it runs, so the test can tell that the rule goes before it. OnCustomStep has no rule and
    // falls to the role's procedure.
    att()->scripttxt("void OnCustomStep() { rec(tag + \".OnCustomStep()\"); }\n"
                     "void OnInyLifeStep() { rec(\"the role's own procedure ran\"); }");
    struct Case
    {
        const char* event;
        const char* first; // the rule's first call
    } cases[] = {{"OnInyLifeStep", "att.buff.getor(4014;4015;4016;4017;4023)"},
                 {"OndrawswordStep", "att.partsmgr.addup(100,35,-100)"},
                 {"OnEnergyDropIny", "att.buff.getor(9022;9023;9024)"},
                 {"OnCustomStep", "att.OnCustomStep()"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        forget();
        CGameStatic::DispatchStepEvent(c.event, att());
        // Has to stop the test here, since front() on an empty list is undefined.
        ASSERT_FALSE(calls().empty());
        EXPECT_EQ(calls().front(), c.first);
        EXPECT_FALSE(called("the role's own procedure ran"));
    }
}
} // namespace
