// Matrix builders, product and inverse against glm and hand-computed values.
#include <cmath>
#include <numbers>

#include "d3dx_test_util.h"

namespace
{
// Builds each transform with D3DX and again with glm or by hand, then compares the elements or the
// points they move. D3DX multiplies row vectors and glm column vectors, so a product that applies
// a and then b is written b * a on the glm side, with toGlm and fromGlm converting between the
// two. Many checks also require the function to return its output pointer, which lets calls be
// nested, as some of the tests do themselves.
constexpr float kPi = std::numbers::pi_v<float>;

TEST(D3DXMatrix, ProductMatchesReferenceAndAllowsAliasing)
{
    for (const D3DXMATRIX& a : kGeneralMatrices)
        for (const D3DXMATRIX& b : kGeneralMatrices)
        {
            const D3DXMATRIX expected = fromGlm(toGlm(b) * toGlm(a)); // row vectors: a then b
            D3DXMATRIX out;
            EXPECT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
            expectMatrixNear(out, expected, 1e-4f);

            // The output may be either input. An implementation that stored elements before it had
            // read all of its inputs would fail here, or below where all three are the same
            // matrix.
            D3DXMATRIX left = a, right = b;
            D3DXMatrixMultiply(&left, &left, &b);
            D3DXMatrixMultiply(&right, &a, &right);
            expectMatrixNear(left, expected, 1e-4f);
            expectMatrixNear(right, expected, 1e-4f);
            expectMatrixNear(a * b, expected, 1e-4f);
        }
    D3DXMATRIX self = kGeneralMatrices[1];
    D3DXMatrixMultiply(&self, &self, &self);
    expectMatrixNear(self, fromGlm(toGlm(kGeneralMatrices[1]) * toGlm(kGeneralMatrices[1])), 1e-4f);
}

TEST(D3DXMatrix, InverseOfGeneralMatrices)
{
    for (const D3DXMATRIX& a : kGeneralMatrices)
    {
        D3DXMATRIX inv;
        float det = 0;
        ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &a), &inv);
        // The tolerance grows with the determinant, and the small constant keeps it usable when
        // the determinant is near zero.
        EXPECT_NEAR(det, glm::determinant(toGlm(a)), 1e-4f * std::fabs(det) + 1e-6f);
        expectMatrixNear(inv, fromGlm(glm::inverse(toGlm(a))), 1e-4f);
        D3DXMATRIX product, identity;
        // This check does not depend on glm: a matrix times its inverse must give the identity.
        D3DXMatrixMultiply(&product, &a, &inv);
        expectMatrixNear(product, *D3DXMatrixIdentity(&identity), 1e-5f);

        // Covers two things at once: the determinant pointer may be null, and the output may be
        // the input. The zero tolerance demands the same result as the separate call.
        D3DXMATRIX inPlace = a;
        ASSERT_NE(D3DXMatrixInverse(&inPlace, nullptr, &inPlace), nullptr);
        expectMatrixNear(inPlace, inv, 0.0f);
    }
}

TEST(D3DXMatrix, InverseOfSingularMatricesIsNullAndLeavesOutput)
{
    // The determinant has to come out as exactly 0, so the finite entries are small integers whose
    // products a float holds without rounding. In the 1 to 9 matrix, row 1 plus row 3 is twice row
    // 2: 1 + 7 = 2 * 4.
    const D3DXMATRIX singular[] = {
        D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
        // Second row twice the first.
        D3DXMATRIX(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 1),
        // Scaling that flattens z.
        D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5, 6, 7, 1),
        // Rows 1..3 of a 3x3 that sum to zero.
        D3DXMATRIX(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1),
        D3DXMATRIX(NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
    };
    for (const D3DXMATRIX& s : singular)
    {
        // Recognisable contents, so that even a partial write by a failed inverse shows up in the
        // comparison with before.
        D3DXMATRIX out(1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4);
        const D3DXMATRIX before = out;
        // 99 is neither 0 nor NaN, so the check below also proves that the determinant is written
        // when there is no inverse.
        float det = 99;
        EXPECT_EQ(D3DXMatrixInverse(&out, &det, &s), nullptr);
        EXPECT_TRUE(det == 0.0f || std::isnan(det));
        expectMatrixNear(out, before, 0.0f);
    }
}

// One row of the table in BuildersMatchReference. The expected matrix stays in glm's convention
// until the comparison converts it.
struct BuilderCase
{
    const char* name;
    D3DXMATRIX actual;
    glm::mat4 expected;
};

// Lets the single-angle rotations, which share one signature, be called inside a table
// initialiser, and checks the returned pointer on the way.
D3DXMATRIX build(D3DXMATRIX* (*f)(D3DXMATRIX*, float), float a)
{
    D3DXMATRIX m;
    EXPECT_EQ(f(&m, a), &m);
    return m;
}

TEST(D3DXMatrix, BuildersMatchReference)
{
    const glm::mat4 I(1.0f);
    D3DXMATRIX t, s, axis, ypr;
    D3DXMatrixTranslation(&t, 1.5f, -2, 3);
    D3DXMatrixScaling(&s, 2, -0.5f, 4);
    // The axis is deliberately not of unit length (it is sqrt(14) long). glm::rotate normalises
    // its axis, so the D3DX result matches only if it does too.
    const D3DXVECTOR3 ax(1, 2, -3);
    D3DXMatrixRotationAxis(&axis, &ax, 0.7f);
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -1.1f, 2.0f);
    const BuilderCase cases[] = {
        {"translation", t, glm::translate(I, {1.5f, -2, 3})},
        {"scaling", s, glm::scale(I, {2, -0.5f, 4})},
        {"rotation x", build(D3DXMatrixRotationX, 0.6f), glm::rotate(I, 0.6f, {1, 0, 0})},
        {"rotation x, -2pi/3", build(D3DXMatrixRotationX, -2.1f), glm::rotate(I, -2.1f, {1, 0, 0})},
        {"rotation y", build(D3DXMatrixRotationY, 1.2f), glm::rotate(I, 1.2f, {0, 1, 0})},
        {"rotation y, half turn", build(D3DXMatrixRotationY, kPi), glm::rotate(I, kPi, {0, 1, 0})},
        {"rotation z", build(D3DXMatrixRotationZ, -0.4f), glm::rotate(I, -0.4f, {0, 0, 1})},
        {"rotation axis", axis, glm::rotate(I, 0.7f, {1, 2, -3})},
        // Row vectors: roll about z, then pitch about x, then yaw about y.
        {"yaw pitch roll", ypr,
         glm::rotate(I, 0.3f, {0, 1, 0}) * glm::rotate(I, -1.1f, {1, 0, 0}) *
             glm::rotate(I, 2.0f, {0, 0, 1})},
    };
    for (const BuilderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        expectMatrixNear(c.actual, fromGlm(c.expected));
    }
}

// Fixes the direction of each rotation without glm, so a sign error shared by the reference and
// the conversion helpers could not hide.
TEST(D3DXMatrix, RotationsTurnAxesAsDocumented)
{
    // By hand: a quarter turn about x takes +y to +z, about y takes +z to +x,
    // about z takes +x to +y (row vector times matrix).
    struct Case
    {
        D3DXMATRIX* (*rotate)(D3DXMATRIX*, float);
        D3DXVECTOR3 from, to;
    } cases[] = {
        {D3DXMatrixRotationX, {0, 1, 0}, {0, 0, 1}},
        {D3DXMatrixRotationY, {0, 0, 1}, {1, 0, 0}},
        {D3DXMatrixRotationZ, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        const D3DXMATRIX m = build(c.rotate, kPi / 2);
        D3DXVECTOR3 out;
        D3DXVec3TransformNormal(&out, &c.from, &m);
        expectVec3Near(out, c.to);
    }
}

TEST(D3DXMatrix, RotationAboutZeroAxisIsIdentity)
{
    D3DXMATRIX m, identity;
    // A zero axis cannot be normalised; dividing by its length would fill the matrix with NaN. The
    // result must be the exact identity, whatever the angle.
    const D3DXVECTOR3 zero(0, 0, 0);
    EXPECT_EQ(D3DXMatrixRotationAxis(&m, &zero, 1.0f), &m);
    expectMatrixNear(m, *D3DXMatrixIdentity(&identity), 0.0f);
}

TEST(D3DXMatrix, RotationQuaternionMatchesAxisAngle)
{
    const struct
    {
        D3DXVECTOR3 axis;
        float angle;
    } cases[] = {{{0, 0, 1}, 0.5f}, {{1, 1, 0}, -2.0f}, {{0.2f, -0.5f, 0.9f}, 3.0f}, {{1, 0, 0}, 0}};
    for (const auto& c : cases)
    {
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &c.axis);
        // A rotation quaternion holds the unit axis times the sine of half the angle, and the
        // cosine of that half. For 0.5 about z this gives (0, 0, 0.247, 0.969).
        const float s = std::sin(c.angle / 2);
        const D3DXQUATERNION q(n.x * s, n.y * s, n.z * s, std::cos(c.angle / 2));
        D3DXMATRIX fromQ, fromAxis;
        EXPECT_EQ(D3DXMatrixRotationQuaternion(&fromQ, &q), &fromQ);
        D3DXMatrixRotationAxis(&fromAxis, &c.axis, c.angle);
        expectMatrixNear(fromQ, fromAxis);
        // The glm::quat constructor takes w first, while D3DXQUATERNION takes it last.
        expectMatrixNear(fromQ, fromGlm(glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z))));
    }
}

TEST(D3DXMatrix, TransformationComposesItsSteps)
{
    const D3DXVECTOR3 sc(1, 2, 3), s(2, 3, 0.5f), rc(-1, 0, 4), t(10, -5, 2);
    const glm::quat gsr = glm::angleAxis(0.4f, glm::normalize(glm::vec3(1, 1, 0)));
    const glm::quat gr = glm::angleAxis(-1.3f, glm::normalize(glm::vec3(0, 1, 2)));
    const D3DXQUATERNION sr = fromGlm(gsr), r = fromGlm(gr);
    // A null pointer leaves its step out. In the case of centres without their steps the scaling
    // rotation is given too: with no scaling between them, it and its inverse cancel, as do the
    // shifts to and from each centre.
    const struct
    {
        const char* name;
        const D3DXVECTOR3 *scalingCenter, *scaling, *rotationCenter, *translation;
        const D3DXQUATERNION *scalingRotation, *rotation;
    } cases[] = {
        {"every step", &sc, &s, &rc, &t, &sr, &r},
        {"nothing: identity", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"translation only", nullptr, nullptr, nullptr, &t, nullptr, nullptr},
        {"scaling only", nullptr, &s, nullptr, nullptr, nullptr, nullptr},
        {"scaling about a centre", &sc, &s, nullptr, nullptr, nullptr, nullptr},
        {"scaling in a rotated frame", nullptr, &s, nullptr, nullptr, &sr, nullptr},
        {"rotation about a centre, then translation", nullptr, nullptr, &rc, &t, nullptr, &r},
        {"centres without their steps change nothing", &sc, nullptr, &rc, nullptr, &sr, nullptr},
        {"scaling, rotation and translation without centres", nullptr, &s, nullptr, &t, nullptr, &r},
        {"rotation only", nullptr, nullptr, nullptr, nullptr, nullptr, &r},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Column-vector reference of Msc^-1 Msr^-1 Ms Msr Msc Mrc^-1 Mr Mrc Mt,
        // an absent argument standing for the identity.
        const glm::mat4 I(1.0f);
        // These two supply the neutral value for an absent argument: the caller's default for a
        // vector, the identity for a quaternion.
        auto vec = [](const D3DXVECTOR3* v, glm::vec3 d) { return v ? glm::vec3(v->x, v->y, v->z) : d; };
        auto quat = [](const D3DXQUATERNION* q)
        { return q ? glm::quat(q->w, q->x, q->y, q->z) : glm::quat(1, 0, 0, 0); };
        const glm::vec3 gsc = vec(c.scalingCenter, {}), grc = vec(c.rotationCenter, {});
        const glm::quat qsr = quat(c.scalingRotation), qr = quat(c.rotation);
        // Read from right to left, as glm applies the rightmost factor first. For scaling by 2 in
        // x about a centre at x = 1, a point at x = 2 moves to 1, scales to 2 and returns to 3,
        // while the centre stays put.
        const glm::mat4 expected = glm::translate(I, vec(c.translation, {})) * glm::translate(I, grc) *
                                   glm::mat4_cast(qr) * glm::translate(I, -grc) * glm::translate(I, gsc) *
                                   glm::mat4_cast(qsr) * glm::scale(I, vec(c.scaling, {1, 1, 1})) *
                                   glm::mat4_cast(glm::inverse(qsr)) * glm::translate(I, -gsc);
        D3DXMATRIX out;
        // The call takes its arguments in another order than the table's columns, so they are
        // passed by name.
        EXPECT_EQ(D3DXMatrixTransformation(&out, c.scalingCenter, c.scalingRotation, c.scaling,
                                           c.rotationCenter, c.rotation, c.translation),
                  &out);
        expectMatrixNear(out, fromGlm(expected), 1e-4f);
    }
}

TEST(D3DXMatrix, ReflectMirrorsPointsThroughTheNormalisedPlane)
{
    const D3DXPLANE planes[] = {{0, 1, 0, 0}, {0, 2, 0, -4}, {1, 1, 1, -3}, {-0.3f, 0.2f, 0.9f, 1.7f}};
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {1, 5, -2}, {-3, 0.5f, 7}};
    for (const D3DXPLANE& p : planes)
    {
        D3DXMATRIX m;
        EXPECT_EQ(D3DXMatrixReflect(&m, &p), &m);
        const double len = std::sqrt(double(p.a) * p.a + double(p.b) * p.b + double(p.c) * p.c);
        // The plane's d is divided by the length as well. {0, 2, 0, -4} is the plane y = 2;
        // normalising only the normal would put it at y = 4. The point (1, 5, -2) lies 3 above it
        // and is mirrored to y = -1.
        const double n[3] = {p.a / len, p.b / len, p.c / len}, d = p.d / len;
        for (const D3DXVECTOR3& q : points)
        {
            const double dist = n[0] * q.x + n[1] * q.y + n[2] * q.z + d;
            const D3DXVECTOR3 expected(float(q.x - 2 * dist * n[0]), float(q.y - 2 * dist * n[1]),
                                       float(q.z - 2 * dist * n[2]));
            D3DXVECTOR3 out;
            D3DXVec3TransformCoord(&out, &q, &m);
            expectVec3Near(out, expected, 1e-4f);
        }
    }
}

TEST(D3DXMatrix, LookAtMatchesReferenceInBothHandednesses)
{
    const struct
    {
        // In the last two cases up is not perpendicular to the view direction, so the builders
        // must derive a true up vector from it.
        D3DXVECTOR3 eye, at, up;
    } cases[] = {
        {{0, 0, -5}, {0, 0, 0}, {0, 1, 0}},
        {{3, 4, 5}, {-1, 0.5f, 2}, {0, 1, 0}},
        {{1, -2, 0.5f}, {4, 4, 4}, {0.2f, 0.1f, 1}},
    };
    for (const auto& c : cases)
    {
        const glm::vec3 eye(c.eye.x, c.eye.y, c.eye.z), at(c.at.x, c.at.y, c.at.z),
            up(c.up.x, c.up.y, c.up.z);
        D3DXMATRIX lh, rh;
        EXPECT_EQ(D3DXMatrixLookAtLH(&lh, &c.eye, &c.at, &c.up), &lh);
        EXPECT_EQ(D3DXMatrixLookAtRH(&rh, &c.eye, &c.at, &c.up), &rh);
        expectMatrixNear(lh, fromGlm(glm::lookAtLH(eye, at, up)));
        expectMatrixNear(rh, fromGlm(glm::lookAtRH(eye, at, up)));

        // The target lies on +z in view space for LH, on -z for RH.
        D3DXVECTOR3 v;
        const D3DXVECTOR3 toTarget = c.at - c.eye;
        // The view transform keeps distances, so the target lands exactly this far along the axis.
        // With the eye at z = -5 and the target at the origin, it is at z = 5 for LH and -5 for
        // RH.
        const float dist = D3DXVec3Length(&toTarget);
        D3DXVec3TransformCoord(&v, &c.at, &lh);
        expectVec3Near(v, {0, 0, dist}, 1e-4f);
        D3DXVec3TransformCoord(&v, &c.at, &rh);
        expectVec3Near(v, {0, 0, -dist}, 1e-4f);
    }
}

TEST(D3DXMatrix, PerspectiveMatchesReference)
{
    const struct
    {
        // a and b are used twice: as vertical field of view and aspect ratio, then scaled into a
        // width and height for the calls that take a volume size.
        float a, b, zn, zf;
    } cases[] = {{kPi / 4, 4.0f / 3, 1, 1000}, {1.2f, 1.0f, 0.1f, 50}, {0.5f, 16.0f / 9, 2, 3}};
    for (const auto& c : cases)
    {
        D3DXMATRIX m;
        EXPECT_EQ(D3DXMatrixPerspectiveFovLH(&m, c.a, c.b, c.zn, c.zf), &m);
        // The ZO functions map depth to 0..1, the range Direct3D uses; glm's NO functions map it
        // to -1..1 and would not match.
        expectMatrixNear(m, fromGlm(glm::perspectiveLH_ZO(c.a, c.b, c.zn, c.zf)), 1e-4f);
        EXPECT_EQ(D3DXMatrixPerspectiveFovRH(&m, c.a, c.b, c.zn, c.zf), &m);
        expectMatrixNear(m, fromGlm(glm::perspectiveRH_ZO(c.a, c.b, c.zn, c.zf)), 1e-4f);

        // Width and height of the view volume at the near plane.
        const float w = c.b * 2, h = c.a * 3;
        EXPECT_EQ(D3DXMatrixPerspectiveLH(&m, w, h, c.zn, c.zf), &m);
        expectMatrixNear(m, fromGlm(glm::frustumLH_ZO(-w / 2, w / 2, -h / 2, h / 2, c.zn, c.zf)), 1e-4f);
        EXPECT_EQ(D3DXMatrixPerspectiveRH(&m, w, h, c.zn, c.zf), &m);
        expectMatrixNear(m, fromGlm(glm::frustumRH_ZO(-w / 2, w / 2, -h / 2, h / 2, c.zn, c.zf)), 1e-4f);
    }

    // By hand: the near plane maps to depth 0 and the far plane to depth 1.
    D3DXMATRIX lh, rh;
    D3DXMatrixPerspectiveFovLH(&lh, kPi / 2, 1, 1, 101);
    D3DXMatrixPerspectiveFovRH(&rh, kPi / 2, 1, 1, 101);
    // With a field of view of 90 degrees and an aspect of 1, the volume reaches 1 to each side at
    // distance 1, so (1, 1, 1) is a corner of the near plane and projects to (1, 1, 0). RH looks
    // along -z, hence the negated z.
    const D3DXVECTOR3 nearLh(1, 1, 1), farLh(0, 0, 101), nearRh(1, 1, -1), farRh(0, 0, -101);
    D3DXVECTOR3 v;
    // D3DXVec3TransformCoord divides by w, without which the far point would give a depth of 101
    // instead of 1.
    expectVec3Near(*D3DXVec3TransformCoord(&v, &nearLh, &lh), {1, 1, 0});
    expectVec3Near(*D3DXVec3TransformCoord(&v, &farLh, &lh), {0, 0, 1});
    expectVec3Near(*D3DXVec3TransformCoord(&v, &nearRh, &rh), {1, 1, 0});
    expectVec3Near(*D3DXVec3TransformCoord(&v, &farRh, &rh), {0, 0, 1});
}

TEST(D3DXMatrix, OperatorsActElementWise)
{
    const D3DXMATRIX& a = kGeneralMatrices[0];
    const D3DXMATRIX& b = kGeneralMatrices[1];
    const D3DXMATRIX sum = a + b, diff = a - b, scaled = a * 2.0f, halved = b / 2.0f, neg = -a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_FLOAT_EQ(sum(r, c), a.m[r][c] + b.m[r][c]);
            EXPECT_FLOAT_EQ(diff(r, c), a.m[r][c] - b.m[r][c]);
            EXPECT_FLOAT_EQ(scaled(r, c), a.m[r][c] * 2);
            EXPECT_FLOAT_EQ(halved(r, c), b.m[r][c] / 2);
            EXPECT_FLOAT_EQ(neg(r, c), -a.m[r][c]);
        }
    // Comparing with a copy shows that equality goes by the elements, not by the address.
    EXPECT_TRUE(a == D3DXMATRIX(a));
    EXPECT_TRUE(a != b);
    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const D3DXMATRIX fromArray(raw);
    // The array is read row by row, and the named members count from 1: _23 is raw[1 * 4 + 2] = 7
    // and _41 is raw[3 * 4] = 13, while m counts from 0.
    EXPECT_EQ(fromArray._23, 7);
    EXPECT_EQ(fromArray._41, 13);
    EXPECT_EQ(fromArray.m[3][3], 16);
}
} // namespace
