// Birth regions of listed points: the text's points, the points in turn,
// busy and idle points and the default record wherever there is no point.
// The C library's generator is seeded by the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "game/emitter/birthrgn.h"

namespace
{
// The default record is index -1 at the origin, marked idle. Since a real free point is idle too,
// and may also lie at the origin, only the index tells a point from no point.
void ExpectDefault(const BirthPoint& p, const char* what)
{
    EXPECT_EQ(p.index, -1) << what;
    EXPECT_EQ(p.pos, K3Vector3(0, 0, 0)) << what;
    EXPECT_TRUE(p.idle) << what;
}

// The count is the number of whole triples: five numbers make 5 / 3 = 1 point and the two left
// over are dropped.
TEST(EmitMulPoint, TextGivesThreeNumbersAPoint)
{
    const struct
    {
        const char* text;
        int count;
    } cases[] = {
        {"1,2,3,4,5,6", 2}, {"1,2,3,4", 1}, {"1,2,3,4,5", 1}, {"1,2", 0}, {"", 0}, {"\"7,5\",x,2", 1},
    };
    for (const auto& c : cases)
    {
        EmitMulPoint r;
        // True comes back even for text that yields no point, so a caller has to ask the count to
        // learn whether there are any.
        EXPECT_TRUE(r.Define(c.text));
        EXPECT_EQ(r.GetPointCount(), c.count) << c.text;
        EXPECT_EQ(r.GetIdleCount(), c.count) << c.text;
        EXPECT_EQ(r.HasIdle(), c.count > 0) << c.text;
    }
    EmitMulPoint r;
    r.Define("1,2,3,4,5,6");
    const BirthPoint p = r.GetPoint(1);
    EXPECT_EQ(p.index, 1);
    EXPECT_EQ(p.pos, K3Vector3(4, 5, 6));
    EXPECT_TRUE(p.idle);
    ExpectDefault(r.GetPoint(2), "past the end");
    ExpectDefault(r.GetPoint(-1), "negative index");

    EmitMulPoint quoted;
    quoted.Define("\"7,5\",x,2");
    EXPECT_EQ(quoted.GetPoint(0).pos, K3Vector3(7, 0, 2)) << "a quoted piece is one number; a word reads 0";
}

TEST(EmitMulPoint, NextPointCyclesInDefinitionOrder)
{
    EmitMulPoint r;
    r.Define("0,0,0,1,1,1,2,2,2");
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(r.GetNextPoint().index);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 0, 1}));
    // Five draws over three points leave point 2 next in turn. The new text has only point 0, so
    // the turn has to go back there instead of reaching past the list.
    r.Define("5,5,5");
    EXPECT_EQ(r.GetNextPoint().index, 0) << "the cursor beyond the new points starts again";

    EmitMulPoint empty;
    empty.Define("1,2");
    ExpectDefault(empty.GetNextPoint(), "no points: next");
    ExpectDefault(empty.GetRandPoint(), "no points: random");
    ExpectDefault(empty.GetRandIdlePoint(), "no points: idle");
}

TEST(EmitMulPoint, BusyPointsAreLeftOutOfTheIdleChoice)
{
    std::srand(11);
    EmitMulPoint r;
    r.Define("1,2,3,4,5,6");
    r.SetBusy(0);
    EXPECT_EQ(r.GetIdleCount(), 1);
    EXPECT_TRUE(r.HasIdle());
    // Fifty draws, because a single one could miss the busy point by luck.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(r.GetRandIdlePoint().index, 1);
    EXPECT_FALSE(r.GetPoint(0).idle);
    r.SetBusy(0);
    EXPECT_EQ(r.GetIdleCount(), 1) << "a busy point again changes nothing";
    // Two points exist, so 7 and -1 both fall outside 0 to 1.
    r.SetBusy(7);
    r.SetIdle(-1);
    EXPECT_EQ(r.GetIdleCount(), 1) << "bad indexes are ignored";
    r.SetIdle(0);
    EXPECT_EQ(r.GetIdleCount(), 2);
    r.SetIdle(0);
    EXPECT_EQ(r.GetIdleCount(), 2);

    r.SetBusy(0);
    r.SetBusy(1);
    EXPECT_FALSE(r.HasIdle());
    ExpectDefault(r.GetRandIdlePoint(), "all busy");
    std::set<int> any;
    for (int i = 0; i < 50; ++i)
        any.insert(r.GetRandPoint().index);
    EXPECT_EQ(any, (std::set<int>{0, 1})) << "the random point takes busy points too";

    r.Define("1,2,3,4,5,6");
    EXPECT_EQ(r.GetIdleCount(), 2) << "defining again makes every point idle";
    EXPECT_TRUE(r.GetPoint(0).idle && r.GetPoint(1).idle);
}

// A record taken from the region is a snapshot: it does not follow later busy marks, and writing
// to it does not move the point.
TEST(EmitMulPoint, ResultsAreCopies)
{
    EmitMulPoint r;
    r.Define("1,2,3");
    BirthPoint kept = r.GetPoint(0);
    r.SetBusy(0);
    EXPECT_TRUE(kept.idle);
    kept.pos.x = 99;
    EXPECT_EQ(r.GetPoint(0).pos.x, 1);
}
} // namespace
