// The child of a death test is a fresh run of the test program: a fork would
// copy locks that other tests' threads (the download worker, timers, the file
// loader) may hold at that moment, and the child could hang on them.
#include <gtest/gtest.h>

namespace
{
class ThreadsafeDeathTests : public testing::Environment
{
public:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

testing::Environment* const g_deathStyle = testing::AddGlobalTestEnvironment(new ThreadsafeDeathTests);
} // namespace
