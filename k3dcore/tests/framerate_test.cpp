// The frame-rate counter with a counter of the test's own.
#include <gtest/gtest.h>

#include "k3dframerate.h"

namespace
{
// Time in nanoseconds that the fake clock hands out. The test moves it by hand between calls, so
// the rates depend on the table and not on how fast the machine runs.
uint64_t g_now = 0;
uint64_t Now()
{
    return g_now;
}
} // namespace

TEST(FrameRateCounter, TicksOverTheMeasuredTimeGiveTheRateToTwoDecimals)
{
    struct Case
    {
        uint64_t ticks;
        uint64_t milliseconds;
        double rate;
    };
    // The expected rates are cut off after two decimals, not rounded: 61 ticks in 1016 ms are
    // 60.039 per second and give 60.03. No elapsed time gives 0, even with 5 ticks.
    const Case cases[] = {
        {120, 2000, 60.0}, {61, 1016, 60.03}, {60, 1001, 59.94}, {1, 1500, 0.66}, {5, 0, 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks over " << c.milliseconds << " ms");
        g_now = 987654321;
        k3d::_FrameRateCounter counter(&Now);
        EXPECT_EQ(counter.m_nFrequency, 1000000000u);
        g_now += 5000000000; // before the reset: not measured
        counter.Reset();
        EXPECT_EQ(counter.GetRate(), 0.0) << "right after a reset";
        const uint64_t total = c.milliseconds * 1000000;
        for (uint64_t i = 1; i <= c.ticks; ++i)
        {
            // Uneven frames that add up to the total.
            const uint64_t at = total * i / c.ticks;
            // Ticks before the last come 0 to 2 microseconds early, far less than a frame, so time
            // still rises. The last lands exactly on the total. With a total of 0 the shift is
            // left out, or the clock would fall behind the reset.
            g_now = 5987654321 + at - (i < c.ticks && total ? (i % 3) * 1000 : 0);
            counter.Tick();
        }
        EXPECT_EQ(counter.m_nTicks, c.ticks);
        EXPECT_EQ(counter.GetMeasuredMilliseconds(), c.milliseconds);
        EXPECT_NEAR(counter.GetRate(), c.rate, 1e-9);
        counter.Reset();
        EXPECT_EQ(counter.GetRate(), 0.0);
    }
}

TEST(FrameRateCounter, TheDefaultCounterIsTheMonotonicClockInNanoseconds)
{
    k3d::_FrameRateCounter counter;
    const uint64_t before = k3d::_FrameRateCounter::QueryPerformanceCounter();
    counter.Reset();
    const uint64_t after = k3d::_FrameRateCounter::QueryPerformanceCounter();
    // The reset lies between two direct readings, so its stored time must too.
    EXPECT_GE(counter.m_nLast, before);
    EXPECT_LE(counter.m_nLast, after);
    counter.Tick();
    EXPECT_EQ(counter.m_nTicks, 1u);
}
