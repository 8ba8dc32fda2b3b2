#pragma once
// The NPC AI's player list as the game fills it. The map's AI root posts an
// event of kind GEVT_ADDPLAYERRGN (ieventmgr.h) whose pointer is its
// IAddPlayerRgnInfo part; the game's hub answers synchronously, calling
// AddPlayerRgnInfo once per player region before FireEvent returns.
// Main thread only.
#include <cstdint>

// One player region: words 1 to 3 are the player's world position; the
// other words are the game's and are kept unchanged.
struct PlayerRgnInfo
{
    int32_t word0 = 0;
    float pos[3] = {0.0f, 0.0f, 0.0f};
    int32_t words[4] = {0, 0, 0, 0};
};
static_assert(sizeof(PlayerRgnInfo) == 32, "eight 32-bit words");

class IAddPlayerRgnInfo
{
public:
    // Stores one record of the current renewal; the number of records held
    // since the renewal began.
    virtual uint32_t AddPlayerRgnInfo(const PlayerRgnInfo& record) = 0;

protected:
    ~IAddPlayerRgnInfo() = default;
};
