// The brain's script properties, read and written from gml: the constant
// zeros, the engine record's values (zeros before the brain is bound, and
// writes that then change nothing), the safety clamp, flags set only by
// numbers above 0, the space names, the pending-event list, the attacker,
// the escape points, the hit window, the shared AI script folder, flocks
// and physics managers, and the writes that run the method of their name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "npcscript.h"
#include "scrivomembers.h"
#include "test/testbodies.h"

namespace
{
// Answers to the physics manager's class name, as the physics plug-in's does.
class PhyMgrStandIn : public Item
{
    LUMO_SCRIPT_CLASS(PhyMgrStandIn, "CPhyMgrObj", Item, Item)
};

// Fixture for the property tests. MakeBrain builds a proxy and a brain in gml; Eval reads a
// property through a script, and the Write helpers write from C++ where a test needs to know
// whether the brain took the value. Results are then checked in the brain's fields and in the
// proxy's npcInfo.
class Props : public NpcScript
{
protected:
    void TearDown() override
    {
        // These window variables hold script objects, so they are let go before the base class
        // tears down. Tests that make other variables, such as other or flock, set those to null
        // themselves.
        Run("ai = null; p = null; band = null; registry = null; _aiworld = null;");
        NpcScript::TearDown();
        // The script folder is static and shared by all brains, so a value left here would reach
        // the next test.
        NewAI4::ScriptFolder().clear();
    }
    // A brain in a group beside a proxy, with the gml in its body; bound to
    // the proxy unless asked not to.
    NewAI4* MakeBrain(const std::string& script = "", bool bind = true)
    {
        // The script text goes inside the brain's braces, so functions in it become the brain's
        // own methods. Proxy and brain are made inside band and are then given window variables,
        // so that Var and Eval can reach them by name.
        Run("band = new Item { setgroup(1); p = new AIProxy; ai = new AI {" + script +
            "}; }; p = band.p; ai = band.ai;");
        window->update();
        proxy = Var<CAIProxy>("p");
        NewAI4* ai = Var<NewAI4>("ai");
        if (!proxy || !ai)
            return nullptr;
        BTreeRunData* ctx = proxy->GetContext();
        ctx->poseMgr = &pose;
        if (bind)
        {
            // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that
            // return void.
            EXPECT_TRUE(ai->SetAIProxy(proxy));
        }
        return ai;
    }
    // The text of gml run in the window: "ai.X" and the like.
    std::string Eval(const std::string& expr)
    {
        // The value passes through the window variable _v, since Text reads a variable by name. A
        // comparison comes back as "1" or "0".
        Run("_v = " + expr + ";");
        return Text("_v");
    }
    // Goes to the brain directly, because a script's assignment does not show whether the property
    // was taken. True means the brain handled the write, even one without effect; in these tests
    // false means that the method behind the property failed.
    static bool Write(NewAI4* ai, const char* name, script::ScriptObject* value)
    {
        return ai->script_setvalue(script::idOf(name), value, name, ai);
    }
    static bool WriteLong(NewAI4* ai, const char* name, long v)
    {
        script::VREF value(new script::LongObject(v));
        return Write(ai, name, value.get());
    }
    static bool WriteText(NewAI4* ai, const char* name, const char* v)
    {
        script::VREF value(new script::StringObject(v));
        return Write(ai, name, value.get());
    }

    CAIProxy* proxy = nullptr;
    BodyPoseTest pose;
};

TEST_F(Props, ConstantReadsAreZeroWhateverTheState)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // The first round reads a fresh brain, the second one whose plan, mode and other data were
    // changed at the end of round one. The reads after the loop show that those changes did reach
    // the properties that follow them.
    for (int round = 0; round < 2; ++round)
    {
        for (const char* name : {"PlanTimeOut", "Sys_QiJue", "Sys_ShuiMian"})
            EXPECT_EQ(Eval(std::string("ai.") + name), "0") << name;
        ai->curPlanId = 12;
        ai->controlMode = 2;
        ai->data.passive = 1;
        ai->data.mapDiff = 3;
    }
    EXPECT_EQ(Eval("ai.CurPlan"), "12");
    EXPECT_EQ(Eval("ai.Sys_CurPlan"), "12");
    EXPECT_EQ(Eval("ai.RunMode"), "2");
    EXPECT_EQ(Eval("ai.Sys_BeiDong"), "1");
    EXPECT_EQ(Eval("ai.Sys_MapDiff"), "3");
    ai->data.behavId = 99;
    EXPECT_EQ(Eval("ai.PlanID"), "99") << "the plan asked, found or not";
}

TEST_F(Props, IntegerReadsAreFreshValues)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    ai->curPlanId = 5;
    // Both results are held at the same time, so two different addresses mean two objects and not
    // one address used twice.
    const script::CFUNRESULT a = ai->script_getvalue(script::idOf("CurPlan"));
    const script::CFUNRESULT b = ai->script_getvalue(script::idOf("CurPlan"));
    ASSERT_TRUE(a.hasValue() && b.hasValue());
    EXPECT_NE(a.value().get(), b.value().get());
    EXPECT_EQ(a.value()->to_long(), 5);
    EXPECT_EQ(b.value()->to_long(), 5);
}

// The AI script reads the running plan from the brain's own table: it must
// follow every change, from C++ outside scripts, from a method the script
// calls, and from another thread.
TEST_F(Props, ThePlanReadFollowsEveryChangeOfThePlan)
{
    // plan() packs two reads into one number, so 12 gives 12 * 100 + 12 = 1212 and the -1 of a
    // brain without a plan gives -100 - 1 = -101. runAndRead() keeps the plan from before RunSeq
    // in front: 7 * 100000 + 10000 = 710000. A cached read would repeat the 7 and give 700007.
    NewAI4* ai = MakeBrain("void plan() { var t = this; return t.CurPlan * 100 + t.Sys_CurPlan; }\n"
                           "void runAndRead() { var t = this; var a = t.CurPlan; t.RunSeq(); "
                           "return a * 100000 + t.CurPlan; }\n"
                           "void writeAndRead() { var t = this; t.CurPlan = 5; return t.CurPlan; }");
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(Eval("ai.plan()"), "-101");
    ai->curPlanId = 12;
    EXPECT_EQ(Eval("ai.plan()"), "1212");
    ai->SetPlanIds(7);
    EXPECT_EQ(Eval("ai.plan()"), "707");
    // Changed by the method on the line before.
    EXPECT_EQ(Eval("ai.runAndRead()"), "710000");
    EXPECT_EQ(ai->curPlanId, NewAI4::kOwnPlan);
    // Changed by another thread: seen by the next script.
    std::thread([ai] { ai->curPlanId = 33; }).join();
    // The join has finished the other thread before this read, so 33 * 100 + 33 = 3333 is due at
    // once.
    EXPECT_EQ(Eval("ai.plan()"), "3333");
    // The plan has no write: the script's write stays a variable of the
    // brain, and the read still answers the plan.
    EXPECT_EQ(Eval("ai.writeAndRead()"), "33");
    EXPECT_EQ(ai->curPlanId, 33);
    // A brain destroyed with a change waiting leaves nothing behind.
    {
        // Nothing reads this brain between the change and its end, so the change is still waiting
        // when the reference goes at the closing brace. The read of the first brain after it must
        // still give its own 33.
        script::VREFT<NewAI4> other(new NewAI4());
        std::thread([&other] { other->curPlanId = 4; }).join();
    }
    EXPECT_EQ(Eval("ai.plan()"), "3333");
}

TEST_F(Props, EngineRecordReadsAreZerosAndWritesDoNothingBeforeBinding)
{
    NewAI4* ai = MakeBrain("", false);
    ASSERT_NE(ai, nullptr);
    // Without a bound proxy there is no engine record; the reads below then answer text of the
    // usual number of fields, all zero, rather than an error.
    ASSERT_EQ(ai->EngineRecord(), nullptr);
    EXPECT_EQ(Eval("ai.AIEGroupInfo"), "0,0,0,0,0");
    EXPECT_EQ(Eval("ai.BodyData"), "0.0,0.0,0.0,0.0,0.0,0.0");
    EXPECT_EQ(Eval("ai.BodyDataPriority"), "0.0,0.0,0.0,0.0,0.0,0.0,0.0");
    for (const char* name :
         {"ViewRadius", "RestProb", "SeekHelpProb", "HungerSpeed", "ThirstySpeed", "UseHonor"})
    {
        // Read from C++ first, because an error reaches a script as null; hasValue tells a real
        // zero from a failed read.
        const script::CFUNRESULT got = ai->script_getvalue(script::idOf(name));
        ASSERT_TRUE(got.hasValue()) << name;
        EXPECT_EQ(got.value()->to_double(), 0.0) << name;
        EXPECT_EQ(Eval(std::string("ai.") + name + " == 0"), "1") << name;
    }
    for (const char* name :
         {"ViewRadius", "UseHonor", "AddSafe", "RestProb", "SeekHelpProb", "HungerSpeed", "ThirstySpeed"})
        EXPECT_TRUE(WriteLong(ai, name, 40)) << name;
    EXPECT_TRUE(WriteText(ai, "BodyData", "1,2,3,4,5,6"));
    EXPECT_TRUE(WriteText(ai, "BodyDataPriority", "1,2,3,4,5,6,7"));
    EXPECT_TRUE(WriteText(ai, "AIEGroupInfo", "1,2,3,4,5"));
    EXPECT_EQ(Eval("ai.BodyData"), "0.0,0.0,0.0,0.0,0.0,0.0");
    // Nothing reached the proxy's record either.
    EXPECT_EQ(proxy->npcInfo.viewRadius, 200.0f);
    EXPECT_EQ(proxy->npcInfo.honourCost, 0.0f);
    EXPECT_EQ(proxy->npcInfo.drives.safety, AIAttr().safety);
}

TEST_F(Props, EngineRecordValuesReadInTheirOrder)
{
    NewAI4* ai = MakeBrain("function Tune() { ViewRadius = 55; UseHonor = 2.5; SeeEnemyAddHate = 7;"
                           "  SafeLimit = 12; kuozhanbanjing = 3; }");
    ASSERT_NE(ai, nullptr);
    AINpcInfo& npc = proxy->npcInfo;
    // The numbers are given in the order the text lists them, which is not the order of the keys'
    // letters: groupKeyC comes before groupKeyB.
    npc.groupKeyA = 1;
    npc.npcType = 2;
    npc.groupKeyC = 3;
    npc.groupKeyB = 4;
    npc.npcId = 5;
    EXPECT_EQ(Eval("ai.AIEGroupInfo"), "1,2,3,4,5");
    // BodyData lists curiosity last, after weakness. Numbers are written with one decimal, and
    // 5.25, which a float holds exactly, lies halfway and comes out as 5.2.
    npc.drives.curiosity = 6;
    npc.drives.honour = 1;
    npc.drives.safety = 2;
    npc.drives.hunger = 3;
    npc.drives.thirst = 4;
    npc.drives.weakness = 5.25f;
    npc.drives.hate = 9;
    EXPECT_EQ(Eval("ai.BodyData"), "1.0,2.0,3.0,4.0,5.2,6.0") << "hate is not listed";
    // The constructor's first argument, 7, is read back in sixth place, ahead of the last one, 6.
    npc.priority = AIPriority(7, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(Eval("ai.BodyDataPriority"), "1.0,2.0,3.0,4.0,5.0,7.0,6.0");
    npc.restChance = 30;
    npc.seekHelpChance = -4;
    npc.hungerRate = 0.5f;
    npc.thirstRate = 1.5f;
    EXPECT_EQ(Eval("ai.RestProb"), "30");
    EXPECT_EQ(Eval("ai.SeekHelpProb"), "-4");
    EXPECT_EQ(Eval("ai.HungerSpeed == 0.5"), "1");
    EXPECT_EQ(Eval("ai.ThirstySpeed == 1.5"), "1");

    // Direct writes, from the AI script itself.
    Run("ai.Tune();");
    EXPECT_EQ(npc.viewRadius, 55.0f);
    EXPECT_EQ(npc.honourCost, 2.5f);
    EXPECT_EQ(ai->vision.hateOnSight, 7.0f);
    EXPECT_EQ(ai->safetyLimit, 12.0f);
    EXPECT_EQ(ai->data.expansionRadius, 3.0f);
    EXPECT_EQ(Eval("ai.ViewRadius == 55"), "1");
    EXPECT_EQ(Eval("ai.UseHonor == 2.5"), "1");
    EXPECT_EQ(Eval("ai.SeeEnemyAddHate == 7"), "1");
    EXPECT_EQ(Eval("ai.kuozhanbanjing == 3"), "1");
    // A text that does not read as a number stores what it converts to.
    EXPECT_TRUE(WriteText(ai, "ViewRadius", "abc"));
    // The text converts to 0 and that replaces the 55 written above; the write is not refused.
    EXPECT_EQ(npc.viewRadius, 0.0f);
}

TEST_F(Props, AddSafeStaysWithinZeroAndTheFullScale)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // The property adds to safety and then holds the sum between 0 and 100: 50 + 1000 is cut to
    // 100, 50 - 80 would be -30 and stops at 0, and 20 + 15.5 stays 35.5.
    struct Row
    {
        float start;
        const char* delta;
        float want;
    } rows[] = {
        {50, "1000", 100}, {50, "-80", 0}, {100, "0", 100}, {20, "15.5", 35.5f}, {0, "-1", 0},
    };
    for (const Row& r : rows)
    {
        proxy->npcInfo.drives.safety = r.start;
        Run(std::string("ai.AddSafe = ") + r.delta + ";");
        EXPECT_FLOAT_EQ(proxy->npcInfo.drives.safety, r.want) << r.start << " + " << r.delta;
    }
}

TEST_F(Props, FlagsAreSetOnlyByNumbersAboveZero)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // Read back through the same name.
    for (const char* name :
         {"StopWhileBeHit", "bimianpengzhuang", "newai", "AlwaysStopCurAct", "AutoSwitchAct", "UseActTm",
          "DebugDoAct", "DebugAdjDir", "DebugMovPos", "DebugFaceToPos", "DebugSeeEnemy", "DebugSubChg"})
    {
        const std::string n = name;
        Run("ai." + n + " = 1;");
        EXPECT_EQ(Eval("ai." + n), "1") << name;
        Run("ai." + n + " = -5;");
        EXPECT_EQ(Eval("ai." + n), "0") << name << " is cleared by a negative value";
        Run("ai." + n + " = 3;");
        Run("ai." + n + " = 0;");
        EXPECT_EQ(Eval("ai." + n), "0") << name;
    }
    // Write-only switches.
    struct Row
    {
        const char* name;
        // These properties are not read back by name, so a function looks at the field. It holds
        // the brain's pointer and reads when called, after the write.
        std::function<bool()> on;
    } rows[] = {
        {"aiv5", [ai] { return ai->aiv5; }},
        {"SelfDecision", [ai] { return ai->selfDecision; }},
        {"SIMV4", [ai] { return ai->data.simV4 != 0; }},
    };
    for (const Row& r : rows)
    {
        const std::string n = r.name;
        Run("ai." + n + " = 2;");
        EXPECT_TRUE(r.on()) << r.name;
        Run("ai." + n + " = -5;");
        EXPECT_FALSE(r.on()) << r.name;
        Run("ai." + n + " = 1;");
        EXPECT_TRUE(r.on()) << r.name;
    }
    // The debug lines' switches reach the AI data the steps read.
    Run("ai.DebugSeeEnemy = 1; ai.newai = 1;");
    EXPECT_EQ(ai->data.debugSeeEnemy, 1);
    EXPECT_EQ(ai->data.newAI, 1);
}

TEST_F(Props, TheSpaceReadsAsItsNameOrItsNumber)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    const char* names[] = {"地面", "空中", "地下", "水中"};
    for (int i = 0; i < 4; ++i)
    {
        ai->data.curSpace = i;
        EXPECT_EQ(Eval("ai.CurSpace"), names[i]);
    }
    // A different value goes in first. The brain's field is then set directly, so the -1 found in
    // the game data can only have come from reading the property.
    proxy->gameData.SetCurSpace(0);
    ai->data.curSpace = -1;
    EXPECT_EQ(Eval("ai.CurSpace"), "-1");
    EXPECT_EQ(Eval("ai.CurSpace + 1"), "0") << "an integer, not a text";
    EXPECT_EQ(proxy->gameData.GetCurSpace(), -1) << "handed to the game data";
}

TEST_F(Props, PendingEventsListEveryUnfinishedName)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(Eval("ai.AllEvt"), "");
    AIEventInfo a, b, c;
    a.name = "A";
    b.name = "B";
    c.name = "C";
    ai->events.AddEvent(&a, ai, 0);
    ai->events.AddEvent(&b, ai, 0);
    ai->events.AddEvent(&c, ai, 0);
    EXPECT_EQ(Eval("ai.AllEvt"), "A,B,C");
    // The comma belongs to an entry's place in the list, not to the names shown: C is finished but
    // still holds the last place, so B keeps its comma. A, finished at the front, later leaves no
    // mark.
    ai->events.RemoveEvent(&c, ai);
    EXPECT_EQ(Eval("ai.AllEvt"), "A,B,") << "the finished last entry leaves the comma";
    ai->events.RemoveEvent(&a, ai);
    EXPECT_EQ(Eval("ai.AllEvt"), "B,");
    ai->events.Settle(2);
    EXPECT_EQ(Eval("ai.AllEvt"), "");
}

TEST_F(Props, TheAttackerIsLookedUpByItsUid)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    const int whoHitMe = script::idOf("WhoHitMe");
    Run("registry = new AIWorldInfo; _aiworld = registry; other = new AIProxy;");
    CAIProxy* other = Var<CAIProxy>("other");
    ASSERT_NE(other, nullptr);
    // Uids that differ from each other and from 0, so a lookup of 0 finds nobody and the attacker
    // cannot be mistaken for the brain's own proxy.
    other->gameData.SetUid(77);
    proxy->gameData.SetUid(42);
    AIWorldInfo* registry = Var<AIWorldInfo>("registry");
    ASSERT_NE(registry, nullptr);
    registry->AddObj(other);
    registry->AddObj(proxy);
    EXPECT_TRUE(ai->script_getvalue(whoHitMe).isError()) << "before any hit: no object of uid 0";
    EXPECT_EQ(Eval("ai.WhoHitMe == null"), "1");

    ai->OnBeHit(77);
    const script::CFUNRESULT r = ai->script_getvalue(whoHitMe);
    ASSERT_TRUE(r.hasValue());
    EXPECT_EQ(r.value().get(), static_cast<script::ScriptObject*>(other));
    Run("_same = ai.WhoHitMe == other;");
    EXPECT_EQ(Text("_same"), "1");
    // No object has uid 5, so the read fails again; the attacker found before is not kept.
    ai->OnBeHit(5);
    EXPECT_TRUE(ai->script_getvalue(whoHitMe).isError());
    Run("other = null;");
}

TEST_F(Props, EscapePointsAndTheFartherOne)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // Both points lie 5 from the origin, by 3 and 4. From (1, 0, 1) the squared distances are 4 +
    // 9 = 13 and 25 + 16 = 41, so point 2 is farther; from (-1, 0, -1) they are 41 and 13.
    const float p1[3] = {3.0f, 0.0f, 4.0f};
    const float p2[3] = {-4.0f, 0.0f, -3.0f};
    std::copy(p1, p1 + 3, ai->data.escapePoint1);
    std::copy(p2, p2 + 3, ai->data.escapePoint2);
    EXPECT_EQ(Eval("ai.TaoPaoDian1"), "3.0,0.0,4.0");
    EXPECT_EQ(Eval("ai.TaoPaoDian2"), "-4.0,0.0,-3.0");
    pose.SetPos(D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(ai->FartherEscapePoint(), ai->data.escapePoint1) << "equal distances give point 1";
    pose.SetPos(D3DXVECTOR3(1, 0, 1));
    EXPECT_EQ(ai->FartherEscapePoint(), ai->data.escapePoint2);
    pose.SetPos(D3DXVECTOR3(-1, 0, -1));
    EXPECT_EQ(ai->FartherEscapePoint(), ai->data.escapePoint1);
    // Height counts.
    ai->data.escapePoint2[1] = 100.0f;
    // Seen from the origin, point 1 is still 25 away squared and point 2 now 16 + 10000 + 9 =
    // 10025; without the height the tie would give point 1.
    pose.SetPos(D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(ai->FartherEscapePoint(), ai->data.escapePoint2);
    // Formatting has no length cap.
    ai->data.escapePoint1[0] = 1e30f;
    EXPECT_EQ(Eval("ai.TaoPaoDian1"), "1000000015047466219876688855040.0,0.0,4.0");
}

TEST_F(Props, TheHitWindowIsPositiveAndRecountsTheHits)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(Eval("ai.HitStatTm"), "1000");
    // The window is 1000 ms and the last hit comes at 2200, so the hit at 1000 is 1200 old and
    // drops out, which leaves three.
    for (uint32_t t : {1000u, 1300u, 1700u, 2200u})
    {
        ai->data.clock = t;
        ai->OnBeHit(5);
    }
    EXPECT_EQ(Eval("ai.HitSum"), "3");
    // The kept hits lie at 0, 400 and 900 ms: a window of 600 drops the first.
    Run("ai.HitStatTm = 600;");
    EXPECT_EQ(Eval("ai.HitStatTm"), "600");
    // No new hit is needed for the recount: the clock still stands at 2200, so hits from 1600 on
    // remain, those at 1700 and 2200.
    EXPECT_EQ(Eval("ai.HitSum"), "2") << "only the hits of the last 600 ms";
    for (const char* w : {"0", "-3"})
    {
        Run(std::string("ai.HitStatTm = ") + w + ";");
        EXPECT_EQ(Eval("ai.HitStatTm"), "1") << w;
    }
    EXPECT_EQ(Eval("ai.HitSum"), "1");
}

TEST_F(Props, PositionAndDirectionWritesAreTakenWithoutEffect)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    pose.SetPos(D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(WriteText(ai, "NpcPos", "9,9,9"));
    EXPECT_TRUE(WriteLong(ai, "NpcDir", 90));
    D3DXVECTOR3 v(0, 0, 0);
    pose.GetPos(&v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    // A name the brain does not take becomes a variable on it, as the write to CurPlan does, so a
    // missing variable shows that the write was taken.
    EXPECT_FALSE(ai->hasVar("NpcPos")) << "the brain took the write";
    EXPECT_FALSE(ai->hasVar("NpcDir"));
}

TEST_F(Props, TheScriptFolderIsEveryBrains)
{
    NewAI4* first = MakeBrain();
    ASSERT_NE(first, nullptr);
    Run("other = new AI;");
    NewAI4* second = Var<NewAI4>("other");
    ASSERT_NE(second, nullptr);
    Run("ai.scriptpath = \"scripts/ai/\";");
    EXPECT_EQ(NewAI4::ScriptFolder(), "scripts/ai/");
    // Escaped twice, for C++ and for gml, so the folder gets a single backslash. It is stored as
    // written, not turned into a forward slash.
    Run("other.scriptpath = \"npc\\\\\";");
    EXPECT_EQ(NewAI4::ScriptFolder(), "npc\\");
    EXPECT_FALSE(first->hasVar("scriptpath"));
    Run("other = null;");
}

TEST_F(Props, AFlockUnitIsCopiedAndJoined)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    Run("flock = new FlockMgr; unit = new FlockUnit; other = new Item;");
    auto* mgr = Var<FlockMgr>("flock");
    auto* unit = Var<Script_FlockUnit>("unit");
    ASSERT_TRUE(mgr && unit);
    unit->unitId = 8;
    unit->radius = 2.5f;
    // The unit knows its flock but is not among the flock's units; the count of 1 further down is
    // the brain's copy alone.
    unit->SetFlock(mgr);

    Run("ai.SetFlockInfo = other;");
    EXPECT_EQ(ai->flock, nullptr) << "no flock unit, nothing changes";
    EXPECT_FALSE(ai->hasVar("SetFlockInfo")) << "still taken";
    Run("ai.SetFlockInfo = unit;");
    ASSERT_NE(ai->flock, nullptr);
    EXPECT_NE(ai->flock.get(), static_cast<FlockUnit*>(unit)) << "a copy";
    EXPECT_EQ(ai->flock->unitId, 8);
    EXPECT_EQ(ai->flock->radius, 2.5f);
    ASSERT_EQ(mgr->Units().size(), 1u);
    EXPECT_EQ(mgr->Units()[0], ai->flock.get());
    // A second unit replaces the first, which leaves the flock.
    Run("ai.SetFlockInfo = unit;");
    ASSERT_EQ(mgr->Units().size(), 1u);
    EXPECT_EQ(mgr->Units()[0], ai->flock.get());
    Run("ai.SetFlockInfo = 5;");
    EXPECT_NE(ai->flock, nullptr);
    Run("flock = null; unit = null; other = null;");
}

TEST_F(Props, APhysicsManagerReachesTheRecordAndAnythingElseEmptiesIt)
{
    NewAI4* unbound = MakeBrain("", false);
    ASSERT_NE(unbound, nullptr);
    script::VREFT<PhyMgrStandIn> mgr(new PhyMgrStandIn());
    EXPECT_TRUE(Write(unbound, "SetPhyMgr", mgr.get()));
    EXPECT_EQ(proxy->GetContext()->phyMgr, nullptr) << "nothing is stored without a proxy";

    ASSERT_TRUE(unbound->SetAIProxy(proxy));
    EXPECT_TRUE(Write(unbound, "SetPhyMgr", mgr.get()));
    EXPECT_EQ(proxy->GetContext()->phyMgr, static_cast<Item*>(mgr.get()));
    // band is a plain Item, so its class name is not the manager's; the write clears the manager
    // stored before instead of leaving it.
    Run("ai.SetPhyMgr = band;");
    EXPECT_EQ(proxy->GetContext()->phyMgr, nullptr) << "an object that is no manager stores none";
    EXPECT_FALSE(unbound->hasVar("SetPhyMgr"));
}

TEST_F(Props, DecisionModeWritesSwitchTheModeInEveryCase)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    // Set by hand, so entering mode 2 has an attack to end and a kind to bring back to 0.
    proxy->npcInfo.attacking = true;
    proxy->npcInfo.currentKind = 4;
    Run("ai.DecisionMode = 2;");
    EXPECT_EQ(ai->data.decisionMode, 2);
    EXPECT_FALSE(proxy->npcInfo.attacking);
    EXPECT_EQ(proxy->npcInfo.currentKind, 0);
    Run("ai.DecisionMode = 0;");
    EXPECT_TRUE(proxy->npcInfo.attacking);
    ai->dead = true;
    // Goes through 2 so that the step to 0 again leaves engine decision, the change that started
    // the attack for a live NPC.
    Run("ai.DecisionMode = 2; ai.DecisionMode = 0;");
    EXPECT_FALSE(proxy->npcInfo.attacking) << "a dead NPC does not attack again";
    Run("ai.DecisionMode = 7;");
    EXPECT_EQ(Eval("ai.DecisionMode"), "7");
}

TEST_F(Props, TheTargetReadsWhileItLives)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(Eval("ai.MyTarget"), "-1");
    Run("registry = new AIWorldInfo; _aiworld = registry; other = new AIProxy;");
    CAIProxy* other = Var<CAIProxy>("other");
    ASSERT_NE(other, nullptr);
    other->gameData.SetUid(77);
    Var<AIWorldInfo>("registry")->AddObj(other);
    ai->data.SetTargetID(77);
    ai->data.targetId = 77;
    EXPECT_EQ(Eval("ai.MyTarget"), "77");
    Run("other.del(); other = null;");
    window->update();
    EXPECT_EQ(Eval("ai.MyTarget"), "-1") << "the target is gone";
    // The read answers -1 by itself; the stored id is left as it was.
    EXPECT_EQ(ai->data.targetId, 77);
}
} // namespace

namespace
{
TEST_F(Props, WritesThroughMethodsSplitTheTextAndReportTheCall)
{
    NewAI4* ai = MakeBrain("function Drives() { BodyData = \"1,2,3,4,5,6\"; }");
    ASSERT_NE(ai, nullptr);
    Run("ai.Drives();");
    EXPECT_EQ(Eval("ai.BodyData"), "1.0,2.0,3.0,4.0,5.0,6.0");
    EXPECT_EQ(proxy->npcInfo.drives.curiosity, 6.0f);
    EXPECT_FALSE(ai->hasVar("BodyData"));
    // Three fields where six are needed: the method fails, the write answers false, and none of
    // the three 9s is stored.
    EXPECT_FALSE(WriteText(ai, "BodyData", "9,9,9")) << "too few fields: the method's error";
    EXPECT_EQ(Eval("ai.BodyData"), "1.0,2.0,3.0,4.0,5.0,6.0");

    EXPECT_TRUE(WriteText(ai, "BodyDataPriority", "1,2,3,4,5,6,7"));
    EXPECT_EQ(Eval("ai.BodyDataPriority"), "1.0,2.0,3.0,4.0,5.0,6.0,7.0");
    EXPECT_TRUE(WriteText(ai, "AIEGroupInfo", "1,5,0,0,77"));
    EXPECT_EQ(Eval("ai.AIEGroupInfo"), "1,5,0,0,77");
    EXPECT_FALSE(WriteText(ai, "AIEGroupInfo", "1,5,0,0"));
    // A single value reaches the method unchanged.
    Run("ai.RestProb = 30; ai.HungerSpeed = 0.5; ai.AIEName = \"wolf\";");
    EXPECT_EQ(Eval("ai.RestProb"), "30");
    EXPECT_EQ(Eval("ai.HungerSpeed == 0.5"), "1");
    EXPECT_EQ(Eval("ai.AIEName"), "wolf");
    // Safety and mode by their methods.
    proxy->npcInfo.drives.safety = 50;
    Run("ai.AddSafe = 1000;");
    EXPECT_EQ(proxy->npcInfo.drives.safety, 100.0f);
    Run("ai.DecisionMode = 2; ai.DecisionMode = 0;");
    EXPECT_TRUE(ai->attackStarted) << "the method's own effect";

    // The space by its name: an integer reaches the method as it is, and
    // names no space.
    ai->data.curSpace = 0;
    hooks.Reset();
    // CurSpace wants a name. The number 2 is not turned into the space of that number but reported
    // in a box as unknown, and the space stays 0.
    Run("ai.CurSpace = 2;");
    EXPECT_EQ(ai->data.curSpace, 0);
    ASSERT_FALSE(hooks.boxes.empty());
    EXPECT_NE(hooks.boxes.back().find("unknown param 2"), std::string::npos) << hooks.boxes.back();
    Run("ai.CurSpace = \"地下\";");
    EXPECT_EQ(ai->data.curSpace, 2);
    EXPECT_EQ(Eval("ai.CurSpace"), "地下");
    // Angles in degrees, kept in radians; escape points by their fields.
    Run("ai.RushTurnAng = 90; ai.TaoPaoDian2 = \"4,5,6.25\";");
    EXPECT_FLOAT_EQ(ai->data.rushTurnAngle, 1.5707964f);
    EXPECT_EQ(Eval("ai.TaoPaoDian2"), "4.0,5.0,6.2");
    EXPECT_FALSE(WriteText(ai, "TaoPaoDian2", "1,2")) << "too few fields";
    EXPECT_EQ(Eval("ai.TaoPaoDian2"), "4.0,5.0,6.2");
}
} // namespace
