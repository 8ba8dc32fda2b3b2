// The game event hub: listener entries by event id over weak references
// (one entry per listener, dead and removed entries reused), delivery in
// order to live listeners only, the handle "getevtmgr" answers, the two
// interfaces it offers and the replay of stored events.
#include <gtest/gtest.h>

#include <memory>

#include "child.h"
#include "evtmgrfind.h"
#include "game/eventmgr/gameeventmgr.h"
#include "worldtree.h"

namespace
{
using worldtree::TestListener;

// The by-name finder as a component holds it.
struct KsGetEvtMgrProbe : KsGetEvtMgr
{
};

class EventHubTest : public worldtree::WorldTree
{
protected:
    void SetUp() override
    {
        WorldTree::SetUp();
        // Two siblings before it: the hub moves itself to index 1.
        room->lml("first = new Item; second = new Item;");
        hub = addHub();
        // A fatal failure in SetUp makes gtest skip the test body, which is why the tests use hub
        // without checking it.
        ASSERT_NE(hub, nullptr);
    }
    void TearDown() override
    {
        // A plain pointer holds no reference, so it is cleared before the tree that the hub
        // belongs to is taken down.
        hub = nullptr;
        WorldTree::TearDown();
    }
    // Counts entries, not live listeners: dead and emptied ones are included, and an id without a
    // list gives 0.
    size_t entries(int kind) const
    {
        const auto* list = hub->Listeners(kind);
        return list ? list->size() : 0;
    }
    void fire(int kind)
    {
        GameEventRec e(kind);
        hub->FireEvent(&e);
    }

    GameEventMgr* hub = nullptr;
};

// The second registration finds the listener's existing entry, so one event gives one call, not
// two.
TEST_F(EventHubTest, OneListenerRegisteredTwiceKeepsOneEntry)
{
    TestListener a;
    hub->AddListener(a.Ref(), 14);
    hub->AddListener(a.Ref(), 14);
    EXPECT_EQ(entries(14), 1u);
    fire(14);
    EXPECT_EQ(a.kinds, (std::vector<int32_t>{14}));
    fire(15);
    EXPECT_EQ(a.kinds.size(), 1u) << "another id reaches nobody";
}

// Destroying the first listener leaves a dead entry at index 0. Delivery has to step over it and
// still reach the one at index 1; the next registration then takes the dead entry, so the list
// stays at two.
TEST_F(EventHubTest, ADestroyedListenerIsSkippedAndItsEntryReused)
{
    auto gone = std::make_unique<TestListener>();
    TestListener a;
    TestListener b;
    hub->AddListener(gone->Ref(), 8);
    hub->AddListener(a.Ref(), 8);
    gone.reset();
    fire(8);
    EXPECT_EQ(a.kinds.size(), 1u);
    hub->AddListener(b.Ref(), 8);
    EXPECT_EQ(entries(8), 2u) << "the dead entry took the new listener";
    fire(8);
    EXPECT_EQ(a.kinds.size(), 2u);
    EXPECT_EQ(b.kinds.size(), 1u);
}

// Removal empties the entry in place and does not shift the rest, so the later listeners keep
// their indexes.
TEST_F(EventHubTest, ARemovedListenerLeavesAnEmptyEntryThatALaterOneFills)
{
    TestListener a;
    TestListener b;
    TestListener c;
    hub->AddListener(a.Ref(), 3);
    hub->AddListener(b.Ref(), 3);
    hub->RemoveListener(a.Ref(), 3);
    EXPECT_EQ(entries(3), 2u);
    EXPECT_FALSE((*hub->Listeners(3))[0].IsValid());
    EXPECT_EQ((*hub->Listeners(3))[0].GetPointer(), nullptr);
    fire(3);
    EXPECT_TRUE(a.kinds.empty());
    EXPECT_EQ(b.kinds.size(), 1u);
    hub->RemoveListener(c.Ref(), 3);
    hub->RemoveListener(c.Ref(), 99);
    EXPECT_EQ(entries(3), 2u) << "removing one not registered does nothing";
    hub->AddListener(c.Ref(), 3);
    EXPECT_EQ(entries(3), 2u);
    // The reused entry sets the delivery place: this listener registered last, yet it now stands
    // before the one at index 1.
    EXPECT_EQ((*hub->Listeners(3))[0].Get(), &c);
}

// The first listener adds a third while the event is being delivered, so the list grows from two
// to three entries under the loop. The new one must still get this same event, after the two that
// were there.
TEST_F(EventHubTest, EventsReachListenersInOrderAndOnesAddedWhileFiring)
{
    TestListener a;
    TestListener b;
    TestListener late;
    std::vector<const void*> order;
    a.onEvent = [&](GameEventRec*)
    {
        order.push_back(&a);
        hub->AddListener(late.Ref(), 5);
    };
    b.onEvent = [&](GameEventRec*) { order.push_back(&b); };
    late.onEvent = [&](GameEventRec*) { order.push_back(&late); };
    hub->AddListener(a.Ref(), 5);
    hub->AddListener(b.Ref(), 5);
    GameEventRec e(5);
    e.iValue = 77;
    // Replaces the handler set above; it compares against the record, which therefore has to be
    // declared first.
    b.onEvent = [&](GameEventRec* got)
    {
        order.push_back(&b);
        EXPECT_EQ(got, &e) << "the caller's record itself";
    };
    hub->FireEvent(&e);
    EXPECT_EQ(order, (std::vector<const void*>{&a, &b, &late})) << "the list is read again at each step";

    // A listener clearing the hub while it handles an event ends delivery.
    TestListener clearer;
    // The list for id 6 disappears while the hub is walking it. The clearing listener comes first,
    // so the one behind it must not be called, and the hub must not go on using the old list.
    clearer.onEvent = [&](GameEventRec*) { hub->Clear(); };
    hub->AddListener(clearer.Ref(), 6);
    hub->AddListener(b.Ref(), 6);
    order.clear();
    fire(6);
    EXPECT_TRUE(order.empty());
    // After Clear there is no list at all, not an empty one, so users of Listeners must check for
    // null.
    EXPECT_EQ(hub->Listeners(6), nullptr);
}

TEST_F(EventHubTest, GetevtmgrAnswersOneHandleThatDiesWithTheHub)
{
    EXPECT_EQ(room->getChild()->elementAt(1), hub) << "the hub sits at index 1";
    auto ask = [this]
    {
        VREF v = room->lml("return hub.getevtmgr();");
        return v ? v->to_long() : -999L;
    };
    const long first = ask();
    EXPECT_GT(first, 0);
    EXPECT_EQ(ask(), first);
    EXPECT_EQ(FindEventMgrHandle(room.get()), first);
    EXPECT_EQ(ResolveEventMgr(first), static_cast<IEventMgr*>(hub));
    EXPECT_EQ(static_cast<IEventMgr*>(qfx::NativeObjectTable::instance().find(first, IID_IBeRefObject)),
              nullptr)
        << "the handle is typed";

    // A weak reference to the hub sees it go.
    KsGetEvtMgrProbe holder;
    // Keeps the item in memory past del, so the handle can be checked on a hub that is deleted but
    // still referenced.
    script::VREFT<Item> keep(hub);
    // The search goes by name and starts from a sibling, so the name has to be set before it.
    hub->setName("GameEvtMgr");
    ASSERT_TRUE(holder.FindEventMgr(room->getChild()->elementAt(0)));
    EXPECT_EQ(holder.GetEvtMgr(), static_cast<IEventMgr*>(hub));
    hub->del();
    EXPECT_EQ(ResolveEventMgr(first), nullptr) << "a deleted hub no longer resolves";
    // The weak reference is checked only after the script variable and the local reference are
    // both dropped and garbage is collected; either one left would keep the hub in memory.
    room->lml("hub = null;");
    keep = nullptr;
    hub = nullptr;
    script::ScrivoObject::collectGarbage();
    room->__tidy();
    EXPECT_FALSE(holder.HasEvtMgr()) << "the hub's end empties the weak references";
}

TEST_F(EventHubTest, QueryInterface2AnswersItsTwoIdsOnly)
{
    // The expected pointers are cast to their interface first, because the two base parts of one
    // object may have different addresses. The third id is the first with its halves swapped,
    // which must not match.
    const struct
    {
        uint64_t id;
        void* expected;
    } cases[] = {
        {qfxMakeId(0xBCB68490, 0x5E88469A), static_cast<IEventMgr*>(hub)},
        {qfxMakeId(0xB05E8D39, 0x87428647), static_cast<IBeRefObject*>(hub)},
        {qfxMakeId(0x5E88469A, 0xBCB68490), nullptr},
        {0, nullptr},
    };
    for (const auto& c : cases)
    {
        // Starts as neither null nor a real pointer, so the check fails if a refused id leaves the
        // output unwritten.
        void* out = reinterpret_cast<void*>(1);
        EXPECT_EQ(hub->QueryInterface2(c.id, &out), c.expected ? 1 : 0) << std::hex << c.id;
        EXPECT_EQ(out, c.expected) << std::hex << c.id;
    }
}

// Replay sends a listener only the stored events whose ids it registered for: the first has 1 and
// 2, the second only 1, and event 3 goes to neither.
TEST_F(EventHubTest, ReplayDeliversStoredEventsToOneListener)
{
    TestListener a;
    TestListener b;
    hub->AddListener(a.Ref(), 1);
    hub->AddListener(b.Ref(), 1);
    hub->AddListener(a.Ref(), 2);
    hub->StoredEvents().emplace_back(1);
    hub->StoredEvents().emplace_back(2);
    hub->StoredEvents().emplace_back(3);
    hub->Replay(&a);
    EXPECT_EQ(a.kinds, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(b.kinds.empty());
    // The store is not used up by a replay, so event 1 is still there for the second listener.
    hub->Replay(&b);
    EXPECT_EQ(b.kinds, (std::vector<int32_t>{1}));
    hub->Clear();
    EXPECT_TRUE(hub->StoredEvents().empty());
    hub->Replay(&a);
    EXPECT_EQ(a.kinds.size(), 2u);
    hub->Touch(nullptr);
}
} // namespace
