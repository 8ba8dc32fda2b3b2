#pragma once
// The plug-in's own pseudo-random generator: every random choice of the NPC
// AI (idle sequences, action probabilities, scripts' rolls) draws from it.
// It is not MindCore's: each keeps its own sequence, so drawing here never
// moves the engine's. The arithmetic is the classic C runtime's (15-bit
// results, 0 to 32767). Main thread only.
#include <cstdint>

namespace npcmind
{
inline constexpr int kRandMax = 32767;
void SeedRandom(uint32_t seed);
int Random();
} // namespace npcmind
