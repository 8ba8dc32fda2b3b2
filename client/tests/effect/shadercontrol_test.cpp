// Value tracks on a fake clock: hand-made stages, the table tracks of the
// fixture k_g_clinet.mdb and the stage cache.
#include <gtest/gtest.h>

#include "effect/shadercontrol.h"
#include "effectworld.h"

namespace
{
using effectworld::BoxCatcher;
using effectworld::FakeClock;

constexpr int64_t T = 50000;

// The stage cache lives for the process: each test starts without what
// earlier ones left.
class ShaderControlTest : public testing::Test
{
protected:
    void SetUp() override { ShaderControl::ClearCacheForTest(); }
};

struct Probe
{
    int64_t at;      // milliseconds after the start
    bool holds;      // GetValue's answer
    float value;     // when it holds
    size_t stages;   // stages left afterwards
    int64_t startAt; // the start time afterwards, relative to T
};

struct TrackCase
{
    const char* name;
    std::vector<ShaderStage> stages;
    bool loop;
    std::vector<Probe> probes;
};

TEST_F(ShaderControlTest, TracksPlayTheirStagesOnTheClock)
{
    const TrackCase cases[] = {
        {"one stage fading out",
         {{1.0f, 0.0f, 1000}},
         false,
         {{0, true, 1.0f, 1, 0},
          {250, true, 0.75f, 1, 0},
          {999, true, 0.001f, 1, 0},
          {1000, false, 0, 0, 1000},
          {5000, false, 0, 0, 1000}}},
        {"one stage looping",
         {{1.0f, 0.0f, 1000}},
         true,
         {{250, true, 0.75f, 1, 0}, {1250, true, 0.75f, 1, 1000}, {10500, true, 0.5f, 1, 10000}}},
        {"two stages after a long frame",
         {{0.0f, 1.0f, 100}, {1.0f, 1.0f, 900}},
         false,
         {{50, true, 0.5f, 2, 0}, {500, true, 1.0f, 1, 100}, {1000, false, 0, 0, 1000}}},
        {"two stages passed at once",
         {{0.0f, 1.0f, 100}, {1.0f, 0.0f, 900}},
         false,
         {{550, true, 0.5f, 1, 100}}},
        {"looping stages keep their order",
         {{0.0f, 1.0f, 100}, {1.0f, 0.0f, 100}},
         true,
         {{150, true, 0.5f, 2, 100}, {250, true, 0.5f, 2, 200}}},
        {"a stage of no length is passed over",
         {{5.0f, 5.0f, 0}, {0.0f, 1.0f, 100}},
         true,
         {{50, true, 0.5f, 2, 0}, {150, true, 0.5f, 2, 100}}},
    };
    for (const TrackCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeClock clock(T);
        ShaderControl track;
        for (size_t i = 0; i < c.stages.size(); ++i)
            track.AddStage(int(i) + 1, c.stages[i].fStart, c.stages[i].fEnd, c.stages[i].iDuration);
        track.SetLoop(c.loop);
        track.Start();
        for (const Probe& p : c.probes)
        {
            SCOPED_TRACE(p.at);
            clock.set(T + p.at);
            // The same track read at the frame time the effect users get.
            ShaderControl framed = track;
            float framedValue = -7.0f;
            const bool framedHolds = framed.GetValueAtFrame(unsigned(T + p.at), &framedValue);
            float value = -7.0f;
            EXPECT_EQ(track.GetValue(&value), p.holds);
            if (p.holds)
                EXPECT_NEAR(value, p.value, 1e-5f);
            else
                EXPECT_EQ(value, -7.0f); // untouched
            EXPECT_EQ(track.Stages().size(), p.stages);
            EXPECT_EQ(track.StartTime(), T + p.startAt);
            EXPECT_EQ(framedHolds, p.holds);
            EXPECT_EQ(framedValue, value);
            EXPECT_EQ(framed.Stages().size(), p.stages);
            EXPECT_EQ(framed.StartTime(), T + p.startAt);
        }
    }
}

TEST_F(ShaderControlTest, FrameTimesAreTheClocksLowWordAndNeverBeforeTheStart)
{
    // The clock's low 32 bits wrap 256 ms after the start.
    constexpr int64_t start = 0x1FFFFFF00;
    FakeClock clock(start);
    ShaderControl track;
    track.AddStage(1, 1.0f, 0.0f, 1000);
    track.Start();
    float value = -7.0f;
    ASSERT_TRUE(track.GetValueAtFrame(unsigned(start + 512), &value));
    EXPECT_NEAR(value, 0.488f, 1e-5f);
    // A frame time read just before the track started reads its start.
    ASSERT_TRUE(track.GetValueAtFrame(unsigned(start - 5), &value));
    EXPECT_EQ(value, 1.0f);
    EXPECT_FALSE(track.GetValueAtFrame(unsigned(start + 1000), &value));
    EXPECT_TRUE(track.Stages().empty());
}

TEST_F(ShaderControlTest, ALoopWhereNoStageHoldsGivesUpAfterOnePass)
{
    FakeClock clock(T);
    ShaderControl track;
    track.AddStage(1, 0.1f, 0.2f, 0);
    track.AddStage(2, 0.3f, 0.4f, -5);
    track.AddStage(3, 0.5f, 0.6f, 0);
    track.SetLoop(true);
    track.Start();
    clock.advance(100);
    float value = -1.0f;
    EXPECT_FALSE(track.GetValue(&value));
    EXPECT_EQ(value, -1.0f);
    ASSERT_EQ(track.Stages().size(), 3u);
    EXPECT_EQ(track.Stages()[0].fStart, 0.1f);
    EXPECT_EQ(track.Stages()[1].fStart, 0.3f);
    EXPECT_EQ(track.Stages()[2].fStart, 0.5f);
    EXPECT_FALSE(track.GetValue(&value)); // and again, still returning
}

TEST_F(ShaderControlTest, NotStartedOrEmptyTracksGiveNoValue)
{
    FakeClock clock(T);
    float value = 3.0f;
    ShaderControl empty;
    empty.Start();
    EXPECT_FALSE(empty.GetValue(&value));

    ShaderControl filled;
    filled.AddStage(1, 1.0f, 0.0f, 1000);
    EXPECT_EQ(filled.StartTime(), 0);
    EXPECT_FALSE(filled.GetValue(&value));
    EXPECT_EQ(value, 3.0f);

    // A clock that reads 0 still starts the track.
    clock.set(0);
    filled.Start();
    EXPECT_EQ(filled.StartTime(), 1);
    clock.set(501);
    ASSERT_TRUE(filled.GetValue(&value));
    EXPECT_NEAR(value, 0.5f, 1e-5f);

    filled.SetLoop(true);
    filled.Reset();
    EXPECT_TRUE(filled.Stages().empty());
    EXPECT_EQ(filled.StartTime(), 0);
    EXPECT_FALSE(filled.IsLoop());
}

TEST_F(ShaderControlTest, StageNumbersOutOfTurnAreRefusedWithTheMessage)
{
    BoxCatcher boxes;
    ShaderControl track;
    track.AddStage(2, 0.0f, 1.0f, 100);
    EXPECT_TRUE(track.Stages().empty());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "设置阶段错误,阶段：2");
    EXPECT_EQ(boxes.captions[0], "错误");

    track.AddStage(1, 0.0f, 1.0f, 100);
    track.AddStage(2, 1.0f, 0.0f, 200);
    track.AddStage(4, 1.0f, 0.0f, 200);
    EXPECT_EQ(track.Stages().size(), 2u);
    EXPECT_EQ(boxes.texts.size(), 2u);
    // Number 1 always starts afresh.
    track.AddStage(1, 0.5f, 0.25f, 50);
    ASSERT_EQ(track.Stages().size(), 1u);
    EXPECT_EQ(track.Stages()[0].fStart, 0.5f);
    EXPECT_NEAR(track.Stages()[0].fRate, -0.005f, 1e-7f);
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST_F(ShaderControlTest, CopiesTakeStagesStartAndLoop)
{
    FakeClock clock(T);
    ShaderControl a;
    a.AddStage(1, 1.0f, 0.0f, 1000);
    a.SetLoop(true);
    a.Start();
    ShaderControl b;
    b.AddStage(1, 0.0f, 0.0f, 5);
    b = a;
    EXPECT_EQ(b.Stages().size(), 1u);
    EXPECT_EQ(b.StartTime(), T);
    EXPECT_TRUE(b.IsLoop());
    // The sub-effects reset a track by assigning a fresh one.
    b = ShaderControl();
    EXPECT_TRUE(b.Stages().empty());
    EXPECT_EQ(b.StartTime(), 0);
    EXPECT_FALSE(b.IsLoop());
}

TEST_F(ShaderControlTest, TableTracksAreReadOnceAndChecked)
{
    effectworld::world();
    FakeClock clock(T);
    BoxCatcher boxes;

    // Track 2: two stages 0 -> 1 over 100 ms, 1 -> 1 over 900 ms.
    ShaderControl track;
    const int before = ShaderControl::SelectCount();
    ASSERT_TRUE(track.Init(2));
    EXPECT_EQ(ShaderControl::SelectCount(), before + 1);
    ASSERT_EQ(track.Stages().size(), 2u);
    EXPECT_EQ(track.StartTime(), 0);
    track.Start();
    float value = 0;
    clock.set(T + 50);
    ASSERT_TRUE(track.GetValue(&value));
    EXPECT_NEAR(value, 0.5f, 1e-5f);

    // -1 leaves the running track running.
    EXPECT_FALSE(track.Init(-1));
    EXPECT_EQ(track.StartTime(), T);
    clock.set(T + 500);
    ASSERT_TRUE(track.GetValue(&value));
    EXPECT_NEAR(value, 1.0f, 1e-5f);

    // The second read of an id comes from the cache, even when the table
    // changed in between; the loop flag survives Init, the start does not.
    ShaderControl other;
    ASSERT_TRUE(other.Init(4));
    const int afterFirst = ShaderControl::SelectCount();
    const auto setStart6 = [](float start)
    {
        const int32_t key = 6;
        TBDATA::CDBRow row(effectworld::kClientDb, "shadercontrol", 0, &key, 0);
        ASSERT_TRUE(row.IsValid());
        ASSERT_TRUE(row.SetFloat(3, start));
    };
    setStart6(0.9f);
    other.SetLoop(true);
    other.Start();
    ASSERT_TRUE(other.Init(4));
    EXPECT_EQ(ShaderControl::SelectCount(), afterFirst);
    EXPECT_EQ(other.StartTime(), 0);
    EXPECT_TRUE(other.IsLoop());
    ASSERT_EQ(other.Stages().size(), 1u);
    EXPECT_EQ(other.Stages()[0].fStart, 0.25f);
    EXPECT_EQ(other.Stages()[0].fEnd, 0.5f);
    EXPECT_EQ(other.Stages()[0].iDuration, 400);
    // The row back as the fixture has it, for whatever reads it next.
    setStart6(0.25f);
    EXPECT_TRUE(boxes.texts.empty());

    // Track 3 numbers its stages 1, 3: the message, false, an empty track and
    // nothing cached, so the next call asks the database again.
    ShaderControl bad;
    bad.AddStage(1, 0.0f, 1.0f, 10);
    const int beforeBad = ShaderControl::SelectCount();
    EXPECT_FALSE(bad.Init(3));
    EXPECT_TRUE(bad.Stages().empty());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "effect shadercontrol阶段数校对出现错误 id 3");
    EXPECT_EQ(boxes.captions[0], "错误");
    EXPECT_FALSE(bad.Init(3));
    EXPECT_EQ(ShaderControl::SelectCount(), beforeBad + 2);

    // An id without rows: false, empty, not started, not cached.
    ShaderControl none;
    none.AddStage(1, 0.0f, 1.0f, 10);
    none.Start();
    EXPECT_FALSE(none.Init(77));
    EXPECT_TRUE(none.Stages().empty());
    EXPECT_EQ(none.StartTime(), 0);
    EXPECT_FALSE(none.Init(77));
    EXPECT_EQ(ShaderControl::SelectCount(), beforeBad + 4);
}
} // namespace
