#pragma once
// The engine's own pseudo-random generator. The engine and the plug-in above
// it each keep their own sequence, as each carries its own generator: seeding
// or drawing in one does not move the other. The arithmetic is the classic
// C runtime's (15-bit results, 0 to 32767).
#include <cstdint>

namespace mindcore
{
void SeedRandom(uint32_t seed);
int Random();
// Milliseconds of a monotonic clock, truncated to 32 bits.
uint32_t MillisecondClock();
// The seed of every new manager: the clock AIManager::SetSeedClock set, else
// the monotonic one.
uint32_t SeedClock();
void SetSeedClock(uint32_t (*clock)());
} // namespace mindcore
