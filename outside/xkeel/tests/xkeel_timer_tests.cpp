// ixsystemTimer with a fake clock: first firing, interval, count, stop.
#include <gtest/gtest.h>

#include <vector>

#include "test_callback.h"
#include "xkeel.h"

namespace
{
// Shared by all tests in the process and not reset by the fixture. Only the clock test sets it;
// the others pass their times straight to pump or update.
int64_t fakeNow = 0;
int64_t fakeClock()
{
    return fakeNow;
}

// The timer is one object for the whole process, so entries and the clock would carry over from
// test to test. Stopping on both sides keeps each test on empty lists, even after one that ended
// early at a failed ASSERT.
struct Timer : testing::Test
{
    ixsystemTimer* timer = ixsystemTimer::getInstance();
    void SetUp() override
    {
        timer->stop();
        timer->setClock(&fakeClock);
    }
    void TearDown() override
    {
        timer->stop();
        // Null puts the timer's own clock back, so nothing after the test reads fakeNow.
        timer->setClock(nullptr);
    }
};
} // namespace

TEST_F(Timer, FiringRule)
{
    struct Case
    {
        const char* what;
        int64_t start, interval;
        // 0 means no limit: those cases stay scheduled after their last update.
        uint64_t count;
        std::vector<int64_t> updates;
        std::vector<int> ranAt; // indexes into updates where it runs
        bool stillScheduled;
    };
    // Due times stay on the grid start + n * interval, however late an update comes. With start 0
    // and interval 100, the update at 550 runs once and the next due time is 600, not 650. With
    // start -5000 and interval 1000, the run at 0 is followed by one at 1000.
    const Case cases[] = {
        {"first at the start time, then every interval", 1000, 100, 3, {999, 1000, 1050, 1099, 1100, 1200, 1300},
         {1, 4, 5}, false},
        {"a late update runs once and skips the missed periods", 0, 100, 0, {0, 550, 599, 600, 601, 700},
         {0, 1, 3, 5}, true},
        {"a start in the past runs at the first update", -5000, 1000, 2, {0, 10, 999, 1000}, {0, 3}, false},
        {"interval 0 runs at every update", 10, 0, 0, {5, 10, 10, 11, 500}, {1, 2, 3, 4}, true},
        {"a negative interval counts as 0", 0, -50, 3, {0, 1, 2, 3}, {0, 1, 2}, false},
        {"count 1 runs once", 0, 10, 1, {0, 10, 20}, {0}, false},
        {"count 4294967295 keeps going", 0, 1, 4294967295ull, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ixtimerlist* list = timer->timerList(2);
        auto probe = std::make_shared<CallbackProbe>();
        TestCallback* cb = newCallback(probe);
        list->schedule(cb, c.start, c.interval, c.count);
        cb->release(__FILE__, __LINE__, "test"); // the list holds it now
        std::vector<int> ranAt;
        for (size_t i = 0; i < c.updates.size(); ++i)
        {
            // The probe's run count before and after the pump tells whether this update ran the
            // callback.
            int before = probe->runs;
            timer->pump(c.updates[i]);
            if (probe->runs != before)
                ranAt.push_back(static_cast<int>(i));
        }
        EXPECT_EQ(ranAt, c.ranAt);
        EXPECT_EQ(list->size(), c.stillScheduled ? 1u : 0u);
        // A finished entry lets its callback go.
        EXPECT_EQ(probe->destroyed.load(), !c.stillScheduled);
        // Drops the entries without a limit, so the next case starts with an empty list and the
        // probe must be destroyed in every case.
        timer->stop();
        EXPECT_TRUE(probe->destroyed);
    }
}

TEST_F(Timer, ListsAreSeparateAndPumpRunsThemAll)
{
    EXPECT_EQ(timer->timerList(-1), nullptr);
    EXPECT_EQ(timer->timerList(ixsystemTimer::kListCount), nullptr);
    auto probe = std::make_shared<CallbackProbe>();
    TestCallback* cb = newCallback(probe);
    for (int i = 0; i < ixsystemTimer::kListCount; ++i)
    {
        ASSERT_NE(timer->timerList(i), nullptr);
        for (int j = 0; j < i; ++j)
            ASSERT_NE(timer->timerList(i), timer->timerList(j));
        // One callback may sit in several lists; each schedule adds a count of its own.
        timer->timerList(i)->schedule(cb, 0, 10, 0);
    }
    EXPECT_EQ(cb->getref(), 1 + ixsystemTimer::kListCount);
    EXPECT_EQ(timer->pump(0), static_cast<size_t>(ixsystemTimer::kListCount));
    // A list updated on its own runs only its entries.
    EXPECT_EQ(timer->timerList(1)->update(10), 1u);
    // List 1 already ran its entry for time 10 and is next due at 20, so it is the one missing
    // from the total.
    EXPECT_EQ(timer->pump(10), static_cast<size_t>(ixsystemTimer::kListCount - 1));

    // stop empties every list and lets the callbacks go; the lists stay.
    timer->stop();
    EXPECT_EQ(cb->getref(), 1);
    for (int i = 0; i < ixsystemTimer::kListCount; ++i)
        EXPECT_EQ(timer->timerList(i)->size(), 0u);
    // The test's own count kept the callback alive through stop, so it can be scheduled again.
    timer->timerList(2)->schedule(cb, 20, 10, 1);
    EXPECT_EQ(timer->pump(20), 1u);
    cb->release(__FILE__, __LINE__, "test");
    EXPECT_TRUE(probe->destroyed);
}

TEST_F(Timer, ReleaseFlagDropsTheEntry)
{
    ixtimerlist* list = timer->timerList(2);
    // Set before its time: never runs.
    auto early = std::make_shared<CallbackProbe>();
    TestCallback* cb = newCallback(early);
    list->schedule(cb, 0, 10, 0);
    cb->setReleaseFlag();
    cb->release(__FILE__, __LINE__, "test");
    EXPECT_EQ(timer->pump(0), 0u);
    EXPECT_EQ(early->runs, 0);
    EXPECT_TRUE(early->destroyed);

    // Set by its own run: that run was the last.
    auto late = std::make_shared<CallbackProbe>();
    // The id carries state between runs: the run at 0 sets it to 1, the run at 10 sees that and
    // sets the flag, and the pump at 20 finds nothing to run.
    cb = newCallback(late, [](TestCallback& self) {
        if (self.getId() == 1)
            self.setReleaseFlag();
        self.setId(1);
    });
    list->schedule(cb, 0, 10, 0);
    cb->release(__FILE__, __LINE__, "test");
    timer->pump(0);
    timer->pump(10);
    timer->pump(20);
    EXPECT_EQ(late->runs, 2);
    EXPECT_TRUE(late->destroyed);
    EXPECT_EQ(list->size(), 0u);
}

TEST_F(Timer, CallbacksMayChangeTheListWhileItRuns)
{
    ixtimerlist* list = timer->timerList(1);
    auto other = std::make_shared<CallbackProbe>();
    TestCallback* second = newCallback(other);
    auto first = std::make_shared<CallbackProbe>();
    // The first callback removes the second and schedules a third.
    auto third = std::make_shared<CallbackProbe>();
    TestCallback* cb = newCallback(first, [&](TestCallback&) {
        EXPECT_TRUE(list->remove(second));
        TestCallback* added = newCallback(third);
        list->schedule(added, 0, 0, 1);
        added->release(__FILE__, __LINE__, "test");
    });
    // The order matters: entries due together run in the order they were scheduled, so this one
    // removes the second before its turn.
    list->schedule(cb, 0, 0, 1);
    list->schedule(second, 0, 0, 0);
    // The test keeps its count on second, because the pointer is still used after the list has let
    // it go.
    cb->release(__FILE__, __LINE__, "test");

    EXPECT_EQ(timer->pump(0), 1u);
    EXPECT_EQ(other->runs, 0);
    EXPECT_EQ(third->runs, 0); // added during the update: runs at the next
    EXPECT_FALSE(list->remove(second));
    EXPECT_EQ(timer->pump(1), 1u);
    EXPECT_EQ(third->runs, 1);
    EXPECT_EQ(list->size(), 0u);
    EXPECT_EQ(second->getref(), 1);
    second->release(__FILE__, __LINE__, "test");
    EXPECT_TRUE(other->destroyed);
    EXPECT_TRUE(first->destroyed);
    EXPECT_TRUE(third->destroyed);
}

TEST_F(Timer, ClockCanBeReplaced)
{
    // Too large for 32 bits, and the next value is negative: now must hand both back unchanged.
    fakeNow = 123456789012345;
    EXPECT_EQ(timer->now(), 123456789012345);
    fakeNow = -7;
    EXPECT_EQ(timer->now(), -7);
    timer->setClock(nullptr);
    int64_t a = timer->now();
    int64_t b = timer->now();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, a);
}
