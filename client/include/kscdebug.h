#pragma once
// The game library's debug switches: one record for the process that the hit
// rule, the effect manager and the player's character read and count into,
// and that scripts see through KscConfig objects. Main thread only.
#include <cstdint>

namespace ksc
{
struct DebugSwitchRecord
{
    bool DisableHitRule = false;   // the hit rule judges no hits
    bool DisableHitEffect = false; // the effect manager creates no effects
    bool DiableSound = false;      // kept for scripts; nothing else reads it
    int32_t CallHitRuleNum = 0;    // hit judgements since the last frame
    int32_t CreateEffNum = 0;      // effects created since the last frame
    int32_t SoundNum = 0;          // kept for scripts; nothing counts into it
    bool MsgBoxSelfPos = false;    // the player shows its position while P is held
};

// The one record, all false and zero until something sets it.
DebugSwitchRecord& DebugSwitches();
} // namespace ksc
