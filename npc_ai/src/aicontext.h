#pragma once
// The NPC's AI context record and the brain's state block, as far as the
// shared helpers read them. The AI proxy owns the context record and fills
// its body interfaces; the brain writes its state block into it when it
// binds itself. Both grow with the proxy and the brain.
#include <cstdint>

class IObjPoseMgr;

// The brain's AI data: what the helpers read of it.
struct AIData2
{
    int32_t dataId = 0;  // the key of the NPC's "npcdeftb" row
    int32_t behavId = 0; // the plan id last asked to run
    // The brain's clock: the low half of the runtime's millisecond clock,
    // stored on every update.
    uint32_t clock = 0;
    // Added to the body's yaw to give the NPC's facing; written by the plan
    // executor's "FrontDir" step.
    float yawOffset = 0.0f;
};

// The context record shared by the AI proxy, the brain and the AI
// variables.
struct BTreeRunData
{
    IObjPoseMgr* poseMgr = nullptr; // the body's pose; may be null
    AIData2* aiData = nullptr;      // the bound brain's data; may be null

    // Stores the brain's clock into its data (nothing without data).
    static void SetClock(BTreeRunData& context, uint32_t clock);
};
using AIContext = BTreeRunData;
