// Timed calls: the timer list on a fake clock (firings, late updates, the
// low 16 bits of an interval, kills, the end of a timer) and the timer
// controller item calling its siblings' methods.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lm2timeprcctr/lm2timeprcctr.h"
#include "scriptvalue.h"
#include "system.h"
#include "timerctrl/timerctrl.h"

namespace
{
// What the callbacks of one test saw: (reason, timer id, tag of the user data).
struct Log
{
    // Each entry is "reason:id:tag", in order of arrival: "1:42:t" is a firing and "3:42:t" the
    // end of timer 42.
    std::vector<std::string> calls;
    // While null, record() never kills a timer; a test that wants the kill sets this and
    // killOnFire.
    CTimerCtrl* ctrl = nullptr;
    int32_t killOnFire = 0; // a firing of this id kills it
    // What KillTimer returned, or -1 as long as no firing has tried it.
    int killAnswer = -1;
};

// User data of one timer. It is created with new and freed by record() when the end is reported,
// so two timers must not share one.
struct Tag
{
    Log* log;
    std::string name;
};

bool record(uint32_t reason, int32_t id, void* user, CTimerCtrl::Record*)
{
    auto* tag = static_cast<Tag*>(user);
    // Taken out of the tag first: the kill below can end the timer and free the tag, while the log
    // is still needed to store the answer.
    Log* log = tag->log;
    // Logged before the kill, so a firing stands ahead of the end it causes.
    log->calls.push_back(std::to_string(reason) + ":" + std::to_string(id) + ":" + tag->name);
    if (reason == CTimerCtrl::REASON_FIRE && log->ctrl && id == log->killOnFire)
        log->killAnswer = log->ctrl->KillTimer(id);
    // The end is the last use of the tag. An end reported twice would free it twice, which is why
    // the tests count the ends.
    if (reason == CTimerCtrl::REASON_END)
        delete tag;
    return true;
}

int count(const Log& log, const std::string& call)
{
    int n = 0;
    for (const std::string& c : log.calls)
        n += c == call;
    return n;
}

TEST(TimerCtrl, FiringsFollowTheScheduleNotTheUpdates)
{
    // Times are absolute and the timers start at 1000. With interval 100, firings fall due at
    // 1100, 1200 and so on, however late an update comes: 1250 delivers two. For 70000 the stored
    // interval is 70000 - 65536 = 4464, so firings are due at 5464 and 9928.
    const struct
    {
        const char* what;
        uint32_t interval;
        uint32_t count;
        std::vector<int64_t> updates;
        std::vector<int> firings; // per update
    } cases[] = {
        {"interval 100, count 3, from 1000",
         100,
         3,
         {1099, 1100, 1150, 1200, 1300, 1400},
         {0, 1, 0, 1, 1, 0}},
        {"one update 250 ms late gets every missed firing", 100, 5, {1250, 1300, 1500}, {2, 1, 2}},
        {"a late first firing does not shift the next", 100, 3, {1130, 1199, 1200}, {1, 0, 1}},
        {"interval 0 fires every time at the first update", 0, 5, {1000}, {5}},
        {"70000 keeps its low 16 bits (4464)", 70000, 2, {5463, 5464, 9928}, {0, 1, 1}},
    };
    for (const auto& c : cases)
    {
        Log log;
        {
            // The inner scope destroys the controller before the final check, so an end reported
            // by its destructor is counted too.
            CTimerCtrl ctrl;
            const int32_t id = ctrl.SetTimer(1000, c.interval, record, new Tag{&log, "t"}, c.count, 42);
            ASSERT_EQ(id, 42) << c.what;
            int total = 0;
            for (size_t i = 0; i < c.updates.size(); ++i)
            {
                // Marks where this update's entries begin; only those after it are copied into a
                // temporary log and counted.
                const size_t before = log.calls.size();
                ctrl.Update(c.updates[i]);
                const int fired = count(Log{{log.calls.begin() + long(before), log.calls.end()}}, "1:42:t");
                EXPECT_EQ(fired, c.firings[i]) << c.what << " at " << c.updates[i];
                total += fired;
            }
            // Every firing delivered: the timer has ended and freed its data
            // once; a timer not used up is ended with the controller.
            if (total == int(c.count))
            {
                EXPECT_EQ(log.calls.back(), "3:42:t") << c.what;
                EXPECT_TRUE(ctrl.Pending().empty()) << c.what;
            }
        }
        // Holds for both ways to end. Only the third row leaves a firing over (2 of 3), so its end
        // comes from the destructor; in the others the destructor must not report a second one.
        EXPECT_EQ(count(log, "3:42:t"), 1) << c.what;
    }
}

TEST(TimerCtrl, IntervalsAreStoredAsTheirLow16Bits)
{
    // The log is declared before the controller and so outlives it: the destructor still reports
    // ends, and record() writes them here.
    Log log;
    CTimerCtrl ctrl;
    const uint32_t intervals[] = {70000, 10, 65535};
    ctrl.SetTimer(0, intervals, 3, record, new Tag{&log, "a"}, 1);
    ctrl.SetTimer(0, 70000, record, new Tag{&log, "s"}, 1, 2);
    const auto pending = ctrl.Pending();
    ASSERT_EQ(pending.size(), 2u);
    // Both timers are due at 4464 and the one set first is listed first. That is not the order of
    // firing, as the next test shows.
    EXPECT_EQ(pending[0]->intervals, (std::vector<uint16_t>{4464, 10, 65535}));
    // Start time 0 plus the first stored interval.
    EXPECT_EQ(pending[0]->due, 4464);
    EXPECT_EQ(pending[1]->intervals, (std::vector<uint16_t>{4464}));
}

TEST(TimerCtrl, TimersDueTogetherFireTheLaterInsertedFirst)
{
    Log log;
    CTimerCtrl ctrl;
    ctrl.SetTimer(0, 50, record, new Tag{&log, "first"}, 1, 1);
    ctrl.SetTimer(0, 50, record, new Tag{&log, "second"}, 1, 2);
    ctrl.SetTimer(0, 60, record, new Tag{&log, "later"}, 1, 3);
    ctrl.Update(50);
    // Both firings are delivered before either end is reported. The timer due at 60 leaves no
    // entry until the controller is destroyed, after this check.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"1:2:second", "1:1:first", "3:2:second", "3:1:first"}));
}

TEST(TimerCtrl, KillEndsEveryTimerOfTheIdOnce)
{
    Log log;
    {
        CTimerCtrl ctrl;
        ctrl.SetTimer(0, 100, record, new Tag{&log, "a"}, 3, 7);
        ctrl.SetTimer(0, 200, record, new Tag{&log, "b"}, 3, 8);
        ctrl.SetTimer(0, 300, record, new Tag{&log, "c"}, 3, 7);
        // The answer is the number of timers ended, here "a" and "c".
        EXPECT_EQ(ctrl.KillTimer(7), 2);
        // The ends are already logged when KillTimer returns, without waiting for an update.
        EXPECT_EQ(count(log, "3:7:a") + count(log, "3:7:c"), 2);
        EXPECT_EQ(ctrl.KillTimer(7), 0);
        ctrl.Update(1000);
        // Due at 200, 400 and 600, so one update at 1000 delivers all three.
        EXPECT_EQ(count(log, "1:8:b"), 3);
        EXPECT_EQ(count(log, "1:7:a") + count(log, "1:7:c"), 0);
    }
    // Two ends from the kill, three firings of "b" and its one end.
    EXPECT_EQ(log.calls.size(), 6u);
}

TEST(TimerCtrl, AKillFromInsideAFiringStopsThatTimer)
{
    Log log;
    CTimerCtrl ctrl;
    // Lets record() call back into the controller while Update() is still delivering, so the list
    // must stand a change in the middle of a firing.
    log.ctrl = &ctrl;
    log.killOnFire = 5;
    ctrl.SetTimer(0, 100, record, new Tag{&log, "self"}, 4, 5);
    // Two firings are due in this update: the first delivered kills the
    // timer, so the second is not delivered.
    ctrl.Update(200);
    EXPECT_EQ(log.killAnswer, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"1:5:self", "3:5:self"}));
    EXPECT_TRUE(ctrl.Pending().empty());
    ctrl.Update(1000);
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST(TimerCtrl, DestroyingTheControllerEndsWhatIsLeftInListOrder)
{
    Log log;
    {
        CTimerCtrl ctrl;
        ctrl.SetTimer(0, 300, record, new Tag{&log, "late"}, 1, 1);
        ctrl.SetTimer(0, 100, record, new Tag{&log, "soon"}, 2, 2);
    }
    // "soon" is due at 100 and is ended before "late", due at 300, though it was set second.
    // Destruction reports ends only and delivers no firing.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"3:2:soon", "3:1:late"}));
}

TEST(TimerCtrl, CountsOutside1To65535MakeNoTimer)
{
    Log log;
    CTimerCtrl ctrl;
    // Lives on the stack, so record() must never see its end, which would delete it. That holds
    // because none of these calls may make a timer or report anything; the empty log checks it.
    Tag tag{&log, "kept"};
    const uint32_t intervals[] = {1};
    EXPECT_EQ(ctrl.SetTimer(0, 10, record, &tag, 0, 1), 0);
    // 65536 is the first count that no longer fits in 16 bits; it is refused, not cut down as an
    // interval would be.
    EXPECT_EQ(ctrl.SetTimer(0, 10, record, &tag, 65536, 1), 0);
    EXPECT_EQ(ctrl.SetTimer(0, intervals, 0, record, &tag, 1), 0);
    EXPECT_EQ(ctrl.SetTimer(0, nullptr, 1, record, &tag, 1), 0);
    EXPECT_TRUE(ctrl.Pending().empty());
    EXPECT_TRUE(log.calls.empty());
}

TEST(TimerCtrl, EachFormNumbersNewTimersWithItsOwnCounter)
{
    Log log;
    CTimerCtrl ctrl;
    const uint32_t intervals[] = {5};
    // Id 0 asks the controller to choose the number.
    const int32_t single = ctrl.SetTimer(0, 5, record, new Tag{&log, "s"}, 1, 0);
    const int32_t array = ctrl.SetTimer(0, intervals, 1, record, new Tag{&log, "a"}, 0);
    // Only a lower bound is checked; the later checks compare with these two numbers, so the test
    // doesn't depend on where the counters start.
    EXPECT_GE(single, 1);
    EXPECT_GE(array, 1);
    // Ids chosen by the caller take no number.
    ctrl.SetTimer(0, 5, record, new Tag{&log, "chosen"}, 1, 900);
    EXPECT_EQ(ctrl.SetTimer(0, 5, record, new Tag{&log, "s2"}, 1, 0), single + 1);
    EXPECT_EQ(ctrl.SetTimer(0, 5, record, new Tag{&log, "s3"}, 1, 0), single + 2);
    // The other form's counter did not move.
    EXPECT_EQ(ctrl.SetTimer(0, intervals, 1, record, new Tag{&log, "a2"}, 0), array + 1);
}

// --- The controller item -----------------------------------------------------

using ItemRef = script::VREFT<Item>;

// The owner of the controller and its targets; its clock is the test's.
class Room : public Item
{
    LUMO_SCRIPT_CLASS(Room, "TimerTestRoom", Item, Item)

public:
    // The controller takes its time from its parent, so tests move time by setting "now". It
    // starts at 1000, which puts the first firing of a 100 interval at 1100.
    int64_t currentTimeMillis() override { return now; }
    int64_t now = 1000;
};

// A target: notes every call of "hit" with its first argument.
class Target : public Item
{
    LUMO_SCRIPT_CLASS(Target, "TimerTestTarget", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        // The fixture gets its "hit" id from the same lookup, so the id given to a timer matches
        // here. Other ids go on to Item, which keeps the inherited methods working.
        if (id == System::hascord("hit", -1))
        {
            // Notes "(none)" when there is no first argument or it is null, which is how a timer
            // set without arguments shows up.
            hits.push_back(args.size() > 0 && args[0] ? std::string(args[0]->to_string()) : "(none)");
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    std::vector<std::string> hits;
};

class TimerItemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        room = new Room();
        ctr = new LM2TimePrcCtr();
        ctr->setParent(room.get(), nullptr);
        ctr->setName("timer");
    }
    void TearDown() override
    {
        room->del();
        room->__tidy();
    }
    // Puts a named target into the controller's own room, since timers find their target there by
    // name.
    Target* target(const char* name)
    {
        auto* t = new Target();
        t->setName(name);
        t->setParent(room.get(), nullptr);
        return t;
    }
    // Sets the clock before the update, because the controller reads it from the room during the
    // call.
    void at(int64_t now)
    {
        room->now = now;
        ctr->update();
    }
    // Allocated anew for each timer and handed over with it; the tests don't free it.
    static script::ARGS* args(const char* text) { return new script::ARGS(text); }

    script::VREFT<Room> room;
    script::VREFT<LM2TimePrcCtr> ctr;
    const uint32_t hit = uint32_t(System::hascord("hit", -1));
};

TEST_F(TimerItemTest, ASiblingIsCalledByNameWithTheArgumentsAtEachFiring)
{
    script::VREFT<Target> a(target("a"));
    EXPECT_EQ(ctr->AddTimerEvent(11, 100, 3, "a", hit, args("go")), 11u);
    ctr->SetTimerSpeed(4); // changes nothing
    at(1099);
    EXPECT_TRUE(a->hits.empty());
    at(1100);
    // The firing due at 1200 comes 50 late and the next stays due at 1300.
    at(1250);
    EXPECT_EQ(a->hits, (std::vector<std::string>{"go", "go"}));
    at(1300);
    EXPECT_EQ(a->hits.size(), 3u);
    EXPECT_TRUE(ctr->timers().Pending().empty());
    at(2000);
    EXPECT_EQ(a->hits.size(), 3u);
}

TEST_F(TimerItemTest, TheTargetIsLookedUpAnewAndAMissingOneIsSkipped)
{
    script::VREFT<Target> first(target("t"));
    const uint32_t intervals[] = {10, 10, 10};
    // The firings are due at 1010, 1020 and 1030, one for each step of the test; the null means no
    // arguments.
    ctr->AddTimerEvent(0, intervals, 3, "t", hit, nullptr);
    at(1010);
    EXPECT_EQ(first->hits, (std::vector<std::string>{"(none)"}));
    // Gone: the firing calls nothing and the timer goes on.
    first->del();
    at(1020);
    // The reference held by the test keeps the deleted item readable, so its unchanged list can
    // still be checked.
    EXPECT_EQ(first->hits.size(), 1u);
    // A new item of that name gets the last firing.
    script::VREFT<Target> second(target("t"));
    at(1030);
    EXPECT_EQ(second->hits, (std::vector<std::string>{"(none)"}));
    // The skipped firing used up one of the three, so the timer ends here and not one interval
    // later.
    EXPECT_TRUE(ctr->timers().Pending().empty());
}

TEST_F(TimerItemTest, KillTimerEventEndsTheTimersOfTheId)
{
    script::VREFT<Target> a(target("a"));
    ctr->AddTimerEvent(5, 10, 5, "a", hit, args("x"));
    ctr->AddTimerEvent(5, 20, 5, "a", hit, args("y"));
    ctr->AddTimerEvent(6, 30, 1, "a", hit, args("z"));
    ctr->KillTimerEvent(5);
    at(5000);
    // Timers "x" and "y" share id 5 and are both gone before their first firing; "z" has another
    // id and fires its single time.
    EXPECT_EQ(a->hits, (std::vector<std::string>{"z"}));
}

TEST_F(TimerItemTest, AFiringIntoADestroyedOwnerCallsNothingButCounts)
{
    // The controller moves to another room after its timer was set: the
    // timer still fires into the first room, which is then deleted.
    script::VREFT<Room> other(new Room());
    script::VREFT<Target> a(target("a"));
    ctr->AddTimerEvent(1, 10, 2, "a", hit, args("x"));
    ctr->setParent(other.get(), nullptr);
    room->del();
    // The time now comes from the new parent. At 1100 both firings, due at 1010 and 1020, are
    // past.
    other->now = 1100;
    ctr->update();
    EXPECT_TRUE(a->hits.empty());
    // Both firings were used up although neither could reach a target.
    EXPECT_TRUE(ctr->timers().Pending().empty());
    other->del();
    other->__tidy();
}

TEST_F(TimerItemTest, ACountOutsideTheRangeMakesNoTimer)
{
    EXPECT_EQ(ctr->AddTimerEvent(3, 10, 0, "a", hit, args("x")), 0u);
    // The count is checked in full: cut to 16 bits, 70000 would be 4464 and pass as valid.
    EXPECT_EQ(ctr->AddTimerEvent(3, 10, 70000, "a", hit, args("x")), 0u);
    EXPECT_TRUE(ctr->timers().Pending().empty());
}

TEST(TimerItemClass, ScriptsCreateTheControllerByItsName)
{
    script::VREF made(
        script::ScrivoObject::newScrivoObject(__FILE__, __LINE__, "LM2TimePrcCtr", nullptr, false));
    auto* ctr = dynamic_cast<LM2TimePrcCtr*>(made.get());
    ASSERT_NE(ctr, nullptr);
    EXPECT_STREQ(ctr->getClassName(), "LM2TimePrcCtr");
    EXPECT_TRUE(ctr->timers().Pending().empty());
    ctr->del();
}
} // namespace
