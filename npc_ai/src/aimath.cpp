/*
 * Turns positions and packed state words into the numbers the AI works with, and keeps the small
 * timed records behind them. The angle and bit functions hold nothing between calls, while the
 * clock, the velocity sampler, the hit window and the cooldown table carry state from one call to
 * the next. Clock readings are unsigned and are subtracted before being read as signed, so a short
 * difference stays right when the counter wraps past zero.
 */
#include "aimath.h"

#include <algorithm>
#include <cmath>

#include "iobjposemgr.h"

namespace
{
// pi and 2 pi as the float values, widened.
constexpr double kPi = 3.1415927410125732;
constexpr double kTwoPi = 6.2831854820251465;

// C++ leaves a 64-bit shift by 64 or more undefined, so both helpers answer 0 there.
uint64_t ShiftLeft(uint64_t v, int n)
{
    return n >= 64 ? 0 : v << n;
}
uint64_t ShiftRight(uint64_t v, int n)
{
    return n >= 64 ? 0 : v >> n;
}
} // namespace

float YawToPos(const AIPoint& from, const AIPoint& to)
{
    const float dz = to.z - from.z;
    const float dx = to.x - from.x;
    const float theta = static_cast<float>(std::atan2(double(dz), double(dx)));
    return std::isnan(theta) ? 0.0f : theta;
}

float NormalizeAngle(float a)
{
    // Most angles are in range already: they come back as they are, as the
    // steps below would give them, without the divisions.
    if (std::fabs(a) <= static_cast<float>(kPi))
        return a;
    if (!std::isfinite(a))
        return a;
    const double turns = double(a) / 2.0 / kPi;
    float r;
    // Whole turns are taken off in 32-bit steps; beyond that range (far
    // outside any angle the AI makes) the remainder is taken directly.
    if (std::fabs(turns) < 1073741824.0)
    {
        // The 2^30 limit keeps the doubled count inside an int32. For a = 7, turns is 1.11, cut to
        // 1, so twoQ is 2 and r = 7 - 6.283 = 0.717.
        const int32_t twoQ = 2 * static_cast<int32_t>(turns);
        r = static_cast<float>(double(a) - double(twoQ) * kPi);
    }
    else
        r = static_cast<float>(std::fmod(double(a), kTwoPi));
    // What is left lies within one turn of zero, so one correction is enough: 4 becomes 4 - 6.283
    // = -2.283.
    if (double(r) > kPi)
        r = static_cast<float>(double(r) - kTwoPi);
    if (double(r) < -kPi)
        r = static_cast<float>(double(r) + kTwoPi);
    return r;
}

float FacingYaw(const AIContext& context)
{
    float yaw = 0.0f;
    if (context.poseMgr)
    {
        D3DXVECTOR3 angles(0.0f, 0.0f, 0.0f);
        context.poseMgr->GetYPR(&angles);
        yaw = angles.y;
    }
    const float offset = context.aiData ? context.aiData->yawOffset : 0.0f;
    return yaw + offset;
}

void BTreeRunData::SetClock(BTreeRunData& context, uint32_t clock)
{
    if (context.aiData)
        context.aiData->clock = clock;
}

uint32_t ExtractBits(uint64_t state, int32_t low, int32_t high)
{
    if (low < 0 || high > 63)
        return 0xffffffffu;
    // The left shift drops the bits above high, the right shift those below low. Bits 4 to 7 of
    // 0xAB: up by 56, down by 60, giving 0xA. With low above high the second shift reaches 64 and
    // the answer is 0.
    const uint64_t up = ShiftLeft(state, 63 - high);
    return static_cast<uint32_t>(ShiftRight(up, 63 - high + low));
}

int32_t SysStateField(uint64_t state, int32_t index)
{
    if (index >= 0 && index <= 11)
        return static_cast<int32_t>(ExtractBits(state, 4 * index, 4 * index + 3));
    if (index >= 12 && index <= 27)
        return static_cast<int32_t>(ExtractBits(state, index + 36, index + 36));
    return -1;
}

int32_t DeltaClock::Elapsed(uint32_t now)
{
    if (m_first)
    {
        m_first = false;
        m_last = now;
    }
    const int32_t d = static_cast<int32_t>(now - m_last);
    m_last = now;
    return d;
}

bool VelocitySampler::Sample(const AIPoint& position, uint32_t now, AIPoint& out)
{
    if (m_lastTime == 0)
    {
        m_lastTime = now;
        m_lastPos = position;
        out = m_velocity;
        return false;
    }
    const int32_t dt = static_cast<int32_t>(now - m_lastTime);
    if (dt <= m_interval)
    {
        out = m_velocity;
        return false;
    }
    // The divisor is the time really passed, not the interval, and is above 0 because the interval
    // is at least 1.
    const AIPoint moved = position - m_lastPos;
    m_lastPos = position;
    m_lastTime = now;
    m_velocity = moved / static_cast<float>(dt);
    out = m_velocity;
    return true;
}

void HitStatWindow::SetWindow(int32_t ms)
{
    // The rate divides by the window.
    m_window = ms < 1 ? 1 : ms;
    TrimAndRecompute();
}

void HitStatWindow::AddSample(int32_t value, int32_t elapsed)
{
    const int32_t t = m_newest + elapsed;
    m_samples.emplace_back(t, value);
    m_newest = t;
    TrimAndRecompute();
}

void HitStatWindow::TrimAndRecompute()
{
    if (m_window < m_newest)
    {
        // With a window of 1000 and samples at 0, 600 and 1200 the cutoff is 200: the first goes,
        // and the others are rebased to 0 and 600 so that the offsets stay small.
        const int32_t cutoff = m_newest - m_window;
        m_samples.erase(std::remove_if(m_samples.begin(), m_samples.end(),
                                       [cutoff](const auto& s) { return s.first <= cutoff; }),
                        m_samples.end());
        if (m_samples.empty())
            m_newest = 0;
        else
        {
            const int32_t base = m_samples.front().first;
            for (auto& s : m_samples)
                s.first -= base;
            m_newest = m_samples.back().first;
        }
    }
    m_sum = 0;
    for (const auto& s : m_samples)
        m_sum += s.second;
    m_rate = m_sum / m_window;
}

bool EventCooldownTable::CanFire(const EventCooldownKey& key, int32_t interval, uint32_t now)
{
    if (key.c2 <= 0 && interval <= 0)
        return true;
    auto found = m_table.find(key);
    if (found == m_table.end())
    {
        m_table.emplace(key, std::make_pair(now, interval));
        return true;
    }
    // Such an event fires once per key.
    if (key.c2 > 0 && found->second.second <= 0)
        return false;
    // The wait is the interval stored at the last firing, not the one passed now. Fired at 1000
    // with 500, the key is refused at 1500 and fires at 1501. A refusal leaves the entry alone, so
    // asking often does not prolong the wait.
    if (static_cast<int32_t>(now - found->second.first) > found->second.second)
    {
        found->second = {now, interval};
        return true;
    }
    return false;
}
