// The fly camera with test objects that answer VViewRig::IBindTgt, and
// the pair camera: its heights, its first direction, the side switch at
// the viewport's edges, and the poses it refuses.
#include <cmath>
#include <cstring>

#include "camworld.h"
#include "ccfly.h"
#include "ccpair.h"
#include "viewrig.h"

namespace
{
using camtest::Angle;
using camtest::CamWorld;
using camtest::Dist;

// A bind target: an item with a matrix.
class Target : public Item, public VViewRig::IBindTgt
{
public:
    Target() { D3DXMatrixIdentity(&m); }
    // Only the bind-target id is answered here; other ids go on to Item. The cast matters because
    // IBindTgt is a second base: its pointer differs from the Item pointer, and a raw item address
    // would call through the wrong table.
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == VViewRig::IBindTgt::kId && out)
        {
            *out = static_cast<VViewRig::IBindTgt*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    void getMatrix(float* out16) override { std::memcpy(out16, static_cast<const float*>(m), 64); }
    // 12 bytes are three floats from _41 on: the translation row of a D3DX matrix, which
    // transforms row vectors.
    void getPos(float* out3) override { std::memcpy(out3, &m._41, 12); }
    D3DXMATRIX m;
};

class CamFly : public CamWorld
{
protected:
    void SetUp() override
    {
        CamWorld::SetUp();
        UseCamera();
    }
    // Builds the arguments of SetMode 4 by position: smoothing time, focus target, eye target,
    // focus offset, eye offset. A missing target is passed as the number 0, so the offsets behind
    // it keep their places.
    bool FlyOn(float smooth, script::ScriptObject* focus, script::ScriptObject* eyeAt, const D3DXVECTOR3& focusOffset,
               const D3DXVECTOR3& eyeOffset)
    {
        script::ARGS a(4L);
        a.add(double(smooth));
        if (focus)
            a.add(focus);
        else
            a.add(0L);
        if (eyeAt)
            a.add(eyeAt);
        else
            a.add(0L);
        a.add(new script::Vector3Object(focusOffset.x, focusOffset.y, focusOffset.z));
        a.add(new script::Vector3Object(eyeOffset.x, eyeOffset.y, eyeOffset.z));
        return Ok("SetMode", a);
    }
};

TEST_F(CamFly, WithoutTargetsTheOffsetsAreThePose)
{
    ASSERT_TRUE(FlyOn(0, nullptr, nullptr, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(1, 2, -7)));
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(1, 2, -7), 1e-6);
    // Focus (1, 2, 3) less eye (1, 2, -7) is (0, 0, 10), which normalizes to (0, 0, 1).
    EXPECT_VEC_NEAR(CamDir(), D3DXVECTOR3(0, 0, 1), 1e-6);
    // A camera (no bind target) counts as none.
    ASSERT_TRUE(FlyOn(0, camera, camera, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -2)));
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 0, -2), 1e-6);
    EXPECT_EQ(Call("ProcessInput", script::ARGS("GetYaw")).state(), script::CFUNRESULT::NORUN);
    // Without offsets: the origin for both, a pose with no direction that
    // is not written.
    EXPECT_TRUE(Ok("SetMode", Args({4, 0, 0, 0})));
    // SetMode succeeds all the same; the position still seen is the one the call before it left.
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 0, -2), 1e-6);
}

TEST_F(CamFly, WithoutSmoothingTheCameraRidesTheTargetsExactly)
{
    auto* head = MakeUnder<Target>("head");
    auto* hand = MakeUnder<Target>("hand");
    ASSERT_TRUE(FlyOn(0, head, hand, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1)));
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // D3DXMatrixRotationY overwrites the whole matrix, so the translation has to be set after
        // it.
        D3DXMatrixRotationY(&head->m, 0.5f * float(i));
        head->m._41 = float(i);
        D3DXMatrixTranslation(&hand->m, 2, float(i), -4);
        Frame();
        D3DXVECTOR3 focus, at;
        const D3DXVECTOR3 fo(0, 0, 1), eo(0, 0, -1);
        // The expected points are worked out apart from the camera, as offset times matrix. For i
        // = 2 the eye is (2, 2, -4) + (0, 0, -1) = (2, 2, -5), and the focus is (2 + sin 1, 0, cos
        // 1), about (2.84, 0, 0.54).
        D3DXVec3TransformCoord(&focus, &fo, &head->m);
        D3DXVec3TransformCoord(&at, &eo, &hand->m);
        EXPECT_VEC_NEAR(CamPos(), at, 1e-5);
        EXPECT_NEAR(Angle(CamDir(), focus - at), 0, 1e-3);
    }
}

TEST_F(CamFly, ARefreshKeepsTheCameraAndADeletedTargetLeavesItsOffset)
{
    auto* head = MakeUnder<Target>("head");
    auto* hand = MakeUnder<Target>("hand");
    auto* other = MakeUnder<Target>("other");
    D3DXMatrixTranslation(&other->m, 0, 10, 0);
    // The smoothing time is not zero here, so the checks below can tell a pose placed at once from
    // one approached over frames.
    ASSERT_TRUE(FlyOn(120, head, hand, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1)));
    auto* fly = dynamic_cast<VViewRig::CCcFly*>(mgr->Mode());
    ASSERT_NE(fly, nullptr);
    ASSERT_TRUE(FlyOn(80, head, other, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 0, -1)));
    EXPECT_EQ(mgr->Mode(), fly) << "the same camera object";
    EXPECT_FLOAT_EQ(fly->GetSmoothTime(), 80);
    EXPECT_EQ(fly->EyeBinding().Target(), static_cast<VViewRig::IBindTgt*>(other));
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 10, -1), 1e-5) << "placed at once on the refresh";
    // Smoothing goes on from where the camera stands.
    D3DXMatrixTranslation(&other->m, 0, 16, 0);
    Frame(20);
    // One 20 ms frame at 80 ms covers 20 / 80 of the 6 units, so y goes from 10 to 11.5.
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 10 + 6.0f / 4, -1), 1e-4) << "a quarter of the way at 80 ms";
    // The eye's target deleted while bound: its offset is the point.
    other->del();
    // A frame as long as the smoothing time covers the whole way, so the bare offset is reached in
    // this one step.
    Frame(80);
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(0, 0, -1), 1e-5);
    EXPECT_EQ(fly->EyeBinding().Target(), nullptr);
}

class CamPair : public CamWorld
{
protected:
    void SetUp() override
    {
        CamWorld::SetUp();
        UseCamera();
        hero = Character("hero");
        foe = Character("foe", D3DXVECTOR3(0, 0, 10));
    }
    // The optional numbers are the distance and then the height. The result is null when the
    // current mode is not a pair camera, so callers assert it before use.
    VViewRig::CCcPair* PairOn(std::initializer_list<double> rest = {})
    {
        EXPECT_TRUE(Ok("SetMode", Mode(1, {hero, foe}, rest)));
        return dynamic_cast<VViewRig::CCcPair*>(mgr->Mode());
    }
    // The pixel the camera puts the world point at.
    D3DXVECTOR2 Pixel(const D3DXVECTOR3& p)
    {
        // View comes before projection because D3DXVec3Transform multiplies a row vector from the
        // left.
        D3DXMATRIX m = D3DXMATRIX(camera->get_ViewMatrix()) * D3DXMATRIX(eye->get_ProjMatrix());
        D3DXVECTOR4 c;
        D3DXVec3Transform(&c, &p, &m);
        // After the divide by w, x and y run from -1 to 1. Y is flipped because pixels count
        // downwards: 0 gives row 240, and an x of -0.90625 gives column 30.
        return D3DXVECTOR2((c.x / c.w + 1) * 0.5f * kWidth, (1 - c.y / c.w) * 0.5f * kHeight);
    }
    // A point at depth 5 before the camera at (0, 0, -5) shown at the pixel.
    D3DXVECTOR3 At(float px, float py)
    {
        D3DXVECTOR3 p(0, 0, 0);
        // Each step moves the point 0.01 units per pixel of error. With z fixed the projection is
        // linear, so a step scales the error by 1 - 0.01k, k being the pixels per unit at this
        // depth; it settles while k is below 200. Callers check the result with Pixel.
        for (int i = 0; i < 60; ++i)
        {
            const D3DXVECTOR2 s = Pixel(p);
            p.x += (px - s.x) * 0.01f;
            p.y -= (py - s.y) * 0.01f;
        }
        return p;
    }
    // At counts on this pose, and setting a mode or running a frame may move the camera, so it is
    // restored before a point is searched for.
    void Look() { camera->MakePosDirUp(D3DXVECTOR3(0, 0, -5), D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, 1, 0)); }
    void Stand(Item* who, const D3DXVECTOR3& at) { BodyOf(who)->set_Pos(K3Vector3(at.x, at.y, at.z)); }
    Item* hero = nullptr;
    Item* foe = nullptr;
};

TEST_F(CamPair, HeightsAreClampedAndTheFocusRisesWithTheExcess)
{
    struct Case
    {
        double arg;
        float height, focus;
    } cases[] = {{1, 2, 0}, {3, 3, 1}, {5, 4, 3}};
    // The height is held to 2..4, while the focus takes what the argument has above 2, unclamped
    // at the top: 5 gives height 4 but focus 3, and 1 gives 2 and 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arg);
        VViewRig::CCcPair* pair = PairOn({2.5, c.arg});
        ASSERT_NE(pair, nullptr);
        EXPECT_FLOAT_EQ(pair->Height(), c.height);
        EXPECT_FLOAT_EQ(pair->m_fHgtFocus, c.focus);
        EXPECT_FLOAT_EQ(pair->Distance(), 2.5f);
    }
    VViewRig::CCcPair* pair = PairOn();
    EXPECT_FLOAT_EQ(pair->Height(), 3);
    EXPECT_FLOAT_EQ(pair->Distance(), 3);
    EXPECT_FLOAT_EQ(pair->m_fHgtFocus, 1);
    EXPECT_VEC_NEAR(pair->Direction(), D3DXVECTOR3(0, 0, 1), 1e-6);
    // The eye behind the first body, raised, looking past it at the pair.
    EXPECT_LT(CamPos().z, 0);
    EXPECT_GT(CamPos().y, 0);
    EXPECT_GT(CamDir().z, 0.9f);
}

TEST_F(CamPair, TwoBodiesAtOnePlaceStartAlongMinusXAndADegenerateLineIsRefused)
{
    // The second body has to be moved before the mode is set, since the first direction is taken
    // from the bodies at that time.
    Stand(foe, D3DXVECTOR3(0, 0, 0));
    VViewRig::CCcPair* pair = PairOn();
    ASSERT_NE(pair, nullptr);
    EXPECT_VEC_NEAR(pair->Direction(), D3DXVECTOR3(-1, 0, 0), 0);
    // The focus 16 along the line from the second, the eye 4 back from the
    // first: with the second 20 along +x they meet.
    Stand(foe, D3DXVECTOR3(20, 0, 0));
    D3DXVECTOR3 f, e, u;
    float fov = 0;
    // With the direction still -x, the focus is at x = 20 - 16 = 4 and the eye at x = 0 + 4 = 4.
    // No view direction is left, so Compute returns false and the outputs are not read.
    EXPECT_FALSE(pair->Compute(0, f, e, u, fov));
}

TEST_F(CamPair, TheSecondBodyAtAnEdgeSwingsTheLineToItsSide)
{
    VViewRig::CCcPair* pair = PairOn();
    ASSERT_NE(pair, nullptr);
    struct Case
    {
        const char* what;
        float px, py;
        int side; // +1 positive, -1 negative, 0 no switch
        bool above; // the first body straight below the second
    } cases[] = {
        {"the left edge", 30, 240, 1, false},
        {"the right edge", 610, 240, -1, false},
        {"the middle", 320, 240, 0, false},
        {"low, left of the middle", 200, 470, 1, false},
        {"low, right of the middle", 440, 470, -1, false},
        {"one above the other at the left edge", 30, 200, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Look();
        const D3DXVECTOR3 b = At(c.px, c.py);
        const D3DXVECTOR2 shown = Pixel(b);
        ASSERT_NEAR(shown.x, c.px, 1);
        ASSERT_NEAR(shown.y, c.py, 1);
        Stand(foe, b);
        // In the ordinary cases the first body stands at z = 2 and the second at z = 0, so the
        // line between them always has a horizontal part. Straight below, it has none and there is
        // no side to swing to.
        const D3DXVECTOR3 a = c.above ? b - D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 2);
        Stand(hero, a);
        const D3DXVECTOR3 before(0.6f, 0.3f, 0.8f);
        // A direction the switch either replaces or leaves.
        pair->SetDirection(before);
        pair->SideSwitch();
        const D3DXVECTOR3 s = b - a;
        // Both candidates are horizontal and at right angles to the line. At the left edge s is
        // (x, y, -2) with x negative, so the positive side (-2, 0, -x) points left and forward.
        D3DXVECTOR3 v = c.side > 0 ? D3DXVECTOR3(s.z, 0, -s.x) : D3DXVECTOR3(-s.z, 0, s.x);
        if (c.side == 0)
        {
            EXPECT_VEC_NEAR(pair->Direction(), before, 0);
        }
        else
        {
            // Only the horizontal part is normalized; y is put back as it was, so the expected
            // direction is not of unit length.
            D3DXVec3Normalize(&v, &v);
            EXPECT_VEC_NEAR(pair->Direction(), D3DXVECTOR3(v.x, 0.3f, v.z), 1e-5) << "y kept";
        }
    }
}

TEST_F(CamPair, ADeletedSecondBodyLeavesTheCameraAlone)
{
    ASSERT_NE(PairOn(), nullptr);
    Frame();
    const D3DXVECTOR3 was = CamPos();
    BodyOf(foe)->del();
    // The first body moves and a long frame follows, so a camera that still followed the pair
    // would show it. The foe item itself remains; only its body is gone.
    Stand(hero, D3DXVECTOR3(5, 0, 0));
    Frame(500);
    EXPECT_VEC_NEAR(CamPos(), was, 0);
    EXPECT_FALSE(mgr->Mode()->IsValid());
}
} // namespace
