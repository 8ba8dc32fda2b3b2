#pragma once
// The entry record the server sends the player's character on entering a
// map ("SelfInit"): 53 little-endian bytes without padding, 16 more on a
// PvP map (type 5). A record shorter than its map type needs is refused.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

struct SelfEntry
{
    static constexpr size_t kSize = 53;
    static constexpr size_t kPvpSize = kSize + 16;
    static constexpr int32_t kPvpMapType = 5;
    static constexpr int32_t kSideMapType = 3;

    int32_t userId = 0;
    int32_t roleId = 0;
    int32_t enterParam = 0;
    int32_t teamId = 0;
    float pos[3] = {0, 0, 0};
    // Radians.
    float dir = 0;
    uint8_t byteValue = 0;
    int32_t mapId = 0;
    int32_t mapType = 0;
    int32_t areaId = 0;
    // Read on side maps (type 3) only.
    int32_t sideId = 0;
    int32_t sideValue = 0;
    // Read on PvP maps (type 5) only.
    std::array<int32_t, 4> mapIndex{};

    static std::optional<SelfEntry> Read(const char* data, size_t size);
};
