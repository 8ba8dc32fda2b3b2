#include "aiturncontroller.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "physbody.h"

namespace
{
// Tenths of a radian per second, truncated toward zero; rates beyond the
// 16-bit field are held at its ends rather than wrapped into a turn the
// other way.
int16_t ToTenths(float radPerSec)
{
    float v = std::trunc(radPerSec * 10.0f);
    if (std::isnan(v))
        return 0;
    if (v > std::numeric_limits<int16_t>::max())
        return std::numeric_limits<int16_t>::max();
    if (v < std::numeric_limits<int16_t>::min())
        return std::numeric_limits<int16_t>::min();
    return static_cast<int16_t>(v);
}
} // namespace

void AITurnController::SetRate(float radPerSec)
{
    const int16_t v = ToTenths(radPerSec);
    tickCount = 0;
    if (v == rate || !owner)
        return;
    rate = v;
    unsigned char payload[2];
    std::memcpy(payload, &rate, sizeof payload);
    owner("airotr", payload, sizeof payload);
}

void AITurnController::SetTarget(float facing)
{
    if (!(std::fabs(facing - target) > 0.04f) || !owner)
        return;
    target = facing;
    unsigned char payload[4];
    std::memcpy(payload, &target, sizeof payload);
    owner("airott", payload, sizeof payload);
}

void AITurnController::Update(int32_t dtMs, float facing, bool countTicks)
{
    if (dtMs <= 0 || rate == 0)
        return;
    float d = target - facing;
    // A negative rate (only a received one can be) turns at its size.
    const float s = std::fabs(static_cast<float>(rate) / 10.0f * static_cast<float>(dtMs) / 1000.0f);
    if (d > s)
        d = s;
    else if (d < -s)
        d = -s;
    if (d != 0.0f && physics)
        physics->IPhy_SetAngStep(d);
    if (countTicks && ++tickCount >= tickLimit)
        SetRate(0.0f);
}
