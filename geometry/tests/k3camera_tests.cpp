// View, projection, shadow and screen-ray builders.
#include <cmath>
#include <numbers>

#include "geometry_test_util.h"

namespace
{
constexpr float kPi = std::numbers::pi_v<float>;

// Takes the point as a row vector with w = 1 and divides by the resulting w. Points sent through a
// projection therefore come back in normalised device coordinates, not as raw homogeneous values.
D3DXVECTOR3 transform(const D3DXVECTOR3& p, const D3DMATRIX& m)
{
    // The D3DX call takes a D3DXMATRIX pointer, so the plain D3DMATRIX is copied first.
    const D3DXMATRIX x(m);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &x);
    return out;
}

TEST(K3Camera, ViewMatrixUsesTheAxesAsGiven)
{
    D3DMATRIX lh, rh;
    ViewMatrix_lh(lh, {0, 0, -5}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
    ViewMatrix_rh(rh, {0, 0, -5}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
    K3Matrix4 expected = K3Matrix4::IDENTITY;
    // The last row holds minus the eye projected on each axis: -(0, 0, -5) . (0, 0, 1) = 5 in the
    // look column.
    expected._43 = 5;
    expectMatrixNear(lh, expected, 0);
    // Both variants must agree exactly, because the caller's axes already fix the handedness and
    // nothing is left for the builder to flip.
    expectMatrixNear(rh, lh, 0);

    // Unnormalised, skewed axes are taken as they are: columns right, up,
    // look, and the eye projected on each.
    const D3DVECTOR eye{1, 2, 3}, look{0, 0, 2}, up{0.5f, 1, 0}, right{3, 0, 0};
    ViewMatrix_lh(lh, eye, look, up, right);
    ViewMatrix_rh(rh, eye, look, up, right);
    // The last row is -(eye . right) = -(1 * 3) = -3, -(eye . up) = -(0.5 + 2) = -2.5 and -(eye .
    // look) = -(3 * 2) = -6.
    expectMatrixNear(lh, K3Matrix4(3, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0, -3, -2.5f, -6, 1), 0);
    expectMatrixNear(rh, lh, 0);
}

TEST(K3Camera, LookAtAndLookArrow)
{
    const D3DVECTOR eye{3, 4, 5}, at{-1, 0.5f, 2}, up{0, 1, 0};
    D3DMATRIX lh, rh;
    LookAt_lh(lh, eye, at, up);
    LookAt_rh(rh, eye, at, up);
    const glm::vec3 ge(3, 4, 5), ga(-1, 0.5f, 2), gu(0, 1, 0);
    // glm builds the same camera independently, so a wrong sign or a swapped axis in either
    // handedness shows up as a difference.
    expectMatrixNear(lh, fromGlm(glm::lookAtLH(ge, ga, gu)));
    expectMatrixNear(rh, fromGlm(glm::lookAtRH(ge, ga, gu)));

    // With a unit direction perpendicular to up, the arrow is the look-at.
    D3DMATRIX arrow, lookAt;
    LookArrow(arrow, {1, 2, 3}, {0, 0, 1}, {0, 1, 0});
    // The target is the eye plus 7 times the arrow's direction. The look-at normalises that
    // difference, so the distance of 7 drops out and both matrices match.
    LookAt_lh(lookAt, {1, 2, 3}, {1, 2, 10}, {0, 1, 0});
    expectMatrixNear(arrow, lookAt, 1e-6f);
    // Otherwise nothing is normalised: right = up x direction.
    LookArrow(arrow, {0, 0, 0}, {0, 0, 2}, {0, 3, 0});
    // (0, 3, 0) x (0, 0, 2) = (6, 0, 0), so the lengths of both inputs multiply into the right
    // axis while up and direction keep 3 and 2.
    expectMatrixNear(arrow, K3Matrix4(6, 0, 0, 0, 0, 3, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1), 0);
}

TEST(K3Camera, PerspectiveBuildersMatchReference)
{
    D3DMATRIX m;
    PerspectiveFovLH(m, kPi / 3, 1.5f, 0.5f, 200);
    expectMatrixNear(m, fromGlm(glm::perspectiveLH_ZO(kPi / 3, 1.5f, 0.5f, 200.0f)), 1e-5f);
    PerspectiveFovRH(m, kPi / 3, 1.5f, 0.5f, 200);
    expectMatrixNear(m, fromGlm(glm::perspectiveRH_ZO(kPi / 3, 1.5f, 0.5f, 200.0f)), 1e-5f);
    // Width and height are the size of the volume at the near plane, so 4 by 3 corresponds to
    // glm's edges at -2, 2 and -1.5, 1.5.
    PerspectiveLH(m, 4, 3, 1, 100);
    expectMatrixNear(m, fromGlm(glm::frustumLH_ZO(-2.0f, 2.0f, -1.5f, 1.5f, 1.0f, 100.0f)), 1e-5f);
    PerspectiveRH(m, 4, 3, 1, 100);
    expectMatrixNear(m, fromGlm(glm::frustumRH_ZO(-2.0f, 2.0f, -1.5f, 1.5f, 1.0f, 100.0f)), 1e-5f);
}

TEST(K3Camera, PerspectiveOffCenterHasNoNearFactor)
{
    D3DMATRIX m;
    PerspectiveOffCenterLH(m, -1, 1, -1, 1, 1, 101);
    // The depth terms are zf / (zf - zn) = 101 / 100 = 1.01 and -zn * zf / (zf - zn) = -1.01. The
    // x scale is 2 / (r - l) = 1.
    const K3Matrix4 expected(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
    expectMatrixNear(m, expected, 1e-6f);
    // Only zn changes here. D3DXMatrixPerspectiveOffCenterLH would give 2 * zn / (r - l) = 2 for
    // _11, whereas this builder must stay at 1, so the two are not interchangeable unless zn is 1.
    PerspectiveOffCenterLH(m, -1, 1, -1, 1, 2, 101);
    EXPECT_FLOAT_EQ(m._11, 1);
    EXPECT_FLOAT_EQ(m._22, 1);

    // l, r, b, t are the extent at distance 1: the edges of the volume at any
    // depth d land on the clip edges, and zn, zf on depths 0 and 1.
    const float l = -0.5f, r = 1.5f, b = -0.25f, t = 0.75f, zn = 2, zf = 50;
    D3DMATRIX rh;
    PerspectiveOffCenterLH(m, l, r, b, t, zn, zf);
    PerspectiveOffCenterRH(rh, l, r, b, t, zn, zf);
    for (float d : {zn, 10.0f, zf})
    {
        // At d = 2 this is 0, at d = 50 it is 1, and at d = 10 it is 8 / 48 * 50 / 10 = 0.833,
        // which catches a depth mapping that is right only at its ends.
        const float depth = (d - zn) / (zf - zn) * zf / d; // z/w of the depth mapping
        // At d = 10 the lower left edge is the point (-5, -2.5, 10), and it must land on x = y =
        // -1. The asymmetric extents also exercise the off-centre terms.
        expectVec3Near(transform({l * d, b * d, d}, m), {-1, -1, depth}, 1e-5f);
        expectVec3Near(transform({r * d, t * d, d}, m), {1, 1, depth}, 1e-5f);
        // The right-handed volume lies along negative z, so the same edge points are used with z
        // negated and must give identical results.
        expectVec3Near(transform({l * d, b * d, -d}, rh), {-1, -1, depth}, 1e-5f);
        expectVec3Near(transform({r * d, t * d, -d}, rh), {1, 1, depth}, 1e-5f);
    }
}

TEST(K3Camera, OrthographicBuildersMatchReference)
{
    D3DMATRIX m;
    // Here too width and height are full sizes, centred on the axis: 8 by 6 spans -4 to 4 and -3
    // to 3.
    OrthogonalLH(m, 8, 6, 1, 21);
    expectMatrixNear(m, fromGlm(glm::orthoLH_ZO(-4.0f, 4.0f, -3.0f, 3.0f, 1.0f, 21.0f)), 1e-6f);
    OrthogonalRH(m, 8, 6, 1, 21);
    expectMatrixNear(m, fromGlm(glm::orthoRH_ZO(-4.0f, 4.0f, -3.0f, 3.0f, 1.0f, 21.0f)), 1e-6f);
    OrthoOffCenterLH(m, -1, 3, 0, 2, 0.5f, 10);
    expectMatrixNear(m, fromGlm(glm::orthoLH_ZO(-1.0f, 3.0f, 0.0f, 2.0f, 0.5f, 10.0f)), 1e-6f);
    OrthoOffCenterRH(m, -1, 3, 0, 2, 0.5f, 10);
    expectMatrixNear(m, fromGlm(glm::orthoRH_ZO(-1.0f, 3.0f, 0.0f, 2.0f, 0.5f, 10.0f)), 1e-6f);
}

TEST(K3Camera, ShadowInPlaneFlattensAlongTheLight)
{
    D3DMATRIX m;
    ShadowInPlane(m, {0, -1, 0}, D3DXPLANE(0, 1, 0, 0));
    const D3DXVECTOR4 p(3, 4, 5, 1);
    D3DXVECTOR4 out;
    const D3DXMATRIX x(m);
    // A four-component transform is used so that w stays visible; the transform helper above would
    // divide it away.
    D3DXVec4Transform(&out, &p, &x);
    // w is plane normal . light = -1, and the other components carry the same factor. Dividing by
    // it gives (3, 0, 5), the point dropped straight down onto y = 0.
    EXPECT_EQ(out, D3DXVECTOR4(-3, 0, -5, -1));

    // Any plane and light: the shadow lies on the plane and differs from the
    // point by a multiple of the light direction.
    const struct
    {
        D3DVECTOR light;
        // Neither plane has a unit normal: (0, 2, 0, 4) is y = -2 scaled by two. The result must
        // not depend on that scale.
        D3DXPLANE plane;
    } cases[] = {{{1, -2, 0.5f}, {0, 2, 0, 4}}, {{-0.3f, -1, 0.2f}, {0.1f, 1, -0.2f, -3}}};
    const D3DXVECTOR3 points[] = {{1, 5, 2}, {-3, 10, 0.5f}, {0, 0, 0}};
    for (const auto& c : cases)
    {
        ShadowInPlane(m, c.light, c.plane);
        // With these three entries at zero, w is the same for every point, which makes the
        // projection parallel along the light instead of spreading from a position.
        EXPECT_EQ(m._14, 0);
        EXPECT_EQ(m._24, 0);
        EXPECT_EQ(m._34, 0);
        for (const D3DXVECTOR3& q : points)
        {
            const D3DXVECTOR3 s = transform(q, m);
            EXPECT_NEAR(D3DXPlaneDotCoord(&c.plane, &s), 0, 1e-4f);
            // The cross product of the shift and the light is zero exactly when they are parallel,
            // whatever the length or sign of the shift, so no factor has to be worked out.
            D3DXVECTOR3 moved = s - q, cross;
            const D3DXVECTOR3 l(c.light);
            D3DXVec3Cross(&cross, &moved, &l);
            expectVec3Near(cross, {0, 0, 0}, 1e-4f);
        }
    }
}

TEST(K3Camera, ScreenRayAtCentreAndCorner)
{
    D3DMATRIX proj;
    PerspectiveFovLH(proj, kPi / 3, 640.0f / 480, 1, 1000);
    const D3DMATRIX view = K3Matrix4::IDENTITY;
    // The seed of 9 is no valid result, so an output that was left unwritten would fail the checks
    // below.
    D3DVECTOR dir{9, 9, 9}, origin{9, 9, 9};
    ASSERT_EQ(ScreenRayToWorld(320, 240, 640, 480, proj, view, dir, origin), 1);
    expectVec3Near(dir, {0, 0, 1}, 0);
    expectVec3Near(origin, {0, 0, 0}, 0);
    ASSERT_EQ(ScreenRayToWorld(0, 0, 640, 480, proj, view, dir), 1);
    // Pixel (0, 0) is x = -1, y = +1 in device coordinates, because screen y runs downwards.
    // Dividing by the projection scales gives about (-0.770, 0.577, 1); the direction keeps z = 1
    // and is not normalised.
    expectVec3Near(dir, {-1 / proj._11, 1 / proj._22, 1}, 1e-6f);
    ASSERT_EQ(ScreenRayToWorld(640, 480, 640, 480, proj, view, dir), 1);
    expectVec3Near(dir, {1 / proj._11, -1 / proj._22, 1}, 1e-6f);
}

TEST(K3Camera, ScreenRayThroughAPlacedCamera)
{
    const D3DVECTOR eye{10, 5, -20}, at{0, 0, 0}, up{0, 1, 0};
    D3DMATRIX view, proj;
    LookAt_lh(view, eye, at, up);
    PerspectiveFovLH(proj, 0.9f, 1.6f, 0.5f, 500);
    const D3DXMATRIX viewProj = D3DXMATRIX(view) * D3DXMATRIX(proj);
    const float w = 800, h = 500;
    const struct
    {
        float x, y;
    } pixels[] = {{400, 250}, {0, 0}, {800, 500}, {123, 456}};
    for (const auto& px : pixels)
    {
        D3DVECTOR dir, origin;
        ASSERT_EQ(ScreenRayToWorld(px.x, px.y, w, h, proj, view, dir, origin), 1);
        // The ray starts at the camera itself, not on the near plane, so every pixel shares the
        // same origin.
        expectVec3Near(origin, eye, 1e-4f);
        // Any point along the ray shows on that pixel.
        for (float s : {1.0f, 7.0f, 40.0f})
        {
            const D3DXVECTOR3 p = D3DXVECTOR3(origin) + D3DXVECTOR3(dir) * s;
            const D3DXVECTOR3 clip = transform(p, viewProj);
            // Device coordinates are turned back into pixels: x from -1..1 to 0..w, and y flipped
            // to 0..h. For pixel (123, 456) the expected pair is (-0.6925, -0.824).
            EXPECT_NEAR((clip.x + 1) / 2 * w, px.x, 1e-2f);
            EXPECT_NEAR((1 - clip.y) / 2 * h, px.y, 1e-2f);
        }
        // ScreenToWorld of the same pixel lies on the same ray, at the near
        // plane.
        D3DVECTOR nearPoint;
        // Unlike the ray function, this one takes view and projection already multiplied together,
        // view first for row vectors.
        ASSERT_EQ(ScreenToWorld(px.x, px.y, w, h, viewProj, nearPoint), 1);
        const D3DXVECTOR3 clip = transform(nearPoint, viewProj);
        expectVec3Near(clip, {2 * px.x / w - 1, 1 - 2 * px.y / h, 0}, 1e-4f);
        D3DVECTOR viewPoint;
        ASSERT_EQ(ScreenToView(px.x, px.y, w, h, viewProj, viewPoint), 1);
        // Given the same matrix, both functions must return exactly the same point. The space of
        // the result follows from the matrix passed in.
        expectVec3Near(viewPoint, nearPoint, 0);
        // At the centre the ray looks at the target.
        if (px.x == 400 && px.y == 250)
        {
            D3DXVECTOR3 d = dir, toTarget = D3DXVECTOR3(at) - D3DXVECTOR3(eye);
            // The ray direction and the vector (-10, -5, 20) to the target have different lengths,
            // so both are normalised before they are compared.
            D3DXVec3Normalize(&d, &d);
            D3DXVec3Normalize(&toTarget, &toTarget);
            expectVec3Near(d, toTarget, 1e-5f);
        }
    }
}

TEST(K3Camera, ScreenFunctionsRefuseWhatCannotBeInverted)
{
    D3DMATRIX proj;
    PerspectiveFovLH(proj, 1, 1, 1, 100);
    const D3DMATRIX singular = K3Matrix4::ZERO;
    const D3DMATRIX identity = K3Matrix4::IDENTITY;
    const struct
    {
        const char* name;
        float w, h;
        D3DMATRIX projection, view;
    } cases[] = {
        {"singular view", 640, 480, proj, singular},
        {"zero width", 0, 480, proj, identity},
        {"negative height", 640, -1, proj, identity},
        {"projection without x scale", 640, 480, singular, identity},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        D3DVECTOR dir{7, 7, 7}, origin{8, 8, 8};
        EXPECT_EQ(ScreenRayToWorld(1, 1, c.w, c.h, c.projection, c.view, dir, origin), 0);
        EXPECT_EQ(ScreenRayToWorld(1, 1, c.w, c.h, c.projection, c.view, dir), 0);
        // Both overloads ran on the same dir, so one check covers both: a refused call returns 0
        // and must leave its outputs alone.
        expectVec3Near(dir, {7, 7, 7}, 0);
        expectVec3Near(origin, {8, 8, 8}, 0);
    }
    D3DVECTOR point{5, 5, 5};
    EXPECT_EQ(ScreenToWorld(1, 1, 640, 480, singular, point), 0);
    EXPECT_EQ(ScreenToView(1, 1, 0, 480, identity, point), 0);
    expectVec3Near(point, {5, 5, 5}, 0);
}

TEST(K3Camera, ScreenWorldMatrixMapsPixelCentres)
{
    D3DMATRIX proj;
    PerspectiveFovLH(proj, kPi / 4, 2, 1, 100);
    D3DMATRIX m;
    ZZScreenWorldMatrix(m, 640, 320, proj);
    // x maps as ((x - 0.5) / 640 * 2 - 1) / _11, and y likewise with its sign flipped. The half
    // offset is why 0.5 reaches the top left corner and 640.5, 320.5 the bottom right.
    expectVec3Near(transform({0.5f, 0.5f, 0}, m), {-1 / proj._11, 1 / proj._22, 0}, 1e-5f);
    expectVec3Near(transform({640.5f, 320.5f, 0}, m), {1 / proj._11, -1 / proj._22, 0}, 1e-5f);
    expectVec3Near(transform({320.5f, 160.5f, 0}, m), {0, 0, 0}, 1e-5f);
}

TEST(K3Camera, RotateViewMatrixTurnsAboutTheTransformedPoint)
{
    D3DXMATRIX a, c;
    D3DXMatrixTranslation(&a, 1, 2, 3);
    D3DXMatrixRotationZ(&c, kPi / 2);
    const D3DMATRIX b = K3Matrix4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1);
    const D3DVECTOR q{0.5f, -1, 2};
    D3DMATRIX out;
    ZZRotateViewMatrix(out, a, b, c, D3DVECTOR{0, 0, 0}, q);
    // p' = (1, 2, 3) goes to (p'.x + q.x, p'.y + q.y, b._33 + q.z); a point one
    // unit along x from p' turns a quarter about z around it.
    expectVec3Near(transform({1, 2, 3}, out), {1.5f, 1, 7}, 1e-5f);
    expectVec3Near(transform({2, 2, 3}, out), {1.5f, 2, 7}, 1e-5f);

    // The 2D form uses (p.x, p.y, 0) and moves back only in x and y.
    ZZRotateViewMatrix(out, a, b, c, D3DXVECTOR2(0, 0), q);
    // The input z is 0 here, not the 3 that a adds, and z still ends at 5 + 2 = 7.
    expectVec3Near(transform({1, 2, 0}, out), {1.5f, 1, 7}, 1e-5f);
    // One unit along +y from the pivot turns to -x, giving 1.5 - 1 = 0.5.
    expectVec3Near(transform({1, 3, 0}, out), {0.5f, 1, 7}, 1e-5f);
}
} // namespace
