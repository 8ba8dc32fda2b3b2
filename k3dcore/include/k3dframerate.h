#pragma once
// k3d::_FrameRateCounter, the frames-per-second counter of the engine's
// application frame: Tick once per drawn frame, GetRate about once a
// second, then Reset.
//
// Counts come from the performance counter: the monotonic clock in
// nanoseconds (a frequency of 1,000,000,000 counts a second), or a source
// and frequency of the caller's (the application frame's window-layer
// clock, a test's). While paused, time passes without counting as frames.
#include <cstdint>

#include "k3dcore_api.h"

namespace k3d
{
class K3DCORE_API _FrameRateCounter
{
public:
    using Counter = uint64_t (*)();
    static constexpr uint64_t kFrequency = 1000000000;
    // The monotonic clock in nanoseconds.
    static uint64_t QueryPerformanceCounter();

    // The frequency set, last read from the counter, nothing measured.
    explicit _FrameRateCounter(Counter counter = nullptr, uint64_t frequency = kFrequency);

    // last := the counter; not paused; measured, paused and ticks := 0.
    void Reset();
    // Paused: adds the counts since last to the paused ones. Otherwise adds
    // them to measured and one tick.
    void Tick();
    void SetPaused(bool paused) { m_bPaused = paused; }
    // Ticks a second since the last Reset, to two decimals (truncated); 0.0
    // while less than one whole millisecond has been measured.
    double GetRate() const;
    // Whole milliseconds measured since the last Reset.
    uint64_t GetMeasuredMilliseconds() const { return m_nMeasured * 1000 / m_nFrequency; }

    // ---- members, in order ----
    bool m_bPaused = false;
    uint64_t m_nFrequency = kFrequency;
    uint64_t m_nLast = 0;
    uint64_t m_nMeasured = 0;
    uint64_t m_nPaused = 0;
    uint64_t m_nTicks = 0;
    Counter m_pCounter;
};
} // namespace k3d
