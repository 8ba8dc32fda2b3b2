// The manager's stores and the per-tick decision.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fakenpc.h"

namespace
{
// An NPC at the origin, full on every level so that only what a test sets
// moves it, weighing every drive 1.
struct World : ::testing::Test
{
    World() : npc(1, 1000)
    {
        npc.info.drives = AIAttr(0, 0, 100, 100, 100, 100, 0);
        npc.info.priority = AIPriority(1, 1, 1, 1, 1, 1, 1);
        npc.info.currentKind = 2; // no idle commands from the periodic update unless a test wants them
    }
    // Adds an event the world holds alone.
    AIEngEvent* Add(int id, AIVector3 at, AIAttr offer, AIAttr* out = nullptr)
    {
        auto e = MakeEvent(id, at, offer, out);
        EXPECT_TRUE(world.AddAIEvent(e.get()));
        // The local reference ends here, so the pointer stays valid just as long as the world
        // keeps the event.
        return e.get();
    }
    // The reference points into the task vector, so it must not be used after tasks.clear() or
    // after another command has been recorded.
    const AINpcToDo& OnlyTask()
    {
        EXPECT_EQ(npc.npc.tasks.size(), 1u);
        return npc.npc.tasks.front();
    }

    // Declared before npc and so destroyed after it: the record takes itself out of a manager that
    // still exists.
    AIManager world;
    TestNpc npc;
};

TEST_F(World, AHungryNpcIsSentToFood)
{
    npc.info.drives.hunger = 50;
    world.AddAINpcInfo(&npc.info);
    AIEngEvent* food = Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));
    // Moved and turned after registration, so the values checked below can have come from this
    // tick's refresh alone.
    npc.npc.pos = AIVector3(0, 7, 0);
    npc.npc.dir = 1.25f;

    // The food lies 100 away and scores (1000 - 100) * 0.05 + 50 + 30 = 125 with weight 1. Kind 4,
    // hunger, replaces kind 2 and a command goes out.
    EXPECT_TRUE(world.UpdateAI(100));
    EXPECT_EQ(npc.info.position, AIVector3(0, 7, 0)) << "refreshed from the NPC";
    EXPECT_EQ(npc.info.direction, 1.25f);
    const AINpcToDo& task = OnlyTask();
    EXPECT_EQ(task.event.get(), food);
    EXPECT_EQ(task.targetNpcId, -1);
    EXPECT_EQ(task.actionId, -1);
    EXPECT_EQ(task.rest, 0);
    EXPECT_EQ(npc.info.currentKind, 4);
    EXPECT_EQ(npc.info.currentTargetId, 3);
    EXPECT_EQ(npc.info.attackNpcId, -1);
    EXPECT_EQ(npc.info.elapsedAcc, 0) << "a commanded NPC skips its periodic update";

    // The NPC keeps eating: the same kind on top sends nothing more.
    world.UpdateAI(100);
    // Kind 4 is already current, so nothing is sent, and the tick goes to the periodic update,
    // which adds its 100.
    EXPECT_EQ(npc.npc.tasks.size(), 1u);
    EXPECT_EQ(npc.info.elapsedAcc, 100);
}

// The distance has to be above 0 and below 1000. A view radius is inclusive: at 150 away, 100
// hides the event and 150 does not.
TEST_F(World, EventsAreScoredOnlyBetweenZeroAndMaxRange)
{
    npc.info.drives.hunger = 0;
    npc.info.currentKind = 0;
    world.AddAINpcInfo(&npc.info);
    const struct
    {
        AIVector3 at;
        float viewRadius;
        bool scored;
    } cases[] = {
        {{0, 30, 0}, -1, false},  // on the NPC (height left out)
        {{1000, 0, 0}, -1, false},
        {{0, 0, 999}, -1, true},  // no view limit
        {{150, 0, 0}, 100, false},
        {{150, 0, 0}, 150, true},
    };
    for (const auto& c : cases)
    {
        world.ClearAIEvent();
        npc.npc.tasks.clear();
        // The previous case may have left kind 4 here, and the same kind on top would send no
        // command.
        npc.info.currentKind = 0;
        Add(5, c.at, AIAttr(0, 0, 0, 30, 0, 0, 0))->viewRadius = c.viewRadius;
        world.UpdateAI(1);
        // With current kind 0 the NPC may also get idle commands. Those carry no event, so the
        // event tells the two apart.
        const bool sentToFood = !npc.npc.tasks.empty() && npc.npc.tasks[0].event;
        EXPECT_EQ(sentToFood, c.scored) << c.at.x << "," << c.at.y << "," << c.at.z << " view " << c.viewRadius;
    }
}

// Both events are 100 away and offer 30, so their scores tie. Event 8 is added first and still
// wins, so the id decides, not the order of adding. Their different directions do not matter, as
// the angle is not scored.
TEST_F(World, TheHigherIdWinsAmongEqualScores)
{
    npc.info.drives.hunger = 50;
    world.AddAINpcInfo(&npc.info);
    Add(8, AIVector3(0, 0, 100), AIAttr(0, 0, 0, 30, 0, 0, 0));
    Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event->id, 8);
}

TEST_F(World, EqualDriveScoresOfOneEventTakeTheLowerKind)
{
    npc.info.drives.hunger = 50;
    npc.info.drives.thirst = 50;
    world.AddAINpcInfo(&npc.info);
    Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 30, 0, 0));
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event->id, 3);
    EXPECT_EQ(npc.info.currentKind, 4) << "hunger before thirst";

    npc.npc.tasks.clear();
    npc.info.currentKind = 0;
    // Hunger would still win if it were counted: with weight 2 its distance and offer alone make
    // (45 + 30) * 2 = 150, above the 125 of thirst. Thirst being chosen shows that hunger was left
    // out.
    npc.info.drives.hunger = 70; // above the threshold: thirst is next
    npc.info.priority.hunger = 2;
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event->id, 3);
    EXPECT_EQ(npc.info.currentKind, 5);
}

TEST_F(World, TheCurrentKindOnTopKeepsTheCurrentActivity)
{
    npc.info.drives.hunger = 50;
    npc.info.currentKind = 4;
    // No event has id 99. The value staying put shows that the target is not switched to event 3,
    // even though that event scored highest.
    npc.info.currentTargetId = 99;
    world.AddAINpcInfo(&npc.info);
    Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));
    world.UpdateAI(1);
    EXPECT_TRUE(npc.npc.tasks.empty());
    EXPECT_EQ(npc.info.currentTargetId, 99);
}

TEST_F(World, CuriosityIsFollowedByChance)
{
    world.AddAINpcInfo(&npc.info);
    // This event offers nothing but curiosity, so whether the NPC is sent there depends on the
    // draw alone.
    AIEngEvent* sight = Add(4, AIVector3(100, 0, 0), AIAttr(10, 0, 0, 0, 0, 0, 0));

    // The drive has to be above the draw, so 0 loses each time. The NPC then gets an idle command
    // without an event and falls back to kind 0.
    npc.info.drives.curiosity = 0; // the draw is never below 0
    world.UpdateAI(1);
    const AINpcToDo& idle = OnlyTask();
    EXPECT_FALSE(idle.event);
    EXPECT_EQ(idle.rest, 0);
    EXPECT_EQ(npc.info.currentKind, 0);
    EXPECT_EQ(npc.info.currentTargetId, 0);
    EXPECT_EQ(npc.info.elapsedAcc, 1) << "an idling NPC runs its periodic update";

    npc.npc.tasks.clear();
    npc.info.drives.curiosity = 100; // always above the draw
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event.get(), sight);
    EXPECT_EQ(npc.info.currentKind, 1);
}

TEST_F(World, WeightsGrowByThePriorityEffectOfEveryScoredEvent)
{
    world.AddAINpcInfo(&npc.info);
    // The event offers nothing, yet its priority effect counts. Hunger's weight starts at 1 and
    // gains 0.5 in each of the two ticks, which makes 2.
    Add(4, AIVector3(100, 0, 0), AIAttr())->priorityEffect = AIPriority(0, 0, 0, 0.5f, 0, 0, 0);
    Add(5, AIVector3(100, 0, 0), AIAttr())->targetType = 5; // does not apply
    world.UpdateAI(1);
    world.UpdateAI(1);
    EXPECT_EQ(npc.info.priority.hunger, 2.0f);
    EXPECT_EQ(npc.info.priority.curiosity, 1.0f);
}

// Inside its effect radius a shelter counts as reached and is passed over, so the NPC moves on to
// another one. Outside that radius the nearer shelter wins on distance.
TEST_F(World, AShelterReachedGivesWayToTheNextShelter)
{
    npc.info.drives.safety = 10;
    world.AddAINpcInfo(&npc.info);
    AIEngEvent* here = Add(1, AIVector3(3, 0, 0), AIAttr(0, 0, 20, 0, 0, 0, 0));
    AIEngEvent* there = Add(2, AIVector3(200, 0, 0), AIAttr(0, 0, 20, 0, 0, 0, 0));

    // The NPC stands 3 away, within 5, so the first shelter is left out although its distance
    // term, 997 * 0.05 = 49.85, beats the 40 of the second.
    here->effectRadius = 5;
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event.get(), there);
    EXPECT_EQ(npc.info.currentTargetId, 2);

    npc.npc.tasks.clear();
    // Otherwise kind 3 would still be current, and safety on top again would send nothing.
    npc.info.currentKind = 0;
    // Now 3 is outside the radius of 1, so the nearer shelter is a candidate again and scores
    // higher.
    here->effectRadius = 1;
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event.get(), here);
    EXPECT_EQ(npc.info.currentKind, 3);
}

// The boundary lies between the two values: at 56 safety is ignored, at 55 it is sought.
TEST_F(World, SafetyIsSoughtOnlyBelowItsThreshold)
{
    npc.info.drives.safety = 56;
    world.AddAINpcInfo(&npc.info);
    Add(1, AIVector3(100, 0, 0), AIAttr(0, 0, 20, 0, 0, 0, 0));
    world.UpdateAI(1);
    EXPECT_TRUE(npc.npc.tasks.empty());
    npc.info.drives.safety = 55;
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().event->id, 1);
}

// Hate: one player (type below 1000) and an attack limit of one other attacker.
struct HateWorld : World
{
    HateWorld() : player(50, 1, AIVector3(10, 0, 0)), rival(2, 1000)
    {
        // Type 1000 hates type 1 by 50. The row has to exist before the records are added, because
        // registration copies it.
        world.AddHateToTable(1000, 1, 50);
        npc.info.attackGroup = 0;
        npc.info.attackLimit = 1;
        // A paused record gets no command of its own but still counts as an attacker. Its target
        // 99 is not the target of the NPC under test.
        rival.info.paused = true;
        rival.info.attacking = true;
        rival.info.currentTargetId = 99;
        world.AddAINpcInfo(&player.info);
        world.AddAINpcInfo(&rival.info);
        world.AddAINpcInfo(&npc.info);
    }
    TestNpc player;
    TestNpc rival;
};

TEST_F(HateWorld, NoCommandWhileTooManyOthersAttack)
{
    EXPECT_EQ(npc.info.FindStaticHate(1), 50.0f) << "copied from the table when registered";
    // One other attacker against a limit of 1 is already too many: the limit has to be above the
    // number of others.
    EXPECT_FALSE(world.IsExecuteAttack(&npc.info));
    world.UpdateAI(300);
    EXPECT_TRUE(npc.npc.tasks.empty());
    EXPECT_TRUE(rival.npc.tasks.empty()) << "paused";
    // Holding back the attack does not stop the record: its periodic update still adds the 300.
    EXPECT_EQ(npc.info.elapsedAcc, 300) << "the NPC ran its own update";
}

TEST_F(HateWorld, AnNpcAttacksTheHatedPlayer)
{
    // The only change from the previous test. With no attacker left to count, the limit of 1 no
    // longer holds the NPC back.
    rival.info.currentTargetId = npc.info.currentTargetId; // attacks the same target: not counted
    world.UpdateAI(300);
    const AINpcToDo& attack = OnlyTask();
    EXPECT_FALSE(attack.event);
    EXPECT_EQ(attack.targetNpcId, 50);
    EXPECT_EQ(attack.actionId, -1);
    EXPECT_EQ(attack.rest, 0);
    EXPECT_EQ(npc.info.currentKind, 7);
    EXPECT_EQ(npc.info.attackNpcId, 50);
    EXPECT_EQ(npc.info.currentTargetId, 50);
    EXPECT_TRUE(player.npc.tasks.empty()) << "targets are never commanded";
}

TEST_F(HateWorld, TargetsOutOfViewAreNotHated)
{
    // The player stands 10 away, so 9 hides it and 10 just reaches it: the view radius is
    // inclusive.
    npc.info.viewRadius = 9;
    // A limit of 0 switches the check off. The rival still attacks another target, yet the NPC is
    // sent as soon as it sees the player.
    npc.info.attackLimit = 0;
    world.UpdateAI(1);
    EXPECT_TRUE(npc.npc.tasks.empty());
    npc.info.viewRadius = 10;
    world.UpdateAI(1);
    EXPECT_EQ(OnlyTask().targetNpcId, 50);
}

TEST_F(World, AHateEventIsDistributedAndNotStored)
{
    // Each of the three others is meant to be left out: this one is 100 away with a view radius of
    // 50, the next has a type below 1000, the last carries key A 9 instead of 2.
    TestNpc far(2, 1000, AIVector3(100, 0, 0));
    TestNpc player(3, 5, AIVector3(1, 0, 0));
    TestNpc otherGroup(4, 1000, AIVector3(1, 0, 0));
    otherGroup.info.groupKeyA = 9;
    npc.info.groupKeyA = 2;
    far.info.groupKeyA = 2;
    for (TestNpc* t : {&npc, &far, &player, &otherGroup})
        world.AddAINpcInfo(&t->info);

    // The 25 in the last place is the hate handed out. It ends up both in the dynamic hate against
    // 42 and in the hate drive of the NPC reached.
    AIRefPtr<AIEngEvent> hate = MakeEvent(-1, AIVector3(), AIAttr(0, 0, 0, 0, 0, 0, 25));
    hate->hateTargetId = 42;
    hate->viewRadius = 50;
    hate->targetKeyA = 2;
    EXPECT_TRUE(world.AddAIEvent(hate.get()));
    EXPECT_TRUE(world.events.empty());
    // Ids are given out on storing, and this event is not stored, so it keeps -1.
    EXPECT_EQ(hate->id, -1);
    EXPECT_EQ(npc.info.FindDynamicHate(42), 25.0f);
    EXPECT_EQ(npc.info.drives.hate, 25.0f);
    EXPECT_EQ(far.info.FindDynamicHate(42), 0.0f) << "out of view";
    EXPECT_EQ(player.info.FindDynamicHate(42), 0.0f) << "not AI-driven";
    EXPECT_EQ(otherGroup.info.FindDynamicHate(42), 0.0f) << "key A";
}

TEST_F(World, PendingActionSequencesOverrideTheDecision)
{
    // Food is wanted and in range, so the NPC would be sent there if no action were pending.
    npc.info.drives.hunger = 10;
    world.AddAINpcInfo(&npc.info);
    Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));
    // Remembered for 500, less than the tick of 1000, so the entry has to be gone after one
    // update.
    npc.info.AddNpcCollisionInfo({500, 8});
    npc.info.pendingActionId = 7;
    // Set so that the reset to -1 can be seen: issuing the action ends the attack.
    npc.info.attackNpcId = 4;

    world.UpdateAI(1000);
    const AINpcToDo& act = OnlyTask();
    EXPECT_EQ(act.actionId, 7);
    EXPECT_EQ(act.rest, -1);
    EXPECT_TRUE(npc.info.actionIssued);
    EXPECT_EQ(npc.info.currentKind, 0);
    EXPECT_EQ(npc.info.attackNpcId, -1);
    EXPECT_FALSE(npc.info.IsMemoryNpcCollision(8)) << "collision memory still fades";

    world.UpdateAI(1000);
    EXPECT_EQ(npc.npc.tasks.size(), 1u) << "issued: neither scored nor commanded";
    EXPECT_EQ(npc.info.elapsedAcc, 0) << "nor updated";

    // The test plays the game's part here and ends the action. Both fields have to be reset before
    // the NPC is scored again.
    npc.info.pendingActionId = -1;
    npc.info.actionIssued = false;
    world.UpdateAI(1000);
    ASSERT_EQ(npc.npc.tasks.size(), 2u);
    EXPECT_EQ(npc.npc.tasks[1].event->id, 3);
}

// An event that arrives with id -1 is numbered from 10000 upwards. One with an outEffect is held
// by a second index too, which shows in its reference count: the test, the store and the index
// make 3.
TEST_F(World, EventIdsAndTheOutEffectIndex)
{
    auto first = MakeEvent(-1, AIVector3(), AIAttr(1, 0, 0, 0, 0, 0, 0));
    auto second = MakeEvent(-1, AIVector3(), AIAttr(1, 0, 0, 0, 0, 0, 0), new AIAttr());
    EXPECT_TRUE(world.AddAIEvent(first.get()));
    EXPECT_TRUE(world.AddAIEvent(second.get()));
    EXPECT_EQ(first->id, 10000);
    EXPECT_EQ(second->id, 10001);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(second->refCount, 3) << "both indexes hold it";
    EXPECT_EQ(world.outEffectEvents.size(), 1u);

    // Lives on the stack, which is fine because a refused event is not kept.
    AIEngEvent bare;
    EXPECT_FALSE(world.AddAIEvent(&bare)) << "no inEffect";
    EXPECT_FALSE(world.AddAIEvent(nullptr));

    // The result speaks of the index of outEffect events, not of the store: the event is gone, and
    // the call still returns false.
    EXPECT_FALSE(world.RemoveAIEvent(10000)) << "removed, but it had no outEffect";
    EXPECT_EQ(world.FindAIEvent(10000), nullptr);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_TRUE(world.RemoveAIEvent(second.get()));
    EXPECT_EQ(second->refCount, 1);
    EXPECT_FALSE(world.RemoveAIEvent(second.get()));

    // Replacing an id releases the event held before.
    auto a = MakeEvent(5, AIVector3(), AIAttr(1, 0, 0, 0, 0, 0, 0), new AIAttr());
    auto b = MakeEvent(5, AIVector3(), AIAttr(1, 0, 0, 0, 0, 0, 0));
    world.AddAIEvent(a.get());
    // Event a had an outEffect and b has none, so a must leave the index as well; otherwise its
    // count would stay at 2.
    world.AddAIEvent(b.get());
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(world.FindAIEvent(5), b.get());
    EXPECT_TRUE(world.outEffectEvents.empty()) << "the index follows the stored event";
    EXPECT_TRUE(world.ClearAIEvent());
    EXPECT_EQ(b->refCount, 1);
}

// The offset is added when an event enters the world, except for one sent by an NPC. A later
// change of the offset moves stored events by the difference, and then both kinds move.
TEST_F(World, WorldEventsFollowTheAreaOffset)
{
    AIVector3 offset(10, 0, 0);
    // Set first, since the events below take the offset in as they are added.
    world.SetOffPos(&offset);
    AIEngEvent* placed = Add(1, AIVector3(0, 0, 5), AIAttr(1, 0, 0, 0, 0, 0, 0));
    auto made = MakeEvent(2, AIVector3(0, 0, 5), AIAttr(1, 0, 0, 0, 0, 0, 0));
    made->sendEventNpcId = 7;
    world.AddAIEvent(made.get());
    EXPECT_EQ(placed->position, AIVector3(10, 0, 5));
    EXPECT_EQ(made->position, AIVector3(0, 0, 5)) << "an NPC's event is where the NPC is";

    AIVector3 moved(15, 1, 0);
    // The step is (15, 1, 0) - (10, 0, 0) = (5, 1, 0). It takes x from 10 to 15 for the placed
    // event and from 0 to 5 for the one made by an NPC.
    world.SetOffPos(&moved);
    EXPECT_EQ(placed->position, AIVector3(15, 1, 5));
    EXPECT_EQ(made->position, AIVector3(5, 1, 5));
    // Null changes nothing, and the last offset stays in force.
    world.SetOffPos(nullptr);
    EXPECT_EQ(world.offset, moved);
}

TEST_F(World, TheSafeEventSearchedIsTheFarthest)
{
    // The record is not registered in this test. The search works with the record it is handed,
    // and null gets null back.
    EXPECT_EQ(world.SearchSafeEvent(nullptr), nullptr);
    EXPECT_EQ(world.SearchSafeEvent(&npc.info), nullptr);
    Add(1, AIVector3(10.2f, 0, 0), AIAttr(0, 0, 5, 0, 0, 0, 0));
    // 10.2 and 10.9 both count as 10 here, so event 2 takes the place of event 1.
    AIEngEvent* sameKey = Add(2, AIVector3(10.9f, 0, 0), AIAttr(0, 0, 5, 0, 0, 0, 0));
    // The next two are farther away but do not qualify: one addresses type 4, the other offers
    // food and no safety.
    Add(3, AIVector3(900, 0, 0), AIAttr(0, 0, 5, 0, 0, 0, 0))->targetType = 4;
    Add(4, AIVector3(950, 0, 0), AIAttr(0, 0, 0, 5, 0, 0, 0));
    EXPECT_EQ(world.SearchSafeEvent(&npc.info), sameKey) << "same whole distance: the later one";
    AIEngEvent* farthest = Add(5, AIVector3(0, 0, -50), AIAttr(0, 0, 5, 0, 0, 0, 0));
    EXPECT_EQ(world.SearchSafeEvent(&npc.info), farthest);
}

TEST_F(World, TheHateTable)
{
    // A hate of zero is refused, while a negative one is stored like a positive one.
    EXPECT_FALSE(world.AddHateToTable(1000, 1, 0));
    EXPECT_TRUE(world.AddHateToTable(1000, 1, 5));
    EXPECT_TRUE(world.AddHateToTable(1000, 2, -3));
    // The entry 9 shows that a hit replaces the caller's map instead of adding to it. After a miss
    // the map keeps the two entries from the hit.
    std::map<int, float> row{{9, 9}};
    EXPECT_TRUE(world.FindHate(1000, row));
    EXPECT_EQ(row, (std::map<int, float>{{1, 5}, {2, -3}}));
    EXPECT_FALSE(world.FindHate(1001, row));
    EXPECT_EQ(row.size(), 2u) << "untouched";

    // A record that brings static hate of its own gets nothing from the table; merging the row
    // would make three entries.
    npc.info.AddStaticHate(7, 1);
    world.AddAINpcInfo(&npc.info);
    EXPECT_EQ(npc.info.staticHate.size(), 1u) << "an NPC's own hate is kept";

    EXPECT_TRUE(world.RemoveHateFromTable(1000));
    EXPECT_FALSE(world.RemoveHateFromTable(1000));
    world.AddHateToTable(3, 1, 1);
    world.ClearHateTable();
    EXPECT_TRUE(world.hateTable.empty());
}

TEST_F(World, ARecordBelongsToOneManagerAtATime)
{
    EXPECT_FALSE(world.AddAINpcInfo(nullptr));
    EXPECT_TRUE(world.AddAINpcInfo(&npc.info));
    EXPECT_EQ(npc.info.getAIManager(), &world);
    EXPECT_EQ(world.FindAINpcInfo(1), &npc.info);

    // Registered again under a new id: one entry.
    npc.info.npcId = 5;
    // The entry under the old id has to go. Otherwise the manager would hold the same record
    // twice, and the old entry would outlive its removal under the new id.
    world.AddAINpcInfo(&npc.info);
    EXPECT_EQ(world.npcs.size(), 1u);
    EXPECT_EQ(world.FindAINpcInfo(5), &npc.info);

    // Moving to another world leaves this one.
    {
        AIManager other;
        // Registering in a second manager takes the record out of the first, so its manager
        // pointer and the store that holds it agree.
        other.AddAINpcInfo(&npc.info);
        EXPECT_TRUE(world.npcs.empty());
        EXPECT_EQ(npc.info.manager, &other);
    }
    EXPECT_EQ(npc.info.manager, nullptr) << "its world went away";

    // A record that goes away leaves its world.
    {
        // Its destructor runs at the end of this block and unregisters it, so no dangling pointer
        // is left under id 9.
        TestNpc brief(9);
        world.AddAINpcInfo(&brief.info);
        EXPECT_EQ(world.FindAINpcInfo(9), &brief.info);
    }
    EXPECT_EQ(world.FindAINpcInfo(9), nullptr);

    // Another record under the same id replaces the first.
    TestNpc twin(5);
    world.AddAINpcInfo(&npc.info);
    // The manager does not own its records. The one pushed out stays alive and just has its
    // manager pointer cleared.
    world.AddAINpcInfo(&twin.info);
    EXPECT_EQ(world.FindAINpcInfo(5), &twin.info);
    EXPECT_EQ(npc.info.manager, nullptr);

    // Id 5 now belongs to twin. Removing by pointer checks the record as well as the id, so twin
    // stays where it is.
    EXPECT_FALSE(world.RemoveAINpcInfo(&npc.info));
    EXPECT_TRUE(world.RemoveAINpcInfo(5));
    EXPECT_FALSE(world.RemoveAINpcInfo(5));
    EXPECT_EQ(twin.info.manager, nullptr);
    world.AddAINpcInfo(&twin.info);
    EXPECT_TRUE(world.ClearAINpcInfo());
    EXPECT_TRUE(world.npcs.empty());
    EXPECT_EQ(twin.info.manager, nullptr);
}

// Three holders before: the test, the store and the index of outEffect events. Afterwards the
// test's reference is the last one, and the record no longer points to the manager.
TEST_F(World, EvictingEmptiesTheWorldAndLetsGoOfItsEvents)
{
    world.AddAINpcInfo(&npc.info);
    world.AddHateToTable(1000, 1, 5);
    auto e = MakeEvent(1, AIVector3(), AIAttr(1, 0, 0, 0, 0, 0, 0), new AIAttr());
    world.AddAIEvent(e.get());
    EXPECT_EQ(e->refCount, 3);
    EXPECT_TRUE(world.EvictResources());
    EXPECT_EQ(e->refCount, 1);
    EXPECT_TRUE(world.events.empty());
    EXPECT_TRUE(world.outEffectEvents.empty());
    EXPECT_TRUE(world.npcs.empty());
    EXPECT_TRUE(world.hateTable.empty());
    EXPECT_EQ(npc.info.manager, nullptr);
}

// A command may change the world it comes from: the NPC may leave, take
// others out, or remove the event it was sent to.
TEST_F(World, CommandsMayChangeTheWorldDuringTheTick)
{
    // All three NPCs are hungry enough to be sent to the food, so a missing command below is due
    // to what the first one does.
    npc.info.drives.hunger = 10;
    TestNpc second(2);
    second.info.drives = npc.info.drives;
    second.info.priority = npc.info.priority;
    auto third = std::make_unique<TestNpc>(3);
    third->info.drives = npc.info.drives;
    third->info.priority = npc.info.priority;
    for (TestNpc* t : {&npc, &second, third.get()})
        world.AddAINpcInfo(&t->info);
    Add(3, AIVector3(100, 0, 0), AIAttr(0, 0, 0, 30, 0, 0, 0));

    // Runs inside UpdateAI. It removes the event, the NPC being commanded and the next NPC in
    // line, so the tick must not rely on what it looked up before the command.
    npc.npc.onTask = [&](const AINpcToDo& task) {
        world.RemoveAIEvent(task.event->id);
        world.RemoveAINpcInfo(&npc.info);
        world.RemoveAINpcInfo(2);
        EXPECT_EQ(task.event->id, 3) << "the task holds its event";
    };
    world.UpdateAI(1);
    EXPECT_EQ(npc.npc.tasks.size(), 1u);
    EXPECT_TRUE(second.npc.tasks.empty());
    EXPECT_TRUE(third->npc.tasks.empty()) << "the food is gone";
    // The third NPC finds no food, gets no command and therefore runs its periodic update.
    EXPECT_EQ(third->info.elapsedAcc, 1);

    // An NPC whose idle command takes it out is not updated afterwards.
    world.AddAIEvent(MakeEvent(4, AIVector3(100, 0, 0), AIAttr(10, 0, 0, 0, 0, 0, 0)).get());
    // This is the last NPC left, and the new event offers curiosity alone, so with a drive of 0 an
    // idle command is certain.
    third->npc.onTask = [&](const AINpcToDo&) { world.RemoveAINpcInfo(3); };
    world.UpdateAI(1);
    ASSERT_EQ(third->npc.tasks.size(), 1u);
    EXPECT_FALSE(third->npc.tasks[0].event) << "curiosity 0: an idle command";
    // Still 1 from the tick before. Had the update run after the removal, it would be 2.
    EXPECT_EQ(third->info.elapsedAcc, 1);
    EXPECT_TRUE(world.npcs.empty());
}

// A record whose idle command ends the NPC may be deleted there: its
// destructor takes it out of the manager and nothing touches it afterwards.
TEST_F(World, AnIdleCommandMayDeleteTheRecord)
{
    // Separate from the record, because the callback stored in it is still running when the record
    // is deleted.
    FakeNpc game;
    auto* record = new AINpcInfo;
    record->npcId = 7;
    record->npcType = 1000;
    record->gameNpc = &game;
    record->currentKind = AIKIND_IDLE;
    game.onTask = [&](const AINpcToDo&) { delete record; };
    world.AddAINpcInfo(record);

    // One more than the period, so the periodic update is due in this tick. There are no events,
    // so the one command must come from there.
    world.UpdateAI(AIEngConfig::Instance().updatePeriod + 1);
    EXPECT_EQ(game.tasks.size(), 1u);
    EXPECT_EQ(world.FindAINpcInfo(7), nullptr);
}

// Both calls give fixed answers, false and 0. A new world starts numbering events at 10000, keeps
// logging off and already owns its log manager.
TEST(AIManagerPlaceholders, AnswerNothing)
{
    AIManager world;
    AINpcInfo npc;
    EXPECT_FALSE(world.IsNpcSphereCollision(&npc));
    EXPECT_EQ(world.ComputeNpcAvoidCrowd(&npc), 0);
    EXPECT_EQ(world.nextEventId, 10000);
    EXPECT_FALSE(world.logEnabled);
    ASSERT_NE(world.logs, nullptr);
}
} // namespace

// The draws of a world: three curious NPCs, each sent to the sight or
// idling by chance on every pass, and resting by chance when idle.
namespace seeded
{
// Kept outside the function because SetSeedClock takes a plain function pointer, which cannot
// carry a captured value.
uint32_t g_seed = 0;
uint32_t FixedClock()
{
    return g_seed;
}

// Plays one world from a given seed and returns each command as "npc:event:rest", for example
// "2:4:0" for NPC 2 sent to event 4, or "2:idle:1" for an idle command with rest.
std::vector<std::string> Run(uint32_t seed)
{
    g_seed = seed;
    // The manager takes its seed while it is built, so the clock has to be set before that. It is
    // reset right after, so that managers built later use the monotonic clock again.
    AIManager::SetSeedClock(&FixedClock);
    AIManager world;
    AIManager::SetSeedClock(nullptr);
    std::vector<std::unique_ptr<TestNpc>> npcs;
    std::vector<std::string> tasks;
    for (int id = 1; id <= 3; ++id)
    {
        npcs.push_back(std::make_unique<TestNpc>(id, 1000, AIVector3(float(id), 0, 0)));
        TestNpc& t = *npcs.back();
        // Curiosity 50 lies inside the range of the draw, so it can go either way; the rest chance
        // of 50 does the same for idle commands.
        t.info.drives = AIAttr(50, 0, 100, 100, 100, 100, 0);
        t.info.priority = AIPriority(1, 1, 1, 1, 1, 1, 1);
        t.info.restChance = 50;
        // The id is captured by value, as the loop variable is gone by the time the command
        // arrives.
        t.npc.onTask = [&tasks, id](const AINpcToDo& task)
        {
            tasks.push_back(std::to_string(id) + ":" +
                            (task.event ? std::to_string(task.event->id) : "idle") + ":" +
                            std::to_string(task.rest));
        };
        world.AddAINpcInfo(&t.info);
    }
    auto sight = MakeEvent(4, AIVector3(100, 0, 0), AIAttr(10, 0, 0, 0, 0, 0, 0));
    world.AddAIEvent(sight.get());
    for (int pass = 0; pass < 20; ++pass)
    {
        // Idle again: the next pass draws anew, and the periodic update
        // (every pass, 6 s each) draws for its idle command.
        for (auto& t : npcs)
            t->info.currentKind = AIKIND_IDLE;
        world.UpdateAI(6000);
    }
    return tasks;
}
} // namespace seeded

TEST(AIManagerSeed, TheSameSeedClockGivesTheSameTasksInTheSameOrder)
{
    const std::vector<std::string> first = seeded::Run(12345);
    const std::vector<std::string> second = seeded::Run(12345);
    // Three NPCs over 20 passes get at least one command per pass, which makes 60. Idle commands
    // from the periodic update can add more.
    ASSERT_GE(first.size(), 60u);
    EXPECT_EQ(first, second);
    // Both outcomes occur, so the order is the generator's, not fixed.
    const auto has = [&](const std::string& part)
    {
        return std::any_of(first.begin(), first.end(),
                           [&](const std::string& t) { return t.find(part) != std::string::npos; });
    };
    // The three patterns stand for being sent to the sight, idling with rest and idling without.
    EXPECT_TRUE(has(":4:0"));
    EXPECT_TRUE(has(":idle:1"));
    EXPECT_TRUE(has(":idle:0"));
    EXPECT_NE(seeded::Run(777), first) << "another seed, other draws";
}
