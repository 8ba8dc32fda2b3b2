// The NPC record: periodic decay, completed tasks, hate, emergency, action
// sequences and the memory of met NPCs.
#include <gtest/gtest.h>

#include "fakenpc.h"

namespace
{
TEST(AINpcInfo, DefaultsAndSetValues)
{
    // A record made on its own has no manager and no keys: -1 stands for "none" in groupKeyA,
    // attackNpcId, pendingActionId and attackGroup, so 0 must not be used to test for an unset
    // one.
    AINpcInfo npc;
    EXPECT_EQ(npc.viewRadius, 200.0f);
    EXPECT_EQ(npc.groupKeyA, -1);
    EXPECT_EQ(npc.attackNpcId, -1);
    EXPECT_EQ(npc.pendingActionId, -1);
    EXPECT_EQ(npc.attackGroup, -1);
    EXPECT_EQ(npc.manager, nullptr);

    // The numbers after the two records all differ, so two swapped arguments of this long
    // positional list would fail a check below. groupKeyA comes last, well apart from groupKeyB
    // and groupKeyC.
    npc.setValues(AIAttr(1, 2, 3, 4, 5, 6, 7), AIPriority(7, 6, 5, 4, 3, 2, 1), 30, 40, AIVector3(1, 2, 3), 77,
                  0.5f, 0.25f, 8, 9, 1001, 2, 1.5f, 300, 11);
    EXPECT_EQ(npc.drives, AIAttr(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(npc.priority, AIPriority(7, 6, 5, 4, 3, 2, 1));
    EXPECT_EQ(npc.restChance, 30);
    EXPECT_EQ(npc.seekHelpChance, 40);
    EXPECT_EQ(npc.position, AIVector3(1, 2, 3));
    EXPECT_EQ(npc.npcId, 77);
    EXPECT_EQ(npc.hungerRate, 0.5f);
    EXPECT_EQ(npc.thirstRate, 0.25f);
    EXPECT_EQ(npc.groupKeyB, 8);
    EXPECT_EQ(npc.groupKeyC, 9);
    EXPECT_EQ(npc.npcType, 1001);
    EXPECT_EQ(npc.currentKind, 2);
    EXPECT_EQ(npc.hateDecay, 1.5f);
    EXPECT_EQ(npc.viewRadius, 300.0f);
    EXPECT_EQ(npc.groupKeyA, 11);
}

// Time gathers in elapsedAcc until it exceeds the period, then the whole gathered time is applied
// at once and the sum returns to 0. The rates are per second, while AINpcUpdate takes
// milliseconds.
TEST(AINpcInfo, DrivesDecayOnlyAfterTheUpdatePeriod)
{
    AIManager world;
    TestNpc t(1);
    t.info.drives = AIAttr(0, 0, 50, 80, 80, 50, 40);
    t.info.hungerRate = 2;
    t.info.thirstRate = 1;
    t.info.hateDecay = 3;
    // The entry of 30 is below the hate drive of 40 and leaves it there. Were the two added, the
    // drive would be 70 and the check after the decay would not hold.
    t.info.AddDynamicHate(9, 30);
    world.AddAINpcInfo(&t.info);

    // Five calls gather exactly 5000 ms, which equals updatePeriod and is not yet enough: the
    // period has to be exceeded.
    for (int call = 1; call <= 5; ++call)
    {
        t.info.AINpcUpdate(1000);
        EXPECT_EQ(t.info.drives.hunger, 80.0f) << "call " << call;
    }
    EXPECT_TRUE(t.npc.tasks.empty());
    t.info.AINpcUpdate(1000);
    // The sixth call applies all 6000 ms, not just the period: hunger loses 2 * 6 = 12 and thirst
    // 1 * 6. hateDecay takes 3 * 6 = 18 from the hate drive and from the entry for 9 alike.
    EXPECT_EQ(t.info.drives.hunger, 80.0f - 2 * 6);
    EXPECT_EQ(t.info.drives.thirst, 80.0f - 6);
    EXPECT_EQ(t.info.drives.hate, 40.0f - 18);
    EXPECT_EQ(t.info.FindDynamicHate(9), 30.0f - 18);
    EXPECT_EQ(t.info.elapsedAcc, 0);
    ASSERT_EQ(t.npc.tasks.size(), 1u) << "an idle NPC is sent an idle command";
    EXPECT_FALSE(t.npc.tasks[0].event);
    EXPECT_EQ(t.npc.tasks[0].rest, 0) << "restChance 0 never rests";

    // Decay stops at 0 and spent hate entries go.
    t.info.restChance = 100;
    // Sixty seconds ask for far more than is left: hunger 68 would lose 120, and the hate entry of
    // 12 would lose 180. The entry is erased, not kept at 0, and looking up a missing entry gives
    // 0.
    t.info.AINpcUpdate(60000);
    EXPECT_EQ(t.info.drives.hunger, 0.0f);
    EXPECT_EQ(t.info.drives.hate, 0.0f);
    EXPECT_EQ(t.info.FindDynamicHate(9), 0.0f);
    EXPECT_TRUE(t.info.dynamicHate.empty());
    ASSERT_EQ(t.npc.tasks.size(), 2u);
    EXPECT_EQ(t.npc.tasks[1].rest, 1) << "restChance 100 always rests";
}

// Four NPCs separate the conditions: near is inside the core, far is outside it, source made the
// event itself, and other stands where source does but has a group key of its own.
TEST(AINpcInfo, EventsWithAnOutEffectActOnNpcsOutsideTheirCore)
{
    AIManager world;
    TestNpc near(1, 1000, AIVector3(5, 0, 0));
    TestNpc far(2, 1000, AIVector3(50, 0, 0));
    TestNpc source(3, 1000, AIVector3(80, 0, 0));
    TestNpc other(4, 1000, AIVector3(80, 0, 0));
    other.info.groupKeyA = 6;
    for (TestNpc* t : {&near, &far, &source, &other})
    {
        t->info.drives.safety = 50;
        t->info.currentKind = 2; // busy: no idle commands
        world.AddAINpcInfo(&t->info);
    }
    auto danger = MakeEvent(1, AIVector3(), AIAttr(), new AIAttr(0, 0, -2, 0, 0, 0, 0));
    danger->effectRadius = 10;
    danger->sendEventNpcId = 3;
    // With -1 the event is open to every group key; the NPC with groupKeyA 6 feels it as well as
    // those with the default key.
    danger->targetKeyA = -1;
    world.AddAIEvent(danger.get());
    auto limited = MakeEvent(2, AIVector3(), AIAttr(), new AIAttr(0, 0, -1, 0, 0, 0, 0));
    // Only an NPC whose groupKeyA is 6 feels this event, so it touches none of the other three.
    limited->targetKeyA = 6;
    world.AddAIEvent(limited.get());

    for (TestNpc* t : {&near, &far, &source, &other})
        t->info.AINpcUpdate(6000);
    EXPECT_EQ(near.info.drives.safety, 50.0f) << "inside the core";
    // The out effect is a rate per second too: -2 over 6 seconds is -12. For other the second
    // event adds -1 * 6, which leaves 32.
    EXPECT_EQ(far.info.drives.safety, 50.0f - 12);
    EXPECT_EQ(source.info.drives.safety, 50.0f) << "the NPC that made the event";
    EXPECT_EQ(other.info.drives.safety, 50.0f - 12 - 6) << "both events apply";

    // Safety stands at 38 and would lose 120, so it stops at 0 like the decaying drives.
    far.info.AINpcUpdate(60000);
    EXPECT_EQ(far.info.drives.safety, 0.0f);
}

// The entry sums what is added, while the drive follows the entry and stops at 100. The fourth
// step shows the difference: entry 120, drive 100.
TEST(AINpcInfo, DynamicHateRaisesTheHateDriveUpToFullScale)
{
    AINpcInfo npc;
    const struct
    {
        float entry, drive;
    } steps[] = {{30, 30}, {60, 60}, {90, 90}, {120, 100}};
    for (const auto& s : steps)
    {
        npc.AddDynamicHate(5, 30);
        EXPECT_EQ(npc.FindDynamicHate(5), s.entry);
        EXPECT_EQ(npc.drives.hate, s.drive);
    }
    // An amount of 0 creates no entry, in the dynamic map here and in the static one below, so
    // neither map fills with empty records.
    npc.AddDynamicHate(6, 0);
    EXPECT_EQ(npc.dynamicHate.count(6), 0u);

    npc.AddStaticHate(2, 7);
    npc.AddStaticHate(3, 0);
    EXPECT_EQ(npc.staticHate.count(3), 0u);
    // The first key is looked up in the dynamic map and the second in the static one: 120 + 7 =
    // 127. The total is not cut to 100, and missing entries count as 0.
    EXPECT_EQ(npc.FindTotalHate(5, 2), 127.0f);
    EXPECT_EQ(npc.FindTotalHate(8, 8), 0.0f);

    npc.AddDynamicHate(7, 1);
    AINpcInfo::HateMap::iterator next;
    // Removal hands back the entry after the erased one, so a loop over the map can go on from
    // there. Removing an absent key reports false.
    ASSERT_TRUE(npc.RemoveDynamicHate(5, next));
    EXPECT_EQ(next->first, 7);
    EXPECT_FALSE(npc.RemoveDynamicHate(5, next));
    EXPECT_TRUE(npc.RemoveStaticHate(2));
    EXPECT_FALSE(npc.RemoveStaticHate(2));
    npc.ClearDynamicHate();
    EXPECT_TRUE(npc.dynamicHate.empty());
}

TEST(AINpcInfo, EmergencyStaysWithinZeroToHundred)
{
    AINpcInfo npc;
    npc.SetEmergency(150);
    EXPECT_EQ(npc.GetEmergency(), 100.0f);
    // The result is the stored value after clamping. The excess is not remembered: the next 25
    // counts up from 0, not from -400.
    EXPECT_EQ(npc.AddEmergency(-500), 0.0f);
    EXPECT_EQ(npc.AddEmergency(25), 25.0f);
}

// Completing an event adds its offer to the levels, clears the first two drives, and resets the
// kind, the target and the emergency. Hate stays at 60 although the offer holds 50 for it.
TEST(AINpcInfo, CompletingAnEventGivesItsOffer)
{
    TestNpc t(1);
    t.info.drives = AIAttr(10, 10, 20, 50, 30, 40, 60);
    t.info.honourCost = 4;
    t.info.currentKind = 4;
    t.info.currentTargetId = 3;
    t.info.SetEmergency(70);
    auto food = MakeEvent(3, AIVector3(500, 0, 0), AIAttr(5, 10, 0, 30, 0, 0, 50));

    t.info.AIEngCompleteAct(AINpcToDo(food.get(), 0, -1, -1));
    EXPECT_EQ(t.info.drives, AIAttr(0, 0, 20, 80, 30, 40, 60)) << "desires cleared, hate untouched";
    // The honour on offer is paid down by the NPC's honourCost, 10 - 4 = 6. This changes the
    // event's own record, so the next NPC to complete it finds less.
    EXPECT_EQ(food->inEffect->honour, 6.0f);
    EXPECT_EQ(t.info.currentKind, 0);
    EXPECT_EQ(t.info.currentTargetId, -1);
    EXPECT_EQ(t.info.GetEmergency(), 0.0f);
    EXPECT_TRUE(t.npc.tasks.empty());

    // The same event serves again: 80 + 30 = 110 is cut to 100.
    t.info.AIEngCompleteAct(AINpcToDo(food.get(), 0, -1, -1));
    EXPECT_EQ(t.info.drives.hunger, 100.0f) << "clamped to full scale";
}

TEST(AINpcInfo, AnEventWithAnOutEffectGivesOnlyInsideItsCore)
{
    TestNpc t(1);
    t.info.drives.hunger = 10;
    // The out effect is all zeros; its presence alone ties the offer to the core.
    auto well = MakeEvent(3, AIVector3(20, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0), new AIAttr());
    well->effectRadius = 5;
    t.info.AIEngCompleteAct(AINpcToDo(well.get(), 0, -1, -1));
    EXPECT_EQ(t.info.drives.hunger, 10.0f);
    // The height of 99 does not count: 20 - 16 = 4 lies within the radius of 5, so hunger becomes
    // 10 + 30 = 40.
    t.info.position = AIVector3(16, 99, 0);
    t.info.AIEngCompleteAct(AINpcToDo(well.get(), 0, -1, -1));
    EXPECT_EQ(t.info.drives.hunger, 40.0f);
}

// With no event there is nothing to gain, but the kind still returns to 0 and the NPC gets an idle
// command, which a completed event does not send.
TEST(AINpcInfo, CompletingWithoutAnEventSendsAnIdleCommand)
{
    TestNpc t(1);
    t.info.currentKind = 7;
    t.info.restChance = 100;
    t.info.AIEngCompleteAct(AINpcToDo());
    EXPECT_EQ(t.info.currentKind, 0);
    ASSERT_EQ(t.npc.tasks.size(), 1u);
    EXPECT_EQ(t.npc.tasks[0].rest, 1);
    EXPECT_EQ(t.npc.tasks[0].actionId, -1);
    EXPECT_EQ(t.npc.tasks[0].targetNpcId, -1);
}

TEST(AINpcInfo, ActionSequencesRunOnceUntilTheirCooldownEnds)
{
    TestNpc t(1);
    // The arguments are the sequence id, the action id and the cooldown in milliseconds. Id -1 is
    // refused both here and when executing.
    EXPECT_FALSE(t.info.AddAIActionSeq(-1, 5, 100));
    EXPECT_TRUE(t.info.AddAIActionSeq(2, 55, 3000));
    EXPECT_FALSE(t.info.ExexuteAIActionSeq(-1));
    EXPECT_FALSE(t.info.ExexuteAIActionSeq(3));

    t.info.currentKind = 4;
    t.info.attackNpcId = 8;
    // Starting a sequence drops what the NPC was doing, both its kind and its attack target,
    // before the action is sent.
    ASSERT_TRUE(t.info.ExexuteAIActionSeq(2));
    EXPECT_EQ(t.info.pendingActionId, 55);
    EXPECT_TRUE(t.info.actionIssued);
    EXPECT_EQ(t.info.currentKind, 0);
    EXPECT_EQ(t.info.attackNpcId, -1);
    ASSERT_EQ(t.npc.tasks.size(), 1u);
    EXPECT_EQ(t.npc.tasks[0].actionId, 55);
    // A rest of -1 marks an action command; idle commands carry 0 or 1.
    EXPECT_EQ(t.npc.tasks[0].rest, -1);

    EXPECT_FALSE(t.info.ExexuteAIActionSeq(2)) << "busy";
    EXPECT_EQ(t.npc.tasks.size(), 1u);

    t.info.UpdateAIActionSeq(2000);
    EXPECT_EQ(t.info.FindAIActionSeq(2)->remainingMs, 1000);
    // When the countdown reaches 0 the sequence is free again and remainingMs is refilled to the
    // full 3000, ready for the next run.
    t.info.UpdateAIActionSeq(1000);
    EXPECT_EQ(t.info.FindAIActionSeq(2)->busy, 0);
    EXPECT_EQ(t.info.FindAIActionSeq(2)->remainingMs, 3000);
    EXPECT_TRUE(t.info.ExexuteAIActionSeq(2));

    // The sequence is busy from the run just above. Adding the same id puts a fresh record in its
    // place, so the old cooldown is lost.
    EXPECT_TRUE(t.info.AddAIActionSeq(2, 66, 10)) << "replaces";
    EXPECT_EQ(t.info.FindAIActionSeq(2)->busy, 0);
    EXPECT_TRUE(t.info.RemoveAIActionSeq(2));
    EXPECT_EQ(t.info.FindAIActionSeq(2), nullptr);
}

TEST(AINpcInfo, CollisionMemoryFades)
{
    AINpcInfo npc;
    npc.AddNpcCollisionInfo({300, 4});
    npc.AddNpcCollisionInfo({100, 5});
    // The first number of each record is the time left. 300 - 100 leaves 200, while 100 - 100
    // reaches 0, which already counts as forgotten.
    npc.UpdateNpcCollision(100);
    EXPECT_TRUE(npc.IsMemoryNpcCollision(4));
    EXPECT_FALSE(npc.IsMemoryNpcCollision(5));
    npc.AddNpcCollisionInfo({50, 6});
    AINpcInfo::CollisionMap::iterator next;
    ASSERT_TRUE(npc.RemoveNpcCollision(4, next));
    EXPECT_EQ(next->first, 6);
    EXPECT_FALSE(npc.RemoveNpcCollision(4, next));
}

TEST(AINpcInfo, WithoutALogThereAreNoLines)
{
    AINpcInfo npc;
    std::vector<std::string> lines{"kept"};
    // On failure the caller's lines stay as they were, so the result must be checked before
    // reading them as log lines.
    EXPECT_FALSE(npc.GetAILogVector(lines));
    EXPECT_EQ(lines, std::vector<std::string>{"kept"});
    std::map<float, LogInfo> map;
    EXPECT_FALSE(npc.GetAILogMap(map));
}

TEST(AINpcInfo, ARecordWithoutACommandInterfaceIsLeftAlone)
{
    AINpcInfo npc;
    npc.position = AIVector3(1, 2, 3);
    npc.AINpcUpdatePostion();
    npc.AINpcUpdateDir();
    EXPECT_EQ(npc.position, AIVector3(1, 2, 3));
    EXPECT_TRUE(npc.AddAIActionSeq(1, 2, 3));
    // The sequence still starts and reports true with no interface to send the command to, so true
    // does not prove that a command went out.
    EXPECT_TRUE(npc.ExexuteAIActionSeq(1));
}

TEST(AINpcAvoidCrowd, HoldsItsDefaultShapes)
{
    AINpcAvoidCrowd crowd;
    // The box and radius passed to these calls differ from the defaults checked below, so the
    // checks show that the default shapes stay.
    crowd.Update(AIVector3(), AIVector3(), 1);
    crowd.UpdateBoundingBox(AIVector3(), AIVector3(1, 1, 1));
    crowd.UpdateBoundingSphere(AIVector3(), 3);
    EXPECT_EQ(crowd.box->minimum, AIVector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(crowd.sphere->radius, 0.0f);
}
} // namespace
