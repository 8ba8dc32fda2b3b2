// The high-resolution counter follows the layer's clock: a microsecond count
// that moves, under the fake clock, only when the clock is moved.
#include <gtest/gtest.h>

#include "winapi.h"
#include "winheadless.h"

namespace
{
TEST(PerfCounter, CountsMicrosecondsOfTheFakeClock)
{
    platform_win::UseFakeClock(5000);
    LARGE_INTEGER frequency{}, a{}, b{}, c{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000);
    ASSERT_TRUE(QueryPerformanceCounter(&a));
    EXPECT_EQ(a.QuadPart, 5000 * 1000);
    ASSERT_TRUE(QueryPerformanceCounter(&b));
    EXPECT_EQ(b.QuadPart, a.QuadPart); // nothing moved it
    platform_win::AdvanceClock(16);
    ASSERT_TRUE(QueryPerformanceCounter(&c));
    EXPECT_EQ(c.QuadPart - a.QuadPart, 16000);
    platform_win::UseRealClock();

    EXPECT_FALSE(QueryPerformanceFrequency(nullptr));
    EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(PerfCounter, TheRealClockNeverRunsBackwards)
{
    platform_win::UseRealClock();
    LARGE_INTEGER a{}, b{};
    QueryPerformanceCounter(&a);
    QueryPerformanceCounter(&b);
    EXPECT_GE(b.QuadPart, a.QuadPart);
    EXPECT_GT(a.QuadPart, 0);
}
} // namespace
