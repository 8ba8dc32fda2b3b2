// The HUD countdowns on the injected clock: TimeCheck's coarse and notice
// phases and its blinking, CTaskCue's second steps to its parent.
#include <string>
#include <vector>

#include "interface/game/taskcue.h"
#include "interface/game/timecheck/timecheck.h"
#include "widgettest.h"

namespace
{
// Drives two script-built countdowns frame by frame on a clock the tests control. A fixture
// creates the object from script, the test starts it with StartCheck or Begin, and step then runs
// a number of frames a given number of milliseconds apart. The outcome is read back through the
// object's C++ fields and through script variables that its callbacks change. Derived fixtures
// start the clock just below the 32-bit limit, so that the same countdowns run across the wrap.
class TimeCheckTest : public widgettest::WidgetTest
{
protected:
    // A countdown whose "Shinning" counts its blinks.
    TimeCheck* countdown()
    {
        run("t = new TimeCheck { var blinks = 0; void Shinning() { blinks = blinks + 1; } };");
        TimeCheck* t = object<TimeCheck>("t");
        EXPECT_NE(t, nullptr);
        return t;
    }
    long blinks() { return num("return t.blinks;"); }
};

TEST_F(TimeCheckTest, FarFromTheEndItStepsOnEveryFifthUpdateThenEveryUpdateAndBlinks)
{
    TimeCheck* t = countdown();
    run("t.StartCheck(30000);");
    // Coarse: a step on updates 0, 5, 10, ... carrying all the time since
    // the last step.
    unsigned long count = 0;
    int left = 30000;
    while (t->m_iLeftTime > 10000)
    {
        // The time before the step is the reference: update 0 takes off its own 100 ms, update 5
        // takes off 500 ms for itself and the four updates that changed nothing.
        const int before = t->m_iLeftTime;
        step(1, 100);
        if (count % 5 == 0)
            EXPECT_EQ(t->m_iLeftTime, before - (count == 0 ? 100 : 500)) << count;
        else
            EXPECT_EQ(t->m_iLeftTime, before) << count;
        left = t->m_iLeftTime;
        ++count;
    }
    // 29900, 29400, ... 10400: the step that crosses the notice time is
    // still coarse.
    EXPECT_EQ(left, 9900);
    // One update brings 30000 to 29900, then 40 coarse steps of 500 ms at five updates each lead
    // to 9900: 1 + 40 * 5 = 201.
    EXPECT_EQ(count, 201u);
    EXPECT_EQ(blinks(), 0);
    // Notice: every update, a blink every 500 ms.
    for (int i = 1; i <= 50; ++i)
    {
        // The blink time starts from zero here: the 500 ms of the crossing step do not count, so
        // the first blink comes with the fifth update of this loop.
        step(1, 100);
        EXPECT_EQ(t->m_iLeftTime, 9900 - 100 * i);
        EXPECT_EQ(blinks(), i / 5) << i;
    }
    // 9900 - 50 * 100 leaves 4900 ms, which is 4 whole seconds.
    EXPECT_EQ(num("return t.GetTime();"), 4);
}

TEST_F(TimeCheckTest, InTheNoticePhaseTheFirstBlinkComesWith500msAndALongUpdateBlinksOnce)
{
    TimeCheck* t = countdown();
    // 5000 is below the notice time of 10000, so the very first update is already a fine one.
    run("t.StartCheck(5000);");
    const int gaps[] = {120, 120, 120, 120}; // 480 ms: no blink yet
    for (int gap : gaps)
        step(1, uint64_t(gap));
    EXPECT_EQ(blinks(), 0);
    step(1, 20); // 500 ms
    EXPECT_EQ(blinks(), 1);
    EXPECT_EQ(t->m_iShinningElapsed, 0);
    // 1200 ms span two intervals but call Shinning once. The remainder 1200 - 2 * 500 = 200 is
    // kept, which is why 300 ms more are enough for the third blink.
    step(1, 1200);
    EXPECT_EQ(blinks(), 2);
    EXPECT_EQ(t->m_iShinningElapsed, 200);
    EXPECT_EQ(t->m_iLeftTime, 5000 - 500 - 1200);
    step(1, 300);
    EXPECT_EQ(blinks(), 3);
    // The last step subtracts the whole time; the item is idle below 0.
    step(1, 4000);
    EXPECT_EQ(t->m_iLeftTime, -1000);
    // Read after the step that ended the countdown, so the check below covers only the idle
    // updates.
    const long seen = blinks();
    step(10, 600);
    EXPECT_EQ(blinks(), seen);
    EXPECT_EQ(t->m_iLeftTime, -1000);
}

TEST_F(TimeCheckTest, TheSecondsLeftAreTruncatedTowardZero)
{
    TimeCheck* t = countdown();
    struct Case
    {
        int ms;
        long seconds;
    };
    for (const Case& k : {Case{10999, 10}, Case{999, 0}, Case{-500, 0}, Case{-1500, -1}, Case{30000, 30}})
    {
        // The field is set directly and no frame runs, so GetTime sees exactly this value. -1500
        // tells truncation from rounding down: it gives -1, not -2.
        t->m_iLeftTime = k.ms;
        EXPECT_EQ(num("return t.GetTime();"), k.seconds) << k.ms;
    }
    run("t.StartCheck(20000); t.EndCheck();");
    EXPECT_EQ(num("return t.GetTime();"), 0);
    step(10, 100);
    EXPECT_EQ(t->m_iLeftTime, 0);
}

TEST_F(TimeCheckTest, DivisorsBelowOneAreRefusedAndTheOldValueKept)
{
    TimeCheck* t = countdown();
    struct Case
    {
        const char* member;
        long value;
        bool accepted;
    };
    const Case cases[] = {
        {"SetCircleNum", 0, false},         {"SetCircleNum", -3, false},
        {"SetCircleNum", 2, true},          {"SetShinningInterval", 0, false},
        {"SetShinningInterval", -1, false}, {"SetShinningInterval", 250, true},
    };
    // For each setter the refused values come before the accepted one, so the fields checked
    // afterwards hold 2 and 250 from the last accepted calls.
    for (const Case& k : cases)
        EXPECT_EQ(refused(t, k.member, script::ARGS(k.value)), !k.accepted) << k.member << " " << k.value;
    EXPECT_EQ(t->m_iCircleNum, 2);
    EXPECT_EQ(t->m_iShinningInterval, 250);
    for (const char* member : {"StartCheck", "SetCircleNum", "SetStartNoticeTime", "SetShinningInterval"})
        EXPECT_TRUE(refused(t, member)) << member;
    // The new values count: notice from 3000, a blink every 250 ms.
    run("t.SetStartNoticeTime(3000); t.StartCheck(3000);");
    // The start value equals the notice time and already counts as notice: 4 * 125 = 500 ms give
    // blinks at 250 and 500. A coarse first update would leave only 375 ms of blink time, one
    // blink.
    step(4, 125);
    EXPECT_EQ(blinks(), 2);
}

// The counter of timeGetTime wraps after 49.7 days: the differences stay
// right across it.
class TimeCheckAtTheWrap : public TimeCheckTest
{
protected:
    // The clock starts 250 ms before the highest 32-bit value, so a step of 500 ms ends at 249, a
    // smaller number than it began with.
    uint64_t startMs() const override { return 0xFFFFFFFFull - 250; }
};

TEST_F(TimeCheckAtTheWrap, TheStepAcrossTheWrapTakesTheTimeThatPassed)
{
    TimeCheck* t = countdown();
    run("t.StartCheck(5000);");
    step(1, 500);
    EXPECT_EQ(t->m_iLeftTime, 4500);
    EXPECT_EQ(blinks(), 1);
}

// Watches a cue from its parent's side: each number passed to countTime is appended to a string
// with a comma, so one comparison checks values, order and count together.
class TaskCueTest : public widgettest::WidgetTest
{
protected:
    // A parent that keeps what it is told, with the cue under it.
    CTaskCue* cue(const std::string& body = "")
    {
        // The body goes inside the cue's own braces, so a test can give the cue variables, hooks
        // and children. The variables p and c stay behind for later script calls.
        run("p = new Item { var told = \"\"; void countTime(n) { told = told + n + \",\"; }"
            "  var cue = new CTaskCue { " +
            body + " }; }; c = p.cue;");
        CTaskCue* c = object<CTaskCue>("c");
        EXPECT_NE(c, nullptr);
        return c;
    }
    std::string told() { return text("return p.told;"); }
};

TEST_F(TaskCueTest, TheParentHearsTheCountDownOneASecondPastZero)
{
    CTaskCue* c = cue();
    run("c.Begin(5);");
    step(9, 100);
    EXPECT_EQ(told(), "");
    step(1, 100);
    EXPECT_EQ(told(), "4,");
    // Five more seconds bring five more calls. Zero does not end the count, so the sixth second
    // after Begin reports -1.
    step(50, 100);
    EXPECT_EQ(told(), "4,3,2,1,0,-1,");
    run("c.Stop();");
    step(30, 100);
    EXPECT_EQ(told(), "4,3,2,1,0,-1,");
    EXPECT_EQ(c->m_iRemaining, -1);
}

TEST_F(TaskCueTest, AfterALongFrameTheMissingStepsFollowOnePerFrame)
{
    cue();
    run("c.Begin(3);");
    // Steps are due at 1000, 2000 and 3000 ms, and a frame takes at most one. The frames at 3500,
    // 3510 and 3520 catch up; the one at 3530 has nothing due before 4000.
    step(1, 3500);
    EXPECT_EQ(told(), "2,");
    step(1, 10);
    EXPECT_EQ(told(), "2,1,");
    step(1, 10);
    EXPECT_EQ(told(), "2,1,0,");
    step(1, 10);
    EXPECT_EQ(told(), "2,1,0,");
}

TEST_F(TaskCueTest, BeginRestartsOneSecondAfterTheCallAndNeedsExactlyOneArgument)
{
    CTaskCue* c = cue();
    run("c.Begin(10);");
    step(15, 100);
    EXPECT_EQ(told(), "9,");
    // Called at 1500 ms, this drops the step that was due at 2000 and sets the next one for 2500.
    run("c.Begin(3);");
    step(9, 100);
    EXPECT_EQ(told(), "9,");
    step(1, 100);
    EXPECT_EQ(told(), "9,2,");
    // After Stop, Begin counts again without a pause.
    run("c.Stop(); c.Begin(7);");
    step(10, 100);
    EXPECT_EQ(told(), "9,2,6,");
    // A refused Begin leaves the running count alone: the remaining 6 stays and the next step
    // still comes on time.
    EXPECT_TRUE(refused(c, "Begin"));
    EXPECT_TRUE(refused(c, "Begin", script::ARGS(1L, 2L)));
    EXPECT_EQ(c->m_iRemaining, 6);
    step(10, 100);
    EXPECT_EQ(told(), "9,2,6,5,");
}

TEST_F(TaskCueTest, ItsOwnFrameReplacesTheItemsChildrenAndHooksAreNotUpdated)
{
    cue("var created = 0; void OnCreated() { created = 1; } var k = new TimeCheck;");
    run("k = c.k; k.StartCheck(30000);");
    auto* k = object<TimeCheck>("k");
    ASSERT_NE(k, nullptr);
    run("c.Begin(2);");
    // An updated TimeCheck would lose time on its first frame already, so the untouched 30000
    // shows that the cue passes no update on to its child, while its own two steps arrive.
    step(20, 100);
    EXPECT_EQ(k->m_iLeftTime, 30000);
    EXPECT_EQ(num("return c.created;"), 0);
    EXPECT_EQ(told(), "1,0,");
}

class TaskCueAtTheWrap : public TaskCueTest
{
protected:
    uint64_t startMs() const override { return 0xFFFFFFFFull - 500; }
};

TEST_F(TaskCueAtTheWrap, TheSecondsAcrossTheWrapComeOneASecond)
{
    cue();
    run("c.Begin(3);");
    // The first step is due at 499 past the wrap. A plain comparison of the clock with that small
    // number would fire at once, so the silence during these 900 ms matters.
    step(9, 100);
    EXPECT_EQ(told(), "");
    step(1, 100);
    EXPECT_EQ(told(), "2,");
    step(10, 100);
    EXPECT_EQ(told(), "2,1,");
}
} // namespace
