// The NPC brain ("AI") on the test bodies with a recording event hub: its
// four interfaces, state-machine reports (freeze, interruption, game
// events), the received-event ids, idle sequences, switching the AI, the
// debug info item, the hit statistics, hits by players, a proxy deleted
// before the brain, and the decision loop on the fake clock with the AI
// script written in gml.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "aiswitches.h"
#include "aiworld/aimap2.h"
#include "aiworld/aiworldinfo.h"
#include "brain/newai4.h"
#include "event/aieventpacket.h"
#include "groundposinterface.h"
#include "ieventmgr.h"
#include "kitlog.h"
#include "msgsendinterface.h"
#include "xmem.h"
#include "npcrand.h"
#include "npcscript.h"
#include "recordingkit.h"
#include "system.h"
#include "test/testbodies.h"
#include "test/testdata.h"
#include "test/testhub.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"

namespace
{
// The game's hub as the brain finds it: a child named "GameEvtMgr" that
// answers both interfaces; every named event written down.
class TestHub : public EventHubDouble
{
    LUMO_SCRIPT_CLASS(TestHub, "TestHub", Item, Item)
    SCRIVO_MEMBER_TABLE(TestHub, Item)

public:
    bool FireEvent(GameEventRec* e) override
    {
        fired.push_back(std::string(e->text ? e->text : "") + "=" + std::to_string(e->iValue));
        return true;
    }
    void AddListener(IObjPtrT<EventListener> l, int kind) override
    {
        listeners.push_back(l.Get());
        kinds.push_back(kind);
    }

    std::vector<std::string> fired;
    std::vector<EventListener*> listeners;
    std::vector<int> kinds;
};
inline const script::MemberTable& TestHub::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<TestHub, Item>({});
    return t;
}

// Hears the brain's state-machine reports; at each leave it notes whether
// the freeze had already ended.
struct Listener : IFSMEvent
{
    NewAI4* brain = nullptr;
    std::vector<std::string> calls;
    void FSMEnter(int s) override { calls.push_back("enter " + std::to_string(s)); }
    void FSMLeave(int s, int flag) override
    {
        const bool ended = brain && brain->events.GetNameList().find("FreezeEnd") != std::string::npos;
        calls.push_back("leave " + std::to_string(s) + "," + std::to_string(flag) +
                        (ended ? " after FreezeEnd" : ""));
    }
};

int64_t g_now = 100000;
int64_t FakeClock()
{
    return g_now;
}

class Brain : public NpcScript, public TestBodySet
{
protected:
    void SetUp() override
    {
        NpcScript::SetUp();
        static bool registered = false;
        if (!registered)
        {
            script::ScrivoObject::addClass("TestHub", new TestHub());
            registered = true;
        }
        saved = AISwitches();
        g_now = 100000;
        xsetClockSource(&FakeClock);
        TestData::Root() = TestData();
    }
    void TearDown() override
    {
        Run("band = null; p = null; ai = null; hub = null; registry = null; dbg = null;");
        NpcScript::TearDown();
        xsetClockSource(nullptr);
        AISwitches() = saved;
        TestData::Root() = TestData();
    }
    // A group with the hub, a proxy and a brain (with the given gml in its
    // body); the brain bound to the proxy and to the test bodies.
    NewAI4* MakeBrain(const std::string& script = "", const std::string& more = "")
    {
        Run("band = new Item { setgroup(1);"
            "  hub = new TestHub { name = \"GameEvtMgr\"; };"
            "  p = new AIProxy;" +
            more + "  ai = new AI {" + script +
            "};"
            "};"
            "p = band.p; ai = band.ai; hub = band.hub;");
        window->update();
        proxy = Var<CAIProxy>("p");
        hub = Var<TestHub>("hub");
        NewAI4* ai = Var<NewAI4>("ai");
        if (!proxy || !ai)
            return nullptr;
        PutInto(*proxy->GetContext());
        proxy->gameData.SetUid(42);
        proxy->gameData.SetHp(10);
        EXPECT_TRUE(ai->SetAIProxy(proxy));
        return ai;
    }
    std::vector<std::string> Fired() const { return hub ? hub->fired : std::vector<std::string>(); }

    AIGlobalSwitches saved;
    CAIProxy* proxy = nullptr;
    TestHub* hub = nullptr;
};

TEST_F(Brain, QueryInterface2AnswersItsFourIdsAndNothingElse)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    struct Row
    {
        uint64_t id;
        void* want;
    } rows[] = {
        {0x49ab1c0b6c98be8aull, static_cast<IFSMEvent*>(ai)},
        {0xb05e8d3987428647ull, static_cast<IBeRefObject*>(ai)},
        {0xa40ff0b5ddef781bull, static_cast<IPhysicsEventListener*>(ai)},
        {0xa7d52c875b5e03cfull, static_cast<IAIControl*>(ai)},
    };
    for (const Row& r : rows)
    {
        void* out = nullptr;
        EXPECT_EQ(ai->QueryInterface2(r.id, &out), 1) << std::hex << r.id;
        EXPECT_EQ(out, r.want) << std::hex << r.id;
    }
    // What the item base (or the proxy) would answer, the brain does not.
    for (uint64_t other : {IID_IEventMgr, IActor::kId, uint64_t(0), ~uint64_t(0)})
    {
        void* out = nullptr;
        EXPECT_EQ(ai->QueryInterface2(other, &out), 0) << std::hex << other;
        EXPECT_EQ(out, nullptr);
    }
    // The proxy now hands the brain's control part to the character.
    EXPECT_EQ(proxy->aiControl, static_cast<IAIControl*>(ai));
    EXPECT_EQ(proxy->npcInfo.gameNpc, static_cast<GameNpc*>(ai));
    EXPECT_EQ(proxy->GetContext()->aiData, &ai->data);
}

TEST_F(Brain, StateReportsFreezeInterruptionAndGameEvents)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->HasEvtMgr()) << "the hub sibling was found at creation";
    EXPECT_EQ(hub->kinds, std::vector<int>{GEVT_DBGCMD}) << "registered as a listener";
    Listener listener;
    listener.brain = ai;
    proxy->GetContext()->fsmListener = &listener;

    ai->FSMEnter(3);
    ai->FSMEnter(3);
    EXPECT_EQ(Fired(), std::vector<std::string>{"FSMEnter=3"}) << "the current state again does nothing";
    EXPECT_EQ(listener.calls, std::vector<std::string>{"enter 3"});

    ai->StartFreeze(9);
    EXPECT_EQ(ai->data.passive, 1);
    EXPECT_EQ(ai->events.GetNameList(), "FreezeStart");
    ai->FSMEnter(4);
    EXPECT_EQ(ai->freezeState, -1);
    EXPECT_EQ(ai->data.passive, 0);
    ASSERT_EQ(listener.calls.size(), 3u);
    EXPECT_EQ(listener.calls[1], "leave 3,1 after FreezeEnd") << "the freeze ends before the leave";
    EXPECT_EQ(listener.calls[2], "enter 4");

    ai->events.Settle(2);
    ai->data.waitingAct = 1;
    ai->FSMEnter(5);
    EXPECT_EQ(ai->data.waitingAct, 0);
    EXPECT_EQ(ai->events.GetNameList(), "DaDuan");
    ai->FSMEnter(6);
    EXPECT_EQ(ai->events.GetNameList(), "DaDuan") << "no interruption without a waiting step";
    EXPECT_EQ(Fired(), (std::vector<std::string>{"FSMEnter=3", "FSMEnter=4", "FSMEnter=5", "FSMEnter=6"}));

    ai->SetTarget(17);
    EXPECT_EQ(Fired().back(), "SetTarID=17");
    EXPECT_EQ(ai->data.targetId, 17);
}

// The character's sender: every message written down.
struct Sender : MsgSendInterface
{
    std::vector<std::pair<std::string, std::string>> sent;
    void SendToServer(const char* name, xmem* buffer) override
    {
        sent.emplace_back(name, std::string(buffer->getBuf(), buffer->size()));
    }
};

TEST_F(Brain, ANewTargetGoesOutThroughTheCharactersSender)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    Sender sender;
    proxy->GetContext()->msgSend = &sender;
    AISwitches().HasNet = false;
    ai->data.selfThink = 1;
    ai->SetTarget(300);
    ai->SetTarget(300);
    ai->data.selfThink = 0;
    ai->SetTarget(301);
    ASSERT_EQ(sender.sent.size(), 1u) << "once per change, only while self-thinking, whatever HasNet";
    EXPECT_EQ(sender.sent[0].first, "AITar");
    EXPECT_EQ(sender.sent[0].second, std::string("\x2c\x01\0\0", 4));
    EXPECT_EQ(ai->data.targetId, 301);
    proxy->GetContext()->msgSend = nullptr;
}

TEST_F(Brain, AStepsTimeExpressionIsTheBrainsGml)
{
    NewAI4* ai = MakeBrain("var base = 1200;");
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->EvalTime("base + 34"), 1234);
    EXPECT_EQ(ai->EvalTime(nullptr), 0);
}

TEST_F(Brain, AnEventIdReachesTheManagerOnce)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    AIEventInfo e;
    e.id = 12;
    e.name = "help";
    ai->AddEvent(&e, ai);
    ai->AddEvent(&e, ai);
    EXPECT_EQ(ai->events.GetLiveCount(), 1);
    EXPECT_EQ(ai->receivedIds, std::vector<uint32_t>{12});
    ai->RemoveEvent(&e, ai);
    EXPECT_EQ(ai->events.GetLiveCount(), 0);
    ai->AddEvent(&e, ai);
    EXPECT_EQ(ai->events.GetLiveCount(), 1) << "back in after it left";

    // The filter: only listed names pass.
    ai->events.Settle(2);
    ai->filterOn = true;
    ai->receivedNames = {"call"};
    AIEventInfo other;
    other.id = 13;
    other.name = "noise";
    ai->AddEvent(&other, ai);
    ai->PostEvent(&other, ai);
    EXPECT_EQ(ai->events.GetLiveCount(), 0);
    other.name = "call";
    ai->PostEvent(&other, ai);
    EXPECT_EQ(ai->events.GetNameList(), "call");
}

TEST_F(Brain, IdleSequencesNumberFromTheBaseByIndex)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    EXPECT_FALSE(ai->AddIdleSeq("", 0)) << "no steps";
    EXPECT_FALSE(ai->AddIdleSeq("|", 0));
    EXPECT_TRUE(ai->idleCounters.empty() || ai->idleCounters[0] == 0);
    EXPECT_TRUE(ai->AddIdleSeq("DoAct,20|DoAct,21", 0));
    EXPECT_TRUE(ai->AddIdleSeq("DoAct,22", 0));
    EXPECT_TRUE(ai->AddIdleSeq("DoAct,23", 2));
    ASSERT_GE(ai->idleCounters.size(), 3u);
    EXPECT_EQ(ai->idleCounters[0], 2);
    EXPECT_EQ(ai->idleCounters[2], 1);
    ASSERT_NE(ai->methods.Find(5000), nullptr);
    EXPECT_EQ(ai->methods.Find(5000)->steps.size(), 2u);
    EXPECT_NE(ai->methods.Find(5001), nullptr);
    EXPECT_EQ(ai->methods.Find(5002), nullptr);
    EXPECT_NE(ai->methods.Find(5020), nullptr);
    EXPECT_FALSE(ai->AddIdleFromMap(1)) << "no map";
}

TEST_F(Brain, SwitchingTheAITouchesTheEngineRecordOnlyWhenLogging)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    proxy->npcInfo.paused = false;
    ai->EnableAI(false);
    EXPECT_FALSE(ai->aiOn);
    EXPECT_FALSE(proxy->npcInfo.paused) << "DebugPlan off";
    AISwitches().DebugPlan = true;
    ai->data.logPlan = 1;
    hooks.Reset();
    ai->EnableAI(false);
    EXPECT_TRUE(proxy->npcInfo.paused);
    ai->EnableAI(true);
    EXPECT_FALSE(proxy->npcInfo.paused);
    EXPECT_TRUE(hooks.Logged(" 42 关闭AI"));
    EXPECT_TRUE(hooks.Logged(" 42 打开AI"));

    // The wake-up time switches it back on.
    ai->EnableAI(false);
    ai->wakeTime = 500;
    EXPECT_FALSE(ai->CheckTimer(499));
    EXPECT_TRUE(ai->CheckTimer(500));
    EXPECT_TRUE(ai->aiOn);
    EXPECT_EQ(ai->wakeTime, 0);
}

TEST_F(Brain, TheDebugInfoItemComesOnlyWithTheMarker)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    EXPECT_FALSE(ai->infoItem);
    NewAI4* second = nullptr;
    // The debug page's info item: it keeps the last text it was given.
    Run("class npcinfo Item { var shown = \"\"; function setinfo(t) { shown = t; } }");
    Run("band2 = new Item { dbg = new Item { name = \"_AIEInfoDbg\"; }; ai2 = new AI; }; ai2 = band2.ai2; "
        "dbg = "
        "band2.dbg;");
    window->update();
    second = Var<NewAI4>("ai2");
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->infoItem);
    Item* dbg = Var<Item>("dbg");
    ASSERT_NE(dbg, nullptr);
    EXPECT_EQ(dbg->getOwnVar("infoitem").get(), static_cast<script::ScriptObject*>(second->infoItem.get()));
    // Each thinking tick hands the info text to the item.
    Item* info = second->infoItem.get();
    second->scriptLoaded = true;
    second->bodyBound = true;
    second->OnUpdate(1);
    script::VREF shown = info->getOwnVar("shown");
    ASSERT_TRUE(shown);
    EXPECT_NE(std::string(static_cast<const char*>(shown->to_string())).find("NPCID: 0,Pos: 0.0,0.0,0.0,"),
              std::string::npos);
    Run("ai2 = null; dbg = null; band2.del(); band2 = null;");
}

TEST_F(Brain, HitStatisticsKeepTheWindow)
{
    // The brain counts each hit with the time since the one before.
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    for (uint32_t t : {1000u, 1300u, 1700u, 2200u})
    {
        ai->data.clock = t;
        ai->OnBeHit(5);
    }
    EXPECT_EQ(ai->hitStat.GetSum(), 3) << "the first hit fell out of the window";
    EXPECT_EQ(ai->hitStat.SampleCount(), 3u);
    EXPECT_EQ(ai->hitStat.GetRate(), 0);
    EXPECT_EQ(ai->lastAttacker, 5);
}

TEST_F(Brain, AHitByAPlayerRaisesBeHit)
{
    Run("registry = new AIWorldInfo; _aiworld = registry;");
    NewAI4* ai = MakeBrain("", "  player = new AIProxy; npc = new AIProxy;");
    ASSERT_NE(ai, nullptr);
    Run("player = band.player; npc = band.npc;");
    CAIProxy* player = Var<CAIProxy>("player");
    CAIProxy* npc = Var<CAIProxy>("npc");
    ASSERT_TRUE(player && npc);
    player->gameData.SetUid(77);
    player->gameData.SetType(1);
    npc->gameData.SetUid(78);
    npc->gameData.SetType(1000);
    // Registered under their uids (the creation filed them under 0).
    AIWorldInfo* registry = Var<AIWorldInfo>("registry");
    ASSERT_NE(registry, nullptr);
    registry->AddObj(player);
    registry->AddObj(npc);
    ASSERT_EQ(NewAI4::FindObjectByUid(77), player);

    ai->OnBeHit(78);
    EXPECT_FALSE(ai->hitByPlayer);
    EXPECT_EQ(ai->events.GetNameList(), "");
    ai->OnBeHit(77);
    EXPECT_TRUE(ai->hitByPlayer);
    EXPECT_EQ(ai->events.GetNameList(), "BeHit");
    ai->events.Settle(2);
    ai->OnBeHit(999);
    EXPECT_TRUE(ai->hitByPlayer) << "an attacker not found keeps the flag";
    EXPECT_EQ(ai->events.GetNameList(), "BeHit");
    Run("player = null; npc = null;");
}

TEST_F(Brain, ABrainOutlivingItsProxyIsUnbound)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->Bound());
    script::VREFT<NewAI4> keep(ai);
    Run("p.del(); p = null; band.p = null;");
    window->update();
    EXPECT_FALSE(ai->Bound());
    EXPECT_EQ(ai->Context(), nullptr);
    ai->FSMEnter(3);
    ai->OnBeHit(1);
    ai->IPhyEvt_OnCollision(3, 0);
    ai->SetPhysicsManager(nullptr);
    ai->SetFSMSpeedMode(1);
    AIVector3 pos{};
    ai->GetNpcPos(&pos);
    EXPECT_EQ(pos.x, 0.0f);
    EXPECT_FLOAT_EQ(ai->GetNpcDir(), -1.5707963705062866f);
    EXPECT_EQ(ai->GetData("gamedata"), nullptr);
    EXPECT_EQ(ai->curState, -1) << "state reports are ignored while unbound";
    ai->OnUpdate(1);
}

TEST_F(Brain, ABrainDeletedFirstLeavesTheProxyWithoutIt)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    BTreeRunData* ctx = proxy->GetContext();
    Run("ai.del(); ai = null; band.ai = null;");
    window->update();
    EXPECT_EQ(proxy->aiControl, nullptr);
    EXPECT_EQ(proxy->brain, nullptr);
    EXPECT_EQ(ctx->aiData, nullptr);
    EXPECT_EQ(ctx->actConfig, nullptr);
    EXPECT_EQ(proxy->npcInfo.gameNpc, static_cast<GameNpc*>(proxy));
    EXPECT_FALSE(bool(proxy->moveState.owner));
}

// The decision loop on the fake clock, with the AI script in the brain's
// body: it counts its calls and answers the plan in "answer".
class BrainLoop : public Brain
{
protected:
    static constexpr const char* kScript =
        "var firsts = 0; var births = 0; var decisions = 0; var starts = 0; var answer = 7;"
        "function FirstRun(x) { firsts = firsts + 1; }"
        "function EvtProc(e) { if (e.name == \"Birth\") { births = births + 1; } }"
        "function OnPlanStart(id) { starts = starts + 1; }"
        "function Decision(e) { decisions = decisions + 1; if (answer < 0) { return; } return answer; }"
        "var seqStart = -1; var seqEnd = -1;"
        "function EventSeqStart(k) { seqStart = k; }"
        "function EventSeqEnd(k) { seqEnd = k; }";

    NewAI4* Ready(const std::string& more = "", const std::string& group = "")
    {
        NewAI4* ai = MakeBrain(kScript + more, group);
        if (!ai)
            return nullptr;
        ai->scriptLoaded = true;
        ai->bodyBound = true;
        ai->data.selfThink = 1;
        ai->data.newAI = 1;
        // Act 20 plays for 5 seconds.
        TestData entry;
        entry.attributes = {{"id", "20"}, {"tm", "5000"}, {"steplen", "0"}, {"angstep", "0"}};
        TestData section;
        section.name = "statedef";
        section.children.push_back(entry);
        TestData::Root().children.push_back(section);
        // The test configuration knows every act.
        proxy->GetContext()->actConfig = &actConfig;
        EXPECT_TRUE(ai->methods.DefineFromList(7, "seven", {"DoAct,20;5000"}, &ai->config));
        return ai;
    }
    void Tick(NewAI4* ai, int ms = 20)
    {
        g_now += ms;
        ai->OnUpdate(1);
        fsm.Tick(ms);
    }
    AIConfigTest actConfig;
    long Num(NewAI4* ai, const char* name)
    {
        script::VREF v = ai->getOwnVar(name);
        return v ? v->to_long() : -999;
    }
};

TEST_F(BrainLoop, TheFirstTickRaisesBirthAndRunsFirstRunOnce)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    for (int i = 0; i < 5; ++i)
        Tick(ai);
    EXPECT_EQ(Num(ai, "births"), 1);
    EXPECT_EQ(Num(ai, "firsts"), 1);
    EXPECT_EQ(ai->curPlanId, 7);
    EXPECT_EQ(Num(ai, "decisions"), 1) << "no new thought while the plan runs";
    EXPECT_EQ(Num(ai, "starts"), 1);
    EXPECT_EQ(ai->repeatCount, 1);
    EXPECT_EQ(Fired().back(), "SetPlanID=7");
}

TEST_F(BrainLoop, ThePlanProceduresGetThePlanAndTheStep)
{
    NewAI4* ai = Ready("var enters = 0; var ends = 0; answer = 8;"
                       "function OnPlanEnter(id, i) { enters = enters * 100 + id * 10 + i; }"
                       "function OnPlanEnd(id, ok) { ends = ends * 100 + id * 10 + ok; answer = -1; }");
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->methods.DefineFromList(8, "eight", {"TurnRate,10", "Near,2"}, &ai->config));
    Tick(ai);
    EXPECT_EQ(Num(ai, "enters"), 8081) << "(8, 0) then (8, 1)";
    EXPECT_EQ(Num(ai, "ends"), 81) << "(8, 1) once";
    EXPECT_EQ(Num(ai, "starts"), 1);
}

// The brain remembers which plan procedures its script has: one gained or
// replaced between plans is called from the next plan on.
TEST_F(BrainLoop, APlanProcedureGainedOrReplacedLaterIsCalledFromTheNextPlanOn)
{
    NewAI4* ai = Ready("var enters = 0;");
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->methods.DefineFromList(8, "eight", {"TurnRate,10", "Near,2"}, &ai->config));
    const struct
    {
        const char* code; // the new "OnPlanEnter", none for the first plan
        long enters;      // then, after the plan
    } rows[] = {{nullptr, 0}, {"enters = enters + 1;", 2}, {"enters = enters + 10;", 22}};
    long starts = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.code ? row.code : "no OnPlanEnter");
        if (row.code)
        {
            ASSERT_TRUE(ai->addPrcCode("OnPlanEnter", row.code));
        }
        ai->StartPlan(8);
        ai->StepPlan(20);
        EXPECT_EQ(ai->curPlanId, -1) << "the plan of instant steps ended";
        EXPECT_EQ(Num(ai, "enters"), row.enters);
        EXPECT_EQ(Num(ai, "starts"), ++starts) << "OnPlanStart on every plan";
    }
}

// The plan table answers the plan it found last without a look-up, and a
// start takes a plan's parsed steps without comparing them: a plan
// redefined, its steps edited, another started, one missing, the table
// emptied or a plan started from a plan procedure between two starts must
// still run what the table holds at each start.
TEST_F(BrainLoop, EachStartRunsWhatThePlanTableHoldsThen)
{
    NewAI4* ai = Ready("var chain = 0;"
                       "function OnPlanEnd(id, ok) { if (chain == 1 && id == 9) { chain = 0; ai.RunPlan(8); } }");
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->methods.DefineFromList(8, "eight", {"TurnRate,10", "Near,2"}, &ai->config));
    ASSERT_TRUE(ai->methods.DefineFromList(9, "nine", {"Near,5"}, &ai->config));
    const struct
    {
        const char* what;
        std::function<void()> edit; // between the starts
        int32_t plan;
        const char* name; // the plan name the brain shows after the start
        float nearDist;   // after the slice
        bool found;
    } rows[] = {
        {"first start", [] {}, 8, "eight", 2.0f, true},
        {"the same again", [] {}, 8, "eight", 2.0f, true},
        {"redefined in place", [&] { ai->methods.DefineFromList(8, "eight2", {"Near,3", "Near,8"}, &ai->config); },
         8, "eight2", 8.0f, true},
        {"steps edited", [&] { ai->methods.Find(8)->steps.pop_back(); }, 8, "eight2", 3.0f, true},
        {"a step of another plan written in",
         [&] { ai->methods.Find(8)->steps[0] = std::as_const(ai->methods.Find(9)->steps)[0]; }, 8, "eight2", 5.0f, true},
        {"the entry assigned another plan whole", [&] { *ai->methods.Find(8) = *ai->methods.Find(9); }, 8,
         "nine", 5.0f, true},
        // The copy shares the other plan's block: each parses on behind it.
        {"both parsed on after the copy",
         [&]
         {
             ASSERT_TRUE(ai->methods.Find(8)->AddAction("Near,9", &ai->config));
             ASSERT_TRUE(ai->methods.Find(9)->AddAction("Near,1", &ai->config));
         },
         8, "nine", 9.0f, true},
        {"another plan", [] {}, 9, "nine", 1.0f, true},
        {"a missing plan keeps the last name", [] {}, 99, "nine", 1.0f, false},
        {"back after the missing one", [&] { ai->methods.DefineFromList(8, "eight3", {"Near,4"}, &ai->config); },
         8, "eight3", 4.0f, true},
        {"table emptied", [&] { ai->methods.Clear(); }, 8, "eight3", 4.0f, true},
        {"defined again after emptying",
         [&] { ai->methods.DefineFromTexts({"8", "eight4", "Near,6"}, &ai->config); }, 8, "eight4", 6.0f, true},
    };
    int fired = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        row.edit();
        hooks.Reset();
        ai->StartPlan(row.plan);
        EXPECT_EQ(hooks.Logged("42 动作序列不存在 99"), !row.found);
        EXPECT_EQ(ai->curPlanName, row.name);
        ai->StepPlan(20);
        EXPECT_FLOAT_EQ(ai->executor.nearDist, row.nearDist);
        EXPECT_EQ(ai->curPlanId, -1) << "a plan of settings ends in its slice";
        ++fired;
        ASSERT_EQ(Fired().size(), size_t(fired));
        EXPECT_EQ(Fired().back(), "SetPlanID=" + std::to_string(row.plan));
    }
    // Plan 8 started from the end of plan 9 runs 8's steps of that moment.
    Run("ai.chain = 1;");
    ai->methods.DefineFromList(9, "nine2", {"Near,7"}, &ai->config);
    ai->StartPlan(9);
    ai->StepPlan(20);
    EXPECT_EQ(ai->curPlanName, "eight4") << "the plan started from OnPlanEnd";
    EXPECT_EQ(Fired().back(), "SetPlanID=8");
    ai->StepPlan(20);
    EXPECT_FLOAT_EQ(ai->executor.nearDist, 6.0f);
    EXPECT_EQ(ai->curPlanId, -1);
}

// The area change, the idle base and the brain's own plan are found their
// own ways, though the table holds a plan of the same id; every other id
// is the table's. The ids are the switches' of the moment, and with the
// plan log on every start is logged, the table's plans too.
TEST_F(BrainLoop, TheSpecialPlanIdsTakeTheirOwnWaysAndEveryOtherIdTheTable)
{
    // The group answers the NPC's local area index 1.
    NewAI4* ai = Ready("", "function CnvertAreaIdToLocal(a) { return 1; }");
    ASSERT_NE(ai, nullptr);
    AIGlobalSwitches& sw = AISwitches();
    sw.ChgAreaSeq = 6000;
    sw.IdleSeqBase = 5000;
    const std::pair<int32_t, const char*> tablePlans[] = {
        {8, "Near,8"},     {6000, "Near,60"}, {6100, "Near,61"},
        {5000, "Near,50"}, {5500, "Near,55"}, {10000, "Near,100"},
    };
    for (const auto& [id, near] : tablePlans)
        ASSERT_TRUE(ai->methods.DefineFromList(id, "row", {near}, &ai->config)) << id;
    ASSERT_TRUE(ai->AddIdleSeq("Near,4", 1)) << "plan 5010";
    AIMap2 map;
    Map_ChgAreaRgn flee;
    flee.type = "flee";
    flee.rawseq = {"Near,3"};
    map.chgAreas = {flee};
    proxy->GetContext()->aiMap = &map;
    ai->chgAreaPurpose = "flee";
    ai->chgAreaTarget = -1;

    const struct
    {
        const char* what;
        std::function<void()> edit; // before the start
        int32_t plan;
        bool log;
        float nearDist;     // after the slice; -1: nothing started
        const char* logged; // a line the start logs, or null
    } rows[] = {
        {"a plan of the table", [] {}, 8, false, 8.0f, nullptr},
        {"the area change: the map's route", [] {}, 6000, false, 3.0f, nullptr},
        {"the idle base: one of the area's idle plans", [] {}, 5000, false, 4.0f, nullptr},
        {"the brain's own plan", [] {}, NewAI4::kOwnPlan, false, 5.0f, nullptr},
        {"logged, a plan of the table", [] {}, 8, true, 8.0f, "42 决定做动作序列 8"},
        {"logged, the area change", [] {}, 6000, true, 3.0f,
         "42 决定换区,从 0 到 -1 ,方法为 flee 返回路线 0"},
        {"logged, the idle base", [] {}, 5000, true, 4.0f, "42 决定闲逛，随机选择的序列为10"},
        {"logged, the brain's own plan", [] {}, NewAI4::kOwnPlan, true, 5.0f, "42 决定做动作序列 10000"},
        {"the area change moved: its old id is the table's", [&] { sw.ChgAreaSeq = 6100; }, 6000, false,
         60.0f, nullptr},
        {"the area change moved: its new id is the route", [] {}, 6100, false, 3.0f, nullptr},
        {"the idle base moved: its old id is the table's", [&] { sw.IdleSeqBase = 5500; }, 5000, false, 50.0f,
         nullptr},
        // The idle plans were numbered from the old base.
        {"the idle base moved: its new id looks for the area's idle plans", [] {}, 5500, false, -1.0f,
         "42 动作序列不存在 5510"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        row.edit();
        sw.DebugPlan = row.log;
        ai->data.logPlan = row.log ? 1 : 0;
        ai->InstallSteps({"Near,5"});
        ai->executor.nearDist = -1.0f;
        hooks.Reset();
        ai->StartPlan(row.plan);
        ai->StepPlan(20);
        EXPECT_FLOAT_EQ(ai->executor.nearDist, row.nearDist);
        if (row.logged)
            EXPECT_TRUE(hooks.Logged(row.logged));
        else
            EXPECT_TRUE(hooks.logs.empty()) << hooks.logs.front();
        EXPECT_EQ(ai->curPlanId, -1);
    }
    proxy->GetContext()->aiMap = nullptr;
}

// The plan name the brain shows is the started plan's, byte for byte,
// whatever its length, also when the plan before had a name of the same
// length (copied another way than one of another length).
TEST_F(BrainLoop, ThePlanNameShownIsTheStartedPlansWhateverItsLength)
{
    NewAI4* ai = Ready("");
    ASSERT_NE(ai, nullptr);
    const std::string lower = "abcdefghijklmnopqrstuvwxyz";
    std::vector<std::string> names;
    for (size_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 15, 16, 17, 24})
    {
        std::string a = lower.substr(0, n), b = a;
        for (char& c : b)
            c = char(c - 'a' + 'A');
        b.back() = '!'; // differs in its last byte too
        names.push_back(a);
        names.push_back(b);
    }
    // GBK names of one length (4 bytes), and one of another.
    names.push_back("\xd1\xb2\xc2\xdf");
    names.push_back("\xd0\xdd\xcf\xa2");
    names.push_back("\xd1\xb2\xc2\xdf\x31");
    int32_t id = 100;
    for (const std::string& name : names)
    {
        ASSERT_TRUE(ai->methods.DefineFromList(++id, name.c_str(), {"Near,2"}, &ai->config));
        ai->StartPlan(id);
        EXPECT_EQ(ai->curPlanName, name) << "plan " << id;
        ai->StepPlan(20);
    }
    // Back to the first plans, every name now after one of its length.
    for (int32_t back = 101; back <= 104; ++back)
    {
        ai->StartPlan(back);
        EXPECT_EQ(ai->curPlanName, names[size_t(back - 101)]) << "plan " << back;
        ai->StepPlan(20);
    }
}

TEST_F(BrainLoop, APlanWaitingForItsActIsFlaggedAndStillEndsWithTheAct)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ai->data.newAI = 0; // the brain's events stay in its event manager
    int flagged = 0;
    for (int i = 0; i < 10; ++i)
    {
        Tick(ai);
        flagged += ai->data.waitingAct;
    }
    ASSERT_EQ(ai->curPlanId, 7);
    EXPECT_EQ(ai->data.waitingAct, 1) << "plan 7 waits for act 20 to end";
    EXPECT_GE(flagged, 5);

    // A state change meanwhile interrupts the wait.
    ai->events.Settle(2);
    ai->FSMEnter(33);
    EXPECT_EQ(ai->data.waitingAct, 0);
    EXPECT_NE(ai->events.GetNameList().find("DaDuan"), std::string::npos);

    // The test body reports no state changes: the act's end alone must end
    // the wait, though the plan is not stepped while it only plays on.
    const long starts = Num(ai, "starts");
    int ticks = 0;
    while (Num(ai, "starts") == starts && ticks < 400)
    {
        Tick(ai);
        ++ticks;
    }
    EXPECT_LT(ticks, 400) << "the plan ended with its act and was asked for again";
}

TEST_F(BrainLoop, ADeletedNpcUnwindsTheStepsItsBrainLeftWaitingAndLetsEverythingGo)
{
    const int items = ItemSystem::OBJECTCOUNT;
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    for (int i = 0; i < 10; ++i)
        Tick(ai);
    ASSERT_EQ(ai->data.waitingAct, 1) << "plan 7 waits for act 20 to end";
    ASSERT_TRUE(ai->executor.Suspended());
    // The act's wait runs in the component's task or, begun on a body at
    // rest, in slices without it.
    ASSERT_TRUE(ai->executor.doActPart.WaitingForActEnd());

    // The item stays until the tidy pass; this reference lets the test read it.
    script::VREFT<NewAI4> brain(ai);
    Run("band.del(); band = null; p = null; ai = null; hub = null;");
    EXPECT_TRUE(brain->isDestroyed());
    EXPECT_FALSE(brain->executor.Suspended()) << "the plan's run unwound at the deletion";
    EXPECT_FALSE(brain->executor.doActPart.Suspended()) << "and so did the act it waited on";
    EXPECT_FALSE(brain->executor.doActPart.WaitingForActEnd());
    EXPECT_FALSE(brain->Bound());
    EXPECT_EQ(proxy->brain, nullptr) << "the proxy hears no more of it";

    brain = nullptr;
    proxy = nullptr;
    hub = nullptr;
    script::ScrivoObject::collectGarbage();
    window->__tidy();
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, items) << "the group, its hub, proxy and brain are gone";
}

TEST_F(BrainLoop, ThePlanAskedAgainIsNotRestartedButCounted)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Tick(ai);
    ASSERT_EQ(ai->curPlanId, 7);
    AIEventInfo e;
    e.id = 3;
    e.name = "noise";
    ai->AddEvent(&e, ai);
    Tick(ai);
    EXPECT_EQ(Num(ai, "decisions"), 2) << "a new event makes it think";
    EXPECT_EQ(ai->repeatCount, 2);
    EXPECT_EQ(Num(ai, "starts"), 1) << "the running plan is not restarted";
    EXPECT_FALSE(ai->events.HasEvent()) << "the events were settled";
}

TEST_F(BrainLoop, NoAnswerAsksAgainNextTick)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("ai.answer = -1;");
    Tick(ai);
    Tick(ai);
    EXPECT_EQ(Num(ai, "decisions"), 2);
    EXPECT_EQ(ai->curPlanId, -1);
    hooks.Reset();
    Run("ai.answer = 99;");
    Tick(ai);
    EXPECT_TRUE(hooks.Logged("42 动作序列不存在 99"));
    EXPECT_EQ(ai->curPlanId, -1);
}

TEST_F(BrainLoop, ThinkingWaitsForEveryFlag)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ai->scriptLoaded = false;
    Tick(ai);
    ai->scriptLoaded = true;
    ai->EnableAI(false);
    Tick(ai);
    EXPECT_EQ(Num(ai, "decisions"), 0);
    EXPECT_EQ(Num(ai, "births"), 0);
    ai->EnableAI(true);
    Tick(ai);
    EXPECT_EQ(Num(ai, "decisions"), 1);
}

TEST_F(BrainLoop, WithoutTheNetworkTheTargetIsNeverLost)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("registry = new AIWorldInfo; _aiworld = registry; other = new AIProxy;");
    window->update();
    CAIProxy* other = Var<CAIProxy>("other");
    ASSERT_NE(other, nullptr);
    other->gameData.SetUid(55);
    other->gameData.SetHp(5);
    AISwitches().HasNet = false;
    ai->data.newAI = 0;
    ai->data.target = other;
    ai->data.target = static_cast<IBeRefObject*>(other);
    ASSERT_EQ(ai->data.target.Get(), other);
    // The area of a proxy without rows differs from nobody's; with the
    // network off the target is never lost anyway.
    for (int i = 0; i < 40; ++i)
        Tick(ai);
    EXPECT_FALSE(ai->targetLostEdge.Get());
    other->gameData.SetHp(0);
    for (int i = 0; i < 20; ++i)
        Tick(ai);
    EXPECT_TRUE(ai->targetDeadEdge.Get()) << "the dead target was seen";
    Run("other = null;");
}

void PumpKeys()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
}

TEST_F(BrainLoop, MasterKeysTakeTheLastHeldInOrder)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ai->masterControl = true;
    ai->masterTable = {{1, 7}, {2, 7}};
    platform_win::InjectKey('A', true);
    platform_win::InjectKey('W', true);
    PumpKeys();
    EXPECT_EQ(NewAI4::ReadMasterKeys(), 2) << "W is tested after A";
    Tick(ai);
    EXPECT_EQ(ai->masterKey, 2);
    EXPECT_EQ(ai->masterPlan, 7);
    EXPECT_EQ(ai->curPlanId, 7) << "the master-control plan ran";
    EXPECT_EQ(Num(ai, "decisions"), 0) << "the script was not asked";
    platform_win::InjectKey('W', false);
    PumpKeys();
    EXPECT_EQ(NewAI4::ReadMasterKeys(), 1);
    platform_win::InjectKey('A', false);
    PumpKeys();
    EXPECT_EQ(NewAI4::ReadMasterKeys(), 5) << "no key";
}

TEST_F(BrainLoop, WanderingPicksOneOfTheAreasIdleSequences)
{
    // The group answers the NPC's local area index 1.
    NewAI4* ai = MakeBrain("", "function CnvertAreaIdToLocal(a) { return 1; }");
    ASSERT_NE(ai, nullptr);
    int32_t route = 0;
    EXPECT_EQ(ai->FindPlan(5000, route), nullptr) << "no idle sequence for the area yet";
    for (const char* t : {"DoAct,20", "DoAct,21", "DoAct,22"})
        ASSERT_TRUE(ai->AddIdleSeq(t, 1));
    std::vector<int> seen(3, 0);
    for (int i = 0; i < 90; ++i)
    {
        AI_ActionSeq* seq = ai->FindPlan(5000, route);
        ASSERT_NE(seq, nullptr);
        int which = -1;
        for (int k = 0; k < 3; ++k)
            if (seq == ai->methods.Find(5010 + k))
                which = k;
        ASSERT_GE(which, 0) << "one of 5010, 5011, 5012";
        ++seen[size_t(which)];
    }
    for (int k = 0; k < 3; ++k)
        EXPECT_GT(seen[size_t(k)], 0) << k;
}

TEST_F(BrainLoop, AnIdleTaskWandersOrRests)
{
    NewAI4* ai = MakeBrain("function WuLiaoDongZuo(x) { return 0; }");
    ASSERT_NE(ai, nullptr);
    ai->data.decisionMode = 2;
    for (uint32_t seed = 1; seed <= 200; ++seed)
    {
        npcmind::SeedRandom(seed);
        ai->curPlanId = -1;
        ai->AIEngExecEvent(AINpcToDo(nullptr, 0, -1, -1));
        ASSERT_EQ(ai->buildPlan.steps.size(), 3u);
        const auto* face = ai->buildPlan.steps[0].get();
        ASSERT_EQ(face->kind, AIAct_FaceToAValidDir);
        const float d = static_cast<const AIActDist*>(face)->dist;
        EXPECT_GE(d, 10.0f);
        EXPECT_LE(d, 19.9f + 1e-4f);
        ASSERT_EQ(ai->buildPlan.steps[1]->kind, AIAct_Near);
        ASSERT_EQ(ai->buildPlan.steps[2]->kind, AIAct_MovPos);
        const auto* move = static_cast<const AIActMovPos*>(ai->buildPlan.steps[2].get());
        EXPECT_GE(move->pos.polarDist, 4.0f) << seed;
        EXPECT_NEAR(move->pos.polarDist, std::max(4.0f, d - phy.IPhy_GetRad()), 1e-3f);
    }
    ai->curPlanId = -1;
    hooks.Reset();
    ai->AIEngExecEvent(AINpcToDo(nullptr, 1, -1, -1));
    // The act "休息" is looked up by name in the NPC's act table, which
    // this brain has none of.
    EXPECT_TRUE(hooks.Logged("不存在动作 休息"));
    EXPECT_TRUE(ai->buildPlan.steps.empty());
    ai->data.decisionMode = 0;
    ai->AIEngExecEvent(AINpcToDo(nullptr, 0, -1, 7));
    EXPECT_EQ(ai->engineTask.actionId, -1) << "outside engine mode nothing is stored";
}

TEST_F(Brain, TheNewAgentTakesTheRouteOverWhereItStood)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    AIMap2 map;
    Map_ChgAreaRgn route;
    route.rawseq = {"TurnRate,3",    "FrontDir,0.5",  "Near,2",        "RushTurnAng,1", "TurnRate,4",
                    "FrontDir,0.25", "DoAct,20;5000", "DoAct,21;5000", "DoAct,22;5000", "DoAct,23;5000"};
    map.chgAreas.push_back(route);
    map.chgAreas.push_back(route);
    proxy->GetContext()->aiMap = &map;
    AI_ActionSeq parsed;
    ASSERT_TRUE(parsed.AddAction("TurnRate,4", nullptr));
    ASSERT_TRUE(parsed.AddAction("FrontDir,0.25", nullptr));
    ASSERT_TRUE(parsed.AddAction("RushTurnAng,1", nullptr));

    // The previous agent reported route 1 with 4 steps left.
    const float at[3] = {5.0f, 0.0f, -7.0f};
    ai->SetMoveGoal(1, 4, at, 0.75f);
    ai->data.selfThink = 1;
    ai->ReportControlSwitch();
    EXPECT_EQ(ai->curPlanId, AISwitches().ChgAreaSeq);
    EXPECT_EQ(ai->data.behavId, AISwitches().ChgAreaSeq);
    EXPECT_EQ(ai->executor.planQueue.Count(), 4) << "the last four steps run";
    EXPECT_EQ(ai->executor.planQueue.routeId, 1);
    EXPECT_FLOAT_EQ(ai->data.turnRate, static_cast<AIActAngle&>(*parsed.steps[0]).angle);
    EXPECT_FLOAT_EQ(ai->data.yawOffset, static_cast<AIActAngle&>(*parsed.steps[1]).angle);
    EXPECT_FLOAT_EQ(ai->data.rushTurnAngle, static_cast<AIActAngle&>(*parsed.steps[2]).angle);
    EXPECT_FLOAT_EQ(ai->executor.nearDist, 2.0f);
    D3DXVECTOR3 p(0, 0, 0);
    pose.GetPos(&p);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    EXPECT_FLOAT_EQ(p.z, -7.0f);
    EXPECT_EQ(ai->executor.subChgRouteId, -1) << "the report is used once";

    // A hand-over while this client itself changes area drops its route.
    ai->ReportControlSwitch();
    EXPECT_EQ(ai->executor.planQueue.Count(), 0);

    // Reports: a negative route is ignored, a count of 0 empties.
    ai->SetMoveGoal(-1, 4, at, 0.0f);
    EXPECT_EQ(ai->executor.subChgRouteId, -1);
    ai->SetMoveGoal(1, 4, at, 0.0f);
    ai->SetMoveGoal(1, 0, at, 0.0f);
    EXPECT_EQ(ai->executor.subChgRouteId, -1);
    // Not the agent: nothing is taken over.
    ai->SetMoveGoal(1, 4, at, 0.0f);
    ai->data.selfThink = 0;
    ai->ReportControlSwitch();
    EXPECT_EQ(ai->executor.subChgRouteId, 1);
    proxy->GetContext()->aiMap = nullptr;
}

TEST_F(Brain, IdleSequencesFromTheMapTakeTheLeadingDigit)
{
    NewAI4* ai = MakeBrain();
    ASSERT_NE(ai, nullptr);
    AIMap2 map;
    map.idleTables[23] = "DoAct,20|DoAct,21";
    proxy->GetContext()->aiMap = &map;
    EXPECT_FALSE(ai->AddIdleFromMap(0));
    EXPECT_FALSE(ai->AddIdleFromMap(24)) << "no such table";
    EXPECT_TRUE(ai->AddIdleFromMap(23));
    ASSERT_GE(ai->idleCounters.size(), 3u);
    EXPECT_EQ(ai->idleCounters[2], 1) << "23 counts for index 2";
    EXPECT_NE(ai->methods.Find(5020), nullptr);
    proxy->GetContext()->aiMap = nullptr;
}
} // namespace

namespace
{
TEST(AIEventPacketTest, TheNewAIEvtPacketIsTheHeadTheNameAndTwoSpareBytes)
{
    struct Case
    {
        const char* name;
        int32_t size;
    } cases[] = {{"", 34}, {"a", 35}, {"abc", 37}, {"noise", 39}};
    for (const Case& c : cases)
    {
        AIEventInfo info;
        info.name = c.name;
        info.pos[0] = 1.5f;
        info.pos[1] = -2.0f;
        info.pos[2] = 3.0f;
        info.radius = 8.0f;
        info.area = 21;
        info.target = 42;
        ASSERT_EQ(AIEventPacket::Size(int32_t(info.name.size())), c.size) << c.name;
        std::vector<uint8_t> buf(size_t(c.size), 0xEE);
        AIEventPacket::Fill(buf.data(), info);
        NewAIEvtMessage back;
        ASSERT_TRUE(DecodeNewAIEvt(reinterpret_cast<const char*>(buf.data()), c.size, back)) << c.name;
        EXPECT_EQ(back.name, c.name);
        EXPECT_FLOAT_EQ(back.pos[1], -2.0f);
        EXPECT_FLOAT_EQ(back.radius, 8.0f);
        EXPECT_EQ(back.area, 21);
        EXPECT_EQ(back.creator, 42);
        EXPECT_EQ(back.life, 0) << "the caller writes the lifetime";
        EXPECT_EQ(buf[28], uint8_t(info.name.size()));
        EXPECT_EQ(buf[size_t(c.size) - 2], 0);
        EXPECT_EQ(buf[size_t(c.size) - 1], 0);
    }
}
} // namespace

namespace
{
// The map's answer under the NPC: 1 on a change-area point.
struct Ground : GroundPosInterface
{
    void OnGroundPos(float, float, float) override {}
    int32_t GetGroundFlag() override { return flag; }
    int32_t flag = 0;
};

TEST_F(BrainLoop, EngineTasksBecomeTheBrainsOwnPlanAndAreReportedDone)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    ai->data.decisionMode = 2;
    ai->data.newAI = 0;
    proxy->npcInfo.currentKind = 3;
    proxy->npcInfo.pendingActionId = 12;
    ai->config.SetTurnActIds({31});
    proxy->gameData.SetTurnActs({31, 32});
    proxy->gameData.SetWalkActs({20});
    AIRefPtr<AIEngEvent> event(new AIEngEvent());
    event->text = "TurnRate,3|FrontDir,0";
    event->emergency = 10;
    ai->AIEngExecEvent(AINpcToDo(event.get(), 0, -1, -1));
    EXPECT_EQ(Num(ai, "seqStart"), 3);
    EXPECT_EQ(ai->curPlanId, NewAI4::kOwnPlan);
    EXPECT_EQ(ai->buildPlan.steps.size(), 2u);
    EXPECT_FLOAT_EQ(ai->data.urgency, 10.0f);
    const GameData::ActWeights turns = proxy->gameData.TurnActs();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_FLOAT_EQ(turns[0].second, 1000.0f) << "the configured turn act";
    EXPECT_FLOAT_EQ(turns[1].second, 0.0f);
    EXPECT_FLOAT_EQ(proxy->gameData.WalkActs()[0].second, 0.0f);
    // The instant plan ends in its first slice; the next decision reports it.
    Tick(ai);
    Tick(ai);
    EXPECT_EQ(Num(ai, "seqEnd"), 3);
    EXPECT_FALSE(ai->engineTask.event);
    EXPECT_EQ(proxy->npcInfo.pendingActionId, -1);
    EXPECT_FLOAT_EQ(ai->data.urgency, 0.0f);

    // A task for a target switches to script decisions.
    ai->AIEngExecEvent(AINpcToDo(nullptr, 0, 55, -1));
    EXPECT_EQ(ai->data.targetId, 55);
    EXPECT_EQ(ai->data.decisionMode, 0);
}

TEST_F(BrainLoop, LeavingAChangeAreaPointRunsTheReturnSteps)
{
    struct Case
    {
        std::string script;
        std::vector<AIActKind> kinds;
    } cases[] = {
        {"", {AIAct_UseAct, AIAct_FrontDir, AIAct_MovPos}},
        {"function Likaihuanqudian(x) { return \"TurnRate,2|Near,3\"; }", {AIAct_TurnRate, AIAct_Near}},
    };
    for (const Case& c : cases)
    {
        NewAI4* ai = Ready(c.script);
        ASSERT_NE(ai, nullptr);
        Ground ground;
        ground.flag = 1;
        proxy->GetContext()->groundPos = &ground;
        ai->data.returnPoint[0] = 12.5f;
        ai->data.returnPoint[1] = -4.0f;
        // The map check runs every 300 ms; the return plan starts in the
        // same decision (and, its steps failing or instant here, ends).
        for (int i = 0; i < 16 && !ai->data.outOfMap; ++i)
            Tick(ai);
        EXPECT_EQ(ai->data.outOfMap, 1);
        EXPECT_EQ(ai->data.behavId, NewAI4::kOwnPlan);
        EXPECT_FLOAT_EQ(ai->data.urgency, 100.0f);
        ASSERT_EQ(ai->buildPlan.steps.size(), c.kinds.size()) << c.script;
        for (size_t i = 0; i < c.kinds.size(); ++i)
            EXPECT_EQ(ai->buildPlan.steps[i]->kind, c.kinds[i]) << c.script << " " << i;
        if (c.script.empty())
        {
            const auto& move = static_cast<const AIActMovPos&>(*ai->buildPlan.steps[2]);
            EXPECT_FLOAT_EQ(move.pos.localPos.x, 12.5f);
            EXPECT_FLOAT_EQ(move.pos.localPos.z, -4.0f);
        }
        proxy->GetContext()->groundPos = nullptr;
        Run("band.del(); band = null; p = null; ai = null; hub = null;");
        window->update();
    }
}

TEST_F(BrainLoop, ATickDrawsTheRouteTheFacingTheFanAndTheDirection)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    RecordingKit kit;
    DrawHook hook(&kit);
    BTreeRunData* ctx = proxy->GetContext();
    ctx->route = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1, 0, 1)};
    ai->data.visionAngle = 1.5707964f;
    ai->data.visionDistance = 5.0f;
    Tick(ai);
    auto count = [&](uint32_t colour)
    {
        int n = 0;
        for (const RecordingKit::Line& l : kit.lines)
            n += l.colour == colour;
        return n;
    };
    EXPECT_EQ(count(0xff0000ff), 3) << "two route segments and the facing";
    // A quarter circle: trunc(a * 6 / pi) + 1 = 4 segments, the edge from
    // the centre and the short vertical mark.
    EXPECT_EQ(count(0xffffff00), 6);
    EXPECT_EQ(count(0xff00ff00), 1);
    for (const RecordingKit::Line& l : kit.lines)
        if (l.colour == 0xffffff00 && l.to.y != l.from.y + 0.1f && l.from.y != 0.0f)
        {
            const D3DXVECTOR3 d = l.to - D3DXVECTOR3(0, 0.1f, 0);
            EXPECT_NEAR(std::sqrt(d.x * d.x + d.z * d.z), 5.0f, 1e-4f) << "the arc at the vision distance";
        }
}

#ifdef NPCMIND_INSPECT_STUB
// The brain asks for the drawing service on every tick and keeps what it
// found between ticks: a plug-in loaded after the brain, and one unloaded
// again, must still be seen.
TEST_F(BrainLoop, TheDrawingAppearsWhenThePluginComesAfterTheBrain)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    SetAIMapDebugDrawForTest(nullptr);
    Tick(ai);
    ASSERT_EQ(AIMapDebugDraw(), nullptr) << "no plug-in yet";
    void* plugin = dlopen(NPCMIND_INSPECT_STUB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    auto setPresent = reinterpret_cast<void (*)(bool)>(dlsym(plugin, "InspectStubSetPresent"));
    auto lines = reinterpret_cast<int (*)()>(dlsym(plugin, "InspectStubLines"));
    ASSERT_NE(setPresent, nullptr);
    ASSERT_NE(lines, nullptr);
    Tick(ai);
    EXPECT_EQ(lines(), 0) << "loaded, but without a drawing item";
    setPresent(true);
    Tick(ai);
    const int first = lines();
    EXPECT_GE(first, 2) << "at least the facing and the direction";
    Tick(ai);
    EXPECT_EQ(lines(), 2 * first) << "drawn again on the next tick";
    setPresent(false);
    Tick(ai);
    EXPECT_EQ(lines(), 2 * first);
    dlclose(plugin);
    EXPECT_EQ(AIMapDebugDraw(), nullptr) << "the unloaded plug-in is forgotten";
    Tick(ai);
}
#endif

TEST_F(BrainLoop, AFormationMemberFollowsItsLeader)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("mgr = new FlockMgr;");
    FlockMgr* mgr = Var<FlockMgr>("mgr");
    ASSERT_NE(mgr, nullptr);
    FlockUnit unit;
    unit.unitId = 4;
    unit.SetFlock(mgr);
    ai->SetFlockInfo(&unit);
    ASSERT_NE(ai->flock, nullptr);
    EXPECT_EQ(mgr->Units().size(), 1u) << "the brain's copy joined";
    ai->data.decisionMode = 1;
    mgr->leaderId = 9;
    mgr->leaderPosition = FlockPoint{40.0f, 0.0f, 0.0f};
    Tick(ai);
    EXPECT_EQ(ai->data.behavId, NewAI4::kOwnPlan);
    ASSERT_GE(ai->buildPlan.steps.size(), 3u);
    EXPECT_EQ(ai->buildPlan.steps[0]->kind, AIAct_UseAct);
    EXPECT_EQ(Num(ai, "decisions"), 0) << "the script is not asked in formation";

    // The leader's brain publishes where it is.
    ai->curPlanId = 5;
    mgr->leaderId = 4;
    phy.IPhy_SetPos(D3DXVECTOR3(3.0f, 0.0f, 2.0f));
    Tick(ai);
    EXPECT_FLOAT_EQ(mgr->leaderPosition.x, 3.0f);
    EXPECT_FLOAT_EQ(mgr->leaderPosition.z, 2.0f);
    ai->flock.reset();
    EXPECT_TRUE(mgr->Units().empty());
    Run("mgr = null;");
}

// A formation step goes as far as the leader is, less both radii, with the
// act of the chosen move; a unit that overlaps another walks the push the
// separation gave it; one already beside its leader stands. (A step used
// to be a hop of six units whatever the distance, the walk was chosen by
// comparing an act id with a choice index, and the push never moved
// anyone.)
TEST_F(BrainLoop, AFormationStepEndsShortOfTheLeaderWithTheChosenActAndWalksThePush)
{
    NewAI4* ai = Ready();
    ASSERT_NE(ai, nullptr);
    Run("mgr = new FlockMgr;");
    FlockMgr* mgr = Var<FlockMgr>("mgr");
    ASSERT_NE(mgr, nullptr);
    FlockUnit leader;
    leader.unitId = 9;
    leader.following = false;
    leader.SetFlock(mgr);
    mgr->AddUnit(&leader);
    mgr->leaderId = 9;
    FlockUnit unit;
    unit.unitId = 4;
    unit.moveAction[0] = 40;
    unit.moveAction[1] = 320;
    unit.moveAction[2] = 321;
    unit.SetFlock(mgr);
    ai->SetFlockInfo(&unit);
    ai->data.decisionMode = 1;

    // The body stands at the origin facing -z.
    const struct
    {
        const char* what;
        float leaderZ;
        FlockPoint push;
        bool walks;
        float toX, toZ;
        int32_t act;
    } cases[] = {
        {"five ahead: short of it by both radii and two fifths, running", -5.0f, {}, true, 0.0f, -2.2f, 321},
        {"far ahead: at most six units", -40.0f, {}, true, 0.0f, -6.0f, 321},
        {"beside the leader: standing", -1.5f, {}, false, 0, 0, 40},
        {"beside it and pushed: the push is walked at a trot", -1.5f, {0.5f, 0, 0}, true, 0.5f, 0.0f, 320},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        leader.position = {0, 0, c.leaderZ};
        leader.stepEnd = leader.position;
        mgr->leaderPosition = leader.position;
        ai->flock->push = c.push;
        ai->curPlanId = -1;
        Tick(ai);
        ASSERT_EQ(ai->curPlanId, NewAI4::kOwnPlan);
        const auto& steps = ai->buildPlan.steps;
        ASSERT_FALSE(steps.empty());
        ASSERT_EQ(steps[0]->kind, AIAct_UseAct);
        const auto& use = static_cast<const AIActUseAct&>(*steps[0]);
        ASSERT_FALSE(use.actIds.empty());
        EXPECT_EQ(use.actIds[0], c.act) << "the act of the move walked (or stood)";
        const AIActMovPos* walk = nullptr;
        for (const auto& st : steps)
            if (st->kind == AIAct_MovPos)
                walk = static_cast<const AIActMovPos*>(st.get());
        EXPECT_EQ(walk != nullptr, c.walks);
        // A unit that stays stands; one that walks stands where its step ends.
        ASSERT_EQ(steps.back()->kind, AIAct_DoAct);
        EXPECT_EQ(static_cast<const AIActDoAct&>(*steps.back()).actId, 40);
        if (walk)
        {
            EXPECT_NEAR(walk->pos.localPos.x, c.toX, 0.05f);
            EXPECT_NEAR(walk->pos.localPos.z, c.toZ, 0.05f);
        }
        // The step's end is where the others keep clear of.
        const FlockPoint end = ai->flock->stepEnd;
        EXPECT_NEAR(end.x, c.walks ? c.toX : 0.0f, 0.05f);
        EXPECT_NEAR(end.z, c.walks ? c.toZ : 0.0f, 0.05f);
        ai->executor.Reset();
    }
    // The leader straight behind: no step, a turn on the spot towards the
    // heading chosen (the first of the cheapest turns, 44 degrees), then
    // the stand.
    leader.position = {0, 0, 5};
    leader.stepEnd = leader.position;
    mgr->leaderPosition = leader.position;
    ai->flock->push = {};
    ai->curPlanId = -1;
    Tick(ai);
    const auto& steps = ai->buildPlan.steps;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1]->kind, AIAct_FacePos);
    EXPECT_EQ(steps[2]->kind, AIAct_DoAct);
    ai->executor.Reset();
    ai->flock.reset();
    Run("mgr = null;");
}
} // namespace
