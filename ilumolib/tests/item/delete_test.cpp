// Deletion: refusals, the unhooking order, delayed deletion on the item's
// clock and the tidy pass that drops released items.
#include <gtest/gtest.h>

#include "frame_harness.h"
#include "unititem.h"

using namespace itemtest;
using frameharness::FrameHarness;

namespace
{
// Each test hangs Unit items under windowA, deletes them with del() or delayDel(), and reads the
// outcome from the item's state, its note() log, its focus links or its place in the window's
// child list. The immediate tests need no frames. The timed ones need a FrameHarness, because a
// pending deletion and the tidy pass happen only when a frame runs after the clock has moved on.
class DeleteTest : public UnitTest
{
};
} // namespace

TEST_F(DeleteTest, DeletingADestroyedItemAnswersFalseAndRunsNoScriptEvent)
{
    Unit* u = unit(windowA.get(), "u");
    u->lml("void OnDelete() { note('gone'); }");
    EXPECT_TRUE(u->del());
    EXPECT_TRUE(u->isDestroyed());
    EXPECT_EQ(u->log, std::vector<std::string>{"gone"});
    // This second script is set after destruction, so a repeated event would append "again"; the
    // unchanged log shows that del() answers false without running it.
    u->lml("void OnDelete() { note('again'); }");
    EXPECT_FALSE(u->del());
    EXPECT_EQ(u->log, std::vector<std::string>{"gone"});
}

TEST_F(DeleteTest, AChildThatRefusesMakesItsParentRefuseWhileTheOthersAreDeleted)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* first = unit(parent, "first");
    Unit* refusing = unit(parent, "refusing");
    Unit* last = unit(parent, "last");
    refusing->allowDelete = false;
    // The refusing child sits between two willing ones, so the destroyed last item shows that the
    // walk goes on past a refusal. Children already deleted stay deleted although the parent
    // survives.
    EXPECT_FALSE(parent->del());
    EXPECT_TRUE(parent->isActive());
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_TRUE(refusing->isActive());
    EXPECT_TRUE(last->isDestroyed());
    // The item's own refusal leaves it active too.
    parent->allowDelete = false;
    refusing->allowDelete = true;
    EXPECT_FALSE(parent->del());
    EXPECT_TRUE(parent->isActive());
    EXPECT_TRUE(refusing->isDestroyed());
    parent->allowDelete = true;
}

TEST_F(DeleteTest, TheOnDeleteProcedureRunsBeforeTheVariablesAreTidied)
{
    Unit* u = unit(windowA.get(), "u");
    u->setVar("v", "kept");
    u->lml("void OnDelete() { note(v); }");
    EXPECT_TRUE(u->del());
    EXPECT_EQ(u->log, std::vector<std::string>{"kept"});
    EXPECT_FALSE(u->getVar("v"));
}

TEST_F(DeleteTest, DeletionClearsTheParentsFocusObjectWhenItIsTheItem)
{
    Unit* parent = unit(windowA.get(), "parent");
    Unit* u = unit(parent, "u");
    Unit* other = unit(parent, "other");
    parent->__setFocusObj(u);
    u->__setFocusObj(other);
    // The focus links run from parent to u to other. Deleting other must leave the parent's link
    // alone, since that link names u.
    EXPECT_TRUE(other->del());
    EXPECT_EQ(parent->__getFocusObj(), u);
    EXPECT_TRUE(u->del());
    EXPECT_EQ(parent->__getFocusObj(), nullptr);
    EXPECT_EQ(u->__getFocusObj(), nullptr);
}

TEST_F(DeleteTest, DelayDelCancelsWithANegativeValueAndChangesNothingOnADestroyedItem)
{
    Unit* u = unit(windowA.get(), "u");
    FrameHarness h(screen.get());
    EXPECT_EQ(u->getDelTime(), -1);
    // Updating is switched off first, so the 2 read below can only come from the pending deletion.
    u->enableUpdate(0);
    u->delayDel(500);
    EXPECT_EQ(u->getDelTime(), FrameHarness::now() + 500);
    // A pending deletion keeps the item updated.
    EXPECT_EQ(u->getEnableUpdate(), 2);
    u->delayDel(-1);
    EXPECT_EQ(u->getDelTime(), -1);
    h.frames(20, 100);
    EXPECT_TRUE(u->isActive());

    Unit* gone = unit(windowA.get(), "gone");
    gone->del();
    gone->delayDel(100);
    EXPECT_EQ(gone->getDelTime(), -1);
}

TEST_F(DeleteTest, DelayDelZeroDeletesAtTheFirstFourthUpdateCheckAfterTheCurrentMillisecond)
{
    Unit* u = unit(windowA.get(), "u");
    FrameHarness h(screen.get());
    // Two frames bring the count to 2, so the next three pass the check at 4 and stop at 5,
    // leaving the next check at 8.
    h.frames(2);
    ASSERT_EQ(u->getUpdateCount(), 2u);
    u->delayDel(0);
    // Not yet due within the same millisecond, even at the check (count 4).
    h.frames(3);
    EXPECT_TRUE(u->isActive());
    EXPECT_EQ(u->getUpdateCount(), 5u);
    FrameHarness::advance(1);
    // Counts 5, 6 and 7 have no check; the update of count 8 deletes.
    h.frames(3);
    EXPECT_TRUE(u->isActive());
    h.frame();
    EXPECT_TRUE(u->isDestroyed());
    EXPECT_EQ(u->getUpdateCount(), 8u);
    EXPECT_EQ(u->counts.back(), 7u);
}

TEST_F(DeleteTest, TheTidyPassDropsAReleasedItemAndKeepsOneAScriptStillHolds)
{
    Unit* dropped = unit(windowA.get(), "dropped");
    Unit* held = unit(windowA.get(), "held");
    Ref<Unit> script(held);
    EXPECT_EQ(held->GetRef(), 2);
    // The screen's first frame runs its first once-a-second step.
    FrameHarness h(screen.get());
    h.frame();
    dropped->del();
    held->del();
    h.frame();
    // A deleted item keeps its slot in the window's list until the tidy pass, so dropped is still
    // found at index 0.
    EXPECT_EQ(windowA->indexOf(dropped), 0) << "no tidy before two seconds";
    FrameHarness::advance(2000);
    h.frame();
    // The item may be gone by now, so dropped serves only as an address to look up and must not be
    // dereferenced.
    EXPECT_EQ(windowA->indexOf(dropped), -1);
    EXPECT_GE(windowA->indexOf(held), 0);
    EXPECT_EQ(held->_getRelaseType(), ItemActive::ITEMRELEASE_INSYSTEM);
    // Giving up the last outside reference does not take the item off the list by itself; the next
    // tidy pass does, after another 2000 ms.
    script = nullptr;
    FrameHarness::advance(2000);
    h.frame();
    EXPECT_EQ(windowA->indexOf(held), -1);
}
