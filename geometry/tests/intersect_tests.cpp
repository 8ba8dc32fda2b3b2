// Intersection tests in 3D: planes and lines, triangles, the vertical
// cylinder, spheres and boxes with the slab test.
#include <cfloat>
#include <cmath>
#include <random>

#include "geometry_test_util.h"
#include "k3intersect.h"

namespace
{

// Checks the 3D intersection routines against hand-worked cases for planes, triangles, a vertical
// cylinder, spheres and boxes. line3 and box3 build inputs, and many cases sit in tables whose
// rows a loop passes to one routine or to several variants that must agree. Where a parameter t is
// returned, the point is origin + t * direction, so t counts in lengths of the direction. Outputs
// start at -99 where a test has to show that a call wrote nothing. The last test has no expected
// values: it compares two forms of the triangle test on random input.
K3Line3 line3(float ox, float oy, float oz, float dx, float dy, float dz)
{
    return K3Line3{{ox, oy, oz}, {dx, dy, dz}};
}

// Takes the lowest corner first and the highest second. Nothing here sorts them, so the caller
// must keep that order on each axis.
K3Box3 box3(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return K3Box3{{x0, y0, z0}, {x1, y1, z1}};
}

TEST(IntersectPlane, LineAgainstPlane)
{
    const D3DXPLANE ground(0, 1, 0, 0);
    float t = -99;
    D3DVECTOR point = {-99, -99, -99};
    // The line starts at y = 1 and falls 2 per unit of t, so it meets y = 0 at t = 0.5.
    EXPECT_EQ(IntersectPlaneLine(ground, line3(0, 1, 0, 0, -2, 0), &t, &point), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);
    expectVec3Near(point, D3DXVECTOR3(0, 0, 0), 0.0f);

    // Behind the origin still counts: a line, not a ray.
    EXPECT_EQ(IntersectPlaneLine(ground, line3(3, 1, 0, 0, 1, 0), &t, &point), 1);
    EXPECT_FLOAT_EQ(t, -1);
    expectVec3Near(point, D3DXVECTOR3(3, 0, 0), 0.0f);

    // Within 1e-6 of parallel: no hit, nothing written.
    t = -99;
    // The dot product of direction and normal is 5e-7, below the limit, although the line would
    // meet the plane far away.
    EXPECT_EQ(IntersectPlaneLine(ground, line3(0, 1, 0, 1, 0.0000005f, 0), &t, &point), 0);
    EXPECT_EQ(t, -99);
    EXPECT_EQ(IntersectPlaneLine(ground, line3(0, 1, 0, 0, -1, 0), nullptr, nullptr), 1);

    // The _PN form has no tolerance: only an exact 0 counts as parallel.
    point = {-99, -99, -99};
    EXPECT_EQ(IntersectPlaneLine_PN(&point, ground, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, 0, 0)), 0);
    EXPECT_EQ(point.x, -99);
    // The same steepness is a hit here: falling 5e-7 per unit from y = 1 takes t = 2000000, and x
    // equals t.
    EXPECT_EQ(IntersectPlaneLine_PN(&point, ground, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, -0.0000005f, 0)), 1);
    // Floats near 2000000 are 0.125 apart and the tiny slope is itself rounded, hence the
    // tolerance of 1.
    EXPECT_NEAR(point.x, 2000000, 1);
    EXPECT_NEAR(point.y, 0, 1e-6f);
}

TEST(IntersectPlane, DistanceSideAndPlaneCrossings)
{
    // The distance is signed: 1 * 2 - 5 = -3 for a point under the plane y = 5.
    EXPECT_EQ(PointPlaneDistance(D3DXVECTOR3(1, 2, 3), D3DXPLANE(0, 1, 0, -5)), -3);
    // The cross product of the last two vectors is (0, 0, 1). A first vector on that side gives
    // -1, one on the opposite side 1 and one in their plane 0, so the answer has the opposite sign
    // of the dot product.
    EXPECT_EQ(WhichSide3D(D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)), -1);
    EXPECT_EQ(WhichSide3D(D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)), 1);
    EXPECT_EQ(WhichSide3D(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)), 0);

    D3DVECTOR point = {-99, -99, -99};
    // A plane is a, b, c, d with ax + by + cz + d = 0, which is why d is negative for x = 1, y = 2
    // and z = 3.
    EXPECT_EQ(IntersectPlane3(D3DXPLANE(1, 0, 0, -1), D3DXPLANE(0, 1, 0, -2), D3DXPLANE(0, 0, 1, -3), &point),
              1);
    expectVec3Near(point, D3DXVECTOR3(1, 2, 3));
    // Slanted planes: x + y = 3, y - z = 0, x + 2z = 4 meet at (2, 1, 1).
    EXPECT_EQ(IntersectPlane3(D3DXPLANE(1, 1, 0, -3), D3DXPLANE(0, 1, -1, 0), D3DXPLANE(1, 0, 2, -4), &point),
              1);
    expectVec3Near(point, D3DXVECTOR3(2, 1, 1));
    point = {-99, -99, -99};
    // The three normals all lie along x, so their determinant is 0 and no single point exists. The
    // marker must stay.
    EXPECT_EQ(IntersectPlane3(D3DXPLANE(1, 0, 0, -1), D3DXPLANE(2, 0, 0, -2), D3DXPLANE(-1, 0, 0, 5), &point),
              0);
    EXPECT_EQ(point.x, -99);

    D3DVECTOR dir = {-99, -99, -99};
    // The direction matches the cross product of the normals in the order given: (1, 0, 0) x (0,
    // 1, 0) = (0, 0, 1).
    EXPECT_EQ(IntersectPlane2(D3DXPLANE(1, 0, 0, -1), D3DXPLANE(0, 1, 0, -2), &point, &dir), 1);
    expectVec3Near(dir, D3DXVECTOR3(0, 0, 1), 0.0f);
    expectVec3Near(point, D3DXVECTOR3(1, 2, 0));
    // The point is the one nearest the origin: here (0, 1, 1) on y + z = 2,
    // y - z = 0.
    EXPECT_EQ(IntersectPlane2(D3DXPLANE(0, 1, 1, -2), D3DXPLANE(0, 1, -1, 0), &point, &dir), 1);
    expectVec3Near(point, D3DXVECTOR3(0, 1, 1));
    dir = {-99, -99, -99};
    // The normals (0, 1, 0) and (0, 2, 0) differ in length but are parallel, so there is no line
    // to report and dir keeps its marker.
    EXPECT_EQ(IntersectPlane2(D3DXPLANE(0, 1, 0, -1), D3DXPLANE(0, 2, 0, 3), &point, &dir), 0);
    EXPECT_EQ(dir.x, -99);
}

TEST(IntersectTriangle, BothFormsOverOneTable)
{
    // With v0 at the origin and unit edges along x and y, u and v are simply the x and y of the
    // hit point.
    const D3DXVECTOR3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 1, 0);
    const struct
    {
        const char* name;
        D3DXVECTOR3 origin;
        D3DXVECTOR3 direction;
        int hit;
        // t is negative for a hit behind the origin. From z = 1 with a direction of -2 the vertex
        // is reached at t = 0.5. The slanted row ends at (0, 0, 1) + 1 * (0.5, 0.25, -1) = (0.5,
        // 0.25, 0), hence its u and v.
        float u, v, t;
    } cases[] = {
        {"from above", {0.25f, 0.25f, 1}, {0, 0, -1}, 1, 0.25f, 0.25f, 1},
        {"from below: the whole line counts", {0.25f, 0.25f, -1}, {0, 0, -1}, 1, 0.25f, 0.25f, -1},
        {"back face", {0.25f, 0.5f, -2}, {0, 0, 1}, 1, 0.25f, 0.5f, 2},
        {"through an edge (u = 0)", {0, 0.5f, 1}, {0, 0, -1}, 1, 0, 0.5f, 1},
        {"through a vertex", {1, 0, 1}, {0, 0, -2}, 1, 1, 0, 0.5f},
        {"slanted", {0, 0, 1}, {0.5f, 0.25f, -1}, 1, 0.5f, 0.25f, 1},
        {"beside the hypotenuse", {0.6f, 0.6f, 1}, {0, 0, -1}, 0, 0, 0, 0},
        {"outside x", {-0.1f, 0.5f, 1}, {0, 0, -1}, 0, 0, 0, 0},
        {"parallel to the face", {0.25f, 0.25f, 0}, {1, 0, 0}, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float u = -99, v = -99, t = -99;
        EXPECT_EQ(IntersectTriangleLine(c.origin, c.direction, v0, v1, v2, &u, &v, &t), c.hit);
        EXPECT_EQ(IsIntersectTriangleLine(c.origin, c.direction, v0, v1, v2), c.hit);
        // Null outputs are accepted.
        EXPECT_EQ(IntersectTriangleLine(c.origin, c.direction, v0, v1, v2, nullptr, nullptr, nullptr), c.hit);
        K3Vector2 uv(-99, -99);
        float t2 = -99;
        // This overload takes the triangle before the line and returns u and v in one vector; on a
        // hit it must give the same numbers as the first.
        EXPECT_EQ(IntersectTriangleLine(v0, v1, v2, K3Line3{c.origin, c.direction}, &uv, &t2), c.hit);
        // On a miss the first form's u, v and t are not compared, so this test promises nothing
        // about them there.
        if (c.hit)
        {
            EXPECT_NEAR(u, c.u, 1e-6f);
            EXPECT_NEAR(v, c.v, 1e-6f);
            EXPECT_NEAR(t, c.t, 1e-6f);
            EXPECT_NEAR(uv.x, c.u, 1e-6f);
            EXPECT_NEAR(uv.y, c.v, 1e-6f);
            EXPECT_NEAR(t2, c.t, 1e-6f);
        }
        else
        {
            // The picking form writes nothing on a miss.
            EXPECT_EQ(uv, K3Vector2(-99, -99));
            EXPECT_EQ(t2, -99);
        }
    }
}

TEST(IntersectTriangle, TheFormsDifferInTheDeterminantTolerance)
{
    // A triangle 0.005 across: det = 2.5e-5, below the first form's 1e-4 but
    // above the picking form's 1e-6.
    const D3DXVECTOR3 v0(0, 0, 0), v1(0.005f, 0, 0), v2(0, 0.005f, 0);
    // The line meets the triangle at u = v = 0.001 / 0.005 = 0.2, well inside, so the miss below
    // can come only from the determinant limit.
    const D3DXVECTOR3 origin(0.001f, 0.001f, 1), down(0, 0, -1);
    EXPECT_EQ(IsIntersectTriangleLine(origin, down, v0, v1, v2), 0);
    float t = 0;
    EXPECT_EQ(IntersectTriangleLine(v0, v1, v2, K3Line3{origin, down}, nullptr, &t), 1);
    EXPECT_NEAR(t, 1, 1e-5f);
}

TEST(IntersectCylinder, ColumnRoots)
{
    K3Vector2 roots(-99, -99);
    // The height of 7 plays no part, as the column has no ends. From x = -5 the surface is met at
    // x = -1 and x = 1, which is t = 4 and 6.
    EXPECT_EQ(IntersectsYColumnLine(1, line3(-5, 7, 0, 1, 0, 0), &roots), 1);
    EXPECT_FLOAT_EQ(roots.x, 4);
    EXPECT_FLOAT_EQ(roots.y, 6);
    // Walking the other way still lists the smaller root first.
    EXPECT_EQ(IntersectsYColumnLine(1, line3(5, 0, 0, 1, 0, 0), &roots), 1);
    // Both crossings lie behind the origin: x = -1 at t = -6 and x = 1 at t = -4. The sphere roots
    // further down come in the reverse order, larger first.
    EXPECT_FLOAT_EQ(roots.x, -6);
    EXPECT_FLOAT_EQ(roots.y, -4);
    EXPECT_EQ(IntersectsYColumnLine(1, line3(-5, 0, 2, 1, 0, 0), nullptr), 0); // passes beside
    // A vertical direction has no x or z part, so the equation for t loses its square term and
    // there are no roots, even for a line inside the column.
    EXPECT_EQ(IntersectsYColumnLine(1, line3(0, 5, 0, 0, -1, 0), &roots), 0);  // along the axis
}

TEST(IntersectCylinder, NearestOfSidesAndCaps)
{
    // The cylinder stands on y = 0 and ends at y = h, so its caps are at 0 and 2.
    const float r = 1, h = 2;
    const struct
    {
        const char* name;
        K3Line3 line;
        // The same line read three ways: any t counts for the line, t from 0 up for the ray and t
        // from 0 to 1 for the segment. The first row, with t = 4, is therefore no segment hit,
        // while a direction ten times as long gives 0.4 and is one.
        int lineHit, rayHit, segmentHit;
        // The smallest t the line form finds, even if negative. From (0.5, 1, 0) the bottom cap is
        // at t = -1 and the top cap at 1, so the line reports -1 while the ray and the segment
        // still hit at 1.
        float t;
        D3DXVECTOR3 point;
    } cases[] = {
        {"side, straight in", line3(-5, 1, 0, 1, 0, 0), 1, 1, 0, 4, {-1, 1, 0}},
        {"side, as a segment", line3(-5, 1, 0, 10, 0, 0), 1, 1, 1, 0.4f, {-1, 1, 0}},
        // The side root and the bottom cap both lie at t = 5; the top cap at
        // t = 3 is nearer.
        {"top cap before side and bottom", line3(0.5f, 5, 0, 0.1f, -1, 0), 1, 1, 0, 3, {0.8f, 2, 0}},
        {"above the cylinder", line3(-5, 3, 0, 1, 0, 0), 0, 0, 0, 0, {}},
        {"along the axis: never hits, caps included", line3(0, 5, 0, 0, -1, 0), 0, 0, 0, 0, {}},
        {"through the caps from inside", line3(0.5f, 1, 0, 0.1f, 1, 0), 1, 1, 1, -1, {0.4f, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float t = -99;
        K3Vector3 point(-99, -99, -99);
        EXPECT_EQ(IntersectsYCylinderLine(r, h, c.line, &t, &point), c.lineHit);
        // Rows that miss hold only filler in t and point, so these are compared on a hit alone.
        if (c.lineHit)
        {
            EXPECT_NEAR(t, c.t, 1e-5f);
            expectVec3Near(point, c.point);
        }
        EXPECT_EQ(IntersectsYCylinderRay(r, h, c.line, nullptr, nullptr), c.rayHit);
        EXPECT_EQ(IntersectsYCylinderSegment(r, h, c.line, nullptr, nullptr), c.segmentHit);
    }

    // From inside, the ray's first hit lies ahead: the top cap at t = 1.
    float t = -99;
    K3Vector3 point;
    EXPECT_EQ(IntersectsYCylinderRay(r, h, line3(0.5f, 1, 0, 0.1f, 1, 0), &t, &point), 1);
    EXPECT_NEAR(t, 1, 1e-6f);
    expectVec3Near(point, D3DXVECTOR3(0.6f, 2, 0));
    // Pointing away: the line hits behind, the ray not at all.
    EXPECT_EQ(IntersectsYCylinderRay(r, h, line3(-5, 1, 0, -1, 0, 0), &t, &point), 0);
    EXPECT_EQ(IntersectsYCylinderLine(r, h, line3(-5, 1, 0, -1, 0, 0), &t, &point), 1);
    // The sides are crossed at x = -1 with t = -4 and at x = 1 with t = -6. The smaller parameter
    // wins, although that point is farther from the origin.
    EXPECT_FLOAT_EQ(t, -6);
    EXPECT_EQ(IntersectsYCylinderLine(r, h, line3(-5, 1, 0, 1, 0, 0), nullptr, nullptr), 1);
}

TEST(IntersectSphere, Table)
{
    const K3Sphere unit{{0, 0, 0}, 1};
    // A point on the surface counts; (0.8, 0.8, 0) below has a squared length of 1.28 and is
    // outside.
    EXPECT_EQ(IntersectsSpherePoint(unit, D3DXVECTOR3(1, 0, 0)), 1);
    EXPECT_EQ(IntersectsSpherePoint(unit, D3DXVECTOR3(0.8f, 0.8f, 0)), 0);

    K3Vector2 roots(-99, -99);
    EXPECT_EQ(IntersectsSphereLine(unit, line3(-2, 0, 0, 1, 0, 0), &roots), 1);
    // The larger root comes first: the line leaves at x = 1 with t = 3 and enters at x = -1 with t
    // = 1.
    EXPECT_FLOAT_EQ(roots.x, 3);
    EXPECT_FLOAT_EQ(roots.y, 1);
    EXPECT_EQ(IntersectsSphereLine(unit, line3(-2, 1, 0, 1, 0, 0), &roots), 1); // tangent
    EXPECT_FLOAT_EQ(roots.x, 2);
    EXPECT_FLOAT_EQ(roots.y, 2);
    EXPECT_EQ(IntersectsSphereLine(unit, line3(-2, 1.5f, 0, 1, 0, 0), &roots), 0);
    // A line without direction is no line; the roots would be 0/0.
    roots = K3Vector2(-99, -99);
    EXPECT_EQ(IntersectsSphereLine(unit, line3(0, 0, 0, 0, 0, 0), &roots), 0);
    EXPECT_EQ(roots.x, -99);

    EXPECT_EQ(IntersectsSphereRay(unit, D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(1, 0, 0)), 1);
    // The roots are -2 and -4, both behind the origin, so the ray misses where the full line would
    // hit.
    EXPECT_EQ(IntersectsSphereRay(unit, D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(-1, 0, 0)), 0);

    const struct
    {
        const char* name;
        K3Segment3 segment;
        // A hit needs a root from 0 to 1 along the segment. Between -0.5 and 0.5 the roots are
        // -0.5 and 1.5, so it misses; from -2 to 0 the root 0.5 is enough.
        int hit;
    } segments[] = {
        {"across", {{-2, 0, 0}, {2, 0, 0}}, 1},
        {"ending inside", {{-2, 0, 0}, {0, 0, 0}}, 1},
        {"wholly inside: no surface crossing", {{-0.5f, 0, 0}, {0.5f, 0, 0}}, 0},
        {"short of the sphere", {{-3, 0, 0}, {-2, 0, 0}}, 0},
        {"a point", {{2, 0, 0}, {2, 0, 0}}, 0},
    };
    for (const auto& s : segments)
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(IntersectsSphereSegment(unit, s.segment), s.hit);
    }

    EXPECT_EQ(IntersectsSphereSphere(unit, K3Sphere{{3, 0, 0}, 2}), 1); // touching
    EXPECT_EQ(IntersectsSphereSphere(unit, K3Sphere{{3, 0, 0}, 1.9f}), 0);
    // Starting from EMPTYBOX makes the union equal to the one box added, and the centre and radius
    // follow from it.
    K3RadiusBox3 rb = K3RadiusBox3::EMPTYBOX;
    rb |= K3Box3{{2, -1, -1}, {4, 1, 1}};           // centre (3, 0, 0), radius sqrt(3)
    EXPECT_EQ(IntersectsSphereSphere(unit, rb), 0); // 1 + sqrt(3) < 3
    // The reach is now 1.5 + 1.73 = 3.23, more than the distance of 3. In the next case the
    // centres are 4 apart and the reach is 2.73.
    EXPECT_EQ(IntersectsSphereSphere(K3Sphere{{0, 0, 0}, 1.5f}, rb), 1);
    EXPECT_EQ(IntersectsSphereSphere(K3Sphere{{-1, 0, 0}, 1}, rb), 0);

    EXPECT_EQ(IntersectsSpherePlane(unit, D3DXPLANE(0, 1, 0, -1)), 1);
    // This plane is y = -1.5 and the next one y = 1.5: on either side, 1.5 away is beyond the
    // radius of 1.
    EXPECT_EQ(IntersectsSpherePlane(unit, D3DXPLANE(0, 1, 0, 1.5f)), 0);
    EXPECT_EQ(IntersectsSpherePlane(unit, D3DXPLANE(0, 1, 0, -1.5f)), 0);
}

TEST(IntersectSphere, AgainstBoxUsesTheNearestPointOfTheBox)
{
    const K3Box3 b = box3(0, 0, 0, 2, 2, 2);
    const struct
    {
        const char* name;
        K3Sphere sphere;
        // The distance from the centre to the nearest box point is held against the radius,
        // equality included: for (3, 1, 1) that point is (2, 1, 1), exactly 1 away. From (2.5,
        // 2.5, 2.5) the corner is 0.5 * sqrt(3) = 0.87 away. A centre inside the box has distance
        // 0.
        int hit;
    } cases[] = {
        {"centre inside", {{1, 1, 1}, 0.1f}, 1},
        {"touching a face", {{3, 1, 1}, 1}, 1},
        {"short of a face", {{3.5f, 1, 1}, 1}, 0},
        // Within the radius of the box on every axis, but the corner lies
        // sqrt(3) * 0.8 = 1.39 away.
        {"beyond a corner", {{2.8f, 2.8f, 2.8f}, 1}, 0},
        {"reaching a corner", {{2.5f, 2.5f, 2.5f}, 1}, 1},
        {"around the box", {{1, 1, 1}, 10}, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntersectsSphereBox(c.sphere, b), c.hit);
        K3RadiusBox3 r = K3RadiusBox3::EMPTYBOX;
        r |= b;
        EXPECT_EQ(IntersectsSphereBox(c.sphere, r), c.hit);
    }
    // An empty box must not be hit, even by a sphere of radius 1e9 around the origin.
    EXPECT_EQ(IntersectsSphereBox(K3Sphere{{0, 0, 0}, 1e9f}, K3Box3::EMPTYBOX), 0);
}

TEST(IntersectBox, PointsBoxesAndPlanes)
{
    const K3Box3 b = box3(-1, -1, -1, 1, 1, 1);
    EXPECT_EQ(IntersectsBoxPoint(b, D3DXVECTOR3(1, 0, -1)), 1); // on the faces
    EXPECT_EQ(IntersectsBoxPoint(b, D3DXVECTOR3(1.01f, 0, 0)), 0);
    EXPECT_EQ(IntersectsBoxBox(b, box3(1, 1, 1, 2, 2, 2)), 1); // touching at a corner
    // x touches at 1 and y overlaps, but z starts at 1.5, past the first box's limit of 1. One
    // separated axis is enough for a miss.
    EXPECT_EQ(IntersectsBoxBox(b, box3(1, -1, 1.5f, 2, 2, 2)), 0);
    // One box wholly inside the other counts as a hit, whereas a segment wholly inside a box does
    // not.
    EXPECT_EQ(IntersectsBoxBox(box3(0, 0, 0, 3, 3, 3), box3(1, 1, 1, 2, 2, 2)), 1);
    EXPECT_EQ(IntersectsBoxPlane(b, D3DXPLANE(0, 1, 0, -5)), 0);  // y = 5: all below
    EXPECT_EQ(IntersectsBoxPlane(b, D3DXPLANE(0, 1, 0, -1)), 1);  // y = 1: corners on it
    EXPECT_EQ(IntersectsBoxPlane(b, D3DXPLANE(0, -1, 0, -5)), 0); // all behind
    // The plane is x + y + z = 2.9. Corner (1, 1, 1) gives 0.1 and the opposite corner -5.9, so
    // the box has corners on both sides.
    EXPECT_EQ(IntersectsBoxPlane(b, D3DXPLANE(1, 1, 1, -2.9f)), 1);
}

TEST(IntersectBox, SlabTest)
{
    const float lo[3] = {-1, -1, -1};
    const float hi[3] = {1, 1, 1};
    const struct
    {
        const char* name;
        float origin[3];
        float direction[3];
        int hit;
        // Where the line enters the box, or where it leaves if the origin is inside. On the
        // diagonal each slab is entered at 2 and left at 4, so the ranges overlap and the entry is
        // 2. With half the direction length, the same 2 units take t = 4.
        float t;
    } cases[] = {
        {"entering from outside", {-3, 0, 0}, {1, 0, 0}, 1, 2},
        {"from inside: the exit", {0, 0, 0}, {1, 0, 0}, 1, 1},
        {"pointing away", {3, 0, 0}, {1, 0, 0}, 0, 0},
        {"passing beside", {-3, 2, 0}, {1, 0, 0}, 0, 0},
        {"diagonal into a corner region", {-3, -3, -3}, {1, 1, 1}, 1, 2},
        {"half-length direction counts in its lengths", {-3, 0, 0}, {0.5f, 0, 0}, 1, 4},
        // y runs along the top face: (max - origin) / 0 is 0/0, which
        // restricts nothing.
        {"along a face", {-3, 1, 0}, {1, 0, 0}, 1, 2},
        {"tiny direction, origin outside that slab", {-3, 1.5f, 0}, {1, 0.0000001f, 0}, 0, 0},
        {"tiny direction, origin inside that slab", {-3, 0.5f, 0}, {1, 0.0000001f, 0}, 1, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        float t = -99;
        EXPECT_EQ(K3_BoxBoundProbe(lo, hi, c.origin, c.direction, &t), c.hit);
        if (c.hit)
        {
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
        EXPECT_EQ(K3_BoxBoundProbe(lo, hi, c.origin, c.direction, nullptr), c.hit);

        // The radius-box form agrees whenever its sphere pre-test passes.
        K3RadiusBox3 r = K3RadiusBox3::EMPTYBOX;
        r |= box3(-1, -1, -1, 1, 1, 1);
        EXPECT_EQ(K3_BoxBoundProbe(r, c.origin, c.direction, nullptr), c.hit);
    }
}

TEST(IntersectBox, RadiusBoxPreTestRejectsOnTheBoundingSphere)
{
    // The stored centre and radius decide the pre-test: with a radius of 0.5
    // a ray through the box 0.9 from the centre is rejected unseen.
    const K3RadiusBox3 stale{{-1, -1, -1}, {1, 1, 1}, {0, 0, 0}, 0.5f};
    // At y = 0.9 the ray runs through the box, whose top is at 1, but outside the stored radius of
    // 0.5, so the two calls below must differ.
    const float origin[3] = {-3, 0.9f, 0};
    const float along[3] = {1, 0, 0};
    EXPECT_EQ(K3_BoxBoundProbe(stale.min, stale.max, origin, along, nullptr), 1);
    EXPECT_EQ(K3_BoxBoundProbe(stale, origin, along, nullptr), 0);

    K3RadiusBox3 r = K3RadiusBox3::EMPTYBOX;
    r |= box3(-1, -1, -1, 1, 1, 1);
    // Here the radius fits the box, sqrt(3) = 1.73, so the same ray passes the pre-test and goes
    // on to hit.
    EXPECT_EQ(K3_BoxBoundProbe(r, origin, along, nullptr), 1);
    // With a direction too short to use, the distance to the origin decides.
    const float near[3] = {0.5f, 0.5f, 0.5f};
    // With no direction, (0.5, 0.5, 0.5) is 0.87 from the centre and within the radius, while (5,
    // 0, 0) is beyond it. The t passed along is not checked.
    const float still[3] = {0, 0, 0};
    float t = -99;
    EXPECT_EQ(K3_BoxBoundProbe(r, near, still, &t), 1);
    const float farAway[3] = {5, 0, 0};
    EXPECT_EQ(K3_BoxBoundProbe(r, farAway, still, &t), 0);
}

TEST(IntersectBox, Segments)
{
    const K3Box3 b = box3(-1, -1, -1, 1, 1, 1);
    const struct
    {
        const char* name;
        D3DXVECTOR3 start, end;
        // With end - start as direction, the surface must be crossed at t = 1 or before. Ending on
        // the face gives 2 / 2 = 1 and counts; stopping at x = -2 gives 2 / 1 = 2 and misses. From
        // -0.5 to 0.5 the exit would be at 1.5, also too late.
        int hit;
    } cases[] = {
        {"across", {-3, 0, 0}, {3, 0, 0}, 1},
        {"ending inside", {-3, 0, 0}, {0, 0, 0}, 1},
        {"leaving from inside", {0, 0, 0}, {3, 0, 0}, 1},
        {"ending on the face", {-3, 0, 0}, {-1, 0, 0}, 1},
        {"wholly inside: no surface crossing", {-0.5f, 0, 0}, {0.5f, 0, 0}, 0},
        {"short", {-3, 0, 0}, {-2, 0, 0}, 0},
        {"beside", {-3, 2, 0}, {3, 2, 0}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IntersectsBoxSegment(b, c.start, c.end), c.hit);
    }
}

} // namespace

// Proves that the two forms agree, not that the answer is right; hand-worked values for the first
// form are in the tables above.
TEST(IntersectTriangleLine, TheInlineFormAnswersAsTheExportedOneOnRandomTrianglesAndLines)
{
    // A fixed seed repeats the same cases on each run of a build, so the index printed on a
    // failure can be looked up again.
    std::mt19937 rng(135);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    int hits = 0;
    for (int i = 0; i < 20000; ++i)
    {
        // In every tenth round c is the midpoint of a and b, which gives a triangle without area.
        // The order in which the arguments of one constructor call draw from rng is left to the
        // compiler, so the cases can differ between compilers.
        const D3DXVECTOR3 a(u(rng), u(rng), u(rng)), b(u(rng), u(rng), u(rng));
        // Every tenth triangle flat in its plane with the line, or tiny.
        const D3DXVECTOR3 c = i % 10 == 0 ? a + (b - a) * 0.5f : D3DXVECTOR3(u(rng), u(rng), u(rng));
        K3Line3 line;
        line.origin = K3Vector3(u(rng), u(rng), u(rng));
        line.direction = K3Vector3(u(rng), u(rng), u(rng));
        // Both sets start from the same 9, so on a miss the comparisons below hold if neither form
        // wrote anything, and fail if only one wrote another value.
        K3Vector2 uv1(9, 9), uv2(9, 9);
        float t1 = 9, t2 = 9;
        const int r1 = IntersectTriangleLine(a, b, c, line, &uv1, &t1);
        const int r2 = IntersectTriangleLineInline(a, b, c, line, &uv2, &t2);
        // Stop at the first differing verdict, since comparing the outputs of a hit and a miss
        // would tell nothing.
        ASSERT_EQ(r1, r2) << i;
        // Exact equality, without tolerance: the two forms must agree down to the rounding.
        EXPECT_EQ(uv1.x, uv2.x) << i;
        EXPECT_EQ(uv1.y, uv2.y) << i;
        EXPECT_EQ(t1, t2) << i;
        hits += r1;
    }
    // More than one case in twenty has to hit; otherwise the forms could agree merely by rejecting
    // nearly everything.
    EXPECT_GT(hits, 1000);
}
