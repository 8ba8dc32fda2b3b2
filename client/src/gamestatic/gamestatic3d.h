#pragma once
// CGameStatic_3d: the game's static helpers for the scene and what is shown
// in it. For now the limiter of chat bubbles shown at once. Main thread only.
#include <cstdint>

class CGameStatic_3d
{
public:
    // The process-wide chat-bubble limiter. countLimit -1: not yet loaded.
    struct DEConfig
    {
        int32_t countLimit = -1;   // bubbles that may show between two resets
        int32_t distanceLimit = 0; // farthest distance a bubble shows at
        int32_t shown = 0;         // bubbles shown since the last reset
    };

    // The limiter, its two limits first loaded from the client settings
    // when countLimit is -1.
    static DEConfig& GetDEConfit();
    // Whether one more bubble may show at that distance; counts it when so.
    static bool TryShowChatBubble(int distance);
    // The count of shown bubbles back to 0 (the display map calls it every
    // tenth frame).
    static void ClearDENum();
    // Tests: the limiter back to its unloaded state.
    static void ResetDEConfigForTest();
};
