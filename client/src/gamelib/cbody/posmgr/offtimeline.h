#pragma once
// Offset timelines: time-stamped keys turned into per-frame offsets. Each
// key opens a segment whose value is spread linearly over the segment's
// length; a frame adds the part of each value that its time interval
// covers, so the offsets of a whole run add up to the segment values
// whatever the frame rate.
//
// The time axis is whole milliseconds from 0 (the last Clear, Reset or
// Restart); Advance takes the frame's dt as a float and truncates the
// position to whole milliseconds after a partial step. Keys are kept in
// ascending start order, one per start; the value lists stay parallel to
// the key list. Indexes never leave the lists: every segment measure clamps
// to the last key.
//
// OffsetTimeLines is the set a position manager owns: plan (kind 0), up (1),
// angle (2), root motion (3), pause (4) and position interpolation (5).
// Plain classes held by value; main thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class UpOffCallBack;

struct MyVec3
{
    float x = 0;
    float y = 0;
    float z = 0;

    MyVec3() = default;
    MyVec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    MyVec3 operator+(const MyVec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    MyVec3& operator+=(const MyVec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    MyVec3 operator*(float f) const { return {x * f, y * f, z * f}; }
    MyVec3& operator*=(float f)
    {
        x *= f;
        y *= f;
        z *= f;
        return *this;
    }
};

class TimeLineBase
{
public:
    struct Key
    {
        int32_t start;
        // 0: the segment lasts until the next key's start.
        int32_t duration;
    };

    // A key at start: an existing key of that start gets the duration (its
    // value stays); else a new key with a zero value goes in start order (a
    // negative duration becomes 0). The key's index.
    int InsertKey(int start, int duration);
    // Plays again from 0; keys and values stay.
    void Reset();
    // Reset, and every key and value goes.
    void Clear();
    // end - start, kept from overflowing (InsertKey makes a negative one 0).
    static int Span(int start, int end)
    {
        const int64_t d = int64_t(end) - start;
        return d > INT32_MAX ? INT32_MAX : d < INT32_MIN ? INT32_MIN : int(d);
    }

    virtual void InsertValue(int index) = 0;
    virtual void AppendValue() = 0;

    // Segment measures, the index clamped to the last key.
    int64_t SegmentEnd(int i) const;
    int64_t SegmentLength(int i) const;
    // The last key's start plus its duration; 0 when empty.
    int64_t EndTime() const { return end; }
    bool Finished() const { return pos >= end; }
    bool Empty() const { return keys.empty(); }

    const std::vector<Key>& Keys() const { return keys; }
    int32_t Pos() const { return pos; }
    int32_t Cur() const { return cur; }
    int32_t Touched() const { return touched; }

protected:
    TimeLineBase() = default;
    ~TimeLineBase() = default;
    TimeLineBase(const TimeLineBase&) = default;
    TimeLineBase& operator=(const TimeLineBase&) = default;

    // A frame's step as the walk takes it: a negative or undefined one
    // plays nothing.
    static double StepOf(float dt) { return dt > 0 ? double(dt) : 0.0; }
    // The step of most frames, from the state below: one that stays inside
    // its segment advances pos, sets f to the part of the segment it covers
    // and answers the segment. kStepAtEnd: the timeline is empty or played
    // out, nothing changes. kStepWalk: the step takes the whole walk.
    enum : int
    {
        kStepAtEnd = -1,
        kStepWalk = -2
    };
    [[gnu::always_inline]] int StepInside(double dt, float& f);
    // The whole walk: advances pos by dt and calls add(segment index,
    // covered fraction) for each part of a segment the interval covers.
    template <class AddFn> void Walk(double dt, AddFn&& add);
    // Sets the frame state below from the keys, cur, next and pos; called
    // wherever one of them changes but for a step inside a segment.
    void Refresh();
    // The part of segment cur that [a, b] covers, as a fraction of it.
    float Covered(double a, double b) const;
    float CoveredAt(int i, double a, double b) const;

    std::vector<Key> keys;
    int32_t pos = 0;
    int32_t cur = -1;
    int32_t next = -1;
    int32_t touched = 0;

    // What a frame needs without reading the keys. end is EndTime
    // (InsertKey keeps every end on the axis). In state kInside, cur (equal
    // to next) is a segment with a key after it: limit is that key's start,
    // segEnd and len are SegmentEnd and SegmentLength of cur. kLast: the same
    // for the last key, pos before end; a step shorter than len stays in it.
    // kAtEnd: cur is the last key and pos at or past end, a frame adds
    // nothing. kWalk: anything else, a frame takes the whole walk.
    enum : uint8_t
    {
        kWalk,
        kInside,
        kLast,
        kAtEnd
    };
    int32_t end = 0;
    uint8_t state = kAtEnd;
    double limit = 0;
    double segEnd = 0;
    double len = 1;
};

class PlanOffTimeLine : public TimeLineBase
{
public:
    struct Entry
    {
        float dx = 0;
        float dz = 0;
        float length = 0;
    };

    void InsertValue(int index) override;
    void AppendValue() override;
    void Clear();
    // A move by length toward angleDeg (body space) between the two times.
    void AddKey(int start, int end, float length, float angleDeg);
    void Advance(float dt);

    const std::vector<Entry>& Values() const { return values; }
    float FrameDx() const { return frameDx; }
    float FrameDz() const { return frameDz; }
    float TotalLength() const { return totalLength; }

private:
    // The whole walk of a frame.
    [[gnu::noinline]] void AdvanceOn(double dt);

    std::vector<Entry> values;
    float frameDx = 0;
    float frameDz = 0;
    float totalLength = 0;
};

class PauseTimeLine : public TimeLineBase
{
public:
    void InsertValue(int index) override;
    void AppendValue() override;
    void Clear();
    // Paused from start to end.
    void AddPause(int start, int end);
    // Advances by t; the part of t that was paused.
    float Advance(float t);

    const std::vector<uint8_t>& Values() const { return values; }

private:
    // The whole walk of a frame; the paused part.
    [[gnu::noinline]] double AdvanceOn(double dt);

    // 1: paused from this key on; 0: running.
    std::vector<uint8_t> values;
};

template <class T> class _LineOffTimeLine : public TimeLineBase
{
public:
    void InsertValue(int index) override { values.insert(values.begin() + index, T{}); }
    void AppendValue() override { values.push_back(T{}); }
    virtual void Restart()
    {
        Reset();
        accumulated = T{};
    }
    void Clear()
    {
        TimeLineBase::Clear();
        values.clear();
    }
    // The value of segment start..end (a key made or updated).
    void SetSegment(int start, int end, const T& value)
    {
        int i = InsertKey(start, Span(start, end));
        values[i] = value;
    }
    void Advance(float dtIn)
    {
        const double dt = StepOf(dtIn);
        float f;
        const int i = StepInside(dt, f);
        if (i >= 0)
        {
            T sum{};
            sum += values[i] * f;
            frameDelta = sum;
            accumulated += sum;
        }
        else if (i == kStepAtEnd)
        {
            // An empty or played-out timeline adds nothing.
            frameDelta = T{};
        }
        else
        {
            AdvanceOn(dt);
        }
    }
    void Scale(float f)
    {
        for (T& v : values)
            v *= f;
    }
    T Sum() const
    {
        T s{};
        for (const T& v : values)
            s += v;
        return s;
    }

    std::vector<T>& Values() { return values; }
    const std::vector<T>& Values() const { return values; }
    const T& FrameDelta() const { return frameDelta; }
    const T& Accumulated() const { return accumulated; }

protected:
    [[gnu::noinline]] void AdvanceOn(double dt)
    {
        T sum{};
        Walk(dt, [&](int i, float f) { sum += values[i] * f; });
        frameDelta = sum;
        accumulated += sum;
    }

    std::vector<T> values;
    T frameDelta{};
    T accumulated{};
};

class LineOffTimeLine : public _LineOffTimeLine<float>
{
};

// Vertical offsets. While some value is above 0.001 in magnitude it tells
// its owner when the first segment has started and when the timeline has
// ended, so the owner can hold gravity off in between.
class UpdOffTimeLine : public LineOffTimeLine
{
public:
    UpdOffTimeLine() = default;
    UpdOffTimeLine(const UpdOffTimeLine&) = delete;
    UpdOffTimeLine& operator=(const UpdOffTimeLine&) = delete;
    // A started timeline ends first.
    virtual ~UpdOffTimeLine();

    void SetCallBack(UpOffCallBack* cb) { callback = cb; }
    void Restart() override;
    void Clear();
    void SetSegment(int start, int end, float height);
    void Advance(float dt);
    void Scale(float f);

    bool Started() const { return started != 0; }
    bool HasValues() const { return hasValues != 0; }
    // value / duration of the last segment, per ms; 0 when empty.
    float LastRate() const;

private:
    void EndIfStarted();
    void RecomputeHasValues();

    uint8_t started = 0;
    UpOffCallBack* callback = nullptr;
    uint8_t hasValues = 0;
};

// Turn offsets in radians. Each key is an angle reached at its time.
class AngleOffTimeLine : public LineOffTimeLine
{
public:
    // The turn reaches angleRad (counted from the timeline's start) at time;
    // the first key only marks where the turn starts.
    void AddAngle(int time, float angleRad);
};

class PosInterpTimeline : public _LineOffTimeLine<MyVec3>
{
};

class OffsetTimeLines
{
public:
    explicit OffsetTimeLines(UpOffCallBack* upCallBack = nullptr);
    OffsetTimeLines(const OffsetTimeLines&) = delete;
    OffsetTimeLines& operator=(const OffsetTimeLines&) = delete;

    // One frame of dt ms.
    void Update(int dtMs);

    void AddPlan(int start, int end, float length, float angleDeg);
    void AddUp(int start, int end, float height, bool flag);
    void AddAngle(int time, float angleRad);
    void AddPause(int start, int end);
    void AddRootMotion(int start, int end, float dx, float dz);
    void AddPush(int start, int end, const MyVec3& delta);

    // Kinds 0..5 as above; other kinds do nothing. Clearing kind 0 also
    // drops the plan time and the accumulated offset; kind 4 the pause
    // bookkeeping.
    void Clear(int kind);
    void Restart(int kind);
    // Kinds 1, 2 and 3.
    void Scale(int kind, float f);
    // The offset scale over a segment of its own clock, which starts at 0
    // when it is set: the plan, up and root-motion offsets of the time
    // between start and end are multiplied by value (a frame that covers
    // only part of the segment is scaled in proportion), the angle and the
    // push are not. A new segment replaces the one before; an end at or
    // before its start sets none.
    void SetScaleSegment(int start, int end, float value);
    bool ScaleSegmentActive() const { return scaleSegment.on; }
    float AngleSum() const { return angle.Sum(); }

    // This frame's body-space offset rotated by yaw (radians) plus the
    // world-space push.
    MyVec3 WorldOffset(float yaw) const
    {
        const float c = std::cos(yaw);
        const float s = std::sin(yaw);
        MyVec3 o(frameOffset.x * c + frameOffset.z * s, frameOffset.y,
                 -frameOffset.x * s + frameOffset.z * c);
        return o + framePush;
    }
    bool RootMotionRunning() const { return !rootMotion.Empty() && !rootMotion.Finished(); }
    // Whether the root motion was running when the last frame began: that
    // frame's step is root motion even when it reached the end.
    bool RootMotionInFrame() const { return rootMotionInFrame; }

    PlanOffTimeLine& Plan() { return plan; }
    UpdOffTimeLine& Up() { return up; }
    AngleOffTimeLine& Angle() { return angle; }
    PauseTimeLine& Pause() { return pause; }
    PosInterpTimeline& RootMotion() { return rootMotion; }
    PosInterpTimeline& PosInterp() { return posInterp; }
    const PlanOffTimeLine& Plan() const { return plan; }
    const UpdOffTimeLine& Up() const { return up; }
    const AngleOffTimeLine& Angle() const { return angle; }
    const PauseTimeLine& Pause() const { return pause; }
    const PosInterpTimeline& RootMotion() const { return rootMotion; }
    const PosInterpTimeline& PosInterp() const { return posInterp; }

    const MyVec3& FrameOffset() const { return frameOffset; }
    float FrameAngle() const { return frameAngle; }
    const MyVec3& FramePush() const { return framePush; }
    float PlanTime() const { return planTime; }
    const MyVec3& AccumulatedOffset() const { return accumulatedOffset; }
    float TimeScale() const { return timeScale; }
    float PauseEnd() const { return pauseEnd; }

private:
    PlanOffTimeLine plan;
    UpdOffTimeLine up;
    AngleOffTimeLine angle;
    PauseTimeLine pause;
    PosInterpTimeline rootMotion;
    PosInterpTimeline posInterp;
    float pauseEnd = 0;
    float pauseTotal = 0;
    float timeScale = 1.0f;
    MyVec3 frameOffset;
    float frameAngle = 0;
    MyVec3 framePush;
    float planTime = 0;
    MyVec3 accumulatedOffset;
    bool rootMotionInFrame = false;
    struct ScaleSegment
    {
        float start = 0;
        float end = 0;
        float value = 1.0f;
        float clock = 0;
        bool on = false;
    } scaleSegment;
};

inline int TimeLineBase::StepInside(double dt, float& f)
{
    // The covered part as the whole walk finds it.
    if (state == kInside)
    {
        // Most frames end inside the segment they start in.
        const double a = pos;
        // The key after the boundary, which the step over it reads: the
        // keys are otherwise left alone for the whole segment.
        __builtin_prefetch(keys.data() + cur + 1);
        if (!(dt < limit - a))
            return kStepWalk;
        const double b = a + dt;
        f = segEnd < a ? 0.0f : float((std::min(b, segEnd) - a) / len);
        pos = int32_t(b);
        return cur;
    }
    if (state == kAtEnd)
    {
        // Empty or played out: most timelines of a character most of the time.
        return kStepAtEnd;
    }
    if (state == kLast && dt < len)
    {
        const double a = pos;
        const double b = a + dt;
        f = segEnd < a ? 0.0f : float((std::min(b, segEnd) - a) / len);
        pos = int32_t(b);
        if (pos >= end)
            state = kAtEnd;
        return cur;
    }
    return kStepWalk;
}

template <class AddFn> void TimeLineBase::Walk(double dt, AddFn&& add)
{
    // Over keys from the frame state while it holds: the rest of segment
    // cur, then the next key's segment.
    while (state == kInside)
    {
        const double a = pos;
        const double d = limit - a;
        if (dt < d)
        {
            const double b = a + dt;
            add(cur, segEnd < a ? 0.0f : float((std::min(b, segEnd) - a) / len));
            pos = int32_t(b);
            return;
        }
        const int entered = cur;
        const float c = segEnd < a ? 0.0f : float((segEnd - a) / len);
        cur = next = cur + 1;
        pos = int32_t(limit);
        dt -= d;
        add(entered, c);
        Refresh();
    }
    if (state == kAtEnd)
        return;
    if (state == kLast && dt < len)
    {
        const double a = pos;
        const double b = a + dt;
        add(cur, segEnd < a ? 0.0f : float((std::min(b, segEnd) - a) / len));
        pos = int32_t(b);
        if (pos >= end)
            state = kAtEnd;
        return;
    }
    const int n = int(keys.size());
    if (n == 0)
        return;
    const Key* k = keys.data();
    const int64_t lastEnd = end;
    for (;;)
    {
        // The time to the next key, or the last segment's length.
        double d;
        if (cur >= -1 && cur <= n - 2)
            d = double(k[cur + 1].start) - pos;
        else if (cur == n - 1 && int64_t(pos) < lastEnd)
            d = k[cur].duration > 0 ? k[cur].duration : 1;
        else
            break;
        if (dt < d)
        {
            if (next >= 0)
                add(cur, CoveredAt(cur, pos, double(pos) + dt));
            pos = int32_t(double(pos) + dt);
            break;
        }
        const int entered = cur;
        const float c = cur >= 0 ? CoveredAt(cur, pos, double(SegmentEnd(cur))) : 0.0f;
        next += 1;
        if (next < n)
        {
            cur = next;
            pos = k[cur].start;
        }
        else
        {
            // Past the last key: the timeline stands at its end.
            next = cur = n - 1;
            pos = int32_t(lastEnd);
        }
        dt -= d;
        if (entered >= 0)
            add(entered, c);
    }
    Refresh();
}

inline int64_t TimeLineBase::SegmentEnd(int i) const
{
    const int n = int(keys.size());
    if (n == 0)
        return 0;
    i = std::clamp(i, 0, n - 1);
    if (keys[i].duration > 0)
        return int64_t(keys[i].start) + keys[i].duration;
    if (i < n - 1)
        return keys[i + 1].start;
    return keys[i].start;
}

inline int64_t TimeLineBase::SegmentLength(int i) const
{
    const int n = int(keys.size());
    if (n == 0)
        return 1;
    i = std::clamp(i, 0, n - 1);
    if (keys[i].duration > 0)
        return keys[i].duration;
    if (i < n - 1)
        return int64_t(keys[i + 1].start) - keys[i].start;
    return 1;
}

inline void TimeLineBase::Refresh()
{
    const int n = int(keys.size());
    if (cur == n - 1 && pos >= end)
    {
        state = kAtEnd;
        return;
    }
    state = kWalk;
    if (cur < 0 || cur != next || cur >= n)
        return;
    // SegmentEnd and SegmentLength of cur.
    const Key& c = keys[cur];
    if (cur == n - 1)
    {
        // pos is before end.
        segEnd = double(c.start + c.duration);
        len = c.duration > 0 ? c.duration : 1;
        state = kLast;
        return;
    }
    const int32_t nextStart = keys[cur + 1].start;
    limit = nextStart;
    segEnd = c.duration > 0 ? c.start + c.duration : nextStart;
    len = c.duration > 0 ? double(c.duration) : double(int64_t(nextStart) - c.start);
    state = kInside;
}

// The part of segment i (a valid index) that [a, b] covers.
inline float TimeLineBase::CoveredAt(int i, double a, double b) const
{
    const Key* k = keys.data();
    const int n = int(keys.size());
    const int64_t start = k[i].start;
    int64_t end, len;
    if (k[i].duration > 0)
    {
        end = start + k[i].duration;
        len = k[i].duration;
    }
    else if (i < n - 1)
    {
        end = k[i + 1].start;
        len = end - start;
    }
    else
    {
        end = start;
        len = 1;
    }
    if (double(end) < a)
        return 0.0f;
    return float((std::min(b, double(end)) - a) / double(len));
}
