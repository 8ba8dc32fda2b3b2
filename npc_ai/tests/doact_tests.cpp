// The do-action component on the test bodies: requests split over a
// wanted time, the queue thinned and emptied, acts that never show or are
// broken off, waits ended by a looping act, a normal end, the standby
// state, a wind-down or the wanted time, transition acts from the link
// table, and its messages only under its debug switch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "aicontext.h"
#include "aiswitches.h"
#include "aiworld/envcollision.h"
#include "executor/aidoact5.h"
#include "kitlog.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
const char* kStates = "<ai><statedef>"
                      "<s id=\"5\" tm=\"1000\" steplen=\"3\"/>"
                      "<s id=\"6\" tm=\"200\" steplen=\"1\"/>"
                      "<s id=\"7\" tm=\"0\"/>"
                      "<s id=\"21\" tm=\"40\"/>"
                      "<s id=\"22\" tm=\"40\"/>"
                      "</statedef></ai>";

class DoAct : public ::testing::Test, public TestBodySet
{
public:
    void SetUp() override
    {
        TestData::Root() = TestData();
        TestData::Root().children.clear();
        qfx_load();
        PutInto(context);
        context.actConfig = &config;
        context.aiData = &data;
        Fresh();
    }
    // A new component over the same body, with the body at rest and the
    // brain's switches at their defaults.
    void Fresh()
    {
        d = std::make_unique<AIDoAct5>();
        d->context = &context;
        data.hasFightEvent = 0;
        data.alwaysStopCurAct = 0;
        data.autoSwitchAct = 1;
        data.useActTm = 0;
        data.debugDoAct = 0;
        data.nextActAtOnce = 0;
        fsm.SetChangeReason(0);
        while (fsm.GetStateValueA() != -1)
            fsm.Tick(20);
        states.clear();
    }
    void TearDown() override { TestData::Root() = TestData(); }

    void qfx_load()
    {
        // One file per process: CTest runs this suite's tests at once, and a
        // file rewritten while another process reads it ends that reader.
        std::string path = ::testing::TempDir() + "npcmind_doact_states." + std::to_string(getpid()) + ".xml";
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(kStates, f);
        std::fclose(f);
        ASSERT_TRUE(TestData::Root().Load(path.c_str()));
        std::remove(path.c_str());
    }

    // One brain tick: the clock, the component's slice, the body.
    void Tick()
    {
        data.clock += 20;
        d->RunSlice();
        states.push_back(fsm.GetStateValueA());
        fsm.Tick(20);
    }
    // Ticks until status is 1 or 2; the number of ticks, -1 past the limit.
    int RunOut(int limit = 500)
    {
        for (int n = 1; n <= limit; ++n)
        {
            Tick();
            if (d->status == IAIAction5::kFinished || d->status == IAIAction5::kFailed)
                return n;
        }
        return -1;
    }
    void Start(int id)
    {
        FsmAiInput in;
        in.index = id;
        fsm.Ai_Input(&in);
    }
    void doact_windDown() { d->windDown = 1; }
    // The states seen, each run of equal values once, without -1.
    std::vector<int> Played() const
    {
        std::vector<int> out;
        for (int s : states)
            if (s != -1 && (out.empty() || out.back() != s))
                out.push_back(s);
        return out;
    }

    AIConfigTest config;
    AIData2 data;
    AIContext context;
    std::unique_ptr<AIDoAct5> d;
    std::vector<int> states;
};

std::vector<int> WantedTimes(const AIDoAct5& d)
{
    std::vector<int> out;
    for (const DoActRequest& r : d.queue)
        out.push_back(r.wantMs);
    return out;
}

TEST_F(DoAct, QueueForTimeSplitsIntoRepetitions)
{
    struct Case
    {
        int act, want;
        std::vector<int> wanted;
    } cases[] = {
        {5, 2500, {0, 0, 500}}, {5, 1400, {1400}}, {5, 0, {0}}, {5, -300, {0}}, {5, 3600, {0, 0, 0, 600}},
    };
    for (const Case& c : cases)
    {
        d->queue.clear();
        d->phase = 6;
        d->QueueActForTime(c.act, c.want, true, 1.0f, 0.5f);
        EXPECT_EQ(WantedTimes(*d), c.wanted) << c.want;
        EXPECT_EQ(d->GetPhase(), 0) << c.want;
        for (const DoActRequest& r : d->queue)
        {
            EXPECT_EQ(r.actId, c.act);
            EXPECT_EQ(r.bySwitch, 1);
            EXPECT_FLOAT_EQ(r.turnScale, 0.5f);
            EXPECT_EQ(r.started, 0);
        }
    }
    // An act without a duration queues nothing and keeps the phase.
    d->queue.clear();
    d->phase = 6;
    d->QueueActForTime(7, 2500, false, 1.0f, 1.0f);
    EXPECT_TRUE(d->queue.empty());
    EXPECT_EQ(d->GetPhase(), 6);
    // Without a record, one request carries the whole time.
    context.actConfig = nullptr;
    d->QueueActForTime(5, 2500, false, 1.0f, 1.0f);
    EXPECT_EQ(WantedTimes(*d), std::vector<int>{2500});

    d->queue.clear();
    d->phase = 6;
    d->QueueActs(5, 0, 1.0f, 1.0f);
    EXPECT_TRUE(d->queue.empty());
    EXPECT_EQ(d->GetPhase(), 0);
    d->QueueActs(5, 2, 1.0f, 0.25f);
    ASSERT_EQ(d->queue.size(), 2u);
    EXPECT_FLOAT_EQ(d->queue.back().turnScale, 0.25f);
    EXPECT_EQ(d->queue.back().wantMs, 0);
}

TEST_F(DoAct, PlaysQueuedActsInTurn)
{
    d->QueueActs(6, 1, 1.0f, 1.0f);
    d->QueueActs(5, 1, 1.0f, 1.0f);
    Tick(); // the first slice takes the first request up
    EXPECT_EQ(d->queue.size(), 2u);
    EXPECT_EQ(d->queue.front().started, 1);
    d->DropPending();
    ASSERT_EQ(d->queue.size(), 1u);
    EXPECT_EQ(d->queue.front().actId, 6);
    EXPECT_EQ(d->status, IAIAction5::kBusy);

    int ticks = RunOut();
    EXPECT_EQ(d->status, IAIAction5::kFinished);
    EXPECT_EQ(d->GetPhase(), 4);
    EXPECT_TRUE(d->queue.empty());
    EXPECT_EQ(Played(), std::vector<int>{6});
    EXPECT_EQ(d->lastAct, 6);
    EXPECT_GE(d->GetLastActMs(), 200);
    EXPECT_GE(ticks, 10);
    // The body moved forward by the act's step length.
    D3DXVECTOR3 p;
    EXPECT_NEAR(phy.IPhy_GetPos(&p)->z, -1.1f, 1e-4);
}
} // namespace

namespace
{
TEST_F(DoAct, TheRunningStateIsNotAskedForAgain)
{
    Start(5);
    for (int i = 0; i < 5; ++i)
        fsm.Tick(20);
    d->QueueActs(5, 1, 1.0f, 1.0f);
    Tick();
    EXPECT_EQ(fsm.ElapsedMs(), 120) << "no new input restarted the state";
    EXPECT_EQ(RunOut(), 47);
    EXPECT_EQ(d->status, IAIAction5::kFinished);
}

TEST_F(DoAct, AStateMustShowWithinNineSlices)
{
    struct Case
    {
        int showBefore; // the slice before which the test enters the state; 0 never
        int32_t status;
    } cases[] = {{0, IAIAction5::kFailed}, {9, IAIAction5::kBusy}, {10, IAIAction5::kFailed}};
    for (const Case& c : cases)
    {
        Fresh();
        // By switch: the test state machine's SwitchState starts nothing.
        d->QueueActForTime(6, 0, true, 1.0f, 1.0f);
        for (int slice = 1; slice <= 10; ++slice)
        {
            if (slice == c.showBefore)
                Start(6);
            d->RunSlice();
            if (slice < 10)
            {
                // Still polling or, once shown, waiting.
                EXPECT_EQ(d->status,
                          slice < c.showBefore || !c.showBefore ? IAIAction5::kStarted : IAIAction5::kBusy)
                    << c.showBefore << " slice " << slice;
            }
        }
        EXPECT_EQ(d->status, c.status) << c.showBefore;
        if (c.status == IAIAction5::kFailed)
        {
            EXPECT_TRUE(d->queue.empty());
        }
    }
}

TEST_F(DoAct, HowAWaitEnds)
{
    struct Case
    {
        const char* what;
        void (*during)(DoAct&); // after the tenth tick of act 5
        int32_t status;
        int minTicks, maxTicks;
    } cases[] = {
        {"looping act", [](DoAct& t) { t.Start(5); }, IAIAction5::kFinished, 11, 20},
        {"into standby", [](DoAct& t) { t.fsm.SetChangeReason(3), t.Start(1); }, IAIAction5::kFinished, 11,
         20},
        {"ended normally", [](DoAct& t) { t.Start(6); }, IAIAction5::kFinished, 11, 20},
        {"broken off", [](DoAct& t) { t.fsm.SetChangeReason(3), t.Start(6); }, IAIAction5::kFailed, 11, 20},
        {"wind-down alone", [](DoAct& t) { t.d->windDown = 1; }, IAIAction5::kFinished, 52, 60},
        {"wind-down, next at once", [](DoAct& t) { t.d->windDown = 1, t.data.nextActAtOnce = 1; },
         IAIAction5::kFinished, 11, 20},
        {"wind-down, stop act", [](DoAct& t) { t.d->StopCurrentState(), t.d->windDown = 1; },
         IAIAction5::kFinished, 11, 20},
        {"wind-down, fight event", [](DoAct& t) { t.doact_windDown(), t.data.hasFightEvent = 1; },
         IAIAction5::kFinished, 11, 20},
        {"wind-down, always stop", [](DoAct& t) { t.doact_windDown(), t.data.alwaysStopCurAct = 1; },
         IAIAction5::kFinished, 11, 20},
        {"fight event without wind-down", [](DoAct& t) { t.data.hasFightEvent = 1; }, IAIAction5::kFinished,
         52, 60},
    };
    for (const Case& c : cases)
    {
        Fresh();
        d->QueueActs(5, 1, 1.0f, 1.0f);
        for (int i = 0; i < 10; ++i)
            Tick();
        c.during(*this);
        int phase3 = 0;
        int n = 10;
        while (d->status != IAIAction5::kFinished && d->status != IAIAction5::kFailed && n < 200)
        {
            Tick();
            ++n;
            // Broken off: phase 3 for one slice, then status 2.
            phase3 += d->GetPhase() == 3 && d->status != IAIAction5::kFailed;
        }
        EXPECT_EQ(d->status, c.status) << c.what;
        EXPECT_LE(n, c.maxTicks) << c.what;
        EXPECT_GE(n, c.minTicks) << c.what;
        EXPECT_EQ(phase3, c.status == IAIAction5::kFailed ? 1 : 0) << c.what;
    }
}

TEST_F(DoAct, AWaitForThePreviousActLooksAtItsProgress)
{
    struct Case
    {
        int ranMs; // of act 5 before act 6 is asked for
        bool waited;
    } cases[] = {{100, false}, {180, false}, {200, true}, {600, true}};
    for (const Case& c : cases)
    {
        Fresh();
        Start(5);
        for (int t = 0; t < c.ranMs; t += 20)
            fsm.Tick(20);
        d->QueueActs(6, 1, 1.0f, 1.0f);
        Tick();
        if (c.waited)
        {
            EXPECT_EQ(fsm.GetStateValueA(), 5) << c.ranMs;
            EXPECT_EQ(d->status, IAIAction5::kBusy);
            EXPECT_EQ(d->GetPhase(), 4);
        }
        else
        {
            EXPECT_EQ(fsm.GetStateValueA(), 6) << c.ranMs << ": cut at once";
        }
        ASSERT_NE(RunOut(), -1);
        EXPECT_EQ(d->status, IAIAction5::kFinished) << c.ranMs;
        EXPECT_EQ(Played(), (c.waited ? std::vector<int>{5, 6} : std::vector<int>{6})) << c.ranMs;
    }
}

TEST_F(DoAct, TheWantedTimeCutsTheLastRepetition)
{
    for (uint8_t useActTm : {0, 1})
    {
        Fresh();
        data.useActTm = useActTm;
        // 2500 ms of a 1000 ms act: two whole acts and 500 ms of a third.
        d->QueueActForTime(5, 2500, false, 1.0f, 1.0f);
        const uint32_t start = data.clock;
        int ticks = RunOut();
        EXPECT_EQ(d->status, IAIAction5::kFinished);
        const int ms = static_cast<int>(data.clock - start);
        if (useActTm)
        {
            EXPECT_GE(ms, 2500) << "cut at the brain clock";
            EXPECT_LE(ms, 2700);
        }
        else
        {
            EXPECT_GE(ms, 3000);
        }
        EXPECT_GT(ticks, 0);
    }
}

TEST_F(DoAct, LinkActsPlayFirst)
{
    struct Case
    {
        const char* what;
        std::vector<ActSwitchRow> rows;
        bool fight;
        std::vector<int> played;
    } cases[] = {
        {"both", {{21, 5, -1}, {22, -1, 6}}, false, {5, 21, 22, 6}},
        {"equal to the previous act", {{5, 5, -1}, {22, -1, 6}}, false, {5, 22, 6}},
        {"equal to the requested act", {{21, 5, -1}, {6, -1, 6}}, false, {5, 21, 6}},
        {"fight event", {{21, 5, -1}, {22, -1, 6}}, true, {5, 6}},
    };
    for (const Case& c : cases)
    {
        Fresh();
        config.switches.clear();
        d->QueueActs(5, 1, 1.0f, 1.0f);
        ASSERT_NE(RunOut(), -1) << c.what;
        config.switches = c.rows;
        data.hasFightEvent = c.fight;
        d->QueueActs(6, 1, 1.0f, 1.0f);
        ASSERT_NE(RunOut(), -1) << c.what;
        EXPECT_EQ(d->status, IAIAction5::kFinished) << c.what;
        EXPECT_EQ(Played(), c.played) << c.what;
    }
    // Switched off: none.
    Fresh();
    data.autoSwitchAct = 0;
    config.switches = {{21, 5, -1}, {22, -1, 6}};
    d->QueueActs(5, 1, 1.0f, 1.0f);
    d->QueueActs(6, 1, 1.0f, 1.0f);
    ASSERT_NE(RunOut(), -1);
    EXPECT_EQ(Played(), (std::vector<int>{5, 6}));
}

// The map's collision grid as the clearance test asks it: a fixed share
// of free layers, the last segment asked about.
class PassRate final : public IEnvCollision
{
public:
    float rate = 1.0f;
    D3DXVECTOR3 from{9, 9, 9}, to{9, 9, 9};
    float height = 0.0f;
    bool IsBlocked(const D3DXVECTOR3&) override { return false; }
    float GetPassRate(const D3DXVECTOR3& f, const D3DXVECTOR3& t, float h) override
    {
        from = f, to = t, height = h;
        return rate;
    }
    bool IsLineBlocked(const D3DXVECTOR3&, const D3DXVECTOR3&, int32_t*) override { return false; }
    float EnvQuery3(const D3DXVECTOR3&, const D3DXVECTOR3&) override { return 0.0f; }
    void EnvQuery4(const D3DXVECTOR3&, const D3DXVECTOR3&, float) override {}
    float EnvQuery5(const D3DXVECTOR3&) override { return 0.0f; }
};

TEST_F(DoAct, ABlockedWayIsReportedForOneSliceAndTheActPlaysAnyway)
{
    struct Case
    {
        uint8_t check;
        float rate;
        int32_t mode;
        bool reported;
        int32_t statusAfter; // in the slice after the report, while polling
    } cases[] = {
        {1, 0.3f, 0, true, IAIAction5::kBusy},
        {1, 0.3f, 2, true, IAIAction5::kFailed},
        {1, 0.5f, 0, false, IAIAction5::kStarted},
        {0, 0.0f, 0, false, IAIAction5::kStarted}, // switched off: not asked
    };
    for (const Case& c : cases)
    {
        Fresh();
        PassRate env;
        env.rate = c.rate;
        context.envCollision = &env;
        d->clearanceCheck = c.check;
        d->SetMode(c.mode);
        // By switch, so that the act does not show and the slice after the
        // report shows the status the mode leaves.
        d->QueueActForTime(6, 0, true, 1.0f, 1.0f);
        Tick();
        EXPECT_EQ(d->GetPhase(), c.reported ? 1 : 0) << c.rate << " " << c.mode;
        EXPECT_EQ(d->status, c.reported ? IAIAction5::kFailed : IAIAction5::kStarted);
        if (c.check)
        {
            // Ahead of a body at the origin facing -z: radius 0.5, act 6 steps 1.
            EXPECT_NEAR(env.from.z, -0.5f, 1e-5);
            EXPECT_NEAR(env.to.z, -1.5f, 1e-5);
            EXPECT_NEAR(env.to.x, 0.0f, 1e-5);
            EXPECT_FLOAT_EQ(env.height, 1.5f);
        }
        else
        {
            EXPECT_EQ(env.height, 0.0f);
        }
        if (c.reported)
        {
            Tick();
            EXPECT_EQ(d->GetPhase(), 0);
            EXPECT_EQ(d->status, c.statusAfter) << c.mode;
        }
        context.envCollision = nullptr;
    }

    // How far ahead is the act's step length, not its displacement.
    struct OneAct final : IActProb
    {
        BehavProp prop;
        BehavProp* GetBehavProp(int) override { return &prop; }
    } stepper;
    stepper.prop.actTime = 200;
    stepper.prop.value5 = 2.0f;
    stepper.prop.value8 = 7.0f;
    stepper.prop.value9 = -4.0f;
    Fresh();
    PassRate env;
    context.envCollision = &env;
    context.actConfig = &stepper;
    d->clearanceCheck = 1;
    d->QueueActForTime(6, 0, true, 1.0f, 1.0f);
    Tick();
    EXPECT_NEAR(env.to.z, -2.5f, 1e-5);
    EXPECT_NEAR(env.to.x, 0.0f, 1e-5);
    context.envCollision = nullptr;
    context.actConfig = &config;
}

TEST_F(DoAct, AnUnboundBodyFailsItsStep)
{
    context.fsm = nullptr;
    d->QueueActs(5, 2, 1.0f, 1.0f);
    d->RunSlice();
    EXPECT_EQ(d->status, IAIAction5::kFailed);
    EXPECT_TRUE(d->queue.empty());
    context.fsm = &fsm;
    context.action = nullptr;
    d->QueueActs(5, 1, 1.0f, 1.0f);
    d->RunSlice();
    EXPECT_EQ(d->status, IAIAction5::kFailed);
}

TEST_F(DoAct, SlicesTakenWithoutTheTaskGiveWhatTheTaskGives)
{
    // Under the debug switch every run and the end of an act's wait are
    // the task's own; without it slices without the task start requests on
    // a body at rest and end them. Both runs must read the same, slice by
    // slice: ends of waits, requests queued while one plays, resets during
    // a run and after it, broken-off acts, a state that shows late or
    // never, a wind-down, and the debug switch turned on mid-request.
    struct Step
    {
        int32_t phase, status, lastAct, lastActMs, state;
        size_t queued;
        bool operator==(const Step&) const = default;
    };
    auto run = [this](uint8_t debug, int& outside)
    {
        Fresh();
        data.debugDoAct = debug;
        std::vector<Step> trace;
        outside = 0;
        d->QueueActs(6, 1, 1.0f, 1.0f);
        for (int tick = 1; tick <= 480; ++tick)
        {
            if (tick == 5)
                d->QueueActs(5, 2, 1.0f, 1.0f); // while the first plays
            if (tick == 70 || tick == 100)
            {
                d->Reset();
                d->QueueActs(tick == 70 ? 6 : 5, 1, 1.0f, 1.0f);
            }
            if (tick == 80 || tick == 350)
            {
                fsm.SetChangeReason(3); // broken off
                Start(21);
            }
            if (tick == 85 || tick == 355)
            {
                fsm.SetChangeReason(0);
                while (fsm.GetStateValueA() != -1)
                    fsm.Tick(20);
                d->QueueActs(6, 1, 1.0f, 1.0f);
            }
            // By switch, which starts nothing here: the state shows late,
            // then never.
            if (tick == 200 || tick == 230)
                d->QueueActForTime(6, 0, true, 1.0f, 1.0f);
            if (tick == 204)
                Start(6);
            // A wind-down alone, then with the next act asked at once.
            if (tick == 260)
                d->QueueActs(5, 1, 1.0f, 1.0f);
            if (tick == 270)
                d->windDown = 1;
            if (tick == 280)
                data.nextActAtOnce = 1;
            if (tick == 300)
            {
                d->windDown = 0;
                data.nextActAtOnce = 0;
                d->QueueActs(5, 1, 1.0f, 1.0f);
            }
            // The debug switch on in the middle of a request.
            if (tick == 305)
                data.debugDoAct = 1;
            if (tick == 330)
                data.debugDoAct = debug;
            if (tick == 340)
                d->QueueActs(5, 1, 1.0f, 1.0f); // broken off at 350
            // More requests queued while one plays, after a reset mid-wait.
            if (tick == 380)
                d->QueueActs(6, 1, 1.0f, 1.0f);
            if (tick == 383)
            {
                d->Reset();
                d->QueueActs(5, 1, 1.0f, 1.0f);
            }
            if (tick == 390)
                d->QueueActs(6, 2, 1.0f, 1.0f);
            Tick();
            trace.push_back({d->GetPhase(), d->status, d->lastAct, d->GetLastActMs(), fsm.GetStateValueA(),
                             d->queue.size()});
            // Waiting for an act's end with the task at rest: the run was
            // taken without it.
            outside += d->status == IAIAction5::kBusy && !d->Suspended();
        }
        return trace;
    };
    int outsideQuiet = 0, outsideTask = 0;
    const std::vector<Step> quiet = run(0, outsideQuiet);
    const std::vector<Step> task = run(1, outsideTask);
    ASSERT_EQ(quiet.size(), task.size());
    int sixes = 0, failed = 0;
    for (size_t i = 0; i < quiet.size(); ++i)
    {
        EXPECT_TRUE(quiet[i] == task[i])
            << "slice " << i + 1 << ": phase " << quiet[i].phase << "/" << task[i].phase << ", status "
            << quiet[i].status << "/" << task[i].status << ", queued " << quiet[i].queued << "/"
            << task[i].queued << ", last act " << quiet[i].lastAct << "/" << task[i].lastAct << ", state "
            << quiet[i].state << "/" << task[i].state;
        sixes += quiet[i].phase == 6;
        failed += quiet[i].status == IAIAction5::kFailed;
    }
    EXPECT_GE(sixes, 8) << "requests ended";
    EXPECT_GE(failed, 3) << "the broken-off acts and the state that never showed";
    EXPECT_EQ(quiet.back().status, IAIAction5::kFinished);
    EXPECT_GT(outsideQuiet, 100);
    EXPECT_EQ(outsideTask, 0);
}

TEST_F(DoAct, MessagesOnlyUnderTheDebugSwitch)
{
    std::vector<std::string> lines;
    KitLogHook previous = SetKitLogHook([&lines](std::string_view line) { lines.emplace_back(line); });
    d->QueueActs(6, 1, 1.0f, 1.0f);
    RunOut();
    for (const std::string& l : lines)
        EXPECT_EQ(l.find("AIDoAct5"), std::string::npos) << l;
    lines.clear();
    data.debugDoAct = 1;
    d->QueueActs(6, 1, 1.0f, 1.0f);
    RunOut();
    bool start = false, end = false;
    for (const std::string& l : lines)
    {
        start |= l.find("[2] AIDoAct5::Act_Run 开始") != std::string::npos;
        end |= l.find("AIDoAct5::Act_Run 正常结束") != std::string::npos;
    }
    EXPECT_TRUE(start);
    EXPECT_TRUE(end);

    // Queueing tells of an act without a time only under the process's
    // plan switch.
    auto told = [&lines]()
    {
        for (const std::string& l : lines)
            if (l.find("[2] DoAct(7) 没有查询到动作时间") != std::string::npos)
                return true;
        return false;
    };
    lines.clear();
    d->QueueActForTime(7, 1000, false, 1.0f, 1.0f);
    EXPECT_FALSE(told());
    const bool plan = AISwitches().DebugPlan;
    AISwitches().DebugPlan = true;
    d->QueueActForTime(7, 1000, false, 1.0f, 1.0f);
    AISwitches().DebugPlan = plan;
    EXPECT_TRUE(told());
    SetKitLogHook(previous);
}
} // namespace
