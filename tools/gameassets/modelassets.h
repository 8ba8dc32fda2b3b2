#pragma once
// The sample game's 3D assets (see modelassets.cpp): the checker ground and
// the walking figure in three colours (the guard's with a spear), written into a folder. The colours are
// shared with the end-to-end test, which looks for them on screen.
#include <cstdint>
#include <string>

namespace gameassets
{
inline constexpr uint32_t kGroundLight = 0xD8D0A8; // sand
inline constexpr uint32_t kGroundDark = 0x4C7A3C;  // grass
inline constexpr uint32_t kFigureBlue = 0x2050E0;  // the player
inline constexpr uint32_t kFigureRed = 0xE03020;   // the other player
inline constexpr uint32_t kFigureGuard = 0xC020C0; // the guard NPC
// The guard's spear: held level in front of it (along the model's -z), from
// its axis kSpearReach forward, between the heights kSpearLow and kSpearHigh.
inline constexpr float kSpearReach = 0.9f, kSpearLow = 1.05f, kSpearHigh = 1.35f;
// The figure's two crossed planes reach this far from its axis.
inline constexpr float kFigureHalfWidth = 0.3f;

// False, with the file named on standard error, when one cannot be built
// or written.
bool writeModels(const std::string& folder);
} // namespace gameassets
