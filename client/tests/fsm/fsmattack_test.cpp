// The attack state's windows, run by a machine on the fixture's attack rows
// (states 44 to 47 of fsmrole.sql, 1000 ms each) and observed on test hit
// boxes and a test emitter item.
#include "fsmfixture.h"

#include "attackstate.h"

namespace
{
using fsmfixture::FakeClock;
using fsmfixture::FsmTree;
using fsmfixture::TestBodyMs;
using fsmfixture::TestHitBody;

// Runs one role 2 character of object type 2, with two recorders attached: boxes logs hit box
// calls in order, and bodyMs keeps each projectile attack offered to the body's hit item. A test
// enters an attack state, walks its clock in small frames and compares the two records.
class FsmAttack : public FsmTree
{
protected:
    void SetUp() override
    {
        FsmTree::SetUp();
        c = character(2, 2);
        bodyMs = new TestBodyMs();
        bodyMs->setName("BodyMs");
        bodyMs->setParent(c.body, nullptr);
        c.fsm->SetHitItem(bodyMs);
        c.fsm->SetHitBoxes(&boxes);
        // Setting up the character may log too, so the traces are emptied for tests that count
        // them.
        fsmfixture::clearTraces();
    }
    // Enters the state and runs 10 ms frames until its clock reads ms.
    void enter(int index)
    {
        // A fatal assertion returns from this helper only; the calling test carries on.
        ASSERT_TRUE(c.fsm->SwitchState(index));
        ASSERT_NE(dynamic_cast<AttackState*>(c.fsm->GetCurState()), nullptr);
        frame(c.fsm); // the state's clock starts at 0
    }
    void runTo(int ms)
    {
        // Stops at the first frame whose elapsed time reaches ms, so a time already passed runs no
        // frame. Losing the current state also ends the loop.
        while (c.fsm->GetCurState() && c.fsm->GetCurState()->GetElapsed() < ms)
        {
            clock.advance(10);
            frame(c.fsm);
        }
    }
    FakeClock clock{2000000};
    Character c;
    TestBodyMs* bodyMs = nullptr;
    TestHitBody boxes;
};

TEST_F(FsmAttack, AWindowOpensAfterItsStartAndClosesTenMillisecondsBeforeItsEnd)
{
    enter(44);
    const auto* state = dynamic_cast<AttackState*>(c.fsm->GetCurState());
    ASSERT_EQ(state->EntryCount(), 1);
    EXPECT_EQ(state->Entries()[0].start, 250);
    EXPECT_EQ(state->Entries()[0].end, 500);
    EXPECT_EQ(state->Entries()[0].kind, 7);
    // The start is exclusive: at exactly 250 ms nothing is open, and the next 10 ms frame opens
    // the window at 260.
    runTo(250);
    EXPECT_TRUE(boxes.calls.empty());
    runTo(260);
    EXPECT_EQ(boxes.calls, (std::vector<std::string>{"open 1", "arm 1 mode 1"}));
    ASSERT_EQ(boxes.armed.size(), 1u);
    const HitData& d = boxes.armed[0];
    EXPECT_EQ(d.word0, 44);
    EXPECT_EQ(d.startTime, 250);
    EXPECT_EQ(d.endTime, 500);
    // The record keeps the clock at the moment of opening, 260, beside the window's nominal start
    // of 250.
    EXPECT_EQ(d.time3, 260);
    EXPECT_EQ(d.word5, 7);
    EXPECT_EQ(d.word7, 1000);
    EXPECT_EQ(d.list, (std::vector<int32_t>{501, 502}));
    EXPECT_FLOAT_EQ(d.matrix[12], 1.0f); // the opened box's transform
    // The window ends at 500 but closes at 500 - 10 = 490, so at 480 the two opening calls are
    // still the whole log.
    runTo(480);
    EXPECT_EQ(boxes.calls.size(), 2u);
    fsmfixture::clearTraces();
    runTo(490);
    EXPECT_EQ(boxes.calls.back(), "close 1");
    EXPECT_EQ(fsmfixture::tracesWith("攻击盒子关闭,partsid:1").size(), 1u);
    runTo(700);
    EXPECT_EQ(boxes.calls.size(), 3u); // each window opens and closes once
}

TEST_F(FsmAttack, APartListOpensEachBoxAndClosesThemInOrder)
{
    enter(45);
    runTo(260);
    // Both boxes open before the first arm call, and both arm calls carry 3, the box opened last.
    EXPECT_EQ(boxes.calls, (std::vector<std::string>{"open 2", "open 3", "arm 3 mode 1", "arm 3 mode 1"}));
    EXPECT_TRUE(bodyMs->seen.empty());
    runTo(490);
    // Skips the four opening calls to compare the closing ones alone.
    EXPECT_EQ(std::vector<std::string>(boxes.calls.begin() + 4, boxes.calls.end()),
              (std::vector<std::string>{"close 3", "close all"}));
}

TEST_F(FsmAttack, AStartedEmitterTakesOneProjectileAttack)
{
    enter(46);
    const auto* state = dynamic_cast<AttackState*>(c.fsm->GetCurState());
    // The emitter waits from entry until the window opens; the attack that takes it clears the
    // pending flag.
    EXPECT_TRUE(state->EmitterPending());
    EXPECT_EQ(state->EmitterScript(), "StartEmitter|3|arrow1,1|BodyMs");
    runTo(260);
    ASSERT_EQ(bodyMs->seen.size(), 1u);
    EXPECT_TRUE(bodyMs->seen[0].resolved); // the handle resolves during the call
    EXPECT_EQ(bodyMs->seen[0].emitter, "StartEmitter|3|arrow1,1|BodyMs");
    EXPECT_EQ(bodyMs->seen[0].record.partId, 0);
    EXPECT_EQ(bodyMs->seen[0].record.mode, AttackBoxData::kModeProjectile);
    EXPECT_EQ(bodyMs->seen[0].record.kind, 8);
    // The second -1 of the list is a box attack: the emitter has gone.
    EXPECT_EQ(boxes.calls, (std::vector<std::string>{"open -1", "arm 0 mode 1"}));
    EXPECT_FALSE(state->EmitterPending());
    // No handle outlives its call.
    EXPECT_EQ(qfx::NativeObjectTable::instance().find(bodyMs->seen[0].handle, AttackBoxData::kHandleType), nullptr);
}

TEST_F(FsmAttack, TheStateScriptStartsTheEmitterWithoutAProcessRow)
{
    enter(47);
    runTo(260);
    ASSERT_EQ(bodyMs->seen.size(), 1u);
    EXPECT_EQ(bodyMs->seen[0].emitter, "StartEmitter|3|arrow2,1|BodyMs");
    // The box is opened but never armed: the attack went to the body item instead.
    EXPECT_EQ(boxes.calls, (std::vector<std::string>{"open -1"}));
    EXPECT_EQ(fsmfixture::tracesWith("设置飞行道具攻击,partsid:-1").size(), 1u);
}

TEST_F(FsmAttack, LeavingEarlyClosesTheOpenWindowWithoutTheCloseLog)
{
    enter(44);
    runTo(300);
    // At 300 ms the 250 to 500 window is open; dropping its opening trace leaves only what the
    // early exit logs.
    fsmfixture::clearTraces();
    ASSERT_TRUE(c.fsm->SwitchState(5));
    EXPECT_EQ(boxes.calls.back(), "close 1");
    EXPECT_TRUE(fsmfixture::tracesWith("攻击盒子关闭").empty());
}

TEST_F(FsmAttack, WithoutHitBoxesNothingOpens)
{
    // Without boxes the pending projectile of state 46 is not delivered either, though its body
    // item is still bound. Leaving the state must work without them too.
    c.fsm->SetHitBoxes(nullptr);
    enter(46);
    runTo(600);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_TRUE(bodyMs->seen.empty());
    ASSERT_TRUE(c.fsm->SwitchState(5));
}

TEST_F(FsmAttack, APlayerBodyResetsItsHitBoxesAtEachEntry)
{
    Character player = character(1, 1);
    TestHitBody own;
    player.fsm->SetHitBoxes(&own);
    ASSERT_TRUE(player.fsm->SwitchState(5));
    // State 5 is no attack state, so the reset belongs to entering a state as such.
    EXPECT_EQ(own.calls, (std::vector<std::string>{"body 0 1", "boxes on 2"}));
    ASSERT_TRUE(c.fsm->SwitchState(5));
    EXPECT_TRUE(boxes.calls.empty()); // an NPC's are left alone
}
TEST_F(FsmAttack, NewStatePartsReachTheRunningState)
{
    enter(46);
    auto* other = new TestBodyMs();
    other->setParent(c.body, nullptr);
    TestHitBody otherBoxes;
    // The swap comes after entry but before the window opens at 260, so the opening must look up
    // the parts afresh, not use those bound at entry.
    c.fsm->SetStateParts(nullptr, c.action, 0, 0, &otherBoxes, other);
    EXPECT_EQ(c.fsm->HitBoxes(), &otherBoxes);
    runTo(260);
    EXPECT_TRUE(bodyMs->seen.empty());
    EXPECT_EQ(other->seen.size(), 1u);
    EXPECT_TRUE(boxes.calls.empty());
    EXPECT_FALSE(otherBoxes.calls.empty());
}
} // namespace
