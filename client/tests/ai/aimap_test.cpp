// The NPC AI's map regions: the generator's sequence, containment, random
// points in a region and near or around a point (checked over many seeded
// draws), the map's queries and the region table read from a file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "aimap.h"
#include "xleaf_test_util.h"

namespace
{
// Distance in the x-z plane. Height is left out, as the regions do in their own containment test.
float GroundDistance(const K3Vector3& a, const K3Vector3& b)
{
    return std::hypot(a.x - b.x, a.z - b.z);
}

// Slack for the float rounding of points found on an edge or a circle.
constexpr float kEps = 2e-3f;

// Checks a point without calling Contains, so the searches are measured against separate
// arithmetic, and with slack for points right on the edge.
bool InRound(const RoundRgn& r, const K3Vector3& q)
{
    return GroundDistance(q, r.centre) <= r.radius + kEps;
}

// Ignores the angle, so it holds only for rectangles that are not turned.
bool InRect(const RectRgn& r, const K3Vector3& q)
{
    return std::fabs(q.x - r.centre.x) <= r.width / 2 + kEps &&
           std::fabs(q.z - r.centre.z) <= r.depth / 2 + kEps;
}

TEST(RegionRand, FirstDrawsFromSeedOneMatchTheSequence)
{
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    // A new generator starts as if seeded with 1: no Seed call comes before the first comparison.
    // The numbers are those of rand in the Microsoft C runtime.
    Region::Rand rand;
    for (int e : expected)
        EXPECT_EQ(rand.Next(), e);
    rand.Seed(1);
    EXPECT_EQ(rand.Next(), 41) << "seeding starts the sequence again";
}

TEST(RegionContains, RectanglesTurnedAndCirclesOnTheGround)
{
    // Unturned, this covers x from 5 to 15 and z from 19 to 21. Turned by 90 degrees it covers x
    // from 9 to 11 and z from 15 to 25.
    RectRgn rect;
    rect.centre = K3Vector3(10, 5, 20);
    rect.width = 10;
    rect.depth = 2;
    RoundRgn round;
    round.centre = K3Vector3(0, 0, 0);
    // The edge belongs to the circle: (3, 4) lies exactly 5 away, while (3.6, 3.6) is about 5.09
    // away.
    round.radius = 5;
    const struct
    {
        const char* what;
        // A reference, not a copy: the angle set on rect inside the loop reaches the region
        // through it, and Contains is called through the base class.
        const Region& region;
        float angle;
        K3Vector3 point;
        bool inside;
    } cases[] = {
        {"inside along x", rect, 0, {14.9f, 0, 20}, true},
        {"on the corner", rect, 0, {15, 0, 21}, true},
        {"beyond the depth", rect, 0, {10, 0, 21.5f}, false},
        {"heights are not tested", rect, 0, {10, 1000, 20}, true},
        {"turned 90: the long side runs along z", rect, 90, {10, 0, 24}, true},
        {"turned 90: x is the short side", rect, 90, {14, 0, 20}, false},
        {"circle edge", round, 0, {3, 7, 4}, true},
        {"circle outside", round, 0, {3.6f, 0, 3.6f}, false},
    };
    for (const auto& c : cases)
    {
        // Must be set before the check, as all rectangle rows share the one object. For the circle
        // rows it has no effect.
        rect.angle = c.angle;
        EXPECT_EQ(c.region.Contains(c.point), c.inside) << c.what;
    }
    EXPECT_FALSE(Region().Contains(K3Vector3(0, 0, 0))) << "the base region holds nothing";
}

TEST(RegionRandomPoint, PointsOfTurnedRectanglesAndCirclesLieInside)
{
    RectRgn rect;
    rect.centre = K3Vector3(-3, 2, 7);
    rect.width = 12;
    rect.depth = 3;
    RoundRgn round;
    round.centre = K3Vector3(4, 1, -4);
    round.radius = 6;
    // 30 and 200 matter most here, since the sides are then not parallel to the axes and a wrong
    // turning direction leads outside.
    for (float angle : {0.0f, 30.0f, 90.0f, 200.0f})
    {
        rect.angle = angle;
        for (int i = 0; i < 500; ++i)
        {
            const K3Vector3 a = rect.RandomPoint();
            // Containment turns back by the angle; allow its rounding.
            K3Vector3 shrunk = rect.centre + (a - rect.centre) * 0.999f;
            EXPECT_TRUE(rect.Contains(shrunk)) << "angle " << angle << " draw " << i;
            // Random points take the height of the centre, unlike the near and around searches
            // below, which keep the height of p.
            EXPECT_EQ(a.y, rect.centre.y);
            EXPECT_TRUE(InRound(round, round.RandomPoint()));
        }
    }
}

TEST(RoundRgnQueries, FarPointsGiveNoneAndDiscsInsideTheCircleStayWithinD)
{
    RoundRgn round;
    round.centre = K3Vector3(0, 0, 0);
    round.radius = 10;
    K3Vector3 q;
    // p is 30 from the centre, while the distance 5 and the radius 10 together reach only 15, so
    // disc and circle have no common point.
    EXPECT_FALSE(round.RandomPointNear(K3Vector3(30, 0, 0), 5, q)) << "d + R < b";
    // On failure the region writes kNoRegionPoint into q. The map's own searches behave
    // differently and leave p in q.
    EXPECT_EQ(q.x, kNoRegionPoint);
    EXPECT_FALSE(round.RandomPointAround(K3Vector3(0, 0, 30), 5, q));
    EXPECT_FALSE(round.RandomPointNear(K3Vector3(3, 0, 0), -1, q)) << "negative distance";

    // p is 3 from the centre, so a disc of radius 2 reaches at most 5 and lies wholly inside the
    // circle of radius 10. No clipping takes place, and around points have to be exactly 2 away.
    const K3Vector3 p(3, 4.5f, 0);
    for (int seed = 1; seed <= 300; ++seed)
    {
        // Seeding the region's own generator makes a failure repeatable from the seed number in
        // the message.
        round.ownRand.Seed(static_cast<uint32_t>(seed));
        ASSERT_TRUE(round.RandomPointNear(p, 2, q));
        EXPECT_LE(GroundDistance(q, p), 2.0f + kEps) << "seed " << seed;
        // The centre has height 0 and p has 4.5, so this tells the two sources apart.
        EXPECT_EQ(q.y, p.y) << "the found point keeps p's height";
        ASSERT_TRUE(round.RandomPointAround(p, 2, q));
        EXPECT_NEAR(GroundDistance(q, p), 2.0f, kEps) << "seed " << seed;
    }
}

TEST(RoundRgnQueries, DistancesNoMapHasFindNoPoint)
{
    // Found by the fuzzer: a centre of 1e54 from a region table overflowed
    // the search's integer truncation.
    const float huge = 1e30f;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one of the three inputs, centre, radius or distance, and leaves the other
    // two ordinary, so a failure points to that input.
    const struct
    {
        const char* what;
        K3Vector3 centre;
        float radius;
        float d;
    } cases[] = {
        {"a centre beyond any map", {inf, 0, 0}, 10, 5},
        {"a huge radius", {0, 0, 0}, huge, 5},
        {"a huge distance", {0, 0, 0}, 10, huge},
        {"a radius that is no number", {0, 0, 0}, nan, 5},
        {"a distance that is no number", {0, 0, 0}, 10, nan},
    };
    for (const auto& c : cases)
    {
        RoundRgn round;
        round.centre = c.centre;
        round.radius = c.radius;
        K3Vector3 q;
        // The call has to return at all as well as answer false, because these values cannot be
        // turned into the integers the search works with.
        EXPECT_FALSE(round.RandomPointNear(K3Vector3(1, 0, 1), c.d, q)) << c.what;
        EXPECT_FALSE(round.RandomPointAround(K3Vector3(1, 0, 1), c.d, q)) << c.what;
    }
}

TEST(RoundRgnQueries, NearAndAroundPointsLieInTheCircleAndWithinD)
{
    // Offsets along the axes keep the centre distance whole, as the
    // search's integer arithmetic takes it.
    const K3Vector3 directions[] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {0.6f, 0, 0.8f}};
    // Draws the geometry of the runs, apart from the generator inside the region. The search may
    // thus use any number of draws without changing the later runs.
    Region::Rand config(77);
    int nearFound = 0;
    int aroundFound = 0;
    for (int run = 0; run < 2000; ++run)
    {
        RoundRgn round;
        // Centres lie from -20 to 19 on both axes. The radius and d run from 1 to 15 and b from 0
        // to 29, so the runs include p inside the circle, overlapping discs and discs that miss.
        round.centre = K3Vector3(float(config.Next() % 40) - 20, 0, float(config.Next() % 40) - 20);
        round.radius = float(1 + config.Next() % 15);
        round.ownRand.Seed(static_cast<uint32_t>(run + 1));
        const int b = config.Next() % 30;
        const float d = float(1 + config.Next() % 15);
        // The slanted direction (0.6, 0.8) is scaled by 5b instead of b to keep the offset whole:
        // b = 3 gives (9, 12), which is 15 away.
        const K3Vector3 p = round.centre + directions[run % 5] * float(b * (run % 5 == 4 ? 5 : 1));
        K3Vector3 q;
        // A false answer is accepted, since many runs have no common area. Only points reported as
        // found are checked.
        if (round.RandomPointNear(p, d, q))
        {
            ++nearFound;
            EXPECT_TRUE(InRound(round, q)) << "run " << run;
            EXPECT_LE(GroundDistance(q, p), d + kEps) << "run " << run;
        }
        if (round.RandomPointAround(p, d, q))
        {
            ++aroundFound;
            EXPECT_TRUE(InRound(round, q)) << "run " << run;
            // At most d, not exactly d: an around search may answer a point nearer than the
            // circle.
            EXPECT_LE(GroundDistance(q, p), d + kEps) << "run " << run;
        }
    }
    // Without these lower bounds the test would also pass if the searches never found anything.
    EXPECT_GT(nearFound, 500);
    EXPECT_GT(aroundFound, 500);
}

TEST(RectRgnQueries, NoDistanceOrNoWidthGivesNoPoint)
{
    RectRgn rect;
    rect.centre = K3Vector3(0, 0, 0);
    rect.width = 10;
    rect.depth = 10;
    K3Vector3 q;
    // p lies inside the rectangle, so the refusal comes from the distance 0 alone.
    EXPECT_FALSE(rect.RandomPointNear(K3Vector3(1, 0, 1), 0, q));
    EXPECT_EQ(q.x, kNoRegionPoint);
    EXPECT_FALSE(rect.RandomPointAround(K3Vector3(1, 0, 1), 0, q));
    // The rectangle ends at x = 5 and the disc around 40 begins at x = 35.
    EXPECT_FALSE(rect.RandomPointNear(K3Vector3(40, 0, 0), 5, q)) << "the disc misses the rectangle";
    EXPECT_FALSE(rect.RandomPointAround(K3Vector3(40, 0, 0), 5, q));
    // The same inner p with a usable distance, so now the missing width is the sole reason for the
    // refusal.
    rect.width = 0;
    EXPECT_FALSE(rect.RandomPointNear(K3Vector3(1, 0, 1), 3, q));
}

TEST(RectRgnQueries, NearAndAroundPointsLieInTheRectangleAndWithinD)
{
    Region::Rand config(5);
    int nearFound = 0;
    int aroundFound = 0;
    int aroundOnCircle = 0;
    for (int run = 0; run < 3000; ++run)
    {
        // The angle is left alone, because InRect below compares against sides parallel to the
        // axes.
        RectRgn rect;
        rect.centre = K3Vector3(float(config.Next() % 20) - 10, 0, float(config.Next() % 20) - 10);
        rect.width = float(1 + config.Next() % 20);
        rect.depth = float(1 + config.Next() % 20);
        rect.ownRand.Seed(static_cast<uint32_t>(run + 1));
        // The height 2 differs from the centre's 0, so the check on q.y shows that the height
        // comes from p. With x and z from -30 to 29 and d up to 25, p falls inside, near and far
        // from the rectangle.
        const K3Vector3 p(float(config.Next() % 60) - 30, 2, float(config.Next() % 60) - 30);
        const float d = float(1 + config.Next() % 25);
        K3Vector3 q;
        if (rect.RandomPointNear(p, d, q))
        {
            ++nearFound;
            EXPECT_TRUE(InRect(rect, q)) << "run " << run;
            EXPECT_LE(GroundDistance(q, p), d + kEps) << "run " << run;
            EXPECT_EQ(q.y, p.y);
        }
        if (rect.RandomPointAround(p, d, q))
        {
            ++aroundFound;
            EXPECT_TRUE(InRect(rect, q)) << "run " << run;
            EXPECT_LE(GroundDistance(q, p), d + kEps) << "run " << run;
            // Counts the points at exactly d within the slack. The others were found nearer, where
            // the edges of the rectangle cut the circle off.
            if (std::fabs(GroundDistance(q, p) - d) < kEps)
                ++aroundOnCircle;
        }
    }
    EXPECT_GT(nearFound, 800);
    EXPECT_GT(aroundFound, 800);
    EXPECT_GT(aroundOnCircle, aroundFound / 2)
        << "around points lie on the circle where the rectangle allows";
}

class AIMapTest : public testing::Test
{
protected:
    // Three active regions: a rectangle id 1, a circle id 2, a circle id 3.
    void AddThree()
    {
        // After the centre come width, depth, angle, id, name and mode; mode 0 makes a region
        // active. The square covers -5 to 5, the circles x from 45 to 55 and from 95 to 105, so no
        // two overlap.
        map.AddRect(K3Vector3(0, 0, 0), 10, 10, 0, 1, "square", 0);
        map.AddRound(K3Vector3(50, 0, 0), 5, 2, "pond", 0);
        // A null name is accepted.
        map.AddRound(K3Vector3(100, 0, 0), 5, 3, nullptr, 0);
    }
    AIMap map;
};

TEST_F(AIMapTest, ListedOnlyRegionsAreFoundByIdButNotByPoint)
{
    // Neither region is active: mode 1 lists it with flag 1, mode 2 with flag 0. Both contain the
    // point asked for below, so the misses are due to the mode.
    map.AddRound(K3Vector3(0, 0, 0), 10, 5, "hidden", 1);
    map.AddRect(K3Vector3(0, 0, 0), 4, 4, 0, 6, "flagged", 2);
    ASSERT_NE(map.FindRegion(5), nullptr);
    EXPECT_EQ(map.FindRegion(5)->name, "hidden");
    EXPECT_EQ(map.RegionIdAt(K3Vector3(1, 0, 1)), -1);
    EXPECT_FALSE(map.InAnyRegion(K3Vector3(1, 0, 1)));
    EXPECT_FALSE(map.InRegionAt(K3Vector3(1, 0, 1), 0));
    K3Vector3 q;
    EXPECT_FALSE(map.RandomPointNear(K3Vector3(1, 0, 1), 3, q));
    EXPECT_EQ(q, K3Vector3(1, 0, 1)) << "q is p when nothing is found";
    EXPECT_FALSE(map.RandomPointAround(K3Vector3(1, 0, 1), 3, q));

    int index = -1;
    // Only regions whose flag is 0 are answered. The index is the position in the list of all
    // regions: the circle added first is 0, the rectangle 1.
    EXPECT_TRUE(map.FindFlaggedRegion(K3Vector3(1, 0, 1), index)) << "mode 2 lists the region with flag 0";
    EXPECT_EQ(index, 1);
    EXPECT_EQ(map.SetFlag(6, 1), 2);
    // Both regions now have flag 1, so nothing is left to find at this point.
    EXPECT_FALSE(map.FindFlaggedRegion(K3Vector3(1, 0, 1), index));
    EXPECT_EQ(map.SetFlag(5, 0), 2);
    // (8, 0, 0) is outside the small rectangle, which ends at x = 2, but inside the circle of
    // radius 10 whose flag was just cleared.
    EXPECT_TRUE(map.FindFlaggedRegion(K3Vector3(8, 0, 0), index));
    EXPECT_EQ(index, 0);
}

TEST_F(AIMapTest, PointQueriesTakeTheFirstActiveRegion)
{
    AddThree();
    // Lies wholly inside the square but is added last, so points near the origin belong to two
    // regions and the order decides.
    map.AddRound(K3Vector3(0, 0, 0), 3, 9, "inner", 0);
    EXPECT_EQ(map.RegionIdAt(K3Vector3(1, 0, 1)), 1) << "the first region in order wins";
    EXPECT_EQ(map.RegionIdAt(K3Vector3(52, 0, 0)), 2);
    EXPECT_EQ(map.RegionIdAt(K3Vector3(30, 0, 0)), -1);
    // The second argument is a position, not an id: 3 is the inner circle and 1 is the pond. 4
    // equals the count and -1 is below the range, and both simply answer false.
    EXPECT_TRUE(map.InRegionAt(K3Vector3(1, 0, 1), 3));
    EXPECT_FALSE(map.InRegionAt(K3Vector3(1, 0, 1), 1));
    EXPECT_FALSE(map.InRegionAt(K3Vector3(1, 0, 1), 4));
    EXPECT_FALSE(map.InRegionAt(K3Vector3(1, 0, 1), -1));
}

TEST_F(AIMapTest, RandomPointInTakesTheKeyAsIndexAndNeverBeyondTheCount)
{
    // With an empty map there is nothing to choose from, and the answer is the zero point.
    EXPECT_EQ(map.RandomPointIn(-1), K3Vector3(0, 0, 0)) << "no region";
    AddThree();
    // FindRegion hands out the stored region itself, so the test can change ids in place.
    // Positions stay as AddThree made them.
    map.FindRegion(3)->id = 7;
    EXPECT_EQ(map.RandomPointIn(7), K3Vector3(0, 0, 0)) << "key 7 is beyond three regions, id or not";
    EXPECT_TRUE(map.FindRegion(1)->Contains(map.RandomPointIn(1)))
        << "key 1: the region with id 1 comes before the one at position 1";
    // With id 2 gone, key 2 falls back to position 2, the third region, which carries id 7 by now.
    map.FindRegion(2)->id = 12;
    EXPECT_TRUE(map.FindRegion(7)->Contains(map.RandomPointIn(2))) << "key 2: no id 2, so position 2";
    map.FindRegion(12)->id = 2;
    // The pond at position 1 gets id 0, so a search by id would lead to the pond, while position 0
    // is the square.
    map.FindRegion(2)->id = 0;
    EXPECT_TRUE(map.FindRegion(1)->Contains(map.RandomPointIn(0))) << "key 0: position 0 before id 0";
    // Puts id 2 back, as the counting below tells the regions apart by it.
    map.FindRegion(0)->id = 2;
    int seen[3] = {};
    for (int i = 0; i < 300; ++i)
    {
        const K3Vector3 q = map.RandomPointIn(-1);
        // Slot 0 counts id 1, slot 1 counts id 2, and slot 2 takes the rest, which is the third
        // region with id 7.
        seen[map.RegionIdAt(q) == 1 ? 0 : map.RegionIdAt(q) == 2 ? 1 : 2]++;
    }
    // An even choice gives about 100 of the 300 draws to each region, so the bound of 50 leaves
    // wide room for chance.
    for (int n : seen)
        EXPECT_GT(n, 50) << "a negative key picks a region by a map draw";
}

TEST_F(AIMapTest, ASeededMapRepeatsItsChoices)
{
    AddThree();
    AIMap other;
    // The regions have to match in order as well as in shape, since a drawn position must mean the
    // same region in both maps.
    other.AddRect(K3Vector3(0, 0, 0), 10, 10, 0, 1, "square", 0);
    other.AddRound(K3Vector3(50, 0, 0), 5, 2, "pond", 0);
    other.AddRound(K3Vector3(100, 0, 0), 5, 3, nullptr, 0);
    map.Seed(99);
    other.Seed(99);
    for (int i = 0; i < 20; ++i)
    {
        K3Vector3 a;
        K3Vector3 b;
        // A distance of 60 from x = 4 reaches the square and the pond, so equal points need the
        // same region choice and the same draw inside it.
        EXPECT_EQ(map.RandomPointNear(K3Vector3(4, 0, 0), 60, a),
                  other.RandomPointNear(K3Vector3(4, 0, 0), 60, b));
        EXPECT_EQ(a, b);
    }
    // An outside generator takes over the map's draws.
    Region::Rand shared(3);
    // A second generator with the same seed, not the same object: a shared one would already have
    // moved on after the first map's draw.
    Region::Rand copy(3);
    map.SetMapRand(&shared);
    const K3Vector3 a = map.RandomPointIn(-1);
    other.SetMapRand(&copy);
    EXPECT_EQ(a, other.RandomPointIn(-1));
}

TEST_F(AIMapTest, NearAndAroundCollectFromEveryActiveRegion)
{
    AddThree();
    // Four slots so that an id from 1 to 3 can be used directly as an index.
    std::vector<int> hits(4);
    for (int i = 0; i < 400; ++i)
    {
        K3Vector3 q;
        // From x = 25 a distance of 30 reaches from -5 to 55, which takes in the square and the
        // pond but ends well before the third circle at 95.
        ASSERT_TRUE(map.RandomPointNear(K3Vector3(25, 0, 0), 30, q));
        EXPECT_LE(GroundDistance(q, K3Vector3(25, 0, 0)), 30 + kEps);
        const int id = map.RegionIdAt(q);
        // Also guards the index in the next line, because RegionIdAt answers -1 for a point
        // outside the active regions.
        ASSERT_TRUE(id == 1 || id == 2) << "region 3 lies beyond 30";
        hits[size_t(id)]++;
        // Around: on the circle where the region allows, else as near as
        // its edges let it.
        ASSERT_TRUE(map.RandomPointAround(K3Vector3(25, 0, 0), 25, q));
        // The circle of radius 25 passes through x = 0 and x = 50, the centres of the square and
        // the pond, so both regions can supply a point.
        EXPECT_LE(GroundDistance(q, K3Vector3(25, 0, 0)), 25 + kEps);
        // The second condition admits points that rounding puts just outside the square: its
        // corners are about 7.07 from the centre.
        EXPECT_TRUE(map.InAnyRegion(q) || GroundDistance(q, K3Vector3(0, 0, 0)) < 7.1f);
    }
    // Two regions share 400 draws, about 200 each if the choice is even; more than 100 shows that
    // neither is favoured strongly.
    EXPECT_GT(hits[1], 100);
    EXPECT_GT(hits[2], 100);
}

class RegionTable : public testing::Test
{
protected:
    // Puts the header line before the rows, which bring their own line ends, and gives each table
    // a new file name so that one test can write several.
    std::string write(const std::string& rows)
    {
        const std::string path = dir.path() + "regions_" + std::to_string(++serial) + ".csv";
        xleaftest::writeFile(path, "id,name,shape,numbers,mode\r\n" + rows);
        return path;
    }
    xleaftest::TempDir dir;
    int serial = 0;
    AIMap map;
};

TEST_F(RegionTable, RowsBecomeRegionsWithTheirModes)
{
    // A rectangle takes six numbers: centre x, y and z, width, depth and angle. A circle takes
    // four: the centre and the radius. The last column is the mode, with the same meaning as in
    // AddRect and AddRound.
    const std::string file = write("4,gate,rect,10;0;20;8;6;90,0\r\n"
                                   ",,,,\r\n"
                                   "5,well,round,-5;1;-5;3,1\r\n"
                                   "6,camp,round,30;0;30;10,2\r\n");
    ASSERT_TRUE(map.LoadRegions(file.c_str()));
    ASSERT_EQ(map.AllRegions().size(), 3u) << "the row without a shape is skipped";
    // Rows with mode 1 or 2 are listed but not active, so the gate is the only active region.
    ASSERT_EQ(map.ActiveRegions().size(), 1u);
    // The cast checks the created type too: a region of another class gives null and stops the
    // test before its fields are read.
    const auto* gate = dynamic_cast<const RectRgn*>(map.FindRegion(4));
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->name, "gate");
    EXPECT_EQ(gate->centre, K3Vector3(10, 0, 20));
    EXPECT_EQ(gate->width, 8);
    EXPECT_EQ(gate->depth, 6);
    EXPECT_EQ(gate->angle, 90);
    EXPECT_EQ(gate->Kind(), 1);
    const auto* well = dynamic_cast<const RoundRgn*>(map.FindRegion(5));
    ASSERT_NE(well, nullptr);
    EXPECT_EQ(well->radius, 3);
    EXPECT_EQ(well->Kind(), 0);
    // Mode 1 becomes flag 1 and mode 2 becomes flag 0, the value FindFlaggedRegion looks for.
    EXPECT_EQ(well->flag, 1);
    EXPECT_EQ(map.FindRegion(6)->flag, 0);
    // Turned by 90 degrees, the gate covers x from 7 to 13 and z from 16 to 24, so (12, 23) lies
    // inside.
    EXPECT_EQ(map.RegionIdAt(K3Vector3(12, 0, 23)), 4) << "turned: 8 wide along z";

    // Loading again replaces what was there.
    ASSERT_TRUE(map.LoadRegions(write("8,one,round,0;0;0;1,0\r\n").c_str()));
    EXPECT_EQ(map.AllRegions().size(), 1u);
    EXPECT_EQ(map.FindRegion(4), nullptr);
}

TEST_F(RegionTable, BadRowsStopTheLoadKeepingTheRowsBefore)
{
    // Wrong number counts and an unknown shape name end the load, whereas a row with an empty
    // shape is merely skipped.
    const struct
    {
        const char* what;
        const char* row;
    } cases[] = {
        {"a rectangle with five numbers", "9,bad,rect,1;2;3;4;5,0\r\n"},
        {"a circle with three numbers", "9,bad,round,1;2;3,0\r\n"},
        {"a circle with five numbers", "9,bad,round,1;2;3;4;5,0\r\n"},
        {"another shape", "9,bad,square,1;2;3;4;5;6,0\r\n"},
    };
    for (const auto& c : cases)
    {
        // The bad row stands between two good ones. Region 1 has to remain and region 2 must not
        // appear, which together give the size 1.
        const std::string file =
            write(std::string("1,good,round,0;0;0;4,0\r\n") + c.row + "2,after,round,0;0;0;4,0\r\n");
        EXPECT_FALSE(map.LoadRegions(file.c_str())) << c.what;
        // The map is used again for each row, so the size stays 1 only because a load empties the
        // map first.
        EXPECT_EQ(map.AllRegions().size(), 1u) << c.what;
        EXPECT_NE(map.FindRegion(1), nullptr) << c.what;
    }
    // Region 1 from the last row is still in the map at this point, so the empty list checked at
    // the end is a result of these calls.
    EXPECT_FALSE(map.LoadRegions(nullptr));
    EXPECT_FALSE(map.LoadRegions(""));
    EXPECT_TRUE(map.AllRegions().empty()) << "a load without a name still empties the map";
}
} // namespace
