// The action sequence recorder over a test body: what Start, Record, Stop
// and Save do with its position, heading and action, and the file it
// writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "behavior/actseqrec.h"
#include "fsminterface.h"
#include "physbody.h"

namespace
{
namespace fs = std::filesystem;

// A body whose position and heading the test sets; every other slot is
// inert.
class TestPhysics : public IPhysics4Game
{
public:
    D3DXVECTOR3 pos{0, 0, 0};
    float yaw = 0.0f;

    // The position is copied into the caller's buffer, so moving pos later does not alter a sample
    // already taken.
    D3DXVECTOR3* IPhy_GetPos(D3DXVECTOR3* out) override
    {
        *out = pos;
        return out;
    }
    // Handed over as set, without wrapping, so a test can pass a full turn.
    float IPhy_GetYawTotal() override { return yaw; }

    void IPhy_SetStep(const D3DXVECTOR3&) override {}
    void IPhy_SetAngStep(float) override {}
    void IPhy_SetPos(const D3DXVECTOR3&) override {}
    void IPhy_SetDir(float) override {}
    int IPhy_Reserved8() override { return 0; }
    void IPhy_SetVel(const D3DXVECTOR3&) override {}
    void IPhy_SetFallSpeed(float) override {}
    void IPhy_SetG(float) override {}
    float IPhy_GetG() override { return 0; }
    void IPhy_SwitchGrCtrl(bool) override {}
    float IPhy_Reserved14() override { return 0; }
    void IPhy_SetNearGndH(float) override {}
    void IPhy_SetRad(float) override {}
    float IPhy_GetRad() override { return 0; }
    D3DXVECTOR3* IPhy_GetVel(D3DXVECTOR3* out) override { return out; }
    const D3DXVECTOR3* IPhy_GetFallVel() override { return &pos; }
    float IPhy_GetModelYaw() override { return 99.0f; } // not the heading the recorder reads
    void IPhy_SwitchCollision(bool) override {}
    void IPhy_SetIMass(float) override {}
    void IPhy_SetCollisionFlag(bool) override {}
    int IPhy_GetGroupId() override { return 0; }
    void IPhy_SetOffset(const D3DXVECTOR3&) override {}
    void IPhy_SetGbPose(const D3DXMATRIX&) override {}
    D3DXMATRIX* IPhy_GetGbPose(D3DXMATRIX* out) override { return out; }
    void IPhy_SetCtrPose(const D3DXMATRIX&) override {}
    const D3DXMATRIX* IPhy_GetCtrPose() override { return nullptr; }
    D3DXVECTOR3* IPhy_GetCtrPos(D3DXVECTOR3* out) override { return out; }
    void IPhy_Scale(const D3DXVECTOR3&) override {}
    void IPhy_UpdateCbvPose(uint32_t, const D3DXMATRIX*) override {}
    void IPhy_RemoveCbv(uint32_t) override {}
    void IPhy_SetMovFlag(bool) override {}
};

// A state machine playing the action the test sets.
class TestFsm : public FsmInterface
{
public:
    int act = 0;
    int GetStateValueA() override { return act; }
    void SyncPosIp(float, float, float) override {}
    void SyncPosEx(const float*, float, float, float) override {}
    void SendAIEvent(const char*) override {}
    void ClearPosUpOff() override {}
    void ClearPosPlanOff() override {}
    int IFSM_GetNexAct(int) override { return 0; }
    void SetStateParamF(float) override {}
    void Reserved28() override {}
    void Reserved29() override {}
    void SetStateValueD(uint8_t) override {}
};

// The recorder is bound to body and fsm once, in SetUp. Tests then change pos, yaw or act between
// calls, pass the clock in as a plain number, and look at the moves, turns and actions lists or at
// the saved text.
class Recorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the name must be a writable array and not a
        // literal.
        char name[] = "/tmp/npcdata_actrecXXXXXX";
        folder = mkdtemp(name);
        rec.Bind(&body, &fsm);
    }
    void TearDown() override { fs::remove_all(folder); }
    std::string Saved()
    {
        const fs::path file = folder / "rec.txt";
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
        // void.
        EXPECT_TRUE(rec.Save(file.string().c_str()));
        // Binary mode keeps the line ends as written, for an exact comparison.
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    fs::path folder;
    // The recorder works on these two objects through pointers. They are declared before rec and
    // so are destroyed after it.
    TestPhysics body;
    TestFsm fsm;
    ActSeqRec rec;
};

TEST_F(Recorder, SavingRightAfterStartGivesTheEightLines)
{
    body.pos = D3DXVECTOR3(10, 2, -4);
    body.yaw = 1.0f;
    fsm.act = 42;
    ASSERT_TRUE(rec.Start(1000));
    // Start takes the first sample itself, at time 0. Position and heading are stored relative to
    // the start, so 10, 2, -4 and yaw 1 all come out as zero, while the action id 42 is written as
    // it is.
    EXPECT_EQ(Saved(), "[plan]\n0:0.000000,0.000000;\n[up]\n0:0.000000;\n[roty]\n0:0.000000\n[act]\n0:42\n");
}

TEST_F(Recorder, StandingStillAddsNothingAndAnActionChangeIsRecorded)
{
    body.pos = D3DXVECTOR3(5, 0, 5);
    fsm.act = 3;
    ASSERT_TRUE(rec.Start(1000));
    for (int64_t t = 1010; t < 1100; t += 10)
        EXPECT_TRUE(rec.Record(t));
    EXPECT_EQ(rec.moves.size(), 1u);
    EXPECT_EQ(rec.turns.size(), 1u);
    EXPECT_EQ(rec.actions.size(), 1u);
    fsm.act = 8;
    rec.Record(1200);
    // The act is still 8, so this call adds nothing. The change was stored by the call before, at
    // 1200 - 1000 = 200.
    rec.Record(1300);
    ASSERT_EQ(rec.actions.size(), 2u);
    EXPECT_EQ(rec.actions[1].time, 200);
    EXPECT_EQ(rec.actions[1].actId, 8);
    EXPECT_EQ(rec.moves.size(), 1u);
}

TEST_F(Recorder, MovesAndTurnsAreSampledPastOneHundredth)
{
    ASSERT_TRUE(rec.Start(500));
    body.pos.x += 0.006f;
    rec.Record(516);
    EXPECT_EQ(rec.moves.size(), 1u) << "0.006 from the last sample";
    // The distance is measured from the last stored sample, not from the last call. Two steps of
    // 0.006 add up to 0.012 and pass the limit, so a slow drift is not lost.
    body.pos.x += 0.006f;
    rec.Record(532);
    ASSERT_EQ(rec.moves.size(), 2u) << "0.012 from the last sample";
    EXPECT_EQ(rec.moves[1].time, 32);
    EXPECT_NEAR(rec.moves[1].offset.x, 0.012f, 1e-6f);
    body.pos.y = 0.5f; // a rise counts as a move and lands in [up]
    rec.Record(548);
    ASSERT_EQ(rec.moves.size(), 3u);

    // Wrapped, a full turn would equal no turn and add no sample.
    body.yaw = 2.0f * 3.14159265f;
    rec.Record(600);
    ASSERT_EQ(rec.turns.size(), 2u);
    EXPECT_NEAR(rec.turns[1].turn, 2.0f * 3.14159265f, 1e-5f) << "turns are not wrapped";
    body.yaw += 0.005f;
    rec.Record(616);
    EXPECT_EQ(rec.turns.size(), 2u);
    // [plan] and [up] are both written from the moves list, so the pure rise at 48 also repeats
    // the unchanged 0.012 in [plan]. Times count from Start: 532 - 500 = 32 and 600 - 500 = 100.
    EXPECT_EQ(Saved(), "[plan]\n0:0.000000,0.000000;\n32:0.012000,0.000000;\n48:0.012000,0.000000;\n"
                       "[up]\n0:0.000000;\n32:0.000000;\n48:0.500000;\n"
                       "[roty]\n0:0.000000\n100:6.283185\n[act]\n0:0\n");
}

TEST_F(Recorder, TimesAreTheLowThirtyTwoBitsOfTheDifference)
{
    // The difference is taken in 64 bits and then cut to 32. From 1 to 2^32 + 9 it is 2^32 + 8,
    // which leaves 8; a difference of 0x80000000 sets only the sign bit and reads as INT32_MIN.
    const struct
    {
        int64_t start, now;
        int32_t time;
    } cases[] = {
        {1000, 1250, 250},
        {int64_t(1) << 40, (int64_t(1) << 40) + 7, 7},
        {1, (int64_t(1) << 32) + 9, 8},
        {1, int64_t(0x80000000) + 1, INT32_MIN},
    };
    for (const auto& c : cases)
    {
        // Back to 0 before Start, so that the change to 1 adds the second action in every case.
        fsm.act = 0;
        ASSERT_TRUE(rec.Start(c.start));
        fsm.act = 1;
        rec.Record(c.now);
        ASSERT_EQ(rec.actions.size(), 2u);
        EXPECT_EQ(rec.actions[1].time, c.time) << c.now;
    }
}

TEST_F(Recorder, StopEndsTheRecordingAndKeepsTheSamples)
{
    ASSERT_TRUE(rec.Start(100));
    fsm.act = 5;
    rec.Record(150);
    EXPECT_TRUE(rec.Stop());
    EXPECT_FALSE(rec.Recording());
    fsm.act = 6;
    EXPECT_TRUE(rec.Record(200)) << "not recording: true, nothing recorded";
    EXPECT_EQ(rec.actions.size(), 2u);
    // Saving still works after Stop and writes the samples kept so far; act 5 came at 150 - 100 =
    // 50.
    EXPECT_NE(Saved().find("[act]\n0:0\n50:5\n"), std::string::npos);
    ASSERT_TRUE(rec.Start(300));
    EXPECT_EQ(rec.actions.size(), 1u) << "a new start begins afresh";
    EXPECT_EQ(rec.actions[0].actId, 6);
}

TEST_F(Recorder, WithoutItsObjectsItRefusesAndAnUnopenableFileFails)
{
    ActSeqRec bare;
    EXPECT_FALSE(bare.Start(10));
    EXPECT_FALSE(bare.Record(20));
    EXPECT_FALSE(bare.Stop());
    // Bind accepts a missing state machine, but Start and Record need both objects. Stop asks for
    // the position object alone.
    ActSeqRec half;
    EXPECT_TRUE(half.Bind(&body, nullptr));
    EXPECT_FALSE(half.Start(10));
    EXPECT_FALSE(half.Record(20));
    EXPECT_TRUE(half.Stop()) << "a position object is bound";
    // The refused Start left the start time untouched.
    EXPECT_EQ(half.startTime, 0);
    // The folder "no" does not exist and Save does not create it, so the file cannot be opened.
    EXPECT_FALSE(rec.Save((folder / "no" / "such.txt").string().c_str()));
    // Saving needs neither bound objects nor samples.
    EXPECT_TRUE(bare.Save((folder / "empty.txt").string().c_str()));
}
} // namespace
