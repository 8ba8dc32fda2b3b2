/*
 * Keeps one generator state, starting at 1, and an optional replacement for the seed clock.
 */
#include "mindrand.h"

#include <chrono>

namespace mindcore
{
namespace
{
uint32_t g_state = 1;
uint32_t (*g_seedClock)() = nullptr;
} // namespace

void SetSeedClock(uint32_t (*clock)())
{
    g_seedClock = clock;
}

uint32_t SeedClock()
{
    return g_seedClock ? g_seedClock() : MillisecondClock();
}

void SeedRandom(uint32_t seed)
{
    g_state = seed;
}

int Random()
{
    // The sum wraps modulo 2^32. From state 1 it gives 2745024, and the draw is 2745024 >> 16 =
    // 41.
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7fff);
}

uint32_t MillisecondClock()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace mindcore
