// Camera animation files and camera rules: what loads and what is refused,
// the time and position samplers, the end planes, the line track's curve
// and its steps, the integer-time ramp and the rule's line and shared track.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "camanim.h"
#include "trackfiles.h"

using namespace tracktest;

namespace
{
void ExpectVec(const D3DXVECTOR3& got, const D3DXVECTOR3& want, float eps = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, eps);
    EXPECT_NEAR(got.y, want.y, eps);
    EXPECT_NEAR(got.z, want.z, eps);
}

void ExpectZeroKey(const CameraAnim::Key& k)
{
    EXPECT_EQ(k.index, 0);
    ExpectVec(k.eye, {0, 0, 0}, 0);
    ExpectVec(k.dir, {0, 0, 0}, 0);
    ExpectVec(k.up, {0, 0, 0}, 0);
    EXPECT_EQ(k.fov, 0);
}

// Two keys 100 apart: the eye from the origin to (10, 0, 0), looking along
// +z then +x, the extra value from 2 to 4.
const std::vector<AnimKey> kTwo = {
    {0, {0, 0, 0}, {0, 0, 3}, {0, 1, 0}, 2},
    {100, {10, 0, 0}, {12, 0, 0}, {0, 1, 0}, 4},
};

CameraAnim FromBytes(const std::string& bytes)
{
    CameraAnim a;
    EXPECT_TRUE(a.LoadFromBytes(bytes.data(), bytes.size()));
    return a;
}

// Keys 0 … n−1 with their eyes at x = i, looking along +z with up +y: each
// key's plane is x = i (its normal points along −x).
CameraAnim Corridor(int n)
{
    std::vector<AnimKey> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back({uint32_t(10 * i), {float(i), 0, 0}, {float(i), 0, 1}, {0, 1, 0}, float(i)});
    return FromBytes(AnimBytes(10 * n, keys));
}
} // namespace

TEST(CameraAnimFile, LoadsEveryKeyThroughTheRuntimesFiles)
{
    Folder dir;
    CameraAnim a;
    EXPECT_TRUE(a.LoadCameraAnim(dir.Write("two.cam", AnimBytes(200, kTwo)).c_str()));
    ASSERT_EQ(a.KeyCount(), 2);
    EXPECT_EQ(a.Length(), 200u);
    const CameraAnim::Key& k1 = a.Keys()[1];
    EXPECT_EQ(k1.index, 1);
    EXPECT_EQ(k1.time, 100u);
    ExpectVec(k1.eye, {10, 0, 0}, 0);
    ExpectVec(k1.dir, {1, 0, 0});
    ExpectVec(k1.up, {0, 1, 0}, 0);
    EXPECT_EQ(k1.fov, 4);
    ExpectVec(a.Keys()[0].dir, {0, 0, 1});
    EXPECT_EQ(a.Cursor(), -1);
}

TEST(CameraAnimFile, FilesWhoseCountDoesNotFitAreRefusedAndTheAnimationKept)
{
    const std::string whole = AnimBytes(200, kTwo);
    struct Case
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative count", AnimBytes(300, kTwo, -1 & 0xffffffffLL)},
        {"count of three over two keys' bytes", AnimBytes(300, kTwo, 3)},
        {"one byte short", whole.substr(0, whole.size() - 1)},
        {"header only, count 2", whole.substr(0, 12)},
        {"shorter than the header", whole.substr(0, 11)},
        {"huge count", AnimBytes(300, kTwo, 0x7fffffff)},
    };
    Folder dir;
    for (const Case& c : cases)
    {
        CameraAnim a;
        ASSERT_TRUE(a.LoadCameraAnim(dir.Write("good.cam", whole).c_str()));
        EXPECT_TRUE(a.LoadCameraAnim(dir.Write("bad.cam", c.bytes).c_str())) << c.what;
        EXPECT_EQ(a.KeyCount(), 2) << c.what;
        EXPECT_EQ(a.Length(), 200u) << c.what;
    }
    // Missing and empty files leave it as well.
    CameraAnim a = FromBytes(whole);
    EXPECT_TRUE(a.LoadCameraAnim((dir.path() + "none.cam").c_str()));
    EXPECT_TRUE(a.LoadCameraAnim(dir.Write("empty.cam", "").c_str()));
    EXPECT_EQ(a.KeyCount(), 2);
    // A count of 0 is a whole file: no keys.
    EXPECT_TRUE(a.LoadCameraAnim(dir.Write("zero.cam", AnimBytes(50, {})).c_str()));
    EXPECT_EQ(a.KeyCount(), 0);
    EXPECT_EQ(a.Length(), 50u);
}

TEST(CameraAnimTime, SamplesTheKeyPairAroundTheLoopedTime)
{
    const CameraAnim two = FromBytes(AnimBytes(200, kTwo));
    // 250 ms: local 50, halfway.
    const CameraAnim::Key mid = two.SampleKey(250);
    EXPECT_EQ(mid.index, 0);
    ExpectVec(mid.eye, {5, 0, 0});
    ExpectVec(mid.dir, {0.70710678f, 0, 0.70710678f});
    ExpectVec(mid.up, {0, 1, 0});
    EXPECT_FLOAT_EQ(mid.fov, 3);
    // 600 ms: local 120, past the last key.
    ExpectZeroKey(two.SampleKey(600));
    // Local 0 is the first key itself; 1250 wraps to 50.
    ExpectVec(two.SampleKey(0).eye, {0, 0, 0});
    ExpectVec(two.SampleKey(1250).eye, {5, 0, 0});

    struct Case
    {
        const char* what;
        int64_t loop;
        std::vector<AnimKey> keys;
        uint32_t time;
        float eyeX; // -1: the all-zero key
    } cases[] = {
        {"loop 0 divides nothing", 0, kTwo, 250, -1},
        {"one key has no pair", 200, {kTwo[0]}, 0, -1},
        {"no keys", 200, {}, 250, -1},
        {"a negative loop length wraps by its size", -200, kTwo, 1250, 5},
        {"a loop longer than 32 bits", 0x100000000LL + 7, kTwo, 400, 8},
    };
    for (const Case& c : cases)
    {
        const CameraAnim a = FromBytes(AnimBytes(c.loop, c.keys));
        const CameraAnim::Key k = a.SampleKey(c.time);
        if (c.eyeX < 0)
            ExpectZeroKey(k);
        else
            EXPECT_NEAR(k.eye.x, c.eyeX, 1e-4f) << c.what;
    }
}

TEST(CameraAnimPosition, FindsTheSignChangeWithinTwentyKeysAndInterpolatesByPlaneDistance)
{
    CameraAnim a = Corridor(50);
    // First search: bisection, then the pair around x = 10.25.
    CameraAnim::Key k = a.SampleByPosition({10.25f, 3, 0});
    EXPECT_NEAR(k.eye.x, 10.25f, 1e-4f);
    EXPECT_NEAR(k.fov, 10.25f, 1e-4f);
    ExpectVec(k.dir, {0, 0, 1});
    const int near10 = a.Cursor();
    EXPECT_TRUE(near10 == 10 || near10 == 11) << near10;

    // 29.5 lies within 20 keys above: found.
    k = a.SampleByPosition({29.5f, 0, 0});
    EXPECT_NEAR(k.eye.x, 29.5f, 1e-4f);
    const int near30 = a.Cursor();
    EXPECT_TRUE(near30 == 29 || near30 == 30) << near30;

    // 8.5 is more than 20 keys below: the key found last, cursor kept.
    k = a.SampleByPosition({8.5f, 0, 0});
    EXPECT_NEAR(k.eye.x, 29.5f, 1e-4f);
    EXPECT_EQ(a.Cursor(), near30);
    // 12.5 is within reach downwards.
    k = a.SampleByPosition({12.5f, 0, 0});
    EXPECT_NEAR(k.eye.x, 12.5f, 1e-4f);
    EXPECT_NEAR(a.LastKey().eye.x, 12.5f, 1e-4f);

    // Every plane on one side: the remembered key, cursor kept.
    const int cursor = a.Cursor();
    k = a.SampleByPosition({-5, 0, 0});
    EXPECT_NEAR(k.eye.x, 12.5f, 1e-4f);
    EXPECT_EQ(a.Cursor(), cursor);
}

TEST(CameraAnimPosition, FewKeysAndAFreshSearchOnOneSide)
{
    // Fresh, all planes on one side: the key the bisection stopped at.
    CameraAnim a = Corridor(8);
    CameraAnim::Key k = a.SampleByPosition({-5, 0, 0});
    EXPECT_EQ(a.Cursor(), 0);
    ExpectVec(k.eye, {0, 0, 0});
    // A point on a key's plane: that key.
    k = a.SampleByPosition({3, 0, 0});
    EXPECT_NEAR(k.eye.x, 3, 1e-5f);

    CameraAnim one = FromBytes(AnimBytes(10, {kTwo[1]}));
    k = one.SampleByPosition({-4, 2, 1});
    EXPECT_EQ(k.index, 0);
    ExpectVec(k.eye, {10, 0, 0}, 0);
    CameraAnim none;
    ExpectZeroKey(none.SampleByPosition({1, 2, 3}));
    // Loading does not reset the cursor.
    const std::string bytes = AnimBytes(80, {kTwo[0], kTwo[1]});
    ASSERT_TRUE(a.LoadFromBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(a.Cursor(), 3);
}

TEST(CameraAnimPosition, EndPlanesFaceTheNeighbourKey)
{
    const CameraAnim a = Corridor(5);
    D3DXPLANE p;
    ASSERT_TRUE(a.EndPlane({0, 0, 0}, p));
    EXPECT_EQ(p, D3DXPLANE(1, 0, 0, 0));
    ASSERT_TRUE(a.EndPlane({4, 0, 0}, p));
    EXPECT_EQ(p, D3DXPLANE(-1, 0, 0, 4));
    EXPECT_FALSE(a.EndPlane({2, 0, 0}, p));
    EXPECT_FALSE(a.EndPlane({0.0001f, 0, 0}, p));
    const CameraAnim one = FromBytes(AnimBytes(10, {kTwo[0]}));
    EXPECT_FALSE(one.EndPlane({0, 0, 0}, p));
}

TEST(LineTrack, OpenTrackClampsAndPassesThroughItsPoints)
{
    CLineLimitTrack t({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    EXPECT_FALSE(t.IsClosed());
    EXPECT_FLOAT_EQ(t.TotalLength(), 2);
    ASSERT_EQ(t.Lengths().size(), 2u);
    ExpectVec(t.Tangents()[0], {0.5f, 0, 0}, 0);
    ExpectVec(t.Tangents()[1], {1, 0, 0}, 0);
    ExpectVec(t.Tangents()[2], {0.5f, 0, 0}, 0);
    ExpectVec(t.Current(), {0, 0, 0}, 0);
    EXPECT_EQ(t.GetPos(0.5f, false), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(t.GetPos(1, false), D3DXVECTOR3(2, 0, 0));
    // The Hermite value inside a segment: 0.4375 at a quarter.
    ExpectVec(t.GetPos(0.25f, false), {0.4375f, 0, 0}, 1e-6f);
    EXPECT_EQ(t.Param(), 0);
    t.GetPos(1.5f, true);
    EXPECT_EQ(t.Param(), 1);
    ExpectVec(t.Current(), {2, 0, 0}, 0);
    t.GetPos(-0.5f, true);
    EXPECT_EQ(t.Param(), 0);
    ExpectVec(t.Current(), {0, 0, 0}, 0);
    // Advance moves from the current parameter, whatever its flag says.
    ExpectVec(t.Advance(0.5f, false), {1, 0, 0}, 0);
    EXPECT_EQ(t.Param(), 0.5f);
}

TEST(LineTrack, ClosedTrackWraps)
{
    CLineLimitTrack t({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {0, 0, 0}});
    EXPECT_TRUE(t.IsClosed());
    ExpectVec(t.Tangents()[0], {0.5f, 0, -0.5f}, 0);
    ExpectVec(t.Tangents()[4], {0.5f, 0, -0.5f}, 0);
    EXPECT_EQ(t.GetPos(0.25f, false), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(t.GetPos(1.25f, false), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(t.GetPos(-0.75f, false), D3DXVECTOR3(1, 0, 0));
    ExpectVec(t.GetPos(-0.5f, false), {1, 0, 1}, 1e-6f);
    t.Advance(1.25f, true);
    ExpectVec(t.Current(), {1, 0, 0}, 0);
    // Degenerate lists answer their points.
    CLineLimitTrack single({{3, 4, 5}});
    ExpectVec(single.GetPos(0.7f, false), {3, 4, 5}, 0);
    CLineLimitTrack same({{1, 1, 1}, {1, 1, 1}});
    ExpectVec(same.GetPos(0.5f, true), {1, 1, 1}, 0);
}

TEST(LineTrack, FindStepMovesTowardsTheTargetAndStaysAtTheNearestPoint)
{
    CLineLimitTrack t({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    struct Case
    {
        const char* what;
        float u;
        D3DXVECTOR3 target;
        float step;
    } cases[] = {
        {"far ahead", 0, {2, 0, 0}, 0.5f},
        {"on the current point", 0, {0, 0, 0}, 0},
        {"behind the start", 0, {-1, 0, 0}, 0},
        {"nearest already, beside", 0.5f, {1, 0.3f, 0}, 0},
        {"ahead of the middle", 0.5f, {1.6f, 0, 0}, 0.5f},
        {"behind the middle", 0.5f, {0.4f, 0, 0}, -0.5f},
        {"ahead, within a quarter", 0.5f, {1.3f, 0, 0}, 0.25f},
        {"a little ahead", 0.5f, {1.15f, 0, 0}, 0.083333336f},
    };
    for (const Case& c : cases)
    {
        t.GetPos(c.u, true);
        const D3DXVECTOR3 s = t.FindStep(c.target);
        EXPECT_NEAR(s.x, c.step, 1e-6f) << c.what;
        EXPECT_EQ(s.y, 0);
        EXPECT_EQ(s.z, 0);
        EXPECT_EQ(t.Param(), c.u) << c.what;
    }
}

TEST(LineTrack, SideOfTellsTheViewersSide)
{
    CLineLimitTrack t({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    t.GetPos(0.5f, true);
    struct Case
    {
        D3DXVECTOR3 viewer, look;
        float side;
    } cases[] = {
        {{0, 0, -1}, {0, 0, 1}, -1},
        {{2, 0, -1}, {0, 0, 1}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(t.SideOf(c.viewer, c.look), D3DXVECTOR3(c.side, 0, 0));
    EXPECT_EQ(t.Param(), 0.5f);
    EXPECT_EQ(t.Current(), D3DXVECTOR3(1, 0, 0));
}

TEST(IntLerpRamp, RampsOverIntegerTimesAndHoldsAtTheEnds)
{
    IntLerp r;
    r.Set(100, 1, 100, 2);
    EXPECT_EQ(r.T1(), 101);
    struct Case
    {
        int32_t t;
        float v;
    };
    for (Case c : {Case{99, 1}, Case{100, 1}, Case{101, 2}, Case{5000, 2}})
        EXPECT_FLOAT_EQ(r.Value(c.t), c.v) << c.t;
    r.Set(0, 0, 1000, 10);
    for (Case c : {Case{-5, 0}, Case{250, 2.5f}, Case{1000, 10}, Case{INT_MAX, 10}, Case{INT_MIN, 0}})
        EXPECT_FLOAT_EQ(r.Value(c.t), c.v) << c.t;
    // Times far apart do not overflow.
    r.Set(INT_MIN, 0, INT_MAX, 1);
    EXPECT_NEAR(r.Value(0), 0.5f, 1e-6f);
}

TEST(CameraRuleLine, LineAndAnglesAndASharedTrack)
{
    CameraRule r;
    r.SetLine({1, 0, 0}, {4, 0, 4});
    EXPECT_TRUE(r.m_bHasLine);
    EXPECT_FLOAT_EQ(r.m_fDistance, 5);
    ExpectVec(r.m_vViewDir, {0.6f, 0, 0.8f});
    ExpectVec(r.m_vLineStart, {1, 0, 0}, 0);
    ExpectVec(r.m_vLineEnd, {4, 0, 4}, 0);

    ExpectVec(CameraRule::DirectionFromAngles(0, 0, 0), {0, 0, 1});
    ExpectVec(CameraRule::DirectionFromAngles(0, 90, 0), {1, 0, 0});
    ExpectVec(CameraRule::DirectionFromAngles(0, -90, 45), {-1, 0, 0});

    r.createLineTrack({{0, 0, 0}});
    EXPECT_EQ(r.m_pTrack, nullptr);
    std::weak_ptr<CLineLimitTrack> track;
    {
        auto owner = std::make_unique<CameraRule>();
        owner->createLineTrack({{0, 0, 0}, {0, 0, 2}});
        ASSERT_NE(owner->m_pTrack, nullptr);
        track = owner->m_pTrack;
        r = *owner;
        EXPECT_EQ(r.m_pTrack, owner->m_pTrack);
    }
    // The copy keeps it alive; the last one takes it along.
    ASSERT_FALSE(track.expired());
    ExpectVec(r.m_pTrack->GetPos(1, false), {0, 0, 2}, 0);
    r = CameraRule();
    EXPECT_TRUE(track.expired());
}
