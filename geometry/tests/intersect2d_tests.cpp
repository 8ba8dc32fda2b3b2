// Crossings in the plane with their sign-bit rules, the parametric line and
// circle tests and the ray against a rectangle.
#include <cmath>

#include "geometry_test_util.h"
#include "k3intersect2d.h"

namespace
{

// Checks the plane intersection routines against hand-worked cases, comparing both the hit code
// and what is written through the output argument. The larger sets of cases sit in local tables
// that a loop runs row by row, with SCOPED_TRACE naming the row that fails. Outputs are preset to
// -99, a value no expected crossing has, so a row expecting -99 proves that the call left them
// alone. This matters because several routines write the crossing of the carrying lines even when
// they report no hit.
const D3DXVECTOR2 kUntouched(-99, -99);

// A D3DVECTOR holds a line here as a, b, c with ax + by + c = 0, so {1, 0, -1} is x = 1 and {0, 1,
// -2} is y = 2, which cross at (1, 2).
TEST(Intersect2D, ImplicitLines)
{
    D3DXVECTOR2 out = kUntouched;
    EXPECT_EQ(IntersectLineLine(D3DVECTOR{1, 0, -1}, D3DVECTOR{0, 1, -2}, out), 1);
    EXPECT_EQ(out, D3DXVECTOR2(1, 2));
    // Put the marker back: the first call left (1, 2) here, and the parallel pair x = 1 and x =
    // 1.5 must write nothing.
    out = kUntouched;
    EXPECT_EQ(IntersectLineLine(D3DVECTOR{1, 0, -1}, D3DVECTOR{2, 0, -3}, out), 0);
    EXPECT_EQ(out, kUntouched);
    // x + y = 2 and x - y = 0 cross at (1, 1).
    EXPECT_EQ(IntersectLineLine(D3DVECTOR{1, 1, -2}, D3DVECTOR{1, -1, 0}, out), 1);
    EXPECT_EQ(out, D3DXVECTOR2(1, 1));

    // The line x = 1 against segments: the crossing is written whenever the
    // lines are not parallel.
    const D3DVECTOR xIs1{1, 0, -1};
    // In the fourth row the segment lies on y = x - 2, which meets x = 1 at (1, -1), before the
    // segment starts at x = 2. The hit is 0, yet the point is expected.
    const struct
    {
        const char* name;
        D3DXVECTOR2 a, b;
        int hit;
        D3DXVECTOR2 out;
    } segments[] = {
        {"across", {0, 0}, {2, 2}, 1, {1, 1}},
        {"the other way", {2, 2}, {0, 0}, 1, {1, 1}},
        {"ending on the line", {0, 3}, {1, 3}, 1, {1, 3}},
        {"short of the line", {2, 0}, {3, 1}, 0, {1, -1}},
        {"parallel", {0, 0}, {0, 5}, 0, {-99, -99}},
    };
    for (const auto& s : segments)
    {
        SCOPED_TRACE(s.name);
        // out is shared by the blocks of this test, so without the reset the parallel row would
        // see the previous row's crossing.
        out = kUntouched;
        EXPECT_EQ(IntersectLineSegment(s.a, s.b, xIs1, out), s.hit);
        EXPECT_EQ(out, s.out);
    }

    // A ray covers o + t * d for t from 0 up. Pointing away, it would need t = -2 to reach (1, 0),
    // so the hit is 0 with the point still written; starting on the line is t = 0 and counts.
    const struct
    {
        const char* name;
        D3DXVECTOR2 o, d;
        int hit;
        D3DXVECTOR2 out;
    } rays[] = {
        {"towards the line", {-1, 0}, {1, 0}, 1, {1, 0}}, {"away from it", {-1, 0}, {-1, 0}, 0, {1, 0}},
        {"slanted", {0, 0}, {2, 1}, 1, {1, 0.5f}},        {"starting on it", {1, 5}, {1, 1}, 1, {1, 5}},
        {"parallel", {0, 0}, {0, 1}, 0, {-99, -99}},
    };
    for (const auto& r : rays)
    {
        SCOPED_TRACE(r.name);
        out = kUntouched;
        EXPECT_EQ(IntersectRadialLine(r.o, r.d, xIs1, out), r.hit);
        EXPECT_EQ(out, r.out);
    }
}

TEST(Intersect2D, SegmentsAndRaysWithTheirSignRules)
{
    // A hit needs the crossing within both segments, end points included. The T row crosses the
    // first segment at (2, 0), but its stem runs from y = 1 to 3, so the hit is 0 with (2, 0)
    // written.
    const struct
    {
        const char* name;
        D3DXVECTOR2 a1, b1, a2, b2;
        int hit;
        D3DXVECTOR2 out;
    } segments[] = {
        {"crossing", {0, 0}, {4, 0}, {2, -1}, {2, 1}, 1, {2, 0}},
        {"past the first's end: written anyway", {0, 0}, {4, 0}, {5, -1}, {5, 1}, 0, {5, 0}},
        {"meeting at an end point", {0, 0}, {4, 0}, {4, -1}, {4, 1}, 1, {4, 0}},
        {"reversed ends", {4, 0}, {0, 0}, {2, 1}, {2, -1}, 1, {2, 0}},
        {"a T whose stem stops short", {0, 0}, {4, 0}, {2, 1}, {2, 3}, 0, {2, 0}},
        {"diagonals of a square", {0, 0}, {2, 2}, {0, 2}, {2, 0}, 1, {1, 1}},
        {"parallel", {0, 0}, {4, 0}, {0, 1}, {4, 1}, 0, {-99, -99}},
    };
    for (const auto& s : segments)
    {
        SCOPED_TRACE(s.name);
        D3DXVECTOR2 out = kUntouched;
        EXPECT_EQ(IntersectSegmentSegment(s.a1, s.b1, s.a2, s.b2, out), s.hit);
        EXPECT_EQ(out, s.out);
    }

    // Turning one ray round leaves the lines crossing at (2, 0) but moves that point to t = -1 on
    // the second ray, or t = -2 on the first. The point is therefore still expected where the hit
    // is 0.
    const struct
    {
        const char* name;
        D3DXVECTOR2 o1, d1, o2, d2;
        int hit;
        D3DXVECTOR2 out;
    } rays[] = {
        {"meeting ahead of both", {0, 0}, {1, 0}, {2, -1}, {0, 1}, 1, {2, 0}},
        {"the second pointing away", {0, 0}, {1, 0}, {2, -1}, {0, -1}, 0, {2, 0}},
        {"the first pointing away", {0, 0}, {-1, 0}, {2, -1}, {0, 1}, 0, {2, 0}},
        {"from a common origin", {1, 1}, {1, 0}, {1, 1}, {0, 1}, 1, {1, 1}},
        // The rule compares sign bits: a direction component of -0 needs a
        // difference of -0, and X - O is +0 here.
        {"a y direction of -0", {0, 0}, {1, -0.0f}, {2, -1}, {0, 1}, 0, {2, 0}},
        {"parallel", {0, 0}, {1, 1}, {0, 1}, {2, 2}, 0, {-99, -99}},
    };
    for (const auto& r : rays)
    {
        SCOPED_TRACE(r.name);
        D3DXVECTOR2 out = kUntouched;
        EXPECT_EQ(IntersectRadialRadial(r.o1, r.d1, r.o2, r.d2, out), r.hit);
        EXPECT_EQ(out, r.out);
    }

    // The segment's ends first, then the ray; both rules must hold.
    const struct
    {
        const char* name;
        // a and b end the segment, o and d form the ray. In the second row (2, 0) is on the ray
        // but one unit short of a, so the segment's rule fails; in the slanted row x + y = 4 meets
        // y = x at (2, 2).
        D3DXVECTOR2 a, b, o, d;
        int hit;
        D3DXVECTOR2 out;
    } mixed[] = {
        {"ray through the segment", {2, -1}, {2, 1}, {0, 0}, {1, 0}, 1, {2, 0}},
        {"ray past the segment's end", {2, 1}, {2, 3}, {0, 0}, {1, 0}, 0, {2, 0}},
        {"segment behind the ray", {-2, -1}, {-2, 1}, {0, 0}, {1, 0}, 0, {-2, 0}},
        {"ray through an end point", {2, 0}, {2, 3}, {0, 0}, {1, 0}, 1, {2, 0}},
        {"slanted", {0, 4}, {4, 0}, {0, 0}, {1, 1}, 1, {2, 2}},
    };
    for (const auto& m : mixed)
    {
        SCOPED_TRACE(m.name);
        D3DXVECTOR2 out = kUntouched;
        EXPECT_EQ(IntersectRadialSegment(m.a, m.b, m.o, m.d, out), m.hit);
        EXPECT_EQ(out, m.out);
    }
}

// The points only fix where each line runs: y = x and y = 4 - x cross at (2, 2), beyond both
// pairs, and that is a hit.
TEST(Intersect2D, LinesThroughPointPairs)
{
    D3DXVECTOR2 out = kUntouched;
    EXPECT_EQ(
        IntersectLineLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 1), D3DXVECTOR2(0, 4), D3DXVECTOR2(1, 3), out),
        1);
    EXPECT_EQ(out, D3DXVECTOR2(2, 2));
    // Unlike the segment form, a crossing beyond the points counts.
    EXPECT_EQ(
        IntersectLineLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 0), D3DXVECTOR2(5, 1), D3DXVECTOR2(5, 2), out),
        1);
    EXPECT_EQ(out, D3DXVECTOR2(5, 0));
    // One reset serves both calls below: two lines of slope 1, then a first pair of equal points,
    // which fixes no line. Each must return 0 and leave the marker.
    out = kUntouched;
    EXPECT_EQ(
        IntersectLineLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(1, 1), D3DXVECTOR2(0, 1), D3DXVECTOR2(1, 2), out),
        0);
    EXPECT_EQ(
        IntersectLineLine(D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 0), D3DXVECTOR2(0, 1), D3DXVECTOR2(1, 2), out),
        0);
    EXPECT_EQ(out, kUntouched);
}

// The answer comes as parameters along each line's direction. The result is 1 for a crossing, 2
// for the same line and 0 for parallel lines apart; the last two write no parameters.
TEST(Intersect2D, ParametricLines)
{
    const struct
    {
        const char* name;
        K3Line2 l1, l2;
        int result;
        // In the second row the lines meet at (-4, 0), so 2 * t1 = -4 gives -2 and 3 + t2 = 0
        // gives -3. In the nearly parallel row the squared sine is about 0.0005 * 0.0005 = 2.5e-7,
        // under the limit, and the shared origin makes the result 2 rather than 0.
        float t1, t2;
    } cases[] = {
        {"crossing", {{0, 0}, {1, 0}}, {{2, -1}, {0, 1}}, 1, 2, 1},
        {"crossing behind both origins", {{0, 0}, {2, 0}}, {{-4, 3}, {0, 1}}, 1, -2, -3},
        {"the same line", {{0, 0}, {1, 0}}, {{0, 0}, {2, 0}}, 2, -99, -99},
        {"the same line, other origin", {{0, 0}, {1, 0}}, {{5, 0}, {-3, 0}}, 2, -99, -99},
        {"parallel and apart", {{0, 0}, {1, 0}}, {{0, 1}, {2, 0}}, 0, -99, -99},
        // Within the relative 1e-6 on the squared sine: parallel.
        {"nearly parallel", {{0, 0}, {1, 0}}, {{0, 0}, {1, 0.0005f}}, 2, -99, -99},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float t1 = -99, t2 = -99;
        EXPECT_EQ(IntersectLineLine(c.l1, c.l2, &t1, &t2), c.result);
        EXPECT_FLOAT_EQ(t1, c.t1);
        EXPECT_FLOAT_EQ(t2, c.t2);
        // Both outputs may be null, and the result must not change.
        EXPECT_EQ(IntersectLineLine(c.l1, c.l2, nullptr, nullptr), c.result);
    }
}

TEST(Intersect2D, CircleAndLine)
{
    const K3Circle2 unit{{0, 0}, 1};
    const struct
    {
        const char* name;
        K3Circle2 circle;
        K3Line2 line;
        int result;
        // The larger parameter is in x: from (-2, 0) along (1, 0) the unit circle is left at 3 and
        // entered at 1. A tangent gives the same value twice. Doubling the direction halves the
        // parameters to 1.5 and 0.5.
        K3Vector2 params;
    } cases[] = {
        {"through the centre", unit, {{-2, 0}, {1, 0}}, 2, {3, 1}},
        {"tangent", unit, {{-2, 1}, {1, 0}}, 1, {2, 2}},
        {"missing", unit, {{-2, 1.5f}, {1, 0}}, 0, {-99, -99}},
        {"a longer direction", unit, {{-2, 0}, {2, 0}}, 2, {1.5f, 0.5f}},
        {"an off-centre circle", {{5, 5}, 2}, {{5, 0}, {0, 1}}, 2, {7, 3}},
        {"a line without direction", unit, {{0, 0}, {0, 0}}, 0, {-99, -99}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        K3Vector2 params(-99, -99);
        EXPECT_EQ(IntersectCircleLine(c.circle, c.line, &params), c.result);
        EXPECT_FLOAT_EQ(params.x, c.params.x);
        EXPECT_FLOAT_EQ(params.y, c.params.y);
        EXPECT_EQ(IntersectCircleLine(c.circle, c.line, nullptr), c.result);
    }
}

TEST(Intersect2D, RayAgainstRectangle)
{
    // x from 0 to 4, y from 0 (top) to 2 (bottom).
    const struct
    {
        const char* name;
        D3DXVECTOR2 o, d;
        // The side met first ahead of the origin: from (2, 5) going up, y = 2 is reached at t = 3
        // and y = 0 at t = 5, so it is the bottom. An origin inside gets the side the ray leaves
        // by.
        RECTANGLE_SIDE side;
        D3DXVECTOR2 out;
    } cases[] = {
        {"in from the left", {-1, 1}, {1, 0}, RECTANGLE_SIDE_LEFT, {0, 1}},
        {"out through the right", {1, 1}, {1, 0}, RECTANGLE_SIDE_RIGHT, {4, 1}},
        {"in from the right", {6, 1}, {-1, 0}, RECTANGLE_SIDE_RIGHT, {4, 1}},
        {"up through the top", {2, 1}, {0, -1}, RECTANGLE_SIDE_TOP, {2, 0}},
        {"in from below", {2, 5}, {0, -1}, RECTANGLE_SIDE_BOTTOM, {2, 2}},
        {"into the top-left corner: the lower side wins", {-1, -1}, {1, 1}, RECTANGLE_SIDE_LEFT, {0, 0}},
        {"pointing away", {-1, 1}, {-1, 0}, RECTANGLE_SIDE_NONE, {-99, -99}},
        {"passing above", {-1, -1}, {1, 0}, RECTANGLE_SIDE_NONE, {-99, -99}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DXVECTOR2 out = kUntouched;
        // The four numbers are left, top, right and bottom. The ray passing above crosses x = 0 at
        // (0, -1), outside the rectangle, and that point must not be written.
        EXPECT_EQ(IntersectRadialRectangle(c.o, c.d, 0, 0, 4, 2, out), c.side);
        EXPECT_EQ(out, c.out);
    }
}

} // namespace
