// Layouts and the shared constants.
#include <cstddef>
#include <cstring>

#include "geometry_test_util.h"

namespace
{
// Fixes the byte layout of the geometry records at compile time and the values of the shared
// constants at run time. Code that hands these types to D3DX or copies them as plain floats
// depends on both, so the last test passes a matrix through D3DX and reads records back as float
// arrays. Vector normalising is checked here too, in its copying and in-place forms.
static_assert(offsetof(K3RadiusBox3, center) == 24 && offsetof(K3RadiusBox3, radius) == 36);
// Each second member follows three 4-byte floats without padding.
static_assert(offsetof(K3Line3, direction) == 12 && offsetof(K3Sphere, radius) == 12);
// Offsets 24 and 44 are floats number 6 and 11 counted from zero, so the elements lie one after
// another.
static_assert(offsetof(K3MATRIX33, m6) == 24 && offsetof(K3MATRIX43, m11) == 44);

TEST(K3Types, VectorAndPlaneConstants)
{
    const struct
    {
        // A reference keeps the table pointing at the library's own constant, not at a copy.
        const K3Vector3& v;
        K3Vector3 expected;
    } v3[] = {
        {K3Vector3::ZERO, {0, 0, 0}},          {K3Vector3::ONE, {1, 1, 1}},
        {K3Vector3::UNIT_X, {1, 0, 0}},        {K3Vector3::UNIT_Y, {0, 1, 0}},
        {K3Vector3::UNIT_Z, {0, 0, 1}},        {K3Vector3::UNIT_MINUS_X, {-1, 0, 0}},
        {K3Vector3::UNIT_MINUS_Y, {0, -1, 0}}, {K3Vector3::UNIT_MINUS_Z, {0, 0, -1}},
    };
    for (const auto& c : v3)
        EXPECT_EQ(c.v, c.expected);

    const struct
    {
        const K3Vector4& v;
        K3Vector4 expected;
    } v4[] = {
        {K3Vector4::ZERO, {0, 0, 0, 0}},          {K3Vector4::ONE, {1, 1, 1, 1}},
        {K3Vector4::UNIT_X, {1, 0, 0, 0}},        {K3Vector4::UNIT_Y, {0, 1, 0, 0}},
        {K3Vector4::UNIT_Z, {0, 0, 1, 0}},        {K3Vector4::UNIT_W, {0, 0, 0, 1}},
        {K3Vector4::UNIT_MINUS_X, {-1, 0, 0, 0}}, {K3Vector4::UNIT_MINUS_Y, {0, -1, 0, 0}},
        {K3Vector4::UNIT_MINUS_Z, {0, 0, -1, 0}}, {K3Vector4::UNIT_MINUS_W, {0, 0, 0, -1}},
    };
    for (const auto& c : v4)
        EXPECT_EQ(c.v, c.expected);

    const struct
    {
        // The four numbers are a, b, c, d. A d of 0 puts each plane through the origin, and the
        // front and back forms differ only in the sign of the normal.
        const K3Plane3& p;
        K3Plane3 expected;
    } planes[] = {
        {K3Plane3::X_FRONT, {1, 0, 0, 0}}, {K3Plane3::Y_FRONT, {0, 1, 0, 0}},
        {K3Plane3::Z_FRONT, {0, 0, 1, 0}}, {K3Plane3::X_BACK, {-1, 0, 0, 0}},
        {K3Plane3::Y_BACK, {0, -1, 0, 0}}, {K3Plane3::Z_BACK, {0, 0, -1, 0}},
    };
    for (const auto& c : planes)
        EXPECT_EQ(c.p, c.expected);

    EXPECT_EQ(K3Quaternion::IDENTITY, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_EQ(K3Quaternion::ZERO, D3DXQUATERNION(0, 0, 0, 0));
}

TEST(K3Types, ANormalizedVector2HasLengthOneAndTheZeroVectorStaysZero)
{
    const struct
    {
        K3Vector2 v;
        K3Vector2 expected;
    } cases[] = {
        {{3, 4}, {0.6f, 0.8f}},
        {{-2, 0}, {-1, 0}},
        {{0, 0.5f}, {0, 1}},
        {{0, 0}, {0, 0}},
        // Squares past the float range: the direction still comes out.
        {{3e30f, 4e30f}, {0.6f, 0.8f}},
    };
    for (const auto& c : cases)
    {
        // In the last row 3e30 squared is 9e60, far above the float limit of about 3.4e38. Summing
        // the squares in float would give infinity, and dividing by it would give 0 instead of
        // (0.6, 0.8).
        const K3Vector2 n = c.v.GetNormalized();
        EXPECT_NEAR(n.x, c.expected.x, 1e-6f) << c.v.x << "," << c.v.y;
        EXPECT_NEAR(n.y, c.expected.y, 1e-6f) << c.v.x << "," << c.v.y;
        K3Vector2 inPlace = c.v;
        // Normalize returns the vector itself, so calls can be chained.
        EXPECT_EQ(&inPlace.Normalize(), &inPlace);
        EXPECT_EQ(inPlace, n) << "Normalize changes the vector itself by the same rule";
    }
    const K3Vector2 v(3, 4);
    v.GetNormalized();
    EXPECT_EQ(v, K3Vector2(3, 4)) << "the vector itself is left as it was";
}

TEST(K3Types, MatrixConstants)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(K3Matrix4::IDENTITY, identity);
    EXPECT_EQ(K3Matrix4::ZERO, identity * 0.0f);
    // Comparing bytes is stricter than comparing floats: a -0.0 equals 0 as a number but would
    // fail here.
    EXPECT_EQ(std::memcmp(&qfxIdentityMatrix, &identity, sizeof(D3DMATRIX)), 0);
}

TEST(K3Types, BoxConstants)
{
    const struct
    {
        const char* name;
        const K3Box3& box;
        const K3RadiusBox3& radiusBox;
        // One lo and one hi serve all three axes because the boxes are cubes round the origin. The
        // radius is half the diagonal, hi * sqrt(3) for the full box, and it stays positive for
        // the inverted empty box.
        float lo, hi, radius;
    } cases[] = {
        {"EMPTYBOX", K3Box3::EMPTYBOX, K3RadiusBox3::EMPTYBOX, 1000000, -1000000, 1732050.75f},
        {"FULLBOX", K3Box3::FULLBOX, K3RadiusBox3::FULLBOX, -1000000, 1000000, 1732050.75f},
        {"IDENTITY", K3Box3::IDENTITY, K3RadiusBox3::IDENTITY, -0.5f, 0.5f, 0.8660254f},
        {"NULLBOX", K3Box3::NULLBOX, K3RadiusBox3::NULLBOX, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.box.min, K3Vector3(c.lo, c.lo, c.lo));
        EXPECT_EQ(c.box.max, K3Vector3(c.hi, c.hi, c.hi));
        EXPECT_EQ(c.radiusBox.min, c.box.min);
        EXPECT_EQ(c.radiusBox.max, c.box.max);
        EXPECT_EQ(c.radiusBox.center, K3Vector3(0, 0, 0));
        EXPECT_FLOAT_EQ(c.radiusBox.radius, c.radius);
    }
    // The identity radius is half the unit cube's diagonal, to the float.
    EXPECT_EQ(K3RadiusBox3::IDENTITY.radius, 0.8660254f);
    // The empty box is inverted on every axis, so any union with it is the
    // other operand.
    const K3Box3& e = K3Box3::EMPTYBOX;
    // A union takes the smaller min and the larger max, so min(1000000, x) gives x. This holds for
    // coordinates within a million of the origin.
    EXPECT_TRUE(e.min.x > e.max.x && e.min.y > e.max.y && e.min.z > e.max.z);
}

TEST(K3Types, GeometryTypesPassToD3DXUnchanged)
{
    // A K3Matrix4 from the geometry library and the same bytes as a D3DX
    // matrix transform a point alike.
    K3Matrix4 m = K3Matrix4::IDENTITY;
    // Row vectors keep the translation in the fourth row, so (1, 2, 3) becomes (1 * 2 + 5, 2 * 3,
    // 3 * 4) = (7, 6, 12).
    m.SetScale(2, 3, 4);
    m._41 = 5;
    const D3DXMATRIX& asD3dx = m;
    const K3Vector3 p(1, 2, 3);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &asD3dx);
    EXPECT_EQ(out, D3DXVECTOR3(7, 6, 12));

    // Records are their floats in the documented order.
    const K3Line3 line{{1, 2, 3}, {4, 5, 6}};
    float f[6];
    std::memcpy(f, &line, sizeof(f));
    EXPECT_EQ(f[3], 4);
    const K3RadiusBox3 box = K3RadiusBox3::IDENTITY;
    // Ten floats: min at 0 to 2, max at 3 to 5, center at 6 to 8 and radius at 9, in line with the
    // offsets 24 and 36 asserted above.
    float b[10];
    std::memcpy(b, &box, sizeof(b));
    EXPECT_EQ(b[3], 0.5f);
    EXPECT_EQ(b[9], box.radius);
}
} // namespace
