/*
 * Pins down the memory layout of the event records and the values that construction, init() and
 * assignment leave in them. The tests fill the fields with distinct values and read them back, so
 * a word that is skipped, swapped or cut short shows up. Nothing is dispatched: the items are
 * made-up addresses and the filter is only compared. MouseEvent takes its message from the static
 * id defined below.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "xevent.h"

// The runtime draws the ids; this program stands in for it.
uint32_t Event::EVENT_MOUSE = 101;

namespace
{
// These addresses point at nothing and may only be compared, never dereferenced.
Item* const kSource = reinterpret_cast<Item*>(uintptr_t{0x1000});
Item* const kSkip = reinterpret_cast<Item*>(uintptr_t{0x2000});

bool acceptAll(Item*, int, Event*)
{
    return true;
}

TEST(Event, LayoutKeepsFieldOrderAndPointerWideWords)
{
    // Each offset must be larger than the one before it, so reordering fields in the header fails
    // here with the index of the field.
    const size_t order[] = {
        offsetof(Event, wndMsg),  offsetof(Event, message),    offsetof(Event, wParam),
        offsetof(Event, lParam),  offsetof(Event, param3),     offsetof(Event, param4),
        offsetof(Event, filter),  offsetof(Event, x),          offsetof(Event, y),
        offsetof(Event, result),  offsetof(Event, source),     offsetof(Event, skip),
        offsetof(Event, toChild), offsetof(Event, resultItem),
    };
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(order[i - 1], order[i]) << "field " << i;
    EXPECT_EQ(sizeof(Event::wParam), sizeof(void*));
    EXPECT_EQ(sizeof(Event::lParam), sizeof(void*));
    EXPECT_EQ(sizeof(Event::x), sizeof(void*));
    EXPECT_EQ(sizeof(Event::message), 4u);

    // MouseEvent's three words follow the fourteen, in order.
    MouseEvent m(0, 0, 0);
    // Offsets are measured on a live object because MouseEvent has data members in both base and
    // derived class. It is therefore not standard-layout, and offsetof is not guaranteed to work
    // on it.
    auto at = [&](const void* field)
    { return static_cast<const char*>(field) - reinterpret_cast<const char*>(&m); };
    EXPECT_GE(at(&m.action), static_cast<ptrdiff_t>(sizeof(Event)));
    EXPECT_EQ(at(&m.extra1), at(&m.action) + 4);
    EXPECT_EQ(at(&m.extra2), at(&m.extra1) + 4);
}

TEST(Event, ConstructorDefinesEveryWordWhateverMemoryHeld)
{
    alignas(Event) unsigned char storage[sizeof(Event)];
    // Fills the storage with a non-zero pattern first, so a field the constructor forgot cannot
    // pass as 0 by chance.
    std::memset(storage, 0xAB, sizeof storage);
    Event* e = new (storage) Event(7, 8, -9, kSource, kSkip);
    EXPECT_EQ(e->wndMsg, 0);
    EXPECT_EQ(e->message, 7u);
    EXPECT_EQ(e->wParam, 8u);
    EXPECT_EQ(e->lParam, -9);
    EXPECT_EQ(e->param3, 0);
    EXPECT_EQ(e->param4, 0);
    EXPECT_EQ(e->filter, nullptr);
    EXPECT_EQ(e->x, 0);
    EXPECT_EQ(e->y, 0);
    EXPECT_EQ(e->result, 0);
    EXPECT_EQ(e->source, kSource);
    EXPECT_EQ(e->skip, kSkip);
    EXPECT_TRUE(e->toChild);
    EXPECT_EQ(e->resultItem, nullptr);
    // Placement new on stack storage has no matching delete, so the destructor is called by hand.
    e->~Event();
}

TEST(Event, InitReusesRecordKeepingWindowWordAndParam4)
{
    Event e(1, 2, 3, nullptr, nullptr);
    // Every field gets a value that differs from its reset value, so the checks can tell a cleared
    // field from an untouched one.
    e.wndMsg = 1;
    e.param3 = 4;
    e.param4 = 5;
    e.filter = acceptAll;
    e.x = 6;
    e.y = 7;
    e.result = 8;
    e.toChild = false;
    e.resultItem = kSource;
    // Sets or clears every field but wndMsg and param4. Whoever reuses a record carries those two
    // over and must reset them separately if they should not stay.
    e.init(10, 11, 12, kSkip, kSource);
    EXPECT_EQ(e.wndMsg, 1);
    EXPECT_EQ(e.param4, 5);
    EXPECT_EQ(e.message, 10u);
    EXPECT_EQ(e.wParam, 11u);
    EXPECT_EQ(e.lParam, 12);
    EXPECT_EQ(e.param3, 0);
    EXPECT_EQ(e.filter, nullptr);
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.source, kSkip);
    EXPECT_EQ(e.skip, kSource);
    EXPECT_TRUE(e.toChild);
    EXPECT_EQ(e.resultItem, nullptr);
}

TEST(Event, WordsCarryFullWidthAddresses)
{
    // Where pointers have 64 bits, a 32-bit word would lose the upper half of this address and the
    // comparisons below would fail.
    static char name[] = "OnSomething";
    Event e(1, reinterpret_cast<uintptr_t>(&name), reinterpret_cast<intptr_t>(&name));
    e.x = reinterpret_cast<intptr_t>(&name);
    EXPECT_EQ(reinterpret_cast<char*>(e.wParam), name);
    EXPECT_EQ(reinterpret_cast<char*>(e.lParam), name);
    EXPECT_EQ(reinterpret_cast<char*>(e.x), name);
}

TEST(MouseEvent, ConstructorAndAssignmentCoverAllWords)
{
    MouseEvent a(MouseEvent::LBDOWN, 30, 40);
    EXPECT_EQ(a.message, Event::EVENT_MOUSE);
    EXPECT_EQ(a.action, MouseEvent::LBDOWN);
    EXPECT_EQ(a.x, 30);
    EXPECT_EQ(a.y, 40);
    EXPECT_EQ(a.wParam, 0u);
    EXPECT_EQ(a.lParam, 0);
    EXPECT_EQ(a.extra1, 0);
    EXPECT_EQ(a.extra2, 0);
    EXPECT_TRUE(a.toChild);

    MouseEvent b(MouseEvent::MOVE, 0, 0);
    a.wndMsg = 3;
    a.param4 = 9;
    a.filter = acceptAll;
    a.resultItem = kSkip;
    a.extra1 = 21;
    a.extra2 = 22;
    b = a;
    // Compares action, extra1 and extra2 as one block of 12 bytes, which relies on their being
    // adjacent, as the layout test checks.
    EXPECT_EQ(0, std::memcmp(&a.action, &b.action, 3 * sizeof(int32_t)));
    EXPECT_EQ(b.wndMsg, 3);
    EXPECT_EQ(b.param4, 9);
    EXPECT_EQ(b.filter, &acceptAll);
    EXPECT_EQ(b.resultItem, kSkip);
    EXPECT_EQ(b.x, 30);

    // Assigning through the Event part copies the fourteen words only.
    MouseEvent c(MouseEvent::RBUP, 1, 2);
    // The base assignment does not know the derived words: x goes from 1 to 30, but action stays
    // RBUP.
    static_cast<Event&>(c) = a;
    EXPECT_EQ(c.action, MouseEvent::RBUP);
    EXPECT_EQ(c.param4, 9);
    EXPECT_EQ(c.x, 30);
}
} // namespace
