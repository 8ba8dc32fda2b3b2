// The child list: slots, insertion and moves, painting order, tidying,
// walks and their safety when handlers change the list.
#include <new>

#include "itemtest.h"

using namespace itemtest;

namespace
{
// Tags of the slots, "_" for an empty one.
std::string slots(const Child& list)
{
    std::string out;
    for (int i = 0; i < list.size(); ++i)
    {
        // The cast is unchecked, so this helper is for lists filled with Probes. The test that
        // adds plain Items compares pointers from elementAt instead.
        auto* p = static_cast<Probe*>(list.elementAt(i));
        out += (i ? "," : "") + (p ? p->tag : std::string("_"));
    }
    return out;
}

// Each probe made by fill has two references, one in the list and one in items. A probe therefore
// outlives its removal from the list, and the tests can still ask it for its tag, its log or its
// count.
class ChildTest : public TreeTest
{
protected:
    // Items a, b, c ... in one list.
    void fill(Child& list, std::initializer_list<const char*> tags)
    {
        for (const char* t : tags)
        {
            Ref<Probe> p(new Probe(t));
            items.push_back(p);
            // A null second argument appends, so the slots follow the order of the tags. With an
            // item there, the new element goes in front of that item.
            list.addElement(p.get(), nullptr, 1);
        }
    }
    // Finds the first probe with the tag, in the order of filling, and gives null once the probe
    // has been taken out of items. Two probes with one tag would hide the second.
    Probe* item(const char* tag)
    {
        for (auto& p : items)
            if (p->tag == tag)
                return p.get();
        return nullptr;
    }
    std::vector<Ref<Probe>> items;
};

TEST_F(ChildTest, InsertTakesIndicesFromZeroToSize)
{
    // With two items the indices 0, 1 and 2 are taken, 2 meaning behind the last item. Index 3 and
    // index -1 give 0 and leave "a,b" as it was.
    const struct
    {
        int index;
        int result;
        const char* after;
    } cases[] = {
        {0, 1, "x,a,b"}, {1, 1, "a,x,b"}, {2, 1, "a,b,x"}, {3, 0, "a,b"}, {-1, 0, "a,b"},
    };
    for (const auto& c : cases)
    {
        Child list;
        fill(list, {"a", "b"});
        Ref<Probe> x(new Probe("x"));
        EXPECT_EQ(list.insert(c.index, x.get()), c.result) << c.index;
        EXPECT_EQ(slots(list), c.after) << c.index;
        items.clear();
    }
}

TEST_F(ChildTest, InsertingAHeldItemLeavesAGapThatTidyClosesWhenTheItemMayMove)
{
    const struct
    {
        bool bMayMove;
        const char* afterTidy;
    } cases[] = {{true, "b,c,a,_"}, {false, "_,b,c,a"}};
    for (const auto& c : cases)
    {
        Child list;
        fill(list, {"a", "b", "c"});
        // The flag is put on b, the first item behind the gap. One item that may not move is
        // enough to keep the gap where it is.
        item("b")->__setInParaneIndexCanMove(c.bMayMove);
        // Putting a at index 3 of a three-item list appends it and empties slot 0, so the list has
        // four slots while it still holds three items.
        EXPECT_EQ(list.insert(3, item("a")), 1);
        EXPECT_EQ(slots(list), "_,b,c,a");
        // The result tells whether the list is empty, not whether tidy changed something, so it is
        // false in both cases.
        EXPECT_FALSE(list.tidy());
        EXPECT_EQ(slots(list), c.afterTidy) << c.bMayMove;
        // Without this, item("b") in the second case would find the probe of the first case, and
        // the flag would be set on an item outside the new list.
        items.clear();
    }

    // Moving to the front: the list grows by one, the old slot stays empty.
    Child list;
    fill(list, {"a", "b", "c"});
    EXPECT_EQ(list.insert(0, item("c")), 1);
    // The insertion first shifts c from slot 2 to slot 3, which is why the empty slot is the last
    // one.
    EXPECT_EQ(slots(list), "c,a,b,_");
}

TEST_F(ChildTest, PaintSortsVisibleLiveItemsByZAndLeavesTheOthersInPlace)
{
    std::vector<std::string> painted;
    Child list;
    // The visible live items stand in slots 0, 2 and 4. The hidden item and the deleted one lie
    // between them, with z values at both ends of the range, so that a sort which included them
    // would show in the result.
    fill(list, {"three", "hidden", "zero", "gone", "one"});
    const struct
    {
        const char* tag;
        const char* z;
    } zs[] = {{"three", "3"}, {"hidden", "5"}, {"zero", "0"}, {"gone", "-1"}, {"one", "1"}};
    for (const auto& z : zs)
    {
        item(z.tag)->setZindex(z.z);
        item(z.tag)->paintLog = &painted;
    }
    item("hidden")->setVisible(false);
    item("gone")->del();

    // With false the items are painted in slot order. Hidden and deleted items are left out here
    // too.
    list.paint(nullptr, false);
    EXPECT_EQ(painted, (std::vector<std::string>{"three", "zero", "one"}));
    painted.clear();
    list.paint(nullptr, true);
    EXPECT_EQ(painted, (std::vector<std::string>{"zero", "one", "three"}));
    // Sorting rearranges the list itself: zero, one and three share out slots 0, 2 and 4 in order
    // of z, while hidden keeps slot 1 and gone keeps slot 3.
    EXPECT_EQ(slots(list), "zero,hidden,one,gone,three");
}

TEST_F(ChildTest, TidyShrinksOnlyPastFourTrailingEmptySlots)
{
    const struct
    {
        bool withItem;
        int trailing;
        bool empty;
        int size;
    } cases[] = {{false, 4, true, 0}, {true, 4, false, 5}, {true, 5, false, 1}, {true, 0, false, 1}};
    for (const auto& c : cases)
    {
        Child list;
        Ref<Probe> a(new Probe("a"));
        if (c.withItem)
            list.put(0, a.get());
        // Putting null past the end grows the list with empty slots up to that index. Behind an
        // item in slot 0, index 5 gives five empty slots and size 6; without an item the last
        // index is one less than the count.
        if (c.trailing > 0)
            list.put(c.withItem ? c.trailing : c.trailing - 1, nullptr);
        // A list without items is emptied whatever its length, here from 4 slots to 0. With an
        // item, four empty slots stay (size 5) and five are cut off (size 1).
        EXPECT_EQ(list.tidy(), c.empty) << c.withItem << c.trailing;
        EXPECT_EQ(list.size(), c.size) << c.withItem << c.trailing;
        if (c.withItem)
        {
            EXPECT_EQ(list.elementAt(0), a.get());
        }
    }
}

TEST_F(ChildTest, TidyDropsDeletedItemsNobodyElseHolds)
{
    Child list;
    fill(list, {"a", "b", "c"});
    item("b")->del();
    // A script still holding the item keeps it in the list.
    EXPECT_FALSE(list.tidy());
    EXPECT_EQ(slots(list), "a,b,c");
    // Taken before the erase: dropping the test's reference does not free b, because the list
    // still holds one. The count falls when tidy lets go of it.
    int before = ItemSystem::OBJECTCOUNT;
    items.erase(items.begin() + 1);
    EXPECT_FALSE(list.tidy());
    EXPECT_EQ(slots(list), "a,c,_");
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, before - 1);
    // Slot 1 is the one b left and c now fills.
    EXPECT_EQ(Child::LASTTIDYINDEX, 1);
    EXPECT_FALSE(list.canRelease());
    list.remove(0);
    // Removing by index leaves an empty slot and shifts nothing, so c is still at 1 after slot 0
    // was cleared. The list can be released once no slot holds an item, even though the slots
    // remain.
    list.remove(1);
    EXPECT_TRUE(list.canRelease());
}

TEST_F(ChildTest, CallsIntoChildrenStopAtNegativeDepthAndCountDirectChildren)
{
    Probe* a = add(windowA.get(), "a");
    Probe* b = add(windowA.get(), "b");
    Probe* a1 = add(a, "a1");
    Child* list = windowA->getChild();
    script::Argument none;
    EXPECT_EQ(list->callfuncallsub(script::idOf("ping"), none, nullptr, -1), 0);
    EXPECT_EQ(a->pings + b->pings + a1->pings, 0);
    // The call reaches a1 as well, through a, but the result counts the direct children a and b
    // and is therefore 2, not 3.
    EXPECT_EQ(list->callfuncallsub(script::idOf("ping"), none, nullptr, 0), 2);
    EXPECT_EQ(a->pings, 1);
    EXPECT_EQ(b->pings, 1);
    EXPECT_EQ(a1->pings, 1);
    // A member nobody has runs nowhere.
    EXPECT_EQ(list->callfuncallsub(script::idOf("nobodyHasThis"), none, nullptr, 0), 0);
}

TEST_F(ChildTest, LookupsPassOverDestroyedItems)
{
    Child list;
    fill(list, {"a", "b", "c", "d"});
    item("d")->del();
    // The slots are now a, empty, c and the destroyed d, so each lookup below has both kinds of
    // slot to pass over.
    list.remove(1);
    const struct
    {
        int n;
        const char* tag;
    } last[] = {{0, "c"}, {1, "a"}, {2, nullptr}};
    for (const auto& c : last)
    {
        EXPECT_EQ(list.findLastOf(c.n), c.tag ? item(c.tag) : nullptr) << c.n;
    }
    EXPECT_EQ(list.findActiveItemOf(item("c"), 0), item("a"));
    EXPECT_EQ(list.findActiveItemOf(item("a"), 0), nullptr);
    // The index goes in as the starting point and comes back as the slot of the item found: from 3
    // backwards to c at 2, and from 1 forwards to the same c.
    int index = 3;
    EXPECT_EQ(list.findActiveItemAgo(index), item("c"));
    EXPECT_EQ(index, 2);
    index = 1;
    EXPECT_EQ(list.findActiveItemAfter(index), item("c"));
    EXPECT_EQ(index, 2);
    index = 3;
    EXPECT_EQ(list.findActiveItemAfter(index), nullptr);
    EXPECT_EQ(list.activeSize(), 2);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.elementAt(-1), nullptr);
    EXPECT_EQ(list.elementAt(4), nullptr);
    // Index 3 lies within the list, unlike -1 and 4 above, but the destroyed d sits there.
    EXPECT_EQ(list.elementAt_Activee(3), nullptr);
    EXPECT_EQ(list.thisClasSize(script::ScrivoObject::hascord("Probe")), 2);
}

TEST_F(ChildTest, EventsPassOverTheSkipItemAndStopAtTheFirstTaker)
{
    Child list;
    fill(list, {"a", "b", "c"});
    uint32_t id = Event::ONLYID();
    // The last argument is the item the walk passes over. No child takes the event, so a and c
    // both see it and outEvent returns false.
    Event e(id, 0, 0, nullptr, item("b"));
    EXPECT_FALSE(list.outEvent(&e, true, false));
    EXPECT_EQ(item("a")->seen.size(), 1u);
    EXPECT_TRUE(item("b")->seen.empty());
    EXPECT_EQ(item("c")->seen.size(), 1u);

    // Reverse: the last child first; the one that takes it ends the walk.
    item("c")->takeEvents = true;
    Event r(id, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(list.outEvent(&r, true, true));
    // The count of a stays at 1 from the first walk, because the reverse walk ended at c before it
    // got to a.
    EXPECT_EQ(item("a")->seen.size(), 1u);
    EXPECT_EQ(item("c")->seen.size(), 2u);
}

TEST_F(ChildTest, UnsupportedCallsAlertAndChangeNothing)
{
    Child list;
    fill(list, {"a", "b"});
    // The list does hold a, so the null result comes from the 7 and not from a missing item.
    EXPECT_EQ(list.remove(item("a"), 7), nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Child::remove 7??");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_EQ(slots(list), "a,b");
}

TEST_F(ChildTest, AddingSeveralItemsAlertsAndAddsThemAll)
{
    // The count items lie one after another in one array of items.
    Item pair[2];
    for (Item& p : pair)
        p.AddRef(); // kept by this test, never freed by a release
    {
        Child list;
        fill(list, {"a"});
        list.addElement(&pair[0], item("a"), 2);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Child::addElement num>1");
        ASSERT_EQ(list.size(), 3);
        EXPECT_EQ(list.elementAt(0), &pair[0]);
        EXPECT_EQ(list.elementAt(1), &pair[1]);
        EXPECT_EQ(list.elementAt(2), item("a"));
    }
    // The list took one reference to each item and gave it back when it went out of scope, which
    // leaves the one added by the test.
    EXPECT_EQ(pair[0].GetRef(), 1);
}

TEST_F(ChildTest, MovingToAnIndexGrowsTheListWithinBounds)
{
    Child list;
    fill(list, {"a", "b"});
    // Index 3 needs four slots, so the list grows from 2 to 4 and b leaves slot 1 empty.
    list.moveItemIndexTo(item("b"), 3);
    EXPECT_EQ(slots(list), "a,_,_,b");
    // The occupant goes before the last slot's item (here: to the end).
    list.moveItemIndexTo(item("a"), 3);
    EXPECT_EQ(slots(list), "_,_,_,a,b");
    // The item already stands at index 3, so the move changes nothing and opens no new slot.
    list.moveItemIndexTo(item("a"), 3);
    EXPECT_EQ(slots(list), "_,_,_,a,b");

    // Scripts reach this with any index: far past the end is refused.
    list.moveItemIndexTo(item("a"), list.size() + Child::kMaxGrowth + 1);
    EXPECT_EQ(list.size(), 5);
    EXPECT_TRUE(keepingprobe::traced("moveItemIndexTo"));
    list.moveItemIndexTo(item("a"), list.size() + Child::kMaxGrowth);
    // The largest growth allowed is counted from the current size of 5. An index of 5 + kMaxGrowth
    // needs one slot more than its own value.
    EXPECT_EQ(list.size(), 5 + Child::kMaxGrowth + 1);
}

TEST_F(ChildTest, ACopyTakesOneReferencePerSlot)
{
    Child list;
    fill(list, {"a", "b"});
    list.remove(0);
    {
        Child copy(list);
        EXPECT_EQ(slots(copy), "_,b");
        // The three references are those of items, list and copy. The assignment adds a fourth,
        // and leaving the block gives two back. The empty slot is copied as an empty slot.
        EXPECT_EQ(item("b")->GetRef(), 3);
        Child assigned;
        assigned = copy;
        EXPECT_EQ(item("b")->GetRef(), 4);
    }
    EXPECT_EQ(item("b")->GetRef(), 2);
}

TEST_F(ChildTest, MoveItemsKeepsTheirOrder)
{
    Child list;
    fill(list, {"a", "b", "c", "d"});
    // Items c and d go to the front in their order and push a and b to slots 2 and 3. The two
    // slots they left end up behind them as empty ones, so the size grows from 4 to 6.
    list.moveItems(2, 0, 2);
    EXPECT_EQ(slots(list), "c,d,a,b,_,_");
    list.moveItems(0, 1, 0);
    EXPECT_EQ(slots(list), "c,d,a,b,_,_");
}

// Handlers that change the list while it is walked: the walk reads only
// live memory and goes on with what the list holds then.
TEST_F(ChildTest, HandlersMayChangeTheListWhileItIsWalked)
{
    Probe* a = add(windowA.get(), "a");
    Probe* b = add(windowA.get(), "b");
    Probe* c = add(windowA.get(), "c");
    add(windowA.get(), "d");
    Window* w = windowA.get();
    // Held, so that its address is not reused by the items added below.
    Ref<Probe> holdB(b);
    a->onEvent = [&](Probe&, Event*)
    {
        w->remove(b);
        c->del();
        // Tidying moves the later items to lower slots while outEvent is still inside the walk,
        // and the forty additions then make the list longer than it was at the start. The test
        // does not touch c after this point.
        w->getChild()->tidy();
        for (int i = 0; i < 40; ++i)
            add(w, "new");
    };
    Event e(Event::ONLYID(), 0, 0, nullptr, nullptr);
    EXPECT_FALSE(w->getChild()->outEvent(&e, true, false));
    EXPECT_EQ(w->indexOf(b), -1);

    // An update that takes out every sibling, itself included.
    Ref<Probe> holdA(a);
    a->onEvent = nullptr;
    a->onUpdate = [&](Probe& self)
    {
        Child* list = w->getChild();
        // Going from the back keeps the indices still to be visited valid, whatever a removal does
        // to the slots behind them.
        for (int i = list->size() - 1; i >= 0; --i)
            if (Item* it = list->elementAt(i))
            {
                it->del();
                // For a itself this gives up the list's reference while its own update is still
                // running. The reference in holdA keeps the object alive until the handler
                // returns.
                w->remove(it);
            }
        (void)self;
    };
    w->getChild()->update();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(w->getChild()->activeSize(), 0);
    EXPECT_TRUE(w->getChild()->canRelease());
}
} // namespace
