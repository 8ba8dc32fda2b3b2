// The brain's plan, action and movement methods from gml: plans and step
// lists, a step behind the running one, walk and turn actions and their
// weights, the head look-at, area changes (with the area-change plan the
// decision loop looks up), spaces, turning, places, switches, master
// control and the state word.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aiworld/aimap2.h"
#include "brainbody.h"
#include "npcdb.h"
#include "tbdata.h"

namespace
{
// Fixture that runs gml against a brain and then looks at the C++ side of the result. The two
// readers below fetch the walk and turn tables, id and weight, as the proxy's game data holds
// them; the id lists in ai->config carry no weights.
class BrainPlans : public BrainBody
{
protected:
    std::vector<std::pair<int32_t, float>> Walks() { return proxy->gameData.WalkActs(); }
    std::vector<std::pair<int32_t, float>> Turns() { return proxy->gameData.TurnActs(); }
};

TEST_F(BrainPlans, PlansAndStepLists)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->methods.DefineFromList(7, "seven", {"UseAct", "FrontDir,0", "FrontDir,1"}, &ai->config));
    // With no step texts RunSeq still answers the brain's own plan id, 10000, and makes it the
    // current plan; the plan under construction is simply empty.
    Run("r = ai.RunSeq();");
    EXPECT_EQ(Text("r"), "10000");
    EXPECT_EQ(ai->curPlanId, 10000);
    EXPECT_TRUE(ai->buildPlan.steps.empty());
    Run("r = ai.RunSeq(\"UseAct\", \"FrontDir,0\", \"NoSuchStep,1\");");
    EXPECT_EQ(Text("r"), "10000");
    EXPECT_EQ(ai->buildPlan.steps.size(), 2u) << "a text that gives no step is skipped";

    ai->curPlanId = -1;
    Run("ai.RunPlan(7);");
    EXPECT_EQ(ai->data.behavId, 7);
    EXPECT_EQ(ai->curPlanId, 7);
    EXPECT_EQ(ai->curPlanName, "seven");
    // Compared as a difference, so the test does not depend on how many steps the start of the
    // plan leaves queued. Of the two AddAction calls below, the one whose text gives no step must
    // add nothing.
    const int queued = ai->executor.planQueue.Count();
    Run("ai.AddAction(\"FrontDir,2\"); ai.AddAction(\"NoSuchStep\");");
    EXPECT_EQ(ai->executor.planQueue.Count(), queued + 1) << "one step more behind the running one";

    Run("ai.setact(8, \"eight\", \"UseAct\"); ai.setactmust(9, \"nine\", \"UseAct\");");
    ASSERT_NE(ai->methods.Find(8), nullptr);
    ASSERT_NE(ai->methods.Find(9), nullptr);
    EXPECT_EQ(ai->methods.Find(9)->name, "nine");
}

TEST_F(BrainPlans, WalkAndTurnActionsAndTheirWeights)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // WalkAct and TurnAct fill the id lists in the config and hand the same ids to the game data
    // at a weight of 100. The calls that follow build on these tables, so their order matters.
    Run("ai.WalkAct(3, 4); ai.TurnAct(5);");
    EXPECT_EQ(ai->config.moveActs, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(ai->config.turnActs, (std::vector<int32_t>{5}));
    EXPECT_EQ(Walks(), (std::vector<std::pair<int32_t, float>>{{3, 100.0f}, {4, 100.0f}}));
    EXPECT_EQ(Turns(), (std::vector<std::pair<int32_t, float>>{{5, 100.0f}}));

    // UseAct gives the listed ids 1000 and the others 0, across both tables at once: 4 is a walk
    // action and 5 a turn action, 3 is not listed and falls to 0, and 99 is in neither table and
    // adds no entry.
    Run("ai.UseAct(4, 5, 99);");
    EXPECT_EQ(Walks(), (std::vector<std::pair<int32_t, float>>{{3, 0.0f}, {4, 1000.0f}}));
    EXPECT_EQ(Turns(), (std::vector<std::pair<int32_t, float>>{{5, 1000.0f}}));
    Run("ai.UseAct();");
    EXPECT_EQ(Walks(), (std::vector<std::pair<int32_t, float>>{{3, 0.0f}, {4, 0.0f}}));
    EXPECT_EQ(Turns(), (std::vector<std::pair<int32_t, float>>{{5, 0.0f}}));
    // setactprob finds the id in either table and stores the number as given: 3 is a walk action,
    // 5 a turn action.
    Run("ai.setactprob(3, 2.5); ai.setactprob(5, 7);");
    EXPECT_EQ(Walks()[0].second, 2.5f);
    EXPECT_EQ(Turns()[0].second, 7.0f);
    Run("ai.resetactprob();");
    EXPECT_EQ(Walks(), (std::vector<std::pair<int32_t, float>>{{3, 1000.0f}, {4, 1000.0f}}));

    // With aiv5 off the weights stay.
    ai->aiv5 = false;
    Run("ai.UseAct(5); ai.setactprob(3, 1); ai.resetactprob();");
    EXPECT_EQ(Walks(), (std::vector<std::pair<int32_t, float>>{{3, 1000.0f}, {4, 1000.0f}}));
    ai->aiv5 = true;

    // Once a user database gave the tables, they win over WalkAct.
    npcdb::DataFolder();
    Run("ai.setuserdb(\"a10000user.mdb\");");
    ASSERT_EQ(ai->config.loaded, 1);
    // A copy, so the comparison after WalkAct(3, 4) is with the loaded ids and not with the list
    // itself.
    const std::vector<int32_t> moves = ai->config.moveActs;
    ASSERT_EQ(Walks().size(), moves.size());
    for (size_t i = 0; i < moves.size(); ++i)
        EXPECT_EQ(Walks()[i], (std::pair<int32_t, float>{moves[i], 100.0f}));
    Run("ai.WalkAct(3, 4); ai.TurnAct(9);");
    EXPECT_EQ(ai->config.moveActs, moves) << "a loaded table is kept";
    EXPECT_EQ(Walks().size(), moves.size());
}

TEST_F(BrainPlans, HeadLookAtAndMasterControlTakePairs)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // Arguments are taken two at a time and a last one without a partner is dropped: 1, 2, 3 gives
    // the pair (1, 2), and the five numbers for MastCtrl_InputToPlan below give (1, 10) and (2,
    // 20).
    Run("ai.LookTarActs(1, 2, 3);");
    EXPECT_EQ(ai->head.lookActs, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}}));
    Run("ai.MastCtrl_InputToPlan(1, 10, 2, 20, 3); ai.MastCtrlAI(1);");
    EXPECT_EQ(ai->masterTable, (std::vector<std::pair<int32_t, int32_t>>{{1, 10}, {2, 20}}));
    EXPECT_TRUE(ai->masterControl);
    Run("ai.MastCtrl_InputToPlan(); ai.MastCtrlAI(0);");
    EXPECT_TRUE(ai->masterTable.empty());
    EXPECT_FALSE(ai->masterControl);
}

TEST_F(BrainPlans, AreaChangesAskedAndLookedUp)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // ChgArea answers this plan id in all four cases below, so a decision script can return the
    // answer as the plan to run; FindPlan and StartPlan take the same id.
    const int32_t seq = AISwitches().ChgAreaSeq;
    // The rows run in order on one brain. Row two stores a missing target as -1, and rows three
    // and four expect row two's values because they store nothing themselves.
    struct Case
    {
        std::string call;
        std::string purpose;
        int32_t target;
    } cases[] = {
        {"ai.ChgArea(\"flee\", 2)", "flee", 2},
        {"ai.ChgArea(\"flee\")", "flee", -1},
        {"ai.ChgArea(\"rest\", 2, 9)", "flee", -1}, // three: nothing stored
        {"ai.ChgArea()", "flee", -1},               // none: nothing stored
    };
    for (const Case& c : cases)
    {
        Run("r = " + c.call + ";");
        EXPECT_EQ(Text("r"), std::to_string(seq)) << c.call;
        EXPECT_EQ(ai->chgAreaPurpose, c.purpose) << c.call;
        EXPECT_EQ(ai->chgAreaTarget, c.target) << c.call;
    }

    // The area-change plan: a route of the map for the purpose from the
    // NPC's area (0 here), its steps in the plan under construction.
    AIMap2 map;
    // The rest route comes first in the map, so a route index of 1 shows that flee was chosen by
    // its type and not for being first.
    Map_ChgAreaRgn other;
    other.type = "rest";
    other.rawseq = {"UseAct"};
    Map_ChgAreaRgn flee;
    flee.type = "flee";
    flee.to = 2;
    flee.rawseq = {"UseAct", "FrontDir,0", "FrontDir,1"};
    map.chgAreas = {other, flee};
    // The context is given the address of a local map, which is why it is set back to null at the
    // end of the test.
    proxy->GetContext()->aiMap = &map;
    // A value neither outcome gives, so the check on route proves that FindPlan wrote it.
    int32_t route = -7;
    // For the area-change id FindPlan answers the plan under construction, filled with the route's
    // steps, and puts the route's index in the second argument. The last stored target is -1 here,
    // so flee matches by purpose alone although it leads to area 2.
    AI_ActionSeq* found = ai->FindPlan(seq, route);
    ASSERT_EQ(found, &ai->buildPlan);
    EXPECT_EQ(route, 1);
    EXPECT_EQ(ai->buildPlan.steps.size(), 3u);
    Run("ai.ChgArea(\"flee\", 2);");
    route = -7;
    EXPECT_EQ(ai->FindPlan(seq, route), &ai->buildPlan) << "by the route to area 2";
    EXPECT_EQ(route, 1);
    ai->StartPlan(seq);
    EXPECT_EQ(ai->curPlanId, seq);
    EXPECT_EQ(ai->data.chgAreaPlan, 1);

    // No route: the sequence is missing, and with the plan log on the
    // designer is told.
    Run("ai.ChgArea(\"fly\", 3);");
    hooks.Reset();
    EXPECT_EQ(ai->FindPlan(seq, route), nullptr);
    EXPECT_EQ(route, -1);
    EXPECT_TRUE(hooks.boxes.empty());
    EXPECT_TRUE(hooks.Logged("42 动作序列不存在 " + std::to_string(seq)));
    // The missing sequence was logged without these switches; with them set the same lookup also
    // opens one box, which names the area left, the purpose and the target, and logs the route
    // result.
    AISwitches().DebugPlan = true;
    ai->data.logPlan = 1;
    hooks.Reset();
    EXPECT_EQ(ai->FindPlan(seq, route), nullptr);
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("0"), std::string::npos);
    EXPECT_NE(hooks.boxes[0].find("fly"), std::string::npos);
    EXPECT_NE(hooks.boxes[0].find("3"), std::string::npos);
    EXPECT_TRUE(hooks.Logged("42 决定换区,从 0 到 3 ,方法为 fly 返回路线 -1"));
    proxy->GetContext()->aiMap = nullptr;
}

TEST_F(BrainPlans, AScriptThatAsksForAnAreaChangeRunsTheRoute)
{
    // The script returns ChgArea's answer from Decision. ReThink takes it as the plan id, finds
    // the route by the stored purpose and starts it, all in one call.
    NewAI4* ai = MakeBody("function Decision(e) { return ChgArea(\"flee\"); }");
    ASSERT_NE(ai, nullptr);
    AIMap2 map;
    Map_ChgAreaRgn flee;
    flee.type = "flee";
    flee.rawseq = {"UseAct", "FrontDir,0"};
    map.chgAreas = {flee};
    proxy->GetContext()->aiMap = &map;
    EXPECT_EQ(ai->ReThink(), AISwitches().ChgAreaSeq);
    EXPECT_EQ(ai->curPlanId, AISwitches().ChgAreaSeq);
    EXPECT_EQ(ai->chgAreaPurpose, "flee");
    EXPECT_EQ(ai->buildPlan.steps.size(), 2u);
    EXPECT_EQ(ai->executor.planQueue.routeId, 0) << "the route goes with the plan";
    proxy->GetContext()->aiMap = nullptr;
}

TEST_F(BrainPlans, SpacesTurningPlacesAndSwitches)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // Ground stands last, so its 0 replaces the -1 of the row before it and shows a real write.
    struct Space
    {
        const char* text;
        int32_t space;
    } spaces[] = {{"水中", 3}, {"空中", 1}, {"地下", 2}, {"所有", -1}, {"地面", 0}};
    for (const Space& s : spaces)
    {
        Run(std::string("ai.CurSpace(\"") + s.text + "\");");
        EXPECT_EQ(ai->data.curSpace, s.space) << s.text;
    }
    ai->data.curSpace = 3;
    hooks.Reset();
    Run("ai.CurSpace(\"天上\");");
    EXPECT_EQ(ai->data.curSpace, 3) << "unknown: kept";
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_NE(hooks.boxes[0].find("ai CurSpace 天上 unknown param 天上"), std::string::npos);

    Run("ai.ChgSpace(2);");
    EXPECT_EQ(proxy->gameData.GetCurSpace(), 2);

    Run("ai.RushTurnAng(90); ai.TurnRate(180);");
    EXPECT_FLOAT_EQ(ai->data.rushTurnAngle, 1.5707964f);
    EXPECT_FLOAT_EQ(ai->data.turnRate, 3.1415927f);
    Run("ai.SetMyPos(1, 2, 3); ai.TaoPaoDian1(4, 5, 6); ai.TaoPaoDian2(7, 8, 9);");
    D3DXVECTOR3 at(0, 0, 0);
    phy.IPhy_GetPos(&at);
    EXPECT_EQ(at, D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(ai->data.escapePoint1[2], 6.0f);
    EXPECT_EQ(ai->data.escapePoint2[0], 7.0f);

    // The flags are stored as 1 for a number above 0 and as 0 otherwise: 5 and 2 become 1, -1
    // becomes 0.
    Run("ai.AlwaysStopCurAct(1); ai.AutoSwitchAct(0); ai.UseActTm(5);");
    EXPECT_EQ(ai->data.alwaysStopCurAct, 1);
    EXPECT_EQ(ai->data.autoSwitchAct, 0);
    EXPECT_EQ(ai->data.useActTm, 1);
    Run("ai.AlwaysStopCurAct(-1); ai.AutoSwitchAct(2); ai.UseActTm(0);");
    EXPECT_EQ(ai->data.alwaysStopCurAct, 0);
    EXPECT_EQ(ai->data.autoSwitchAct, 1);
    EXPECT_EQ(ai->data.useActTm, 0);

    // Freezing raises the brain's event; a state change is played at once.
    struct SwitchFsm : FsmInterface
    {
        int GetStateValueA() override { return 0; }
        void SyncPosIp(float, float, float) override {}
        void SyncPosEx(const float*, float, float, float) override {}
        void SendAIEvent(const char*) override {}
        void ClearPosUpOff() override {}
        void ClearPosPlanOff() override {}
        int IFSM_GetNexAct(int) override { return 0; }
        void SetStateParamF(float) override {}
        void Reserved28() override {}
        void Reserved29() override {}
        void SetStateValueD(uint8_t) override {}
        // The one override that matters here: it records the index, so the test can see that
        // doacttest reached the state machine within the call. The others do nothing or answer 0.
        bool SwitchState(int index) override
        {
            switched = index;
            return true;
        }
        int switched = -1;
    } machine;
    proxy->GetContext()->fsm = &machine;
    Run("ai.OnFreezeAct(4); ai.doacttest(6);");
    EXPECT_EQ(ai->freezeState, 4);
    EXPECT_NE(ai->events.GetNameList().find("FreezeStart"), std::string::npos);
    EXPECT_EQ(machine.switched, 6);
    // The local machine is about to go out of scope, so the context gets the fixture's own state
    // machine back.
    proxy->GetContext()->fsm = &fsm;
}

TEST_F(BrainPlans, TheStateWordNeedsItsRow)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // No run row: every field reads 0, even one that does not exist.
    for (int field : {0, 1, 12, 27, 28, -1})
    {
        Run("r = ai.Sys_State(" + std::to_string(field) + ");");
        EXPECT_EQ(Text("r"), "0") << field;
    }
    // With its run row (whose word is cut short, so 0) a field that does
    // not exist reads -1.
    ASSERT_TRUE(npcdb::UseServerRows());
    const int32_t role = 500;
    proxy->gameData.SetGameDB(new TBDATA::CDBRow("k_g_server.mdb", "rolescp", 0, &role, 0),
                              new TBDATA::CDBRow("k_g_server.mdb", "rolessvp", 0, &role, 0));
    for (const auto& [field, value] :
         {std::pair<int, const char*>{0, "0"}, {12, "0"}, {28, "-1"}, {-1, "-1"}})
    {
        Run("r = ai.Sys_State(" + std::to_string(field) + ");");
        EXPECT_EQ(Text("r"), value) << field;
    }

    Run("ai.setaiproxy(0); r = ai.Sys_State(0);");
    EXPECT_EQ(Text("r"), "0") << "unbound";
}

TEST_F(BrainPlans, ShortCallsAreErrorsAndChangeNothing)
{
    NewAI4* ai = MakeBody();
    ASSERT_NE(ai, nullptr);
    // Each of these needs at least one argument and gets none. Call hands back the method's
    // result, so the error state can be checked directly.
    for (const char* name : {"RunPlan",          "AddAction",     "setactprob", "doacttest",   "OnFreezeAct",
                             "setuserdb",        "LookAtBone",    "AddIdleSeq", "CurSpace",    "ChgSpace",
                             "RushTurnAng",      "TurnRate",      "SetMyPos",   "TaoPaoDian1", "TaoPaoDian2",
                             "AlwaysStopCurAct", "AutoSwitchAct", "UseActTm",   "MastCtrlAI",  "Sys_State"})
        EXPECT_EQ(Call(ai, name).state(), script::CFUNRESULT::ERR) << name;
    // Two coordinates of three: the call fails as a whole and does not move the NPC by the two it
    // got.
    EXPECT_EQ(Call(ai, "SetMyPos", script::ARGS(1L, 2L)).state(), script::CFUNRESULT::ERR);
    // Starts at 9, so the zeros below must come from the position read and not from the variable's
    // own start.
    D3DXVECTOR3 at(9, 9, 9);
    phy.IPhy_GetPos(&at);
    EXPECT_EQ(at, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(ai->data.behavId, 0);
    EXPECT_EQ(ai->freezeState, -1);
    EXPECT_EQ(ai->data.autoSwitchAct, 1);
}
} // namespace
