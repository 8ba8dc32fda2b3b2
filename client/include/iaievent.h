#pragma once
// What an NPC's brain tells its character: that the NPC entered or left a
// fight. The character item hands it out through QueryInterface2 with
// IAIEvent::kId. Header-only, so that the brain's plug-in includes it
// without linking the game.
#include <cstdint>

class IAIEvent
{
public:
    // High word 0x9B0BBB09, low word 0xD8EF6E94.
    static constexpr uint64_t kId = 0x9B0BBB09D8EF6E94ull;

    virtual void AIOnFt(bool on) = 0;

protected:
    ~IAIEvent() = default;
};
