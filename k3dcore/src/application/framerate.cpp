// The application frame's frame-rate counter.
#include <time.h>

#include "k3dframerate.h"

namespace k3d
{
// Counts in nanoseconds, so kFrequency has to be 1000000000.
uint64_t _FrameRateCounter::QueryPerformanceCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * kFrequency + uint64_t(now.tv_nsec);
}

_FrameRateCounter::_FrameRateCounter(Counter counter, uint64_t frequency)
    : m_nFrequency(frequency ? frequency : kFrequency),
      m_pCounter(counter ? counter : &QueryPerformanceCounter)
{
    m_nLast = m_pCounter();
}

void _FrameRateCounter::Reset()
{
    m_nLast = m_pCounter();
    m_bPaused = false;
    m_nMeasured = 0;
    m_nPaused = 0;
    m_nTicks = 0;
}

// The time since the last call goes to the paused or the measured total. m_nLast moves on in both
// cases, so no span is counted twice.
void _FrameRateCounter::Tick()
{
    const uint64_t now = m_pCounter();
    if (m_bPaused)
        m_nPaused += now - m_nLast;
    else
    {
        m_nMeasured += now - m_nLast;
        ++m_nTicks;
    }
    m_nLast = now;
}

double _FrameRateCounter::GetRate() const
{
    const uint64_t ms = GetMeasuredMilliseconds();
    if (ms == 0)
        return 0.0;
    // Integer division cuts the rate to hundredths: 61 ticks in 1016 ms give 6003, so 60.03.
    return double(m_nTicks * 100000 / ms) * 0.01;
}
} // namespace k3d
