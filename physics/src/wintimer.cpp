// The interval timer (wintimer.h).
#include "wintimer.h"

#include "wintime.h"

namespace NPhysUtil
{
CWinTimer::CWinTimer() : lastCount(-1)
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    msPerCount = 1000.0 / static_cast<double>(frequency.QuadPart);
}

// A negative lastCount means no reading was taken yet, so the first call measures from its own
// reading and returns 0; later calls return the milliseconds since the previous call.
float CWinTimer::getElapsed()
{
    const int64_t before = lastCount;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    lastCount = now.QuadPart;
    const int64_t from = before < 0 ? lastCount : before;
    return static_cast<float>(static_cast<double>(lastCount - from) * msPerCount);
}
} // namespace NPhysUtil
