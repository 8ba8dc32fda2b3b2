// The pointer array with reused slots.
#include <gtest/gtest.h>

#include "xobjectvector.h"

namespace
{
int a, b, c, d, e;
}

TEST(XObjectVector, FreedSlotsAreReusedOldestFirst)
{
    xobjectvector<int> v;
    v.add(&a, false);
    v.add(&b, false);
    v.add(&c, false);
    EXPECT_TRUE(v.remove(&c));
    EXPECT_TRUE(v.remove(&a));
    EXPECT_FALSE(v.remove(&a));
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.get(0), nullptr);
    EXPECT_EQ(v.find(&b), 1);
    EXPECT_EQ(v.find(&a), -1);
    v.add(&d, false); // slot 2, freed first
    v.add(&e, false); // slot 0
    EXPECT_EQ(v.find(&d), 2);
    EXPECT_EQ(v.find(&e), 0);
    v.add(&a, false); // no freed slot left: appended
    EXPECT_EQ(v.find(&a), 3);
    EXPECT_EQ(v.size(), 4u);
    EXPECT_EQ(v.get(4), nullptr);
    EXPECT_EQ(v.get(100), nullptr);
}

TEST(XObjectVector, UniqueAddsOnceAndPlainAddsTwice)
{
    xobjectvector<int> v;
    v.add(&a, true);
    v.add(&a, true);
    EXPECT_EQ(v.size(), 1u);
    v.add(&a, false);
    EXPECT_EQ(v.size(), 2u);
    EXPECT_TRUE(v.remove(&a)); // the first slot
    EXPECT_EQ(v.find(&a), 1);
}

// A slot freed twice is queued twice: its second turn finds it in use. The
// object is then appended, the slot's holder is kept.
TEST(XObjectVector, AQueuedSlotInUseIsNeverOverwritten)
{
    xobjectvector<int> v;
    v.add(&a, false);
    v.add(&b, false);
    v.removeAt(0);
    v.removeAt(0);
    v.removeAt(7); // beyond the end: ignored, nothing queued
    v.add(&c, false);
    EXPECT_EQ(v.get(0), &c);
    v.add(&d, false);
    EXPECT_EQ(v.get(0), &c);
    EXPECT_EQ(v.get(1), &b);
    EXPECT_EQ(v.find(&d), 2);
    v.add(&e, false);
    EXPECT_EQ(v.find(&e), 3);
    EXPECT_EQ(v.size(), 4u);
}
