// The turn by act on the test bodies: the whole wrapped difference at once
// for no time, even steps following the brain clock and one final
// correction otherwise, the act only asked for when it is not playing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aicontext.h"
#include "executor/adjrotbyact.h"
#include "test/testbodies.h"
#include "test/testdata.h"

namespace
{
class AdjRot : public ::testing::Test, public TestBodySet
{
public:
    void SetUp() override
    {
        TestData::Root() = TestData();
        TestData section;
        section.name = "statedef";
        TestData entry;
        entry.attributes = {{"id", "5"}, {"tm", "1000"}};
        section.children.push_back(entry);
        TestData::Root().children.push_back(section);
        PutInto(context);
        context.posMgr = &posMgr;
        context.aiData = &data;
        turn.context = &context;
    }
    // One slice with the clock moved by dt; the turn made in it.
    float Slice(int dt = 20)
    {
        data.clock += dt;
        const float before = phy.IPhy_GetYawTotal();
        turn.RunSlice();
        return phy.IPhy_GetYawTotal() - before;
    }

    void TearDown() override { TestData::Root() = TestData(); }

    AIData2 data;
    AIContext context;
    AdjRotByAct turn;
};

TEST_F(AdjRot, NoTimeTurnsTheWholeWrappedDifferenceAtOnce)
{
    struct Case
    {
        float start, offset, target;
        int ms;
        float turned;
    } cases[] = {
        {0.5f, 0.0f, 1.5f, 0, 1.0f},
        {0.5f, 0.0f, 0.5f, 0, 0.0f},
        {0.5f, 0.25f, 1.5f, -10, 0.75f},                    // the facing offset counts
        {-3.0f, 0.0f, 3.0f, 0, 6.0f - 6.2831854820251465f}, // the short way
    };
    for (const Case& c : cases)
    {
        PhysicsTest body;
        pose.SetPhysics(&body);
        posMgr.SetPhysics(&body);
        body.IPhy_SetAngStep(c.start);
        data.yawOffset = c.offset;
        turn.Set(5, c.target, c.ms);
        turn.RunSlice();
        EXPECT_EQ(turn.status, IAIAction5::kFinished) << c.target;
        EXPECT_NEAR(body.IPhy_GetYawTotal() - c.start, c.turned, 1e-5) << c.target;
        EXPECT_EQ(fsm.GetStateValueA(), -1) << "no act asked for";
        EXPECT_EQ(data.nextActAtOnce, 1);
    }
    EXPECT_NEAR(6.0f - 6.2831854820251465f, -0.283f, 1e-3);
}

TEST_F(AdjRot, EvenStepsThenOneCorrection)
{
    turn.Set(5, 1.0f, 1000);
    std::vector<float> turns;
    for (int i = 0; i < 100 && turn.status != IAIAction5::kFinished; ++i)
    {
        turns.push_back(Slice());
        if (i == 0)
        {
            EXPECT_EQ(fsm.GetStateValueA(), 5) << "the act is asked for";
        }
        // Other parts of the game turn the body a little meanwhile.
        if (i == 20)
            phy.IPhy_SetAngStep(0.01f);
    }
    EXPECT_EQ(turn.status, IAIAction5::kFinished);
    // The first slice only starts the clock; 20 ms later each slice turns
    // 0.02 until more than 1000 ms have passed.
    ASSERT_EQ(turns.size(), 52u);
    EXPECT_EQ(turns[0], 0.0f);
    for (size_t i = 1; i + 1 < turns.size(); ++i)
        EXPECT_NEAR(turns[i], 0.02f, 1e-6) << i;
    EXPECT_NEAR(turns.back(), -0.01f, 1e-4) << "the correction takes back the outside turn";
    EXPECT_NEAR(phy.IPhy_GetModelYaw(), 1.0f, 1e-6);
}

TEST_F(AdjRot, TheRunningActIsNotAskedAgainAndTheClockDrivesTheTurn)
{
    FsmAiInput in;
    in.index = 5;
    fsm.Ai_Input(&in);
    fsm.Tick(100);
    turn.Set(5, -0.5f, 200);
    EXPECT_EQ(Slice(), 0.0f);
    EXPECT_EQ(fsm.ElapsedMs(), 100) << "no new input";
    // Slices without clock movement turn nothing; windDown changes nothing.
    turn.windDown = 1;
    EXPECT_EQ(Slice(0), 0.0f);
    EXPECT_NEAR(Slice(50), -0.125f, 1e-6);
    EXPECT_EQ(Slice(0), 0.0f);
    EXPECT_NEAR(Slice(150), -0.375f, 1e-6);
    EXPECT_EQ(turn.status, IAIAction5::kStarted);
    EXPECT_NEAR(Slice(1), 0.0f, 1e-6) << "past the time: the correction, nothing left";
    EXPECT_EQ(turn.status, IAIAction5::kFinished);
    // A new run uses the stored values again.
    EXPECT_EQ(Slice(), 0.0f);
    EXPECT_EQ(turn.status, IAIAction5::kStarted);
}

TEST_F(AdjRot, AnUnboundBodyFailsAndTurnsNothing)
{
    context.action = nullptr;
    turn.Set(5, 1.0f, 0);
    turn.RunSlice();
    EXPECT_EQ(turn.status, IAIAction5::kFailed);
    EXPECT_EQ(phy.IPhy_GetYawTotal(), 0.0f);
    EXPECT_EQ(data.nextActAtOnce, 0);
}
} // namespace
