#pragma once
// Angle, vector and timing helpers of the NPC brain, its plan executor and
// its steps. Angles are radians; y is the height and x-z the ground plane.
// A body yaw psi faces the ground angle -psi - pi/2 (from +x towards +z).
// The pure functions may run on any thread; the classes belong to the
// thread that updates their brain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "aicontext.h"

struct AIPoint
{
    float x = 0.0f, y = 0.0f, z = 0.0f;

    AIPoint operator+(const AIPoint& o) const { return {x + o.x, y + o.y, z + o.z}; }
    AIPoint operator-(const AIPoint& o) const { return {x - o.x, y - o.y, z - o.z}; }
    AIPoint& operator+=(const AIPoint& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    // Multiplies by the float reciprocal, as the steps expect.
    AIPoint operator/(float s) const
    {
        const float r = 1.0f / s;
        return {x * r, y * r, z * r};
    }
};

// A path a group item's "FindPath" answered, turned to run from the start:
// the map scene hands its mesh path over in the mesh's order, from the goal
// back to the start, while the walking steps take the first point as where
// the walk begins.
template <class Points, class P> void OrientPathFromStart(Points& points, const P& start)
{
    if (points.size() < 2)
        return;
    auto ground = [&](const auto& p)
    {
        const float dx = p.x - start.x, dz = p.z - start.z;
        return dx * dx + dz * dz;
    };
    if (ground(points.back()) < ground(points.front()))
        std::reverse(points.begin(), points.end());
}

// The ground angle from one point to another, in [-pi, pi]; 0 for points on
// one vertical line (and for not-a-number).
float YawToPos(const AIPoint& from, const AIPoint& to);
// The angle in [-pi, pi], both ends kept; not-a-number and infinities come
// back unchanged.
float NormalizeAngle(float a);
// The body's yaw plus the brain's facing offset; the offset alone without a
// pose, 0 without data either.
float FacingYaw(const AIContext& context);
// Field i of the packed system state: 0-11 four-bit fields, 12-27 single
// flags (bits 48-63); -1 for any other index.
int32_t SysStateField(uint64_t state, int32_t index);
// Bits low to high (inclusive) right-aligned; -1 (all bits) for a range
// outside 0-63.
uint32_t ExtractBits(uint64_t state, int32_t low, int32_t high);

// Milliseconds between calls; the first call answers 0, a clock that steps
// back a negative difference.
class DeltaClock
{
public:
    int32_t Elapsed(uint32_t now);

private:
    bool m_first = true;
    uint32_t m_last = 0;
};

// The body's velocity, sampled no oftener than the interval.
class VelocitySampler
{
public:
    // Below 1 counts as 1.
    void SetInterval(int32_t ms) { m_interval = ms < 1 ? 1 : ms; }
    // True when a new velocity (length units per ms) was computed; out gets
    // the current velocity in every case. A clock of 0 takes no sample.
    bool Sample(const AIPoint& position, uint32_t now, AIPoint& out);

private:
    int32_t m_interval = 1;
    uint32_t m_lastTime = 0; // 0: no sample yet
    AIPoint m_lastPos;
    AIPoint m_velocity;
};

// Hits over a sliding window of time ("HitSum", "HitStatTm"). Trimmed only
// when a sample arrives or the window changes.
class HitStatWindow
{
public:
    HitStatWindow() { m_samples.reserve(60); }
    // A window of 0 or less counts as 1.
    void SetWindow(int32_t ms);
    void AddSample(int32_t value, int32_t elapsed);
    int32_t GetSum() const { return m_sum; }
    int32_t GetRate() const { return m_rate; }
    int32_t GetWindow() const { return m_window; }
    size_t SampleCount() const { return m_samples.size(); }

private:
    void TrimAndRecompute();

    std::vector<std::pair<int32_t, int32_t>> m_samples; // (time offset, value)
    int32_t m_sum = 0;
    int32_t m_rate = 0;
    int32_t m_newest = 0;
    int32_t m_window = 1000;
};

struct EventCooldownKey
{
    int32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
    bool operator<(const EventCooldownKey& o) const
    {
        if (c0 != o.c0)
            return c0 < o.c0;
        if (c1 != o.c1)
            return c1 < o.c1;
        if (c2 != o.c2)
            return c2 < o.c2;
        return c3 < o.c3;
    }
};

// When the brain's AI engine events may fire again.
class EventCooldownTable
{
public:
    bool CanFire(const EventCooldownKey& key, int32_t interval, uint32_t now);
    size_t Size() const { return m_table.size(); }
    void Clear() { m_table.clear(); }

private:
    std::map<EventCooldownKey, std::pair<uint32_t, int32_t>> m_table; // (last time, interval)
};

// A byte that tells whether an assignment changed it.
class ChangeFlag
{
public:
    bool Assign(uint8_t v)
    {
        if (v == m_value)
            return false;
        m_value = v;
        return true;
    }
    uint8_t Get() const { return m_value; }

private:
    uint8_t m_value = 0;
};
