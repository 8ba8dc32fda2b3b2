// The ring of the history chart and the string list: the newest elements in
// order, a ring of no slots that drops what is pushed, and capacity changes
// that keep the newest elements in order.
#include <gtest/gtest.h>

#include <vector>

#include "ringbuffer.h"

namespace
{
std::vector<int> Held(const RingBuffer<int>& r)
{
    std::vector<int> out;
    for (int i = 0; i < r.Count(); ++i)
        out.push_back(r.At(i));
    return out;
}

RingBuffer<int> Pushed(int capacity, int from, int to)
{
    RingBuffer<int> r;
    r.SetCapacity(capacity);
    for (int v = from; v <= to; ++v)
        r.Push(v);
    return r;
}
} // namespace

TEST(RingBuffer, AFullRingOverwritesTheOldest)
{
    const struct
    {
        int capacity, pushes;
        std::vector<int> held;
    } cases[] = {
        {4, 0, {}},           {4, 3, {1, 2, 3}},       {4, 4, {1, 2, 3, 4}},
        {4, 5, {2, 3, 4, 5}}, {4, 11, {8, 9, 10, 11}}, {1, 3, {3}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.capacity << " slots, " << c.pushes << " pushes");
        EXPECT_EQ(Held(Pushed(c.capacity, 1, c.pushes)), c.held);
    }
}

TEST(RingBuffer, ARingOfNoSlotsDropsWhatIsPushed)
{
    RingBuffer<int> r;
    r.Push(7);
    EXPECT_EQ(r.Count(), 0);
    r.SetCapacity(-5);
    EXPECT_EQ(r.Capacity(), 0);
    r.Push(8);
    EXPECT_EQ(r.Count(), 0);
}

TEST(RingBuffer, ANewCapacityKeepsTheNewestInOrder)
{
    const struct
    {
        int capacity, pushes, newCapacity;
        std::vector<int> held, afterPush;
    } cases[] = {
        // Wrapped (the oldest is not in slot 0) and shrunk below the count.
        {8, 11, 3, {9, 10, 11}, {10, 11, 12}},
        {8, 6, 3, {4, 5, 6}, {5, 6, 7}},
        // Grown: everything stays, the new slots fill next.
        {4, 6, 6, {3, 4, 5, 6}, {3, 4, 5, 6, 7}},
        {4, 6, 0, {}, {}},
        {4, 6, -1, {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.capacity << " slots, " << c.pushes << " pushes, then " << c.newCapacity);
        RingBuffer<int> r = Pushed(c.capacity, 1, c.pushes);
        r.SetCapacity(c.newCapacity);
        EXPECT_EQ(Held(r), c.held);
        r.Push(c.pushes + 1);
        EXPECT_EQ(Held(r), c.afterPush);
    }
}
