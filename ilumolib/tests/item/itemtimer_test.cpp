// Item timers, parameter timers and the fly animation: hidden children that
// update in the tree walk on the fake clock, call back into their owner and
// delete themselves; and the script members that start them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fly.h"
#include "frame_harness.h"
#include "item/itemtimermembers.h"
#include "item/method/itemtimers.h"
#include "scripttest.h"
#include "scriptvalue.h"
#include "unititem.h"

using namespace itemtest;
using frameharness::FrameHarness;

namespace
{
// An item whose table is made of the timer rows, with two recorders: tick()
// keeps the clock of each call, got(...) keeps each call's arguments.
class TimerItem : public Item
{
    LUMO_SCRIPT_CLASS(TimerItem, "TimerItem", Item, Item)
    SCRIVO_MEMBER_TABLE(TimerItem, Item)

public:
    std::vector<int64_t> ticks;
    // "L25 L12" (integers) or "D25 D12.5" (reals), one line per call.
    std::vector<std::string> calls;
};

// The type letter keeps integers and reals apart: 25 passed as a long gives "L25", as a double
// "D25", so a test fails when the value is right but its type is not. Anything else gets "?" and
// its text.
std::string describe(script::MemberArgs& a)
{
    std::string line;
    for (int i = 0; i < a.count(); ++i)
    {
        // A null value fails both casts and reaches the last branch, which tests it again before
        // asking for its text and writes "?null".
        VREF v = a.value(i);
        char buf[64];
        if (dynamic_cast<script::LongObject*>(v.get()))
            std::snprintf(buf, sizeof buf, "L%ld", v->to_long());
        else if (dynamic_cast<script::DoubleObject*>(v.get()))
            std::snprintf(buf, sizeof buf, "D%g", v->to_double());
        else
            std::snprintf(buf, sizeof buf, "?%s", static_cast<const char*>(v ? v->to_string() : "null"));
        // The blank goes only before the second and later values, so a single argument gives "L0"
        // and a call without arguments an empty line.
        line += (line.empty() ? "" : " ") + std::string(buf);
    }
    return line;
}

const script::MemberTable& TimerItem::scriptMemberTable()
{
    using M = script::Members<TimerItem>;
    // The lambda runs on the first call only, and each later call returns the same table. It
    // starts from the timer rows under test and adds the two recorders, so a script text can call
    // tick() and got(...) by name.
    static const script::MemberTable t = []
    {
        std::vector<script::MemberEntry> rows = itemTimerMemberRows();
        rows.push_back(M::method("tick",
                                 [](TimerItem& item, script::MemberArgs&)
                                 {
                                     // Stores the item's own clock and not a plain count, so a
                                     // test can check when a call came as well as how often.
                                     item.ticks.push_back(item.currentTimeMillis());
                                     return script::Ret::ok();
                                 }));
        rows.push_back(M::method("got",
                                 [](TimerItem& item, script::MemberArgs& a)
                                 {
                                     item.calls.push_back(describe(a));
                                     return script::Ret::ok();
                                 }));
        return script::MemberTable::make<TimerItem, Item>(rows);
    }();
    return t;
}

class ItemTimerTest : public UnitTest
{
protected:
    void SetUp() override
    {
        UnitTest::SetUp();
        // Cleared after the base set-up, so lines traced before the test body cannot satisfy a
        // check for a traced line.
        keepingprobe::g_traced.clear();
    }

    // A TimerItem under window A, with the procedures OnTick (ticks),
    // OnFlyend (flights) and OnEnd (end procedures).
    TimerItem* owner(FrameHarness&, const char* name = "owner")
    {
        // Callers get a bare pointer. A test that deletes the item and reads it afterwards has to
        // take a Ref first, as the deleted-owner test does.
        auto* item = new TimerItem();
        item->setName(name);
        item->setParent(windowA.get(), nullptr);
        // The counters are script variables of the item itself and start at 0 for each owner, so
        // two owners in one test do not add to each other's counts.
        item->lml("var ends = 0; var flyends = 0; void OnTick() { tick(); } void OnFlyend() { flyends += 1; } "
                  "void OnEnd() { ends += 1; }");
        return item;
    }
    // The variable is read as text and parsed. Text that does not start with a number makes
    // std::stol throw, which fails the test instead of giving 0.
    static long number(Item* item, const char* var) { return std::stol(scripttest::var(item, var)); }
    // The live (not deleted) children of that name.
    static int liveNamed(Item* item, const char* name)
    {
        // The item must already have a child list, since its size is read without a null check.
        // Tests that may run before there is a first child check getChild() themselves.
        int n = 0;
        for (int i = 0; i < item->getChild()->size(); ++i)
        {
            // A deleted child can still sit in the list, so it is skipped by its flag. The name is
            // checked for null because std::string cannot be built from a null pointer.
            Item* c = (*item)[i];
            if (c && !c->isDestroyed() && c->getName() && std::string(c->getName()) == name)
                ++n;
        }
        return n;
    }
    static Timeer* timerOf(Item* item, const char* name)
    {
        // Takes the short name: "t" is looked up as "$TIMER:t". The result is null both when no
        // such child is found and when the child is of another type.
        return dynamic_cast<Timeer*>(item->find(ItemMethod::timerChildName(name).c_str(), 0));
    }
    static Fly* flyOf(Item* item) { return dynamic_cast<Fly*>(item->find(ItemMethod::FLY_NAME, 0)); }
    static script::CFUNRESULT call(Item* item, const char* member, const script::ARGS& args)
    {
        // Calls the member directly and not through a script text, so the test can look at the
        // result's IsCall and isError flags.
        return item->fun(member, args);
    }
};

// Turns clock readings into offsets from t0, so the expected lists hold whatever time the harness
// starts at.
std::vector<int64_t> since(const std::vector<int64_t>& times, int64_t t0)
{
    std::vector<int64_t> out;
    for (int64_t t : times)
        out.push_back(t - t0);
    return out;
}
} // namespace

// Plain timers.

TEST_F(ItemTimerTest, ANamedTimerCallsItsProcedureCountTimesThenGoes)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    const int64_t t0 = FrameHarness::now();
    item->setTimer(1000, "OnTick", "t", 3);
    Timeer* timer = timerOf(item, "t");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getPrc(), "OnTick");
    EXPECT_EQ(timer->getStatement(), "");
    EXPECT_FALSE(timer->isVisible());
    // Runs to 4000 ms, one interval past the third call, so a timer that fired once too often
    // would show up as a fourth entry.
    h.frames(40, 100);
    EXPECT_EQ(since(item->ticks, t0), (std::vector<int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(timerOf(item, "t"), nullptr);
    EXPECT_EQ(liveNamed(item, "$TIMER:t"), 0);
}

TEST_F(ItemTimerTest, TheNextIntervalCountsFromTheFrameThatFiredAndAFrameFiresOnce)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    const int64_t t0 = FrameHarness::now();
    item->setTimer(1000, "OnTick", nullptr, 3);
    h.frames(4, 300); // 1200 fires; the next is due at 2200
    h.frames(1, 5000); // a long frame fires once only
    // This frame, at 6300, adds nothing: the intervals missed during the long frame are not made
    // up, and the next call is due at 6200 + 1000 = 7200.
    h.frames(1, 100);
    EXPECT_EQ(since(item->ticks, t0), (std::vector<int64_t>{1200, 6200}));
    // The frames run from 6400 to 7300. The one at 7200 makes the third call, which uses up the
    // count.
    h.frames(10, 100);
    EXPECT_EQ(since(item->ticks, t0), (std::vector<int64_t>{1200, 6200, 7200}));
}

TEST_F(ItemTimerTest, TextHoldingAStatementCharacterRunsAsAStatement)
{
    struct Case
    {
        const char* text;
        const char* prc;       // kept as the procedure name
        const char* statement; // kept as the statement
        const char* lml;       // getLmlstring
        size_t ticks;
    };
    // "ends=5" and "OnTick," show that an equals sign or a comma is enough to make the text a
    // statement. One firing runs the whole text, so "tick();tick()" gives two ticks from a count
    // of 1, while "OnTick," calls nothing.
    const Case cases[] = {
        {"OnTick", "OnTick", "", "<Timeer mPrc=OnTick ", 1},
        {"tick()", "", "tick()", "<Timeer mPrc= tick()", 1},
        {"ends=5", "", "ends=5", "<Timeer mPrc= ends=5", 0},
        {"tick();tick()", "", "tick();tick()", "<Timeer mPrc= tick();tick()", 2},
        {"OnTick,", "", "OnTick,", "<Timeer mPrc= OnTick,", 0},
    };
    FrameHarness h(screen.get());
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.text);
        // The owner is named after its text, so the check after the loop can find the one that ran
        // "ends=5".
        TimerItem* item = owner(h, k.text);
        item->setTimer(100, k.text, "s", 1);
        Timeer* timer = timerOf(item, "s");
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->getPrc(), k.prc);
        EXPECT_EQ(timer->getStatement(), k.statement);
        // The string is left without a closing bracket. A procedure name follows mPrc= directly
        // with a blank after it; for a statement mPrc stays empty and the text comes after the
        // blank.
        qfx_singlebyte::XString lml;
        timer->getLmlstring(nullptr, lml);
        EXPECT_STREQ(static_cast<const char*>(lml), k.lml);
        h.frames(1, 100);
        EXPECT_EQ(item->ticks.size(), k.ticks);
        EXPECT_EQ(timerOf(item, "s"), nullptr);
    }
    // OnTick and the counters belong to the owner. The value 5, where owner() had set 0, shows
    // that the statement ran with the owner's variables.
    EXPECT_EQ(number(windowA->find("ends=5", 0), "ends"), 5);
}

TEST_F(ItemTimerTest, AZeroIntervalFiresAndEndsInsideTheCall)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // No frame runs in this test, so both the tick and the removal of the timer must happen before
    // setTimer returns.
    item->setTimer(0, "OnTick", "now", 1);
    EXPECT_EQ(item->ticks.size(), 1u);
    EXPECT_EQ(timerOf(item, "now"), nullptr);
    EXPECT_EQ(liveNamed(item, "$TIMER:now"), 0);
}

TEST_F(ItemTimerTest, ACountOfZeroRepeatsUntilKilledAndTheOwnerRunsWhileHidden)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->enableUpdate(1);
    item->setVisible(false);
    // Starting a timer raises the owner's update mode from 1 to 2. Mode 1 stops updates while the
    // item is hidden, as the flight tests show, so the timer would stand still without the change.
    item->setTimer(100, "OnTick", "forever", 0);
    EXPECT_EQ(item->getEnableUpdate(), 2);
    h.frames(10, 100);
    EXPECT_EQ(item->ticks.size(), 10u);
    item->killtimer("forever");
    h.frames(5, 100);
    EXPECT_EQ(item->ticks.size(), 10u);
}

TEST_F(ItemTimerTest, ASecondTimerOfOneNameReplacesTheFirstAndKilltimerTakesEitherForm)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    for (const char* killName : {"t", "$TIMER:t"})
    {
        SCOPED_TRACE(killName);
        item->setTimer(1000, "First", "t", 0);
        // The Ref keeps the first timer's memory alive after it is replaced; without it the
        // isDestroyed() check could read a freed object.
        Ref<Timeer> first(timerOf(item, "t"));
        item->setTimer(1000, "OnTick", "t", 0);
        EXPECT_TRUE(first->isDestroyed());
        EXPECT_EQ(liveNamed(item, "$TIMER:t"), 1);
        EXPECT_EQ(timerOf(item, "t")->getPrc(), "OnTick");
        item->killtimer(killName);
        EXPECT_EQ(liveNamed(item, "$TIMER:t"), 0);
    }
    // Unnamed timers are not reached by name; killing an absent name is quiet.
    item->setTimer(100, "OnTick", nullptr, 0);
    item->killtimer("");
    item->killtimer(nullptr);
    // The tick on this frame shows that neither the empty nor the null name stopped the unnamed
    // timer.
    h.frames(1, 100);
    EXPECT_EQ(item->ticks.size(), 1u);
}

TEST_F(ItemTimerTest, ANullTextRunsNothingAndEndsAfterItsCount)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->setTimer(100, nullptr, "empty", 2);
    ASSERT_NE(timerOf(item, "empty"), nullptr);
    h.frames(1, 100);
    // The first firing has used one of the two counts, although there was nothing to run, so the
    // timer must still be there.
    EXPECT_NE(timerOf(item, "empty"), nullptr);
    h.frames(1, 100);
    EXPECT_EQ(timerOf(item, "empty"), nullptr);
    EXPECT_TRUE(item->ticks.empty());
}

TEST_F(ItemTimerTest, ATimerMayStopItselfFromItsOwnScript)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // With a count of 0 the timer would go on for good, so only the kill inside its own text can
    // stop it. The timer is deleted while its script is still running and must not fire on the
    // next two frames.
    item->setTimer(100, "tick(); killtimer('self')", "self", 0);
    h.frames(3, 100);
    EXPECT_EQ(item->ticks.size(), 1u);
    EXPECT_EQ(timerOf(item, "self"), nullptr);
}

TEST_F(ItemTimerTest, TimersKeepTheirPaceAcrossTheClocksThirtyTwoBitWrap)
{
    // Starts half a second before 2^32 ms and passes it.
    FrameHarness h(screen.get(), (uint64_t{1} << 32) - 500);
    TimerItem* item = owner(h);
    const int64_t t0 = FrameHarness::now();
    // The first call comes 200 ms before the wrap and the second 100 ms after it. A due time cut
    // to 32 bits would put the second or third call at the wrong moment.
    item->setTimer(300, "OnTick", nullptr, 3);
    h.frames(12, 100);
    EXPECT_EQ(since(item->ticks, t0), (std::vector<int64_t>{300, 600, 900}));
}

// Parameter timers.

TEST_F(ItemTimerTest, AParameterTimerCallsEveryFrameUpToTheEndValues)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // Without a delay the first call is made inside setParamTimer, at the start values. The frames
    // then give 250/1000 of the way, 25 and 12.5 cut to 12, and so on up to 750 ms, 75 and 37.
    item->setParamTimer("got", "0,0", "100,50", 1000, 0, "OnEnd", "p", 1);
    auto* timer = dynamic_cast<TimerParam*>(item->find("$TIMER:p", 0));
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isVisible());
    EXPECT_FALSE(timer->isEnableClip());
    EXPECT_EQ(item->getEnableUpdate(), 2);
    h.frames(3, 250);
    h.frames(1, 300); // past the end: computed at the full duration
    // Two frames after the end show that neither got nor OnEnd runs a second time.
    h.frames(2, 250);
    EXPECT_EQ(item->calls, (std::vector<std::string>{"L0 L0", "L25 L12", "L50 L25", "L75 L37", "L100 L50"}));
    EXPECT_EQ(number(item, "ends"), 1);
    EXPECT_EQ(item->find("$TIMER:p", 0), nullptr);
}

TEST_F(ItemTimerTest, AFirstStartValueWithAPointMakesRealsAndADelayHoldsTheCalls)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // The point in "0.0" makes all three values real, also 10 and -1, which have none. At a
    // quarter of the time they are 0 + 0.25, 10 + 2.5 and -1 - 0.25.
    item->setParamTimer("got", "0.0,10,-1", "1,20,-2", 1000, 500, nullptr, nullptr, 1);
    EXPECT_TRUE(item->calls.empty());
    // The second frame reaches the 500 ms delay and makes the first call at the start values. The
    // next four cover the duration in quarters.
    h.frames(2, 250);
    h.frames(4, 250);
    EXPECT_EQ(item->calls,
              (std::vector<std::string>{"D0 D10 D-1", "D0.25 D12.5 D-1.25", "D0.5 D15 D-1.5", "D0.75 D17.5 D-1.75",
                                        "D1 D20 D-2"}));
}

TEST_F(ItemTimerTest, IntegerValuesAreTruncatedTowardZero)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // Truncation and rounding down differ only below zero: -6.67 becomes -6, where rounding down
    // would give -7. Both ends are exact, so the last call has -10 and 20.
    item->setParamTimer("got", "0,10", "-10,20", 300, 0, nullptr, nullptr, 1);
    h.frames(3, 100);
    // -3.33 -> -3; 10 + 3.33 -> 13.
    EXPECT_EQ(item->calls, (std::vector<std::string>{"L0 L10", "L-3 L13", "L-6 L16", "L-10 L20"}));
}

TEST_F(ItemTimerTest, SetUpFailuresTraceAndEndTheTimer)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* line;
    };
    // The bracket holds the number of start values and of end values. An empty text counts as none
    // and gets the message about unspecified parameters, even though 0 and 1 also differ; the
    // message about unequal counts is for lists that both hold values.
    const Case cases[] = {
        {"0,0", "100", "setParamTimer,got,初始参数和修改后的参数个数不一致[2 1]\n"},
        {"", "100", "setParamTimer,got,未指定变化的参数[0 1]\n"},
        {"5", "", "setParamTimer,got,未指定变化的参数[1 0]\n"},
    };
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.line);
        item->setParamTimer("got", k.from, k.to, 1000, 0, "OnEnd", "bad", 1);
        EXPECT_TRUE(scripttest::traced(k.line));
        EXPECT_EQ(item->find("$TIMER:bad", 0), nullptr);
    }
    // These frames cover the whole 1000 ms duration, so a timer that had survived its failed
    // set-up would have called got and then OnEnd.
    h.frames(2, 500);
    EXPECT_TRUE(item->calls.empty());
    EXPECT_EQ(number(item, "ends"), 0);
}

TEST_F(ItemTimerTest, ARepeatRunsAgainWithoutTheDelay)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // The runs go by the clock: 0 at 300 ms, 50 at 550 and 100 at 800. The second run counts from
    // 800, so the frame at 1050 is already half way and gives 50; there is no second call with 0.
    item->setParamTimer("got", "0", "100", 500, 300, "OnEnd", nullptr, 2);
    h.frames(1, 300); // the first run starts
    h.frames(2, 250); // ... and ends
    h.frames(2, 250); // the second starts on the next frame, no delay
    h.frames(3, 250);
    EXPECT_EQ(item->calls, (std::vector<std::string>{"L0", "L50", "L100", "L50", "L100"}));
    // The end procedure runs once after the last repeat, not after each run.
    EXPECT_EQ(number(item, "ends"), 1);
}

TEST_F(ItemTimerTest, TheEndProcedureNeedsTwoCharactersAndAZeroDurationCallsOnceWithTheEndValues)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // Adds 100 so that a call of X could not be mistaken for one of OnEnd, which adds 1.
    item->lml("void X() { ends += 100; }");
    item->setParamTimer("got", "0,1", "7,9", 1000, 0, "X", "short", 1);
    h.frames(6, 250);
    EXPECT_EQ(number(item, "ends"), 0);
    EXPECT_EQ(item->find("$TIMER:short", 0), nullptr);

    // The run with the short name did call got on its way, so its lines are dropped before the
    // next part counts calls.
    item->calls.clear();
    for (int duration : {0, -5})
    {
        SCOPED_TRACE(duration);
        // A repeat of 3 makes no difference here: each duration gives one call with the end values
        // and one OnEnd, both inside setParamTimer.
        item->setParamTimer("got", "0,1", "7,9", duration, 0, "OnEnd", "now", 3);
        EXPECT_EQ(item->find("$TIMER:now", 0), nullptr);
    }
    EXPECT_EQ(item->calls, (std::vector<std::string>{"L7 L9", "L7 L9"}));
    EXPECT_EQ(number(item, "ends"), 2);
}

TEST_F(ItemTimerTest, AParameterTimerCallsAScriptFunctionAndStopsByName)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->lml("var sum = 0; void step(a, b) { sum = sum + a + b; }");
    // A repeat of 0 goes on until killed, so the timer is still alive after its first full run.
    item->setParamTimer("step", "0,0", "10,10", 1000, 0, nullptr, "walk", 0);
    h.frames(2, 500); // 0, 5+5, 10+10
    EXPECT_EQ(number(item, "sum"), 30);
    // Here the full child name is used. Had the timer lived on, the next two frames would have
    // started another run and raised the sum above 30.
    item->killtimer("$TIMER:walk");
    h.frames(2, 500);
    EXPECT_EQ(number(item, "sum"), 30);
}

// The fly animation.

TEST_F(ItemTimerTest, AFlightMovesTheItemAndRunsOnFlyendAtTheEnd)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->setAlpha(40);
    // The arguments are the delay, the start position, the offset to travel, the duration and the
    // target alpha. The offset is added to the start, so the flight ends at 10 + 100 = 110.
    Item* fly = item->fly2(0, 10, 10, 100, 0, 500, -300);
    ASSERT_EQ(fly, flyOf(item));
    EXPECT_FALSE(fly->isVisible());
    EXPECT_EQ(item->getX(), 10);
    EXPECT_EQ(item->getY(), 10);
    std::vector<int> xs;
    for (int i = 0; i < 5; ++i)
    {
        h.frames(1, 100);
        xs.push_back(item->getX());
        EXPECT_EQ(item->getY(), 10);
    }
    // Each frame is a fifth of the 500 ms and moves the item 100 / 5 = 20 to the right.
    EXPECT_EQ(xs, (std::vector<int>{30, 50, 70, 90, 110}));
    EXPECT_EQ(item->getAlpha(), 40);
    EXPECT_EQ(number(item, "flyends"), 1);
    EXPECT_EQ(flyOf(item), nullptr);
    h.frames(3, 100);
    EXPECT_EQ(number(item, "flyends"), 1);
}

TEST_F(ItemTimerTest, ASecondFlightReplacesTheFirstWhoseEndNeverComes)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    Ref<Item> first(item->fly2(0, 0, 0, 100, 0, 1000, -300));
    h.frames(1, 500);
    EXPECT_EQ(item->getX(), 50);
    // The new flight starts where the first one stood, and only y changes from here on, so any
    // later change of x would have to come from the first flight.
    Item* second = item->fly2(0, 50, 100, 0, 100, 200, -300);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_EQ(flyOf(item), second);
    EXPECT_EQ(liveNamed(item, ItemMethod::FLY_NAME), 1);
    // Runs 1000 ms, well past the moment the first flight would have ended. It would have left x
    // at 100 and raised flyends to 2.
    h.frames(10, 100);
    EXPECT_EQ(item->getX(), 50);
    EXPECT_EQ(item->getY(), 200);
    EXPECT_EQ(number(item, "flyends"), 1);
}

TEST_F(ItemTimerTest, AFlightWithoutDurationEndsInsideTheCall)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->setAlpha(80);
    // The pointer that comes back is already marked destroyed, so a result that is not null does
    // not mean a flight is under way. The item stands at 5 + 20 and 5 + 30, with the target alpha
    // set.
    Item* fly = item->fly2(0, 5, 5, 20, 30, 0, 10);
    EXPECT_TRUE(fly->isDestroyed());
    EXPECT_EQ(item->getX(), 25);
    EXPECT_EQ(item->getY(), 35);
    EXPECT_EQ(item->getAlpha(), 10);
    EXPECT_EQ(number(item, "flyends"), 1);
}

TEST_F(ItemTimerTest, AFlightIsProportionalToTheTimeAndADelayHoldsTheStart)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->fly2(0, 0, 0, 100, 50, 1000, -300);
    // A quarter of the way gives 25 and 12.5, and the position is cut to whole pixels, 12.
    h.frames(1, 250);
    EXPECT_EQ(item->getX(), 25);
    EXPECT_EQ(item->getY(), 12);

    item->fly2(500, 0, 0, 100, 50, 1000, -300);
    h.frames(2, 250);
    EXPECT_EQ(item->getX(), 0);
    EXPECT_EQ(item->getY(), 0);
    // At the very end of the delay the flight has started but has no time behind it, so the item
    // stands at the start position and not where the earlier flight had left it.
    EXPECT_EQ(flyOf(item)->getPath().elapsed, 0);
    h.frames(1, 250);
    EXPECT_EQ(item->getX(), 25);
    EXPECT_EQ(item->getY(), 12);
}

TEST_F(ItemTimerTest, TheAlphaFadesOnlyForTargetsAboveMinus300)
{
    struct Case
    {
        int start;
        // -300 is the value that means no fade. One above it, -299, is already a real target and
        // drives the alpha down to 0.
        int target;
        // From 90 to 30 half way is 60. From 60 to -299 it would be -119.5, which setAlpha holds
        // at 0, so the item is at its limit long before the end.
        int half; // alpha half way
        int end;
    };
    // setAlpha keeps 0..100, so a target below 0 ends at 0.
    const Case cases[] = {
        {60, -300, 60, 60},
        {60, -299, 0, 0},
        {0, 100, 50, 100},
        {90, 30, 60, 30},
    };
    FrameHarness h(screen.get());
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.target);
        TimerItem* item = owner(h, "fader");
        item->setAlpha(k.start);
        Fly* fly = dynamic_cast<Fly*>(item->fly2(0, 0, 0, 10, 0, 1000, k.target));
        EXPECT_EQ(fly->getAlpha(), k.start); // the start alpha
        h.frames(1, 500);
        EXPECT_EQ(item->getAlpha(), k.half);
        h.frames(1, 500);
        EXPECT_EQ(item->getAlpha(), k.end);
        // Each round makes a new owner of the same name, so the old one is removed before the next
        // is added.
        item->del();
    }
}

TEST_F(ItemTimerTest, AFlightTurnsUpdatesOnOnlyWhenTheyWereOff)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // Only mode 0 is changed, to 1; a flight leaves 1 as it is, where a timer would raise it to 2.
    // Each round's flight replaces the one before.
    for (uint8_t mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(int(mode));
        item->enableUpdate(mode);
        item->fly2(0, 0, 0, 10, 10, 100, -300);
        EXPECT_EQ(item->getEnableUpdate(), mode == 0 ? 1 : mode);
    }
    // Mode 1 ties the flight to the item's visibility.
    item->enableUpdate(1);
    item->fly2(0, 0, 0, 100, 0, 1000, -300);
    item->setVisible(false);
    h.frames(2, 250);
    EXPECT_EQ(item->getX(), 0);
    item->setVisible(true);
    // A frame of no length is enough to jump to 50: the position comes from the clock, and the 500
    // ms spent hidden count as flight time. Adding up a step per frame would have left the item at
    // 0.
    h.frames(1, 0);
    EXPECT_EQ(item->getX(), 50);
}

TEST_F(ItemTimerTest, FlyAndFlyToStartFromWhereTheItemStands)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->setPos(100, 40);
    Fly* fly = dynamic_cast<Fly*>(item->fly(0, 50, -20, 1000, -300));
    EXPECT_EQ(fly->getPath().startX, 100);
    EXPECT_EQ(fly->getPath().endX, 150);
    EXPECT_EQ(fly->getPath().endY, 20);
    // The C++ flyTo takes offsets just like fly, so 50 and -20 again end at 150 and 20. Only the
    // script member flyto takes a target position. No frame has run, so the item still stands at
    // 100, 40.
    fly = dynamic_cast<Fly*>(item->flyTo(0, 50, -20, 1000, -300));
    EXPECT_EQ(fly->getPath().endX, 150);
    EXPECT_EQ(fly->getPath().endY, 20);
}

TEST_F(ItemTimerTest, AFlightKeepsItsPaceAcrossTheClocksThirtyTwoBitWrap)
{
    FrameHarness h(screen.get(), (uint64_t{1} << 32) - 250);
    TimerItem* item = owner(h);
    // The first frame lands exactly on 2^32 and the other three lie beyond it, so elapsed time is
    // measured on both sides of the wrap.
    item->fly2(0, 0, 0, 100, 0, 1000, -300);
    std::vector<int> xs;
    for (int i = 0; i < 4; ++i)
    {
        h.frames(1, 250);
        xs.push_back(item->getX());
    }
    EXPECT_EQ(xs, (std::vector<int>{25, 50, 75, 100}));
    EXPECT_EQ(number(item, "flyends"), 1);
}

TEST_F(ItemTimerTest, AFlightOfADeletedOwnerEndsWithoutItsEndCall)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    Ref<Item> fly(item->fly2(0, 0, 0, 100, 0, 1000, -300));
    // Without this Ref, del() could free the item, and the position check after the frames would
    // read freed memory.
    Ref<TimerItem> keep(item);
    item->del();
    EXPECT_TRUE(fly->isDestroyed());
    h.frames(5, 250);
    EXPECT_EQ(item->getX(), 0);
}

// The script members.

TEST_F(ItemTimerTest, TimerMembersMapTheirArgumentsByCount)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    // timer takes two to four arguments in this test. With five it reports a call without error
    // but starts nothing, so a script gets no sign of it.
    script::ARGS five;
    for (long v : {100L, 1L, 2L, 3L, 4L})
        five.add(v);
    script::CFUNRESULT r = call(item, "timer", five);
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    EXPECT_EQ(item->getChild() ? item->getChild()->size() : 0, 0);

    // timer2 and settimer2 take the name first, timer takes it third and the count fourth; where
    // no count is given it is 1. The settimer call gives no name, but its timer still counts among
    // the five children.
    item->lml("timer2('a', 500, 'OnTick'); timer(500, 'OnTick', 'b'); settimer(700, 'OnTick'); "
              "settimer2('c', 300, 'tick()'); timer(200, 'OnTick', 'd', 4);");
    for (const char* name : {"a", "b"})
    {
        SCOPED_TRACE(name);
        Timeer* t = timerOf(item, name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->getInterval(), 500);
        EXPECT_EQ(t->getPrc(), "OnTick");
        EXPECT_EQ(t->getCount(), 1);
    }
    EXPECT_EQ(timerOf(item, "c")->getStatement(), "tick()");
    EXPECT_EQ(timerOf(item, "d")->getCount(), 4);
    EXPECT_EQ(item->getChild()->size(), 5);

    // Unlike timer with five arguments, the forms with the name first report an error when the
    // text is absent, and killtimer without arguments stays quiet.
    script::ARGS two;
    two.add("a");
    two.add(500L);
    EXPECT_TRUE(call(item, "timer2", two).isError());
    EXPECT_TRUE(call(item, "settimer2", two).isError());
    EXPECT_FALSE(call(item, "killtimer", script::ARGS()).isError());
    item->lml("killtimer('a'); killtimer('$TIMER:b');");
    EXPECT_EQ(timerOf(item, "a"), nullptr);
    EXPECT_EQ(timerOf(item, "b"), nullptr);
}

TEST_F(ItemTimerTest, SetParamTimerMapsFourToEightArgumentsAndAnswersRan)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    script::ARGS three;
    for (const char* v : {"got", "0", "10"})
        three.add(v);
    script::CFUNRESULT r = call(item, "setParamTimer", three);
    EXPECT_TRUE(r.IsCall());
    EXPECT_FALSE(r.isError());
    EXPECT_TRUE(item->calls.empty());
    EXPECT_EQ(item->getChild() ? item->getChild()->size() : 0, 0);

    // Four: no delay, one run; the first call comes at once.
    item->lml("setParamTimer('got', '0', '10', 1000);");
    // The one entry so far comes from the call itself, as no frame has run yet.
    EXPECT_EQ(item->calls, std::vector<std::string>{"L0"});
    // Five to eight: the delay, the end procedure, the name, the repeat.
    item->lml("setParamTimer('got', '0', '20', 1000, 500);"
              "setParamTimer('got', '0', '30', 1000, 500, 'OnEnd');"
              "setParamTimer('got', '0', '40', 1000, 500, 'OnEnd', 'n7');"
              "setParamTimer('got', '0', '50', 1000, 500, 'OnEnd', 'n8', 2);");
    EXPECT_EQ(item->calls.size(), 1u);
    auto* n8 = dynamic_cast<TimerParam*>(item->find("$TIMER:n8", 0));
    ASSERT_NE(n8, nullptr);
    EXPECT_EQ(n8->getRepeat(), 2);
    EXPECT_EQ(n8->getStartTime(), FrameHarness::now() + 500);
    EXPECT_NE(item->find("$TIMER:n7", 0), nullptr);
    // One long frame serves all five timers. The first is at its end and gives 10. The others
    // count from their planned start at 500 ms, not from this frame, so they are half way and give
    // 10, 15, 20 and 25.
    h.frames(1, 1000);
    EXPECT_EQ(item->calls, (std::vector<std::string>{"L0", "L10", "L10", "L15", "L20", "L25"}));
    // The two timers with OnEnd and one run finish here. The one named n8 has a second run to go,
    // so its end call is not yet due.
    h.frames(1, 500);
    EXPECT_EQ(number(item, "ends"), 2); // the five- and four-argument timers have none
}

TEST_F(ItemTimerTest, XTimerMembersPassTheirDefaultsAndCheckTheirCounts)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    script::ARGS one;
    // Too few arguments are an error for both members, while five arguments to setxtimer pass
    // without error and start nothing.
    one.add(100L);
    EXPECT_TRUE(call(item, "setxtimer", one).isError());
    EXPECT_TRUE(call(item, "killxtimer", script::ARGS()).isError());
    script::ARGS five;
    five.add(100L);
    five.add("tick()");
    for (long v : {0L, 1L, 2L})
        five.add(v);
    EXPECT_FALSE(call(item, "setxtimer", five).isError());
    EXPECT_TRUE(boxes.empty()); // nothing started

    // Two arguments: a count of 1, so one run.
    item->lml("setxtimer(100, 'tick()');");
    // Starting such a timer shows a message box with the statement in it, so the list of boxes
    // tells whether one was started.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "谁使用setxtimer？tick()\r\n");
    h.frames(6, 100);
    EXPECT_EQ(item->ticks.size(), 1u);
    // Four: the count given.
    item->lml("setxtimer(100, 'tick()', 0, 3);");
    // Three more ticks on top of the earlier one make 4. The six frames leave room for a fourth
    // run, which must not come.
    h.frames(6, 100);
    EXPECT_EQ(item->ticks.size(), 4u);
}

TEST_F(ItemTimerTest, FlyMembersTakeExactCountsAndFlytoPassesOffsets)
{
    FrameHarness h(screen.get());
    TimerItem* item = owner(h);
    item->setPos(100, 40);
    // Each call is one argument short: fly and flyto need five, fly2 seven. None of them starts a
    // flight or moves the item.
    item->lml("fly(0, 10, 10, 100); fly2(0, 1, 2, 3, 4, 5); flyto(0, 1, 2, 3);");
    EXPECT_EQ(flyOf(item), nullptr);
    EXPECT_EQ(item->getX(), 100);

    // The script form names the place to reach. The member subtracts the item's position, so 300 -
    // 100 = 200 and 40 - 40 = 0 go on as the offsets.
    item->lml("flyto(0, 300, 40, 1000, -300);");
    Fly* fly = flyOf(item);
    ASSERT_NE(fly, nullptr);
    EXPECT_EQ(fly->getPath().startX, 100);
    EXPECT_EQ(fly->getPath().endX - fly->getPath().startX, 200);
    EXPECT_EQ(fly->getPath().endY - fly->getPath().startY, 0);

    // No frame has run since the flyto, so the item still stands at 100, 40 and the offsets lead
    // to 50, 50.
    item->lml("fly(0, -50, 10, 1000, -300);");
    fly = flyOf(item);
    EXPECT_EQ(fly->getPath().endX, 50);
    EXPECT_EQ(fly->getPath().endY, 50);

    item->lml("fly2(0, 10, 10, 100, 0, 500, -300);");
    // fly2 puts the item on its start position inside the call, before any frame.
    EXPECT_EQ(item->getX(), 10);
    h.frames(5, 100);
    EXPECT_EQ(item->getX(), 110);
    // Two flights were replaced before this one, and neither ran OnFlyend.
    EXPECT_EQ(number(item, "flyends"), 1);
}
