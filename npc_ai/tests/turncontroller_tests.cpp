// The turn controller with a recording sender in place of the brain: new
// rates and targets stored and sent only with an owner, the turn per
// update held to the rate, the long way round for an unwrapped difference,
// and the agent's rate falling to 0 without renewal.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aiturncontroller.h"
#include "test/testbodies.h"

namespace
{
// One message as the controller sent it: its name and the raw bytes, decoded later by RateOf or
// TargetOf.
struct Sent
{
    std::string name;
    std::vector<unsigned char> payload;
};

struct Recorder
{
    std::vector<Sent> sent;
    // The returned function holds a pointer to this recorder, so the recorder must stay in place
    // and outlive the controller's use of it. The tests declare it before the controller for that
    // reason.
    AITurnController::Sender Sender()
    {
        return [this](const char* name, const void* payload, int length)
        {
            const auto* p = static_cast<const unsigned char*>(payload);
            // The bytes are copied, so the record can still be read after the controller's own
            // buffer is gone.
            sent.push_back({name, std::vector<unsigned char>(p, p + length)});
        };
    }
};

// Reads the payload of "airotr": two bytes, a signed count of tenths. Copying the bytes avoids
// reading an int16_t through a pointer that may not be aligned for it.
int16_t RateOf(const Sent& s)
{
    int16_t v = 0;
    EXPECT_EQ(s.payload.size(), 2u);
    std::memcpy(&v, s.payload.data(), 2);
    return v;
}

float TargetOf(const Sent& s)
{
    float v = 0;
    EXPECT_EQ(s.payload.size(), 4u);
    std::memcpy(&v, s.payload.data(), 4);
    return v;
}

TEST(TurnController, RatesInTenthsSentWhenTheyChange)
{
    Recorder rec;
    AITurnController c;
    c.owner = rec.Sender();
    c.tickCount = 5;
    // 1.25 is 12.5 tenths, and the fraction is dropped, not rounded up: 12 is stored, and GetRate
    // gives 1.2 back. The count of 5 set above shows that the call restarts it.
    c.SetRate(1.25f);
    EXPECT_EQ(c.rate, 12);
    EXPECT_FLOAT_EQ(c.GetRate(), 1.2f);
    EXPECT_EQ(c.tickCount, 0);
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0].name, "airotr");
    EXPECT_EQ(RateOf(rec.sent[0]), 12);

    // The same tenths: nothing sent, the count restarts all the same.
    c.tickCount = 1;
    c.SetRate(1.26f);
    EXPECT_EQ(c.tickCount, 0);
    EXPECT_EQ(rec.sent.size(), 1u);

    // Fractions are cut towards zero, so -0.5 tenths becomes 0 and -12.9 becomes -12, while huge
    // values stop at the limits of int16_t. Each case differs from the rate before it, so each one
    // sends and the last record belongs to it.
    struct Case
    {
        float r;
        int16_t tenths;
    } cases[] = {{-0.05f, 0}, {-1.29f, -12}, {1e9f, 32767}, {-1e9f, -32768}, {0.99f, 9}};
    for (const Case& k : cases)
    {
        c.SetRate(k.r);
        EXPECT_EQ(c.rate, k.tenths) << k.r;
        EXPECT_EQ(RateOf(rec.sent.back()), k.tenths) << k.r;
    }
}

// The difference must be greater than 0.04, in either direction. The exact case starts from 0 so
// that no rounding of a subtraction can push it over the edge.
TEST(TurnController, TargetsMoreThanTheThresholdAway)
{
    Recorder rec;
    AITurnController c;
    c.owner = rec.Sender();
    struct Case
    {
        float from, to;
        bool taken;
    } cases[] = {
        {0.97f, 1.00f, false}, // 0.03
        {0.95f, 1.00f, true},  // 0.05
        {0.0f, 0.04f, false},  // exactly the threshold
        {0.0f, -0.05f, true},
    };
    for (const Case& k : cases)
    {
        // Set directly, not through SetTarget, so the starting value itself is neither filtered
        // nor sent.
        c.target = k.from;
        rec.sent.clear();
        c.SetTarget(k.to);
        EXPECT_FLOAT_EQ(c.GetTarget(), k.taken ? k.to : k.from) << k.from << " " << k.to;
        ASSERT_EQ(rec.sent.size(), k.taken ? 1u : 0u) << k.from << " " << k.to;
        if (k.taken)
        {
            EXPECT_EQ(rec.sent[0].name, "airott");
            EXPECT_FLOAT_EQ(TargetOf(rec.sent[0]), k.to);
        }
    }
}

TEST(TurnController, TurnsAtMostTheRateShare)
{
    struct Case
    {
        const char* what;
        int16_t rate;
        float target, facing;
        int dt;
        float turned;
    } cases[] = {
        {"held to the rate", 10, 1.0f, 0.0f, 20, 0.02f},
        {"rest turned exactly", 10, 0.015f, 0.0f, 20, 0.015f},
        {"the other way", 10, -1.0f, 0.0f, 20, -0.02f},
        {"long way round", 10, 3.1f, -3.1f, 20, 0.02f},
        {"no time", 10, 1.0f, 0.0f, 0, 0.0f},
        {"negative time", 10, 1.0f, 0.0f, -20, 0.0f},
        {"rate 0", 0, 1.0f, 0.0f, 20, 0.0f},
        {"received negative rate", -10, 1.0f, 0.0f, 20, 0.02f},
        {"on target", 10, 0.5f, 0.5f, 20, 0.0f},
    };
    for (const Case& k : cases)
    {
        // A fresh body for each case, so that its yaw total is this one turn.
        PhysicsTest body;
        AITurnController c;
        c.physics = &body;
        c.rate = k.rate;
        c.target = k.target;
        c.Update(k.dt, k.facing, false);
        EXPECT_FLOAT_EQ(body.IPhy_GetYawTotal(), k.turned) << k.what;
        EXPECT_EQ(c.tickCount, 0) << k.what;
    }
    // Without a body nothing is turned and nothing breaks.
    AITurnController lone;
    lone.rate = 10;
    lone.target = 1.0f;
    lone.Update(20, 0.0f, false);
}

TEST(TurnController, TheAgentsRateFallsWithoutRenewal)
{
    Recorder rec;
    PhysicsTest body;
    AITurnController c;
    c.owner = rec.Sender();
    c.physics = &body;
    c.SetRate(1.0f);
    c.SetTarget(2.0f);
    rec.sent.clear();
    c.Update(20, 0.0f, true);
    EXPECT_EQ(c.rate, 10);
    EXPECT_TRUE(rec.sent.empty());
    // The second counted update without a new SetRate still turns its 0.02, giving 0.04 in total,
    // and then drops the rate to 0 and sends that.
    c.Update(20, 0.02f, true);
    EXPECT_EQ(c.rate, 0);
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0].name, "airotr");
    EXPECT_EQ(RateOf(rec.sent[0]), 0);
    EXPECT_NEAR(body.IPhy_GetYawTotal(), 0.04f, 1e-6);
    c.Update(20, 0.04f, true);
    EXPECT_NEAR(body.IPhy_GetYawTotal(), 0.04f, 1e-6) << "stopped";

    // Renewed every update, the turn goes on; uncounted updates never stop it.
    c.SetRate(1.0f);
    // Each SetRate restarts the count even though 1.0 is no change, so the second unrenewed update
    // is not reached.
    for (int i = 0; i < 5; ++i)
    {
        c.Update(20, 0.0f, true);
        c.SetRate(1.0f);
    }
    EXPECT_EQ(c.rate, 10);
    for (int i = 0; i < 5; ++i)
        c.Update(20, 0.0f, false);
    EXPECT_EQ(c.rate, 10);
}

TEST(TurnController, WithoutAnOwnerNothingChangesOrIsSent)
{
    PhysicsTest body;
    AITurnController c;
    c.physics = &body;
    c.tickCount = 3;
    // The count restarts even without an owner, but the rate stays 0. The update below therefore
    // turns nothing, though the target 0 is 1.0 away from the facing of -1.
    c.SetRate(1.25f);
    EXPECT_EQ(c.rate, 0);
    EXPECT_EQ(c.tickCount, 0);
    c.SetTarget(1.0f);
    EXPECT_EQ(c.target, 0.0f);
    c.Update(20, -1.0f, true);
    EXPECT_EQ(body.IPhy_GetYawTotal(), 0.0f);

    // Unbound again (the brain let go): the last values stay, nothing sent.
    Recorder rec;
    c.owner = rec.Sender();
    c.SetRate(1.0f);
    c.owner = nullptr;
    c.SetRate(2.0f);
    c.SetTarget(1.0f);
    EXPECT_EQ(c.rate, 10);
    EXPECT_EQ(c.target, 0.0f);
    EXPECT_EQ(rec.sent.size(), 1u);
}
} // namespace
