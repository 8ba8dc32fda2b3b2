// Polygons: planes from vertices, point tests, classification, splitting,
// measures, mirroring and the line, ray and segment hits.
#include <vector>

#include "geometry_test_util.h"
#include "k3poly.h"

namespace
{

// Nearly all checks start from one unit square at z = 0, listed counter-clockwise seen from +z, so
// its plane is (0, 0, 1, 0) and expected results can be worked out by hand. Vertex order carries
// the meaning: it sets the side the plane faces, and splitting and mirroring are compared vertex
// by vertex. Planes have the form ax + by + cz + d, positive in front. Output objects are often
// reused or filled beforehand, so stale contents would show.
const K3Vector3 kSquare[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

// Returns a new polygon each time, so a test may change its copy without affecting the others.
K3Poly square()
{
    return K3Poly(kSquare, 4);
}

void expectPlane(const D3DXPLANE& actual, const D3DXPLANE& expected, float tol = 1e-6f)
{
    EXPECT_NEAR(actual.a, expected.a, tol);
    EXPECT_NEAR(actual.b, expected.b, tol);
    EXPECT_NEAR(actual.c, expected.c, tol);
    EXPECT_NEAR(actual.d, expected.d, tol);
}

// Order and starting vertex both count. The size check leaves this helper at once on a mismatch,
// which keeps the loop from indexing past the shorter list.
void expectVertices(const K3Poly& poly, const std::vector<K3Vector3>& expected)
{
    ASSERT_EQ(poly.vertices.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectVec3Near(poly.vertices[i], expected[i], 1e-6f);
    }
}

TEST(K3Poly, PlaneFromVertices)
{
    K3Poly p = square();
    expectPlane(p.plane, D3DXPLANE(0, 0, 1, 0));
    p.UpdatePlaneFast();
    expectPlane(p.plane, D3DXPLANE(0, 0, 1, 0));

    // Listing the same corners backwards turns the winding clockwise, so the normal flips to -z.
    const std::vector<K3Vector3> reversed(std::rbegin(kSquare), std::rend(kSquare));
    K3Poly r(reversed);
    expectPlane(r.plane, D3DXPLANE(0, 0, -1, 0));
    r.UpdatePlaneFast();
    expectPlane(r.plane, D3DXPLANE(0, 0, -1, 0));

    // The averaged plane goes through the first vertex.
    K3Poly lifted;
    // The last argument asks for a plane update after the vertex is added. The first two calls
    // have too few vertices to define one; at z = 2 the result needs d = -2, since 2 - 2 = 0.
    for (const K3Vector3& v : kSquare)
        lifted.AddVertex(v.x, v.y, 2, 1);
    expectPlane(lifted.plane, D3DXPLANE(0, 0, 1, -2));

    // Vertices appended without the update leave the plane as it was.
    K3Poly partial;
    partial.AddVertex(kSquare[0], 0);
    // The pointer and count form appends the other three corners but does not compute the plane,
    // so a caller must update it before using it.
    partial.__AddVertex(kSquare + 1, 3);
    expectPlane(partial.plane, D3DXPLANE(0, 0, 0, 0));
    EXPECT_EQ(partial.vertices.size(), 4u);

    // Fewer than 3 vertices keep the plane; bad counts add nothing.
    K3Poly two(kSquare, 2);
    expectPlane(two.plane, D3DXPLANE(0, 0, 0, 0));
    EXPECT_TRUE(K3Poly(kSquare, -1).vertices.empty());
    EXPECT_TRUE(K3Poly(nullptr, 4).vertices.empty());
}

TEST(K3Poly, PointTests)
{
    // IsInPoly looks only at the edges and ignores the distance from the plane, while IsIn also
    // wants the point within about 1e-6 of it. A point 1e-5 above the centre therefore gives 0 for
    // IsIn and 1 for IsInPoly.
    const K3Poly p = square();
    const struct
    {
        const char* name;
        D3DXVECTOR3 point;
        int isIn;
        int isInPoly;
    } cases[] = {
        {"centre", {0.5f, 0.5f, 0}, 1, 1},
        {"on an edge", {1, 0.5f, 0}, 1, 1},
        {"a corner", {0, 0, 0}, 1, 1},
        {"off the plane by 1e-5", {0.5f, 0.5f, 0.00001f}, 0, 1},
        {"within 1e-6 of the plane", {0.5f, 0.5f, 0.0000005f}, 1, 1},
        {"outside an edge", {1.5f, 0.5f, 0}, 0, 0},
        {"outside, above the plane", {-0.5f, 0.5f, 3}, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.IsIn(c.point), c.isIn);
        EXPECT_EQ(p.IsInPoly(c.point), c.isInPoly);
    }
    // The point lies on the segment between the two vertices, but fewer than three vertices have
    // no inside.
    EXPECT_EQ(K3Poly(kSquare, 2).IsInPoly(D3DXVECTOR3(0.5f, 0, 0)), 0);
}

// Vertices very close to the plane do not count for either side. With (1, 0, 0, -1) the corners at
// x = 1 have distance 0 and those at x = 0 have -1, so the square is behind, not spanning.
TEST(K3Poly, Classify)
{
    const K3Poly p = square();
    const struct
    {
        const char* name;
        D3DXPLANE plane;
        PLANE_CLASSIFY_TYPE type;
    } cases[] = {
        {"in the plane", {0, 0, 1, 0}, PLANE_ON},
        {"in front", {0, 0, 1, 1}, PLANE_FRONT},
        {"behind", {0, 0, -1, -1}, PLANE_BACK},
        {"spanning", {1, 0, 0, -0.5f}, PLANE_SPANNING},
        {"two vertices 5e-7 behind, the others in front", {1, 0, 0, -0.0000005f}, PLANE_FRONT},
        {"an edge on the plane, the rest behind", {1, 0, 0, -1}, PLANE_BACK},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p.Classify(c.plane), c.type);
    }
    // With no vertex on either side the answer falls to PLANE_ON, whatever the plane.
    EXPECT_EQ(K3Poly().Classify(D3DXPLANE(0, 0, 1, 5)), PLANE_ON);

    // The axis forms take a position, not d: ClassifyX(0.5) means the plane x = 0.5 facing +x. The
    // corners then lie at -0.5 and 0.5, which is spanning.
    EXPECT_EQ(p.ClassifyX(0.5f), PLANE_SPANNING);
    EXPECT_EQ(p.ClassifyX(-1), PLANE_FRONT);
    EXPECT_EQ(p.ClassifyY(1), PLANE_BACK);
    EXPECT_EQ(p.ClassifyZ(0), PLANE_ON);
    EXPECT_EQ(p.ClassifyZ(1), PLANE_BACK);
}

TEST(K3Poly, SplitSquareAcrossTheMiddle)
{
    const K3Poly p = square();
    K3Poly front;
    K3Poly back;
    p.SplitByPlane(D3DXPLANE(0, 1, 0, -0.5f), front, back);
    // Each piece follows the original order, with the cut points placed where the walk crosses y =
    // 0.5. The front therefore starts at (1, 0.5, 0), on the edge from the second to the third
    // corner, and keeps its winding and its plane.
    expectVertices(front, {{1, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0.5f, 0}});
    expectVertices(back, {{0, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0, 0.5f, 0}});
    expectPlane(front.plane, D3DXPLANE(0, 0, 1, 0));
    expectPlane(back.plane, D3DXPLANE(0, 0, 1, 0));

    // The one-piece forms give the same pieces.
    K3Poly only;
    p.SplitFrontByPlane(D3DXPLANE(0, 1, 0, -0.5f), only);
    expectVertices(only, front.vertices);
    // The same object still holds the front piece, so the call has to replace the old vertices,
    // not append to them.
    p.SplitBackByPlane(D3DXPLANE(0, 1, 0, -0.5f), only);
    expectVertices(only, back.vertices);
}

TEST(K3Poly, SplitByAPlaneThatMissesEmptiesTheFarPiece)
{
    const K3Poly p = square();
    // Both outputs start as full squares, so an empty result proves that old contents were
    // cleared.
    K3Poly front = square();
    K3Poly back = square();
    p.SplitByPlane(D3DXPLANE(0, 1, 0, 5), front, back); // y = -5: all in front
    expectVertices(front, std::vector<K3Vector3>(std::begin(kSquare), std::end(kSquare)));
    EXPECT_TRUE(back.vertices.empty());
    p.SplitByPlane(D3DXPLANE(0, 1, 0, -5), front, back); // y = 5: all behind
    EXPECT_TRUE(front.vertices.empty());
    EXPECT_EQ(back.vertices.size(), 4u);

    K3Poly none;
    K3Poly a = square();
    K3Poly b = square();
    none.SplitByPlane(D3DXPLANE(0, 1, 0, 0), a, b);
    EXPECT_TRUE(a.vertices.empty());
    EXPECT_TRUE(b.vertices.empty());
}

TEST(K3Poly, SplitThroughVerticesPutsEachOnceIntoEachPiece)
{
    // The diagonal x = y runs through two corners of the square.
    const K3Poly p = square();
    K3Poly front;
    K3Poly back;
    // The normal (s, -s, 0) has unit length. Corner (1, 0) is at +0.707 and (0, 1) at -0.707,
    // while the two corners on the diagonal are at 0 and belong to both pieces.
    const float s = std::sqrt(0.5f);
    p.SplitByPlane(D3DXPLANE(s, -s, 0, 0), front, back);
    expectVertices(front, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    expectVertices(back, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // With no repeated vertex every fan triangle counts: a unit normal.
    expectPlane(front.plane, D3DXPLANE(0, 0, 1, 0));
    expectPlane(back.plane, D3DXPLANE(0, 0, 1, 0));

    // An edge lying in the plane stays in the piece it borders; the other
    // piece is only that edge and is emptied.
    p.SplitByPlane(D3DXPLANE(0, 1, 0, 0), front, back);
    expectVertices(front, std::vector<K3Vector3>(std::begin(kSquare), std::end(kSquare)));
    EXPECT_TRUE(back.vertices.empty());

    // A triangle touching the plane at one vertex only.
    const K3Vector3 tri[] = {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}};
    // Only (0, 0, 0) lies on the plane and the others are 1 in front. The back piece would be a
    // single point, which is no polygon, so it is emptied.
    K3Poly(tri, 3).SplitByPlane(D3DXPLANE(0, 1, 0, 0), front, back);
    expectVertices(front, {{0, 0, 0}, {1, 1, 0}, {-1, 1, 0}});
    EXPECT_TRUE(back.vertices.empty());
}

TEST(K3Poly, SplitIntoItself)
{
    K3Poly p = square();
    K3Poly back;
    // The source is also the front output, so its vertices must be read before they are
    // overwritten. The pieces have to match those from separate objects.
    p.SplitByPlane(D3DXPLANE(0, 1, 0, -0.5f), p, back);
    expectVertices(p, {{1, 0.5f, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0.5f, 0}});
    expectVertices(back, {{0, 0, 0}, {1, 0, 0}, {1, 0.5f, 0}, {0, 0.5f, 0}});

    K3Poly q = square();
    q.SplitBackByPlane(D3DXPLANE(0, 1, 0, -0.5f), q);
    expectVertices(q, back.vertices);

    // The same object for both pieces: nothing happens.
    K3Poly same = square();
    square().SplitByPlane(D3DXPLANE(0, 1, 0, -0.5f), same, same);
    expectVertices(same, std::vector<K3Vector3>(std::begin(kSquare), std::end(kSquare)));
}

TEST(K3Poly, MeasuresAndConvexity)
{
    EXPECT_FLOAT_EQ(square().CalcArea(), 1.0f);
    // The measure sums the components of the cross product, which cancel
    // here: (1, 1, 0) x (0, 0, 1) = (1, -1, 0).
    const K3Vector3 slanted[] = {{0, 0, 0}, {1, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(K3Poly(slanted, 3).CalcArea(), 0.0f);
    EXPECT_EQ(K3Poly(kSquare, 2).CalcArea(), 0.0f);

    expectVec3Near(square().GetCenter(), D3DXVECTOR3(0.5f, 0.5f, 0));
    // No vertices means nothing to average: the result is exactly zero, not the NaN that dividing
    // by a count of 0 would give.
    expectVec3Near(K3Poly().GetCenter(), D3DXVECTOR3(0, 0, 0), 0.0f);

    // The corner (1, 1) turns the other way: the edges (-1, 0) and (0, 1) around it have a cross
    // product of -1, while the other corners turn with +.
    const K3Vector3 ell[] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}};
    // The vertex at (0.5, 0, 0) lies on a straight edge and gives a cross product of 0, which must
    // not count as a wrong turn.
    const K3Vector3 withStraightRun[] = {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(K3Poly(slanted, 3).IsConvex(), 1);
    EXPECT_EQ(square().IsConvex(), 1);
    EXPECT_EQ(K3Poly(withStraightRun, 5).IsConvex(), 1);
    EXPECT_EQ(K3Poly(ell, 6).IsConvex(), 0);
}

// Concave polygons have triangles of consecutive vertices that turn the other
// way; their plane still has a unit normal on the counter-clockwise side,
// whatever the orientation in space.
TEST(K3Poly, ConcavePolygonsGetAUnitNormal)
{
    struct Case
    {
        const char* what;
        std::vector<K3Vector3> flat; // counter-clockwise seen from +z
        // A point within the outline, used below to measure a distance from the plane.
        K3Vector3 inside;
    };
    const Case cases[] = {
        {"L-shaped hexagon",
         {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}},
         {0.5f, 1.5f, 0}},
        {"arrow head", {{0, 0, 0}, {4, 2, 0}, {0, 4, 0}, {1, 2, 0}}, {2, 2, 0}},
        {"comb with more reflex turns than convex ones",
         {{0, 0, 0},
          {7, 0, 0},
          {7, 3, 0},
          {6, 3, 0},
          {6, 1, 0},
          {5, 1, 0},
          {5, 3, 0},
          {4, 3, 0},
          {4, 1, 0},
          {3, 1, 0},
          {3, 3, 0},
          {2, 3, 0},
          {2, 1, 0},
          {1, 1, 0},
          {1, 3, 0},
          {0, 3, 0}},
         {6.5f, 2, 0}},
        {"square", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0.5f, 0.5f, 0}},
    };
    // The last turn flips +z to -z, so a normal chosen by the sign of its z component would fail
    // there.
    const D3DXMATRIX turns[] = {rotationXYZ(0, 0, 0), rotationXYZ(0.3f, -1.1f, 2.0f),
                                rotationXYZ(3.14159265f, 0, 0.7f)};
    for (const Case& c : cases)
        for (const D3DXMATRIX& m : turns)
        {
            SCOPED_TRACE(c.what);
            // The shift moves the polygon off the origin, so a wrong d in the plane cannot hide
            // behind a value of 0.
            const D3DXVECTOR3 shift(5, -3, 2);
            std::vector<K3Vector3> placed;
            for (const K3Vector3& v : c.flat)
            {
                D3DXVECTOR3 out;
                D3DXVec3TransformCoord(&out, &v, &m);
                placed.push_back(out + shift);
            }
            D3DXVECTOR3 up;
            const D3DXVECTOR3 z(0, 0, 1);
            // The flat outlines run counter-clockwise seen from +z, so the turned z axis is the
            // expected normal. It is a direction and must not receive the shift.
            D3DXVec3TransformNormal(&up, &z, &m);
            D3DXVECTOR3 inside;
            D3DXVec3TransformCoord(&inside, &c.inside, &m);
            inside += shift;

            const K3Poly poly(placed);
            const D3DXVECTOR3 n(poly.plane.a, poly.plane.b, poly.plane.c);
            EXPECT_NEAR(D3DXVec3Length(&n), 1.0f, 1e-5f);
            expectVec3Near(n, up, 1e-5f);
            for (const K3Vector3& v : placed)
                EXPECT_NEAR(D3DXPlaneDotCoord(&poly.plane, &v), 0.0f, 1e-4f);
            // Half a unit along the normal reads as 0.5 only if the stored normal has length 1; a
            // normal of length 2 would give 1.0.
            const D3DXVECTOR3 above = inside + up * 0.5f;
            EXPECT_NEAR(D3DXPlaneDotCoord(&poly.plane, &above), 0.5f, 1e-4f) << "distances are true lengths";
        }
}

TEST(K3Poly, MirrorKeepsTheVerticesOnThePlane)
{
    K3Poly lifted;
    // The flag 0 postpones the plane, and a single UpdatePlane after the loop computes it from all
    // four vertices.
    for (const K3Vector3& v : kSquare)
        lifted.AddVertex(v.x, v.y, 2, 0);
    lifted.UpdatePlane();

    K3Poly mirrored;
    lifted.GetMirrorPoly(mirrored);
    // Mirroring negates all four plane numbers and reverses the vertices. The same points still
    // satisfy the plane, as -2 + 2 = 0 at z = 2, but it now faces the other way.
    expectPlane(mirrored.plane, D3DXPLANE(0, 0, -1, 2));
    expectVertices(mirrored, {{0, 1, 2}, {1, 1, 2}, {1, 0, 2}, {0, 0, 2}});
    EXPECT_EQ(mirrored.IsIn(D3DXVECTOR3(0.5f, 0.5f, 2)), 1);
    // The plane a fresh build gives for the reversed vertices.
    K3Poly rebuilt(mirrored.vertices);
    expectPlane(rebuilt.plane, mirrored.plane);

    lifted.Mirror();
    expectPlane(lifted.plane, mirrored.plane);
    expectVertices(lifted, mirrored.vertices);
    // Source and output are the same object here, and mirroring a second time restores the
    // original plane.
    lifted.GetMirrorPoly(lifted);
    expectPlane(lifted.plane, D3DXPLANE(0, 0, 1, -2));
}

TEST(K3Poly, LineRayAndSegmentHits)
{
    const K3Poly p = square();
    // The -99 values cannot come from the hits below, so finding them again proves that nothing
    // was written.
    float t = -99;
    D3DVECTOR point = {-99, -99, -99};

    // A line through the face.
    EXPECT_EQ(IntersectsPolyLine(p, K3Line3{{0.5f, 0.5f, 2}, {0, 0, -1}}, &t, &point), 1);
    EXPECT_FLOAT_EQ(t, 2);
    expectVec3Near(point, D3DXVECTOR3(0.5f, 0.5f, 0));

    // The plane is hit outside the polygon: 0, but t is written.
    point = {-99, -99, -99};
    // Unlike t, the point is left alone on this miss, so callers must check the return value
    // before using it.
    EXPECT_EQ(IntersectsPolyLine(p, K3Line3{{3, 0.5f, 2}, {0, 0, -1}}, &t, &point), 0);
    EXPECT_FLOAT_EQ(t, 2);
    EXPECT_EQ(point.x, -99);

    // Behind the line's origin: the line hits, the ray does not and writes
    // nothing.
    const K3Line3 away{{0.5f, 0.5f, 2}, {0, 0, 1}};
    // The point argument may be null when only t is wanted.
    EXPECT_EQ(IntersectsPolyLine(p, away, &t, nullptr), 1);
    EXPECT_FLOAT_EQ(t, -2);
    t = -99;
    EXPECT_EQ(IntersectsPolyRadial(p, away, &t, &point), 0);
    EXPECT_EQ(t, -99);
    // t counts multiples of the direction vector, not distance: 2 units of height with a direction
    // of length 4 give 2 / 4 = 0.5.
    EXPECT_EQ(IntersectsPolyRadial(p, K3Line3{{0.5f, 0.5f, 2}, {0, 0, -4}}, &t, &point), 1);
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Parallel to the face.
    EXPECT_EQ(IntersectsPolyLine(p, K3Line3{{0.5f, 0.5f, 0}, {1, 0, 0}}, &t, &point), 0);

    const struct
    {
        const char* name;
        // A segment is given by its two end points, and both ends belong to it, so touching the
        // face with either one is a hit.
        K3Segment3 segment;
        int hit;
    } segments[] = {
        {"through the face", {{0.5f, 0.5f, 1}, {0.5f, 0.5f, -1}}, 1},
        {"ending exactly on the face", {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0}}, 1},
        {"starting on the face", {{0.2f, 0.2f, 0}, {0.2f, 0.2f, 3}}, 1},
        {"stopping short", {{0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.1f}}, 0},
        {"through the plane outside the square", {{2, 0.5f, 1}, {2, 0.5f, -1}}, 0},
    };
    for (const auto& s : segments)
    {
        SCOPED_TRACE(s.name);
        // Reset for each case, so that a point left by an earlier hit cannot pass for a new
        // result.
        point = {-99, -99, -99};
        EXPECT_EQ(IntersectsPolySegment(p, s.segment, &point), s.hit);
        EXPECT_EQ(point.z, s.hit ? 0.0f : -99.0f); // written only on a hit
    }
}

} // namespace
