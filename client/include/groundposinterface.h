#pragma once
// A character model's ground interface: the physics body reports every new
// ground position through it, and the model answers the ground area value
// under it. Items hand it out through QueryInterface2 with kId. Operations
// in slot order.
#include <cstdint>

class GroundPosInterface
{
public:
    // Low word 0xCC70084A, high word 0xBF9A10B3.
    static constexpr uint64_t kId = (uint64_t(0xbf9a10b3u) << 32) | 0xcc70084au;

    // The character's new ground position.
    virtual void OnGroundPos(float x, float y, float z) = 0;
    // The ground area value of the last evaluated position; above 0 outside
    // the map's ground.
    virtual int32_t GetGroundFlag() = 0;

protected:
    ~GroundPosInterface() = default;
};
