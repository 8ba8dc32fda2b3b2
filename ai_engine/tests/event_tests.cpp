// World events: defaults, what they still offer, honour used up, filters,
// and copies that share effects without disturbing reference counts.
#include <gtest/gtest.h>

#include "fakenpc.h"

namespace
{
TEST(AIEngEvent, DefaultEventOffersNothing)
{
    AIEngEvent e;
    EXPECT_EQ(e.id, -1);
    EXPECT_EQ(e.viewRadius, -1.0f);
    EXPECT_EQ(e.effectRadius, -1.0f);
    EXPECT_EQ(e.targetKeyA, -1);
    EXPECT_EQ(e.targetNpcId, -1);
    EXPECT_EQ(e.targetKeyB, -1);
    EXPECT_EQ(e.targetKeyC, -1);
    EXPECT_EQ(e.targetType, -1);
    EXPECT_EQ(e.sendEventNpcId, -1);
    EXPECT_EQ(e.hateTargetId, -1);
    EXPECT_EQ(e.emergency, 20);
    EXPECT_FALSE(e.inEffect);
    EXPECT_FALSE(e.outEffect);
    EXPECT_FALSE(e.IsEfficiency());
}

// An effect counts as soon as one of its values differs from zero, whatever its sign, and either
// effect is enough. The steps cover inside zero, outside negative, outside alone, and inside alone
// through the last value.
TEST(AIEngEvent, EfficiencyLooksAtBothEffects)
{
    AIEngEvent e;
    e.inEffect = new AIAttr();
    EXPECT_FALSE(e.IsEfficiency()) << "all zero";
    e.outEffect = new AIAttr(0, 0, -5, 0, 0, 0, 0);
    EXPECT_TRUE(e.IsEfficiency()) << "a safety loss outside still counts";
    e.inEffect.reset();
    EXPECT_TRUE(e.IsEfficiency());
    e.outEffect = new AIAttr();
    e.inEffect = new AIAttr(0, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(e.IsEfficiency()) << "hate alone";
}

// Honour 2 less 3 stops at 0 instead of going to -1, honour -4 is left as it is, and 10 becomes 7.
// With no inEffect the call still returns true.
TEST(AIEngEvent, UpdateValuesUsesUpHonourOnly)
{
    AIEngEvent e;
    EXPECT_TRUE(e.UpdateValues(3)) << "no effect at all";
    e.inEffect = new AIAttr(0, 2, 0, 0, 0, 0, 0);
    EXPECT_TRUE(e.UpdateValues(3));
    EXPECT_EQ(e.inEffect->honour, 0.0f);
    e.inEffect->honour = -4;
    e.UpdateValues(3);
    EXPECT_EQ(e.inEffect->honour, -4.0f);
    e.inEffect->honour = 10;
    e.UpdateValues(3);
    EXPECT_EQ(e.inEffect->honour, 7.0f);
}

// The table expects type and key A to be strict: a filter other than -1 must match. Npc id, key B
// and key C are alternatives, where one match is enough, and all three at -1 restrict nothing.
TEST(AIEngEvent, FiltersDecideWhomTheEventAddresses)
{
    // Both structs list their members in the order a, id, b, c, type, so the brace lists in the
    // table line up column by column.
    struct Keys
    {
        int a = -1, id = 0, b = 0, c = 0, type = 1000;
    };
    struct Filters
    {
        int a = -1, id = -1, b = -1, c = -1, type = -1;
    };
    const struct
    {
        const char* what;
        Filters f;
        Keys npc;
        bool applies;
    } cases[] = {
        {"broadcast", {}, {}, true},
        {"npc id matches", {-1, 7, -1, -1, -1}, {-1, 7, 0, 0, 1000}, true},
        {"a -1 key equals a -1 filter", {-1, 7, -1, -1, -1}, {-1, 8, -1, 0, 1000}, true},
        {"no key matches", {-1, 7, -1, -1, -1}, {-1, 8, 0, 0, 1000}, false},
        {"group key B", {-1, -1, 4, -1, -1}, {-1, 1, 4, 0, 1000}, true},
        {"group key C", {-1, -1, -1, 5, -1}, {-1, 1, 0, 5, 1000}, true},
        {"type alone", {-1, -1, -1, -1, 1001}, {-1, 1, 0, 0, 1001}, true},
        {"wrong type whatever the keys", {-1, 7, -1, -1, 1001}, {-1, 7, 0, 0, 1002}, false},
        {"key A must match", {3, -1, -1, -1, -1}, {2, 1, 0, 0, 1000}, false},
        {"key A matches", {3, -1, -1, -1, -1}, {3, 1, 0, 0, 1000}, true},
    };
    for (const auto& c : cases)
    {
        AIEngEvent e;
        // Key A is the last argument of setValues although it is the first column of the table.
        e.setValues(1, AIVector3(), -1, -1, c.f.id, c.f.b, c.f.c, c.f.type, 0, -1, c.f.a);
        AINpcInfo npc;
        npc.groupKeyA = c.npc.a;
        npc.npcId = c.npc.id;
        npc.groupKeyB = c.npc.b;
        npc.groupKeyC = c.npc.c;
        npc.npcType = c.npc.type;
        EXPECT_EQ(e.AppliesTo(npc), c.applies) << c.what;
    }
}

TEST(AIEngEvent, SetValuesLeavesEffectsAndTextAlone)
{
    AIEngEvent e;
    e.inEffect = new AIAttr(1, 1, 1, 1, 1, 1, 1);
    e.text = "keep";
    // 50 and 9 differ from the defaults 20 and -1, so a reset by setValues would show below.
    e.emergency = 50;
    e.hateTargetId = 9;
    // Nearly every argument has a number of its own, so two that were swapped on the way to their
    // fields would fail a check.
    e.setValues(4, AIVector3(1, 2, 3), 10, 5, 6, 7, 8, 9, 11, 12, 13);
    EXPECT_EQ(e.id, 4);
    EXPECT_EQ(e.position, AIVector3(1, 2, 3));
    EXPECT_EQ(e.viewRadius, 10.0f);
    EXPECT_EQ(e.effectRadius, 5.0f);
    EXPECT_EQ(e.targetNpcId, 6);
    EXPECT_EQ(e.targetKeyB, 7);
    EXPECT_EQ(e.targetKeyC, 8);
    EXPECT_EQ(e.targetType, 9);
    EXPECT_EQ(e.spareInt, 11);
    EXPECT_EQ(e.sendEventNpcId, 12);
    EXPECT_EQ(e.targetKeyA, 13);
    EXPECT_EQ(e.text, "keep");
    EXPECT_EQ(e.emergency, 50);
    EXPECT_EQ(e.hateTargetId, 9);
    EXPECT_EQ(e.inEffect->hate, 1.0f);
}

// A copy made of a shared event must not inherit its holders: with the count
// copied, the copy would be freed too early or never.
TEST(AIEngEvent, CopiesShareEffectsButKeepTheirOwnCount)
{
    AIRefPtr<AIEngEvent> original = MakeEvent(5, AIVector3(1, 0, 1), AIAttr(0, 0, 0, 9, 0, 0, 0));
    AIRefPtr<AIEngEvent> second = original;
    original->text = "well";
    ASSERT_EQ(original->refCount, 2);

    // The new event starts its own count, which this pointer raises to 1. The effect object is
    // shared, not cloned, so its count goes from 1 to 2.
    AIRefPtr<AIEngEvent> copy(new AIEngEvent(*original));
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(copy->inEffect.get(), original->inEffect.get());
    EXPECT_EQ(original->inEffect->refCount, 2);
    EXPECT_EQ(copy->text, "well");
    EXPECT_EQ(copy->id, 5);

    // A stack object, so no AIRefPtr may ever hold it; it serves just as the source of the
    // assignment.
    AIEngEvent plain;
    plain.outEffect = new AIAttr(0, 0, -1, 0, 0, 0, 0);
    *copy = plain;
    EXPECT_EQ(copy->refCount, 1) << "assignment keeps the target's count";
    EXPECT_FALSE(copy->inEffect);
    // The assignment released the copy's share of the old effect, leaving original as its one
    // holder.
    EXPECT_EQ(original->inEffect->refCount, 1);
    EXPECT_EQ(copy->outEffect.get(), plain.outEffect.get());
    *copy = *copy;
    // Two holders, plain and copy. Assigning an event to itself must neither add a reference nor
    // drop the effect it is about to take again.
    EXPECT_EQ(plain.outEffect->refCount, 2);
}
} // namespace
