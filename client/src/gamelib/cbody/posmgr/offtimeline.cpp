/*
 * Turns the time of a frame into body offsets by playing keyed timelines. Adding a key goes
 * through InsertKey, which makes room in the key list and, through the virtual hooks, in the value
 * list; the caller then writes the value at the returned index. Each frame OffsetTimeLines::Update
 * asks the pause timeline first how much of the time is held, advances plan, up, angle and root
 * motion by the remainder, and advances position interpolation by the whole. The results stay in
 * the frame fields until the next Update replaces them.
 */
#include "offtimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "upoffcallback.h"

namespace
{
constexpr float kPi = 3.14159265358979323846f;
// Kept in 64 bits so that a start plus a duration can be compared with it before the sum would
// overflow an int.
constexpr int64_t kTimeMax = std::numeric_limits<int32_t>::max();
} // namespace

// ---- TimeLineBase ----

int TimeLineBase::InsertKey(int start, int duration)
{
    if (duration < 0)
        duration = 0;
    // Every segment end stays on the axis.
    if (int64_t(start) + duration > kTimeMax)
        duration = int(kTimeMax - start);
    // Finds the first key at or after start, which keeps the list sorted: with keys at 0, 100 and
    // 300, a start of 200 gets index 2.
    auto it =
        std::lower_bound(keys.begin(), keys.end(), start, [](const Key& k, int s) { return k.start < s; });
    int index = int(it - keys.begin());
    if (it != keys.end() && it->start == start)
    {
        // No value hook is called here because the key already has its slot; a second one would
        // shift the two lists apart.
        it->duration = duration;
    }
    else if (it != keys.end())
    {
        keys.insert(it, Key{start, duration});
        InsertValue(index);
    }
    else
    {
        keys.push_back(Key{start, duration});
        AppendValue();
    }
    touched = index;
    // Only the last key decides the end. Keys 0 for 500 ms and 100 for 50 ms end at 150.
    end = int32_t(int64_t(keys.back().start) + keys.back().duration);
    // The cached state must follow the new keys: an empty timeline is in kAtEnd and would
    // otherwise skip its first key.
    Refresh();
    return index;
}

void TimeLineBase::Reset()
{
    pos = 0;
    // -1 stands before the first key, so time ahead of that key adds nothing.
    cur = next = -1;
    Refresh();
}

void TimeLineBase::Clear()
{
    keys.clear();
    touched = 0;
    // Keys and end are emptied before Reset, whose Refresh reads both to arrive at kAtEnd.
    end = 0;
    Reset();
}

float TimeLineBase::Covered(double a, double b) const
{
    if (cur < 0 || keys.empty())
        return 0.0f;
    const double end = double(SegmentEnd(cur));
    // A segment can end before the next key starts, and the gap between adds nothing. For a
    // segment 0 to 100, the interval 80 to 120 gives 0.2 and 150 to 170 gives 0.
    if (end < a)
        return 0.0f;
    const double len = double(SegmentLength(cur));
    return float((std::min(b, end) - a) / len);
}

// ---- PlanOffTimeLine ----

void PlanOffTimeLine::InsertValue(int index)
{
    values.insert(values.begin() + index, Entry{});
}

void PlanOffTimeLine::AppendValue()
{
    values.push_back(Entry{});
}

void PlanOffTimeLine::Clear()
{
    TimeLineBase::Clear();
    values.clear();
    totalLength = 0;
}

void PlanOffTimeLine::AddKey(int start, int end, float length, float angleDeg)
{
    int i = InsertKey(start, Span(start, end));
    // Angle 0 points along -z and 90 along -x: a length of 100 at angle 0 becomes dx 0, dz -100.
    const float g = -angleDeg * kPi / 180.0f - kPi / 2.0f;
    // Takes out the key's former length before the entry is overwritten, so changing 50 to 80 adds
    // 30. A new key holds 0.
    totalLength = totalLength - values[i].length + length;
    values[i] = Entry{length * std::cos(g), length * std::sin(g), length};
}

void PlanOffTimeLine::Advance(float dtIn)
{
    // Cleared first, because a finished timeline takes neither branch below.
    frameDx = frameDz = 0;
    const double dt = StepOf(dtIn);
    float f;
    const int i = StepInside(dt, f);
    if (i >= 0)
    {
        frameDx += values[i].dx * f;
        frameDz += values[i].dz * f;
    }
    else if (i == kStepWalk)
    {
        AdvanceOn(dt);
    }
}

void PlanOffTimeLine::AdvanceOn(double dt)
{
    // One step may cross several segments, so the parts are summed: with segments 0 to 100 and 100
    // to 200, 40 ms from 80 takes 0.2 of each.
    Walk(dt,
         [&](int i, float f)
         {
             frameDx += values[i].dx * f;
             frameDz += values[i].dz * f;
         });
}

// ---- PauseTimeLine ----

void PauseTimeLine::InsertValue(int index)
{
    values.insert(values.begin() + index, uint8_t(0));
}

void PauseTimeLine::AppendValue()
{
    values.push_back(0);
}

void PauseTimeLine::Clear()
{
    TimeLineBase::Clear();
    values.clear();
}

void PauseTimeLine::AddPause(int start, int end)
{
    // Both keys have duration 0 and act as switches that hold until the next key. With start equal
    // to end the second write wins and nothing is paused.
    values[InsertKey(start, 0)] = 1;
    values[InsertKey(end, 0)] = 0;
}

float PauseTimeLine::Advance(float t)
{
    const double dt = StepOf(t);
    float f;
    const int i = StepInside(dt, f);
    double paused = 0;
    if (i >= 0)
    {
        // len is the segment's SegmentLength.
        if (values[i])
            paused += double(f) * len;
    }
    else if (i == kStepWalk)
    {
        paused = AdvanceOn(dt);
    }
    return float(paused);
}

double PauseTimeLine::AdvanceOn(double dt)
{
    double paused = 0;
    Walk(dt,
         [&](int i, float f)
         {
             // The fraction times the length gives milliseconds again: for a pause from 100 to
             // 300, a frame from 90 to 110 covers 0.05 of 200, so 10 ms.
             if (values[i])
                 paused += double(f) * double(SegmentLength(i));
         });
    return paused;
}

// ---- UpdOffTimeLine ----

UpdOffTimeLine::~UpdOffTimeLine()
{
    EndIfStarted();
}

void UpdOffTimeLine::EndIfStarted()
{
    if (!started)
        return;
    // Cleared before the call, so a callback that clears or restarts this timeline does not cause
    // a second end.
    started = 0;
    if (callback)
        callback->OnUpOffEnd();
}

void UpdOffTimeLine::RecomputeHasValues()
{
    hasValues = 0;
    for (float v : values)
        if (std::fabs(v) > 0.001f)
            hasValues = 1;
}

void UpdOffTimeLine::Restart()
{
    EndIfStarted();
    LineOffTimeLine::Restart();
}

void UpdOffTimeLine::Clear()
{
    EndIfStarted();
    LineOffTimeLine::Clear();
    hasValues = 0;
}

void UpdOffTimeLine::SetSegment(int start, int end, float height)
{
    LineOffTimeLine::SetSegment(start, end, height);
    RecomputeHasValues();
}

void UpdOffTimeLine::Scale(float f)
{
    LineOffTimeLine::Scale(f);
    RecomputeHasValues();
}

void UpdOffTimeLine::Advance(float dt)
{
    // Advances first, as the checks below need the new position. A frame that jumps over the whole
    // lift makes neither call, so start and end stay paired.
    LineOffTimeLine::Advance(dt);
    if (!hasValues)
        return;
    if (cur >= 0 && !Finished() && !started)
    {
        started = 1;
        if (callback)
            callback->OnUpOffStart();
    }
    else if (Finished() && started)
    {
        EndIfStarted();
    }
}

float UpdOffTimeLine::LastRate() const
{
    if (keys.empty())
        return 0.0f;
    const int last = int(keys.size()) - 1;
    return values[last] / float(SegmentLength(last));
}

// ---- AngleOffTimeLine ----

void AngleOffTimeLine::AddAngle(int time, float angleRad)
{
    int k = InsertKey(time, 0);
    if (k > 0)
    {
        float before = 0;
        for (int i = 0; i + 1 < k; ++i)
            before += values[i];
        // Stores only the turn still lacking from the previous key. Angles 0, 0.5 and 0.8 at 0,
        // 100 and 300 ms give values 0.5, 0.3 and 0.
        values[k - 1] = angleRad - before;
    }
    values[k] = 0;
}

// ---- OffsetTimeLines ----

OffsetTimeLines::OffsetTimeLines(UpOffCallBack* upCallBack)
{
    up.SetCallBack(upCallBack);
}

// The six walks inlined: a frame of a character is mostly quick exits.
[[gnu::flatten]] void OffsetTimeLines::Update(int dtMs)
{
    const float t = float(dtMs) * timeScale;
    frameOffset = MyVec3();
    frameAngle = 0;
    rootMotionInFrame = RootMotionRunning();
    const float u = t - pause.Advance(t);
    // A fully paused frame keeps the zero offsets set above, and the division by u below never
    // sees 0.
    if (u > 0)
    {
        plan.Advance(u);
        up.Advance(u);
        angle.Advance(u);
        rootMotion.Advance(u);
        planTime += u;
        const MyVec3& root = rootMotion.FrameDelta();
        frameOffset = MyVec3(plan.FrameDx() + root.x, up.FrameDelta(), plan.FrameDz() + root.z);
        if (scaleSegment.on)
        {
            // The part of this frame's time inside the segment takes the
            // value, the rest stays as it is: offsets are linear in time.
            const float from = scaleSegment.clock, to = from + u;
            const float inside = std::max(0.0f, std::min(to, scaleSegment.end) - std::max(from, scaleSegment.start));
            // With a segment from 100 to 200, value 0.5, and a frame from 90 to 110, the factor is
            // (10 * 0.5 + 10) / 20 = 0.75.
            frameOffset *= (inside * scaleSegment.value + (u - inside)) / u;
            scaleSegment.clock = to;
            scaleSegment.on = to < scaleSegment.end;
        }
        accumulatedOffset += frameOffset;
        frameAngle = angle.FrameDelta();
    }
    // Takes t, not u, so pauses do not hold the push.
    posInterp.Advance(t);
    framePush = posInterp.FrameDelta();
}

void OffsetTimeLines::SetScaleSegment(int start, int end, float value)
{
    scaleSegment = ScaleSegment{float(start), float(end), value, 0.0f, end > start};
}

void OffsetTimeLines::AddPlan(int start, int end, float length, float angleDeg)
{
    plan.AddKey(start, end, length, angleDeg);
}

void OffsetTimeLines::AddUp(int start, int end, float height, bool flag)
{
    (void)flag;
    up.SetSegment(start, end, height);
}

void OffsetTimeLines::AddAngle(int time, float angleRad)
{
    angle.AddAngle(time, angleRad);
}

void OffsetTimeLines::AddPause(int start, int end)
{
    pause.AddPause(start, end);
    pauseEnd = std::max(pauseEnd, float(end));
    pauseTotal = pauseEnd + 0.0f;
    // The scale stays 1; a pause ending at 0 would make it 0 / 0.
    if (pauseTotal != 0)
        timeScale = (0.0f + pauseEnd) / pauseTotal;
}

void OffsetTimeLines::AddRootMotion(int start, int end, float dx, float dz)
{
    rootMotion.SetSegment(start, end, MyVec3(dx, 0, dz));
}

void OffsetTimeLines::AddPush(int start, int end, const MyVec3& delta)
{
    posInterp.SetSegment(start, end, delta);
}

void OffsetTimeLines::Clear(int kind)
{
    switch (kind)
    {
    case 0:
        plan.Clear();
        // Plan time and accumulated offset grow in the same branch of Update, so a zero time means
        // there is nothing to drop.
        if (planTime != 0)
        {
            planTime = 0;
            accumulatedOffset = MyVec3();
        }
        break;
    case 1:
        up.Clear();
        break;
    case 2:
        angle.Clear();
        break;
    case 3:
        rootMotion.Clear();
        break;
    case 4:
        pause.Clear();
        pauseEnd = pauseTotal = 0;
        timeScale = 1.0f;
        break;
    case 5:
        posInterp.Clear();
        break;
    default:
        break;
    }
}

void OffsetTimeLines::Restart(int kind)
{
    switch (kind)
    {
    case 0:
        // Plan time and accumulated offset survive a restart, unlike a clear.
        plan.Reset();
        break;
    case 1:
        up.Restart();
        break;
    case 2:
        angle.Restart();
        break;
    case 3:
        rootMotion.Restart();
        break;
    case 4:
        pause.Reset();
        break;
    case 5:
        posInterp.Restart();
        break;
    default:
        break;
    }
}

void OffsetTimeLines::Scale(int kind, float f)
{
    if (kind == 1)
        up.Scale(f);
    else if (kind == 2)
        angle.Scale(f);
    else if (kind == 3)
        rootMotion.Scale(f);
}
