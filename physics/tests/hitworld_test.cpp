// The hit-box world on the fake clock: when it poses and at which
// sub-steps, the group rules, which boxes take part, the order and content
// of the reports, detection switched on and off, "fps", the body list, the
// hit angle, and listeners that end a body in the middle of a report.
#include <cmath>
#include <cstring>

#include "hitworldtest.h"
#include "motionkit_test.h"

namespace
{
using namespace hittest;

// Sword: a capsule of radius 0.3 standing 1.5 high; hurt box: a box 1 wide,
// 2 high, 1 deep. An attacker 0.6 from the target reaches it.
const D3DXVECTOR3 kSword(0.3f, 1.5f, 0);
// At a distance of 0.6 the near side of the capsule is at x = 0.6 - 0.3 = 0.3, inside the box's
// half width of 0.5, so the two overlap by 0.2.
const D3DXVECTOR3 kTorso(1, 2, 1);

class HitWorld : public HitWorldTest
{
};

TEST_F(HitWorld, WithoutAnActiveAttackBoxNothingIsPosedAndTheStepTimeStays)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    addBox(*a.body, 1, 1, 1, kSword, false);
    addBox(*t.body, 1, 0, 0, kTorso);
    stepAt(1000);
    stepAt(1050);
    EXPECT_EQ(t.body->sampleTime, 0) << "not posed";
    EXPECT_EQ(world->lastStepTime, 0);
    EXPECT_TRUE(TestHitListener::log().empty());
    // Armed now: a new phase, one sub-step at offset 0.
    a.body->EnableBox(1, true);
    // One report each shows a single sub-step. Had the idle update at 1050 been kept as the last
    // step, the gap of 50 ms would have been split into several.
    stepAt(1100);
    EXPECT_EQ(t.body->sampleTime, 1100);
    EXPECT_EQ(world->lastStepTime, 1100);
    EXPECT_EQ(heardBy("t"), 1);
    EXPECT_EQ(heardBy("a"), 1);
}

TEST_F(HitWorld, FrameGapsGiveUpToFourSubStepsAtMostTwentyMillisecondsApart)
{
    // A gap is cut into as few equal parts as keep them within 20 ms, four at the most, and the
    // last offset is 0. 45 needs three parts of 15; 200 would need ten, so it gets four of 50; 21
    // needs two, and 21 / 2 is cut to 10. A gap of 0 still gives one sub-step.
    struct Row
    {
        uint32_t gap;
        std::vector<int32_t> offsets;
    } rows[] = {{45, {-30, -15, 0}}, {200, {-150, -100, -50, 0}}, {0, {0}}, {20, {0}}, {21, {-10, 0}}};
    for (const Row& r : rows)
        EXPECT_EQ(CPhyHitWorld::SubStepOffsets(r.gap), r.offsets) << r.gap;

    // The same offsets reach the attacker's bone pose, and each sub-step
    // reports once.
    auto* bonePose = new OffsetPose();
    // The character holds the reference to the pose, so the raw pointer stays good for as long as
    // a lives.
    Character a = make("a", 0.6f, 0, 1, 0, bonePose);
    Character t = make("t", 0, 0, 3);
    // The last argument ties the sword to bone 0, which is what makes the step ask the pose for a
    // matrix at each offset. OffsetPose answers with the identity, so the sword does not move
    // between sub-steps and hits in each.
    HitBox& sword = addBox(*a.body, 1, 1, 1, kSword, true, 0, 0);
    (void)sword;
    a.body->bones.emplace_back();
    a.body->bones[0].name = "hand";
    addBox(*t.body, 1, 0, 0, kTorso);
    stepAt(1000);
    EXPECT_EQ(bonePose->offsets, std::vector<int>({0}));
    bonePose->offsets.clear();
    // Both logs are emptied here so that the counts below belong to the 45 ms gap alone.
    TestHitListener::log().clear();
    stepAt(1045);
    EXPECT_EQ(bonePose->offsets, std::vector<int>({-30, -15, 0}));
    EXPECT_EQ(heardBy("t"), 3);
    bonePose->offsets.clear();
    stepAt(1245);
    EXPECT_EQ(bonePose->offsets, std::vector<int>({-150, -100, -50, 0}));
}

TEST_F(HitWorld, GroupsDecideWhoMayHitWhom)
{
    // The rule has a direction: 100 may hit 2, but 2 may not hit 100 or 150. Equal groups spare
    // each other, and 10001 can be hit again although it is above 100.
    struct Row
    {
        int attacker, target;
        bool hits;
    } rows[] = {{5, 5, false},    {2, 100, false}, {2, 150, false},
                {2, 10001, true}, {2, 3, true},    {100, 2, true}};
    for (const Row& r : rows)
    {
        EXPECT_EQ(CPhyHitWorld::GroupsMayHit(r.attacker, r.target), r.hits)
            << r.attacker << " on " << r.target;
        // Each row needs a fresh world, an empty log and a clock without an earlier step, so the
        // fixture is set up and torn down by hand around it. With no earlier step the update at
        // 1000 is one sub-step, hence exactly one report for a hit.
        SetUp();
        Character a = make("a", 0.6f, 0, r.attacker);
        Character t = make("t", 0, 0, r.target);
        addBox(*a.body, 1, 1, 1, kSword);
        addBox(*t.body, 1, 0, 0, kTorso);
        stepAt(1000);
        EXPECT_EQ(heardBy("t"), r.hits ? 1 : 0) << r.attacker << " on " << r.target;
        TearDown();
    }
    // The last row tore the fixture down; it is set up once more because the framework calls
    // TearDown after the test.
    SetUp();
}

TEST_F(HitWorld, ATargetNotBeingHitOrWithoutALiveHurtBoxGivesNothing)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    addBox(*a.body, 1, 1, 1, kSword);
    // The reference points into the body's box vector, so no further box may be added to t while
    // torso is in use.
    HitBox& torso = addBox(*t.body, 1, 0, 0, kTorso);
    // The hurt box itself stays enabled here; switching off the being-hit side of the body, chosen
    // by the 2, is enough to stop the reports.
    t.body->EnableBody(false, 2);
    stepAt(1000);
    EXPECT_TRUE(TestHitListener::log().empty()) << "not being hit";
    t.body->EnableBody(true, 2);
    torso.enabled = false;
    stepAt(1020);
    EXPECT_TRUE(TestHitListener::log().empty()) << "hurt box disabled and not armed";
    // Out of reach: nothing either.
    t.body->boxes[0].enabled = true;
    // At x = 3 the capsule begins at 2.7, far beyond the box's side at 0.5.
    a.pose->SetPos(D3DXVECTOR3(3, 0, 0));
    stepAt(1040);
    EXPECT_TRUE(TestHitListener::log().empty()) << "out of reach";
    a.pose->SetPos(D3DXVECTOR3(0.6f, 0, 0));
    stepAt(1060);
    // The log is not cleared in between, so a count of one also shows that the three steps before
    // gave nothing. The gap of 20 ms since 1040 is still a single sub-step.
    EXPECT_EQ(heardBy("t"), 1);
}

TEST_F(HitWorld, OneReportPairPerSubStepForTheFirstOfTwoOverlappingHurtBoxes)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    addBox(*a.body, 1, 1, 1, kSword);
    // The two hurt boxes are alike in size and place, so only the order in which they were added
    // can decide that 7 is reported and 8 is not.
    addBox(*t.body, 7, 0, 0, kTorso);
    addBox(*t.body, 8, 0, 0, kTorso);
    stepAt(1000);
    // The gap of 40 ms is split into two sub-steps of 20, each of which reports afresh although
    // the boxes never parted.
    stepAt(1040);
    // One sub-step, then two: three pairs, target first in each.
    const auto& log = TestHitListener::log();
    ASSERT_EQ(log.size(), 6u);
    for (size_t i = 0; i < log.size(); i += 2)
    {
        EXPECT_EQ(log[i].who, "t");
        EXPECT_TRUE(log[i].receiverWasHit);
        EXPECT_EQ(log[i].targetBoxId, 7);
        EXPECT_EQ(log[i + 1].who, "a");
        EXPECT_FALSE(log[i + 1].receiverWasHit);
    }
}

TEST_F(HitWorld, ReportsCarryTheBodiesTheBoxesAndTheAttacksWordsAndCountWithoutListeners)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    a.body->bodyId = 11;
    t.body->bodyId = 22;
    HitBox& sword = addBox(*a.body, 4, 1, 1, kSword, true, 9);
    addBox(*t.body, 1, 0, 0, kTorso, true, 6);
    sword.hitData.word0 = 100;
    sword.hitData.word5 = 105;
    sword.hitData.word6 = 106;
    sword.hitData.list = {1, 2, 3};
    motionkit_test::clearTraced();
    // The counter is static and goes on from whatever earlier tests left, so only its growth can
    // be checked.
    const uint32_t before = CPhyHitWorld::HitCounter();
    stepAt(1000);
    ASSERT_EQ(TestHitListener::log().size(), 2u);
    const HitReport& r = TestHitListener::log()[0].report;
    EXPECT_EQ(r.attackerBodyId, 11);
    EXPECT_EQ(r.targetBodyId, 22);
    EXPECT_EQ(r.hitWord0, 100);
    EXPECT_EQ(r.hitWord5, 105);
    EXPECT_EQ(r.hitWord6, 106);
    EXPECT_EQ(r.hitList, std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(r.attackGroupId, 9);
    EXPECT_EQ(r.targetGroupId, 6);
    EXPECT_EQ(TestHitListener::log()[0].attackBoxId, 4);
    // The capsule's axis point nearest the box moved onto its surface,
    // facing the box: x = 0.6 - 0.3.
    EXPECT_NEAR(r.contactA.x, 0.3f, 1e-4f);
    EXPECT_NEAR(r.normalB.x, 1.0f, 1e-4f) << "from the hit box toward the attacker";
    EXPECT_NEAR(r.normalA.x, -1.0f, 1e-4f);
    // Both shapes stand on the body's origin, so their centres are at half their height: 1.5 / 2 =
    // 0.75 for the capsule and 2 / 2 = 1 for the box.
    bodytest::expectNearV(r.attackCenter, D3DXVECTOR3(0.6f, 0.75f, 0), "attack centre");
    bodytest::expectNearV(r.targetCenter, D3DXVECTOR3(0, 1, 0), "target centre");
    EXPECT_EQ(r.reserved0, 0);
    EXPECT_EQ(CPhyHitWorld::HitCounter(), before + 1);
    // The traced line carries the counter's new value, then body id and box name of the attacker
    // and of the target. The names box4 and box1 are made by addBox from the ids.
    EXPECT_EQ(bodytest::tracedCount("【Phys】HitWorld: " + std::to_string(before + 1) +
                                    " - [11][box4]击中[22][box1]"),
              1);

    // Without listeners the counter still counts.
    a.body = nullptr, t.body = nullptr;
    // The list is emptied by hand so that only the new pair takes part in the next step.
    world->bodies.clear();
    Character a2 = make("a2", 0.6f, 0, 1);
    Character t2 = make("t2", 0, 0, 3);
    addBox(*a2.body, 1, 1, 1, kSword);
    addBox(*t2.body, 1, 0, 0, kTorso);
    // The characters still hold their listeners after del(), so the objects exist and must be
    // recognised as deleted.
    a2.listener->del();
    t2.listener->del();
    TestHitListener::log().clear();
    stepAt(1020);
    EXPECT_TRUE(TestHitListener::log().empty()) << "deleted listeners are skipped";
    // One hit came from the step at 1000 and one from this step, whose gap of 20 ms is a single
    // sub-step.
    EXPECT_EQ(CPhyHitWorld::HitCounter(), before + 2);
}

TEST_F(HitWorld, DetectionRunsAlwaysNeverOrForADuration)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    addBox(*a.body, 1, 1, 1, kSword);
    addBox(*t.body, 1, 0, 0, kTorso);
    // Compares the log's size before and after one step, so that it need not be cleared between
    // the checks. The parameter t is a time and hides the character t.
    auto reports = [&](int64_t t)
    {
        const size_t before = TestHitListener::log().size();
        stepAt(t);
        return TestHitListener::log().size() > before;
    };
    // The clock has to be set before the script runs, as SetCDDuration counts from the current
    // time: 1000 + 500 = 1500.
    clock->t = 1000;
    world->lml("SwitchCD(0); SetCDDuration(500);");
    EXPECT_EQ(world->detectUntil, 1500);
    EXPECT_TRUE(reports(1000));
    EXPECT_TRUE(reports(1499));
    // The end is exclusive: 1499 still detects, 1500 no longer does.
    EXPECT_FALSE(reports(1500)) << "past the duration";
    EXPECT_FALSE(reports(1700));
    world->lml("SwitchCD(1);");
    // 5000 is long past detectUntil, so the switch at 1 overrides an expired duration.
    EXPECT_TRUE(reports(5000)) << "always again";
    EXPECT_TRUE(reports(9000));
    world->lml("SwitchCD(0);");
    EXPECT_FALSE(reports(9020)) << "never";
    world->lml("SetCDDuration(100);");
    // The last step left the clock at 9020, which gives 9120; counted from the switch at 9000 it
    // would be 9100.
    EXPECT_EQ(world->detectUntil, 9120) << "from now, not from the switch";
}

TEST_F(HitWorld, TheClockItemGivesTheTimeWhileItLivesAndNothingElseDoes)
{
    clock->t = 987654;
    EXPECT_EQ(world->currentTimeMillis(), 987654);
    // Gives the clock a script name, so that the SetClock(other) below can pass the object itself.
    world->setVar("other", clock.get());
    world->lml("SetClock(5);");
    // A refused argument does not leave the earlier clock in place: the world no longer answers
    // with the fake time.
    EXPECT_NE(world->currentTimeMillis(), 987654) << "a number is no clock";
    world->lml("SetClock(other);");
    EXPECT_EQ(world->currentTimeMillis(), 987654);
    world->_tidyVar();
    // The fixture still holds a reference, so the clock object exists; the world has to notice
    // that it was deleted.
    clock->del();
    EXPECT_NE(world->currentTimeMillis(), 987654) << "a deleted clock is not asked";
}

TEST_F(HitWorld, FpsStoresTheIntervalAndCorrectsWhatIsOutOfRange)
{
    // The interval is 1000 / fps in milliseconds, taken after the correction: 0 becomes 1 and
    // gives 1000, 2000 becomes 200 and gives 5. 1000 is accepted as it is and gives 1, so the
    // value a correction falls back to is not the upper limit.
    struct Row
    {
        long fps;
        int32_t interval;
    } rows[] = {{0, 1000}, {2000, 5}, {40, 25}, {1000, 1}};
    for (const Row& r : rows)
    {
        world->lml(("fps(" + std::to_string(r.fps) + ");").c_str());
        EXPECT_EQ(world->stepInterval, r.interval) << r.fps;
    }
    EXPECT_EQ(bodytest::levelledCount(72, "CPhyHitWorld fps设置=2000,超出范围,修正为200"), 1);
    EXPECT_EQ(bodytest::tracedCount("CPhyHitWorld fps设置=0,超出范围,修正为1"), 1);
}

TEST_F(HitWorld, RemovingABodyPutsTheLastInItsPlace)
{
    Character one = make("1", 0, 0, 1), two = make("2", 0, 0, 1), three = make("3", 0, 0, 1);
    world->RemoveBody(one.body.get());
    // Bodies join in the order they are made, giving 1, 2, 3; without 1 the list is 3, 2. Code
    // that walks it cannot rely on the joining order after a removal.
    EXPECT_EQ(world->bodies, std::vector<HitBody*>({three.body.get(), two.body.get()}));
    motionkit_test::clearTraced();
    // Adding a body that is already listed changes nothing but leaves a trace line.
    world->AddBody(two.body.get());
    EXPECT_EQ(world->bodies.size(), 2u);
    EXPECT_EQ(bodytest::tracedCount("CPhyHitWorld::AddBody vector中已经存在这个对象"), 1);
}

TEST_F(HitWorld, TheHitAngleIsWhereTheAttackerStandsSeenFromTheTarget)
{
    // x and z are the attacker's offset from the target. An unturned target faces -z, so an
    // attacker there is at 0 degrees, and one at +x is at -90.
    struct Row
    {
        float x, z, degrees;
    } rows[] = {{0, -1, 0}, {1, 0, -90}, {-1, 0, 90}};
    for (const Row& r : rows)
    {
        // The target stands away from the origin, so an angle taken from the attacker's position
        // alone would fail.
        const D3DXVECTOR3 target(5, 0, 5), attacker(5 + r.x, 0, 5 + r.z);
        EXPECT_NEAR(CPhyHitWorld::HitAngle(attacker, target, 0), r.degrees, 1e-3f) << r.x << "," << r.z;
        // The yaw is in radians and is subtracted in degrees: 0.5 is 28.6479, so the attacker at
        // +x goes from -90 to about -118.65.
        EXPECT_NEAR(CPhyHitWorld::HitAngle(attacker, target, 0.5f), r.degrees - 28.6479f, 1e-3f)
            << "turned by 0.5";
    }
    // In a report: the attacker at +x of an unturned target.
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    addBox(*a.body, 1, 1, 1, kSword);
    addBox(*t.body, 1, 0, 0, kTorso);
    stepAt(1000);
    ASSERT_FALSE(TestHitListener::log().empty());
    EXPECT_NEAR(TestHitListener::log()[0].report.hitAngle, -90, 1e-3f);
}

TEST_F(HitWorld, AListenerThatDeletesTheAttackerEndsTheStepWithoutACrash)
{
    Character a = make("a", 0.6f, 0, 1);
    Character t = make("t", 0, 0, 3);
    // Also within the sword's reach: its box spans z from -0.3 to 0.7. Like the second attack box
    // below, it would bring more reports if the step went on after the deletion.
    Character t2 = make("t2", 0, 0.2f, 3);
    addBox(*a.body, 1, 1, 1, kSword);
    addBox(*a.body, 2, 1, 1, kSword);
    addBox(*t.body, 1, 0, 0, kTorso);
    addBox(*t2.body, 1, 0, 0, kTorso);
    // The target's second listener would hear after the attacker is gone.
    Ref<TestHitListener> late(new TestHitListener());
    late->setName("late");
    t.body->AddListener(late.get(), late.get());
    // The test's reference goes with it: only the step still holds it.
    TestHitListener::onHit() = [&a](TestHitListener& l, const HitReport&)
    {
        // The check of a.body keeps the deletion to the first call, since the pointer is null from
        // then on. The hook runs inside the world's update, while the step is still using the
        // attacker.
        if (std::string(l.getName()) == "t" && a.body)
        {
            a.body->del();
            a.body = nullptr;
        }
    };
    stepAt(1000);
    EXPECT_EQ(heardBy("t"), 1);
    EXPECT_EQ(heardBy("late"), 0) << "the report went no further";
    EXPECT_EQ(heardBy("t2"), 0);
    // Three bodies joined, and only the two targets remain.
    EXPECT_EQ(world->bodies.size(), 2u) << "the deleted attacker left the world";
    stepAt(1020);
    EXPECT_EQ(heardBy("t"), 1);
}
} // namespace

namespace
{
// A played frame comes from a file: what does not decode whole is dropped.
TEST(HitWorldRecording, FramesRoundTripAndBadBytesDecodeToNothing)
{
    RecordedHitBox a;
    a.bodyId = 7;
    a.id = 3;
    std::snprintf(a.name, sizeof a.name, "sword");
    a.shape = 1;
    a.hurtType = 1;
    a.armed = true;
    a.size = D3DXVECTOR3(0.3f, 1.5f, 0);
    D3DXMatrixTranslation(&a.world, 1, 2, 3);
    // The second record differs from the first only in id and armed, so a decoder that repeated
    // the first one would be caught.
    RecordedHitBox b = a;
    b.id = 4;
    b.armed = false;
    std::vector<uint8_t> bytes;
    HitWorldRecorder::Encode({a, b}, bytes);
    std::vector<RecordedHitBox> back;
    ASSERT_TRUE(HitWorldRecorder::Decode(bytes.data(), bytes.size(), back));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].bodyId, 7);
    EXPECT_STREQ(back[0].name, "sword");
    EXPECT_TRUE(back[0].armed);
    EXPECT_FALSE(back[1].armed);
    EXPECT_EQ(back[1].id, 4);
    // The translation is in the matrix's fourth row, so _42 is the y of (1, 2, 3).
    EXPECT_FLOAT_EQ(back[1].world._42, 2);

    struct Row
    {
        const char* what;
        std::vector<uint8_t> data;
    };
    // Each bad input starts as a copy of the good bytes and is damaged in one way only, so no
    // other fault can explain its refusal.
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 1), longer = bytes, huge = bytes, nan = bytes;
    longer.push_back(0);
    // The data begins with a four-byte count, lowest byte first. Setting its top byte turns 2 into
    // 0x7f000002, far more records than the bytes could hold.
    huge[3] = 0x7f;
    const float notANumber = std::nanf("");
    // The 4 skips the count and 33 is the offset of a size component within the first record; it
    // has to be changed together with the encoded layout.
    std::memcpy(&nan[4 + 33], &notANumber, 4);
    const Row rows[] = {{"cut short", cut},
                        {"a byte too many", longer},
                        {"a count past the bytes", huge},
                        {"a size that is no number", nan},
                        {"nothing", {}}};
    for (const Row& r : rows)
    {
        EXPECT_FALSE(HitWorldRecorder::Decode(r.data.data(), r.data.size(), back)) << r.what;
        // back still holds the two good records when the first row runs, so a failed decode must
        // clear the output and not just leave it alone.
        EXPECT_TRUE(back.empty()) << r.what;
    }
}
} // namespace
