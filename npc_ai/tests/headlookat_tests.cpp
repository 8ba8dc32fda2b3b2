// The head look-at against a pose that answers bone names and world
// matrices: which bones it takes, when it takes the head over and gives it
// back, and how it turns the head toward the target.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "aiproxy/aiproxy.h"
#include "aivars/aidata2.h"
#include "behavior/headlookat.h"
#include "testpose.h"

namespace
{
// A skeleton of named bones. Each bone has the animation's direction on
// the ground plane (radians from +x toward +z), a length of its forward
// row and a position; a bone taken over (mode 2) points along its parent's
// direction turned by its z rotation. Bone control and rotation calls are
// listed.
class BonePose : public TestPose
{
public:
    struct Bone
    {
        float dir = 0.0f;
        float length = 1.0f;
        D3DXVECTOR3 at{0.0f, 0.0f, 0.0f};
        int parent = -1;
    };
    struct Ctrl
    {
        int bone, mode, time;
        bool operator==(const Ctrl&) const = default;
    };

    int FindBone(const char* name) override
    {
        auto it = names.find(name);
        return it == names.end() ? -1 : it->second;
    }
    int SetBoneCtrl(int bone, int mode, int time) override
    {
        ctrls.push_back({bone, mode, time});
        modes[bone] = mode;
        return 0;
    }
    void SetBoneRot(int bone, float x, float y, float z) override
    {
        EXPECT_EQ(x, 0.0f);
        EXPECT_EQ(y, 0.0f);
        rotations.push_back(z);
        rotZ[bone] = z;
    }
    D3DXMATRIX* GetBoneWorldMatrix(D3DXMATRIX* out, int bone, int time) override
    {
        EXPECT_LT(time, 0) << "the bone now";
        D3DXMatrixIdentity(out);
        const Bone& b = bones[bone];
        float dir = b.dir;
        if (modes[bone] == 2 && b.parent >= 0)
            dir = bones[b.parent].dir + rotZ[bone];
        out->_11 = b.length * std::cos(dir);
        out->_12 = 0.0f;
        out->_13 = b.length * std::sin(dir);
        out->_41 = b.at.x;
        out->_42 = b.at.y;
        out->_43 = b.at.z;
        return out;
    }
    // The direction the bone points now.
    float Dir(int bone)
    {
        D3DXMATRIX m;
        GetBoneWorldMatrix(&m, bone, -1);
        return std::atan2(m._13, m._11);
    }

    std::map<std::string, int> names;
    std::map<int, Bone> bones;
    std::map<int, int> modes;
    std::map<int, float> rotZ;
    std::vector<Ctrl> ctrls;
    std::vector<float> rotations;
};

constexpr float kDeg = 3.14159265f / 180.0f;
constexpr int kNeck = 2, kHead = 3;

// An NPC whose skeleton has "Bip01 Neck" and "Bip01 Head" at the origin's
// height 1.6, pointing along +x, and a target proxy 10 away.
class HeadLook : public ::testing::Test
{
public: // the tables' changes reach in
    void SetUp() override { Reset(); }
    // A fresh NPC, skeleton and target (tables run several in one test).
    void Reset()
    {
        pose = BonePose{};
        look = HeadLookAt{};
        record = BTreeRunData{};
        pose.names = {{"Bip01 Neck", kNeck}, {"Bip01 Head", kHead}, {"Bip01 Spine", 1}};
        pose.bones[1] = {};
        pose.bones[kNeck].at = {0.0f, 1.5f, 0.0f};
        pose.bones[kHead].at = {0.0f, 1.6f, 0.0f};
        pose.bones[kHead].parent = kNeck;
        record.poseMgr = &pose;
        record.aiData = &brain;
        target = new CAIProxy();
        target->GetContext()->poseMgr = &targetPose;
        brain.target = target.get();
        brain.target = static_cast<IBeRefObject*>(target.get());
        PlaceTarget(0.0f);
        look.SetBody(&record);
    }
    void PlaceTarget(float radians)
    {
        targetPose.pos = {10.0f * std::cos(radians), 0.0f, 10.0f * std::sin(radians)};
    }
    void On(int32_t time = 300) { look.Enable(1, time); }

    BonePose pose;
    TestPose targetPose;
    AIData2 brain;
    BTreeRunData record;
    script::VREFT<CAIProxy> target;
    HeadLookAt look;
};

TEST(HeadLookAtState, StartsIdleWithTheDefaultBonesAndLimits)
{
    HeadLookAt look;
    EXPECT_EQ(look.body, nullptr);
    EXPECT_EQ(look.headBone, -1);
    EXPECT_EQ(look.neckBone, -1);
    EXPECT_FLOAT_EQ(look.maxAngle, 1.5707964f);
    EXPECT_EQ(look.rate, 1.0f);
    EXPECT_EQ(look.headName, "Bip01 Head");
    EXPECT_EQ(look.neckName, "Bip01 Neck");
    EXPECT_EQ(look.active, 0);
    EXPECT_EQ(look.enabled, 0);
    EXPECT_EQ(look.blendTime, 2000);
    EXPECT_TRUE(look.lookActs.empty());
    // Without a body, nothing is resolved and nothing happens.
    look.LookAtBone("H", "N", 45.0f);
    EXPECT_EQ(look.headBone, -1);
    EXPECT_FLOAT_EQ(look.maxAngle, 45.0f * kDeg);
    look.Enable(1, 10);
    EXPECT_EQ(look.enabled, 1);
    look.Update(100);
    EXPECT_EQ(look.active, 0);
}

TEST_F(HeadLook, LookAtBoneStoresTheNamesAndLooksThemUp)
{
    look.LookAtBone("Bip01 Spine", "Bip01 Head", 30.0f);
    EXPECT_EQ(look.headName, "Bip01 Spine");
    EXPECT_EQ(look.neckName, "Bip01 Head");
    EXPECT_EQ(look.headBone, 1);
    EXPECT_EQ(look.neckBone, kHead);
    EXPECT_FLOAT_EQ(look.maxAngle, 30.0f * kDeg);
    look.LookAtBone("Nope", "Bip01 Neck", 90.0f);
    EXPECT_EQ(look.headBone, -1) << "an unknown name stays negative";
    EXPECT_EQ(look.neckBone, kNeck);
}

TEST_F(HeadLook, NewBonesWhileLookingGiveTheHeldBoneBackFirst)
{
    On(300);
    look.Update(100);
    ASSERT_EQ(look.active, 1);
    look.LookAtBone("Bip01 Spine", "Bip01 Neck", 90.0f);
    EXPECT_EQ(pose.ctrls, (std::vector<BonePose::Ctrl>{{kHead, 2, 300}, {kHead, 0, 300}}));
    EXPECT_EQ(look.active, 0);
    // The next frame takes the new head over.
    look.Update(100);
    EXPECT_EQ(pose.ctrls.back(), (BonePose::Ctrl{1, 2, 300}));
}

TEST_F(HeadLook, BonesResolvedWhenSwitchedOnByTable)
{
    struct Case
    {
        const char* what;
        std::map<std::string, int> skeleton;
        const char* neckName;
        int head, neck;
    };
    const Case cases[] = {
        {"the named bones", {{"Bip01 Head", 3}, {"MyNeck", 5}, {"Bip01 Neck", 2}}, "MyNeck", 3, 5},
        {"neck falls back", {{"Bip01 Head", 3}, {"Bip01 Neck", 2}}, "MyNeck", 3, 2},
        {"no neck at all", {{"Bip01 Head", 3}}, "MyNeck", 3, -1},
        {"no head", {{"Bip01 Neck", 2}}, "Bip01 Neck", -1, 2},
    };
    for (const Case& c : cases)
    {
        BonePose skeleton;
        skeleton.names = c.skeleton;
        record.poseMgr = &skeleton;
        HeadLookAt fresh;
        fresh.neckName = c.neckName;
        fresh.SetBody(&record);
        fresh.Enable(1, 300);
        EXPECT_EQ(fresh.headBone, c.head) << c.what;
        EXPECT_EQ(fresh.neckBone, c.neck) << c.what;
        // Without either bone the update does nothing at all.
        fresh.Update(100);
        EXPECT_EQ(skeleton.ctrls.empty(), c.head < 0 || c.neck < 0) << c.what;
        EXPECT_EQ(fresh.active == 1, c.head >= 0 && c.neck >= 0) << c.what;
    }
    record.poseMgr = &pose;
}

TEST_F(HeadLook, EnteredActionsSwitchLookingWithTheirBlendTimes)
{
    look.LookTarActs({{101, 300}, {102, 700}});
    look.OnActEnter(102);
    EXPECT_EQ(look.enabled, 1);
    EXPECT_EQ(look.blendTime, 700);
    look.Update(100);
    EXPECT_EQ(pose.ctrls, (std::vector<BonePose::Ctrl>{{kHead, 2, 700}}));
    // Another listed action while looking: already on, the time stays.
    look.OnActEnter(101);
    EXPECT_EQ(look.blendTime, 700);
    // An action outside the list disables with 1000, whatever the time was.
    look.OnActEnter(999);
    EXPECT_EQ(look.enabled, 0);
    EXPECT_EQ(look.blendTime, 1000);
    look.Update(100);
    EXPECT_EQ(pose.ctrls.back(), (BonePose::Ctrl{kHead, 0, 1000}));
    EXPECT_EQ(look.active, 0);
    look.Update(100);
    EXPECT_EQ(pose.ctrls.size(), 2u) << "given back once";
    // Off already: a second outside action changes nothing.
    look.blendTime = 5;
    look.OnActEnter(998);
    EXPECT_EQ(look.blendTime, 5);
    look.LookTarActs({});
    EXPECT_TRUE(look.lookActs.empty());
}

TEST_F(HeadLook, EnablingTwiceKeepsTheFirstBlendTime)
{
    On(300);
    On(500);
    EXPECT_EQ(look.blendTime, 300);
    look.Enable(0, 40);
    EXPECT_EQ(look.blendTime, 40);
    look.Enable(0, 50);
    EXPECT_EQ(look.blendTime, 40);
}

TEST_F(HeadLook, TurnsATenthOfARadianPerHundredMillisecondsAndStopsOnTheTarget)
{
    struct Case
    {
        float target;             // radians from +x
        std::vector<float> turns; // headTurn after each frame
    };
    const Case cases[] = {
        {0.35f, {-0.1f, -0.2f, -0.3f, -0.35f, -0.35f}},
        {-0.25f, {0.1f, 0.2f, 0.25f, 0.25f}},
        {0.0f, {0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        Reset();
        PlaceTarget(c.target);
        On(300);
        for (size_t i = 0; i < c.turns.size(); ++i)
        {
            look.Update(100);
            EXPECT_NEAR(look.headTurn, c.turns[i], 1e-5f) << c.target << " frame " << i;
            ASSERT_EQ(pose.rotations.size(), i + 1);
            EXPECT_FLOAT_EQ(pose.rotations[i], -look.headTurn);
        }
        EXPECT_EQ(pose.ctrls, (std::vector<BonePose::Ctrl>{{kHead, 2, 300}})) << "taken over once";
        EXPECT_NEAR(pose.Dir(kHead), c.target, 1e-5f) << "the head points at the target";
        EXPECT_NEAR(look.targetYaw, c.target, 1e-5f);
        EXPECT_NEAR(look.neckYaw, 0.0f, 1e-6f);
    }
    // A longer frame turns further; the step is elapsed x rate / 1000.
    Reset();
    PlaceTarget(1.0f);
    On();
    look.Update(250);
    EXPECT_NEAR(look.headTurn, -0.25f, 1e-6f);
}

TEST_F(HeadLook, TheHeadIsGivenBackOutsideTheAngleWithoutTargetOrForward)
{
    struct Case
    {
        const char* what;
        void (*change)(HeadLook&);
        bool released;
    };
    const Case cases[] = {
        {"100 degrees to one side", [](HeadLook& t) { t.PlaceTarget(100.0f * kDeg); }, true},
        {"100 degrees to the other", [](HeadLook& t) { t.PlaceTarget(-100.0f * kDeg); }, true},
        {"89 degrees", [](HeadLook& t) { t.PlaceTarget(89.0f * kDeg); }, false},
        {"a narrower limit",
         [](HeadLook& t)
         {
             t.look.maxAngle = 20.0f * kDeg;
             t.PlaceTarget(30.0f * kDeg);
         },
         true},
        {"the target dies", [](HeadLook& t) { t.target = nullptr; }, true},
        {"no target", [](HeadLook& t) { t.brain.target = nullptr; }, true},
        {"a short neck forward", [](HeadLook& t) { t.pose.bones[kNeck].length = 0.29f; }, true},
        {"a short head forward", [](HeadLook& t) { t.pose.bones[kHead].length = 0.29f; }, true},
        {"forward of 0.3", [](HeadLook& t) { t.pose.bones[kNeck].length = 0.3f; }, false},
    };
    for (const Case& c : cases)
    {
        Reset();
        PlaceTarget(10.0f * kDeg);
        On(300);
        look.Update(100);
        ASSERT_EQ(look.active, 1) << c.what;
        c.change(*this);
        look.Update(100);
        EXPECT_EQ(look.active, c.released ? 0 : 1) << c.what;
        const std::vector<BonePose::Ctrl> expected =
            c.released ? std::vector<BonePose::Ctrl>{{kHead, 2, 300}, {kHead, 0, 300}}
                       : std::vector<BonePose::Ctrl>{{kHead, 2, 300}};
        EXPECT_EQ(pose.ctrls, expected) << c.what;
        look.Update(100);
        EXPECT_EQ(pose.ctrls.size(), expected.size()) << c.what << ": once";
    }
    // Never taken, never given back: a target out of the angle from the
    // start makes no bone call.
    Reset();
    PlaceTarget(120.0f * kDeg);
    On();
    look.Update(100);
    EXPECT_TRUE(pose.ctrls.empty());
    EXPECT_TRUE(pose.rotations.empty());
}

TEST_F(HeadLook, ARecordLeftWithoutItsPoseIsLeftAlone)
{
    On();
    look.Update(100);
    ASSERT_EQ(look.active, 1);
    record.poseMgr = nullptr; // the proxy went
    look.Update(100);
    look.Enable(0, 10);
    look.Update(100);
    EXPECT_EQ(pose.ctrls.size(), 1u);
    look.SetBody(nullptr);
    look.Update(100);
    EXPECT_EQ(pose.ctrls.size(), 1u);
}
} // namespace
