#pragma once
// The frame counters of the drawing object. The render manager writes the
// first four at output; the object answers them through getStats.
#include "ixgraphics.h"

class DrawCounters
{
public:
    DrawStats& counters() { return m_counters; }

protected:
    DrawStats m_counters{};
};
