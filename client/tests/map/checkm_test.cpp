// The check-point set: firing order, radius edge, expiry and removal.
#include <gtest/gtest.h>

#include "game/map/checkm.h"
#include "mapworld.h"

namespace
{
// Leaves addTime unset, since that value comes from the clock once the point is added.
CheckM::Record point(int id, int type, K3Vector3 at, int subject, int result, float radius, int lifetime)
{
    CheckM::Record r;
    r.id = id;
    r.type = type;
    r.position = at;
    r.subject = subject;
    r.result = result;
    r.radius = radius;
    r.lifetime = lifetime;
    return r;
}

TEST(CheckMTest, TheFirstOfTwoOverlappingPointsFiresThenTheSecond)
{
    // Set up before the first Add, so that addTime is a known 1000.
    mapworld::FakeClock clock(1000);
    CheckM m;
    m.Add(point(1, 7, {0, 0, 0}, 10, 501, 5, 10000));
    m.Add(point(2, 7, {1, 0, 0}, 10, 502, 5, 10000));
    EXPECT_EQ(m.Records()[0].addTime, 1000);
    // The spot is 0.5 from both points, so the order of adding decides, not the distance. A hit
    // also takes its point out of the set, which is why the same query then yields 502 and finally
    // -1.
    EXPECT_EQ(m.inCheckp(7, {0.5f, 0, 0}, 10), 501);
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.inCheckp(7, {0.5f, 0, 0}, 10), 502);
    EXPECT_EQ(m.inCheckp(7, {0.5f, 0, 0}, 10), -1);
    EXPECT_EQ(m.Count(), 0);
}

TEST(CheckMTest, OnlyTheSameTypeAndSubjectWithinTheRadiusFire)
{
    mapworld::FakeClock clock(0);
    struct Case
    {
        int type;
        K3Vector3 at;
        int subject;
        int expected;
    } cases[] = {
        {7, {3, 4, 0}, 10, 9},                              // distance 5 equals the radius: fires
        {7, {3, 4.01f, 0}, 10, -1}, {8, {0, 0, 0}, 10, -1}, // another type
        {7, {0, 0, 0}, 11, -1},                             // another subject
        {7, {0, 0, 5}, 10, 9},                              // in three dimensions
    };
    for (const Case& c : cases)
    {
        // A fresh set for each case, because a hit uses up the point.
        CheckM m;
        m.Add(point(1, 7, {0, 0, 0}, 10, 9, 5, 100));
        EXPECT_EQ(m.inCheckp(c.type, c.at, c.subject), c.expected)
            << c.at.x << "," << c.at.y << "," << c.at.z;
        EXPECT_EQ(m.Count(), c.expected == -1 ? 1 : 0);
    }
}

TEST(CheckMTest, ExpiryRemovesPointsWhoseAgeReachedTheirLifetime)
{
    mapworld::FakeClock clock(5000);
    CheckM m;
    m.Add(point(1, 1, {0, 0, 0}, 1, 1, 1, 0)); // gone at the next expiry
    m.Add(point(2, 1, {0, 0, 0}, 1, 2, 1, 100));
    m.Add(point(3, 1, {0, 0, 0}, 1, 3, 1, 100));
    m.Add(point(4, 1, {0, 0, 0}, 1, 4, 1, 100));
    m.Add(point(5, 1, {0, 0, 0}, 1, 5, 1, 1000));
    // The clock has not moved, yet age 0 already reaches lifetime 0, so point 1 goes.
    m.Expire();
    ASSERT_EQ(m.Count(), 4);
    // At 5099 the age is 99, one short of the lifetime of 100.
    clock.advance(99);
    m.Expire();
    EXPECT_EQ(m.Count(), 4);
    // Three expired in a row go together.
    clock.advance(1);
    // At 5100 points 2 to 4 have age 100 and go, while point 5 lives to 1000. A loop that skips
    // the element after an erased one would leave point 3 behind.
    m.Expire();
    ASSERT_EQ(m.Count(), 1);
    EXPECT_EQ(m.Records()[0].id, 5);
    // A clock that went back expires nothing.
    clock.set(0);
    // The age is now 0 - 5000 = -5000, below the lifetime.
    m.Expire();
    EXPECT_EQ(m.Count(), 1);
}

TEST(CheckMTest, RemoveByIdTakesEveryPointOfTheKeyAdjacentOnesIncluded)
{
    mapworld::FakeClock clock(0);
    CheckM m;
    // Key 4 stands as a pair at the front, between the others and at the end; the survivors must
    // keep their order.
    for (int id : {4, 4, 2, 4, 3, 4})
        m.Add(point(id, 1, {0, 0, 0}, 1, id, 1, 100));
    m.RemoveById(4);
    ASSERT_EQ(m.Count(), 2);
    EXPECT_EQ(m.Records()[0].id, 2);
    EXPECT_EQ(m.Records()[1].id, 3);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
}
} // namespace
