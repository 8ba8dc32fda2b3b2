// The drive record, the weights, and the geometry of the engine.
#include <cmath>
#include <cstddef>
#include <gtest/gtest.h>

#include "mindcore.h"

namespace
{
// The plug-in reads and writes these records directly.
static_assert(sizeof(AIAttr) == 32 && offsetof(AIAttr, hate) == 24 && offsetof(AIAttr, refCount) == 28);
// AIPriority is seven floats, 28 bytes, and lacks the count that brings AIAttr to 32. A new field
// or a virtual function in one of these types would change its size and stop the build here.
static_assert(sizeof(AIPriority) == 28 && sizeof(AIVector3) == 12 && sizeof(AILine3D) == 24);
static_assert(sizeof(AIBoundingBox) == 24 && sizeof(AIBoundingSphere) == 16);
// Both second members follow one AIVector3 of 12 bytes, so swapping the members would fail here
// even though the sizes stay the same.
static_assert(offsetof(AIBoundingSphere, radius) == 12 && offsetof(AIBoundingBox, maximum) == 12);

// The result is the position of the largest value, counted from 1, and the value itself comes back
// through the argument. On a tie the lower position wins: 5 at positions 2 and 3 gives 2.
TEST(AIAttr, FindMaxValuesTakesTheFirstOfEqualMaxima)
{
    const struct
    {
        AIAttr values;
        int kind;
        float best;
    } cases[] = {
        {{3, 3, 3, 3, 3, 3, 3}, 1, 3},
        {{1, 5, 5, 0, 0, 0, 0}, 2, 5},
        {{0, 0, 0, 0, 0, 0, 9}, 7, 9},
        {{-4, -2, -3, -9, -9, -9, -9}, 2, -2},
    };
    for (const auto& c : cases)
    {
        // The starting -1 is larger than each value of the last case, yet -2 is found there, so
        // what the caller passes in is not a lower bound.
        float best = -1;
        EXPECT_EQ(c.values.FindMaxValues(best), c.kind);
        EXPECT_EQ(best, c.best);
    }
}

// The first two values and hate are simply added to the offer. The four in between are levels,
// where the need is what is missing up to 100 plus the offer.
TEST(AIAttr, NeedAddsDesiresAndTheDeficitOfLevels)
{
    // Empty levels against an empty offer give the full deficit of 100 in the four middle places
    // and 0 elsewhere.
    EXPECT_EQ(AIAttr().ComputeEventAffectMe(AIAttr()), AIAttr(0, 0, 100, 100, 100, 100, 0));
    const AIAttr drives(10, 20, 30, 40, 50, 60, 70);
    const AIAttr offer(1, 2, 3, 4, 5, 6, 7);
    // Third value: 100 - 30 + 3 = 73. Sixth: 100 - 60 + 6 = 46. The outer ones: 10 + 1 = 11 and 70
    // + 7 = 77.
    EXPECT_EQ(drives.ComputeEventAffectMe(offer), AIAttr(11, 22, 73, 64, 55, 46, 77));
}

TEST(AIAttr, OperatorsWorkElementByElementAndResultsStartUncounted)
{
    AIAttr a(1, 2, 3, 4, 5, 6, 7);
    // The count belongs to one object and its holders. A copy that took over the 5 would never
    // fall to zero at its own last release.
    a.refCount = 5;
    const AIAttr b(7, 6, 5, 4, 3, 2, 1);
    EXPECT_EQ(a + b, AIAttr(8, 8, 8, 8, 8, 8, 8));
    EXPECT_EQ(a - b, AIAttr(-6, -4, -2, 0, 2, 4, 6));
    // The differing last weight shows that each value is multiplied by its own: 7 * 0.5 = 3.5.
    EXPECT_EQ(a * AIPriority(2, 2, 2, 2, 2, 2, 0.5f), AIAttr(2, 4, 6, 8, 10, 12, 3.5f));
    EXPECT_EQ(a + 1.0f, AIAttr(2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(a * 2.0f, AIAttr(2, 4, 6, 8, 10, 12, 14));
    EXPECT_EQ((a + b).refCount, 0);
    EXPECT_EQ(AIAttr(a).refCount, 0);
    EXPECT_EQ(AIAttr(&a).refCount, 0);
    // The counts differ here, 0 against 5, so equality compares the seven values and leaves the
    // count out.
    EXPECT_EQ(AIAttr(&a), a);
    // A null pointer gives the default record.
    EXPECT_EQ(AIAttr(static_cast<const AIAttr*>(nullptr)), AIAttr());

    AIAttr target;
    target.refCount = 3;
    target = a;
    EXPECT_EQ(target, a);
    EXPECT_EQ(target.refCount, 3) << "assignment keeps the target's count";
    target += b;
    EXPECT_EQ(target, AIAttr(8, 8, 8, 8, 8, 8, 8));
    EXPECT_FALSE(AIAttr(0, 0, 0, 0, 0, 0, 1) == AIAttr());
}

// A new record starts at count 0, so whoever creates it must take a reference first. The test
// keeps one of its own throughout, which makes the count readable after the two holders are gone.
TEST(AIAttr, ReleaseFreesAtTheLastReference)
{
    AIAttr* shared = new AIAttr(1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(shared->addRef(), 1);
    EXPECT_EQ(shared->addRef(), 2);
    EXPECT_EQ(shared->release(__FILE__, __LINE__, __func__), 1);
    {
        AIRefPtr<AIAttr> holder(shared);
        EXPECT_EQ(shared->refCount, 2);
        // Copying a holder takes another reference: own, holder and copy make 3. Leaving the block
        // gives two back.
        AIRefPtr<AIAttr> copy = holder;
        copy = shared; // the same object again: nothing is freed on the way
        EXPECT_EQ(shared->refCount, 3);
    }
    EXPECT_EQ(shared->refCount, 1);
    // The record no longer exists after this call, so shared must not be used again.
    EXPECT_EQ(shared->release(__FILE__, __LINE__, __func__), 0); // freed; the sanitizer sees a leak otherwise
}

// One shared instance holds the constants. updatePeriod is in milliseconds and sets the pace of
// the decay in AINpcUpdate, whose tests rely on 5000.
TEST(AIEngConfig, HoldsTheEngineConstants)
{
    const AIEngConfig& c = AIEngConfig::Instance();
    EXPECT_EQ(&c, &AIEngConfig::Instance());
    EXPECT_EQ(c.updatePeriod, 5000);
    EXPECT_EQ(c.maxRange, 1000.0f);
    EXPECT_EQ(c.maxValue, 100.0f);
    EXPECT_EQ(c.hungerThreshold, 65.0f);
    EXPECT_EQ(c.thirstThreshold, 65.0f);
    EXPECT_EQ(c.safetyThreshold, 55.0f);
    EXPECT_EQ(c.weaknessThreshold, 65.0f);
}

// Only x and z count: 3 and 4 give 5, however large the 50 in y. The length of a line follows the
// same rule.
TEST(AIVector3, DistanceLeavesOutTheHeight)
{
    EXPECT_EQ(AIVector3(0, 0, 0).ComputeDistance(AIVector3(3, 50, 4)), 5.0f);
    EXPECT_EQ(AILine3D(0, 0, 0, 3, 50, 4).getLength(), 5.0f);
}

// Unlike the distance, normalizing does use y: the length of (0, 3, 4) is 5. A zero vector has no
// length to divide by and stays as it is.
TEST(AIVector3, NormalizeKeepsAZeroVectorAndScalesOthers)
{
    AIVector3 zero;
    EXPECT_EQ(zero.normalize(), AIVector3(0, 0, 0));
    AIVector3 v(0, 3, 4);
    v.normalize();
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

// Two vectors can be neither smaller nor larger than each other, so a false < does not mean >=.
// That also makes these operators unfit as the order for std::sort or std::map.
TEST(AIVector3, ComparisonsHoldOnlyOnAllThreeCoordinates)
{
    const AIVector3 a(1, 1, 1), b(2, 2, 2), mixed(0, 2, 2);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(b > a);
    EXPECT_TRUE(a <= a && a >= a);
    EXPECT_FALSE(mixed < b) << "x is not smaller";
    EXPECT_FALSE(mixed > a);
    EXPECT_FALSE(a < a);
    EXPECT_EQ(a * 4.0f / 2.0f, b);
}

// Equality accepts the two ends in either order, although start and end are still stored as given
// and getVector runs from start to end.
TEST(AILine3D, AReversedLineIsTheSameLine)
{
    const AILine3D line(1, 2, 3, 4, 5, 6);
    const AILine3D reversed(AIVector3(4, 5, 6), AIVector3(1, 2, 3));
    EXPECT_TRUE(line == reversed);
    EXPECT_FALSE(line != reversed);
    EXPECT_TRUE(line != AILine3D(1, 2, 3, 4, 5, 7));
    // A default line is not empty: it runs from the origin to (1, 1, 1).
    EXPECT_EQ(AILine3D().start, AIVector3(0, 0, 0));
    EXPECT_EQ(AILine3D().end, AIVector3(1, 1, 1));
    EXPECT_EQ(line.getMiddle(), AIVector3(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(line.getVector(), AIVector3(3, 3, 3));

    AILine3D set;
    const float xa = 9, ya = 8, za = 7, xb = 6, yb = 5, zb = 4;
    set.setLine(xa, ya, za, xb, yb, zb);
    EXPECT_EQ(set, AILine3D(9, 8, 7, 6, 5, 4));
    set.setLine(line);
    EXPECT_EQ(set, line);
}

TEST(AIBoundingBox, BoundariesCountAsInside)
{
    const AIBoundingBox unit(0, 0, 0, 1, 1, 1);
    EXPECT_TRUE(unit.IsPointInside(AIVector3(1, 0.5f, 0.5f))) << "a point on a face";
    EXPECT_FALSE(unit.IsPointInside(AIVector3(1.01f, 0.5f, 0.5f)));
    EXPECT_TRUE(unit.IntersectsWithBox(AIBoundingBox(1, 0, 0, 2, 1, 1))) << "boxes sharing a face";
    EXPECT_FALSE(unit.IntersectsWithBox(AIBoundingBox(1.5f, 0, 0, 2, 1, 1)));
    // The object is the inner box and the argument the outer one. Touching faces are allowed, as
    // both boxes end at 1.
    EXPECT_TRUE(AIBoundingBox(0.2f, 0.2f, 0.2f, 1, 1, 1).IsFullInside(unit));
    EXPECT_FALSE(unit.IsFullInside(AIBoundingBox(0.2f, 0.2f, 0.2f, 1, 1, 1)));

    // This constructor takes the centre and half sizes, whereas GetExtent and GetSize return full
    // sizes: a half size of 1 around x = 1 gives 0 to 2 and an extent of 2.
    const AIBoundingBox around(AIVector3(1, 2, 3), 1, 2, 3);
    EXPECT_EQ(around.minimum, AIVector3(0, 0, 0));
    EXPECT_EQ(around.maximum, AIVector3(2, 4, 6));
    EXPECT_EQ(around.GetCenter(), AIVector3(1, 2, 3));
    EXPECT_EQ(around.GetExtent(), AIVector3(2, 4, 6));
    float x, y, z;
    around.GetSize(x, y, z);
    EXPECT_EQ(AIVector3(x, y, z), AIVector3(2, 4, 6));
    EXPECT_EQ(AIBoundingBox().minimum, AIVector3(-0.5f, -0.5f, -0.5f));
}

TEST(AIBoundingBox, SegmentsHitOrMissTheBox)
{
    const AIBoundingBox box(-1, -1, -1, 1, 1, 1);
    // The two slanted cases need more than an overlap on each axis. The line x + y = -1.5 cuts the
    // corner at (-1, -1), whose sum is -2; x + y = 3 misses the corner at (1, 1), whose sum is 2,
    // though both ranges overlap the box.
    const struct
    {
        AILine3D line;
        bool hits;
    } cases[] = {
        {{-5, 0, 0, 5, 0, 0}, true},      // straight through
        {{-5, 0, 0, -2, 0, 0}, false},    // stops short
        {{-5, 2, 0, 5, 2, 0}, false},     // passes above
        {{-3, -3, 0, 3, 3, 0}, true},     // diagonal through the centre
        {{-3, 1.5f, 0, 1.5f, -3, 0}, true}, // crosses a corner region
        {{0, 3, 0, 3, 0, 0}, false},      // diagonal beside the corner
        {{0.5f, 0.5f, 0.5f, 0.6f, 0.6f, 0.6f}, true}, // wholly inside
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.IntersectsWithLine(c.line), c.hits)
            << c.line.start.x << "," << c.line.start.y << " -> " << c.line.end.x << "," << c.line.end.y;
}

// The distance must be within one of the two radii; their sum plays no part. At 1.5 apart, radii 1
// and 1 do not intersect, while 2 and 0.1 do, whichever sphere has the larger one.
TEST(AIBoundingSphere, IntersectionComparesTheDistanceWithEitherRadius)
{
    EXPECT_FALSE(AIBoundingSphere(0, 0, 0, 1).IntersectsWithSphere(AIBoundingSphere(1.5f, 0, 0, 1)));
    EXPECT_TRUE(AIBoundingSphere(0, 0, 0, 2).IntersectsWithSphere(AIBoundingSphere(1.5f, 0, 0, 0.1f)));
    EXPECT_TRUE(AIBoundingSphere(0, 0, 0, 0.1f).IntersectsWithSphere(AIBoundingSphere(0, 9, 1.5f, 2)))
        << "height is left out";

    AIBoundingSphere s(AIVector3(1, 1, 1), 3);
    // The radius stops at 0, since 3 - 10 would be negative, and the next addition starts from
    // there.
    EXPECT_EQ(s.AddSphereRadius(-10), 0.0f);
    EXPECT_EQ(s.AddSphereRadius(2.5f), 2.5f);
    // Moving adds the vector to the centre, (1, 1, 1) + (1, 2, 3), while SetSphereCenter replaces
    // it.
    EXPECT_EQ(s.MoveSphereCenter(AIVector3(1, 2, 3)), AIVector3(2, 3, 4));
    s.SetSphereCenter(AIVector3());
    s.SetSphereRadius(7);
    EXPECT_EQ(s.center, AIVector3());
    EXPECT_EQ(s.radius, 7.0f);
}
} // namespace
