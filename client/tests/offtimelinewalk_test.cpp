// The timelines' frame walk keeps a little state so that most frames read no
// key: a step inside a segment, a step in the last segment and a played-out
// or empty timeline. These tests hold it to the plain walk over the keys
// (kept here as the reference): on random key sets, random frames, keys
// added while playing, restarts and clears, every frame's offset, the
// accumulated offset, the position and the segment must be bit for bit the
// same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "gamelib/cbody/posmgr/offtimeline.h"

namespace
{
// The walk over the keys alone, as the timelines walked before they kept
// any frame state.
struct RefLine
{
    struct Key
    {
        int32_t start;
        int32_t duration;
    };
    std::vector<Key> keys;
    std::vector<MyVec3> values;
    int32_t pos = 0, cur = -1, next = -1;
    MyVec3 frame, accumulated;

    int InsertKey(int start, int duration)
    {
        if (duration < 0)
            duration = 0;
        if (int64_t(start) + duration > INT32_MAX)
            duration = int(INT32_MAX - int64_t(start));
        auto it = std::lower_bound(keys.begin(), keys.end(), start,
                                   [](const Key& k, int s) { return k.start < s; });
        const int index = int(it - keys.begin());
        if (it != keys.end() && it->start == start)
            it->duration = duration;
        else
        {
            keys.insert(it, Key{start, duration});
            values.insert(values.begin() + index, MyVec3());
        }
        return index;
    }
    void SetSegment(int start, int end, const MyVec3& v)
    {
        values[InsertKey(start, TimeLineBase::Span(start, end))] = v;
    }
    void Restart()
    {
        pos = 0;
        cur = next = -1;
        accumulated = MyVec3();
    }
    // The accumulated offset stays, as the timelines' Clear leaves it.
    void Clear()
    {
        pos = 0;
        cur = next = -1;
        keys.clear();
        values.clear();
    }
    int64_t SegmentEnd(int i) const
    {
        const int n = int(keys.size());
        i = std::clamp(i, 0, n - 1);
        if (keys[i].duration > 0)
            return int64_t(keys[i].start) + keys[i].duration;
        return i < n - 1 ? keys[i + 1].start : keys[i].start;
    }
    float CoveredAt(int i, double a, double b) const
    {
        const int n = int(keys.size());
        const int64_t start = keys[i].start;
        int64_t end, len;
        if (keys[i].duration > 0)
        {
            end = start + keys[i].duration;
            len = keys[i].duration;
        }
        else if (i < n - 1)
        {
            end = keys[i + 1].start;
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
    void Advance(float dtIn)
    {
        const int n = int(keys.size());
        if (n == 0)
        {
            frame = MyVec3();
            return;
        }
        MyVec3 sum;
        auto add = [&](int i, float f) { sum += values[i] * f; };
        double dt = dtIn > 0 ? double(dtIn) : 0.0;
        const int64_t lastEnd = int64_t(keys[n - 1].start) + keys[n - 1].duration;
        for (;;)
        {
            const bool more = (cur >= -1 && cur <= n - 2) || (cur == n - 1 && int64_t(pos) < lastEnd);
            if (!more)
                break;
            double d;
            if (cur < n - 1)
                d = double(keys[cur + 1].start) - pos;
            else
                d = keys[cur].duration > 0 ? keys[cur].duration : 1;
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
                pos = keys[cur].start;
            }
            else
            {
                next = cur = n - 1;
                pos = int32_t(lastEnd);
            }
            dt -= d;
            if (entered >= 0)
                add(entered, c);
        }
        frame = sum;
        accumulated += sum;
    }
    bool Finished() const
    {
        return keys.empty() ? pos >= 0 : pos >= int64_t(keys.back().start) + keys.back().duration;
    }
};

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(const MyVec3& a, const MyVec3& b)
{
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

std::string show(const MyVec3& v)
{
    char text[96];
    std::snprintf(text, sizeof text, "(%a, %a, %a)", v.x, v.y, v.z);
    return text;
}

struct Case
{
    const char* what;
    uint32_t seed;
    int keys;         // segments made before playing
    int startSpread;  // starts drawn from [-spread / 4, spread]
    int maxDuration;  // durations drawn from [-5, maxDuration]; 0 and below run to the next key
    int maxFrame;     // frames drawn from [0, maxFrame] ms, with fractions
    int addEvery;     // a segment added while playing every so many frames; 0: never
    int restartEvery; // 0: never
    int clearEvery;   // 0: never
};

// One run: the same keys and frames into a timeline and into the reference.
void play(const Case& c)
{
    std::mt19937 rng(c.seed);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto value = [&] { return float(uniform(-3000, 3000)) / 7.0f; };
    PosInterpTimeline line;
    RefLine ref;
    auto addSegment = [&]
    {
        const int start = uniform(-c.startSpread / 4, c.startSpread);
        const int end = start + uniform(-5, c.maxDuration);
        const MyVec3 v(value(), value(), value());
        line.SetSegment(start, end, v);
        ref.SetSegment(start, end, v);
    };
    for (int i = 0; i < c.keys; ++i)
        addSegment();
    for (int frame = 0; frame < 600; ++frame)
    {
        if (c.addEvery && frame % c.addEvery == c.addEvery - 1)
            addSegment();
        if (c.restartEvery && frame % c.restartEvery == c.restartEvery - 1)
        {
            line.Restart();
            ref.Restart();
        }
        if (c.clearEvery && frame % c.clearEvery == c.clearEvery - 1)
        {
            line.Clear();
            ref.Clear();
        }
        // Whole, fractional, zero and now and then negative or undefined steps.
        float dt = float(uniform(0, c.maxFrame * 4)) / 4.0f;
        if (frame % 97 == 13)
            dt = -dt;
        if (frame % 211 == 7)
            dt = std::numeric_limits<float>::quiet_NaN();
        line.Advance(dt);
        ref.Advance(dt);
        ASSERT_TRUE(sameBits(line.FrameDelta(), ref.frame))
            << c.what << ", frame " << frame << ": " << show(line.FrameDelta()) << " against "
            << show(ref.frame);
        ASSERT_TRUE(sameBits(line.Accumulated(), ref.accumulated)) << c.what << ", frame " << frame;
        ASSERT_EQ(line.Pos(), ref.pos) << c.what << ", frame " << frame;
        ASSERT_EQ(line.Cur(), ref.cur) << c.what << ", frame " << frame;
        ASSERT_EQ(line.Finished(), ref.Finished()) << c.what << ", frame " << frame;
        ASSERT_EQ(line.EndTime(),
                  ref.keys.empty() ? 0 : int64_t(ref.keys.back().start) + ref.keys.back().duration)
            << c.what << ", frame " << frame;
    }
}
} // namespace

TEST(OffTimeLineWalk, FramesMatchThePlainWalkOverTheKeys)
{
    const std::vector<Case> cases = {
        {"no keys at all", 1, 0, 1000, 100, 40, 0, 0, 0},
        {"keys added to an empty, then a finished timeline", 2, 0, 600, 120, 30, 37, 0, 0},
        {"a few long segments, short frames", 3, 3, 2000, 900, 20, 0, 150, 0},
        {"many short segments, frames spanning several", 4, 40, 800, 30, 120, 0, 0, 0},
        {"segments running to the next key", 5, 12, 1500, 0, 50, 0, 90, 0},
        {"zero-length last segment", 6, 1, 10, 0, 16, 0, 25, 0},
        {"keys added while playing", 7, 4, 1200, 200, 25, 7, 0, 0},
        {"restarts and clears in between", 8, 8, 1000, 150, 33, 11, 41, 173},
        {"frames of whole and partial ms", 9, 10, 900, 100, 3, 0, 200, 0},
        {"long frames past the end", 10, 5, 400, 80, 700, 0, 3, 0},
    };
    for (const Case& c : cases)
    {
        play(c);
        if (HasFatalFailure())
            return;
    }
    // The same over many random seeds of the busiest shape.
    for (uint32_t seed = 100; seed < 160; ++seed)
    {
        play({"random seed", seed, int(seed % 9), 1000, int(seed % 5) * 60, 10 + int(seed % 7) * 20,
              int(seed % 4) * 5, int(seed % 3) * 45, seed % 5 == 0 ? 97 : 0});
        if (HasFatalFailure())
            return;
    }
}

TEST(OffTimeLineWalk, KeysAtTheEndsOfTheAxisMatchThePlainWalk)
{
    // Segments whose length does not fit 31 bits, and ends at the top of the axis.
    PosInterpTimeline line;
    RefLine ref;
    const struct
    {
        int start, end;
    } segs[] = {
        {INT32_MIN, INT32_MIN + 1}, {INT32_MIN + 10, INT32_MAX}, {INT32_MAX - 100, INT32_MAX}, {0, 0}};
    for (auto s : segs)
    {
        line.SetSegment(s.start, s.end, MyVec3(1, 2, 3));
        ref.SetSegment(s.start, s.end, MyVec3(1, 2, 3));
    }
    for (float dt : {0.0f, 1.0f, 1e9f, 3e9f, 16.0f, 5e9f, 16.0f})
    {
        line.Advance(dt);
        ref.Advance(dt);
        EXPECT_TRUE(sameBits(line.FrameDelta(), ref.frame)) << dt << ": " << show(line.FrameDelta());
        EXPECT_EQ(line.Pos(), ref.pos) << dt;
        EXPECT_EQ(line.Cur(), ref.cur) << dt;
    }
}
