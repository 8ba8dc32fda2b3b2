// The free orbit camera: where the eye sits for yaw, pitch and distance
// (absolute and relative to the body's facing), the bounds of its input,
// the gradual reset, the fixed viewpoint, its commands, and the game
// world's camera item it makes under the screen.
#include <cmath>
#include <numbers>

#include "camworld.h"
#include "ccfree.h"
#include "screen.h"

namespace
{
using camtest::CamWorld;
using VViewRig::CCcFree;
constexpr float kPi = std::numbers::pi_v<float>;

// The game world's "CameraMg" as far as the camera sees it: it keeps what
// "SetCamera" handed it.
class TestCameraMg : public Item
{
    LUMO_SCRIPT_CLASS(TestCameraMg, "CameraMg", Item, Item)

public:
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::idOf("SetCamera"))
        {
            // A call without an argument is an error and is not counted, so calls holds only those
            // that brought one.
            if (args.size() < 1)
                return script::CFUN_ERR;
            ++calls;
            // A null argument, or an object that is no camera, leaves got null although the call
            // was counted. That is why the tests check both fields.
            got = args[0] ? dynamic_cast<LM3D_Camera*>(args[0]) : nullptr;
            return script::CFUN_OK;
        }
        return Item::script_callfunc(id, args, extra);
    }
    int calls = 0;
    LM3D_Camera* got = nullptr;
};

class CamFree : public CamWorld
{
protected:
    void SetUp() override
    {
        // SetUp runs for every test, but the class is registered once per process: the static's
        // initialiser runs on the first pass only.
        static const bool registered = []
        {
            script::ScrivoObject::addClass("CameraMg", new TestCameraMg());
            return true;
        }();
        (void)registered;
        CamWorld::SetUp();
        UseCamera();
        hero = Character("hero");
    }
    // Looked up anew on each call, so no test holds a mode across Clear and a new FreeOn. It gives
    // null when the current mode is not a CCcFree.
    CCcFree* Cam() { return dynamic_cast<CCcFree*>(mgr->Mode()); }
    script::CFUNRESULT Input(const char* command, std::initializer_list<double> values = {})
    {
        // The command name goes first and the numbers follow in order: Input("FixVp", {1, 7, 8,
        // 9}) calls ProcessInput("FixVp", 1, 7, 8, 9).
        script::ARGS a(command);
        for (double v : values)
            a.add(v);
        return Call("ProcessInput", a);
    }
    // The eye the camera's formula puts at yaw y, pitch p, distance d.
    D3DXVECTOR3 EyeAt(const D3DXVECTOR3& focus, float y, float p, float d)
    {
        // cos(p) shortens the horizontal part, so the eye stays d from the focus at any pitch. A
        // negative pitch lifts it: p = -0.3 and d = 6 put it 6 * sin(0.3), about 1.77, above the
        // focus.
        return D3DXVECTOR3(focus.x - std::cos(y) * std::cos(p) * d, focus.y - std::sin(p) * d,
                           focus.z - std::sin(y) * std::cos(p) * d);
    }
    Item* hero = nullptr;
};

TEST_F(CamFree, TheEyeSitsAtTheYawPitchAndDistance)
{
    LM3D_Movable* body = BodyOf(hero);
    D3DXMATRIX turned;
    D3DXMatrixRotationY(&turned, 0.7f);
    // The translation sits in the matrix's fourth row, so the body stands at (2, 0, -1).
    turned._41 = 2;
    turned._43 = -1;
    body->set_Matrix(K3Matrix4(turned));
    const float facing = CCcFree::FacingYaw(body);
    // The facing is the body's -z axis. A turn of 0.7 makes that axis (-sin 0.7, 0, -cos 0.7), and
    // atan2(z, x) of it is about -2.27.
    EXPECT_NEAR(facing, std::atan2(-std::cos(0.7f), -std::sin(0.7f)), 1e-6);
    // The body's position raised by the focus height of 1.4.
    const D3DXVECTOR3 focus(2, 1.4f, -1);
    struct Case
    {
        const char* what;
        bool relative;
        float yaw, pitch, dist;
        float expectYaw; // the angle the formula takes
    } cases[] = {
        {"absolute", false, 1.0f, -0.3f, 6, 1.0f},
        {"absolute, looking up", false, -2.5f, 0.1f, 3, -2.5f},
        {"relative: added to the facing", true, 1.0f, -0.3f, 6, CCcFree::WrapOnce(1.0f + facing)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Drops the last case's camera, so each case starts from a new mode and not from the input
        // before it.
        ASSERT_TRUE(Ok("Clear"));
        // The extra 1 asks for the relative yaw. Both branches spell out their type because ?:
        // does not take bare braces.
        ASSERT_TRUE(FreeOn(hero, 1, c.relative ? std::initializer_list<double>{1} : std::initializer_list<double>{}));
        // A relative yaw is an offset from the facing and starts at 0, while an absolute one
        // starts at the facing itself.
        EXPECT_FLOAT_EQ(Cam()->GetYaw(), c.relative ? 0.0f : facing) << "starts facing as the body does";
        Input("SetYaw", {c.yaw});
        Input("SetPitch", {c.pitch});
        Input("SetDist", {c.dist});
        Frame();
        EXPECT_VEC_NEAR(CamPos(), EyeAt(focus, c.expectYaw, c.pitch, c.dist), 1e-4);
        EXPECT_NEAR(camtest::Angle(CamDir(), focus - CamPos()), 0, 1e-3);
    }
}

TEST_F(CamFree, InputStopsAtItsBounds)
{
    ASSERT_TRUE(FreeOn(hero));
    struct Case
    {
        const char* what;
        const char* method;
        double step;
        // Lambdas without a capture convert to plain function pointers, so each row can name the
        // getter that its method changes.
        float (*read)(CCcFree*);
        float expect;
    } cases[] = {
        {"pitch down", "Pitch", -5, [](CCcFree* c) { return c->GetPitch(); }, -0.85f},
        {"pitch up", "Pitch", 5, [](CCcFree* c) { return c->GetPitch(); }, 0.1f},
        {"stretch out", "Stretch", 50, [](CCcFree* c) { return c->GetDist(); }, 10},
        {"stretch in", "Stretch", -50, [](CCcFree* c) { return c->GetDist(); }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The rows share one camera and build on each other. "pitch up" starts at -0.85, where
        // "pitch down" left it, and the steps are large enough to pass the bound in one call.
        ASSERT_TRUE(Ok(c.method, Args({c.step})));
        EXPECT_FLOAT_EQ(c.read(Cam()), c.expect);
        EXPECT_FLOAT_EQ(Cam()->WorkingPitch(), Cam()->GetPitch()) << "the working pitch follows";
    }
    // 0.5 is below the minimum distance of 1, so the call changes nothing.
    Input("SetDistMax", {0.5});
    EXPECT_FLOAT_EQ(Cam()->GetDistMax(), 10) << "not above the minimum distance";
    Input("SetDistMax", {20});
    // The distance is still 1 from the last row. Adding 50 gives 51, which stops at the new
    // maximum of 20.
    ASSERT_TRUE(Ok("Stretch", Args({50})));
    EXPECT_FLOAT_EQ(Cam()->GetDist(), 20);
    Input("SetDistMax", {12});
    EXPECT_FLOAT_EQ(Cam()->GetDist(), 12) << "the distance follows a lower maximum";
    Input("SetYaw", {3.2});
    // A yaw past half a turn is wrapped once: 3.2 becomes about -3.083, and -3.2 becomes its
    // mirror.
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), 3.2f - 2 * kPi);
    Input("SetYaw", {-3.2});
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), -3.2f + 2 * kPi);
    Input("SetYaw", {0});
    ASSERT_TRUE(Ok("Yaw", Args({4})));
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), 4 - 2 * kPi);
    // The expected value is worked out in float and then widened, as the camera keeps its yaw in
    // float. The same sum in double would miss by more than this comparison allows.
    EXPECT_DOUBLE_EQ(Input("GetYaw").value()->to_double(), double(4 - 2 * kPi));
    EXPECT_DOUBLE_EQ(Input("GetDistMax").value()->to_double(), 12);
    EXPECT_DOUBLE_EQ(Input("GetHgtFocus").value()->to_double(), double(1.4f));
    // An unknown command answers NORUN, whereas a known one without its value is an error.
    EXPECT_EQ(Input("Fly").state(), script::CFUNRESULT::NORUN);
    EXPECT_TRUE(Input("SetYaw").isError()) << "without its value";
}

TEST_F(CamFree, AGradualResetTurnsAtMostPointThreeAFrame)
{
    ASSERT_TRUE(FreeOn(hero));
    const float facing = CCcFree::FacingYaw(BodyOf(hero));
    // Starts 2 rad off the facing, so that six steps of 0.3 leave 0.2 for the seventh, which must
    // land without overshooting.
    Input("SetYaw", {double(CCcFree::WrapOnce(facing + 2))});
    Input("Reset", {1});
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), CCcFree::WrapOnce(facing + 2)) << "nothing before the frame";
    for (int i = 1; i <= 6; ++i)
    {
        Frame();
        EXPECT_NEAR(CCcFree::WrapOnce(Cam()->GetYaw() - facing), 2 - 0.3f * float(i), 1e-5) << i;
    }
    Frame();
    EXPECT_NEAR(Cam()->GetYaw(), facing, 1e-6) << "lands on the seventh";
    Frame();
    // Once the target is reached and one more frame has passed, no turn is left pending.
    EXPECT_EQ(Cam()->PendingYaw(), CCcFree::kNoPending);
    Input("SetYaw", {1});
    Input("Reset", {0});
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), facing) << "0 jumps";
}

TEST_F(CamFree, AFixedViewpointIgnoresTheInputThatMovesIt)
{
    ASSERT_TRUE(FreeOn(hero));
    Frame();
    const D3DXVECTOR3 where = CamPos();
    // Without a position, FixVp holds the eye where it is now.
    Input("FixVp", {1});
    EXPECT_TRUE(Cam()->Fixed());
    const float yaw = Cam()->GetYaw(), pitch = Cam()->GetPitch(), dist = Cam()->GetDist();
    ASSERT_TRUE(Ok("Yaw", Args({1})));
    ASSERT_TRUE(Ok("Pitch", Args({-0.3})));
    ASSERT_TRUE(Ok("Stretch", Args({2})));
    Input("SetYaw", {2});
    Input("SetPitch", {-0.5});
    Input("SetDist", {8});
    Input("Reset", {0});
    // Pitch is also a command of ProcessInput, and that way in is closed as well.
    Input("Pitch", {-0.2});
    EXPECT_FLOAT_EQ(Cam()->GetYaw(), yaw);
    EXPECT_FLOAT_EQ(Cam()->GetPitch(), pitch);
    EXPECT_FLOAT_EQ(Cam()->GetDist(), dist);
    // The focus height and the maximum distance are still accepted while fixed, as neither moves
    // the eye.
    Input("SetHgtFocus", {2.5});
    Input("SetDistMax", {30});
    EXPECT_FLOAT_EQ(Cam()->GetHgtFocus(), 2.5f);
    EXPECT_FLOAT_EQ(Cam()->GetDistMax(), 30);
    // The body walks off: the eye stays where the camera was and looks at it.
    BodyOf(hero)->set_Pos(K3Vector3(3, 0, 0));
    Frame();
    EXPECT_VEC_NEAR(CamPos(), where, 1e-5);
    // The target is the body's new place raised by the new focus height of 2.5.
    EXPECT_NEAR(camtest::Angle(CamDir(), D3DXVECTOR3(3, 2.5f, 0) - where), 0, 1e-4);
    // Three further numbers give the fixed eye a new place, even while it is already fixed.
    Input("FixVp", {1, 7, 8, 9});
    Frame();
    EXPECT_VEC_NEAR(CamPos(), D3DXVECTOR3(7, 8, 9), 1e-5);
    Input("FixVp", {0});
    Input("SetDist", {8});
    EXPECT_FLOAT_EQ(Cam()->GetDist(), 8) << "released";
}

TEST_F(CamFree, TheLimitStepsAreKeptOverThePitchSpeed)
{
    script::ARGS a(0L);
    a.add(static_cast<script::ScriptObject*>(hero));
    // The second number, 2, is the pitch speed that the steps below are divided by.
    for (double v : {1.0, 2.0, 1.0, 1.0})
        a.add(v);
    ASSERT_TRUE(Ok("SetMode", a));
    // The steps are 0.015, 0.06 and 0.0075 at speed 1. Halved here, they come out the same once
    // AdjustPitch multiplies by the speed.
    EXPECT_FLOAT_EQ(Cam()->m_fEscapeStep, 0.0075f);
    EXPECT_FLOAT_EQ(Cam()->m_fEscapeProbe, 0.03f);
    EXPECT_FLOAT_EQ(Cam()->m_fReturnStep, 0.00375f);
    Cam()->AdjustPitch(Cam()->m_fEscapeStep);
    EXPECT_NEAR(Cam()->WorkingPitch(), -0.1f + 0.015f, 1e-6) << "multiplied back";
    // The way back from -0.085 to -0.1 is -0.015, or -0.0075 before the speed. The return step
    // caps it at -0.00375.
    EXPECT_NEAR(Cam()->PitchBack(Cam()->m_fReturnStep), -0.0075f / 2, 1e-6);
    // A pitch the limits moved is not changed by input.
    ASSERT_TRUE(Ok("Pitch", Args({-0.1})));
    // The input of -0.1 counts double at speed 2 and takes the user's pitch from -0.1 to -0.3. The
    // working pitch stays where the limit step left it.
    EXPECT_NEAR(Cam()->GetPitch(), -0.3f, 1e-6);
    EXPECT_NEAR(Cam()->WorkingPitch(), -0.085f, 1e-6);
}

TEST_F(CamFree, ItMakesTheGameWorldsCameraItemUnderTheScreen)
{
    ASSERT_TRUE(FreeOn(hero));
    // The cast succeeds only if the item was made from the class registered in SetUp.
    auto* item = dynamic_cast<TestCameraMg*>(Cam()->CameraItem());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->getParent(), static_cast<Item*>(Screen::screen));
    EXPECT_STREQ(item->getName(), "MyCamera");
    EXPECT_EQ(Screen::screen->getVar("mycamera").get(), static_cast<script::ScriptObject*>(item));
    EXPECT_EQ(item->calls, 1);
    EXPECT_EQ(item->got, camera);
    // Holds a reference across Clear, so that the item can still be asked whether it was
    // destroyed.
    script::VREFT<TestCameraMg> kept(item);
    ASSERT_TRUE(Ok("Clear"));
    EXPECT_TRUE(kept->isDestroyed()) << "deleted with the camera";
    // Without the screen there is none.
    Screen* screen = Screen::screen;
    Screen::screen = nullptr;
    EXPECT_TRUE(FreeOn(hero));
    EXPECT_EQ(Cam()->CameraItem(), nullptr);
    ASSERT_TRUE(Ok("Clear"));
    // The screen is a global that other tests use too, so it is put back after the camera made
    // without it is gone.
    Screen::screen = screen;
}
} // namespace
