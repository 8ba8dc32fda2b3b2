// The flow statistics and the game-connection slot of CGameStatic.
#include "gamestatic.h"

#include "system.h"

namespace
{
uint64_t g_flow[5] = {};
int64_t g_flowStart = 0; // 0: no measurement
XIo* g_gameSocket = nullptr;
} // namespace

// Discards whatever was counted before, including bytes added while no measurement was running.
void CGameStatic::FlowStatStart()
{
    g_flowStart = System::currentTimeMillis();
    for (uint64_t& c : g_flow)
        c = 0;
}

void CGameStatic::FlowStatAdd(uint32_t bytes, unsigned index)
{
    // Other indices are ignored. Adding doesn't need a started measurement.
    if (index < 5)
        g_flow[index] += bytes;
}

// Printing also ends the measurement: the counters are cleared, and a second call prints nothing
// until FlowStatStart runs again.
void CGameStatic::PrintFlowStat()
{
    if (g_flowStart == 0)
        return;
    const int64_t elapsed = System::currentTimeMillis() - g_flowStart;
    const float seconds = static_cast<float>(elapsed) * 0.001f;
    System::Print("[FlowStat] Time(%.1f s)\n", static_cast<double>(seconds));
    for (unsigned i = 0; i < 5; ++i)
    {
        // No elapsed time gives a rate of 0 instead of a division by zero. 5000 bytes in 2500 ms
        // give 2000 B/s.
        const uint64_t rate =
            seconds > 0 ? static_cast<uint64_t>(static_cast<double>(g_flow[i]) / seconds) : 0;
        System::Print("[FlowStat] \t\tType %u, %I64u B, %u B/s\n", i,
                      static_cast<unsigned long long>(g_flow[i]), static_cast<unsigned>(rate));
    }
    System::Print("[FlowStat end]\n");
    g_flowStart = 0;
    for (uint64_t& c : g_flow)
        c = 0;
}

uint64_t CGameStatic::FlowStatCount(unsigned index)
{
    return index < 5 ? g_flow[index] : 0;
}

// Stores the pointer only; nothing here closes or frees the socket. Passing null empties the slot.
XIo* CGameStatic::SetGameSocket(XIo* socket)
{
    g_gameSocket = socket;
    return socket;
}

XIo* CGameStatic::GetGameSocket()
{
    return g_gameSocket;
}
