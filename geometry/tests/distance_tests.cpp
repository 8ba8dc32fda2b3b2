// Distances: point to line, ray, segment and plane; the pairs of lines, rays
// and segments with the parameters of their closest points.
#include <functional>

#include "geometry_test_util.h"
#include "k3distance.h"

namespace
{

K3Line3 line3(float ox, float oy, float oz, float dx, float dy, float dz)
{
    return K3Line3{{ox, oy, oz}, {dx, dy, dz}};
}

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
        EXPECT_FLOAT_EQ(DistanceSquaredPointSegment(c.point, unit, nullptr), c.segment);
    }

    // A direction shorter than 1e-3 makes the line its origin.
    float t = -99;
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(3, 4, 0), line3(0, 0, 0, 0, 0, 0), &t), 25);
    EXPECT_EQ(t, 0);
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(3, 4, 0), line3(0, 0, 0, 0.0005f, 0, 0), &t), 25);
    EXPECT_EQ(t, 0);
    // Parameters count in lengths of the direction.
    EXPECT_FLOAT_EQ(DistanceSquaredPointLine(D3DXVECTOR3(4, 1, 0), line3(0, 0, 0, 2, 0, 0), &t), 1);
    EXPECT_FLOAT_EQ(t, 2);
}

TEST(Distance, PointToPlane)
{
    D3DVECTOR foot = {-99, -99, -99};
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(0, 3, 0), D3DXPLANE(0, 1, 0, -1), &foot), 2);
    expectVec3Near(foot, D3DXVECTOR3(0, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(5, -2, 1), D3DXPLANE(0, 1, 0, -1), &foot), -3);
    expectVec3Near(foot, D3DXVECTOR3(5, 1, 1), 0.0f);
    EXPECT_FLOAT_EQ(DistancePointPlane(D3DXVECTOR3(5, -2, 1), D3DXPLANE(0, 1, 0, -1), nullptr), -3);

    EXPECT_FLOAT_EQ(
        xPointLineSquareDistance(D3DXVECTOR3(0, 3, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0)), 3);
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
    std::function<float(float*, float*)> distance;
    float expected;
    float t1, t2;
};

TEST(Distance, PairsOfLinesRaysAndSegments)
{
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
        EXPECT_NEAR(d, c.expected, 1e-5f * c.expected + 1e-9f);
        EXPECT_NEAR(t1, c.t1, 1e-5f);
        EXPECT_NEAR(t2, c.t2, 1e-5f);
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
        const float d = DistanceSquaredSegmentSegment(
            seg3(-1 * scale, 0, 0, 1 * scale, 0, 0),
            seg3(0.2f * scale, -1 * scale, 0.5f * scale, 0.2f * scale, 1 * scale, 0.5f * scale), &t1, &t2);
        EXPECT_NEAR(d / (scale * scale), 0.25f, 1e-4f);
        EXPECT_NEAR(t1, 0.6f, 1e-4f);
        EXPECT_NEAR(t2, 0.5f, 1e-4f);
    }
}

} // namespace
