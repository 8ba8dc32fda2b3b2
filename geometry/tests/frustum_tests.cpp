// The view frustum: the eight-corner build, the visibility tests with the
// FULLBOX marker, the eye forms without the near plane, the matrix forms,
// the pyramid build and the sign flips.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "geometry_test_util.h"
#include "k3frustum.h"
#include "k3frustumboxes.h"

namespace
{

// The clip-space box: bit 0 of the index is +x, bit 1 +y, bit 2 the far end.
void clipCorners(D3DXVECTOR3 out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = D3DXVECTOR3(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : 0.0f);
}

K3Frustum clipFrustum()
{
    D3DXVECTOR3 corners[8];
    clipCorners(corners);
    K3Frustum f;
    f.Build(corners);
    return f;
}

// A perspective frustum in world space: the clip box carried back through
// the inverse of a look-at view and a 90-degree projection.
K3Frustum perspectiveFrustum()
{
    D3DXMATRIX view;
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, static_cast<float>(M_PI / 2), 1.0f, 1.0f, 100.0f);
    D3DXMATRIX viewProj = view * proj;
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &viewProj);
    D3DXVECTOR3 corners[8];
    clipCorners(corners);
    for (D3DXVECTOR3& c : corners)
        D3DXVec3TransformCoord(&c, &c, &inv);
    K3Frustum f;
    f.Build(corners);
    return f;
}

K3Box3 box3(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return K3Box3{{x0, y0, z0}, {x1, y1, z1}};
}

TEST(K3Frustum, EightCornerBuildGivesTheSixPlanesInOrder)
{
    const K3Frustum f = clipFrustum();
    const struct
    {
        const char* name;
        D3DXPLANE plane;
    } expected[] = {
        {"near", {0, 0, 1, 0}},   {"far", {0, 0, -1, 1}}, {"left", {1, 0, 0, 1}},
        {"right", {-1, 0, 0, 1}}, {"top", {0, -1, 0, 1}}, {"bottom", {0, 1, 0, 1}},
    };
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        EXPECT_NEAR(f.planes[i].a, expected[i].plane.a, 1e-6f);
        EXPECT_NEAR(f.planes[i].b, expected[i].plane.b, 1e-6f);
        EXPECT_NEAR(f.planes[i].c, expected[i].plane.c, 1e-6f);
        EXPECT_NEAR(f.planes[i].d, expected[i].plane.d, 1e-6f);
    }
}

TEST(K3Frustum, PointsAndSpheres)
{
    const K3Frustum f = clipFrustum();
    const struct
    {
        const char* name;
        D3DXVECTOR3 centre;
        float radius;
        int maybe;
        ENUM_VISUAL_TYPE type;
        ENUM_VISUAL_TYPE eyeType;
    } cases[] = {
        {"small, inside", {0, 0, 0.5f}, 0.1f, 1, VISUAL_FULL, VISUAL_FULL},
        {"large, crossing", {0, 0, 0.5f}, 0.6f, 1, VISUAL_PART, VISUAL_PART},
        {"touching a side from inside", {0.75f, 0, 0.5f}, 0.25f, 1, VISUAL_PART, VISUAL_PART},
        {"just in front of the eye", {0, 0, -0.05f}, 0.01f, 0, VISUAL_NONE, VISUAL_FULL},
        {"behind, crossing the near plane", {0, 0, -0.05f}, 0.1f, 1, VISUAL_PART, VISUAL_FULL},
        {"beyond the far plane", {0, 0, 3}, 1, 0, VISUAL_NONE, VISUAL_NONE},
        {"off to the right", {3, 0, 0.5f}, 1, 0, VISUAL_NONE, VISUAL_NONE},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.MaybeVisual(c.centre, c.radius), c.maybe);
        EXPECT_EQ(f.Eye_MaybeVisual(c.centre, c.radius), c.maybe);
        EXPECT_EQ(f.VisualType(c.centre, c.radius), c.type);
        EXPECT_EQ(f.Eye_VisualType(c.centre, c.radius), c.eyeType);
    }

    // A point on the near plane counts as inside; a point just behind it not.
    const struct
    {
        D3DXVECTOR3 point;
        int visible;
    } points[] = {
        {{0, 0, 0}, 1}, {{0, 0, -0.1f}, 0}, {{1, 1, 1}, 1}, {{0, 0, 1.01f}, 0}, {{0, -1.5f, 0.5f}, 0}};
    for (const auto& p : points)
    {
        EXPECT_EQ(f.MaybeVisual(p.point), p.visible);
        EXPECT_EQ(f.Eye_MaybeVisual(p.point), p.visible);
        EXPECT_EQ(f.VisualType(p.point), p.visible);
        EXPECT_EQ(f.Eye_VisualType(p.point), p.visible);
    }
}

TEST(K3Frustum, SphereMatrixFormsScaleTheRadiusAndDivideAsStated)
{
    const K3Frustum f = clipFrustum();
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 3, 1, 1); // the longest row decides: 3
    // The centre (0, 0, 0.1) stays (0, 0, 0.1); the radius 0.05 becomes 0.15.
    EXPECT_EQ(f.VisualType(D3DXVECTOR3(0, 0, 0.1f), 0.05f, scale), VISUAL_PART);
    EXPECT_EQ(f.VisualType(D3DXVECTOR3(0, 0, 0.1f), 0.05f), VISUAL_FULL);
    EXPECT_EQ(f.VisualType(D3DXVECTOR3(0, 0, -0.2f), 0.1f, scale), VISUAL_PART);
    EXPECT_EQ(f.Eye_VisualType(D3DXVECTOR3(0, 0, -0.2f), 0.1f, scale), VISUAL_FULL);
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, -0.2f), 0.1f, scale), 1);
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, -0.2f), 0.1f), 0);

    // A matrix that doubles w: MaybeVisual keeps w as 1 (z stays 1.6, beyond
    // the far plane), the Eye_ and VisualType forms divide (z becomes 0.8).
    D3DXMATRIX w2;
    D3DXMatrixIdentity(&w2);
    w2._44 = 2;
    const D3DXVECTOR3 centre(0, 0, 1.6f);
    EXPECT_EQ(f.MaybeVisual(centre, 0.1f, w2), 0);
    EXPECT_EQ(f.Eye_MaybeVisual(centre, 0.1f, w2), 1);
    EXPECT_EQ(f.VisualType(centre, 0.1f, w2), VISUAL_FULL);
    EXPECT_EQ(f.Eye_VisualType(centre, 0.1f, w2), VISUAL_FULL);
}

TEST(K3Frustum, Boxes)
{
    const K3Frustum f = clipFrustum();
    const K3Frustum p = perspectiveFrustum();
    const struct
    {
        const char* name;
        const K3Frustum& frustum;
        K3Box3 box;
        ENUM_VISUAL_TYPE type;
        int maybe;
    } cases[] = {
        {"inside", f, box3(-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.8f), VISUAL_FULL, 1},
        {"crossing the far plane", f, box3(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 2), VISUAL_PART, 1},
        {"around the whole frustum", f, box3(-5, -5, -5, 5, 5, 5), VISUAL_PART, 1},
        {"behind the eye", f, box3(-0.5f, -0.5f, -2, 0.5f, 0.5f, -1), VISUAL_NONE, 0},
        {"the FULLBOX marker behind the eye", f, box3(-1000000, -0.5f, -2, 0.5f, 0.5f, -1), VISUAL_FULL, 2},
        {"FULLBOX itself", f, K3Box3::FULLBOX, VISUAL_FULL, 2},
        {"empty on x, though around the frustum", f, box3(5, -5, -5, -5, 5, 5), VISUAL_NONE, 0},
        {"EMPTYBOX", f, K3Box3::EMPTYBOX, VISUAL_NONE, 0},
        // Empty on y only: the emptiness test looks at x alone.
        {"empty on y only", f, box3(-0.5f, 0.5f, 0.2f, 0.5f, -0.5f, 0.8f), VISUAL_FULL, 1},
        // Beyond the edge where the left and far planes meet: outside the
        // volume, but no single plane has all eight corners outside.
        {"past the far left edge of the perspective frustum", p, box3(-130, -1, 95, -101, 1, 120),
         VISUAL_PART, 1},
        {"in the perspective frustum", p, box3(-1, -1, 5, 1, 1, 6), VISUAL_FULL, 1},
        {"wide of the perspective frustum", p, box3(20, -1, 5, 21, 1, 6), VISUAL_NONE, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.frustum.VisualType(c.box), c.type);
        EXPECT_EQ(c.frustum.Eye_VisualType(c.box), c.type);
        EXPECT_EQ(c.frustum.MaybeVisual(c.box), c.maybe);
        EXPECT_EQ(c.frustum.Eye_MaybeVisual(c.box), c.maybe);
        // The identity matrix changes nothing; a radius box is tested by its
        // min and max.
        EXPECT_EQ(c.frustum.VisualType(c.box, K3Matrix4::IDENTITY), c.type);
        EXPECT_EQ(c.frustum.MaybeVisual(c.box, K3Matrix4::IDENTITY), c.maybe);
        K3RadiusBox3 r{c.box.min, c.box.max, {0, 0, 0}, 0};
        EXPECT_EQ(c.frustum.VisualType(r), c.type);
        EXPECT_EQ(c.frustum.Eye_MaybeVisual(r), c.maybe);
        EXPECT_EQ(c.frustum.Eye_VisualType(r, K3Matrix4::IDENTITY), c.type);
        EXPECT_EQ(c.frustum.Eye_MaybeVisual(r, K3Matrix4::IDENTITY), c.maybe);
    }
}

// The prepared tests answer as the corner-by-corner ones, to the bit: the
// named cases above, boxes whose faces lie on a plane (where a corner value
// of exactly 0 is inside), non-finite and huge boxes, a frustum with a
// non-finite plane, and many random boxes about both frusta.
TEST(K3FrustumBoxes, AnswerAsTheCornerByCornerTests)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    K3Frustum broken = clipFrustum();
    broken.planes[3].a = inf;
    const K3Frustum frusta[] = {clipFrustum(), perspectiveFrustum(), broken};
    std::vector<K3Box3> boxes = {
        box3(-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.8f), box3(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f, 2),
        box3(-5, -5, -5, 5, 5, 5), box3(-0.5f, -0.5f, -2, 0.5f, 0.5f, -1),
        box3(-1000000, -0.5f, -2, 0.5f, 0.5f, -1), K3Box3::FULLBOX, box3(5, -5, -5, -5, 5, 5),
        K3Box3::EMPTYBOX, box3(-0.5f, 0.5f, 0.2f, 0.5f, -0.5f, 0.8f), box3(-130, -1, 95, -101, 1, 120),
        box3(-1, -1, 5, 1, 1, 6), box3(20, -1, 5, 21, 1, 6),
        // On the planes of the clip frustum: touching from outside, and
        // inside with a face on the plane.
        box3(1, -0.5f, 0.2f, 2, 0.5f, 0.8f), box3(0, -0.5f, 0.2f, 1, 0.5f, 0.8f),
        box3(-0.5f, -0.5f, -1, 0.5f, 0.5f, 0), box3(-0.5f, -0.5f, 0, 0.5f, 0.5f, 1), box3(0, 0, 0, 0, 0, 0),
        box3(1, 1, 1, 1, 1, 1),
        // Values that arithmetic cannot order.
        box3(-inf, -1, 0.2f, 0.5f, 1, 0.8f), box3(-0.5f, -1, 0.2f, inf, 1, 0.8f),
        box3(-inf, -inf, -inf, inf, inf, inf), box3(nan, -1, 0.2f, 0.5f, 1, 0.8f),
        box3(-0.5f, -1, 0.2f, 0.5f, nan, 0.8f), box3(-3e38f, -1, 0.2f, 3e38f, 1, 0.8f),
        box3(2e30f, 2e30f, 2e30f, 3e30f, 3e30f, 3e30f)};
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(-120, 120), size(0, 15);
    for (int i = 0; i < 3000; ++i)
    {
        // About the perspective frustum, and the same scaled to the clip one.
        const D3DXVECTOR3 c(place(random), place(random), place(random) / 2 + 50);
        const D3DXVECTOR3 h(size(random), size(random), size(random));
        boxes.push_back(K3Box3{c - h, c + h});
        const D3DXVECTOR3 small(c.x / 100, c.y / 100, c.z / 100);
        boxes.push_back(K3Box3{small - h / 100, small + h / 100});
    }
    int outside = 0, part = 0, full = 0;
    for (const K3Frustum& f : frusta)
    {
        const K3FrustumBoxes prepared(f);
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            SCOPED_TRACE(i);
            const K3Box3& b = boxes[i];
            const K3RadiusBox3 r{b.min, b.max, {0, 0, 0}, 0};
            const ENUM_VISUAL_TYPE type = f.Eye_VisualType(b);
            ASSERT_EQ(prepared.VisualType(b), type);
            ASSERT_EQ(prepared.VisualType(r), type);
            ASSERT_EQ(prepared.MaybeVisual(b), f.Eye_MaybeVisual(b));
            ASSERT_EQ(prepared.MaybeVisual(r), f.Eye_MaybeVisual(r));
            outside += type == VISUAL_NONE;
            part += type == VISUAL_PART;
            full += type == VISUAL_FULL;
        }
    }
    // The random boxes meet every answer often.
    EXPECT_GT(outside, 500);
    EXPECT_GT(part, 500);
    EXPECT_GT(full, 200);
}

// Down a nesting of boxes, each tested only against the planes its outer
// box crosses: the answers of the full test at every level.
TEST(K3FrustumBoxes, NestedBoxesNeedOnlyThePlanesTheirOuterBoxCrosses)
{
    const K3Frustum f = perspectiveFrustum();
    const K3FrustumBoxes prepared(f);
    auto typeOf = [](int crossing) {
        return crossing < 0 ? VISUAL_NONE : crossing == 0 ? VISUAL_FULL : VISUAL_PART;
    };
    std::mt19937 random(8);
    std::uniform_real_distribution<float> unit(0, 1);
    int seen[3] = {};
    for (int i = 0; i < 300; ++i)
    {
        // A large box about the frustum, then boxes each inside the last.
        K3Box3 box = box3(-150, -150, -20, 150, 150, 130);
        ASSERT_TRUE(prepared.Orderly(box));
        unsigned planes = 0x3F;
        for (int level = 0; level < 12; ++level)
        {
            SCOPED_TRACE(level);
            const int crossing = prepared.NestedCrossing(box, planes);
            ASSERT_EQ(typeOf(crossing), f.Eye_VisualType(box));
            ASSERT_EQ(crossing, prepared.NestedCrossing(box, 0x3F)); // the same planes as a full look finds
            ++seen[f.Eye_VisualType(box)];
            if (crossing < 0)
                break;
            planes = unsigned(crossing);
            K3Box3 inner;
            for (int a = 0; a < 3; ++a)
            {
                const float lo = (&box.min.x)[a], hi = (&box.max.x)[a];
                const float u = unit(random), v = unit(random);
                (&inner.min.x)[a] = lo + (hi - lo) * std::min(u, v) * 0.9f;
                (&inner.max.x)[a] = lo + (hi - lo) * std::max(u, v);
            }
            box = inner;
        }
    }
    EXPECT_GT(seen[VISUAL_NONE], 50);
    EXPECT_GT(seen[VISUAL_PART], 200);
    EXPECT_GT(seen[VISUAL_FULL], 50);
}

TEST(K3Frustum, BoxMatrixFormsMoveTheCornersWithoutDividing)
{
    const K3Frustum f = clipFrustum();
    const K3Box3 behind = box3(-0.25f, -0.25f, -2, 0.25f, 0.25f, -1.5f);
    D3DXMATRIX forward;
    D3DXMatrixTranslation(&forward, 0, 0, 2);
    EXPECT_EQ(f.VisualType(behind), VISUAL_NONE);
    EXPECT_EQ(f.VisualType(behind, forward), VISUAL_FULL);
    EXPECT_EQ(f.Eye_VisualType(behind, forward), VISUAL_FULL);
    EXPECT_EQ(f.MaybeVisual(behind, forward), 1);
    EXPECT_EQ(f.Eye_MaybeVisual(behind, forward), 1);

    // w = 2 is ignored: z = 0.75..0.9 would be inside after a division, but
    // stays at 1.5..1.8, beyond the far plane.
    D3DXMATRIX w2;
    D3DXMatrixIdentity(&w2);
    w2._44 = 2;
    const K3Box3 far = box3(-0.25f, -0.25f, 1.5f, 0.25f, 0.25f, 1.8f);
    EXPECT_EQ(f.VisualType(far, w2), VISUAL_NONE);
    EXPECT_EQ(f.MaybeVisual(far, w2), 0);

    // The marker and emptiness are read from the box before the matrix.
    EXPECT_EQ(f.VisualType(K3Box3::FULLBOX, forward), VISUAL_FULL);
    EXPECT_EQ(f.MaybeVisual(K3Box3::EMPTYBOX, forward), 0);
}

TEST(K3Frustum, InvertAndMirror)
{
    K3Frustum f = clipFrustum();
    const D3DXVECTOR3 inside(0, 0, 0.5f);
    f.Invert();
    EXPECT_EQ(f.MaybeVisual(inside), 0);
    f.Invert();
    EXPECT_EQ(f.MaybeVisual(inside), 1);

    f.Mirror();
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, -0.5f)), 1);
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, 0.5f)), 0);
    EXPECT_EQ(f.planes[1].d, 1.0f); // d kept
}

TEST(K3Frustum, MirroredCornersNeedInvert)
{
    // The same corners with x mirrored: every plane faces out until Invert.
    D3DXVECTOR3 corners[8];
    clipCorners(corners);
    for (D3DXVECTOR3& c : corners)
        c.x = -c.x;
    K3Frustum f;
    f.Build(corners);
    const D3DXVECTOR3 inside(0, 0, 0.5f);
    for (const D3DXPLANE& plane : f.planes)
        EXPECT_LT(D3DXPlaneDotCoord(&plane, &inside), 0.0f);
    f.Invert();
    EXPECT_EQ(f.VisualType(inside, 0.1f), VISUAL_FULL);
}

TEST(K3Frustum, EyeBuildCopiesNearAndFar)
{
    const D3DXVECTOR3 eye(0, 0, 0);
    const D3DXPLANE nearPlane(0, 0, 1, -1);
    const D3DXPLANE farPlane(0, 0, -1, 10);
    K3Frustum f;
    f.Build(eye, D3DXVECTOR3(-1, -1, 1), D3DXVECTOR3(1, -1, 1), D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(-1, 1, 1),
            nearPlane, farPlane);
    EXPECT_EQ(f.planes[0], nearPlane);
    EXPECT_EQ(f.planes[1], farPlane);
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, 5)), 1);
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, 0.5f)), 0); // before the near plane
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, 0, 11)), 0);   // beyond the far plane
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(6, 0, 5)), 0);    // right of the view
    EXPECT_EQ(f.MaybeVisual(D3DXVECTOR3(0, -6, 5)), 0);   // below the view
}

TEST(K3Frustum, PyramidBuildFacesInwardInEitherWinding)
{
    const K3Vector3 apex(0, 0, 0);
    const K3Vector3 ccw[4] = {{-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
    const K3Vector3 cw[4] = {{-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {-1, -1, 2}};
    const struct
    {
        D3DXVECTOR3 point;
        int inside;
    } points[] = {
        {{0, 0, 1}, 1},     {{0, 0, 1.9f}, 1}, {{0.4f, 0.4f, 1}, 1}, {{0, 0, 2.5f}, 0},
        {{0, 0, -0.5f}, 0}, {{0.6f, 0, 1}, 0}, {{0, -0.6f, 1}, 0},
    };
    for (const K3Vector3* corners : {ccw, cw})
    {
        K3Frustum fromArray;
        fromArray.BuildFromPyramid(apex, corners);
        K3Pyramid pyramid{apex, {corners[0], corners[1], corners[2], corners[3]}};
        K3Frustum fromRecord;
        fromRecord.Build(pyramid);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(fromArray.planes[i], fromRecord.planes[i]);
        for (const auto& p : points)
        {
            SCOPED_TRACE(testing::Message() << p.point.x << ", " << p.point.y << ", " << p.point.z);
            EXPECT_EQ(fromArray.MaybeVisual(p.point), p.inside);
        }
        // Plane 0 passes through the apex and plane 1 lies in the base.
        EXPECT_NEAR(D3DXPlaneDotCoord(&fromArray.planes[0], &apex), 0.0f, 1e-6f);
        EXPECT_NEAR(D3DXPlaneDotCoord(&fromArray.planes[1], &corners[3]), 0.0f, 1e-6f);
    }
}

TEST(K3Frustum, PyramidTests)
{
    const K3Frustum f = clipFrustum();
    const auto pyramid = [](float dx, float dz, float size)
    {
        return K3Pyramid{{dx, 0, dz},
                         {{dx - size, -size, dz + size},
                          {dx + size, -size, dz + size},
                          {dx + size, size, dz + size},
                          {dx - size, size, dz + size}}};
    };
    const struct
    {
        const char* name;
        K3Pyramid pyramid;
        ENUM_VISUAL_TYPE type;
        int maybe;
    } cases[] = {
        {"inside", pyramid(0, 0.2f, 0.3f), VISUAL_FULL, 1},
        {"apex inside, base beyond the far plane", pyramid(0, 0.5f, 0.9f), VISUAL_PART, 1},
        {"apex out, base corners in", pyramid(0, -0.2f, 0.3f), VISUAL_PART, 1},
        {"beyond the right plane", pyramid(3, 0.2f, 0.3f), VISUAL_NONE, 0},
        {"around the frustum, no point inside", pyramid(0, -3, 10), VISUAL_PART, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.VisualType(c.pyramid), c.type);
        EXPECT_EQ(f.MaybeVisual(c.pyramid), c.maybe);
    }
}

} // namespace
