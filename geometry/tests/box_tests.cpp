// Axis-aligned boxes: unions, intersections, corners and sides, overlap and
// adjacency, distances, transforms and the 2D outline test.
#include <cmath>

#include "geometry_test_util.h"
#include "k3box.h"

namespace
{

// Checks the box types against small boxes whose results were worked out by hand. Plain boxes come
// from box3 and radius boxes from radiusBox, then each test applies an operator or query and
// compares the outcome. Most box results are compared through expectBox with no tolerance, so the
// coordinates are chosen to make the float arithmetic exact. Radius boxes also go through
// expectConsistent, which works out centre and radius afresh from min and max. Each test builds
// its own boxes, so the tests can run in any order.
K3Box3 box3(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return K3Box3{{x0, y0, z0}, {x1, y1, z1}};
}

K3RadiusBox3 radiusBox(const K3Box3& b)
{
    // Growing the empty box by b gives b itself, and going through the operator leaves the centre
    // and radius to the library. Filling the record by hand would put the values under test into
    // the input.
    K3RadiusBox3 r = K3RadiusBox3::EMPTYBOX;
    r |= b;
    return r;
}

void expectBox(const K3Box3& actual, const K3Box3& expected)
{
    expectVec3Near(actual.min, expected.min, 0.0f);
    expectVec3Near(actual.max, expected.max, 0.0f);
}

// Centre and radius must follow min and max.
void expectConsistent(const K3RadiusBox3& b)
{
    expectVec3Near(b.center, (b.min + b.max) * 0.5f, 1e-6f);
    const D3DXVECTOR3 half = b.max - b.min;
    // The radius is half the diagonal, so the sphere passes through the corners: for (0, 0, 0)-(2,
    // 2, 2) it is half of sqrt(12), which is sqrt(3).
    EXPECT_NEAR(b.radius, 0.5f * D3DXVec3Length(&half), 1e-5f);
}

TEST(K3Box3, EmptyBoxGrownByAPointIsThatPoint)
{
    // The empty box has to be neutral under union, so the first point becomes both min and max. A
    // box started at zeros would end as (0, 0, 0)-(1, 2, 3) instead.
    K3Box3 b = K3Box3::EMPTYBOX;
    b |= D3DXVECTOR3(1, 2, 3);
    expectBox(b, box3(1, 2, 3, 1, 2, 3));

    K3RadiusBox3 r = K3RadiusBox3::EMPTYBOX;
    r |= D3DXVECTOR3(1, 2, 3);
    expectVec3Near(r.center, D3DXVECTOR3(1, 2, 3), 0.0f);
    EXPECT_EQ(r.radius, 0.0f);
}

TEST(K3Box3, UnionAndIntersection)
{
    const K3Box3 a = box3(0, 0, 0, 2, 2, 2);
    const K3Box3 b = box3(1, -1, 1, 3, 1, 4);
    // A union takes the smaller min and the larger max on each axis: on y that is min(0, -1) = -1
    // and max(2, 1) = 2. The intersection below takes the opposite choice, giving 0..1 on y.
    expectBox(a | b, box3(0, -1, 0, 3, 2, 4));
    expectBox(a & b, box3(1, 0, 1, 2, 1, 2));
    expectBox(a | D3DXVECTOR3(-1, 5, 1), box3(-1, 0, 0, 2, 5, 2));

    // Disjoint boxes intersect to an empty box (min above max on x).
    const K3Box3 apart = a & box3(5, 0, 0, 6, 1, 1);
    // On x the larger min is 5 and the smaller max is 2. The intersection is not reset to
    // EMPTYBOX, so a caller recognises emptiness by min lying above max.
    EXPECT_GT(apart.min.x, apart.max.x);

    // The operators leave their left operand alone; the assignments do not.
    K3Box3 c = a;
    c |= b;
    expectBox(c, a | b);
    expectBox(a, box3(0, 0, 0, 2, 2, 2));
}

TEST(K3RadiusBox3, EveryChangeOfMinOrMaxRecomputesCentreAndRadius)
{
    K3RadiusBox3 r = radiusBox(box3(0, 0, 0, 2, 2, 2));
    expectVec3Near(r.center, D3DXVECTOR3(1, 1, 1), 0.0f);
    EXPECT_NEAR(r.radius, std::sqrt(3.0f), 1e-6f);

    // The steps build on one another: this gives (-2, 0, 0)-(2, 2, 2), and the intersection after
    // it (-1, 0, 0)-(1, 1, 1). Changing one box shifts the expected values further down.
    r |= D3DXVECTOR3(-2, 0, 0);
    expectConsistent(r);
    r &= radiusBox(box3(-1, -1, -1, 1, 1, 1));
    expectConsistent(r);
    expectBox(K3Box3{r.min, r.max}, box3(-1, 0, 0, 1, 1, 1));
    r = r | radiusBox(box3(0, 0, 0, 4, 4, 4));
    expectConsistent(r);
    r = r & radiusBox(box3(0, 0, 0, 1, 1, 1));
    expectConsistent(r);
    r = r | D3DXVECTOR3(0, 0, -3);
    expectConsistent(r);

    K3RadiusBox3 swapped = r;
    // At this point x runs 0..1, so the swap leaves it at 1..0 and Normal has to bring back 0..1.
    std::swap(swapped.min.x, swapped.max.x);
    swapped.Normal(0);
    expectConsistent(swapped);
    EXPECT_EQ(swapped.min.x, r.min.x);

    K3RadiusBox3 moved;
    TransformCoord(moved, box3(0, 0, 0, 1, 1, 1), K3Matrix4::IDENTITY);
    expectConsistent(moved);
}

TEST(K3Box3, CornersAndSides)
{
    const K3Box3 b = box3(1, 2, 3, 4, 5, 6);
    // The index is read as three bits: 4 picks max x, 2 picks max y and 1 picks max z. Index 5 is
    // 4 + 1, hence (4, 2, 6). An index outside 0..7 yields the zero vector.
    const struct
    {
        int index;
        D3DVECTOR corner;
    } corners[] = {
        {0, {1, 2, 3}}, {1, {1, 2, 6}}, {2, {1, 5, 3}}, {3, {1, 5, 6}},  {4, {4, 2, 3}},
        {5, {4, 2, 6}}, {6, {4, 5, 3}}, {7, {4, 5, 6}}, {-1, {0, 0, 0}}, {8, {0, 0, 0}},
    };
    for (const auto& c : corners)
    {
        SCOPED_TRACE(c.index);
        expectVec3Near(b.GetCorner(c.index), c.corner, 0.0f);
        expectVec3Near(radiusBox(b).GetCorner(c.index), c.corner, 0.0f);
    }

    // A side drops its own axis and keeps the other two in x, y, z order: sides 0 and 1 give (y,
    // z), 2 and 3 give (x, z), 4 and 5 give (x, y). Opposite sides therefore return equal
    // rectangles.
    const struct
    {
        int side;
        float minA, minB, maxA, maxB;
    } sides[] = {
        {0, 2, 3, 5, 6}, {1, 2, 3, 5, 6}, {2, 1, 3, 4, 6}, {3, 1, 3, 4, 6}, {4, 1, 2, 4, 5}, {5, 1, 2, 4, 5},
    };
    for (const auto& s : sides)
    {
        SCOPED_TRACE(s.side);
        const K3Box2 face = b.GetSide(s.side);
        EXPECT_EQ(face.min, K3Vector2(s.minA, s.minB));
        EXPECT_EQ(face.max, K3Vector2(s.maxA, s.maxB));
    }
}

TEST(K3Box3, OverlapContainAndAdjacency)
{
    const K3Box3 unit = box3(0, 0, 0, 1, 1, 1);
    const struct
    {
        const char* name;
        K3Box3 other;
        // The side column is what Adjacent returns: 0 and 1 for min and max x, 2 and 3 for y, 4
        // and 5 for z, and -1 for no shared face. Overlap counts touching faces but has no
        // tolerance, so the last row, with a gap of about 5e-7, is adjacent without overlapping.
        int overlap, contain, adjX, adjY, adjZ, side;
    } cases[] = {
        {"inside", box3(0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f), 1, 1, 0, 0, 0, -1},
        {"same box: no face meets an opposite one", unit, 1, 1, 0, 0, 0, -1},
        {"beyond max x, face shared", box3(1, 0, 0, 2, 1, 1), 1, 0, 1, 0, 0, 1},
        {"beyond min x, face shared", box3(-1, 0.5f, 0.5f, 0, 2, 2), 1, 0, 1, 0, 0, 0},
        {"beyond max y", box3(0, 1, 0, 1, 2, 1), 1, 0, 0, 1, 0, 3},
        {"beyond min y", box3(0, -1, 0, 1, 0, 1), 1, 0, 0, 1, 0, 2},
        {"beyond max z", box3(0, 0, 1, 1, 1, 3), 1, 0, 0, 0, 1, 5},
        {"beyond min z", box3(0, 0, -3, 1, 1, 0), 1, 0, 0, 0, 1, 4},
        {"face plane shared but apart on y", box3(1, 5, 0, 2, 6, 1), 0, 0, 0, 0, 0, -1},
        {"gap on x", box3(1.5f, 0, 0, 2, 1, 1), 0, 0, 0, 0, 0, -1},
        {"overlapping, no face", box3(0.5f, 0.5f, 0.5f, 2, 2, 2), 1, 0, 0, 0, 0, -1},
        {"within the 1e-6 face tolerance", box3(1.0000005f, 0, 0, 2, 1, 1), 0, 0, 1, 0, 0, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unit.Overlap(c.other), c.overlap);
        // The receiver is the outer box, and shared borders still count as contained, as the row
        // with the same box shows.
        EXPECT_EQ(unit.Contain(c.other), c.contain);
        EXPECT_EQ(unit.AdjacentX(c.other), c.adjX);
        EXPECT_EQ(unit.AdjacentY(c.other), c.adjY);
        EXPECT_EQ(unit.AdjacentZ(c.other), c.adjZ);
        EXPECT_EQ(unit.Adjacent(c.other), c.side);
        // The radius box reads only min and max here.
        const K3RadiusBox3 r = radiusBox(unit);
        EXPECT_EQ(r.Overlap(radiusBox(c.other)), c.overlap);
        EXPECT_EQ(r.Contain(radiusBox(c.other)), c.contain);
        EXPECT_EQ(r.Adjacent(radiusBox(c.other)), c.side);
    }
}

TEST(K3Box3, Between)
{
    const K3Box3 a = box3(0, 0, 0, 1, 1, 1);
    const K3Box3 b = box3(4, 0, 0, 5, 1, 1);
    EXPECT_EQ(box3(2, 0, 0, 3, 1, 1).Between(a, b), 1); // in the span a.min..b.max
    // With the arguments swapped, the span b.min..a.max on x is 4..1 and holds nothing, so both
    // orders have to be tried.
    EXPECT_EQ(box3(2, 0, 0, 3, 1, 1).Between(b, a), 1); // either order of a and b
    EXPECT_EQ(box3(6, 0, 0, 7, 1, 1).Between(a, b), 0); // past both spans on x
    EXPECT_EQ(box3(2, 3, 0, 3, 4, 1).Between(a, b), 0); // off on y
    // The two boxes share only the corner point (5, 1, 1).
    EXPECT_EQ(box3(5, 1, 1, 6, 2, 2).Between(a, b), 1); // touching counts
}

TEST(K3Box3, ManhattanDistanceAndSquaredOriginDistance)
{
    const K3Box3 unit = box3(0, 0, 0, 1, 1, 1);
    const struct
    {
        K3Box3 other;
        // The gap is kept per axis, unsigned and not summed. In the last row x gives 2 - 1 = 1, y
        // gives 0 - (-1) = 1 and z gives 4 - 1 = 3.
        D3DVECTOR gap;
    } gaps[] = {
        {box3(0.5f, 0.5f, 0.5f, 2, 2, 2), {0, 0, 0}},
        {box3(3, 0, 0, 4, 1, 1), {2, 0, 0}},
        {box3(-4, 0, 0, -2, 1, 1), {2, 0, 0}},
        {box3(2, -3, 4, 3, -1, 5), {1, 1, 3}},
    };
    for (const auto& g : gaps)
    {
        // This starts uninitialised, so the call has to write all three components, zeros
        // included.
        D3DVECTOR out;
        unit.ManhattanDistance(g.other, out);
        expectVec3Near(out, g.gap, 0.0f);
    }

    // An axis whose range covers 0 adds nothing, so a box around the origin is at distance 0.
    EXPECT_EQ(box3(-1, -1, -1, 1, 1, 1).SquaredOriginDist(), 0.0f);
    EXPECT_EQ(box3(1, -3, -1, 2, -2, 1).SquaredOriginDist(), 5.0f); // 1 on x, 4 on y, 0 on z
    EXPECT_EQ(radiusBox(box3(1, -3, -1, 2, -2, 1)).SquaredOriginDist(), 5.0f);
}

TEST(K3Box3, NormalSwapsOnlyTheInvertedAxes)
{
    // Here x (2..1) and z (5..3) are inverted while y (0..1) is in order, so swapping every axis
    // blindly would spoil y.
    K3Box3 b = box3(2, 0, 5, 1, 1, 3);
    b.Normal(0);
    expectBox(b, box3(1, 0, 3, 2, 1, 5));
}

TEST(K3Box3, RayProbe)
{
    const K3Box3 b = box3(-1, -1, -1, 1, 1, 1);
    EXPECT_EQ(b.IsCrossByRadial(D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(1, 0, 0)), 1);
    // The line through this ray does meet the box, but only behind the origin, which must not
    // count.
    EXPECT_EQ(b.IsCrossByRadial(D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(-1, 0, 0)), 0); // pointing away
    EXPECT_EQ(b.IsCrossByRadial(D3DXVECTOR3(-3, 2, 0), D3DXVECTOR3(1, 0, 0)), 0);

    const K3RadiusBox3 r = radiusBox(b);
    const D3DXVECTOR3 origin(0, 5, 0);
    const D3DXVECTOR3 down(0, -1, 0);
    EXPECT_EQ(r.IsCrossByDatial(&origin, &down), 1);
    // A null direction is answered with 0 instead of being read.
    EXPECT_EQ(r.IsCrossByDatial(&origin, nullptr), 0);
}

TEST(K3Box3, TransformCoordBoundsTheMovedCorners)
{
    // A quarter turn about z, then a shift: the box (0..2, 0..1, 0..1) lands
    // on (-1..0, 0..2, 0..1) + (10, 0, 0).
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, static_cast<float>(M_PI / 2));
    D3DXMATRIX shift;
    D3DXMatrixTranslation(&shift, 10, 0, 0);
    // D3DX transforms row vectors, so the left factor acts first. With shift * turn the box would
    // be moved to x 10..12 before turning and land on y 10..12.
    const D3DXMATRIX m = turn * shift;
    K3Box3 out;
    TransformCoord(out, box3(0, 0, 0, 2, 1, 1), m);
    expectVec3Near(out.min, D3DXVECTOR3(9, 0, 0));
    expectVec3Near(out.max, D3DXVECTOR3(10, 2, 1));

    // The transform divides by w: a matrix that doubles w halves the box.
    D3DXMATRIX halve;
    D3DXMatrixIdentity(&halve);
    // Each corner now gets w = 2, so -2..4 becomes -1..2. Halving is exact in floats, which allows
    // the comparison without tolerance.
    halve._44 = 2;
    TransformCoord(out, box3(-2, -2, -2, 4, 4, 4), halve);
    expectBox(out, box3(-1, -1, -1, 2, 2, 2));

    // Turning by 45 degrees widens the box to the corners' reach.
    D3DXMatrixRotationY(&turn, static_cast<float>(M_PI / 4));
    K3RadiusBox3 r;
    TransformCoord(r, K3Box3::IDENTITY, turn);
    // A corner lies sqrt(0.25 + 0.25) from the y axis, and the turn brings it onto the x or z
    // axis. The y range is untouched.
    const float reach = std::sqrt(0.5f);
    expectVec3Near(r.min, D3DXVECTOR3(-reach, -0.5f, -reach));
    expectVec3Near(r.max, D3DXVECTOR3(reach, 0.5f, reach));
    expectConsistent(r);
}

TEST(K3Box2, CornersUnionsAndStrictInside)
{
    const K3Box2 b{{0, 0}, {2, 1}};
    // Bit 1 of the index picks max x and bit 0 max y, so 1 is (0, 1) and 2 is (2, 0).
    EXPECT_EQ(b.GetCorner(0), K3Vector2(0, 0));
    EXPECT_EQ(b.GetCorner(1), K3Vector2(0, 1));
    EXPECT_EQ(b.GetCorner(2), K3Vector2(2, 0));
    EXPECT_EQ(b.GetCorner(3), K3Vector2(2, 1));
    EXPECT_EQ(b.GetCorner(4), K3Vector2(0, 0));

    const K3Box2 u = b | K3Box2{{-1, 0.5f}, {1, 3}};
    EXPECT_EQ(u.min, K3Vector2(-1, 0));
    EXPECT_EQ(u.max, K3Vector2(2, 3));
    const K3Box2 i = b & K3Box2{{-1, 0.5f}, {1, 3}};
    EXPECT_EQ(i.min, K3Vector2(0, 0.5f));
    EXPECT_EQ(i.max, K3Vector2(1, 1));
    const K3Box2 p = b | D3DXVECTOR2(5, -1);
    EXPECT_EQ(p.min, K3Vector2(0, -1));
    EXPECT_EQ(p.max, K3Vector2(5, 1));

    // Both comparisons are strict, unlike the touching cases of the 3D Overlap.
    EXPECT_EQ(b.Isin(1, 0.5f), 1);
    EXPECT_EQ(b.Isin(2, 0.5f), 0); // on the edge
    EXPECT_EQ(b.Isin(1, 0), 0);
    EXPECT_EQ(b.Isin(3, 0.5f), 0);
}

TEST(K3Box2, IntersectTestsOnlyEdgesRunningUpFromTheirFirstPoint)
{
    // The rectangle (0, 0)-(1, 1). The outline is walked from each point
    // back to the one before it.
    const D3DXVECTOR2 vertexInside[] = {{0.5f, 0.5f}, {5, 5}, {5, -5}};
    const D3DXVECTOR2 crossingLeftToRight[] = {{-1, 0.5f}, {2, 0.6f}, {2, 0.4f}};
    // One triangle, two orders: the edge across the rectangle runs from
    // (-1, 0.5) to (2, 0.5) in the first and the other way in the second.
    const D3DXVECTOR2 edgeWalkedUp[] = {{0.5f, 10}, {2, 0.5f}, {-1, 0.5f}};
    // The walk takes the long edge from (2, 0.5) back to (-1, 0.5), with x falling. The order of
    // the points is part of the case, so rearranging them changes the expected answer.
    const D3DXVECTOR2 edgeWalkedDown[] = {{-1, 0.5f}, {2, 0.5f}, {0.5f, 10}};
    // No vertex lies in the rectangle and no edge meets it, so neither kind of hit occurs.
    const D3DXVECTOR2 around[] = {{-5, -5}, {5, -5}, {5, 5}, {-5, 5}};
    const D3DXVECTOR2 apart[] = {{3, 3}, {4, 3}, {4, 4}};
    // The first point is joined back to the last, giving the edge (0.5, -2) to (0.4, 3), which
    // crosses y = 0 at x = 0.46.
    const D3DXVECTOR2 vertical[] = {{0.5f, -2}, {0.6f, 3}, {0.4f, 3}};
    const struct
    {
        const char* name;
        const D3DXVECTOR2* points;
        int count;
        int expected;
    } cases[] = {
        {"a vertex inside", vertexInside, 3, 1},
        {"an edge crossing the left and right sides", crossingLeftToRight, 3, 1},
        {"an edge crossing from its first point upwards", edgeWalkedUp, 3, 1},
        {"the same edge walked the other way", edgeWalkedDown, 3, 0},
        {"the rectangle wholly inside the polygon", around, 4, 0},
        {"apart", apart, 3, 0},
        {"an edge crossing the bottom side", vertical, 3, 1},
        {"no points", around, 0, 0},
        {"null points", nullptr, 3, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The null row carries a count of 3, so the pointer has to be checked as well as the
        // count.
        EXPECT_EQ(K3Box2::Intersect(0, 0, 1, 1, c.points, c.count), c.expected);
    }
}

} // namespace
