// Events: auto and manual reset, waiting on several, time-outs, other threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dsevent.h"

TEST(DSEvent, AutoResetLetsOneWaitThroughPerSet)
{
    DSEvent e;
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.IsSet());
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.Wait(0));

    // A manual-reset event that starts set: waiting does not consume it, so it takes Reset to make
    // the next wait fail.
    DSEvent m(true, true);
    EXPECT_TRUE(m.Wait(0));
    EXPECT_TRUE(m.Wait(0)) << "manual reset stays set";
    m.Reset();
    EXPECT_FALSE(m.Wait(0));
}

TEST(DSEvent, WaitAnyTakesTheFirstSetInArrayOrder)
{
    DSEvent quit, half, start;
    DSEvent* events[] = {&quit, &half, &start};
    EXPECT_EQ(DSEVENT_TIMEOUT, DSEvent::WaitAny(events, 3, 0));
    start.Set();
    half.Set();
    // The lower index wins although start was set first. Only the returned event is consumed, so
    // start is still there for the next call.
    EXPECT_EQ(1, DSEvent::WaitAny(events, 3, 0));
    EXPECT_EQ(2, DSEvent::WaitAny(events, 3, 0));
    EXPECT_EQ(DSEVENT_TIMEOUT, DSEvent::WaitAny(events, 3, 0));
    quit.Set();
    start.Set();
    EXPECT_EQ(0, DSEvent::WaitAny(events, 3, 0));
    // A null entry is skipped but keeps its place, so start is reported as index 1.
    DSEvent* gaps[] = {nullptr, &start};
    EXPECT_EQ(1, DSEvent::WaitAny(gaps, 2, 0));
    EXPECT_EQ(DSEVENT_TIMEOUT, DSEvent::WaitAny(nullptr, 2, 0));
}

TEST(DSEvent, AWaitEndsWhenAnotherThreadSetsOrTheTimeRunsOut)
{
    DSEvent a, b;
    DSEvent* events[] = {&a, &b};
    std::thread setter(
        [&]
        {
            // The delay makes it likely that the main thread is already blocked in WaitAny when b
            // is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            b.Set();
        });
    EXPECT_EQ(1, DSEvent::WaitAny(events, 2, DSEVENT_INFINITE));
    setter.join();

    auto t0 = std::chrono::steady_clock::now();
    // Nothing sets a, so this wait has to last its full 30 ms.
    EXPECT_FALSE(a.Wait(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}
