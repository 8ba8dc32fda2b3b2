// The projectile tables read from the test client database: the select
// texts built from numbers only, a full MsDefProps row column by column,
// launch poses, hit effects and emitters in result order.
#include <string>

#include "mstables.h"
#include "mstest.h"

namespace
{
using mstest::MsTree;
using namespace VMissile;

class MsTables : public MsTree
{
};

// Each select runs twice, the longer number first, so digits left behind by the earlier text would
// show: 12 written over 345 without a new end would read Id=125.
TEST_F(MsTables, ASelectTextEndsAfterTheNewNumber)
{
    readMsInitPose(345);
    EXPECT_STREQ(lastInitPoseSelect(), "SELECT * FROM MsInitPose WHERE Id=345");
    readMsInitPose(12);
    EXPECT_STREQ(lastInitPoseSelect(), "SELECT * FROM MsInitPose WHERE Id=12");
    readMsInitPose(-7);
    EXPECT_STREQ(lastInitPoseSelect(), "SELECT * FROM MsInitPose WHERE Id=-7");
    MsHitEffectRow e;
    // Only the text counts here, so neither the answers nor the row is looked at. Both numbers
    // shrink, 1234 to 7 and 56 to 1, which covers the end of the first as well as the second.
    readMsHitEffect(1234, 56, e);
    readMsHitEffect(7, 1, e);
    EXPECT_STREQ(lastHitEffectSelect(), "SELECT * FROM MsHitEffect WHERE IdProps=7 AND IdTarget=1");
    // 20 is the start of 20000, so the two texts differ in nothing but where they end.
    readMsDefEmitter(20000);
    readMsDefEmitter(20);
    EXPECT_STREQ(lastEmitterSelect(), "SELECT * FROM MsDefEmitter WHERE IdBody=20");
}

TEST_F(MsTables, AFullPropsRowColumnByColumn)
{
    MsPropsRow r;
    ASSERT_TRUE(readMsDefProps(8, r));
    EXPECT_EQ(r.type, 8);
    EXPECT_EQ(r.className, "") << "64 characters count as empty";
    EXPECT_FLOAT_EQ(r.gravity, -9.5f);
    EXPECT_EQ(r.modelFile, "arrow.k3f");
    EXPECT_EQ(r.shaderFile, "glow.fx");
    EXPECT_EQ(r.lifetimeMs, 1200);
    EXPECT_FLOAT_EQ(r.speed, 22.5f);
    EXPECT_EQ(r.hitBoxText, "1,1,0");
    EXPECT_FLOAT_EQ(r.radius, 0.25f);
    EXPECT_EQ(r.fuseMs, 300);
    EXPECT_EQ(r.subPropsType, 9);
    EXPECT_EQ(r.subPoseId, 4);
    EXPECT_EQ(r.notifyServer, 2);
    EXPECT_EQ(r.dirCtlType, 3);
    EXPECT_EQ(r.maxActivations, 4);
    EXPECT_EQ(r.soundFile, "whizz.ogg");
    EXPECT_FLOAT_EQ(r.soundParam1, 0.5f);
    EXPECT_FLOAT_EQ(r.soundParam2, 1.5f);
    EXPECT_EQ(r.retriggerMs, 250);

    MsPropsRow plain;
    ASSERT_TRUE(readMsDefProps(7, plain));
    EXPECT_EQ(plain.className, "TestMs");
    EXPECT_EQ(plain.soundFile, "");
    EXPECT_FLOAT_EQ(plain.soundParam1, 0) << "read only with a sound file";

    // Starts as a copy of the filled row 8: a reader that cleared the record before finding no row
    // would lose the 1200.
    MsPropsRow kept = r;
    EXPECT_FALSE(readMsDefProps(404, kept));
    EXPECT_EQ(kept.lifetimeMs, 1200) << "a missing row leaves the record as it was";
}

TEST_F(MsTables, LaunchPosesInResultOrder)
{
    const std::vector<MsInitPoseRow> rows = readMsInitPose(4);
    // Fatal on a wrong size, since rows[0] and rows[1] are read below.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].hasPosition && rows[0].hasDirection && rows[0].hasUp);
    EXPECT_FLOAT_EQ(rows[0].position[2], 3);
    EXPECT_FLOAT_EQ(rows[0].direction[2], 1);
    EXPECT_FLOAT_EQ(rows[0].up[1], 1);
    EXPECT_TRUE(rows[1].hasPosition && rows[1].hasDirection);
    EXPECT_FALSE(rows[1].hasUp) << "an empty column 4";
    // Pose 6 lacks a direction and still gives a row, so callers have to look at the has flags; an
    // unknown id gives an empty list instead.
    const std::vector<MsInitPoseRow> half = readMsInitPose(6);
    ASSERT_EQ(half.size(), 1u);
    EXPECT_FALSE(half[0].hasDirection);
    EXPECT_TRUE(readMsInitPose(99).empty());
}

TEST_F(MsTables, HitEffectsAndEmitters)
{
    // 7 appears with two targets and target 1 with two props, so a match on one key alone is not
    // enough. {1, 7} is the first case with its keys swapped and must miss. The first case is
    // found with a delay of -1: the answer, not the delay, tells a miss.
    struct Case
    {
        int32_t props, target;
        bool found;
        int32_t delay, effect;
    } cases[] = {{7, 1, true, -1, 3}, {7, 4, true, 10, -1}, {8, 1, true, 5, 0}, {7, 99, false, 0, 0},
                 {1, 7, false, 0, 0}};
    for (const Case& c : cases)
    {
        // A fresh row for each case, so no value of the case before can pass for this one's.
        MsHitEffectRow e;
        EXPECT_EQ(readMsHitEffect(c.props, c.target, e), c.found) << c.props << "," << c.target;
        // After a miss the fields are not compared; the zeros in the last two cases only fill the
        // table.
        if (c.found)
        {
            EXPECT_EQ(e.removeDelayMs, c.delay);
            EXPECT_EQ(e.effect, c.effect);
        }
    }
    const std::vector<MsEmitterRow> emitters = readMsDefEmitter(20);
    ASSERT_EQ(emitters.size(), 1u);
    EXPECT_EQ(emitters[0].emitterId, 5);
    EXPECT_EQ(emitters[0].bindingName, "hand");
    EXPECT_EQ(emitters[0].poseId, 4);
    EXPECT_EQ(emitters[0].startDelayMs, -1);
    // The sixteen numbers come back as the text itself, not as parsed values, so the comparison is
    // exact down to the commas.
    EXPECT_EQ(emitters[0].localText, "1,0,0,0,0,1,0,0,0,0,1,0,0.5,0,0,1");
    EXPECT_FLOAT_EQ(emitters[0].yawLimitDeg, 30);
    EXPECT_FLOAT_EQ(emitters[0].pitchLimitDeg, 15);
    EXPECT_TRUE(readMsDefEmitter(21).empty());
}
} // namespace
