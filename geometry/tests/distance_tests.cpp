// Distances: point to line, ray, segment and plane; the pairs of lines, rays
// and segments with the parameters of their closest points.
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "geometry_test_util.h"
#include "k3distance.h"

namespace
{

// Checks the distance functions in two ways. Tables of hand-worked figures fix the squared
// distance and the parameters of the closest points, including clamped, parallel and zero-length
// cases. A seeded random run then compares each pair function with BruteForce, a double precision
// search, and uses PointsApart to confirm that the returned parameters really name points that far
// apart. Lines and rays share one origin-and-direction record, so the function called decides
// whether a negative parameter is allowed. Parameters mostly start at -99, a value no case
// expects, so an output left unwritten shows up.
K3Line3 line3(float ox, float oy, float oz, float dx, float dy, float dz)
{
    return K3Line3{{ox, oy, oz}, {dx, dy, dz}};
}

// The second triple is the end point, not a direction, so parameter 0 is the first point and 1 the
// second.
K3Segment3 seg3(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return K3Segment3{{x0, y0, z0}, {x1, y1, z1}};
}

TEST(Distance, PointToLineRayAndSegment)
{
    const K3Line3 xAxis = line3(0, 0, 0, 1, 0, 0);
    const K3Segment3 unit = seg3(0, 0, 0, 1, 0, 0);
    const struct
    {
        const char* name;
        D3DXVECTOR3 point;
        // Each pair holds a squared distance and its parameter, which is free for the line, at
        // least 0 for the ray and within 0..1 for the segment. For (2, 1, 0) the line reaches t =
        // 2 at distance 1, while the segment stops at t = 1 and gives 1 + 1 = 2.
        float line, lineT, ray, rayT, segment, segmentT;
    } cases[] = {
        {"beyond the end", {2, 1, 0}, 1, 2, 1, 2, 2, 1},
        {"behind the start", {-1, 0, 0}, 0, -1, 1, 0, 1, 0},
        {"over the middle", {0.5f, 0, 3}, 9, 0.5f, 9, 0.5f, 9, 0.5f},
        {"on the start", {0, 0, 0}, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float t = -99;
        EXPECT_FLOAT_EQ(DistanceSquaredPointLine(c.point, xAxis, &t), c.line);
        EXPECT_FLOAT_EQ(t, c.lineT);
        EXPECT_FLOAT_EQ(DistanceSquaredPointRay(c.point, xAxis, &t), c.ray);
        EXPECT_FLOAT_EQ(t, c.rayT);
        EXPECT_FLOAT_EQ(DistanceSquaredPointSegment(c.point, unit, &t), c.segment);
        EXPECT_FLOAT_EQ(t, c.segmentT);
        // The parameter output is optional, and leaving it out must not change the distance.
        EXPECT_FLOAT_EQ(DistanceSquaredPointSegment(c.point, unit, nullptr), c.segment);
    }

    // A direction shorter than 1e-3 makes the line its origin.
    float t = -99;
    // The projection divides by the squared length of the direction, which is 0 here. The answer
    // falls back to the distance from the origin point, 9 + 16 = 25.
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(3, 4, 0), line3(0, 0, 0, 0, 0, 0), &t), 25);
    EXPECT_EQ(t, 0);
    // Treated as a real line, this direction would give 16 at t = 6000. The expected 25 and t = 0
    // show that the cutoff applies to short directions and not only to zero ones.
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(3, 4, 0), line3(0, 0, 0, 0.0005f, 0, 0), &t), 25);
    EXPECT_EQ(t, 0);
    // Parameters count in lengths of the direction.
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(4, 1, 0), line3(0, 0, 0, 2, 0, 0), &t), 1);
    // The foot is 4 units along the line but the direction is 2 long: dot(p, d) / dot(d, d) = 8 /
    // 4 = 2.
    EXPECT_FLOAT_EQ(t, 2);
}

TEST(Distance, PointToPlane)
{
    D3DVECTOR foot = {-99, -99, -99};
    // The plane is y = 1, and the result is a signed distance, not a squared one: 3 - 1 = 2 on the
    // side the normal points to.
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(0, 3, 0), D3DXPLANE(0, 1, 0, -1), &foot), 2);
    expectVec3Near(foot, D3DXVECTOR3(0, 1, 0), 0.0f);
    // Below the plane the sign turns negative, -2 - 1 = -3. The foot is the point minus distance
    // times normal, so y becomes -2 + 3 = 1 and x and z stay.
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(5, -2, 1), D3DXPLANE(0, 1, 0, -1), &foot), -3);
    expectVec3Near(foot, D3DXVECTOR3(5, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(5, -2, 1), D3DXPLANE(0, 1, 0, -1), nullptr), -3);

    // The value returned is the plain distance, whatever the name suggests: 3 here, not 9.
    EXPECT_FLOAT_EQ(
        xPointLineSquareDistance(D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0)), 3);
    // The foot at x = 7 lies past the second point, and the line still reaches it: sqrt(9 + 16) =
    // 5. Stopping at x = 5 would give sqrt(29).
    EXPECT_FLOAT_EQ(
        xPointLineSquareDistance(D3DXVECTOR3(7, 3, 4), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(5, 0, 0)), 5);
    // A and B the same point: the distance to it.
    EXPECT_FLOAT_EQ(
        xPointLineSquareDistance(D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)), 5);
}

// One row per pair: which function, its two primitives and the expected
// squared distance and parameters.
struct PairCase
{
    const char* name;
    // The two primitives are fixed inside the callable, which takes only the parameter outputs.
    // That lets one loop run functions whose primitive types differ.
    std::function<float(float*, float*)> distance;
    float expected;
    // These belong to the first and second primitive in argument order, each counted in lengths of
    // that primitive's direction.
    float t1, t2;
};

TEST(Distance, PairsOfLinesRaysAndSegments)
{
    // When one parameter is clamped, the distance has to be taken from the clamped point. In the
    // row where the first ray is clamped, the free solution is t1 = -2; held at 0 it leaves 2 on x
    // and 1 on z, so 4 + 1 = 5. Parallel pairs have no unique closest points, so those rows also
    // fix which pair is reported.
    const PairCase cases[] = {
        {"skew lines",
         [](float* a, float* b)
         { return DistanceSquaredLineLine(line3(0, 0, 0, 1, 0, 0), line3(0, 1, 5, 0, 0, 1), a, b); },
         1, 0, -5},
        {"parallel lines: t2 = 0, t1 the projection of the second origin",
         [](float* a, float* b)
         { return DistanceSquaredLineLine(line3(0, 0, 0, 1, 0, 0), line3(3, 2, 0, 2, 0, 0), a, b); },
         4, 3, 0},
        {"segments, the first clamped to its end",
         [](float* a, float* b)
         { return DistanceSquaredSegmentSegment(seg3(0, 0, 0, 1, 0, 0), seg3(2, 1, 0, 2, 2, 0), a, b); },
         2, 1, 0},
        {"crossing segments",
         [](float* a, float* b)
         { return DistanceSquaredSegmentSegment(seg3(-1, 0, 0, 1, 0, 0), seg3(0, -1, 2, 0, 1, 2), a, b); },
         4, 0.5f, 0.5f},
        {"segments, the second clamped",
         [](float* a, float* b)
         { return DistanceSquaredSegmentSegment(seg3(0, -5, 0, 0, 5, 0), seg3(1, 0, -3, 1, 0, -1), a, b); },
         2, 0.5f, 1},
        {"collinear segments apart",
         [](float* a, float* b)
         { return DistanceSquaredSegmentSegment(seg3(0, 0, 0, 1, 0, 0), seg3(3, 0, 0, 4, 0, 0), a, b); },
         4, 1, 0},
        {"rays, the second clamped to its origin",
         [](float* a, float* b)
         { return DistanceSquaredRayRay(line3(0, 0, 0, 1, 0, 0), line3(2, 1, 0, 0, 1, 0), a, b); },
         1, 2, 0},
        {"rays meeting ahead of both",
         [](float* a, float* b)
         { return DistanceSquaredRayRay(line3(0, 0, 0, 1, 0, 0), line3(2, -3, 0, 0, 1, 0), a, b); },
         0, 2, 3},
        {"rays, the first clamped",
         [](float* a, float* b)
         { return DistanceSquaredRayRay(line3(0, 0, 0, -1, 0, 0), line3(2, -3, 1, 0, 1, 0), a, b); },
         5, 0, 3},
        {"line and segment, the segment clamped",
         [](float* a, float* b)
         { return DistanceSquaredLineSegment(line3(0, 0, 0, 1, 0, 0), seg3(5, 2, 1, 5, 3, 1), a, b); },
         5, 5, 0},
        {"line and ray, the ray clamped",
         [](float* a, float* b)
         { return DistanceSquaredLineRay(line3(0, 0, 0, 1, 0, 0), line3(4, 2, 3, 0, 1, 0), a, b); },
         13, 4, 0},
        {"line and ray crossing ahead",
         [](float* a, float* b)
         { return DistanceSquaredLineRay(line3(0, 0, 0, 1, 0, 0), line3(4, -2, 3, 0, 1, 0), a, b); },
         9, 4, 2},
        {"segment and ray, the segment clamped",
         [](float* a, float* b)
         { return DistanceSquaredSegmentRay(seg3(0, 0, 0, 1, 0, 0), line3(3, -1, 0, 0, 1, 0), a, b); },
         4, 1, 1},
        {"a segment that is a point, first",
         [](float* a, float* b)
         { return DistanceSquaredSegmentSegment(seg3(2, 1, 0, 2, 1, 0), seg3(0, 0, 0, 1, 0, 0), a, b); },
         2, 0, 1},
        {"a segment that is a point, in the line form",
         [](float* a, float* b)
         { return DistanceSquaredLineSegment(line3(0, 0, 0, 1, 0, 0), seg3(7, 2, 0, 7, 2, 0), a, b); },
         4, 7, 0},
        {"a segment that is a point, against a ray behind it",
         [](float* a, float* b)
         { return DistanceSquaredSegmentRay(seg3(-3, 4, 0, -3, 4, 0), line3(0, 0, 0, 1, 0, 0), a, b); },
         25, 0, 0},
        {"a line with no direction is its origin",
         [](float* a, float* b)
         { return DistanceSquaredLineLine(line3(3, 4, 0, 0, 0, 0), line3(0, 0, 0, 0, 0, 1), a, b); },
         25, 0, 0},
        {"a second ray with no direction is its origin",
         [](float* a, float* b)
         { return DistanceSquaredRayRay(line3(0, 0, 0, 1, 0, 0), line3(-2, 1, 0, 0, 0, 0), a, b); },
         5, 0, 0},
        // Directions 0.01 long cross at right angles 0.001 apart. Their
        // a*c - b*b is 1e-8: below an absolute 1e-6, yet they are far from
        // parallel.
        {"short crossing segments are not parallel",
         [](float* a, float* b)
         {
             // The segments cross at their middles, 0.001 apart, which squares to 1e-6. Handled as
             // parallel with t2 = 0, they would give 0.005 squared plus 0.001 squared, or 2.6e-5.
             return DistanceSquaredSegmentSegment(seg3(-0.005f, 0, 0, 0.005f, 0, 0),
                                                  seg3(0, -0.005f, 0.001f, 0, 0.005f, 0.001f), a, b);
         },
         1e-6f, 0.5f, 0.5f},
    };
    for (const PairCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        float t1 = -99;
        float t2 = -99;
        const float d = c.distance(&t1, &t2);
        // The relative part follows the size of the result, and the 1e-9 leaves room where 0 is
        // expected. For the short segments the allowance stays near a thousandth of the value.
        EXPECT_NEAR(d, c.expected, 1e-5f * c.expected + 1e-9f);
        EXPECT_NEAR(t1, c.t1, 1e-5f);
        EXPECT_NEAR(t2, c.t2, 1e-5f);
        // Both outputs may be null, and the distance must then match the earlier call exactly.
        EXPECT_NEAR(c.distance(nullptr, nullptr), d, 0.0f);
    }
}

TEST(Distance, ShortCrossingSegmentsMatchTheirScaledUpCopies)
{
    // The same figure at three scales: the squared distance scales with the
    // square, the parameters stay.
    for (const float scale : {100.0f, 1.0f, 0.01f})
    {
        SCOPED_TRACE(scale);
        float t1 = 0, t2 = 0;
        // The second segment crosses above x = 0.2 on a first segment running from -1 to 1, so t1
        // = 1.2 / 2 = 0.6 and t2 = 0.5. The height of 0.5 gives 0.25 once the scale is divided
        // out. An absolute cutoff for parallel directions would break the smallest scale first.
        const float d = DistanceSquaredSegmentSegment(
            seg3(-1 * scale, 0, 0, 1 * scale, 0, 0),
            seg3(0.2f * scale, -1 * scale, 0.5f * scale, 0.2f * scale, 1 * scale, 0.5f * scale), &t1, &t2);
        EXPECT_NEAR(d / (scale * scale), 0.25f, 1e-4f);
        EXPECT_NEAR(t1, 0.6f, 1e-4f);
        EXPECT_NEAR(t2, 0.5f, 1e-4f);
    }
}

// The true minimum over the parameter ranges, found without the library: the
// distance to the second primitive, minimised over the closest t of the
// second for each s of the first, is convex in s, so a ternary search on s
// finds it. In double precision.
struct Range
{
    // Both ends are inclusive and finite, because the search in BruteForce starts from a bounded
    // interval.
    double lo, hi;
};

double BruteForce(const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, Range r1, const D3DXVECTOR3& o2,
                  const D3DXVECTOR3& d2, Range r2)
{
    // Components are reached by index from x, which relies on x, y and z lying next to each other.
    // Each is widened to double before the arithmetic, so float rounding does not enter the
    // reference value.
    auto at = [](const D3DXVECTOR3& o, const D3DXVECTOR3& d, double t, int i)
    { return double((&o.x)[i]) + t * double((&d.x)[i]); };
    // For a fixed s, the squared distance is a parabola in t, so clamping its lowest point to the
    // second range gives the exact minimum for that s. Only s is left to search.
    auto inner = [&](double s)
    {
        double p[3], w[3], dd = 0, wd = 0;
        for (int i = 0; i < 3; ++i)
        {
            p[i] = at(o1, d1, s, i);
            w[i] = p[i] - double((&o2.x)[i]);
            dd += double((&d2.x)[i]) * double((&d2.x)[i]);
            wd += w[i] * double((&d2.x)[i]);
        }
        // A second primitive shrunk to a point has dd = 0. Taking t = 0 uses its origin and avoids
        // dividing 0 by 0.
        const double t = dd > 0 ? std::clamp(wd / dd, r2.lo, r2.hi) : 0.0;
        double sum = 0;
        for (int i = 0; i < 3; ++i)
        {
            const double e = p[i] - at(o2, d2, t, i);
            sum += e * e;
        }
        return sum;
    };
    double lo = r1.lo, hi = r1.hi;
    // Each round keeps two thirds of the interval, so 300 rounds shrink even 2000 by a factor of
    // about 1e-53, far past what a double can resolve.
    for (int k = 0; k < 300; ++k)
    {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        // Convexity makes it valid to drop the outer third on the worse side. On a tie the minimum
        // lies between the two probes, so dropping the left third loses nothing.
        if (inner(m1) < inner(m2))
            hi = m2;
        else
            lo = m1;
    }
    return inner((lo + hi) / 2);
}

// Gives the squared distance between the points that two given parameters name. A function could
// return the right distance with wrong parameters, and this is what exposes it.
double PointsApart(const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, double t1, const D3DXVECTOR3& o2,
                   const D3DXVECTOR3& d2, double t2)
{
    double sum = 0;
    for (int i = 0; i < 3; ++i)
    {
        const double e =
            (double((&o1.x)[i]) + t1 * double((&d1.x)[i])) - (double((&o2.x)[i]) + t2 * double((&d2.x)[i]));
        sum += e * e;
    }
    return sum;
}

TEST(Distance, PairsMatchTheTrueMinimumOverRandomFigures)
{
    // The line's range stands in for an unbounded one. It also limits the parameters accepted
    // below, so figures with closest points beyond 1000 would need a wider range.
    const Range kLine{-1000, 1000}, kRay{0, 1000}, kSegment{0, 1};
    struct Pair
    {
        const char* name;
        Range r1, r2;
        // A plain function pointer is enough because the lambdas capture nothing. The common
        // signature lets all pairs share the same random vectors.
        float (*distance)(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&,
                          float*, float*);
    };
    // Each primitive as origin and direction; a segment ends at origin + direction.
    const Pair pairs[] = {
        {"segment-segment", kSegment, kSegment,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             // The end point is rounded to float, so the direction recovered from it can differ
             // slightly from d1. The tolerances below have to absorb that.
             return DistanceSquaredSegmentSegment(K3Segment3{o1, o1 + d1}, K3Segment3{o2, o2 + d2}, t1, t2);
         }},
        {"segment-ray", kSegment, kRay,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             return DistanceSquaredSegmentRay(K3Segment3{o1, o1 + d1}, K3Line3{o2, d2}, t1, t2);
         }},
        {"ray-ray", kRay, kRay,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             return DistanceSquaredRayRay(K3Line3{o1, d1}, K3Line3{o2, d2}, t1, t2);
         }},
        {"line-segment", kLine, kSegment,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             return DistanceSquaredLineSegment(K3Line3{o1, d1}, K3Segment3{o2, o2 + d2}, t1, t2);
         }},
        {"line-ray", kLine, kRay,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             return DistanceSquaredLineRay(K3Line3{o1, d1}, K3Line3{o2, d2}, t1, t2);
         }},
        {"line-line", kLine, kLine,
         [](const D3DXVECTOR3& o1, const D3DXVECTOR3& d1, const D3DXVECTOR3& o2, const D3DXVECTOR3& d2,
            float* t1, float* t2) {
             return DistanceSquaredLineLine(K3Line3{o1, d1}, K3Line3{o2, d2}, t1, t2);
         }},
    };
    enum Shape
    {
        General,
        Parallel,
        Crossing,
        Touching,
        Degenerate,
        // Kept last so that its value is the number of shapes, which sizes the name table and ends
        // the loop. The names must stay in the same order as the values.
        Shapes
    };
    const char* shapeNames[Shapes] = {"general", "parallel", "crossing", "touching", "degenerate"};
    // The fixed seed repeats the same figures on each run of a build, so a failing number in the
    // trace can be found again.
    std::mt19937 rng(87);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    // The order in which the three arguments are evaluated is unspecified, so another compiler may
    // hand the numbers to different components.
    auto vec = [&] { return D3DXVECTOR3(coord(rng), coord(rng), coord(rng)); };
    for (const Pair& p : pairs)
        for (int shape = 0; shape < Shapes; ++shape)
            for (int k = 0; k < 300; ++k)
            {
                // All four vectors are drawn before the shape is looked at, so each figure uses up
                // the same share of the random sequence, even one that is skipped.
                D3DXVECTOR3 o1 = vec(), d1 = vec(), o2 = vec(), d2 = vec();
                if (shape == Parallel)
                    d2 = d1 * (k % 2 ? -0.5f : 2.0f); // powers of two: exactly parallel
                else if (shape == Crossing)
                    o2 = o1 + d1 * 0.25f - d2 * 0.75f; // meet at s = 0.25, t = 0.75
                else if (shape == Touching)
                    o2 = o1 + d1 * (k % 2 ? 1.0f : 0.0f); // the second starts on an end of the first
                else if (shape == Degenerate)
                {
                    // A segment is recognised by its 0..1 range. Two segments take turns by the
                    // parity of k, a segment against a ray is shrunk only for odd k, and pairs
                    // without a segment are skipped.
                    if (p.r1.lo == 0 && p.r1.hi == 1 && k % 2)
                        d1 = D3DXVECTOR3(0, 0, 0);
                    else if (p.r2.lo == 0 && p.r2.hi == 1)
                        d2 = D3DXVECTOR3(0, 0, 0);
                    else
                        continue; // no segment to shrink
                }
                SCOPED_TRACE(testing::Message() << p.name << ", " << shapeNames[shape] << " #" << k);
                float t1 = -99, t2 = -99;
                const double got = p.distance(o1, d1, o2, d2, &t1, &t2);
                const double want = BruteForce(o1, d1, p.r1, o2, d2, p.r2);
                // The allowance is absolute near 0 and relative for large results. A mismatch ends
                // the test here, since checking parameters against a wrong distance would say
                // little.
                ASSERT_NEAR(got, want, 1e-4 * (1 + want));
                // The parameters name closest points inside the ranges.
                EXPECT_GE(t1, p.r1.lo);
                EXPECT_LE(t1, p.r1.hi);
                EXPECT_GE(t2, p.r2.lo);
                EXPECT_LE(t2, p.r2.hi);
                // The limit is ten times wider than for the distance, because a rounding error in
                // t is multiplied by a direction up to about 17 long.
                EXPECT_NEAR(PointsApart(o1, d1, t1, o2, d2, t2), want, 1e-3 * (1 + want));
            }
}

} // namespace
