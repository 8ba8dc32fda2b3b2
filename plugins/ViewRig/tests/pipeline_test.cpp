// The frame pipeline on the fake clock: smoothing by the fraction of the
// smoothing time a frame takes (the fly camera without targets gives the
// target pose), the thresholds under which the target is used as it is,
// the focus kept after smoothing, a target straight behind, the zoom, and
// poses that must never reach the camera.
#include <cmath>
#include <limits>
#include <numbers>

#include "camworld.h"
#include "ccfly.h"
#include "lm3dconvert.h"

namespace
{
using camtest::Angle;
using camtest::CamWorld;
using camtest::Dist;
constexpr float kPi = std::numbers::pi_v<float>;

// A mode that answers the pose it is given.
class PoseMode : public VViewRig::CCcBase
{
public:
    using CCcBase::CCcBase;
    // Needed only to make the class complete; these tests drive the mode through RunFrame and send
    // it no commands.
    script::Ret processCmd(script::MemberArgs&) override { return script::Ret::norun(); }
    bool Compute(float, D3DXVECTOR3& f, D3DXVECTOR3& e, D3DXVECTOR3& u, float& v) override
    {
        f = focus;
        e = eye;
        u = up;
        v = fov;
        // True says that the pose is to be used, so whatever keeps a spoiled pose from the camera
        // must come after Compute.
        return true;
    }
    D3DXVECTOR3 focus{0, 0, 0}, eye{0, 0, -5}, up{0, 1, 0};
    float fov = 1;
};

class CamPipeline : public CamWorld
{
protected:
    void SetUp() override
    {
        // The base set-up has to run first, because UseCamera works on the manager and camera it
        // makes.
        CamWorld::SetUp();
        UseCamera();
    }
    // The fly camera smoothing over ms, placed at once at eye looking at
    // focus.
    VViewRig::CCcFly* Fly(float ms, const D3DXVECTOR3& focus, const D3DXVECTOR3& eye)
    {
        // The order is mode id 4, smoothing time, two zeros where target items could stand, focus,
        // eye. With no items the fly camera takes the two vectors as its pose.
        script::ARGS a(4L);
        a.add(double(ms));
        a.add(0L);
        a.add(0L);
        a.add(new script::Vector3Object(focus.x, focus.y, focus.z));
        a.add(new script::Vector3Object(eye.x, eye.y, eye.z));
        EXPECT_TRUE(Ok("SetMode", a));
        return dynamic_cast<VViewRig::CCcFly*>(mgr->Mode());
    }
    void Target(const D3DXVECTOR3& focus, const D3DXVECTOR3& eye)
    {
        auto* fly = dynamic_cast<VViewRig::CCcFly*>(mgr->Mode());
        ASSERT_NE(fly, nullptr);
        // Sets the pose on the current mode directly. Going through SetMode would place the camera
        // at once and leave nothing to smooth; this way the next Frame does the moving. The
        // smoothing time is passed back unchanged.
        fly->Set(fly->GetSmoothTime(), nullptr, nullptr, focus, eye);
    }
};

// A frame of 20 ms with a smoothing time of 120 covers 20 / 120, a sixth, of what remains at that
// moment, not of the first distance. The eye's x goes 0, 0.5, 0.917, 1.264 towards 3, and the
// angle 60, 50, 41.7 degrees towards 0.
TEST_F(CamPipeline, SmoothingMovesAndTurnsTheFrameShareOfWhatRemains)
{
    ASSERT_NE(Fly(120, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -5)), nullptr);
    ASSERT_NEAR(Dist(CamPos(), D3DXVECTOR3(0, 0, -5)), 0, 1e-6) << "SetMode places the camera at once";
    // The target: 3 to the side, looking 60 degrees away.
    const D3DXVECTOR3 eye(3, 0, -5);
    const D3DXVECTOR3 dir(std::sin(kPi / 3), 0, std::cos(kPi / 3));
    Target(eye + dir * 4, eye);
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        const D3DXVECTOR3 p = CamPos();
        const float remaining = Angle(CamDir(), dir);
        Frame(20);
        EXPECT_NEAR(Dist(CamPos(), p + (eye - p) / 6), 0, 1e-5) << "a sixth of the remaining way";
        EXPECT_NEAR(Angle(CamDir(), dir), remaining * 5 / 6, 2e-4) << "a sixth of the remaining angle";
        EXPECT_NEAR(CamDir().y, 0, 1e-6) << "turning in the plane of the two directions";
    }
    // 120 / 120 is the whole share, so this frame reaches the target instead of only nearing it.
    Frame(120);
    EXPECT_NEAR(Dist(CamPos(), eye), 0, 1e-6) << "a frame of the smoothing time lands";
    EXPECT_NEAR(Angle(CamDir(), dir), 0, 1e-3);
}

TEST_F(CamPipeline, NearTargetsAreTakenAsTheyAre)
{
    // The rows stand on either side of the two thresholds: the eye between 0.007 and 0.008, the
    // turn between 0.03 and 0.05 degrees. The last two rows cross one each, which shows that
    // position and direction are judged apart.
    struct Case
    {
        const char* what;
        D3DXVECTOR3 eye;
        float turn; // degrees
        bool eyeExact, dirExact;
    } cases[] = {
        {"eye 0.007 away, turn 0.03 degrees", {0.007f, 0, -5}, 0.03f, true, true},
        {"eye 0.008 away", {0.008f, 0, -5}, 0.03f, false, true},
        {"turn 0.05 degrees", {0.007f, 0, -5}, 0.05f, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Fly(120, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -5)), nullptr);
        const float a = c.turn * kPi / 180;
        const D3DXVECTOR3 dir(std::sin(a), 0, std::cos(a));
        Target(c.eye + dir * 5, c.eye);
        const D3DXVECTOR3 p = CamPos();
        Frame(20);
        if (c.eyeExact)
            EXPECT_NEAR(Dist(CamPos(), c.eye), 0, 1e-6);
        else
            EXPECT_NEAR(Dist(CamPos(), p + (c.eye - p) / 6), 0, 1e-6);
        if (c.dirExact)
            EXPECT_NEAR(Angle(CamDir(), dir), 0, 1e-6);
        else
            EXPECT_NEAR(Angle(CamDir(), dir), a * 5 / 6, a * 0.1f);
        ASSERT_TRUE(Ok("Clear"));
    }
}

TEST_F(CamPipeline, TheFocusAfterASmoothedFrameIsOneUnitBeforeTheEye)
{
    ASSERT_NE(Fly(120, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -5)), nullptr);
    Target(D3DXVECTOR3(10, 0, 10), D3DXVECTOR3(2, 0, -5));
    Frame(20);
    VREF focus = Call("GetFocus").value();
    ASSERT_TRUE(focus);
    D3DXVECTOR3 f;
    _FromScriptObject(focus.get(), f);
    // The direction has length 1, so the focus is the smoothed eye plus the smoothed direction,
    // not the focus that was asked for.
    EXPECT_NEAR(Dist(f, CamPos() + CamDir()), 0, 1e-5);
    EXPECT_GT(Dist(f, D3DXVECTOR3(10, 0, 10)), 5);
}

TEST_F(CamPipeline, ATargetStraightBehindSwingsRoundAboutUp)
{
    // Opposite directions span no plane, so their cross product gives no axis and one has to be
    // chosen. The component along that axis must stay 0 during the swing: y for a turn about up, x
    // for a turn about x.
    struct Case
    {
        const char* what;
        D3DXVECTOR3 from, to;
        int flatAxis; // the component a turn about the axis keeps
    } cases[] = {
        {"level: about the world's up", {0, 0, 1}, {0, 0, -1}, 1},
        {"looking straight up: about x", {0, 1, 0}, {0, -1, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_NE(Fly(120, c.from, D3DXVECTOR3(0, 0, 0)), nullptr);
        ASSERT_NEAR(Angle(CamDir(), c.from), 0, 1e-5);
        Target(c.to, D3DXVECTOR3(0, 0, 0));
        Frame(20);
        const D3DXVECTOR3 d = CamDir();
        EXPECT_NEAR(Angle(d, c.from), kPi / 6, 1e-4) << "a sixth of a half turn";
        // Reads x, y or z by index, as the three floats lie one after another.
        EXPECT_NEAR((&d.x)[c.flatAxis], 0, 1e-5);
        Frame(20);
        // 150 degrees remain after the first frame; five sixths of that is 125, which is 25 / 36
        // of a half turn.
        EXPECT_NEAR(Angle(CamDir(), c.to), kPi * 25 / 36, 1e-3) << "then the ordinary turn of what remains";
        ASSERT_TRUE(Ok("Clear"));
    }
}

TEST_F(CamPipeline, ZoomIsClampedOverTheBaseFieldOfView)
{
    ASSERT_NE(Fly(0, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, -5)), nullptr);
    const float base = mgr->Mode()->BaseFov();
    ASSERT_GT(base, 0);
    // The zoom divides the tangent of half the angle, not the angle itself, so a factor of 2
    // doubles the size of the picture. The rows with 20 and 0.1 expect the limits 10 and 0.3.
    auto zoomed = [&](float factor) { return 2 * std::atan(std::tan(base / 2) / factor); };
    struct Case
    {
        double factor;
        float fov;
    } cases[] = {{2, zoomed(2)}, {1, base}, {20, zoomed(10)}, {0.1, zoomed(0.3f)}, {1.000001, base}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.factor);
        ASSERT_TRUE(Ok("SetZoom", Args({c.factor})));
        // Checked before any frame, as SetZoom takes effect at once; the second check shows that a
        // frame does not put the base value back.
        EXPECT_NEAR(eye->get_Fov(), c.fov, 1e-6);
        Frame();
        EXPECT_NEAR(eye->get_Fov(), c.fov, 1e-6) << "the modes keep the current field of view";
    }
}

TEST_F(CamPipeline, APoseThatIsNoNumberNeverReachesTheCamera)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    VViewRig::CLimitMgr limits;
    struct Case
    {
        const char* what;
        // Each function gets both a NaN and an infinity and spoils one part of the pose, so every
        // other part stays usable and cannot be the reason for the refusal.
        void (*spoil)(PoseMode&, float, float);
    } cases[] = {
        {"focus", [](PoseMode& m, float n, float) { m.focus.x = n; }},
        {"eye", [](PoseMode& m, float, float i) { m.eye.z = i; }},
        {"up", [](PoseMode& m, float n, float) { m.up.y = n; }},
        {"field of view", [](PoseMode& m, float, float i) { m.fov = i; }},
        {"focus on the eye", [](PoseMode& m, float, float) { m.focus = m.eye; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PoseMode mode(nullptr, camera, eye);
        mode.focus = D3DXVECTOR3(1, 2, 3);
        mode.eye = D3DXVECTOR3(1, 2, -3);
        // A good frame first, so that there is a known pose for the camera to keep.
        mode.RunFrame(limits, 20);
        ASSERT_NEAR(Dist(CamPos(), D3DXVECTOR3(1, 2, -3)), 0, 1e-6);
        const float fov = eye->get_Fov();
        // The eye is also moved by 1, so a pose taken over in part would show. This has to come
        // before the spoiling, because the last row copies the moved eye into the focus to leave
        // no direction.
        mode.eye += D3DXVECTOR3(0, 1, 0);
        c.spoil(mode, nan, inf);
        mode.RunFrame(limits, 20);
        EXPECT_NEAR(Dist(CamPos(), D3DXVECTOR3(1, 2, -3)), 0, 1e-6);
        EXPECT_NEAR(Angle(CamDir(), D3DXVECTOR3(0, 0, 1)), 0, 1e-6);
        EXPECT_EQ(eye->get_Fov(), fov);
        // The stored focus must stay that of the last good frame too, or GetFocus would hand out a
        // value the camera never used.
        EXPECT_NEAR(Dist(mode.GetFocus(), D3DXVECTOR3(1, 2, 3)), 0, 1e-6);
    }
}
} // namespace
