// Cameras and projections: the frame rules, rotations, reflection, the
// view matrices, and what reaches the device while current.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "k3camera.h"
#include "k3deye.h"
#include "k3dtest.h"

using k3dtest::BuiltDevice;

namespace
{
// The tolerance is absolute and applies to each component. A NaN fails the check, because
// EXPECT_NEAR does not accept it.
void ExpectVec(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

void ExpectMat(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = 1e-4f)
{
    // The row and column are added to the message, since a failure would otherwise not tell which
    // of the sixteen entries differs.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// Unit, perpendicular, and right x up = front for a left-handed frame
// (front x ... for a right-handed one: up x right = front).
void ExpectFrame(const k3d::_Camera& c)
{
    EXPECT_NEAR(D3DXVec3Length(&c.m_vRight), 1, 1e-4f);
    EXPECT_NEAR(D3DXVec3Length(&c.m_vUp), 1, 1e-4f);
    EXPECT_NEAR(D3DXVec3Length(&c.m_vFront), 1, 1e-4f);
    EXPECT_NEAR(Dot(c.m_vRight, c.m_vUp), 0, 1e-4f);
    EXPECT_NEAR(Dot(c.m_vUp, c.m_vFront), 0, 1e-4f);
    D3DXVECTOR3 f;
    // With right +X and up +Y, right x up is +Z. In the other handedness the order of the factors
    // is swapped, so the same two vectors must go with a front of -Z.
    if (c.m_bLeftHand)
        D3DXVec3Cross(&f, &c.m_vRight, &c.m_vUp);
    else
        D3DXVec3Cross(&f, &c.m_vUp, &c.m_vRight);
    ExpectVec(f, c.m_vFront);
}

// Counts the calls of this kind in the whole log, not since the last check. The tests therefore
// compare running totals, and an unchanged total means that nothing was sent.
size_t Transforms(BuiltDevice& d, D3DTRANSFORMSTATETYPE type)
{
    size_t n = 0;
    for (const D3D9NullCall& c : d.log())
        n += c.kind == D3D9_CALL_SET_TRANSFORM && c.type == DWORD(type);
    return n;
}
} // namespace

TEST(Camera, LookAtFromTheOriginAlongZIsTheIdentityFrame)
{
    // A camera without a device still computes its frame and matrices, so most tests here need no
    // Direct3D at all.
    k3d::_Camera c(nullptr);
    EXPECT_EQ(c.m_bLeftHand, 1);
    ExpectMat(c.m_matAnnex, K3Matrix4::IDENTITY);
    c.SetPosLookAtUp({0, 0, 0}, {0, 0, 10}, {0, 1, 0}, 1);
    ExpectVec(c.m_vRight, {1, 0, 0});
    ExpectVec(c.m_vUp, {0, 1, 0});
    ExpectVec(c.m_vFront, {0, 0, 1});
    EXPECT_FLOAT_EQ(c.m_fDistance, 10);
    ExpectVec(c.m_vLookAt, {0, 0, 10});
    ExpectMat(c.m_matView, K3Matrix4::IDENTITY);
}

TEST(Camera, DegenerateHintsGiveZeroVectorsWithoutFailure)
{
    k3d::_Camera c(nullptr);
    // Eye and look-at point coincide, so there is no direction to normalise. The front vector and
    // the distance must come out as 0 and not as NaN.
    c.SetPosLookAtUp({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, 1);
    ExpectVec(c.m_vFront, {0, 0, 0});
    EXPECT_EQ(c.m_fDistance, 0.0f);
    // The view runs along the up hint, so their cross product vanishes. The front vector is still
    // valid, but right and up cannot be derived and become zero.
    c.SetPosLookAtUp({0, 0, 0}, {0, 5, 0}, {0, 1, 0}, 1);
    ExpectVec(c.m_vFront, {0, 1, 0});
    ExpectVec(c.m_vRight, {0, 0, 0});
    ExpectVec(c.m_vUp, {0, 0, 0});
    const float nan = std::nanf("");
    // A NaN in the hint must not spread through the frame: it is treated like a vector without
    // length.
    c.SetPosFrontUp({0, 0, 0}, {nan, 0, 0}, {0, 1, 0}, 1, 0);
    ExpectVec(c.m_vFront, {0, 0, 0});
}

TEST(Camera, EverySetterBuildsAConsistentFrameInBothHandednesses)
{
    // The up hint is neither of unit length nor perpendicular to the view, so the setters have to
    // normalise and straighten it to pass ExpectFrame.
    const D3DXVECTOR3 eye(3, 4, -5), at(-1, 0, 7), up(0.2f, 1, 0.1f);
    for (int left : {1, 0})
    {
        SCOPED_TRACE(left);
        k3d::_Camera c(nullptr);
        // Set before the first setter, because the handedness decides how the missing axis and the
        // view matrix are built.
        c.m_bLeftHand = left;
        c.SetPosLookAtUp(eye, at, up, 1);
        ExpectFrame(c);
        ExpectVec(c.m_vLookAt, at);
        // The final up vector differs from the hint but must stay on its side; a negative product
        // would mean an upside-down camera.
        EXPECT_GT(Dot(c.m_vUp, up), 0);
        // The braces build a new vector, so the argument is not the same object as the field that
        // the call rewrites.
        c.SetPosLookAtRight(eye, at, {c.m_vRight.x, c.m_vRight.y, c.m_vRight.z}, 1);
        ExpectFrame(c);
        // The front hint is (-4, -4, 12), about 13.3 long. Only its direction counts; the distance
        // is the 4 passed separately.
        c.SetPosFrontUp(eye, at - eye, up, 4, 1);
        ExpectFrame(c);
        EXPECT_EQ(c.m_fDistance, 4.0f);
        // The sign of right follows the handedness so that up is +Y both times: for a right-handed
        // frame, +Y x -X gives the front +Z.
        c.SetPosFrontRight(eye, {0, 0, 2}, D3DXVECTOR3(left ? 1.0f : -1.0f, 0, 0), 2, 1);
        ExpectFrame(c);
        ExpectVec(c.m_vUp, {0, 1, 0});
        // Without a hint for up or right, the setter is expected to fall back on +Y as up.
        c.SetPosFront(eye, {1, 0, 0}, 3, 1);
        ExpectVec(c.m_vUp, {0, 1, 0});
        ExpectFrame(c);
        // The view matrix is the geometry library's.
        D3DXMATRIX expected;
        if (left)
            ViewMatrix_lh(expected, c.m_vEye, c.m_vFront, c.m_vUp, c.m_vRight);
        else
            LookAt_rh(expected, c.m_vEye, c.m_vLookAt, c.m_vUp);
        ExpectMat(c.m_matView, expected);
        D3DXMATRIX product = c.m_matView * c.m_matInvView;
        ExpectMat(product, K3Matrix4::IDENTITY);
        // The eye goes to the origin and the look-at point in front.
        D3DXVECTOR3 v;
        D3DXVec3TransformCoord(&v, &c.m_vEye, &c.m_matView);
        ExpectVec(v, {0, 0, 0});
        D3DXVec3TransformCoord(&v, &c.m_vLookAt, &c.m_matView);
        // The point lies at the distance of 3 given to the last setter. Its z is positive in a
        // left-handed view and negative in a right-handed one, hence the absolute value.
        EXPECT_NEAR(std::fabs(v.z), 3, 1e-4f);
    }
}

TEST(Camera, YawPitchRollStartsFromTheDefaultFrame)
{
    k3d::_Camera c(nullptr);
    // The middle component is the turn about the up axis. The look-at point follows from eye plus
    // front times distance, here 5 along +X.
    c.SetPosYPR({0, 0, 0}, {0, float(M_PI / 2), 0}, 5, 1);
    // A quarter turn about up takes front +Z to +X.
    ExpectVec(c.m_vFront, {1, 0, 0});
    ExpectVec(c.m_vUp, {0, 1, 0});
    ExpectFrame(c);
    ExpectVec(c.m_vLookAt, {5, 0, 0});
}

TEST(Camera, LookAtRotationsKeepThePointAndEyeAtRotationsTheEye)
{
    const D3DXVECTOR3 eye(1, 2, -8), at(2, 1, 4);
    struct Case
    {
        const char* name;
        std::function<void(k3d::_Camera&)> turn;
        // Tells which end stays fixed. The LookAt forms swing the eye around the look-at point;
        // the EyeAt forms swing the look-at point around the eye.
        bool keepsLookAt;
    };
    const D3DXVECTOR3 ypr(0.3f, -0.4f, 0.2f);
    const Case cases[] = {
        {"RotateEyeAtByEye x", [](k3d::_Camera& c) { c.RotateEyeAtByEye(0, 0.5f, 1); }, false},
        {"RotateEyeAtByEye y", [](k3d::_Camera& c) { c.RotateEyeAtByEye(1, 0.5f, 1); }, false},
        {"RotateEyeAtByEye z", [](k3d::_Camera& c) { c.RotateEyeAtByEye(2, 0.5f, 1); }, false},
        {"RotateEyeAtByAxis y", [](k3d::_Camera& c) { c.RotateEyeAtByAxis(1, 0.7f, 1); }, false},
        {"YPREyeAtByEye", [&](k3d::_Camera& c) { c.YPREyeAtByEye(ypr, 1); }, false},
        {"YPREyeAtByAxis", [&](k3d::_Camera& c) { c.YPREyeAtByAxis(ypr, 1); }, false},
        {"RotateLookAtByEye x", [](k3d::_Camera& c) { c.RotateLookAtByEye(0, 0.5f, 1); }, true},
        {"RotateLookAtByEye y", [](k3d::_Camera& c) { c.RotateLookAtByEye(1, 0.5f, 1); }, true},
        {"RotateLookAtByAxis x", [](k3d::_Camera& c) { c.RotateLookAtByAxis(0, 0.5f, 1); }, true},
        {"YPRLookAtByEye", [&](k3d::_Camera& c) { c.YPRLookAtByEye(ypr, 1); }, true},
        {"YPRLookAtByAxis", [&](k3d::_Camera& c) { c.YPRLookAtByAxis(ypr, 1); }, true},
        {"RotateLookAtByUpAxis", [](k3d::_Camera& c) { c.RotateLookAtByUpAxis({0, 1, 0}, {0, 1, 0}, 0.9f, 1); },
         true},
    };
    for (int left : {1, 0})
        for (const Case& t : cases)
        {
            SCOPED_TRACE(std::string(t.name) + (left ? " left" : " right"));
            k3d::_Camera c(nullptr);
            c.m_bLeftHand = left;
            c.SetPosLookAtUp(eye, at, {0, 1, 0}, 1);
            // Front and distance are copied before the turn, since the camera overwrites its own
            // fields.
            const D3DXVECTOR3 front = c.m_vFront;
            const float distance = c.m_fDistance;
            t.turn(c);
            ExpectFrame(c);
            EXPECT_GT(std::fabs(1 - Dot(front, c.m_vFront)) + std::fabs(1 - Dot(D3DXVECTOR3(0, 1, 0), c.m_vUp)),
                      1e-3f); // it turned
            // A rotation about either end must leave the distance between eye and look-at point as
            // it was.
            EXPECT_FLOAT_EQ(c.m_fDistance, distance);
            // The look-at check has a wider tolerance than the eye check, as the fixed point is
            // compared after the frame was turned and scaled by a distance of about 12.
            if (t.keepsLookAt)
                ExpectVec(c.m_vLookAt, at, 1e-3f);
            else
                ExpectVec(c.m_vEye, eye);
        }
}

TEST(Camera, AnAxisOutsideTheThreeLeavesTheFrame)
{
    k3d::_Camera c(nullptr);
    c.SetPosLookAtUp({0, 0, 0}, {0, 0, 10}, {0, 1, 0}, 1);
    // The displaced eye serves as a marker. Had a call below updated the frame, the look-at point
    // would have moved to (5, 5, 15).
    c.m_vEye = D3DXVECTOR3(5, 5, 5); // moved without an update
    c.RotateEyeAtByEye(3, 1.0f, 1);
    c.RotateEyeAtByAxis(-1, 1.0f, 1);
    ExpectVec(c.m_vFront, {0, 0, 1});
    ExpectVec(c.m_vRight, {1, 0, 0});
    ExpectVec(c.m_vLookAt, {0, 0, 10}); // the EyeAt forms did not update
    // The LookAt forms still place the eye behind the look-at point.
    c.RotateLookAtByEye(3, 1.0f, 1);
    ExpectVec(c.m_vEye, {0, 0, 0});
    ExpectVec(c.m_vFront, {0, 0, 1});
}

TEST(Camera, ReflectingTwiceRestoresEyeFrameAndHandedness)
{
    k3d::_Camera c(nullptr);
    c.SetPosLookAtUp({1, 5, -3}, {4, -2, 6}, {0, 1, 0}, 1);
    // A copy without a device, taken before the first reflection, to compare with after the
    // second.
    const k3d::_Camera before(c, nullptr);
    D3DXPLANE water(0, 1, 0, -1); // y = 1
    // A height y becomes 2 * 1 - y: the eye goes from 5 to -3 and the look-at point from -2 to 4.
    // Mirroring also reverses the handedness, which is why the flag must flip with it.
    c.Reflect(water);
    EXPECT_EQ(c.m_bLeftHand, 0);
    ExpectVec(c.m_vEye, {1, -3, -3});
    ExpectFrame(c);
    // The mirrored frame looks at the mirror image of the point.
    ExpectVec(c.m_vLookAt, {4, 4, 6}, 1e-3f);
    c.Reflect(water);
    EXPECT_EQ(c.m_bLeftHand, 1);
    ExpectVec(c.m_vEye, before.m_vEye);
    ExpectVec(c.m_vRight, before.m_vRight);
    ExpectVec(c.m_vUp, before.m_vUp);
    ExpectVec(c.m_vFront, before.m_vFront);
    ExpectMat(c.m_matView, before.m_matView);
}

TEST(Camera, TheHorizontalFrameTurnsAboutTheVerticalOnly)
{
    k3d::_Camera c(nullptr);
    // The view points down as well as sideways, so the pitch has to be removed for the second row
    // to be exactly (0, 1, 0).
    c.SetPosLookAtUp({0, 0, 0}, {1, -1, 1}, {0, 1, 0}, 1);
    const K3Matrix4& h = c.m_matHorizontal;
    EXPECT_EQ(h._21, 0.0f);
    EXPECT_EQ(h._22, 1.0f);
    EXPECT_EQ(h._23, 0.0f);
    EXPECT_NEAR(h._12, 0.0f, 1e-6f);
    EXPECT_NEAR(h._32, 0.0f, 1e-6f);
    // The first row must still have unit length after its vertical part is gone, so this stays a
    // pure rotation.
    EXPECT_NEAR(h._11 * h._11 + h._13 * h._13, 1.0f, 1e-5f);
}

TEST(Camera, OnlyTheCurrentCameraReachesTheDevice)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    REF<k3d::_Camera> current = k3d::_HlpCreateCamera(&dev);
    REF<k3d::_Camera> other = k3d::_HlpCreateCamera(&dev);
    ASSERT_TRUE(current && other);
    current->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    other->SetPosLookAtUp({5, 0, 0}, {0, 0, 0}, {0, 1, 0}, 1);
    // Both cameras know the device, but neither is current yet, so their setters send nothing.
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 0u);

    EXPECT_EQ(dev.set_Camera(current), current.get());
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 1u);
    // Reading the last log entry requires the view transform to be the final call made by
    // set_Camera.
    ExpectMat(d.log().back().matrix, current->m_matView);
    ExpectMat(dev.GetStateMachine()->m_View, current->m_matView);
    // Set again: nothing is sent.
    dev.set_Camera(current);
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 1u);
    // Another camera changing is not seen.
    other->RotateLookAtByEye(1, 0.4f, 1);
    // The other camera gets a scaling annex here, which later shows whether an assignment carries
    // the annex along with the view.
    other->set_AnnexMatrix(K3Matrix4(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1));
    k3d::_Camera copy(*other, nullptr);
    *other = copy;
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 1u);
    // The current one changing is sent, with the annex in front.
    current->RotateLookAtByEye(1, 0.4f, 1);
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 2u);
    ExpectMat(dev.GetStateMachine()->m_View, current->m_matView);
    D3DXMATRIX annex;
    D3DXMatrixTranslation(&annex, 0, 3, 0);
    current->set_AnnexMatrix(annex);
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 3u);
    // Direct3D multiplies row vectors from the left, so with the annex in front it acts on a point
    // before the view matrix does.
    ExpectMat(d.log().back().matrix, annex * current->m_matView);
    current->set_AnnexMatrix(annex); // the same again does nothing
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 3u);
    // Assigning to the current camera pushes the copied view.
    *current = *other;
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 4u);
    // The current camera now holds the copied annex too, so the state machine must receive the
    // product and not the bare view.
    ExpectMat(dev.GetStateMachine()->m_View, other->m_matAnnex * other->m_matView);
    // Null releases only.
    dev.set_Camera(nullptr);
    // Clearing the camera leaves the last view in place on the device; only the reference goes
    // away.
    EXPECT_EQ(dev.GetStateMachine()->get_Camera(), nullptr);
    EXPECT_EQ(Transforms(d, D3DTS_VIEW), 4u);
}

// The device view skips the annex product only for the identity bit for
// bit: each entry off the identity (a 1 moved, a -0, a tiny value) counts as
// an annex and goes through the product.
TEST(Camera, DeviceViewTakesTheAnnexUnlessItIsTheIdentity)
{
    k3d::_Camera c(nullptr);
    c.SetPosLookAtUp({1, 2, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    EXPECT_TRUE(c.HasNoAnnex());
    const K3Matrix4 plain = c.GetDeviceView();
    // Compared byte for byte, because without an annex the view is to be handed over untouched and
    // not multiplied by the identity.
    EXPECT_EQ(std::memcmp(&plain, &c.m_matView, sizeof(K3Matrix4)), 0);
    // Three values in each of sixteen places. On the diagonal 1 + 1e-7 rounds to the next float
    // above 1. Elsewhere -0 equals 0 under ==, so a comparison by value would miss it.
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col)
            for (float value : {r == col ? 2.0f : 1.0f, r == col ? 1.0f + 1e-7f : -0.0f, r == col ? 0.0f : 1e-30f})
            {
                SCOPED_TRACE(testing::Message() << r << "," << col << " = " << value);
                // Starts from the identity again each time, so exactly one entry differs.
                K3Matrix4 annex = K3Matrix4::IDENTITY;
                annex.m[r][col] = value;
                c.m_matAnnex = annex;
                EXPECT_FALSE(c.HasNoAnnex());
                K3Matrix4 want;
                // The expected matrix comes from the same D3DX product, which makes an exact
                // comparison possible despite rounding.
                D3DXMatrixMultiply(&want, &annex, &c.m_matView);
                const K3Matrix4 got = c.GetDeviceView();
                EXPECT_EQ(std::memcmp(&got, &want, sizeof(K3Matrix4)), 0);
            }
    c.m_matAnnex = K3Matrix4::IDENTITY;
    EXPECT_TRUE(c.HasNoAnnex());
}

TEST(Camera, QueryGoesOnlyThroughTheOuterObject)
{
    k3d::_Camera inner(nullptr);
    // The pointer is filled beforehand, so finding null afterwards proves that the failed query
    // cleared it.
    void* out = &inner;
    EXPECT_EQ(inner.QueryInterface(0, &out), 0);
    EXPECT_EQ(out, nullptr);
    k3d::_Camera outer(nullptr);
    k3d::_Camera nested(nullptr, &outer);
    // The nested object hands its counting to the outer one, which starts at 1. The pair of calls
    // is balanced, as both objects live on the stack.
    EXPECT_EQ(nested.AddRef(), 2); // the outer object's count
    EXPECT_EQ(nested.Release(), 1);
}

TEST(EyeProjection, EveryFormStoresItsValuesAndTheGeometryLibrarysMatrix)
{
    k3d::_EyeProjInfo p(nullptr);
    D3DXMATRIX expected;
    // The size is cut to whole pixels for storage, 800.9 to 800 and 600.2 to 600, while the aspect
    // keeps the fractions: about 1.3344 and not 1.3333.
    p.MakePerspective(0.8f, 800.9f, 600.2f, 1, 500);
    EXPECT_FLOAT_EQ(p.m_fAspect, 800.9f / 600.2f);
    EXPECT_EQ(p.m_nWidth, 800u);
    EXPECT_EQ(p.m_nHeight, 600u);
    PerspectiveFovLH(expected, 0.8f, 800.9f / 600.2f, 1, 500);
    ExpectMat(p.m_matProj, expected);
    // An aspect given explicitly replaces the 800 / 600 that would follow from the size.
    p.MakePerspective(0.8f, 800, 600, 1, 500, 2.0f);
    EXPECT_EQ(p.m_fAspect, 2.0f);
    PerspectiveFovLH(expected, 0.8f, 2.0f, 1, 500);
    ExpectMat(p.m_matProj, expected);

    p.MakeOrthogonal(40, 30, 800, 600, 1, 100);
    EXPECT_TRUE(p.IsOrthogonal());
    EXPECT_NEAR(p.m_fAspect, 1.3333f, 1e-4f);
    EXPECT_EQ(p.m_nWidth, 800u);
    EXPECT_EQ(p.m_nHeight, 600u);
    OrthogonalLH(expected, 40, 30, 1, 100);
    ExpectMat(p.m_matProj, expected);
    // The height of the volume is derived from the pixel size: 40 * 600 / 800 = 30, so the matrix
    // must equal the one made with 40 x 30 above.
    p.MakeOrthogonalAutoAspect(40, 800, 600, 1, 100);
    ExpectMat(p.m_matProj, expected);
}

TEST(EyeProjection, TurningTheReferenceFrameRebuildsEitherKind)
{
    k3d::_EyeProjInfo p(nullptr);
    D3DXMATRIX expected;
    p.MakePerspective(0.8f, 800, 600, 1, 500);
    // Nothing is passed in, so the new matrix has to be rebuilt from the stored field of view,
    // aspect and planes.
    p.TurnReferenceFrame();
    EXPECT_EQ(p.m_bLeftHand, 0);
    PerspectiveFovRH(expected, 0.8f, 800.0f / 600.0f, 1, 500);
    ExpectMat(p.m_matProj, expected);
    // An orthogonal one keeps its volume.
    p.MakeOrthogonal(40, 30, 800, 600, 1, 100);
    OrthogonalRH(expected, 40, 30, 1, 100);
    ExpectMat(p.m_matProj, expected);
    p.TurnReferenceFrame();
    EXPECT_EQ(p.m_bLeftHand, 1);
    OrthogonalLH(expected, 40, 30, 1, 100);
    ExpectMat(p.m_matProj, expected);
    EXPECT_TRUE(p.IsOrthogonal());
}

TEST(EyeProjection, TheCurrentProjectionReachesTheStateMachineAndDirect3D)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    REF<k3d::_EyeProjInfo> p(new k3d::_EyeProjInfo(&dev));
    REF<k3d::_EyeProjInfo> other(new k3d::_EyeProjInfo(&dev));
    // Made before either projection is current, so nothing may reach the device yet.
    p->MakePerspective(0.8f, 800, 600, 1, 500);
    other->MakePerspective(1.0f, 800, 600, 1, 500);
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 0u);
    dev.set_EyeProject(p);
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 1u);
    dev.set_EyeProject(p);
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 1u);
    // Rebuilding the current projection sends it at once; no second call to set_EyeProject is
    // needed.
    p->MakeOrthogonal(40, 30, 800, 600, 1, 100);
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 2u);
    ExpectMat(dev.GetStateMachine()->m_Projection, p->m_matProj);
    ExpectMat(d.log().back().matrix, p->m_matProj);
    p->TurnReferenceFrame();
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 3u);
    // Turned while not current, so the count stays at 3. The new matrix is sent only when this
    // projection is set below.
    other->TurnReferenceFrame();
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 3u);
    dev.set_EyeProject(other);
    EXPECT_EQ(Transforms(d, D3DTS_PROJECTION), 4u);
    ExpectMat(dev.GetStateMachine()->m_Projection, other->m_matProj);
}
