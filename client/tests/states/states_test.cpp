// The state classes driven as the character's state machine drives them:
// Init, SetRowData, SetOffsetScales, OnEnterState, then Update every frame,
// against a state machine written in gml, a test action item and a position
// manager that records what it is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gamelib/cbody/posmgr/ksposmgr.h"
#include "gamelib/cbody/userdtmgr/userdtmgr.h"
#include "gameservertables.h"
#include "gamelib/fsm/attackstate.h"
#include "gamelib/fsm/combinedstates.h"
#include "gamelib/fsm/ksfsm.h"
#include "gamelib/fsm/ksmovestate.h"
#include "gamelib/fsm/ksprcstate.h"
#include "gamelib/fsm/ksrotestate.h"
#include "gamelib/fsm/ksstatebase.h"
#include "pluginclasses.h"
#include "posbody.h"
#include "start/kscclasses.h"
#include "states/statestest.h"

namespace statestest
{
const Rows& rows()
{
    static const Rows r = []
    {
        Rows r;
        // Index, duration, input start/length, enter, end, class, successor,
        // leave, blend keep, hit start/end, movement file, rotate start/end.
        r.states = {
            {5, 0, 0, 0, "", "Mark|2|end5", 1},
            {6, 1000, 0.2f, 0.3f, "Mark|2|in", "Mark|2|out", 1, 8, 0.5f, false, 0.1f, 0.4f, "", 0.3f, 0.6f, 3},
            {7, 100},
            {10, 1000},
            {11, 1000, 0, 0, "", "", 1, 0, 0, false, 0, 0, "", 0, 0},
            {12, 1000, -0.1f, 0.2f},
            {13, 1000, 0, 0, "", "", 1, 0, 0, false, 0, 0.5f},
            {14, 1000, 0, 0, "", "", 1, 0, 0, false, 0.2f, 0},
            {15, 1000, 0.3f, 0.2f},
            {74, 1000, 0, 0, "", "Mark|2|end74", 1},
            {30, 1000, 0, 0, "", "", 3, 0, 0, false, 0, 0, "run.mov"},
            {31, 1000, 0, 0, "", "", 3},
            {32, 1000, 0, 0, "", "", 3},
            {33, 1000, 0, 0, "", "", 3},
            {44, 1000, 0, 0, "", "", 9},
            {45, 1000, 0, 0, "", "", 9},
            {50, 1000, 0, 0, "", "", 2},
            {51, 1000, 0, 0, "", "", 2},
            {60, 1000},
            {61, 1000, 0, 0, "", "", 1, 0, 0, true},
            // A damaged row: fractions far past any time, an endless interval.
            {62, 1000, 1e30f, 1e30f, "", "", 1, 0, -1e30f, false, 1e30f, 1e30f},
        };
        r.effs = {
            {10, "note(\"first\")", 0.0f, 1000, 0},
            {10, "note(\"every\")", 0.5f, 0, 0},
            {10, "note(\"onend\")", 0.9f, 1000, 1},
            {74, "note(\"fe\")", 0.9f, 0, 1},
            {62, "note(\"once\")", 0.0f, 2147483647, 1},
        };
        r.blends = {
            {60, 901, 0.2f, 0.6f, 0.5f, true},
            {61, 901, 0.2f, 0.6f, 0.25f, false},
        };
        r.moves = {
            // A lift only: no planar distance end.
            {31, 0.0f, 0.0f, 0.0f, 0, 0.5f, 0.7f, 2.0f, 0},
            {31, 0.0f, 0.3f, 3.0f, 90, 0, 0, 0, 0},
            {31, 0.35f, 0.6f, -2.0f, 0, 0.1f, 0.2f, 1.5f, 1},
            {31, 0.8f, 1.0f, 4.0f, 180, 0, 0, 0, 2},
            {32, 0.0f, 0.3f, 1.0f, 0, 0, 0, 0, 0},
            {32, 0.8f, 1.0f, 7.0f, 0, 0, 0, 0, 0},
            {30, 0.0f, 0.5f, 9.0f, 0, 0, 0, 0, 0},
        };
        r.prcs = {
            {50, "Mark|2|half", 0.5f, 1000, 0, 1},
            {50, "Mark|2|orig", 0.0f, 0, 1, 3},
            {50, "Mark|2|twelve", 0.1f, 1000, 0, 12},
            {50, "Mark|2|fromRow", 0.0f, 100, 0, 7},
            {51, "Mark|2|fromRow", 0.0f, 100, 0, 8},
        };
        r.rotes = {
            {44, 0.0f, 0.5f, 90},
            {45, 0.0f, 0.25f, 90},
            {45, 0.25f, 0.5f, -45},
        };
        // The combined classes: state 200 + class, each with one row of every
        // relation; the enter script names an emitter, which the attack part
        // takes up when it reads its windows.
        for (int cls : {5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16})
        {
            const int index = 200 + cls;
            r.states.push_back({index, 1000, 0, 0, "StartEmitter|3|arrow2,1|BodyFp", "Mark|2|end", cls});
            r.effs.push_back({index, "note(\"eff\")", 0.1f, 100000, 0});
            r.moves.push_back({index, 0.0f, 0.5f, 3.0f, 90, 0, 0, 0, 0});
            r.prcs.push_back({index, "Mark|2|prc", 0.2f, 100000, 1, 0});
            r.rotes.push_back({index, 0.0f, 0.5f, 90});
        }
        return r;
    }();
    return r;
}

namespace
{
using itemtest::Ref;

class StatesTest : public itemtest::TreeTest
{
protected:
    static void SetUpTestSuite()
    {
        lumo2::registerPluginClasses(ksc::builtClasses());
        postest::registerClasses();
        script::ScrivoObject::addClass("Item", new Item());
        script::ScrivoObject::addClass("TestAction", new TestAction());
        script::ScrivoObject::addClass("TestPosmgr", new TestPosmgr());
        script::ScrivoObject::addClass("TestAttackTarget", new TestAttackTarget());
        defineDatabase();
        gameservertables::defineTables();
    }
    void SetUp() override
    {
        TreeTest::SetUp();
        run(R"(
class TestFsm Item {
    var log = "";
    var blend = 0.5;
    var moveScale = 2;
    void note(t) { log = log + t + ";"; }
    void StateEnd(i) { note("StateEnd " + i); }
    void OnReportLeave(i, n, z) { note("OnReportLeave " + i + " " + n + " " + z); }
    void SendSwitch(i) { note("SendSwitch " + i); }
    void StateBreakPrc(i) { note("StateBreakPrc " + i); }
    void GetUserid() { return 77; }
    void GetActBlend() { return blend; }
    void SetBlendDuration(v, f) { note("SetBlendDuration " + v + " " + f); }
    void MovePrc(i) { if (moveScale) return moveScale; }
    void PrcScpState12(i) { return 0.25; }
    void Hit(a, b) { note("Hit " + a + " " + b); }
    void Mark(a) { note("Mark " + a); }
    void Bare() { note("Bare"); }
}
var worldLog = "";
void Wave(a) { worldLog = worldLog + "Wave " + a + ";"; }
hero = new Item {
    var log = "";
    void note(t) { log = log + t + ";"; }
    void Cheer(a) { note("Cheer " + a); }
    fsm = new TestFsm;
    action = new TestAction { void GetFilePath(f) { return "movs/" + f; } };
    posmgr = new TestPosmgr;
    target = new TestAttackTarget;
    fp = new Item {
        name("BodyFp");
        var log = "";
        void Flash(a, b, c) { log = log + "Flash " + a + " " + b + " " + c + ";"; }
        void Quiet(a) { log = log + "Quiet " + a + ";"; }
        void StartEmitter(a, b, c, d) { log = log + "StartEmitter " + a + b + c + d + ";"; }
    };
};
)");
        hero = object<Item>(windowA.get(), "hero");
        ASSERT_NE(hero, nullptr);
        hero->setGroup(1);
        fsm = object<Item>(hero, "fsm");
        action = object<TestAction>(hero, "action");
        posmgr = object<TestPosmgr>(hero, "posmgr");
        target = object<TestAttackTarget>(hero, "target");
        ASSERT_TRUE(fsm && action && posmgr && target);
    }
    void TearDown() override
    {
        states.clear();
        itemtest::tearDown(screen.get());
        script::ScrivoObject::collectGarbage();
        script::ScrivoObject::removeScriptClass("TestFsm");
        script::ScrivoObject::removeScriptClass("TestFp");
        TreeTest::TearDown();
    }

    VREF run(const std::string& code) { return windowA->lml(code.c_str()); }
    template <class T> T* object(script::ScrivoObject* owner, const char* var)
    {
        return dynamic_cast<T*>(owner->getObjectOfValue(var));
    }
    std::string var(script::ScrivoObject* owner, const char* name)
    {
        VREF v = owner->getVar(name);
        return v ? std::string(v->to_string().str()) : "<none>";
    }
    std::string fsmLog() { return var(fsm, "log"); }
    std::string heroLog() { return var(hero, "log"); }
    void clearLogs()
    {
        fsm->setVar("log", "");
        hero->setVar("log", "");
    }

    // A state of the class over the row of the index, set up as the
    // machine sets it up and entered with the time scale.
    template <class T = KsStateBase> T* enter(int index, float scale = 1.0f, bool withPosmgr = true)
    {
        auto* s = new T();
        states.emplace_back(s);
        s->Init(fsm, withPosmgr ? static_cast<PosmgrInterface*>(posmgr) : nullptr, nullptr, action, &userdt,
                &userdt, target);
        xref<TBDATA::CDBRow> row = stateRow(index);
        s->SetRowData(row, row->GetRelateTable(), &tableA, &tableB);
        s->SetOffsetScales(1.0f, 1.0f, 1.0f);
        s->OnEnterState(scale, 0);
        return s;
    }

    Item* hero = nullptr;
    Item* fsm = nullptr;
    TestAction* action = nullptr;
    TestPosmgr* posmgr = nullptr;
    TestAttackTarget* target = nullptr;
    TestUserdt userdt;
    PrcScriptTable tableA;
    PrcScriptTable tableB;
    std::vector<std::unique_ptr<KsStateBase>> states;
};

TEST_F(StatesTest, ADurationOfZeroEndsAtTheFirstUpdateWithStateEndThenOnReportLeave)
{
    KsStateBase* s = enter(5);
    EXPECT_EQ(fsmLog(), "");
    s->Update(16);
    // The successor column reads 0, which is reported as 1.
    EXPECT_EQ(fsmLog(), "StateEnd 5;Mark end5;OnReportLeave 5 1 0;");
    EXPECT_EQ(s->GetDuration(), 0);
}

TEST_F(StatesTest, TheRowGivesTheWindowsTheSuccessorAndTheActPlayedAtTheEnteredScale)
{
    KsStateBase* s = enter(6, 2.0f);
    EXPECT_EQ(s->GetStateIndex(), 6);
    EXPECT_EQ(s->GetStateKind(), 3);
    EXPECT_EQ(s->GetDuration(), 1000);
    EXPECT_EQ(s->InputStart(), 200);
    EXPECT_EQ(s->InputLength(), 300);
    EXPECT_EQ(s->HitStart(), 100);
    EXPECT_EQ(s->HitEnd(), 400);
    EXPECT_EQ(s->RoteStart(), 300);
    EXPECT_EQ(s->RoteEnd(), 600);
    EXPECT_EQ(s->LeavePoint(), 500);
    EXPECT_EQ(s->GetRowCol9(), 8);
    EXPECT_EQ(action->acts, std::vector<int>{6});
    EXPECT_EQ(action->blends, std::vector<float>{2.0f});
    // The enter script ran on entering; the game time replaced enter time 0.
    EXPECT_EQ(fsmLog(), "Mark in;");
    EXPECT_GT(s->GetEnterTime(), 0);
}

TEST_F(StatesTest, FramesAtScaleTwoAdvanceTheClockAndThePositionManagerByHalfTheirTime)
{
    struct Case
    {
        int frame;
        std::vector<int> advances;
        std::vector<int> elapsed;
    };
    const Case cases[] = {
        {16, {8, 8, 8, 8}, {8, 16, 24, 32}},
        // 7.5 ms a frame: the carry passes 7 and 8 in turn.
        {15, {7, 8, 7, 8}, {7, 15, 22, 30}},
    };
    for (const Case& c : cases)
    {
        posmgr->updates.clear();
        posmgr->applied.clear();
        KsStateBase* s = enter(6, 2.0f);
        std::vector<int> elapsed;
        for (int i = 0; i < 4; ++i)
        {
            s->Update(c.frame);
            elapsed.push_back(s->GetElapsed());
        }
        EXPECT_EQ(posmgr->updates, c.advances) << "frame " << c.frame;
        EXPECT_EQ(elapsed, c.elapsed) << "frame " << c.frame;
        ASSERT_EQ(posmgr->applied.size(), 4u);
        EXPECT_EQ(posmgr->applied[0], (std::vector<float>{1.0f, 1.0f, 1.0f}));
    }
}

TEST_F(StatesTest, OffsetsAreAppliedWithTheScalesOfTheSwitch)
{
    KsStateBase* s = enter(6);
    s->SetOffsetScales(0.5f, 2.0f, 3.0f);
    s->Update(10);
    ASSERT_EQ(posmgr->applied.size(), 1u);
    EXPECT_EQ(posmgr->applied[0], (std::vector<float>{0.5f, 2.0f, 3.0f}));
    // A frame of under a millisecond advances nothing.
    s->SetTimeScale(4.0f);
    s->Update(3);
    EXPECT_EQ(posmgr->updates, (std::vector<int>{10}));
}

TEST_F(StatesTest, TheEndIsReportedWithUnderFiveMillisecondsLeftAndAgainAtEveryLaterUpdate)
{
    KsStateBase* s = enter(7, 1.0f);
    s->Update(95);
    EXPECT_EQ(fsmLog(), "");
    // 95.1 of 100 ms: 4.9 ms remain.
    s->SetTimeScale(1.0f / 0.1f);
    s->Update(1);
    EXPECT_NEAR(s->GetElapsedExact(), 95.1f, 1e-3f);
    EXPECT_EQ(fsmLog(), "StateEnd 7;OnReportLeave 7 1 0;");
    clearLogs();
    s->Update(1);
    EXPECT_EQ(fsmLog(), "StateEnd 7;OnReportLeave 7 1 0;");
    // Reaching the duration marks it -1, which keeps reporting.
    KsStateBase* t = enter(7, 1.0f);
    clearLogs();
    t->Update(100);
    EXPECT_EQ(t->GetDuration(), -1);
    t->Update(16);
    EXPECT_EQ(fsmLog(), "StateEnd 7;OnReportLeave 7 1 0;StateEnd 7;OnReportLeave 7 1 0;");
}

TEST_F(StatesTest, NothingRunsBeforeEnteringOrWithoutAModel)
{
    auto* s = new KsStateBase();
    states.emplace_back(s);
    s->Init(fsm, posmgr, nullptr, action, nullptr, nullptr, nullptr);
    xref<TBDATA::CDBRow> row = stateRow(5);
    s->SetRowData(row, row->GetRelateTable(), nullptr, nullptr);
    s->Update(16);
    EXPECT_EQ(fsmLog(), "");
    action->hasModel = 0;
    s->OnEnterState(1.0f, 1234);
    EXPECT_EQ(s->GetEnterTime(), 1234);
    s->Update(16);
    EXPECT_EQ(fsmLog(), "");
    EXPECT_TRUE(posmgr->updates.empty());
    action->hasModel = 1;
    s->Update(16);
    EXPECT_EQ(fsmLog(), "StateEnd 5;Mark end5;OnReportLeave 5 1 0;");
}

TEST_F(StatesTest, TimedScriptsFireByTheStateClockAndTheFireOnEndOnesAtTheEndAndAtASwitch)
{
    KsStateBase* s = enter(10);
    ASSERT_EQ(s->TimedScripts().size(), 3u);
    // Column 2 = 0 becomes 1 ms.
    EXPECT_EQ(s->TimedScripts()[0].next, 1);
    s->Update(0);
    EXPECT_EQ(heroLog(), "");
    s->Update(1);
    EXPECT_EQ(heroLog(), "first;");
    s->Update(400);
    EXPECT_EQ(heroLog(), "first;");
    // From 500 ms the interval-0 script runs every frame.
    s->Update(100);
    s->Update(10);
    s->Update(10);
    EXPECT_EQ(heroLog(), "first;every;every;every;");
    EXPECT_EQ(s->TimedScripts()[1].count, 3);
    clearLogs();
    s->OnStateEnd();
    EXPECT_EQ(heroLog(), "onend;");
    EXPECT_EQ(s->TimedScripts()[2].count, 1);
    EXPECT_EQ(s->TimedScripts()[2].next, 1900);
    clearLogs();
    s->OnSwitchOther();
    EXPECT_EQ(heroLog(), "onend;");
    EXPECT_EQ(fsmLog(), "SendSwitch 10;StateBreakPrc 10;");
}

TEST_F(StatesTest, AfterARelationRefreshStatesBindTheirTimedScriptRowsAgainBeforeReadingThem)
{
    KsStateBase::SetRelationRefresh(true);
    KsStateBase* s = enter(10);
    KsStateBase::SetRelationRefresh(false);
    ASSERT_EQ(s->TimedScripts().size(), 3u);
    EXPECT_EQ(s->TimedScripts()[2].script, "note(\"onend\")");
    EXPECT_EQ(s->TimedScripts()[2].next, 900);
    EXPECT_EQ(s->TimedScripts()[2].onEnd, 1);
}

TEST_F(StatesTest, ADamagedRowClampsItsTimesAndAnEndlessIntervalFiresOnce)
{
    KsStateBase* s = enter(62);
    EXPECT_EQ(s->InputStart(), INT32_MAX);
    EXPECT_EQ(s->LeavePoint(), INT32_MIN);
    EXPECT_EQ(s->HitStart(), INT32_MAX);
    EXPECT_FALSE(s->CanLeave());
    s->Update(5);
    s->Update(5);
    EXPECT_EQ(heroLog(), "once;");
    EXPECT_EQ(s->TimedScripts()[0].next, INT32_MAX);
    s->OnStateEnd();
    EXPECT_EQ(s->TimedScripts()[0].next, INT32_MAX);
    EXPECT_FALSE(s->InInputWindow());
}

TEST_F(StatesTest, StateSeventyFourSwitchedAwayRunsItsEndAndFireOnEndScriptsTwice)
{
    KsStateBase* s = enter(74);
    s->OnSwitchOther();
    EXPECT_EQ(fsmLog(), "SendSwitch 74;StateBreakPrc 74;StateEnd 74;Mark end74;");
    EXPECT_EQ(heroLog(), "fe;fe;");
    EXPECT_EQ(s->TimedScripts()[0].count, 2);
}

TEST_F(StatesTest, TheRotateModeFollowsTheRotateWindow)
{
    struct Case
    {
        int index;
        std::vector<int> frames;
        std::vector<int> modes;
    };
    const Case cases[] = {
        // No window (-1, -1): mode 0 at every update.
        {10, {16, 16, 16}, {0, 0, 0}},
        // A window of 0 to 0: 1 at elapsed 0, 0 afterwards.
        {11, {0, 16, 16}, {1, 0, 0}},
        // 300 to 600 ms: nothing before, 1 within, 0 from its end on.
        {6, {100, 250, 300, 100}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        posmgr->roteModes.clear();
        KsStateBase* s = enter(c.index);
        for (int f : c.frames)
            s->Update(f);
        EXPECT_EQ(posmgr->roteModes, c.modes) << "state " << c.index;
    }
}

TEST_F(StatesTest, InputHitAndLeaveWindowsAnswerByElapsedTime)
{
    struct Case
    {
        int index;
        std::vector<int> elapsedAt;   // frames given before each question
        std::vector<bool> input;
        std::vector<bool> hit;
        std::vector<bool> canLeave;
    };
    const Case cases[] = {
        // Input 200..500 (open ends), hit 100..400, leave 500.
        {6, {0, 150, 50, 1, 299, 200}, {true, false, false, true, false, false},
         {false, true, true, true, false, false}, {false, false, false, false, true, true}},
        // A negative start fraction: always open; no hit window: always.
        {12, {0, 500}, {true, true}, {true, true}, {false, false}},
        // Only the hit end set: from the start until the end.
        {13, {0, 499, 1}, {false, false, false}, {true, true, false}, {false, false, false}},
        // Only the hit start set: never.
        {14, {0, 300}, {false, false}, {false, false}, {false, false}},
        // A window that starts later is open at elapsed 0 only until time runs.
        {15, {0, 100, 250}, {true, false, true}, {true, true, true}, {false, false, false}},
    };
    for (const Case& c : cases)
    {
        KsStateBase* s = enter(c.index);
        for (size_t i = 0; i < c.elapsedAt.size(); ++i)
        {
            s->Update(c.elapsedAt[i]);
            EXPECT_EQ(s->InInputWindow(), c.input[i]) << "state " << c.index << " at " << s->GetElapsed();
            EXPECT_EQ(s->InHitWindow(), c.hit[i]) << "state " << c.index << " at " << s->GetElapsed();
            EXPECT_EQ(s->CanLeave(), c.canLeave[i]) << "state " << c.index << " at " << s->GetElapsed();
        }
    }
}

TEST_F(StatesTest, ASecondSlowDownIsIgnoredAndTheEndRestoresTheFirstSavedScale)
{
    KsStateBase* s = enter(6, 1.0f);
    s->Update(100);
    s->SetSlowDown(50, 4.0f);
    EXPECT_EQ(s->SlowDownEnd(), 150);
    s->SetSlowDown(500, 8.0f);
    EXPECT_EQ(s->GetTimeScale(), 4.0f);
    EXPECT_EQ(s->SlowDownEnd(), 150);
    s->Update(100);
    EXPECT_EQ(s->GetElapsed(), 125);
    s->Update(100);
    EXPECT_EQ(s->GetElapsed(), 150);
    EXPECT_EQ(s->GetTimeScale(), 4.0f);
    // Past the end: the scale saved by the first slow-down comes back.
    s->Update(4);
    EXPECT_EQ(s->GetTimeScale(), 1.0f);
    EXPECT_EQ(s->SlowDownEnd(), -1);
    s->Update(10);
    EXPECT_EQ(s->GetElapsed(), 161);
}

TEST_F(StatesTest, APauseHoldsTheClockAndATimedOneResumesAfterItsLimitOfScaledTime)
{
    KsStateBase* s = enter(6, 2.0f);
    s->Update(100);
    EXPECT_EQ(s->GetElapsed(), 50);
    posmgr->updates.clear();
    s->Pause(30);
    s->Update(40); // 20 ms of the 30
    EXPECT_TRUE(s->IsPaused());
    EXPECT_EQ(s->GetElapsed(), 50);
    EXPECT_TRUE(posmgr->updates.empty());
    s->Update(20); // 30: resumes, the frame counts again
    EXPECT_FALSE(s->IsPaused());
    EXPECT_EQ(s->GetElapsed(), 50);
    EXPECT_EQ(posmgr->updates, std::vector<int>{10});
    s->Update(20);
    EXPECT_EQ(s->GetElapsed(), 60);
    // An open pause waits for Resume.
    s->Pause(0);
    for (int i = 0; i < 5; ++i)
        s->Update(100);
    EXPECT_TRUE(s->IsPaused());
    EXPECT_EQ(s->GetElapsed(), 60);
    s->Resume();
    s->Update(20);
    EXPECT_EQ(s->GetElapsed(), 70);
}

TEST_F(StatesTest, ExecuteScriptSplitsEntriesAndReachesTheTargetOfEachKind)
{
    KsStateBase* s = enter(60);
    clearLogs();
    run("worldLog = \"\";");
    struct Case
    {
        const char* script;
        std::string fsm, hero, world, fp;
    };
    const Case cases[] = {
        {"Hit|2|1#2;Bad", "Hit 1 2;", "", "", ""},
        {"Bare|2", "Bare;", "", "", ""},
        {"Cheer|3|yes", "", "Cheer yes;", "", ""},
        {"Wave|4|hi", "", "", "Wave hi;", ""},
        // Kind 5: the named child of the character; no native member, so its
        // procedure runs, once.
        {"Quiet|5|a#b|BodyFp", "", "", "", "Quiet a;"},
        // Kind 6: the user id joins the arguments.
        {"Flash|6|x,y|BodyFp", "", "", "", "Flash x y 77;"},
        // Kinds 5 and 6 need exactly four fields; kind 0, kind 1 and no
        // number do nothing; unknown items are skipped.
        {"Quiet|5|a;Flash|6|x|BodyFp|more;Mark|0|z;Mark|1|z;Mark|x|z;Quiet|5|a|Nobody", "", "", "", ""},
        // Blanks and line breaks around entries are not part of them.
        {" Mark|2|a ;\r\n Mark|2|b", "Mark a;Mark b;", "", "", ""},
    };
    Item* fp = hero->find("BodyFp", 0);
    ASSERT_NE(fp, nullptr);
    for (const Case& c : cases)
    {
        clearLogs();
        fp->setVar("log", "");
        run("worldLog = \"\";");
        s->ExecuteScript(c.script);
        EXPECT_EQ(fsmLog(), c.fsm) << c.script;
        EXPECT_EQ(heroLog(), c.hero) << c.script;
        EXPECT_EQ(var(windowA.get(), "worldLog"), c.world) << c.script;
        EXPECT_EQ(var(fp, "log"), c.fp) << c.script;
    }
    // The machine's print setting traces every list run.
    tablesTraceClear();
    s->ExecuteScript("Mark|2|quiet");
    EXPECT_FALSE(tracedWith("KsStateBase::ExecuteScript  执行脚本Mark|2|quiet"));
    s->SetPrintFlag(1);
    s->ExecuteScript("Mark|2|loud");
    EXPECT_TRUE(tracedWith("KsStateBase::ExecuteScript  执行脚本Mark|2|loud"));
    // Without a state machine no entry runs (kind 1 is only traced).
    auto* lone = new KsStateBase();
    states.emplace_back(lone);
    lone->ExecuteScript("Cheer|3|yes;Hit|2|1");
    EXPECT_EQ(heroLog(), "");
}

TEST_F(StatesTest, ARowThatIsNotReadyLeavesEveryWindowUnsetAndIsTraced)
{
    tablesTraceClear();
    KsStateBase* s = enter(9999);
    EXPECT_EQ(s->GetDuration(), 0);
    EXPECT_EQ(s->InputStart(), -1);
    EXPECT_EQ(s->InputLength(), -1);
    EXPECT_EQ(s->HitStart(), -1);
    EXPECT_EQ(s->HitEnd(), -1);
    EXPECT_EQ(s->RoteStart(), -1);
    EXPECT_EQ(s->RoteEnd(), -1);
    EXPECT_EQ(s->LeavePoint(), -1);
    EXPECT_TRUE(s->InInputWindow());
    EXPECT_TRUE(s->InHitWindow());
    EXPECT_EQ(s->GetRowCol9(), 1);
    EXPECT_TRUE(tracedWith("!m_pmydbrow->IsReady() KsFsm = ["));
    EXPECT_EQ(fsmLog(), "");
    s->Update(16);
    EXPECT_EQ(fsmLog(), "StateEnd 1;OnReportLeave 1 1 0;");
}

TEST_F(StatesTest, ThePlayersOwnCharacterTellsItsUserDataOnEntering)
{
    enter(6);
    EXPECT_TRUE(userdt.reserved8.empty());
    hero->setObjectType(1);
    enter(6);
    EXPECT_EQ(userdt.reserved8, std::vector<int>{41});
}

TEST_F(StatesTest, TheDenyListRefusesItsIndexesOnly)
{
    KsStateBase* s = enter(6);
    EXPECT_TRUE(s->AcceptsNext(3));
    s->ParseNextList("3,17");
    EXPECT_FALSE(s->AcceptsNext(3));
    EXPECT_FALSE(s->AcceptsNext(17));
    EXPECT_TRUE(s->AcceptsNext(4));
    s->ParseNextList(nullptr);
    EXPECT_TRUE(s->AcceptsNext(3));
}

TEST_F(StatesTest, BlendRecordsSetTheMachinesBlendOnceAndTheLastIdIsKeptForTheProcess)
{
    KsStateBase* s = enter(60);
    s->ReadBlendData();
    ASSERT_EQ(s->BlendEntries().size(), 1u);
    EXPECT_EQ(s->BlendEntries()[0].start, 200);
    EXPECT_EQ(s->BlendEntries()[0].end, 600);
    KsStateBase::SetLastBlendId(0);
    s->Update(150);
    s->Blend(); // 150: the blend is not 0.1, so it is reset between 100 and 200
    EXPECT_EQ(fsmLog(), "SetBlendDuration 0 0;");
    clearLogs();
    s->Update(100);
    s->Blend();
    EXPECT_EQ(fsmLog(), "SetBlendDuration 0.5 1;");
    EXPECT_EQ(KsStateBase::LastBlendId(), 901);
    clearLogs();
    s->Update(400);
    s->Blend();
    EXPECT_EQ(fsmLog(), "SetBlendDuration 0 0;");
    // Another state with the same id and the keep column set leaves the
    // running blend alone.
    KsStateBase* t = enter(61);
    t->ReadBlendData();
    clearLogs();
    t->Update(250);
    t->Blend();
    EXPECT_EQ(fsmLog(), "");
}

TEST_F(StatesTest, AMovementFileIsLoadedWithTheRowAndTheMoveRowsThenScheduleNothing)
{
    KsMoveState* s = enter<KsMoveState>(30);
    EXPECT_EQ(posmgr->calls,
              (std::vector<std::string>{"offclear(2)", "offclear(0)", "offclear(1)", "loadmovoff(movs/run.mov)"}));
    posmgr->calls.clear();
    s->Update(16);
    s->Update(16);
    EXPECT_EQ(posmgr->calls, std::vector<std::string>{"offclear(0)"});
    EXPECT_TRUE(s->OffsetsSetUp());
}

TEST_F(StatesTest, MoveRowsBecomePlanarAndLiftSegmentsScaledByTheirKind)
{
    userdt.rate = 1.5f;
    KsMoveState* s = enter<KsMoveState>(31);
    EXPECT_TRUE(posmgr->calls.empty());
    s->Update(16);
    // A row without a planar end adds only its lift; kind 1 is scaled by the
    // speed source's rate, kind 2 by the machine's "MovePrc".
    EXPECT_EQ(posmgr->calls, (std::vector<std::string>{"offclear(0)", "offclear(1)", "setupoff(500,700,2,1)",
                                                       "setplanoff(0,300,3,90)", "setplanoff(350,600,-3,0)",
                                                       "setupoff(100,200,1.5,1)", "setplanoff(800,1000,8,180)"}));
    posmgr->calls.clear();
    s->Update(16);
    EXPECT_TRUE(posmgr->calls.empty());
    // Without a speed source the rate is 1.
    posmgr->calls.clear();
    KsMoveState* t = enter<KsMoveState>(31);
    t->SetInitArg6(nullptr);
    t->Update(16);
    EXPECT_EQ(posmgr->calls[4], "setplanoff(350,600,-2,0)");
    // A "MovePrc" that returns nothing leaves the distance as it stands.
    fsm->setVar("moveScale", "");
    posmgr->calls.clear();
    KsMoveState* u = enter<KsMoveState>(31);
    u->Update(16);
    EXPECT_EQ(posmgr->calls.back(), "setplanoff(800,1000,4,180)");
}

TEST_F(StatesTest, GetTimesGivesTheLongestRunOfMoveRowsLessThanAHundredMillisecondsApart)
{
    struct Case
    {
        int index;
        float distance;
        int start, end;
    };
    const Case cases[] = {
        // 0-300 and 350-600 join (5); 800-1000 is a run of its own (4).
        {31, 5.0f, 0, 600},
        {32, 7.0f, 800, 1000},
        // No rows: nothing, with start = duration and end = 0.
        {33, 0.0f, 1000, 0},
    };
    for (const Case& c : cases)
    {
        KsStateBase* s = enter<KsMoveState>(c.index);
        int32_t start = -5, end = -5;
        EXPECT_EQ(s->GetTimes(&start, &end), c.distance) << "state " << c.index;
        EXPECT_EQ(start, c.start) << "state " << c.index;
        EXPECT_EQ(end, c.end) << "state " << c.index;
    }
    KsStateBase* base = enter(31);
    int32_t start = -5, end = -5;
    EXPECT_EQ(base->GetTimes(&start, &end), 0.0f);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(end, 0);
}

TEST_F(StatesTest, WithoutAPositionManagerAMoveStateSchedulesNothingAndStillCounts)
{
    KsMoveState* s = enter<KsMoveState>(31, 1.0f, false);
    s->Update(16);
    EXPECT_TRUE(posmgr->calls.empty());
    EXPECT_TRUE(s->OffsetsSetUp());
    EXPECT_EQ(s->GetElapsed(), 16);
}

TEST_F(StatesTest, RotateRowsBecomeAngleSegmentsAtTheEnteredScaleAndLeavePlanarOffsets)
{
    struct Case
    {
        int index;
        float scale;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // 1000 ms at scale 2.0, 0.0-0.5 at 90 degrees: one segment 0-1000 of pi/2.
        {44, 2.0f, {"offclear(2)", "setangoff(0,0)", "setangoff(1000,1.5708)"}},
        // Segments follow on: the keys hold the turn reached so far.
        {45, 1.0f, {"offclear(2)", "setangoff(0,0)", "setangoff(250,1.5708)", "setangoff(250,1.5708)",
                    "setangoff(500,0.785398)"}},
    };
    for (const Case& c : cases)
    {
        posmgr->calls.clear();
        KsRoteState* s = enter<KsRoteState>(c.index, c.scale);
        s->Update(16);
        s->Update(16);
        EXPECT_EQ(posmgr->calls, c.calls) << "state " << c.index;
        EXPECT_TRUE(s->RotationsSetUp());
        posmgr->calls.clear();
        s->OnStateEnd();
        EXPECT_EQ(posmgr->calls, std::vector<std::string>{"offclear(2)"});
        posmgr->calls.clear();
        s->OnSwitchOther();
        EXPECT_EQ(posmgr->calls, std::vector<std::string>{"offclear(2)"});
    }
}

TEST_F(StatesTest, ATotalRotationAskedBeforeTheSegmentsWaitsForThem)
{
    const float pi = 3.1415927f;
    KsRoteState* s = enter<KsRoteState>(44);
    s->SetStateParamF(pi);
    EXPECT_TRUE(posmgr->offScales.empty());
    EXPECT_EQ(s->PendingRotation(), pi);
    s->Update(16);
    EXPECT_EQ(posmgr->offScales, std::vector<float>{pi});
    EXPECT_EQ(s->PendingRotation(), 0.0f);
    // Once the segments exist a request applies at once; 0 only clears.
    s->SetStateParamF(-1.0f);
    EXPECT_EQ(posmgr->offScales, (std::vector<float>{pi, -1.0f}));
    s->SetStateParamF(0.0f);
    EXPECT_EQ(posmgr->offScales.size(), 2u);
    KsRoteState* t = enter<KsRoteState>(44);
    t->SetStateParamF(2.0f);
    t->SetStateParamF(0.0f);
    t->Update(16);
    EXPECT_EQ(posmgr->offScales.size(), 2u);
    // Without a position manager a request stays pending.
    KsRoteState* u = enter<KsRoteState>(44, 1.0f, false);
    u->SetStateParamF(1.0f);
    u->Update(16);
    EXPECT_EQ(u->PendingRotation(), 1.0f);
}

TEST_F(StatesTest, ProcessRowsRunByTheClockWithTheirTableEntriesAndDelays)
{
    tableA.Add(3, "Mark|2|fromA");
    tableA.Add(7, "Mark|2|a7");
    tableA.Add(9, "Mark|2|other");
    tableB.Add(7, "StartEmitter|5|A,1,B,0|BodyFp;");
    KsPrcState* s = enter<KsPrcState>(50);
    // Key 7 was in table B: an emitter entry, gone from both tables.
    ASSERT_EQ(s->ScriptEntries().size(), 3u);
    ASSERT_EQ(s->EmitterEntries().size(), 1u);
    EXPECT_EQ(s->ScriptEntries()[1].script, "Mark|2|fromA");
    EXPECT_EQ(s->EmitterEntries()[0].script, "StartEmitter|5|A,1,B,0|BodyFp;");
    EXPECT_FALSE(tableA.Has(3));
    EXPECT_FALSE(tableA.Has(7));
    EXPECT_TRUE(tableA.Has(9));
    EXPECT_TRUE(tableB.Empty());
    // "PrcScpState12" answers 0.25: 100 ms + 250 ms.
    EXPECT_EQ(s->ScriptEntries()[2].next, 350);
    EXPECT_EQ(s->ScriptEntries()[0].next, 500);

    Item* fp = hero->find("BodyFp", 0);
    s->Update(0);
    EXPECT_EQ(fsmLog(), "");
    EXPECT_TRUE(target->seen.empty());
    s->Update(1);
    EXPECT_EQ(fsmLog(), "Mark fromA;");
    ASSERT_EQ(target->seen.size(), 1u);
    EXPECT_EQ(target->seen[0].emitter, "A");
    EXPECT_TRUE(target->seen[0].resolved);
    EXPECT_EQ(target->seen[0].record.mode, AttackBoxData::kModeProjectile);
    EXPECT_EQ(target->seen[0].record.act, 50);
    EXPECT_EQ(target->seen[0].record.partId, -1);
    EXPECT_EQ(target->seen[0].record.elapsed, 1);
    EXPECT_EQ(target->seen[0].record.kind, -1);
    // The handle lived for the call only.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(target->seen[0].handle, AttackBoxData::kHandleType), nullptr);
    EXPECT_EQ(var(fp, "log"), "StartEmitter A1B0;");
    clearLogs();
    s->Update(498);
    EXPECT_EQ(fsmLog(), "Mark fromA;Mark twelve;");
    clearLogs();
    // At 500 exactly the half-way row waits; it runs at the next frame.
    s->Update(1);
    EXPECT_EQ(fsmLog(), "Mark fromA;");
    clearLogs();
    s->Update(1);
    EXPECT_EQ(fsmLog(), "Mark half;Mark fromA;");
    // Once a frame while its time has passed.
    EXPECT_EQ(target->seen.size(), 4u);
    // The end runs the due entries once more; a switch-away the active one.
    clearLogs();
    s->OnStateEnd();
    EXPECT_EQ(fsmLog(), "Mark fromA;StateEnd 50;");
    clearLogs();
    s->OnSwitchOther();
    EXPECT_EQ(fsmLog(), "SendSwitch 50;StateBreakPrc 50;Mark fromA;");
    EXPECT_TRUE(tracedWith("FSM:OnSwitchOther：Mark|2|fromA"));
}

TEST_F(StatesTest, AnEmitterScriptWithoutAnEmitterNameRunsNothingButKeepsItsTime)
{
    tableB.Add(8, "StartEmitter|5|A,1");
    KsPrcState* s = enter<KsPrcState>(51);
    ASSERT_EQ(s->EmitterEntries().size(), 1u);
    s->Update(1);
    s->Update(100);
    EXPECT_TRUE(target->seen.empty());
    EXPECT_EQ(s->EmitterEntries()[0].count, 2);
    EXPECT_EQ(s->EmitterEntries()[0].next, 200);
    // A named emitter without a target runs nothing either.
    tableB.Add(8, "StartEmitter|5|A,1|BodyFp");
    auto* lone = new KsPrcState();
    states.emplace_back(lone);
    lone->Init(fsm, posmgr, nullptr, action, nullptr, nullptr, nullptr);
    xref<TBDATA::CDBRow> row = stateRow(51);
    lone->SetRowData(row, row->GetRelateTable(), &tableA, &tableB);
    lone->OnEnterState(1.0f, 0);
    lone->Update(1);
    EXPECT_EQ(lone->EmitterEntries()[0].count, 1);
    EXPECT_EQ(var(hero->find("BodyFp", 0), "log"), "");
}

// The same rows on the game's position manager: what the states schedule
// stands on its timelines, and the rotate window sets its rotate mode.
TEST_F(StatesTest, OnTheGamesPositionManagerStatesScheduleTheirRowsOnItsTimelines)
{
    script::VREFT<KsPosmgr> real(new KsPosmgr());
    real->setParent(hero, nullptr);
    script::VREFT<postest::PosTestBody> body(new postest::PosTestBody());
    body->setParent(hero, nullptr);
    real->SetPhysics(body.get());
    auto start = [&](KsStateBase* s, int index, float scale)
    {
        states.emplace_back(s);
        s->Init(fsm, real.get(), nullptr, action, &userdt, &userdt, target);
        xref<TBDATA::CDBRow> row = stateRow(index);
        s->SetRowData(row, row->GetRelateTable(), &tableA, &tableB);
        s->OnEnterState(scale, 0);
        return s;
    };
    const OffsetTimeLines& t = real->Offsets();

    // A plain state clears the planar and lift offsets a state before left.
    real->SetPlanOff(0, 100, 5, 0);
    real->SetUpOff(0, 100, 1, true);
    KsStateBase* plain = start(new KsStateBase(), 6, 1.0f);
    plain->Update(16);
    EXPECT_TRUE(t.Plan().Empty());
    EXPECT_TRUE(t.Up().Empty());
    plain->Update(334); // 350: inside 300..600
    EXPECT_EQ(real->RoteMode(), 1);
    plain->Update(300);
    EXPECT_EQ(real->RoteMode(), 0);

    // The move rows: three planar keys (3, -2 x 1.5, 4 x 2) and two lifts.
    userdt.rate = 1.5f;
    KsStateBase* move = start(new KsMoveState(), 31, 1.0f);
    move->Update(16);
    ASSERT_EQ(t.Plan().Keys().size(), 3u);
    EXPECT_FLOAT_EQ(t.Plan().TotalLength(), 8.0f);
    ASSERT_EQ(t.Up().Keys().size(), 2u);
    EXPECT_EQ(t.Up().Keys()[0].start, 100);
    EXPECT_EQ(t.Up().Keys()[1].start, 500);
    EXPECT_FLOAT_EQ(t.Up().Values()[0], 1.5f);
    EXPECT_FLOAT_EQ(t.Up().Values()[1], 2.0f);

    // A rotate state keeps them and lays its turn on the angle timeline; a
    // total asked for before its first update rescales that turn.
    auto* rote = new KsRoteState();
    start(rote, 44, 2.0f);
    rote->SetStateParamF(3.1415927f);
    rote->Update(16);
    EXPECT_EQ(t.Plan().Keys().size(), 3u);
    ASSERT_EQ(t.Angle().Keys().size(), 2u);
    EXPECT_EQ(t.Angle().Keys()[1].start, 1000);
    EXPECT_NEAR(t.AngleSum(), 3.1415927f, 1e-5f);
    rote->OnSwitchOther();
    EXPECT_TRUE(t.Angle().Empty());
    EXPECT_EQ(t.Plan().Keys().size(), 3u);
}

// A character built by a page, with the game's position manager over a test
// physics body: the move state's rows reach the body as steps, the process
// state's scripts reach the page's items.
TEST_F(StatesTest, APageBuiltCharacterIsMovedAndScriptedByItsStatesRows)
{
    VREF first = run(R"(<lml>
class TestFp Item {
    var log = "";
    void StartEmitter(a, b, c, d) { log = log + "StartEmitter " + a + b + c + d + ";"; }
}
</lml>
<PosTestChar name=knight>
<TestFsm name=fsm></TestFsm>
<TestAction name=act></TestAction>
<PosTestBody name=PhyBody></PosTestBody>
<TestAttackTarget name=atk></TestAttackTarget>
<TestFp name=BodyFp></TestFp>
<UserdtMgr name=udm></UserdtMgr>
<KsPosmgr name=POSMGR></KsPosmgr>
</PosTestChar>
<lml>
var knight = window.find("knight");
knight.POSMGR.setphysics(knight.find("PhyBody", 0));
knight.udm.SETBODYID(601, 0);
</lml>)");
    Item* knight = windowA->find("knight", 0);
    ASSERT_NE(knight, nullptr);
    knight->setGroup(1);
    auto* body = dynamic_cast<postest::PosTestBody*>(knight->find("PhyBody", 0));
    auto* pm = dynamic_cast<KsPosmgr*>(knight->find("POSMGR", 0));
    Item* kfsm = knight->find("fsm", 0);
    auto* kact = dynamic_cast<TestAction*>(knight->find("act", 0));
    auto* katk = dynamic_cast<TestAttackTarget*>(knight->find("atk", 0));
    Item* kfp = knight->find("BodyFp", 0);
    ASSERT_TRUE(body && pm && kfsm && kact && katk && kfp);
    // The manager named itself into child slot 5 and the character's variable.
    EXPECT_EQ(knight->indexOf(pm), 5);
    EXPECT_EQ(dynamic_cast<KsPosmgr*>(knight->getObjectOfValue("POSMGR")), pm);
    void* part = nullptr;
    ASSERT_GT(pm->QueryInterface2(PosmgrInterface::kId, &part), 0);
    auto* pmIf = static_cast<PosmgrInterface*>(part);
    // The user data manager bound to role 601 with a record of its own; the
    // role's rate of 150 hundredths scales kind-1 moves.
    auto* udm = dynamic_cast<KsUserdtMgr*>(knight->getObjectOfValue("udm"));
    ASSERT_NE(udm, nullptr);
    {
        int32_t role = 601;
        TBDATA::CDBRow rolescp(CGameStatic::kServerDb, "rolescp", 0, &role, 0);
        ASSERT_TRUE(rolescp.IsValid());
        rolescp.SetInt(1, 150);
    }
    userdtmgrinterface* roleData = nullptr;
    ASSERT_EQ(udm->QueryInterface2(userdtmgrinterface::kId, reinterpret_cast<void**>(&roleData)), 1);
    EXPECT_FLOAT_EQ(roleData->GetScpRate(), 1.5f);

    auto start = [&](KsStateBase* s, int index, float scale = 1.0f)
    {
        states.emplace_back(s);
        s->Init(kfsm, pmIf, nullptr, kact, roleData, roleData, katk);
        xref<TBDATA::CDBRow> row = stateRow(index);
        s->SetRowData(row, row->GetRelateTable(), &tableA, &tableB);
        s->SetOffsetScales(1.0f, 1.0f, 1.0f);
        s->OnEnterState(scale, 0);
    };
    auto runOut = [&](KsStateBase* s, int frame)
    {
        for (int i = 0; i < 200 && var(kfsm, "log").find("OnReportLeave") == std::string::npos; ++i)
            s->Update(frame);
    };

    // The clock at scale 2.0 with 15 ms frames hands the manager 7 and 8 ms
    // in turn: a 30 ms world-space push shows each frame's share.
    {
        auto* clock = new KsStateBase();
        start(clock, 6, 2.0f);
        const D3DXVECTOR3 push(30.0f, 0.0f, 0.0f);
        pm->AddPosInterp(0.0f, 30.0f, &push);
        std::vector<float> xs;
        for (int i = 0; i < 4; ++i)
        {
            clock->Update(15);
            xs.push_back(body->moved.x);
        }
        EXPECT_EQ(xs, (std::vector<float>{7.0f, 15.0f, 22.0f, 30.0f}));
        body->moved = D3DXVECTOR3(0, 0, 0);
        kfsm->setVar("log", "");
    }

    // The move state: 0-300 ms 3 at 90 degrees, 350-600 ms -2 x 1.5 at 0,
    // 800-1000 ms 4 x 2 ("MovePrc") at 180, lifts of 2 and 1.5. At yaw 0
    // 90 degrees moves along -x; 0 with its negative length and 180 along +z.
    auto* move = new KsMoveState();
    start(move, 31);
    runOut(move, 16);
    EXPECT_EQ(var(kfsm, "log"), "StateEnd 31;OnReportLeave 31 1 0;");
    // The segments are scheduled at the first update, after that frame's
    // advance: the timelines run one frame behind the state's clock, so at
    // its end 8 ms of the last segment are still to come...
    EXPECT_NEAR(body->moved.x, -3.0f, 1e-3f);
    EXPECT_NEAR(body->moved.y, 3.5f, 1e-3f);
    EXPECT_NEAR(body->moved.z, 3.0f + 8.0f * 192.0f / 200.0f, 1e-3f);
    EXPECT_GT(body->steps, 50);
    // ...and they play in the next state's first frame, before it clears
    // the offsets for its own.
    kfsm->setVar("log", "");
    auto* next = new KsStateBase();
    start(next, 60);
    next->Update(16);
    EXPECT_NEAR(body->moved.x, -3.0f, 1e-3f);
    EXPECT_NEAR(body->moved.z, 11.0f, 1e-3f);
    next->Update(16);
    EXPECT_NEAR(body->moved.z, 11.0f, 1e-3f);

    // The rotate state at scale 2.0: one segment of pi/2 over its 1000 ms,
    // played on the body's yaw. Its end clears the angle timeline, so the
    // frame the timeline runs behind is not turned: 99 of 100 frames.
    kfsm->setVar("log", "");
    const float yaw0 = body->yaw;
    const size_t before = body->calls.size();
    auto* turning = new KsRoteState();
    start(turning, 44, 2.0f);
    runOut(turning, 20);
    EXPECT_NE(var(kfsm, "log").find("OnReportLeave 44 1 0;"), std::string::npos);
    EXPECT_NEAR(body->yaw - yaw0, 3.1415927f / 2.0f * 0.99f, 1e-4f);
    EXPECT_GT(body->calls.size(), before);
    EXPECT_TRUE(pm->Offsets().Angle().Empty());

    // The process state on the same character: its rows' scripts reach the
    // machine and the page's emitter item; the target resolves its handle.
    kfsm->setVar("log", "");
    tableB.Add(7, "StartEmitter|5|A,1,B,0|BodyFp;");
    auto* prc = new KsPrcState();
    start(prc, 50);
    runOut(prc, 16);
    const std::string log = var(kfsm, "log");
    EXPECT_EQ(log.substr(0, 11), "Mark orig;M");
    EXPECT_NE(log.find("Mark twelve;"), std::string::npos);
    EXPECT_NE(log.find("Mark half;"), std::string::npos);
    EXPECT_NE(log.find("StateEnd 50;OnReportLeave 50 1 0;"), std::string::npos);
    ASSERT_FALSE(katk->seen.empty());
    EXPECT_TRUE(katk->seen[0].resolved);
    EXPECT_EQ(katk->seen[0].record.mode, AttackBoxData::kModeProjectile);
    EXPECT_EQ(var(kfp, "log").substr(0, 18), "StartEmitter A1B0;");
}

// The combined classes as the machine's creator table makes them, by table:
// which rows each reads and when, how often the base steps run, and which
// parts never run.
TEST_F(StatesTest, CombinedClassesRunTheirPartsInTheirOrder)
{
    const std::vector<std::string> M = {"offclear(0)", "offclear(1)", "setplanoff(0,500,3,90)"};
    // Rotate rows read with the row (scale 1.0) and at the first update
    // (the entered scale 2.0).
    const std::vector<std::string> R1 = {"offclear(2)", "setangoff(0,0)", "setangoff(500,1.5708)"};
    const std::vector<std::string> R2 = {"offclear(2)", "setangoff(0,0)", "setangoff(1000,1.5708)"};
    const std::vector<std::string> B = {"offclear(0)", "offclear(1)"};
    auto join = [](std::vector<std::string> a, const std::vector<std::string>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        int cls;
        std::vector<std::string> offsets; // after two frames
        int attack;                       // -1: no attack part; else whether it read its windows
        int reads;                        // times the row was read (timed scripts, end steps)
        int switches;                     // base switch-away steps
        bool process;
        bool scaled; // a total rotation applies once the segments exist
        float moveSpan;
    };
    const Case cases[] = {
        {5, M, 1, 1, 1, false, false, 3.0f},
        {6, B, 1, 1, 2, true, false, 0.0f},
        {7, M, -1, 1, 1, true, false, 3.0f},
        {8, M, 1, 1, 2, true, false, 3.0f},
        {10, join(R1, M), -1, 1, 1, false, true, 3.0f},
        {11, join(R1, R2), 1, 1, 2, false, true, 0.0f},
        {12, join(R1, M), 1, 1, 2, false, true, 3.0f},
        {13, R2, -1, 2, 2, true, true, 0.0f},
        {14, M, -1, 2, 2, true, false, 3.0f},
        {15, R2, 0, 2, 2, true, true, 0.0f},
        {16, M, 0, 2, 2, true, false, 3.0f},
    };
    auto count = [](const std::string& text, const std::string& what)
    {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("class " + std::to_string(c.cls));
        const KsFsm::StateCreator* creator = KsFsm::CreatorOf(c.cls);
        ASSERT_NE(creator, nullptr);
        KsStateBase* s = creator->create();
        states.emplace_back(s);
        posmgr->calls.clear();
        posmgr->offScales.clear();
        clearLogs();
        s->Init(fsm, posmgr, nullptr, action, &userdt, &userdt, target);
        xref<TBDATA::CDBRow> row = stateRow(200 + c.cls);
        s->SetRowData(row, row->GetRelateTable(), &tableA, &tableB);
        s->SetOffsetScales(1.0f, 1.0f, 1.0f);
        s->OnEnterState(2.0f, 0);
        s->Update(16);
        s->Update(16);
        EXPECT_EQ(posmgr->calls, c.offsets);
        EXPECT_TRUE(s->OffsetsSetUp());
        auto* attack = dynamic_cast<AttackState*>(s);
        EXPECT_EQ(attack == nullptr, c.attack < 0);
        if (attack)
        {
            EXPECT_EQ(attack->EmitterPending(), c.attack == 1);
        }
        auto* prc = dynamic_cast<KsPrcState*>(s);
        ASSERT_EQ(prc != nullptr, c.process);
        if (prc)
        {
            EXPECT_EQ(prc->ScriptEntries().size(), 1u);
        }
        // The stateeffdef row at 100 ms fires once per reading of the row.
        ASSERT_EQ(s->TimedScripts().size(), size_t(c.reads));
        s->Update(200);
        EXPECT_EQ(count(heroLog(), "eff;"), c.reads);
        int32_t start = 0, end = 0;
        EXPECT_EQ(s->GetTimes(&start, &end), c.moveSpan);
        s->SetStateParamF(1.0f);
        EXPECT_EQ(posmgr->offScales.empty(), !c.scaled);
        if (auto* rote = dynamic_cast<KsRoteState*>(s))
        {
            EXPECT_EQ(rote->PendingRotation(), c.scaled ? 0.0f : 1.0f);
        }

        clearLogs();
        posmgr->calls.clear();
        s->OnSwitchOther();
        const std::string log = fsmLog();
        EXPECT_EQ(count(log, "SendSwitch " + std::to_string(200 + c.cls) + ";"), c.switches) << log;
        EXPECT_EQ(count(log, "StateBreakPrc"), c.switches) << log;
        EXPECT_EQ(count(log, "Mark prc;"), c.process ? 1 : 0) << log;
        const bool rotate = dynamic_cast<KsRoteState*>(s) != nullptr;
        EXPECT_EQ(count(log, "StateEnd"), 0);
        EXPECT_EQ(std::count(posmgr->calls.begin(), posmgr->calls.end(), "offclear(2)"), rotate ? 1 : 0);

        clearLogs();
        s->OnStateEnd();
        EXPECT_EQ(count(fsmLog(), "StateEnd " + std::to_string(200 + c.cls) + ";"), c.reads) << fsmLog();
        EXPECT_EQ(count(fsmLog(), "Mark end;"), c.reads) << fsmLog();
    }
}

// The machine's table of state classes: every CLASS_NAME has its class, its
// parts and its move and rest flags.
TEST_F(StatesTest, EveryClassNameHasItsClassPartsAndFlags)
{
    struct Case
    {
        int cls;
        const char* parts; // A, M, P, R
        bool move;
        bool rest;
    };
    const Case cases[] = {
        {1, "", false, true},    {2, "P", false, true},    {3, "M", true, false},    {4, "A", false, true},
        {5, "AM", true, false},  {6, "AP", false, true},   {7, "MP", true, false},   {8, "AMP", true, false},
        {9, "R", false, false},  {10, "MR", true, false},  {11, "AR", false, true},  {12, "AMR", true, false},
        {13, "PR", false, true}, {14, "MPR", true, false}, {15, "APR", false, true}, {16, "AMPR", true, false},
    };
    for (const Case& c : cases)
    {
        const KsFsm::StateCreator* creator = KsFsm::CreatorOf(c.cls);
        ASSERT_NE(creator, nullptr) << c.cls;
        std::unique_ptr<KsStateBase> s(creator->create());
        std::string parts;
        if (dynamic_cast<AttackState*>(s.get()))
            parts += "A";
        if (dynamic_cast<KsMoveState*>(s.get()))
            parts += "M";
        if (dynamic_cast<KsPrcState*>(s.get()))
            parts += "P";
        if (dynamic_cast<KsRoteState*>(s.get()))
            parts += "R";
        EXPECT_EQ(parts, c.parts) << c.cls;
        EXPECT_EQ((creator->flags & 0x10) != 0, c.move) << c.cls;
        EXPECT_EQ((creator->flags & 0x10000000) != 0, c.rest) << c.cls;
    }
    EXPECT_EQ(KsFsm::CreatorOf(0), nullptr);
    EXPECT_EQ(KsFsm::CreatorOf(17), nullptr);
}
} // namespace
} // namespace statestest
