// Projected shadows, shadow maps and depth blur on the null Direct3D
// device: the cascade rules, the light camera and the two fits, the sample
// and shadow passes as the device sees them, the shadow-map passes, the
// full-viewport quads from the call log, and the shipped effect files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "d3d9layer.h"
#include "k3deye.h"
#include "k3dshader.h"
#include "k3dshadermgr.h"
#include "k3dshadow.h"
#include "k3dtechnique.h"
#include "k3dtest.h"
#include "k3dtexture.h"

using k3dtest::BuiltDevice;

namespace
{
// The radius is passed in and not worked out from the corners, so a test can pair a box with a
// radius that does not match it. The fit tests use that to put corners far inside or far outside
// the sphere. The centre is the midpoint of the corners.
K3RadiusBox3 Box(D3DXVECTOR3 min, D3DXVECTOR3 max, float radius)
{
    K3RadiusBox3 b;
    b.min = min;
    b.max = max;
    b.center = (min + max) * 0.5f;
    b.radius = radius;
    return b;
}

// Here the radius does match the box: a corner of a cube lies half times the square root of 3 from
// the centre, so Cube(1) has a radius of about 1.732.
K3RadiusBox3 Cube(float half)
{
    return Box({-half, -half, -half}, {half, half, half}, half * std::sqrt(3.0f));
}

// HoldD3DTexture hands out a counted reference, which is given back before returning. The result
// is therefore a borrowed pointer, good for comparing with the call log while the target still
// owns its texture, and must not be released by the caller.
IDirect3DBaseTexture9* D3DTextureOf(k3d::_RenderTexture* target)
{
    IDirect3DBaseTexture9* t = target->get_Texture()->HoldD3DTexture();
    if (t)
        t->Release();
    return t;
}

// Walks the sixteen floats from _11 onwards as one array, which relies on the matrix storing them
// without gaps. One NaN or infinity, as a normalised zero vector would give, makes the answer
// false.
bool Finite(const K3Matrix4& m)
{
    const float* f = &m._11;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

// The shadow classes add their automatic variables to the process-wide
// table; each test takes them out again, so that the table is as the
// library loaded it for the tests that count it.
class ShadowVarsCleanup : public testing::Test
{
protected:
    void TearDown() override
    {
        // TearDown runs after the test body has returned, so the device and the shadow objects
        // local to the test are already gone when the names are taken out. The same four names are
        // deleted whichever shadow classes the test made.
        for (const char* name : {"LightMatrix", "LightProjMatrix", "LightViewProjMatrix", "ShadowMapSize"})
            k3d::g_MgrEffectAutoVar.DeleteAutoData(name);
    }
};

// A shadow projector ready for use: three targets of 256 by 256 and the default effect, which a
// null effect name selects.
struct Projector
{
    explicit Projector(BuiltDevice& d, D3DFORMAT format = D3DFMT_A8R8G8B8)
        : p(new k3d::_ShadowProject(&d.device()))
    {
        // EXPECT is needed here because the ASSERT macros return from the function they stand in,
        // which a constructor does not allow. A failed Init is reported, but the test goes on with
        // the object.
        EXPECT_EQ(p->Init(256, format, nullptr), 1);
    }
    REF<k3d::_ShadowProject> p;
};
} // namespace

// The four fixtures add nothing of their own. Each gives its group of tests a suite name and
// inherits the clean-up of the variable table, so a new suite that makes shadow objects should
// derive from the same base.
class ShadowProject : public ShadowVarsCleanup
{
};
class ShadowMapping : public ShadowVarsCleanup
{
};
class DepthBlur : public ShadowVarsCleanup
{
};
class ShadowEffects : public ShadowVarsCleanup
{
};

TEST_F(ShadowProject, InitSizesThreeSquareTargetsAndRegistersTheDefaultEffect)
{
    BuiltDevice d;
    Projector s(d);
    EXPECT_EQ(s.p->m_strEffect, qfx_singlebyte::XString("shadowproject.fx"));
    // Registering a name again has to give the index it already has; the comparison rests on that,
    // and so do the later ones that call RegisterFX.
    EXPECT_EQ(s.p->get_EffectIndex(), d.device().GetShaderMgr()->RegisterFX("shadowproject.fx"));
    ASSERT_NE(s.p->get_LightCamera(), nullptr);
    for (int c = 0; c < 3; ++c)
    {
        k3d::_RenderTexture* t = s.p->get_Target(c);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_Viewport.Width, 256u);
        EXPECT_EQ(t->m_Viewport.Height, 256u);
        EXPECT_EQ(t->m_d3dpp.BackBufferFormat, D3DFMT_A8R8G8B8);
        ASSERT_NE(t->get_DSBuffer(), nullptr);
        // The depth buffer takes its format from the device's own options, not from the colour
        // format passed to Init.
        EXPECT_EQ(t->get_DSBuffer()->GetDesc().Format, d.device().m_Opt.m_d3dpp.AutoDepthStencilFormat);
    }
    REF<k3d::_ShadowProject> own(new k3d::_ShadowProject(&d.device()));
    EXPECT_EQ(own->Init(128, D3DFMT_R32F, "shadowprojectmapping.fx"), 1);
    EXPECT_EQ(own->get_EffectIndex(), d.device().GetShaderMgr()->RegisterFX("shadowprojectmapping.fx"));
    // The object has already been set up once with success, so the 0 comes from the texture
    // creation that the injected fault makes fail and not from the arguments.
    D3D9NullInjectFault(D3D9_NULL_FAULT_CREATE_TEXTURE, 1);
    EXPECT_EQ(own->Init(128, D3DFMT_R32F, nullptr), 0) << "a target that cannot be made";
}

TEST_F(ShadowProject, ACascadeAboveTwoMakesEveryOperationAnswerZero)
{
    BuiltDevice d;
    Projector s(d);
    const K3Matrix4 world = K3Matrix4::IDENTITY;
    // The outputs start with values the class would not write. If a refused call touched them, the
    // comparisons after the loop would show it.
    uint32_t index = 77;
    const char* technique = "unset";
    const char* depth = "unset";
    // The valid cascades are 0 to 2, so 3 is the first one too high and -1 the first one too low.
    // The negative case matters because a check of the upper bound alone would let it through to
    // index the targets.
    for (int cascade : {3, -1})
    {
        EXPECT_EQ(s.p->UpdatePointLight(Cube(1), world, K3Vector3(0, 10, -10), cascade), 0);
        EXPECT_EQ(s.p->UpdateDirectLight(Cube(1), world, K3Vector3(0, -1, 1), cascade), 0);
        EXPECT_EQ(s.p->TestSample(&d.device(), cascade), 0);
        EXPECT_EQ(s.p->EndTest(&d.device(), cascade), 0);
        EXPECT_EQ(s.p->BeginSample(&d.device(), index, technique, &depth, cascade), 0);
        EXPECT_EQ(s.p->EndSample(&d.device(), cascade), 0);
        EXPECT_EQ(s.p->BeginShadow(index, technique, cascade), 0);
    }
    EXPECT_EQ(index, 77u);
    EXPECT_STREQ(technique, "unset");
    EXPECT_STREQ(depth, "unset");
    // The log is not cleared beforehand, so building the device and running Init must leave it
    // empty too. If either came to log calls, this test would need a ClearLog before the loop.
    EXPECT_TRUE(d.log().empty()) << "nothing reached the device";
}

TEST_F(ShadowProject, DegenerateBoxesAndLightsLeaveCameraAndProjectionAlone)
{
    BuiltDevice d;
    Projector s(d);
    const K3Matrix4 world = K3Matrix4::IDENTITY;
    k3d::_Camera& camera = *s.p->get_LightCamera();
    k3d::_EyeProjInfo& eye = *s.p->get_Target(0)->get_EyeProject();
    // The matrices are copied by value, while camera and eye are references to the live objects.
    // The comparison at the end is thus between the state before and after the four refused
    // updates.
    const K3Matrix4 view = camera.m_matView, projection = eye.m_matProj;
    const K3RadiusBox3 empty = Box({0, 0, 0}, {0, 0, 0}, 0);
    EXPECT_EQ(s.p->UpdatePointLight(empty, world, K3Vector3(0, 10, 0), 0), 0);
    EXPECT_EQ(s.p->UpdateDirectLight(empty, world, K3Vector3(0, -1, 0), 0), 0);
    // The light is 0.00005 from the centre, which is not exactly zero. The update has to treat so
    // short a vector as having no direction, since normalising it would give a meaningless camera.
    // The direct light below gets the same length as its direction.
    EXPECT_EQ(s.p->UpdatePointLight(Cube(1), world, K3Vector3(0, 0.00005f, 0), 0), 0)
        << "light at the centre";
    EXPECT_EQ(s.p->UpdateDirectLight(Cube(1), world, K3Vector3(0, 0.00005f, 0), 0), 0) << "no direction";
    // A bytewise comparison, so even a matrix rebuilt with slightly different rounding counts as a
    // change.
    EXPECT_EQ(std::memcmp(&camera.m_matView, &view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&eye.m_matProj, &projection, sizeof projection), 0);
}

// Checks both ends of the field-of-view range for the point light. The passed radius places the
// camera and the corners decide the angle, so changing one against the other drives the fit to
// either end.
TEST_F(ShadowProject, ThePointLightFitEndsNearQuarterPiForATinyBoxAndNearHalfPiForOneThatNeverFits)
{
    BuiltDevice d;
    Projector s(d);
    const K3Matrix4 world = K3Matrix4::IDENTITY;
    k3d::_EyeProjInfo& eye = *s.p->get_Target(1)->get_EyeProject();
    // The camera stands 1.42 radii from the centre: corners well inside
    // the radius fit at once, corners far outside it never do.
    ASSERT_EQ(s.p->UpdatePointLight(Box({-0.01f, -0.01f, -0.01f}, {0.01f, 0.01f, 0.01f}, 1), world,
                                    K3Vector3(3, 5, -4), 1),
              1);
    // The corners are about 0.017 from the centre and the camera 1.42 away, so a far smaller angle
    // would hold them. The fit still stays just above a quarter pi, its lower end, and the strict
    // comparison below shows that the end itself is not reached.
    EXPECT_NEAR(eye.m_fFov, 0.785398f, 0.036f);
    EXPECT_GT(eye.m_fFov, 0.785398f);
    // With corners about 17.3 from the centre and the camera 1.42 away, the camera stands inside
    // the box and no angle can take it in. The update still answers 1, with an angle just below
    // half pi.
    ASSERT_EQ(s.p->UpdatePointLight(Box({-10, -10, -10}, {10, 10, 10}, 1), world, K3Vector3(3, 5, -4), 1), 1);
    EXPECT_NEAR(eye.m_fFov, 1.5708f, 0.036f);
    EXPECT_LT(eye.m_fFov, 1.5708f);
    EXPECT_EQ(eye.m_nWidth, 256u);
    EXPECT_EQ(eye.m_nHeight, 256u);

    // The camera looks from the light through the box's centre, placed by
    // the world matrix.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 5, 0, 0);
    ASSERT_EQ(s.p->UpdatePointLight(Cube(1), K3Matrix4(moved), K3Vector3(5, 10, 0), 1), 1);
    const k3d::_Camera& camera = *s.p->get_LightCamera();
    EXPECT_NEAR(camera.m_vFront.y, -1.0f, 1e-5f);
    EXPECT_NEAR(camera.m_vEye.x, 5.0f, 1e-4f);
    // The light is 10 above the centre but the eye ends at 1.42 times 1.732, about 2.46. The
    // light's position gives only the direction; the distance comes from the radius.
    EXPECT_NEAR(camera.m_vEye.y, 1.42f * std::sqrt(3.0f), 1e-4f);
}

TEST_F(ShadowProject, NearAndFarFollowTheRadiusAndStopNearAThousand)
{
    BuiltDevice d;
    Projector s(d);
    const K3Matrix4 world = K3Matrix4::IDENTITY;
    struct Case
    {
        float r;
        bool point;
        float zNear, zFar;
    };
    // In these rows the near plane is 0.3 radii for the point light and 9 radii for the direct
    // light. The far plane is 30 radii until that passes 1000: radius 33.3 gives 999, radius 40
    // gives 1000 and not 1200. For large boxes it grows again, to 1250 (5 radii) at radius 250 and
    // 1300 (13 radii) at radius 100. Radius 76.9 sits just before that point, as 13 radii are
    // 999.7.
    const Case cases[] = {
        {10, true, 3, 300},           {33.3f, true, 9.99f, 999}, {40, true, 12, 1000},
        {250, true, 75, 1250},        {10, false, 90, 300},      {40, false, 360, 1000},
        {76.9f, false, 692.1f, 1000}, {100, false, 900, 1300},
    };
    k3d::_EyeProjInfo& eye = *s.p->get_Target(2)->get_EyeProject();
    for (const Case& c : cases)
    {
        // Half an edge is half the radius, so the corners lie at about 0.87 radii, inside the
        // sphere. The box keeps this shape in every row and only its scale changes.
        const K3RadiusBox3 box = Box({-c.r / 2, -c.r / 2, -c.r / 2}, {c.r / 2, c.r / 2, c.r / 2}, c.r);
        const int fitted = c.point ? s.p->UpdatePointLight(box, world, K3Vector3(1, 3 * c.r, 2), 2)
                                   : s.p->UpdateDirectLight(box, world, K3Vector3(0.2f, -1, 0.3f), 2);
        ASSERT_EQ(fitted, 1) << c.r;
        // The tolerance is a ten-thousandth of the expected value, because the planes range from 3
        // to 1300 and one fixed tolerance would not suit both.
        EXPECT_NEAR(eye.m_fNear, c.zNear, c.zNear * 1e-4f) << c.r << (c.point ? " point" : " direct");
        EXPECT_NEAR(eye.m_fFar, c.zFar, c.zFar * 1e-4f) << c.r << (c.point ? " point" : " direct");
    }
}

TEST_F(ShadowProject, ALightStraightAboveGivesAValidCameraAndTheOrthogonalFitEndsWithinAHundredthOfTheRadius)
{
    BuiltDevice d;
    Projector s(d);
    const K3Matrix4 world = K3Matrix4::IDENTITY;
    // 4 wide on x, 2 on y and z: seen from above the square volume needs a
    // side of 4.
    const K3RadiusBox3 box = Box({-2, -1, -1}, {2, 1, 1}, std::sqrt(6.0f));
    // The light direction is parallel to the y axis. A camera that took y as its up vector would
    // get a zero cross product and a broken view matrix, which the finite check and the length of
    // the up vector would catch.
    ASSERT_EQ(s.p->UpdateDirectLight(box, world, K3Vector3(0, -1, 0), 0), 1);
    const k3d::_Camera& camera = *s.p->get_LightCamera();
    EXPECT_TRUE(Finite(camera.m_matView));
    EXPECT_GT(D3DXVec3Length(&camera.m_vUp), 0.5f);
    EXPECT_NEAR(camera.m_vFront.y, -1.0f, 1e-5f);
    // The direct light has no position, so the eye is set back 10 radii against the direction:
    // about 24.5 above the centre for this box.
    EXPECT_NEAR(camera.m_vEye.y, 10 * box.radius, 1e-3f);
    const K3Matrix4& m = s.p->get_Target(0)->get_EyeProject()->m_matProj;
    // An orthogonal projection holds 2 divided by the width in _11 and 2 divided by the height in
    // _22, so the division gives the side of the volume back. The allowed error is a hundredth of
    // the radius, about 0.024 on a side of 4.
    EXPECT_NEAR(2.0f / m._11, 4.0f, 0.01f * box.radius + 1e-4f);
    EXPECT_NEAR(2.0f / m._22, 4.0f, 0.01f * box.radius + 1e-4f);

    // The point light above the centre: before, the chosen axis was the
    // direction itself and the up vector zero.
    ASSERT_EQ(s.p->UpdatePointLight(Cube(1), world, K3Vector3(0, 10, 0), 0), 1);
    // The camera reference was taken before this second update, which moves the same object, so
    // the checks see the point light's camera.
    EXPECT_TRUE(Finite(camera.m_matView));
    EXPECT_GT(D3DXVec3Length(&camera.m_vUp), 0.5f);
    EXPECT_NEAR(std::fabs(D3DXVec3Dot(&camera.m_vUp, &camera.m_vFront)), 0.0f, 1e-5f);
}

TEST_F(ShadowProject, SamplingBindsTheTargetWithTheLightCameraAndAnswersTheTechniques)
{
    BuiltDevice d;
    Projector s(d);
    REF<k3d::_Camera> eye = k3d::_HlpCreateCamera(&d.device());
    // A camera is set before sampling so that EndSample has something to put back; the checks
    // below compare against it.
    d.device().set_Camera(eye);
    ASSERT_EQ(s.p->UpdateDirectLight(Cube(1), K3Matrix4::IDENTITY, K3Vector3(1, -1, 0), 0), 1);
    // Drops what was logged so far, so that a clear found below belongs to BeginSample.
    d.ClearLog();

    uint32_t index = 77;
    const char* technique = nullptr;
    // The depth technique is optional. A null pointer for it is accepted and the other two outputs
    // are still filled.
    ASSERT_EQ(s.p->BeginSample(&d.device(), index, technique, nullptr, 0), 1);
    EXPECT_EQ(index, s.p->get_EffectIndex());
    EXPECT_STREQ(technique, "techBlack");
    EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), s.p->get_LightCamera());
    EXPECT_EQ(d.device().GetRenderTarget(0), s.p->get_Target(0)->get_RenderTarget());
    EXPECT_EQ(d.device().GetStateMachine()->get_EyeProject(), s.p->get_Target(0)->get_EyeProject());
    bool cleared = false;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_CLEAR)
        {
            cleared = true;
            // The stencil bit goes when the depth format has none.
            EXPECT_EQ(c.flags, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL) &
                                   s.p->get_Target(0)->m_dwClearMask);
            EXPECT_EQ(c.colour, 0x00FFFFFFu);
            EXPECT_EQ(c.z, 1.0f);
        }
    EXPECT_TRUE(cleared);
    EXPECT_EQ(s.p->EndSample(&d.device(), 0), 1);
    EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), eye.get());
    // The saved camera is let go once it is back on the device. A pointer left here would be a
    // stale one at the next pass.
    EXPECT_EQ(s.p->m_pSavedCamera, nullptr);

    const char* depth = nullptr;
    // Cascade 1 was not fitted in this test, yet sampling it succeeds: BeginSample does not demand
    // an earlier update of the same cascade. The light camera is shared by the three cascades and
    // still stands where the fit for cascade 0 put it.
    ASSERT_EQ(s.p->BeginSample(&d.device(), index, technique, &depth, 1), 1);
    EXPECT_STREQ(depth, "techDepth");
    s.p->EndSample(&d.device(), 1);
    // The flag is read at each BeginSample, so it can be switched between passes without another
    // Init.
    s.p->m_bAtiDepth = 1;
    ASSERT_EQ(s.p->BeginSample(&d.device(), index, technique, &depth, 1), 1);
    EXPECT_STREQ(depth, "techDepth_ATI");
    s.p->EndSample(&d.device(), 1);

    // The test pass: projection and camera, no target.
    k3d::_Surface* target = d.device().GetRenderTarget(0);
    ASSERT_EQ(s.p->TestSample(&d.device(), 2), 1);
    EXPECT_EQ(d.device().GetRenderTarget(0), target);
    EXPECT_EQ(d.device().GetStateMachine()->get_EyeProject(), s.p->get_Target(2)->get_EyeProject());
    EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), s.p->get_LightCamera());
    EXPECT_EQ(s.p->EndTest(&d.device(), 2), 1);
    EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), eye.get());
    // Takes the camera off the device while both exist. Locals are destroyed in reverse order, so
    // eye, declared after the device, would otherwise end first.
    d.device().set_Camera(nullptr);
}

TEST_F(ShadowProject, TheShadowPassPublishesTheLightMatrixParametersAndSampler15)
{
    BuiltDevice d;
    Projector s(d);
    ASSERT_EQ(s.p->UpdateDirectLight(Cube(2), K3Matrix4::IDENTITY, K3Vector3(0.5f, -1, 0.25f), 1), 1);
    d.ClearLog();
    uint32_t index = 77;
    const char* technique = nullptr;
    ASSERT_EQ(s.p->BeginShadow(index, technique, 1), 1);
    EXPECT_EQ(index, s.p->get_EffectIndex());
    EXPECT_STREQ(technique, "techShadow_Low");

    const K3Matrix4& v = s.p->get_LightCamera()->m_matView;
    const K3Matrix4& p = s.p->get_Target(1)->get_EyeProject()->m_matProj;
    // Turns clip space into texture coordinates for row vectors: x from -1..1 to 0..1, and y the
    // same but flipped, because v runs downwards. The clip point (-1, 1) becomes (0, 0) and (1,
    // -1) becomes (1, 1). Depth passes through unchanged.
    const float t[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f, 0.5f, 0, 1}};
    float vp[4][4] = {}, want[4][4] = {};
    // The product is view, then projection, then texture matrix, worked out by hand so that the
    // test does not lean on the matrix code it checks. The sums need the arrays to start at zero.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                vp[i][j] += v.m[i][k] * p.m[k][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                want[i][j] += vp[i][k] * t[k][j];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(d.device().m_matLight.m[i][j], want[i][j], 1e-4f) << i << "," << j;
    EXPECT_EQ(d.device().m_ShadowParams[0], D3DXVECTOR4(-100, 0.005f, 200, 0));
    EXPECT_EQ(d.device().m_ShadowParams[1], D3DXVECTOR4(0.8f, 0.8f, 0.8f, 0));

    bool bound = false;
    // The flag is overwritten at each call on stage 15, so the last binding in the log decides. An
    // earlier right texture followed by a wrong one fails.
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TEXTURE && c.stage == 15)
            bound = c.texture == D3DTextureOf(s.p->get_Target(1));
    EXPECT_TRUE(bound);
    EXPECT_EQ(d.device().get_Texture(15), s.p->get_Target(1)->get_Texture());
    s.p->EndShadow();
    EXPECT_EQ(d.device().get_Texture(15), nullptr);

    // The device's smoothing setting picks between the two shadow techniques when BeginShadow
    // runs, so no new Init is needed after a change.
    d.device().m_dwShadowSmooth = 1;
    ASSERT_EQ(s.p->BeginShadow(index, technique, 1), 1);
    EXPECT_STREQ(technique, "techShadow_High");
    s.p->EndShadow();
    d.device().m_dwShadowSmooth = 0;
}

TEST_F(ShadowProject, ResourceCallsReachTheThreeTargets)
{
    BuiltDevice d;
    Projector s(d);
    // Invalidating has to release the surfaces while the target objects themselves stay, since the
    // same three targets are asked for their surfaces again after the restore.
    EXPECT_EQ(s.p->InvalidateObjects(), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(s.p->get_Target(c)->get_RenderTarget()->GetD3DSurface(), nullptr);
    EXPECT_EQ(s.p->RestoreObjects(), 1);
    for (int c = 0; c < 3; ++c)
        EXPECT_NE(s.p->get_Target(c)->get_RenderTarget()->GetD3DSurface(), nullptr);
    // The restore after the delete has to succeed as well, so DeleteObjects must leave enough
    // behind to build the targets again. FinalCleanup is the step that ends this, by taking the
    // object off its device.
    EXPECT_EQ(s.p->DeleteObjects(), 1);
    EXPECT_EQ(s.p->RestoreObjects(), 1);
    EXPECT_EQ(s.p->FinalCleanup(), 1);
    EXPECT_EQ(s.p->GetDevice(), nullptr) << "left the chain";
}

// ---- shadow maps and depth blur ----

namespace
{
// Light 0 for the shadow maps. The outer cone is 1.5 times the inner one, so a Theta of zero also
// makes Phi zero, which is the flat cone the depth pass refuses. The direction is not of unit
// length, so the code under test has to cope with that.
D3DLIGHT9 SpotLight(float theta, float range)
{
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_SPOT;
    l.Position = {0, 50, -50};
    l.Direction = {0, -1, 1};
    l.Theta = theta;
    l.Phi = theta * 1.5f;
    l.Range = range;
    return l;
}

// Copies the matching calls in log order. The copies stay valid after a later ClearLog, which a
// reference into the log would not.
std::vector<D3D9NullCall> CallsOf(BuiltDevice& d, D3D9_NULL_CALL kind)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == kind)
            out.push_back(c);
    return out;
}
} // namespace

TEST_F(ShadowMapping, TheDepthPassIsSquareFromTheFirstLightAndClearsTheColourOnlyWhenAsked)
{
    BuiltDevice d;
    REF<k3d::_ShadowMapping> map(new k3d::_ShadowMapping(&d.device()));
    ASSERT_EQ(map->Init(256, 128, nullptr), 1);
    EXPECT_EQ(map->m_strEffect, qfx_singlebyte::XString("ShadowMap2.fx"));
    EXPECT_EQ(map->get_DepthTarget()->m_d3dpp.BackBufferFormat, D3DFMT_R32F);
    EXPECT_NE(map->get_ColourTarget(), nullptr);
    EXPECT_EQ(map->get_SizeVar()->m_vSize, D3DXVECTOR4(256, 128, 0, 0));
    d.device().set_Light(0, SpotLight(0.5f, 500));
    REF<k3d::_Camera> eye = k3d::_HlpCreateCamera(&d.device());
    d.device().set_Camera(eye);

    for (int clearTarget : {0, 1})
    {
        d.ClearLog();
        uint32_t index = 77, technique = 77;
        ASSERT_EQ(map->BeginDepth(&d.device(), index, technique, clearTarget), 1);
        EXPECT_EQ(index, map->get_EffectIndex());
        // These classes name a technique by its index, where the projector gives a string. Index 0
        // is the depth technique and 1 the shadow technique, so the order of techniques inside the
        // effect files matters.
        EXPECT_EQ(technique, 0u);
        const k3d::_EyeProjInfo& p = *map->get_DepthTarget()->get_EyeProject();
        // The field of view is twice Theta, 2 times 0.5, and does not follow the wider Phi of
        // 0.75. The far plane below is the light's range, while the near plane is 20.
        EXPECT_FLOAT_EQ(p.m_fFov, 1.0f);
        EXPECT_EQ(p.m_nWidth, 256u);
        EXPECT_EQ(p.m_nHeight, 256u) << "square, whatever the height";
        EXPECT_FLOAT_EQ(p.m_fAspect, 1.0f);
        EXPECT_FLOAT_EQ(p.m_fNear, 20.0f);
        EXPECT_FLOAT_EQ(p.m_fFar, 500.0f);
        EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), map->get_LightCamera());
        EXPECT_NEAR(map->get_LightCamera()->m_vEye.y, 50.0f, 1e-5f);
        // The table has one entry per name for the whole process, so starting a pass has to leave
        // the size of this very map under the name; otherwise the shader would read another map's
        // size.
        EXPECT_EQ(k3d::g_MgrEffectAutoVar.FindAutoData("ShadowMapSize"), map->get_SizeVar());
        const auto clears = CallsOf(d, D3D9_CALL_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        const DWORD depthOnly = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
        // The stencil bit is masked out of the comparison because it depends on the depth format.
        // Without clearTarget only the depth bit must remain; with it, the target bit is added.
        // The colour passed is white either way.
        EXPECT_EQ(clears[0].flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER),
                  clearTarget ? DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : (depthOnly & D3DCLEAR_ZBUFFER));
        EXPECT_EQ(clears[0].colour, 0xFFFFFFFFu);
        map->EndDepth(&d.device());
        EXPECT_EQ(d.device().GetStateMachine()->get_Camera(), eye.get());
    }

    // No depth pass for a light whose range does not pass the near plane
    // or whose cone is flat.
    for (const D3DLIGHT9& light : {SpotLight(0.5f, 10), SpotLight(0.5f, 20), SpotLight(0, 500)})
    {
        d.device().set_Light(0, light);
        uint32_t index = 77, technique = 77;
        EXPECT_EQ(map->BeginDepth(&d.device(), index, technique, 1), 0);
        EXPECT_EQ(index, 77u);
    }
    d.device().set_Camera(nullptr);
}

TEST_F(ShadowMapping, TheShadowPassesPublishTheLightMatricesAndOnlyTheOverlayKindDrawsAQuad)
{
    BuiltDevice d;
    d.device().set_Light(0, SpotLight(0.6f, 400));
    REF<k3d::_Camera> eye = k3d::_HlpCreateCamera(&d.device());
    // The eye stands off the axes, so its view matrix and the inverse of it are far from identity.
    // A class that left the inverse out would fail below.
    eye->SetPosLookAtUp({3, 4, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    d.device().set_Camera(eye);

    REF<k3d::_ShadowMapping> plain(new k3d::_ShadowMapping(&d.device()));
    REF<k3d::_ShadowMapping3> overlay(new k3d::_ShadowMapping3(&d.device()));
    REF<k3d::_ShadowMappingD3D> camera(new k3d::_ShadowMappingD3D(&d.device()));
    ASSERT_EQ(plain->Init(128, 128, nullptr), 1);
    ASSERT_EQ(overlay->Init(128, 128, nullptr), 1);
    ASSERT_EQ(camera->Init(128, 128, nullptr), 1);
    EXPECT_EQ(overlay->m_strEffect, qfx_singlebyte::XString("ShadowMap3.fx"));
    EXPECT_EQ(camera->m_strEffect, qfx_singlebyte::XString("ShadowMap_D3D.fx"));
    EXPECT_EQ(overlay->get_ColourTarget()->m_d3dpp.BackBufferFormat, D3DFMT_R5G6B5);

    for (k3d::_ShadowMapping* map : {plain.get(), static_cast<k3d::_ShadowMapping*>(overlay.get()),
                                     static_cast<k3d::_ShadowMapping*>(camera.get())})
    {
        uint32_t index = 0, technique = 0;
        // The depth pass comes first because it sets up the light camera and the projection that
        // BeginShadow publishes.
        ASSERT_EQ(map->BeginDepth(&d.device(), index, technique, 1), 1);
        map->EndDepth(&d.device());
        d.ClearLog();
        ASSERT_EQ(map->BeginShadow(index, technique), 1);
        EXPECT_EQ(technique, 1u);
        EXPECT_EQ(d.device().get_Texture(1), map->get_DepthTarget()->get_Texture());
        const D3DXMATRIX view = map->get_LightCamera()->m_matView;
        const D3DXMATRIX projection = map->get_DepthTarget()->get_EyeProject()->m_matProj;
        EXPECT_EQ(d.device().m_matLightProj, K3Matrix4(projection));
        EXPECT_EQ(d.device().m_matLightViewProj, K3Matrix4(view * projection));
        if (map == camera.get())
        {
            D3DXMATRIX inverse;
            D3DXMatrixInverse(&inverse, nullptr, &eye->m_matView);
            // This kind publishes one matrix that goes from the eye's view space back to world
            // space and on into the light's clip space. The other two publish the plain light
            // view. A tolerance is used because the inverse and the order of the products can
            // round differently.
            const D3DXMATRIX want = inverse * view * projection;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(d.device().m_matLight.m[i][j], want.m[i][j], 1e-4f);
        }
        else
            EXPECT_EQ(d.device().m_matLight, K3Matrix4(view));
        if (map == overlay.get())
        {
            // The overlay kind draws its shadow pass into its own colour target, cleared to opaque
            // black, and lays the result over the scene later with BeginApplyShadow.
            EXPECT_EQ(d.device().GetRenderTarget(0), overlay->get_ColourTarget()->get_RenderTarget());
            const auto clears = CallsOf(d, D3D9_CALL_CLEAR);
            ASSERT_EQ(clears.size(), 1u);
            EXPECT_EQ(clears[0].colour, 0xFF000000u);
        }
        map->EndShadow();
        EXPECT_EQ(d.device().get_Texture(1), nullptr);
    }

    d.ClearLog();
    // The plain kind has nothing to lay over the scene, so it answers 0. EndApplyShadow must still
    // be harmless after that, because it is called here without regard to the answer.
    EXPECT_EQ(plain->BeginApplyShadow(), 0);
    plain->EndApplyShadow();
    EXPECT_TRUE(CallsOf(d, D3D9_CALL_DRAW_UP).empty());
    EXPECT_EQ(overlay->BeginApplyShadow(), 1);
    overlay->EndApplyShadow();
    const auto draws = CallsOf(d, D3D9_CALL_DRAW_UP);
    ASSERT_EQ(draws.size(), 1u) << "one pass";
    EXPECT_EQ(draws[0].primitiveType, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    EXPECT_EQ(d.device().get_Texture(0), nullptr) << "unbound after";
    d.device().set_Camera(nullptr);
}

TEST_F(DepthBlur, InitSharesTheDepthBufferAndEyeAndTheBlurDrawsOneQuadPerPassAtHalfPixelOffsets)
{
    BuiltDevice d(640, 480);
    REF<k3d::_DepthBlur> blur(new k3d::_DepthBlur(&d.device()));
    ASSERT_EQ(blur->Init(320, 240, D3DFMT_A8R8G8B8, nullptr), 1);
    EXPECT_EQ(blur->m_strEffect, qfx_singlebyte::XString("DepthBlur.fx"));
    k3d::_RenderTexture* depth = blur->get_DepthTarget();
    k3d::_RenderTexture* scene = blur->get_SceneTarget();
    EXPECT_EQ(depth->m_d3dpp.BackBufferFormat, D3DFMT_R32F);
    ASSERT_NE(depth->get_DSBuffer(), nullptr);
    // Both comparisons are of pointers: the two targets share one depth buffer and one projection
    // object, so what the depth pass sets up holds for the scene pass too.
    EXPECT_EQ(scene->get_DSBuffer(), depth->get_DSBuffer());
    EXPECT_EQ(scene->get_EyeProject(), depth->get_EyeProject());

    // The depth pass takes the current eye's field of view and planes.
    uint32_t index = 77, technique = 77;
    // The depth pass copies from the device's current projection, so without one it has to refuse.
    EXPECT_EQ(blur->BeginDepth(index, technique, 1), 0) << "no current eye projection";
    REF<k3d::_EyeProjInfo> eye(new k3d::_EyeProjInfo(&d.device()));
    eye->MakePerspective(0.9f, 640, 480, 2, 300);
    d.device().set_EyeProject(eye);
    ASSERT_EQ(blur->BeginDepth(index, technique, 0), 1);
    EXPECT_EQ(technique, 0u);
    EXPECT_FLOAT_EQ(depth->get_EyeProject()->m_fFov, 0.9f);
    EXPECT_FLOAT_EQ(depth->get_EyeProject()->m_fFar, 300.0f);
    // The angle and the planes come from the eye, but the size stays that of the target: 320 and
    // not the eye's 640.
    EXPECT_EQ(depth->get_EyeProject()->m_nWidth, 320u);
    blur->EndDepth();
    d.ClearLog();
    EXPECT_EQ(blur->BeginScene(0xFF102030, 1), 1);
    EXPECT_EQ(d.device().GetRenderTarget(0), scene->get_RenderTarget());
    EXPECT_EQ(d.device().GetStateMachine()->get_DepthStencil(), depth->get_DSBuffer());
    const auto clears = CallsOf(d, D3D9_CALL_CLEAR);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].colour, 0xFF102030u);
    blur->EndScene();

    D3DVIEWPORT9 vp = {10, 20, 300, 200, 0, 1};
    d.device().GetStateMachine()->set_Viewport(vp);
    d.ClearLog();
    ASSERT_EQ(blur->ApplyBlur(), 1);
    const auto draws = CallsOf(d, D3D9_CALL_DRAW_UP);
    k3d::_Shader* shader = d.device().GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE,
                                                                0, blur->get_EffectIndex(), 0);
    ASSERT_NE(shader, nullptr);
    // Begin answers the number of passes, and the blur draws one quad for each. Technique 1 is the
    // blur. The End on the next line closes the Begin made here for the count.
    ASSERT_EQ(draws.size(), size_t(shader->get_Technique(1)->Begin(&d.device())));
    shader->get_Technique(1)->End(&d.device());
    // Each vertex is x, y, z, rhw, u, v. The viewport starts at (10, 20) and measures 300 by 200;
    // Direct3D 9 puts pixel centres at whole numbers, so the edges move by half a pixel: 10 - 0.5
    // = 9.5, 310 - 0.5 = 309.5, 20 - 0.5 = 19.5 and 220 - 0.5 = 219.5. The order is bottom left,
    // top left, bottom right, top right, as the strip needs.
    const float want[4][6] = {{9.5f, 219.5f, 0, 1, 0, 1},
                              {9.5f, 19.5f, 0, 1, 0, 0},
                              {309.5f, 219.5f, 0, 1, 1, 1},
                              {309.5f, 19.5f, 0, 1, 1, 0}};
    for (const D3D9NullCall& c : draws)
    {
        EXPECT_EQ(c.primitiveType, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(c.stride, 24u);
        ASSERT_EQ(c.vertices.size(), sizeof want);
        // An exact comparison works because halves and whole numbers of this size have exact float
        // values. Six floats make the stride of 24 bytes, four vertices 96.
        EXPECT_EQ(std::memcmp(c.vertices.data(), want, sizeof want), 0);
    }
    bool fvf = false;
    for (const D3D9NullCall& c : d.log())
        fvf = fvf || (c.kind == D3D9_CALL_SET_FVF && c.fvf == (D3DFVF_XYZRHW | D3DFVF_TEX1));
    EXPECT_TRUE(fvf);
    EXPECT_EQ(d.device().get_Texture(0), nullptr);
    EXPECT_EQ(d.device().get_Texture(1), nullptr);

    // A missing effect draws nothing.
    REF<k3d::_DepthBlur> missing(new k3d::_DepthBlur(&d.device()));
    // Init does not fail for an effect file that is not there; the lack only shows when the blur
    // is applied.
    ASSERT_EQ(missing->Init(64, 64, D3DFMT_A8R8G8B8, "no-such-blur.fx"), 1);
    d.ClearLog();
    EXPECT_EQ(missing->ApplyBlur(), 0);
    EXPECT_TRUE(CallsOf(d, D3D9_CALL_DRAW_UP).empty());
    d.device().set_EyeProject(nullptr);
}

TEST_F(ShadowEffects, TheShippedFilesLoadAndOfferEveryTechniqueTheClassesName)
{
    BuiltDevice d;
    // The classes register the light variables the files read.
    REF<k3d::_ShadowProject> projector(new k3d::_ShadowProject(&d.device()));
    // Constructing the objects is enough to register the variables; Init is called on neither.
    // Both stay alive until the end of the test, while the effects load.
    REF<k3d::_ShadowMapping> map(new k3d::_ShadowMapping(&d.device()));
    struct File
    {
        const char* name;
        std::vector<const char*> techniques;
    };
    // The order inside each list is part of the test: a technique's place here must equal its
    // index in the file, because the mapping and blur classes pick techniques by number.
    const File files[] = {
        {"shadowproject.fx",
         {"techBlack", "techDepth", "techDepth_ATI", "techShadow_High", "techShadow_Low"}},
        {"shadowprojectmapping.fx",
         {"techBlack", "techDepth", "techDepth_ATI", "techShadow_High", "techShadow_Low"}},
        {"ShadowMap2.fx", {"techDepth", "techShadow"}},
        {"ShadowMap3.fx", {"techDepth", "techShadow", "techOverlay"}},
        {"ShadowMap_D3D.fx", {"techDepth", "techShadow"}},
        {"DepthBlur.fx", {"techDepth", "techBlur"}},
    };
    for (const File& f : files)
    {
        const uint32_t index = d.device().GetShaderMgr()->RegisterFX(f.name);
        k3d::_Shader* shader =
            d.device().GetShaderMgr()->GetServer(k3d::MODEL_TYPE_NORMAL, k3d::MODEL_FLAG_NONE, 0, index, 0);
        ASSERT_NE(shader, nullptr) << f.name;
        // A shader object can exist without a compiled effect, so the two are checked apart. This
        // is the check that fails when a file does not compile.
        ASSERT_NE(shader->m_pEffect, nullptr) << f.name;
        for (size_t i = 0; i < f.techniques.size(); ++i)
        {
            k3d::_Technique* t = shader->get_Technique(f.techniques[i]);
            ASSERT_NE(t, nullptr) << f.name << " " << f.techniques[i];
            EXPECT_EQ(t, shader->get_Technique(i)) << f.name << ": technique " << i << " by index";
            EXPECT_GE(t->Begin(&d.device()), 1u) << f.name << " " << f.techniques[i];
            t->End(&d.device());
        }
    }
}

namespace
{
// The null device's adapters with the render-target use of R32F and A8
// textures as given.
D3D9AdapterDescription WithTargets(bool r32f, bool a8)
{
    D3D9AdapterDescription adapters = D3D9NullDefaultAdapters();
    for (D3D9AdapterInfo& a : adapters.adapters)
    {
        bool hasA8 = false;
        for (D3D9FormatSupport& f : a.formats)
        {
            if (f.format == D3DFMT_R32F && !r32f)
                f.usages &= ~DWORD(D3DUSAGE_RENDERTARGET);
            if (f.format == D3DFMT_A8 && f.type == D3DRTYPE_TEXTURE)
            {
                hasA8 = true;
                f.usages =
                    a8 ? (f.usages | D3DUSAGE_RENDERTARGET) : (f.usages & ~DWORD(D3DUSAGE_RENDERTARGET));
            }
        }
        // Clearing or setting a flag needs an entry to work on. An adapter that lists no A8
        // texture gets one here, or the A8 case would silently test an adapter without it.
        if (a8 && !hasA8)
            a.formats.push_back({D3DRTYPE_TEXTURE, D3DFMT_A8, D3DUSAGE_RENDERTARGET});
    }
    return adapters;
}
} // namespace

TEST_F(ShadowProject, TheTargetFormatIsR32FThenA8ThenA8R8G8B8AsTheAdapterRendersThem)
{
    struct Case
    {
        bool r32f, a8;
        D3DFORMAT format;
        const char* effect;
    };
    // The first two rows show that R32F wins whether or not A8 can be rendered. Only R32F brings
    // an effect of its own; a null effect makes Init fall back to its default file.
    const Case cases[] = {
        {true, true, D3DFMT_R32F, "shadowprojectmapping.fx"},
        {true, false, D3DFMT_R32F, "shadowprojectmapping.fx"},
        {false, true, D3DFMT_A8, nullptr},
        {false, false, D3DFMT_A8R8G8B8, nullptr},
    };
    for (const Case& c : cases)
    {
        const D3D9AdapterDescription adapters = WithTargets(c.r32f, c.a8);
        BuiltDevice d(800, 600, &adapters);
        // The start value is not null, so ChooseFormat has to write the null itself in the last
        // two cases.
        const char* effect = "unset";
        EXPECT_EQ(k3d::_ShadowProject::ChooseFormat(&d.device(), &effect), c.format) << c.r32f << c.a8;
        if (c.effect)
            EXPECT_STREQ(effect, c.effect);
        else
            EXPECT_EQ(effect, nullptr);
        // The chosen format makes three targets with depth buffers.
        REF<k3d::_ShadowProject> shadow(new k3d::_ShadowProject(&d.device()));
        ASSERT_EQ(shadow->Init(128, c.format, effect), 1) << c.format;
        D3DSURFACE_DESC desc{};
        IDirect3DBaseTexture9* t = shadow->get_Target(0)->get_Texture()->HoldD3DTexture();
        ASSERT_NE(t, nullptr);
        // Asks the texture itself for its format, not the parameters of the target, so a silent
        // change of format during creation would show.
        static_cast<IDirect3DTexture9*>(t)->GetLevelDesc(0, &desc);
        t->Release();
        EXPECT_EQ(desc.Format, c.format);
        EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    }
    // Without a device there is nothing to ask, and the answer is the last choice of the chain.
    // The output pointer may be null too.
    EXPECT_EQ(k3d::_ShadowProject::ChooseFormat(nullptr, nullptr), D3DFMT_A8R8G8B8);
}
