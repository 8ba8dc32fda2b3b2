#pragma once
// CGameStatic: the game's process-wide static helpers. This part holds the
// network flow statistics (five byte counters of a measurement) and the slot
// of the current game connection, whose server clock the game time uses.
// Main thread only.
#include <cstdint>

class XIo;

class CGameStatic
{
public:
    // A measurement: the start time now, the counters at 0.
    static void FlowStatStart();
    // Adds bytes to counter index (0-4); other indexes are ignored.
    static void FlowStatAdd(uint32_t bytes, unsigned index);
    // Prints the measurement and ends it; nothing while none runs.
    static void PrintFlowStat();
    // Ours: a counter's total, for tests and diagnostics.
    static uint64_t FlowStatCount(unsigned index);

    // The current game connection (not owned); returns it.
    static XIo* SetGameSocket(XIo* socket);
    static XIo* GetGameSocket();
};
