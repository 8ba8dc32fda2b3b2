// The brain's engine record from its AI script: drive sets in the script's
// order, the single values, safety, hate, emergency, group information,
// engine sequences and worlds, flocks; and the decision mode's messages to
// the loopback test game server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brainloopback.h"
#include "brainscript.h"
#include "flock/aiengworld.h"
#include "flock/flock.h"
#include "npcdb.h"
#include "npcmindstart.h"

namespace
{
// The fixture for brains that own an engine record. A test makes the brain with Ready, drives it
// through script text with Run, and then reads the C++ record in npc directly, so both ends of
// each binding are checked.
class Engine : public BrainScript
{
protected:
    // Makes the brain from a script whose Drives function makes one BodyData call, and keeps its
    // engine record in npc. Returns null with npc unset when the brain can't be made, so the
    // callers assert on the result before they go on.
    NewAI4* Ready()
    {
        NewAI4* ai = MakeBrain("function Drives() { BodyData(10, 20, 30, 40, 50, 60); }");
        if (ai)
            npc = ai->EngineRecord();
        // Boxes raised while the brain was made are dropped here; the checks on hooks.boxes then
        // count only what the test's own calls raise.
        hooks.Reset();
        return ai;
    }
    AINpcInfo* npc = nullptr;
};

TEST_F(Engine, DriveSetsComeInTheScriptsOrder)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(npc, nullptr);
    // BodyData has no argument for hate, so a value set beforehand shows whether the call leaves
    // it alone.
    npc->drives.hate = 7;
    Run("ai.Drives();");
    const AIAttr& d = npc->drives;
    // The script gives honour, safety, hunger, thirst, weakness and then curiosity. The first
    // argument, 10, must land in honour and the last, 60, in curiosity, which is why 60 leads this
    // list.
    EXPECT_EQ((std::vector<float>{d.curiosity, d.honour, d.safety, d.hunger, d.thirst, d.weakness, d.hate}),
              (std::vector<float>{60, 10, 20, 30, 40, 50, 7}))
        << "hate is kept";
    EXPECT_TRUE(hooks.boxes.empty());

    for (const char* method : {"BodyDataPriority", "SetNpcPri"})
    {
        // Cleared for each method, otherwise SetNpcPri could pass on the values BodyDataPriority
        // left behind.
        npc->priority = AIPriority();
        Run(std::string("ai.") + method + "(1, 2, 3, 4, 5, 6, 7);");
        const AIPriority& p = npc->priority;
        EXPECT_EQ(
            (std::vector<float>{p.curiosity, p.honour, p.safety, p.hunger, p.thirst, p.weakness, p.hate}),
            (std::vector<float>{6, 1, 2, 3, 4, 5, 7}))
            << method;
    }
    EXPECT_TRUE(hooks.boxes.empty());

    // Wrong counts: told; a short call changes nothing, a long one sets.
    struct Row
    {
        const char* call;
        const char* box;
        // The drive after the call: 20 is still the value from Drives, while 2 is the second
        // argument of the seven-value call.
        float safety;
    } rows[] = {
        {"ai.BodyData(1, 2, 3, 4, 5)", "ai BodyData  param num should =6", 20},
        {"ai.BodyData(1, 2, 3, 4, 5, 6, 7)", "ai BodyData  param num should =6", 2},
    };
    for (const Row& r : rows)
    {
        hooks.Reset();
        Run(std::string("r = ") + r.call + ";");
        EXPECT_EQ(hooks.boxes, std::vector<std::string>{r.box}) << r.call;
        EXPECT_EQ(npc->drives.safety, r.safety) << r.call;
    }
    EXPECT_EQ(npc->drives.hate, 7);
    hooks.Reset();
    // Both calls are short of the seven values that priorities take, so each must raise one box
    // and store nothing.
    Run("ai.BodyDataPriority(9, 9, 9); ai.SetNpcPri(9, 9);");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    EXPECT_EQ(hooks.boxes[0], "ai BodyDataPriority  param num should =7");
    EXPECT_NE(hooks.boxes[1].find("SetNpcPri"), std::string::npos) << hooks.boxes[1];
    // The 1 comes from the last full SetNpcPri call in the loop above; a 9 here would mean a short
    // call had stored its arguments.
    EXPECT_EQ(npc->priority.honour, 1) << "unchanged";
}

TEST_F(Engine, SingleValuesGoToTheRecordAndTheBrain)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ASSERT_NE(npc, nullptr);
    // Nearly all the values differ, so a setter that writes to a wrong field shows up. Most land
    // in the engine record, but the safety limit, the hate on sight and the engine name are kept
    // by the brain itself.
    Run("ai.RestProb(70); ai.SeekHelpProb(40); ai.HungerSpeed(1.5); ai.ThirstySpeed(2.5); ai.UseHonor(0.25);"
        "ai.ViewRadius(55); ai.SafeLimit(-20); ai.SeeEnemyAddHate(12); ai.SetAttackControl(3, 4);"
        "ai.SetNpcAttacking(5); ai.AIEName(\"wolf\");");
    EXPECT_EQ(npc->restChance, 70);
    EXPECT_EQ(npc->seekHelpChance, 40);
    EXPECT_FLOAT_EQ(npc->hungerRate, 1.5f);
    EXPECT_FLOAT_EQ(npc->thirstRate, 2.5f);
    EXPECT_FLOAT_EQ(npc->honourCost, 0.25f);
    EXPECT_FLOAT_EQ(npc->viewRadius, 55.0f);
    EXPECT_FLOAT_EQ(ai->safetyLimit, -20.0f);
    EXPECT_FLOAT_EQ(ai->vision.hateOnSight, 12.0f);
    EXPECT_EQ(npc->attackGroup, 3);
    EXPECT_EQ(npc->attackLimit, 4);
    EXPECT_TRUE(npc->attacking);
    EXPECT_EQ(ai->engineName, "wolf");
    Run("ai.SetNpcAttacking(-1);");
    EXPECT_TRUE(npc->attacking) << "any value but 0";
    Run("ai.SetNpcAttacking(0); ai.RestProb(70000);");
    EXPECT_FALSE(npc->attacking);
    // The record keeps the low 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(npc->restChance, int16_t(70000)) << "16 bits";
    EXPECT_TRUE(hooks.boxes.empty());

    // Short calls: the usage text where there is one, and no change.
    Run("ai.SetAttackControl(9); ai.SetNpcAttacking(); ai.RestProb(); ai.SafeLimit();");
    ASSERT_EQ(hooks.boxes.size(), 2u);
    EXPECT_NE(hooks.boxes[0].find("SetAttackControl"), std::string::npos);
    EXPECT_NE(hooks.boxes[1].find("SetNpcAttacking"), std::string::npos);
    EXPECT_EQ(npc->attackGroup, 3);
    EXPECT_FALSE(npc->attacking);
    EXPECT_FLOAT_EQ(ai->safetyLimit, -20.0f);
}

// The rows form a chain, each starting from the safety the row before it left: 100, 0, 30, 19.5,
// 19.5, 0, 80. Reordering or removing a row changes what the later ones must expect.
TEST_F(Engine, SafetyStaysBetweenZeroAndFullScale)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    struct Row
    {
        float delta;
        double want;
    } rows[] = {{500, 100}, {-500, 0}, {30, 30}, {-10.5f, 19.5}, {0, 19.5}, {-19.5f, 0}, {80, 80}};
    // Written straight to the record so that the chain has a known start; 20 + 500 = 520 is then
    // cut to 100.
    npc->drives.safety = 20;
    Run("ai.AddSafe(500);");
    EXPECT_DOUBLE_EQ(EvalReal("ai.GetSafe()"), 100.0) << "20 + 500";
    // Starts at 1 because row 0 is the AddSafe(500) call just made.
    for (size_t i = 1; i < std::size(rows); ++i)
    {
        Run("ai.AddSafe(" + std::to_string(rows[i].delta) + ");");
        EXPECT_DOUBLE_EQ(EvalReal("ai.GetSafe()"), rows[i].want) << rows[i].delta;
    }
}

TEST_F(Engine, HateAndEmergency)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // Hate towards a single id is stored apart from the hate drive. ClearHate has to empty both,
    // so both are filled before it is called.
    Run("ai.AddHate(55, 10); ai.AddHate(56, 3);");
    EXPECT_FLOAT_EQ(npc->FindDynamicHate(55), 10.0f);
    EXPECT_FLOAT_EQ(npc->FindDynamicHate(56), 3.0f);
    npc->drives.hate = 40;
    Run("ai.ClearHate();");
    EXPECT_EQ(npc->drives.hate, 0.0f);
    EXPECT_EQ(npc->FindDynamicHate(55), 0.0f);

    // The brain's total starts at 5, from a source other than the script call. Each
    // SetNpcEmergency takes the record's former share out before adding the new one: 5 + 30 = 35,
    // again 35 - 30 + 30 = 35, then 35 - 30 + 10 = 15.
    ai->data.emergency = 5;
    Run("ai.SetNpcEmergency(30); ai.SetNpcEmergency(30);");
    EXPECT_FLOAT_EQ(ai->data.emergency, 35.0f) << "raised by 30, not 60";
    EXPECT_FLOAT_EQ(npc->GetEmergency(), 30.0f);
    Run("ai.SetNpcEmergency(10);");
    EXPECT_FLOAT_EQ(ai->data.emergency, 15.0f);
    EXPECT_FLOAT_EQ(npc->GetEmergency(), 10.0f);
}

TEST_F(Engine, GroupInformationNeedsExactlyFiveValues)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    char text24[256];
    // Text 24 is a format string, filled here with the same NPC type, 5, that the call below
    // passes.
    std::snprintf(text24, sizeof text24, NpcMindText(24), 5);
    Run("ai.AIEGroupInfo(1, 5, 0, 0, 77);");
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{text24});
    EXPECT_EQ(npc->groupKeyA, 1);
    EXPECT_EQ(npc->npcType, 5);
    EXPECT_EQ(EvalLong("ai.GetNpcID()"), 77) << "set after the alert";

    hooks.Reset();
    Run("ai.AIEGroupInfo(4, 1500, 8, 9, 12);");
    EXPECT_TRUE(hooks.boxes.empty()) << "an AI type is not told";
    // The third argument goes to groupKeyC and the fourth to groupKeyB, so the keys are listed
    // here in the order of the call, not of the alphabet.
    EXPECT_EQ(
        (std::vector<int32_t>{npc->groupKeyA, npc->npcType, npc->groupKeyC, npc->groupKeyB, npc->npcId}),
        (std::vector<int32_t>{4, 1500, 8, 9, 12}));

    // The box text ends with this number as its dataid, so it is set to a value the test can
    // recognise.
    ai->useData = 3;
    for (const char* call : {"ai.AIEGroupInfo(1, 2, 3, 4)", "ai.AIEGroupInfo(1, 2, 3, 4, 5, 6)"})
    {
        hooks.Reset();
        // The refused call gives the script no value, which Eval reports as this text.
        EXPECT_EQ(Eval(call), "<none>") << call;
        EXPECT_EQ(hooks.boxes,
                  std::vector<std::string>{"ai NpcInfo. Group info must have 5 params. dataid=3 "});
        EXPECT_EQ(npc->npcId, 12) << "unchanged";
    }
}

TEST_F(Engine, ScriptEventsKeepTheirDriveEffects)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    // The second call reuses the name with 9 as its sixth number. It must replace the first entry,
    // and the 9 must arrive in curiosity, because the numbers follow the order of BodyData with
    // hate added at the end.
    Run("ai.ScriptEvtProperty(\"boom\", 1, 2, 3, 4, 5, 6, 7); ai.ScriptEvtProperty(\"boom\", 1, 2, 3, 4, 5, "
        "9, 7);");
    ASSERT_EQ(ai->scriptEventProps.count("boom"), 1u);
    const AIAttr& e = ai->scriptEventProps.at("boom");
    EXPECT_EQ((std::vector<float>{e.curiosity, e.honour, e.safety, e.hunger, e.thirst, e.weakness, e.hate}),
              (std::vector<float>{9, 1, 2, 3, 4, 5, 7}));
    Run("ai.ScriptEvtProperty(\"quiet\", 1, 2);");
    EXPECT_EQ(hooks.boxes, std::vector<std::string>{"ai  ScriptEvtProperty  param num should >=8"});
    // The count is checked before anything is stored, so a short call leaves no half-filled entry
    // under its name.
    EXPECT_EQ(ai->scriptEventProps.count("quiet"), 0u);
}

TEST_F(Engine, EngineSequencesAndWorlds)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("ai.AddAIESeq(3, 20, 500);");
    const AIActionSeq* seq = npc->FindAIActionSeq(3);
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->actionId, 20);
    EXPECT_EQ(seq->cooldownMs, 500);
    // A request by key looks the sequence up, makes its action the pending one and marks the
    // sequence busy.
    Run("ai.RequestAIESeq(3);");
    EXPECT_EQ(npc->pendingActionId, 20);
    EXPECT_TRUE(npc->FindAIActionSeq(3)->busy);

    Run("world = new AIE_World; ai.AIEWorld(world);");
    AIEng_World* world = Var<AIEng_World>("world");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(proxy->World(), world);
    // The brain is an object of the wrong class here. The call still takes the proxy out of its
    // present world, and then joins none.
    Run("ai.AIEWorld(ai);");
    EXPECT_EQ(proxy->World(), nullptr) << "another class only leaves";
    Run("world = null;");
}

TEST_F(Engine, AFlockUnitIsCopiedIntoTheBrain)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("mgr = new FlockMgr; unit = new FlockUnit { unitid(4); radius(2.5); flockmgr(mgr); };");
    FlockMgr* mgr = Var<FlockMgr>("mgr");
    ASSERT_NE(mgr, nullptr);
    Run("ai.SetFlockInfo(unit);");
    ASSERT_NE(ai->flock, nullptr);
    EXPECT_EQ(ai->flock->unitId, 4);
    EXPECT_FLOAT_EQ(ai->flock->radius, 2.5f);
    // The manager lists the brain's own copy and not the script's unit, even though the script's
    // unit named this manager.
    EXPECT_EQ(mgr->Units(), std::vector<FlockUnit*>{ai->flock.get()});
    Run("ai.SetFlockInfo(unit);");
    EXPECT_EQ(mgr->Units(), std::vector<FlockUnit*>{ai->flock.get()}) << "the old member left";
    const FlockUnit* kept = ai->flock.get();
    // A wrong class and a missing argument both keep the present copy; comparing the pointer shows
    // that it wasn't even remade.
    Run("ai.SetFlockInfo(mgr); ai.SetFlockInfo();");
    EXPECT_EQ(ai->flock.get(), kept) << "no unit: nothing happens";
    Run("unit = null; mgr = null;");
}

TEST_F(Engine, WithoutAnEngineRecordNothingChanges)
{
    // A brain made by plain script code, without MakeBrain, has no engine record. Setters must
    // then do nothing and getters give 0, where a missing null check would crash.
    Run("lone = new AI;");
    NewAI4* lone = Var<NewAI4>("lone");
    ASSERT_NE(lone, nullptr);
    EXPECT_EQ(lone->EngineRecord(), nullptr);
    Run("lone.BodyData(1, 2, 3, 4, 5, 6); lone.AddSafe(5); lone.AIEGroupInfo(1, 2, 3, 4, 5);");
    EXPECT_DOUBLE_EQ(EvalReal("lone.GetSafe()"), 0.0);
    EXPECT_EQ(EvalLong("lone.GetNpcID()"), 0);
    Run("lone = null;");
}

// The decision mode's messages, on loopback.
TEST_F(BrainLoopback, DecisionModeTellsTheServerOncePerChange)
{
    ai->data.selfThink = 1;
    AINpcInfo* npc = ai->EngineRecord();
    ASSERT_NE(npc, nullptr);
    // Both fields start away from their idle values, so the checks below prove that mode 2 clears
    // them.
    npc->attacking = true;
    npc->currentKind = 3;
    Run("ai.DecisionMode(2);");
    EXPECT_FALSE(npc->attacking);
    EXPECT_EQ(npc->currentKind, 0);
    // Repeats the mode already set; a second AIAtk0 would show in the count below.
    Run("ai.DecisionMode(2);");
    Run("ai.DecisionMode(0);");
    EXPECT_TRUE(npc->attacking);
    EXPECT_TRUE(ai->attackStarted);
    ASSERT_TRUE(until([&] { return !Sent("AIAtk1").empty(); }));
    // AIAtk1 is the last message expected. Settling after it gives a surplus message time to
    // arrive before the counts are taken.
    Settle();
    EXPECT_EQ(Sent("AIAtk0").size(), 1u);
    EXPECT_EQ(Sent("AIAtk1").size(), 1u);
    EXPECT_EQ(ai->data.decisionMode, 0);

    // A dead NPC does not start attacking again.
    ai->attackStarted = false;
    ai->dead = true;
    // Leaving the attack is still told, which makes the second AIAtk0, but the return to mode 0
    // sends nothing and sets no flag.
    Run("ai.DecisionMode(2); ai.DecisionMode(0);");
    ASSERT_TRUE(until([&] { return Sent("AIAtk0").size() == 2; }));
    Settle();
    EXPECT_EQ(Sent("AIAtk1").size(), 1u);
    EXPECT_FALSE(npc->attacking);
    EXPECT_FALSE(ai->attackStarted);
}

// Engine events from the event table, the hate target -1 when not given.
TEST_F(BrainLoopback, CreateAIEEventPassesItsFourNumbers)
{
    npcdb::DataFolder();
    ASSERT_TRUE(npcdb::UseServerRows());
    ai->data.selfThink = 1;
    ai->Proxy()->npcInfo.npcType = 1;
    ai->data.clock = 1000;
    // The first call leaves out the hate target, the second gives 7, and the third is one argument
    // short.
    Run("ai.CreateAIEEvent(500, 0, 5000); ai.CreateAIEEvent(500, 31, 0, 7); ai.CreateAIEEvent(500, 31);");
    ASSERT_TRUE(until([&] { return Sent("CreateAIEEvt").size() >= 2; }));
    Settle();
    const auto sent = Sent("CreateAIEEvt");
    ASSERT_EQ(sent.size(), 2u) << "the short call sent nothing";
    // The first field is 102 and not the script's 500. The second and third arguments pass through
    // unchanged around a zero byte, and -1 fills in for the missing hate target.
    EXPECT_EQ(sent[0].data, I32(102) + I32(0) + std::string(1, '\0') + I32(5000) + I32(-1) + I32(42));
    EXPECT_EQ(sent[1].data, I32(102) + I32(31) + std::string(1, '\0') + I32(0) + I32(7) + I32(42));
}
} // namespace
