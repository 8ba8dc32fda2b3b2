// The angle, vector and timing helpers the brain and its steps share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aimath.h"
#include "iobjposemgr.h"

namespace
{
constexpr float kPi = 3.14159274f;
// Both constants are written to single precision, and this one is half of kPi, so the expected
// sums below stay in the same precision as the results.
constexpr float kHalfPi = 1.57079637f;

TEST(AIAngles, YawToPosMeasuresTheGroundAngleFromXTowardsZ)
{
    // The want column is the arc tangent of the z and x differences with their signs. From (1, 0,
    // 1) to the origin both are -1, which gives minus three quarters of pi. Equal x and z give 0,
    // and so does a coordinate that is not a number.
    struct Case
    {
        AIPoint from, to;
        float want;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 1}, kHalfPi},      {{0, 0, 0}, {-1, 0, 0}, kPi},   {{0, 0, 0}, {1, 0, 0}, 0.0f},
        {{2, 5, 3}, {2, -7, 3}, 0.0f}, // one vertical line: y takes no part
        {{1, 0, 1}, {0, 0, 0}, -2.35619450f}, {{0, 0, 0}, {NAN, 0, 0}, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(YawToPos(c.from, c.to), c.want) << c.to.x << "," << c.to.z;
    // The yaw that faces (1, 0, 0) from the origin.
    EXPECT_FLOAT_EQ(NormalizeAngle(-YawToPos({0, 0, 0}, {1, 0, 0}) - kHalfPi), -kHalfPi);
}

TEST(AIAngles, NormalizeAngleWrapsIntoOneTurnKeepingBothEnds)
{
    // Whole turns are added or taken away: -7 plus one turn is about -0.717, and -20 plus three
    // turns is about -1.150. Both pi and -pi are already in range and stay as they are, so the
    // same direction can come back with either sign.
    struct Case
    {
        float in, want;
    } cases[] = {
        {kPi, kPi},      {-kPi, -kPi}, {3 * kPi / 2, -kHalfPi}, {-7.0f, -0.716814697f},
        {2 * kPi, 0.0f}, {0.5f, 0.5f}, {5 * kPi / 2, kHalfPi},  {-20.0f, -1.15044408f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(NormalizeAngle(c.in), c.want, 2e-6f) << c.in;
    // Values that are not finite come back unchanged, and NaN needs isnan because it is not equal
    // to itself.
    EXPECT_TRUE(std::isnan(NormalizeAngle(NAN)));
    EXPECT_EQ(NormalizeAngle(INFINITY), INFINITY);
    EXPECT_EQ(NormalizeAngle(-INFINITY), -INFINITY);
    const float far = NormalizeAngle(1e12f); // beyond the 32-bit turn count
    // At this size neighbouring floats lie far more than a turn apart, so the exact angle has no
    // meaning and just the range is checked.
    EXPECT_LE(std::fabs(far), kPi);
}

// A pose that answers a fixed yaw; nothing else of it is used.
class YawPose final : public IObjPoseMgr
{
public:
    explicit YawPose(float yaw) : m_yaw(yaw) {}
    uint8_t SetUserFlag(uint8_t) override { return 0; }
    bool IsLocalStale() override { return false; }
    void SetYPR(const D3DXVECTOR3&) override {}
    // The yaw sits in y between two other non-zero angles, so a reader that took the wrong
    // component would give a wrong facing.
    D3DXVECTOR3* GetYPR(D3DXVECTOR3* out) override
    {
        *out = D3DXVECTOR3(0.3f, m_yaw, -0.2f);
        return out;
    }
    bool SetQuat(const D3DXQUATERNION&) override { return false; }
    D3DXQUATERNION* GetQuat(D3DXQUATERNION* out) override { return out; }
    void SetPos(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetPos(D3DXVECTOR3* out) override { return out; }
    void SetScale(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetScale(D3DXVECTOR3* out) override { return out; }
    void SetReservedA(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedA(D3DXVECTOR3* out) override { return out; }
    void SetReservedB(const D3DXVECTOR3&) override {}
    D3DXVECTOR3* GetReservedB(D3DXVECTOR3* out) override { return out; }
    bool SetLocalMatrix(const D3DXMATRIX&) override { return false; }
    D3DXMATRIX* GetLocalMatrix(D3DXMATRIX* out) override { return out; }
    void SetWorldMatrix(const D3DXMATRIX&) override {}
    D3DXMATRIX* GetWorldMatrix(D3DXMATRIX* out) override { return out; }
    void Attach(IObjPoseMgr*, IBeRefObject*, const char*, const D3DXMATRIX&) override {}
    IObjPoseMgr* GetParent(uint32_t, uint32_t) override { return nullptr; }
    int FindBone(const char*) override { return -1; }
    int SetBoneCtrl(int, int, int) override { return 0; }
    int GetBoneCtrl(int) override { return 0; }
    void SetBonePos(int, float, float, float) override {}
    void SetBoneRot(int, float, float, float) override {}
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int, int) override { return out; }
    void ReservedC(uint32_t, uint32_t) override {}
    bool GetBoneMatrixAt(int, int, D3DXMATRIX*) override { return false; }
    void GetActionMatrices(uint32_t, std::vector<K3Matrix4>&) override {}
    void GetActionMatricesFrom(uint32_t, std::vector<K3Matrix4>&, const K3Matrix4&) override {}
    int GetAnimPosition() override { return 0; }
    float GetTimeScale() override { return 1.0f; }
    void ReservedD(uint32_t, uint32_t) override {}
    void ApplyToModel(uint32_t) override {}

private:
    float m_yaw;
};

TEST(AIContextRecord, FacingIsTheBodysYawPlusTheBrainsOffsetAndTheClockIsStored)
{
    // The pose and the brain's data are bound one after the other, so each check shows what one
    // part adds: nothing gives 0, the pose alone 1.25, and with the offset 1.25 - 0.5 = 0.75.
    YawPose pose(1.25f);
    AIData2 data;
    AIContext context;
    EXPECT_FLOAT_EQ(FacingYaw(context), 0.0f) << "nothing bound";
    context.poseMgr = &pose;
    EXPECT_FLOAT_EQ(FacingYaw(context), 1.25f);
    context.aiData = &data;
    data.yawOffset = -0.5f;
    EXPECT_FLOAT_EQ(FacingYaw(context), 0.75f);

    // A clock with its top bit set must be stored unchanged, as it would not be if it passed
    // through a signed or floating value.
    AIContext::SetClock(context, 0xfffffff0u);
    EXPECT_EQ(data.clock, 0xfffffff0u);
    AIContext unbound;
    AIContext::SetClock(unbound, 7); // no data: nothing to store, no fault
}

TEST(AISystemState, FieldsAreNibblesThenSingleFlags)
{
    // Nibble i holds i (0..11); bits 48 and 63 set, 49..62 clear.
    uint64_t state = 0;
    // Twelve nibbles fill bits 0 to 47. Field 12 is then bit 48 and field 27 is bit 63, one bit
    // per field; 28 and -1 name no field and give -1.
    for (int i = 0; i < 12; ++i)
        state |= uint64_t(i) << (4 * i);
    state |= uint64_t(1) << 48;
    state |= uint64_t(1) << 63;
    struct Case
    {
        int index;
        int32_t want;
    } cases[] = {{0, 0}, {5, 5}, {11, 11}, {12, 1}, {13, 0}, {27, 1}, {28, -1}, {-1, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(SysStateField(state, c.index), c.want) << c.index;
    // A full nibble must read as 15 and not as a negative number, which would be confused with the
    // -1 for a bad index.
    EXPECT_EQ(SysStateField(uint64_t(0xf) << 44, 11), 15) << "bits 44 to 47";

    // Both bit positions are inclusive: 4 to 11 takes eight bits, 0xef here. A range that starts
    // below 0 or ends past 63 gives all ones, which a full 32-bit field can also hold, so the
    // result alone does not tell them apart.
    EXPECT_EQ(ExtractBits(0xffffffffffffffffull, 0, 63), 0xffffffffu) << "cut to 32 bits";
    EXPECT_EQ(ExtractBits(0x123456789abcdef0ull, 32, 63), 0x12345678u);
    EXPECT_EQ(ExtractBits(0x123456789abcdef0ull, 4, 11), 0xefu);
    EXPECT_EQ(ExtractBits(1, -1, 3), 0xffffffffu);
    EXPECT_EQ(ExtractBits(1, 0, 64), 0xffffffffu);
}

TEST(AIClocks, DeltaClockStartsAtZeroAndGoesBackSigned)
{
    DeltaClock clock;
    EXPECT_EQ(clock.Elapsed(1000), 0);
    EXPECT_EQ(clock.Elapsed(1250), 250);
    // Going back still moves the stored time: the next difference is counted from 1245 and not
    // from 1250.
    EXPECT_EQ(clock.Elapsed(1245), -5);
    EXPECT_EQ(clock.Elapsed(4), int32_t(4u - 1245u)) << "wraps as 32-bit";
    DeltaClock wrap;
    // The value is 5 below the wrap, so a reading of 5 is 10 later in unsigned arithmetic.
    wrap.Elapsed(0xfffffffbu);
    EXPECT_EQ(wrap.Elapsed(5), 10) << "across the 32-bit wrap";
}

TEST(AIClocks, VelocitySamplerWaitsForMoreThanItsInterval)
{
    VelocitySampler sampler;
    sampler.SetInterval(100);
    // The 9s show that a call returning false still writes the output, here with the stored
    // velocity of zero.
    AIPoint v{9, 9, 9};
    EXPECT_FALSE(sampler.Sample({1, 2, 3}, 1000, v));
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FALSE(sampler.Sample({5, 2, 3}, 1050, v));
    EXPECT_FALSE(sampler.Sample({5, 2, 3}, 1100, v)) << "exactly the interval is not enough";
    // The early calls did not move the base, which is still (1, 2, 3) at 1000. The x and z
    // differences of 101 and -101 over 101 ms therefore give 1 and -1 per millisecond.
    ASSERT_TRUE(sampler.Sample({102, 2, -98}, 1101, v));
    EXPECT_FLOAT_EQ(v.x, 101.0f / 101.0f);
    EXPECT_FLOAT_EQ(v.y, 0.0f);
    EXPECT_FLOAT_EQ(v.z, -101.0f / 101.0f);
    AIPoint kept;
    EXPECT_FALSE(sampler.Sample({0, 0, 0}, 1150, kept));
    EXPECT_FLOAT_EQ(kept.x, 1.0f) << "the stored velocity comes back";

    VelocitySampler zero;
    zero.SetInterval(100);
    EXPECT_FALSE(zero.Sample({1, 0, 0}, 0, v));
    // A stored clock of 0 stands for no sample yet, so the reading at 500 becomes the base and the
    // one at 700 is measured from it: 10 units in 200 ms.
    EXPECT_FALSE(zero.Sample({50, 0, 0}, 500, v)) << "a clock of 0 took no sample";
    EXPECT_TRUE(zero.Sample({60, 0, 0}, 700, v));
    EXPECT_FLOAT_EQ(v.x, 10.0f / 200.0f);

    VelocitySampler lowest;
    lowest.SetInterval(-3); // counts as 1
    // With the interval taken as 1, a reading 1 ms later is not enough and 2 ms is.
    lowest.Sample({0, 0, 0}, 10, v);
    EXPECT_FALSE(lowest.Sample({1, 0, 0}, 11, v));
    EXPECT_TRUE(lowest.Sample({2, 0, 0}, 12, v));
}

TEST(AIHits, HitStatWindowSumsTheHitsInsideItsWindow)
{
    HitStatWindow hits;
    EXPECT_EQ(hits.GetWindow(), 1000);
    // Each elapsed value is the time since the hit before. The hits fall at 0, 400, 800 and 1200;
    // at the last one the 1000 ms window reaches back to 200, so the first drops out and the sum
    // stays 3.
    struct Step
    {
        int32_t elapsed, sum;
    } steps[] = {{0, 1}, {400, 2}, {400, 3}, {400, 3}};
    for (const Step& s : steps)
    {
        hits.AddSample(1, s.elapsed);
        EXPECT_EQ(hits.GetSum(), s.sum) << s.elapsed;
    }
    EXPECT_EQ(hits.GetRate(), 0) << "3 / 1000 truncates";

    HitStatWindow narrowed;
    narrowed.AddSample(1, 0);
    narrowed.AddSample(1, 400);
    narrowed.AddSample(1, 400);
    // Narrowing drops old hits at once, without waiting for the next one: the newest is at 800,
    // the cutoff at 500, so the hits at 0 and 400 go.
    narrowed.SetWindow(300);
    EXPECT_EQ(narrowed.GetSum(), 1) << "only the newest hit is newer than the cutoff";
    EXPECT_EQ(narrowed.SampleCount(), 1u);
    narrowed.AddSample(1, 200);
    EXPECT_EQ(narrowed.GetSum(), 2) << "the kept hit was moved to offset 0";

    HitStatWindow idle;
    idle.AddSample(4, 0);
    idle.AddSample(1, 5000);
    EXPECT_EQ(idle.GetSum(), 1) << "a late hit drops every older one";

    HitStatWindow zero;
    // The window divides the sum in GetRate, so values below 1 are raised to 1; a sum of 3 then
    // gives a rate of 3.
    zero.SetWindow(0);
    EXPECT_EQ(zero.GetWindow(), 1);
    zero.AddSample(3, 0);
    EXPECT_EQ(zero.GetRate(), 3);
    zero.SetWindow(-50);
    EXPECT_EQ(zero.GetWindow(), 1);
}

TEST(AIEvents, EventCooldownTableRulesByKeyAndInterval)
{
    EventCooldownTable table;
    // With both last fields 0 the key has no rule, so it fires every time and takes no room in the
    // table.
    const EventCooldownKey free{1, 7, 0, 0};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(table.CanFire(free, 0, 100 + i));
    EXPECT_EQ(table.Size(), 0u) << "never stored";

    const EventCooldownKey once{1, 7, 5, 0};
    EXPECT_TRUE(table.CanFire(once, 0, 100));
    EXPECT_FALSE(table.CanFire(once, 0, 100000));
    EXPECT_FALSE(table.CanFire(once, 5000, 900000)) << "stays fired once";

    const EventCooldownKey timed{2, 7, 0, 1};
    // A firing stores its time and its own interval, and the next call is judged by those. At 2000
    // the stored 3000 still holds although 100 is passed; the firing at 4001 stores 100, which
    // 4050 misses and 4102 passes.
    EXPECT_TRUE(table.CanFire(timed, 3000, 1000));
    EXPECT_FALSE(table.CanFire(timed, 100, 2000)) << "the interval of the last firing counts";
    EXPECT_FALSE(table.CanFire(timed, 3000, 4000)) << "3000 ms is not more than 3000";
    EXPECT_TRUE(table.CanFire(timed, 100, 4001));
    EXPECT_FALSE(table.CanFire(timed, 100, 4050));
    EXPECT_TRUE(table.CanFire(timed, 100, 4102)) << "now the interval is 100";

    const EventCooldownKey other{2, 7, 0, 2};
    EXPECT_TRUE(table.CanFire(other, 3000, 7103)) << "keys differ by c3";
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_TRUE((EventCooldownKey{-1, 9, 9, 9} < EventCooldownKey{0, 0, 0, 0})) << "signed, c0 first";
}

TEST(AIFlags, ChangeFlagReportsOnlyChanges)
{
    // A new flag holds 0, so assigning 0 first is no change, while going back to 0 after 3 is one.
    ChangeFlag flag;
    EXPECT_FALSE(flag.Assign(0));
    EXPECT_TRUE(flag.Assign(3));
    EXPECT_FALSE(flag.Assign(3));
    EXPECT_EQ(flag.Get(), 3);
    EXPECT_TRUE(flag.Assign(0));
}
} // namespace
