#pragma once
// An interval timer on the high-resolution counter.
#include <cstdint>

#include "motionkit_api.h"

namespace NPhysUtil
{
class MOTIONKIT_API CWinTimer
{
public:
    CWinTimer();
    // Milliseconds since the previous call; the first call answers 0.
    float getElapsed();

    double msPerCount;
    int64_t lastCount;
};
} // namespace NPhysUtil
