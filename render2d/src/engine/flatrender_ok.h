#pragma once
// The engine's drawing object. Until the drawing engine lands, its state,
// drawing and driver operations are the do-nothing object's; output, the
// counters and the reserved operations already behave as the engine's.
#include "drawcounters.h"
#include "ixgraphicsnull.h"

class flatrender_ok : public ixgraphicsnull, public DrawCounters
{
public:
    // Publishes the object in the service registry.
    flatrender_ok();

    // Output is timed with the trace service's marks.
    int renderToScreen(int xOffset) override;
    // The counters as the last output and the queueing calls left them.
    void getStats(DrawStats* out) override
    {
        if (out)
            *out = m_counters;
    }
    int reservedC(int, int, int, int, int) override { return 1; }
};

// The published object. Never destroyed.
class xgraphics final : public flatrender_ok
{
};
