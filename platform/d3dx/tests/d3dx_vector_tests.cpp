// Vector transforms, normalisation and the plane functions.
#include <cmath>
#include <cstddef>

#include "d3dx_test_util.h"

namespace
{
// Checks vector transforms and normalisation and the plane functions against glm, double precision
// arithmetic or results worked out by hand. The transform test runs every point here through every
// matrix of kGeneralMatrices, relying on a D3DX matrix and the glm matrix of the same transform
// having the same memory. Tolerances are zero where results must be identical, as for output
// written over the input, and otherwise follow the size of the numbers. The tests only read the
// shared tables and do not depend on each other.
const D3DXVECTOR3 kPoints[] = {{0, 0, 0}, {1, 2, 3}, {-4.5f, 0.25f, 8}, {100, -50, 0.001f}};

TEST(D3DXVector, TransformsMatchReference)
{
    for (const D3DXMATRIX& m : kGeneralMatrices)
        for (const D3DXVECTOR3& p : kPoints)
        {
            const glm::mat4 g = toGlm(m);
            // w = 1 makes this a point, which the translation row moves; the w = 0 of the next
            // line makes a direction, which it does not.
            const glm::vec4 h = g * glm::vec4(p.x, p.y, p.z, 1);
            const glm::vec4 n = g * glm::vec4(p.x, p.y, p.z, 0);
            // Scales with the result, because float error grows with magnitude: coordinates in the
            // thousands cannot meet a fixed 1e-4.
            const float tol = 1e-4f * (1 + std::fabs(h.x) + std::fabs(h.y) + std::fabs(h.z));

            D3DXVECTOR3 coord, normal;
            EXPECT_EQ(D3DXVec3TransformCoord(&coord, &p, &m), &coord);
            // TransformCoord divides by the transformed w; TransformNormal below neither
            // translates nor divides.
            expectVec3Near(coord, {h.x / h.w, h.y / h.w, h.z / h.w}, tol);
            EXPECT_EQ(D3DXVec3TransformNormal(&normal, &p, &m), &normal);
            expectVec3Near(normal, {n.x, n.y, n.z}, tol);

            D3DXVECTOR4 t4;
            EXPECT_EQ(D3DXVec3Transform(&t4, &p, &m), &t4);
            EXPECT_NEAR(t4.x, h.x, tol);
            EXPECT_NEAR(t4.y, h.y, tol);
            EXPECT_NEAR(t4.z, h.z, tol);
            EXPECT_NEAR(t4.w, h.w, tol);

            // A w other than 0 or 1 shows that the four-component transform uses the w it is
            // given: the last matrix row enters with weight -2.
            const D3DXVECTOR4 v4(p.x, p.y, p.z, -2);
            const glm::vec4 g4 = g * glm::vec4(p.x, p.y, p.z, -2);
            EXPECT_EQ(D3DXVec4Transform(&t4, &v4, &m), &t4);
            // Twice the tolerance, because tol was worked out from the result for w = 1 and w = -2
            // doubles the share of the translation row.
            EXPECT_NEAR(t4.x, g4.x, tol * 2);
            EXPECT_NEAR(t4.y, g4.y, tol * 2);
            EXPECT_NEAR(t4.z, g4.z, tol * 2);
            EXPECT_NEAR(t4.w, g4.w, tol * 2);

            // The output may be the input.
            D3DXVECTOR3 inPlace = p;
            D3DXVec3TransformCoord(&inPlace, &inPlace, &m);
            // Zero tolerance: if x were overwritten before y and z had been computed from it, the
            // in-place result would differ.
            expectVec3Near(inPlace, coord, 0);
            inPlace = p;
            D3DXVec3TransformNormal(&inPlace, &inPlace, &m);
            expectVec3Near(inPlace, normal, 0);
            D3DXVECTOR4 v4InPlace = v4;
            D3DXVec4Transform(&v4InPlace, &v4InPlace, &m);
            EXPECT_EQ(v4InPlace, t4);
        }
}

TEST(D3DXVector, TransformCoordDividesByW)
{
    // By hand: this matrix puts z into w, so the result is divided by z.
    const D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);
    // The transformed vector is (2, 4, 2) with w = 2, hence (1, 2, 1) after the division. These
    // steps are exact in float, so the comparison allows no error.
    const D3DXVECTOR3 p(2, 4, 2);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    expectVec3Near(out, {1, 2, 1}, 0);
}

TEST(D3DXVector, Normalize)
{
    const struct
    {
        // The extreme rows need scaling or a wider type inside the function: the square of 1e-20
        // is a denormal 1e-40, the squares of 3e-30 and 4e-30 become 0, and the square of 3e25
        // overflows to infinity. A zero vector has no direction and has to come back as zero.
        D3DXVECTOR3 in, expected;
    } cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -2, 0}, {0, -1, 0}},
        {{1, 1, 1}, {0.57735027f, 0.57735027f, 0.57735027f}},
        // Squared lengths outside the normal float range.
        {{1e-20f, 0, 0}, {1, 0, 0}},
        {{3e-30f, 0, -4e-30f}, {0.6f, 0, -0.8f}},
        {{0, 3e25f, 4e25f}, {0, 0.6f, 0.8f}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        D3DXVECTOR3 out;
        EXPECT_EQ(D3DXVec3Normalize(&out, &c.in), &out);
        expectVec3Near(out, c.expected, 1e-6f);
        D3DXVECTOR3 inPlace = c.in;
        D3DXVec3Normalize(&inPlace, &inPlace);
        expectVec3Near(inPlace, c.expected, 1e-6f);
    }

    const struct
    {
        // The two-component version keeps the same rules: -1e-25 squares to 0 in float, yet the
        // result has to be -1, and zero stays zero.
        D3DXVECTOR2 in, expected;
    } cases2[] = {{{3, -4}, {0.6f, -0.8f}}, {{0, 5}, {0, 1}}, {{0, 0}, {0, 0}}, {{-1e-25f, 0}, {-1, 0}}};
    for (const auto& c : cases2)
    {
        D3DXVECTOR2 out;
        EXPECT_EQ(D3DXVec2Normalize(&out, &c.in), &out);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
    }
}

TEST(D3DXPlane, FromPointsHasUnitNormalByWinding)
{
    const struct
    {
        // The first two rows hold the same triangle with p2 and p3 swapped, so their normals have
        // to be opposite: +z and -z.
        D3DXVECTOR3 p1, p2, p3;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
        {{1, 2, 3}, {4, -1, 0.5f}, {-2, 0, 7}},
        {{0, 5, 0}, {3, 5, 1}, {2, 5, -4}},
    };
    for (const auto& c : cases)
    {
        // Reference in double precision: normal (p2 - p1) x (p3 - p1).
        const double e1[3] = {double(c.p2.x) - c.p1.x, double(c.p2.y) - c.p1.y, double(c.p2.z) - c.p1.z};
        const double e2[3] = {double(c.p3.x) - c.p1.x, double(c.p3.y) - c.p1.y, double(c.p3.z) - c.p1.z};
        double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                       e1[0] * e2[1] - e1[1] * e2[0]};
        // Not zero for these rows, since none has its three points on one line; the collinear case
        // is tested apart below.
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (double& v : n)
            v /= len;
        // A plane holds the points with n . p + d = 0, so putting p1 into it gives d.
        const double d = -(n[0] * c.p1.x + n[1] * c.p1.y + n[2] * c.p1.z);

        D3DXPLANE p;
        EXPECT_EQ(D3DXPlaneFromPoints(&p, &c.p1, &c.p2, &c.p3), &p);
        EXPECT_NEAR(p.a, n[0], 1e-6);
        EXPECT_NEAR(p.b, n[1], 1e-6);
        EXPECT_NEAR(p.c, n[2], 1e-6);
        // Looser than for the normal, since d multiplies the normal's error by the coordinates of
        // the point.
        EXPECT_NEAR(p.d, d, 1e-5);
        // Independently of the reference, the three points themselves have to lie on the plane.
        for (const D3DXVECTOR3* q : {&c.p1, &c.p2, &c.p3})
            EXPECT_NEAR(D3DXPlaneDotCoord(&p, q), 0, 1e-5f);
    }

    // By hand: counter-clockwise in x-y seen from +z faces +z.
    D3DXPLANE p;
    const D3DXVECTOR3 a(0, 0, 2), b(1, 0, 2), c(0, 1, 2);
    D3DXPlaneFromPoints(&p, &a, &b, &c);
    // The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), and the points at z = 2
    // give d = -2; no rounding occurs, so equality is exact.
    EXPECT_EQ(p, D3DXPLANE(0, 0, 1, -2));

    // Collinear points have no normal: the plane comes out all zero.
    const D3DXVECTOR3 l1(0, 0, 0), l2(1, 1, 1), l3(2, 2, 2);
    D3DXPlaneFromPoints(&p, &l1, &l2, &l3);
    EXPECT_EQ(p, D3DXPLANE(0, 0, 0, 0));
}

TEST(D3DXPlane, FromPointNormalKeepsTheNormal)
{
    const struct
    {
        D3DXVECTOR3 point, normal;
        // d is -(normal . point) with the normal as given: for (3, 0, -1) through (-1, 4, 2) that
        // is -(-3 - 2) = 5. A normalised normal would change all four numbers.
        D3DXPLANE expected;
    } cases[] = {
        {{1, 2, 3}, {0, 2, 0}, {0, 2, 0, -4}},
        {{0, 0, 0}, {1, 1, 1}, {1, 1, 1, 0}},
        {{-1, 4, 2}, {3, 0, -1}, {3, 0, -1, 5}},
    };
    for (const auto& c : cases)
    {
        D3DXPLANE p;
        EXPECT_EQ(D3DXPlaneFromPointNormal(&p, &c.point, &c.normal), &p);
        EXPECT_EQ(p, c.expected);
    }
}

TEST(D3DXPlane, IntersectLineMeetsTheWholeLine)
{
    const struct
    {
        const char* name;
        D3DXPLANE plane;
        // The points define an endless line. For the plane y = 5 and the line from (0, 0, 0)
        // through (1, 1, 1), t is 5 and the point (5, 5, 5); the row before the first point has t
        // = -2.
        D3DXVECTOR3 v1, v2, expected;
    } cases[] = {
        {"between the points", {0, 1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0}},
        {"beyond the second point", {0, 1, 0, -5}, {0, 0, 0}, {1, 1, 1}, {5, 5, 5}},
        {"before the first point", {1, 0, 0, 2}, {0, 3, 0}, {1, 3, 1}, {-2, 3, -2}},
        {"unnormalised plane", {0, 0, 4, -8}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 out;
        // A null result means no intersection, so the test stops here instead of comparing a
        // vector that was never written.
        ASSERT_EQ(D3DXPlaneIntersectLine(&out, &c.plane, &c.v1, &c.v2), &out);
        expectVec3Near(out, c.expected, 1e-5f);
    }

    const struct
    {
        const char* name;
        D3DXPLANE plane;
        D3DXVECTOR3 v1, v2;
    } parallel[] = {
        {"parallel above", {0, 1, 0, 0}, {0, 1, 0}, {5, 1, 3}},
        {"in the plane", {0, 1, 0, 0}, {0, 0, 0}, {1, 0, 1}},
        {"no direction", {1, 0, 0, 0}, {2, 2, 2}, {2, 2, 2}},
    };
    for (const auto& c : parallel)
    {
        SCOPED_TRACE(c.name);
        // Recognisable values that the call has to leave alone: without a single meeting point it
        // returns null and does not touch the output, even for a line lying in the plane.
        D3DXVECTOR3 out(7, 8, 9);
        EXPECT_EQ(D3DXPlaneIntersectLine(&out, &c.plane, &c.v1, &c.v2), nullptr);
        expectVec3Near(out, {7, 8, 9}, 0);
    }
}

TEST(D3DXVector, OperatorsAndLayouts)
{
    const D3DXVECTOR3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, D3DXVECTOR3(5, -3, 9));
    EXPECT_EQ(a - b, D3DXVECTOR3(-3, 7, -3));
    EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, 4, 6));
    EXPECT_EQ(b / 2.0f, D3DXVECTOR3(2, -2.5f, 3));
    EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
    D3DXVECTOR3 c;
    // The expected components are written out by the cross product rule and come to (27, 6, -13).
    EXPECT_EQ(*D3DXVec3Cross(&c, &a, &b), D3DXVECTOR3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 4 - 10 + 18);
    const D3DXVECTOR4 v4(1, 2, 3, 4);
    EXPECT_EQ(v4 * 2.0f - v4, v4);
    // The vector converts to a pointer to its first float, so index 2 is z.
    const float* f = a;
    EXPECT_EQ(f[2], 3);

    // Callers hand these structures over as plain runs of floats, so the offsets are fixed at
    // compile time: four floats of 4 bytes make a row, and row 2 starts at byte 16.
    static_assert(offsetof(D3DMATRIX, _11) == 0 && offsetof(D3DMATRIX, _14) == 12);
    static_assert(offsetof(D3DMATRIX, _21) == 16 && offsetof(D3DMATRIX, _44) == 60);
    static_assert(offsetof(D3DXQUATERNION, w) == 12 && offsetof(D3DXPLANE, d) == 12);
    static_assert(offsetof(D3DCOLORVALUE, a) == 12);
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // m counts from zero and the named members from one, so m[1][2] and _23 are the same cell,
    // here 7; likewise m(3, 0) is _41.
    EXPECT_EQ(m.m[1][2], m._23);
    EXPECT_EQ(m(3, 0), 13);
}
} // namespace
