// The game's input devices and the joystick mouse over the DirectInput
// layer, with input injected through the window layer and joysticks
// attached by the test.
#include <gtest/gtest.h>

#include "dinputtest.h"
#include "inputdevices.h"
#include "joysimmouse.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

namespace
{
// The window procedure is a plain callback with no pointer to the fixture, so the log is a
// function-local static that both it and the tests reach. It outlives a single test, which is why
// SetUp clears it.
std::vector<UINT>& mouseLog()
{
    static std::vector<UINT> log;
    return log;
}

LRESULT recordProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The messages from WM_LBUTTONDOWN to WM_MBUTTONDBLCLK are contiguous: down, up and double
    // click for the left, right and middle button. WM_MOUSEMOVE lies just below the range, so
    // cursor moves leave no entry.
    if (msg >= WM_LBUTTONDOWN && msg <= WM_MBUTTONDBLCLK)
        mouseLog().push_back(msg);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class InputDevices : public testing::Test
{
protected:
    void SetUp() override
    {
        platform_win::UseFakeClock(5000);
        WNDCLASSA wc{};
        wc.lpfnWndProc = recordProc;
        wc.lpszClassName = "inputdev_test";
        // The class is registered again for each test and never unregistered. The result is
        // ignored because a repeated registration under Win32 rules leaves the first one in place,
        // and that one names the same procedure.
        RegisterClassA(&wc);
        m_game = CreateWindowExA(0, "inputdev_test", "game", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                 nullptr, nullptr, nullptr);
        platform_win::InjectActivate(m_game);
        pump();
        // Cleared last, so that whatever creation and activation put through recordProc is not
        // counted as a test's own clicks.
        mouseLog().clear();
    }

    void TearDown() override
    {
        // Attached joysticks are state of the DirectInput layer, not of the fixture. One left
        // behind would break the test that expects Init to fail with none attached.
        platform_dinput::ResetJoysticks();
        DestroyWindow(m_game);
        pump();
        platform_win::UseRealClock();
    }

    static void pump()
    {
        MSG m;
        // A null window takes messages for all windows of this thread, and PeekMessageA returns at
        // once on an empty queue, so the loop ends instead of waiting.
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    HWND m_game = nullptr;
};

TEST_F(InputDevices, KeyboardReportsTheFirstKeyDown)
{
    KeyboardDevice* kb = GetKeyboardDevice();
    EXPECT_EQ(kb, GetKeyboardDevice());
    ASSERT_TRUE(kb->Init(m_game));
    EXPECT_EQ(kb->FirstPressedKey(), -1);
    platform_win::InjectKey(VK_DELETE, true);
    platform_win::InjectKey('A', true);
    // Delete went down first, yet A is reported: the search goes by the lowest key code (DIK_A is
    // 30, DIK_DELETE 211), not by the order of presses.
    EXPECT_EQ(kb->FirstPressedKey(), DIK_A);
    const uint8_t* keys = kb->GetState();
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys[DIK_DELETE], 0x80);
    platform_win::InjectKey('A', false);
    EXPECT_EQ(kb->FirstPressedKey(), DIK_DELETE);
    platform_win::InjectKey(VK_DELETE, false);
    EXPECT_EQ(kb->FirstPressedKey(), -1);
    pump();
}

TEST_F(InputDevices, AnExplicitMouseReadIsReusedByTheFramesRead)
{
    MouseDevice* mouse = GetMouseDevice();
    ASSERT_TRUE(mouse->Init(m_game));
    // The first reads use up any movement left from before, including the jump to (200, 200). The
    // next move is then measured from there: 207 - 200 = 7 and 195 - 200 = -5.
    ASSERT_NE(mouse->GetState(), nullptr);
    platform_win::InjectMouseMove(200, 200);
    ASSERT_NE(mouse->GetState(), nullptr); // what the move from the start did
    platform_win::InjectMouseMove(207, 195);

    // The explicit read just before the frame, then the frame's own.
    mouse->m_read = true;
    const DIMOUSESTATE2* explicitRead = mouse->GetState();
    ASSERT_NE(explicitRead, nullptr);
    EXPECT_EQ(explicitRead->lX, 7);
    EXPECT_EQ(explicitRead->lY, -5);
    // With m_read false the next GetState hands back the movement already read instead of asking
    // the device, which would answer 0, 0. That call sets m_read to true again, so the reuse lasts
    // for one read.
    mouse->m_read = false;
    const DIMOUSESTATE2* frame = mouse->GetState();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->lX, 7);
    EXPECT_EQ(frame->lY, -5);
    EXPECT_TRUE(mouse->m_read);
    // The next frame reads afresh: nothing moved.
    frame = mouse->GetState();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->lX, 0);
    EXPECT_EQ(frame->lY, 0);
    pump();
}

TEST_F(InputDevices, JoystickSetUpFindsTheAxesAndPollsAfterAcquiring)
{
    JoystickDevice* joy = GetJoystickDevice();
    // The device object is shared and can be initialised again: this failed Init must not stop the
    // later one, made once a joystick is attached.
    EXPECT_FALSE(joy->Init(m_game)) << "no joystick attached";
    EXPECT_FALSE(joy->available());
    EXPECT_EQ(joy->Poll(), nullptr);

    platform_dinput::JoystickSpec spec;
    spec.axes = platform_dinput::AxisX | platform_dinput::AxisY | platform_dinput::AxisRz;
    spec.hat = true;
    const int id = platform_dinput::AttachJoystick(spec);
    ASSERT_TRUE(joy->Init(m_game));
    EXPECT_TRUE(joy->available());
    EXPECT_FALSE(joy->rumbleCapable());
    // The flags are summed, so 4 here and 0 below show that the device reports exactly the axes
    // and hat of the spec.
    EXPECT_EQ(joy->hasX() + joy->hasY() + joy->hasRz() + joy->hasPov(), 4);
    EXPECT_EQ(joy->hasZ() + joy->hasRx() + joy->hasRy(), 0);

    platform_dinput::JoystickInput in;
    // The raw minimum of the X axis comes back as -100 below, because the device reports its axes
    // scaled down to that range.
    in.axis[0] = -32768;
    in.hat = 4500;
    in.buttons[5] = true;
    platform_dinput::SetJoystickInput(id, in);
    // Input is already set, but this poll only acquires the device and answers null. A caller must
    // accept a null state from a joystick that is available.
    EXPECT_EQ(joy->Poll(), nullptr) << "the first poll acquires";
    const DIJOYSTATE2* st = joy->Poll();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->lX, -100);
    EXPECT_EQ(st->rgdwPOV[0], 4500u);
    EXPECT_EQ(joy->FirstPressedButton(), 5);

    // Lost: no state this frame, read again on the next.
    platform_dinput::MarkJoystickLost(id);
    // Losing the device costs one null poll, and the next poll delivers state again without
    // another Init.
    EXPECT_EQ(joy->Poll(), nullptr);
    EXPECT_NE(joy->Poll(), nullptr);
    // Unplugged: every poll answers nothing, and none hangs.
    platform_dinput::DetachJoystick(id);
    EXPECT_EQ(joy->Poll(), nullptr);
    EXPECT_EQ(joy->Poll(), nullptr);
    // Button 5 was held in the last input set, so -1 shows that no stale state survives the
    // unplugging.
    EXPECT_EQ(joy->FirstPressedButton(), -1);
}

// One rumble set-up and the effect expected from SetForce(50, 80, ...): direction has one entry
// per force axis.
struct ForceCase
{
    int forceAxes;
    uint32_t axes;
    std::vector<LONG> direction;
    LONG magnitude;
};

class JoystickForce : public InputDevices, public testing::WithParamInterface<ForceCase>
{
};

TEST_P(JoystickForce, SetForcePlaysOnTheRumbleAxes)
{
    const ForceCase& c = GetParam();
    platform_dinput::JoystickSpec spec;
    spec.axes = c.axes;
    spec.forceAxes = c.forceAxes;
    platform_dinput::AttachJoystick(spec);
    JoystickDevice* joy = GetJoystickDevice();
    ASSERT_TRUE(joy->Init(m_game));
    EXPECT_TRUE(joy->rumbleCapable());
    joy->Poll(); // acquires
    ASSERT_NE(joy->Poll(), nullptr);
    // Zero means success. The duration is passed on unchanged, and DirectInput counts it in
    // microseconds, so 500000 is half a second.
    EXPECT_EQ(joy->SetForce(50, 80, 500000), 0);
    auto e = platform_dinput::LastStartedEffect();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->duration, 500000u);
    EXPECT_EQ(e->magnitude, c.magnitude);
    EXPECT_EQ(e->direction, c.direction);
    EXPECT_EQ(e->gain, static_cast<DWORD>(DI_FFNOMINALMAX));
}

// With one force axis the second force is dropped and the magnitude is the first, 50. With two,
// the forces become the direction and the magnitude is their length: sqrt(50*50 + 80*80) = 94.3,
// cut to 94.
INSTANTIATE_TEST_SUITE_P(
    Axes, JoystickForce,
    testing::Values(ForceCase{1, platform_dinput::AxisX, {0}, 50},
                    ForceCase{2, platform_dinput::AxisX | platform_dinput::AxisY, {50, 80}, 94}));

// The joystick mouse, driven frame by frame.
struct Frame
{
    // Key codes below 24 index the buttons; pseudo keys start at 128, so code 130 is pseudo[2] and
    // 140 is pseudo[12]. In the change arrays 1 is a press and 2 a release.
    int buttons[24] = {};
    int pseudo[16] = {};
    int buttonChanges[24] = {};
    int pseudoChanges[16] = {};
};

TEST_F(InputDevices, JoystickMouseMovesWhileAKeyStaysHeld)
{
    SetCursorPos(300, 200);
    JoySimMouse sim;
    sim.SetKeys({{JoySimMouse::Up, 3}, {JoySimMouse::Right, 130}, {9, 1}});
    EXPECT_EQ(sim.key(JoySimMouse::Up), 3);
    EXPECT_EQ(sim.key(JoySimMouse::Down), -1);
    Frame f;
    f.buttons[3] = 1;
    struct Step
    {
        uint32_t tick;
        POINT cursor;
        float moveY;
    };
    // The first update has no earlier tick to measure from, so nothing moves although the button
    // is down. Each further 20 ms moves the cursor up 2 pixels and reports -6.
    const Step steps[] = {{1000, {300, 200}, 0}, {1020, {300, 198}, -6}, {1040, {300, 196}, -6}};
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.tick);
        sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, s.tick);
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p.x, s.cursor.x);
        EXPECT_EQ(p.y, s.cursor.y);
        EXPECT_EQ(sim.movementY(), s.moveY);
        EXPECT_EQ(sim.movementX(), 0);
    }
    // Released: the update after the release still moves for the time it
    // was held, then nothing.
    f.buttons[3] = 0;
    f.pseudo[2] = 1; // pseudo key 130 held: right
    sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 1060);
    EXPECT_EQ(sim.movementY(), -6);
    // The right key was first seen at 1060, so its 20 ms count here: x goes from 300 to 302. The
    // cursor's y stays at 194, after three upward steps of 2 from 200.
    sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 1080);
    EXPECT_EQ(sim.movementY(), 0);
    EXPECT_EQ(sim.movementX(), 6);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 302);
    EXPECT_EQ(p.y, 194);
}

TEST_F(InputDevices, JoystickMouseClicksThroughTheWindowLayer)
{
    SetCursorPos(100, 100);
    JoySimMouse sim;
    sim.SetKeys({{JoySimMouse::LeftButton, 0}, {JoySimMouse::RightButton, 140}});
    Frame f;
    f.buttonChanges[0] = 1;
    sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 10);
    f.buttonChanges[0] = 2;
    f.pseudoChanges[12] = 1;
    // The left release and the right press fall into the same update, and the expected log fixes
    // their order: left before right.
    sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 20);
    // Update takes the changes as given, so the test has to clear the left button's release itself
    // before the next frame.
    f.buttonChanges[0] = 0;
    f.pseudoChanges[12] = 2;
    sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 30);
    pump();
    EXPECT_EQ(mouseLog(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

TEST_F(InputDevices, AnUnboundSlotNeverMovesOrClicks)
{
    SetCursorPos(100, 100);
    JoySimMouse sim;
    // All six slots are bound to -1 while every button and pseudo key is down, so any movement or
    // click would have to come from an unbound slot.
    sim.SetKeys({{JoySimMouse::Up, -1},
                 {JoySimMouse::Down, -1},
                 {JoySimMouse::Left, -1},
                 {JoySimMouse::Right, -1},
                 {JoySimMouse::LeftButton, -1},
                 {JoySimMouse::RightButton, -1}});
    Frame f;
    for (int& b : f.buttons)
        b = 1;
    for (int& b : f.pseudo)
        b = 1;
    for (int t = 0; t < 5; ++t)
    {
        // Alternates press (1) and release (2) over the five updates, so both kinds of change are
        // offered to the unbound click slots.
        for (int& c : f.buttonChanges)
            c = 1 + t % 2;
        for (int& c : f.pseudoChanges)
            c = 1 + t % 2;
        sim.Update(f.buttons, f.pseudo, f.buttonChanges, f.pseudoChanges, 100 + 20 * t);
        EXPECT_EQ(sim.movementX(), 0);
        EXPECT_EQ(sim.movementY(), 0);
    }
    // The queue is emptied before the log is checked; otherwise a click still waiting there would
    // go unnoticed.
    pump();
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 100);
    EXPECT_TRUE(mouseLog().empty());
}
} // namespace
