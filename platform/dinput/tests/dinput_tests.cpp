// The DirectInput layer as the game uses it: keys and the mouse from the
// window layer's input, joysticks attached by the test, cooperative levels
// and the constant-force effect.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dinput.h"
#include "dinputtest.h"
#include "winheadless.h"
#include "wininput.h"
#include "winmessage.h"
#include "winwindow.h"

namespace
{
// Exercises the DirectInput layer through its public interfaces, with input injected by the window
// layer and by simulated joysticks. The fixture starts a fake clock, makes a game window, a rival
// window and a child window, and brings the game to the front before creating the DirectInput
// object. Tests usually open a device with format and cooperative level set, acquire it, inject
// input and read the state back. Ref adopts the reference a create call hands out and releases it
// at scope end; devices held by a test body therefore go before TearDown, while the fixture's own
// DirectInput object goes after it.
template <class T> struct Ref
{
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
};

// Shared set-up for the tests. The game window is in front when a test body starts, which
// foreground devices need in order to be acquired; tests that move the focus do so themselves.
class DInput : public testing::Test
{
protected:
    void SetUp() override
    {
        platform_win::UseFakeClock(1000);
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "dinput_test";
        RegisterClassA(&wc);
        game_ = CreateWindowExA(0, "dinput_test", "game", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
        other_ = CreateWindowExA(0, "dinput_test", "other", WS_POPUP | WS_VISIBLE, 500, 0, 200, 200, nullptr,
                                 nullptr, nullptr, nullptr);
        child_ = CreateWindowExA(0, "dinput_test", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, game_, nullptr,
                                 nullptr, nullptr);
        // Activation is followed by a pump so that its messages are handled before any test checks
        // the foreground window.
        platform_win::InjectActivate(game_);
        pump();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&di_.p), nullptr),
                  DI_OK);
    }

    void TearDown() override
    {
        platform_dinput::ResetJoysticks();
        // The child goes before its parent, because destroying game_ would destroy the child too
        // and leave child_ naming a dead window.
        DestroyWindow(child_);
        DestroyWindow(other_);
        DestroyWindow(game_);
        pump();
        platform_win::UseRealClock();
    }

    // Drains the queue without blocking: PeekMessageA returns zero once nothing is waiting, which
    // ends the loop.
    static void pump()
    {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
    }

    // Returns a device that is ready but not acquired, and the caller owns its reference. The
    // checks are EXPECT because ASSERT can only be used in functions returning void; a failed
    // creation returns null.
    IDirectInputDevice8A* open(REFGUID guid, const DIDATAFORMAT& format, DWORD level)
    {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(di_->CreateDevice(guid, &d, nullptr), DI_OK);
        if (!d)
            return nullptr;
        EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(game_, level), DI_OK);
        return d;
    }

    // The first joystick the game would find, as its set-up looks for it.
    GUID firstJoystick(DWORD flags)
    {
        // A lambda converts to the plain callback pointer only if it captures nothing, so the
        // result travels through the ref argument.
        struct Found
        {
            bool any = false;
            GUID guid{};
        } found;
        auto cb = [](LPCDIDEVICEINSTANCEA d, LPVOID ref) -> BOOL
        {
            auto* f = static_cast<Found*>(ref);
            f->any = true;
            f->guid = d->guidInstance;
            // Stopping at once keeps the first device listed. With several joysticks attached, the
            // flags decide which ones are candidates.
            return DIENUM_STOP;
        };
        EXPECT_EQ(di_->EnumDevices(DI8DEVCLASS_GAMECTRL, cb, &found, flags), DI_OK);
        EXPECT_TRUE(found.any);
        return found.guid;
    }

    // Gives the same range to the axes the device reports, by enumerating its objects and setting
    // DIPROP_RANGE on each axis in turn. At least one axis must accept it, or the check after the
    // enumeration fails.
    void setRange(IDirectInputDevice8A* d, LONG lo, LONG hi)
    {
        struct Ctx
        {
            IDirectInputDevice8A* d;
            LONG lo, hi;
            int axes = 0;
        } ctx{d, lo, hi};
        auto cb = [](LPCDIDEVICEOBJECTINSTANCEA o, LPVOID ref) -> BOOL
        {
            auto* c = static_cast<Ctx*>(ref);
            // The enumeration asks for all objects, so hats and buttons arrive here as well and
            // are passed over.
            if (!(o->dwType & DIDFT_AXIS))
                return DIENUM_CONTINUE;
            DIPROPRANGE r{};
            r.diph.dwSize = sizeof r;
            r.diph.dwHeaderSize = sizeof r.diph;
            // With DIPH_BYID, dwObj takes the object's dwType, which carries both its kind and its
            // instance number, so no offset is needed.
            r.diph.dwHow = DIPH_BYID;
            r.diph.dwObj = o->dwType;
            r.lMin = c->lo;
            r.lMax = c->hi;
            if (FAILED(c->d->SetProperty(DIPROP_RANGE, &r.diph)))
                return DIENUM_STOP;
            ++c->axes;
            return DIENUM_CONTINUE;
        };
        EXPECT_EQ(d->EnumObjects(cb, &ctx, DIDFT_ALL), DI_OK);
        EXPECT_GT(ctx.axes, 0);
    }

    Ref<IDirectInput8A> di_;
    HWND game_ = nullptr;
    HWND other_ = nullptr;
    HWND child_ = nullptr;
};

// An older version and a newer one are refused with different codes, and a wrong interface with a
// third. The failed calls must leave p null. GUID_ConstantForce names an effect, so it is refused
// as a device.
TEST_F(DInput, CreateChecksVersionAndInterface)
{
    void* p = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &p, nullptr),
              DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &p, nullptr),
              DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInputDevice8A, &p, nullptr), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    IDirectInputDevice8A* d = nullptr;
    EXPECT_EQ(di_->CreateDevice(GUID_ConstantForce, &d, nullptr), DIERR_DEVICENOTREG);
    EXPECT_EQ(d, nullptr);
}

TEST_F(DInput, InjectedKeysGiveTheirDikCodes)
{
    struct Case
    {
        BYTE vk;
        bool extended;
        int dik;
    };
    // The extended flag matters for Return, which becomes the numpad Enter when it is set. Plain
    // VK_CONTROL counts as the left key, and VK_LEFT and VK_DELETE give the arrow and editing keys
    // even without the flag.
    const Case cases[] = {
        {VK_ESCAPE, false, DIK_ESCAPE},     {'A', false, DIK_A},
        {VK_LCONTROL, false, DIK_LCONTROL}, {VK_CONTROL, false, DIK_LCONTROL},
        {VK_RCONTROL, false, DIK_RCONTROL}, {VK_RETURN, true, DIK_NUMPADENTER},
        {VK_RETURN, false, DIK_RETURN},     {VK_LEFT, false, DIK_LEFT},
        {VK_DELETE, false, DIK_DELETE},     {VK_LWIN, false, DIK_LWIN},
        {VK_NUMLOCK, false, DIK_NUMLOCK},   {VK_F12, false, DIK_F12},
    };
    // The table compares against the same macros the layer uses, so a wrong macro could pass
    // unseen there. These lines pin the numbers themselves.
    EXPECT_EQ(DIK_ESCAPE, 1);
    EXPECT_EQ(DIK_A, 30);
    EXPECT_EQ(DIK_LCONTROL, 29);
    EXPECT_EQ(DIK_RCONTROL, 157);
    EXPECT_EQ(DIK_NUMPADENTER, 156);
    EXPECT_EQ(DIK_LEFT, 203);
    EXPECT_EQ(DIK_DELETE, 211);
    EXPECT_EQ(DIK_LWIN, 219);

    Ref<IDirectInputDevice8A> kb{
        open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)};
    ASSERT_EQ(kb->Acquire(), DI_OK);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "vk " << int(c.vk) << " extended " << c.extended);
        BYTE keys[256];
        platform_win::InjectKey(c.vk, true, c.extended);
        ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
        // Collecting every key that is down proves that the right one is set and no other: 'A'
        // must give exactly {30}. The key is released before the next case, or it would show up in
        // that list too.
        std::vector<int> down;
        for (int i = 0; i < 256; ++i)
            if (keys[i] & 0x80)
                down.push_back(i);
        EXPECT_EQ(down, std::vector<int>{c.dik});
        platform_win::InjectKey(c.vk, false, c.extended);
        ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
        EXPECT_EQ(keys[c.dik], 0);
    }
    pump();
    BYTE small[16];
    // The size is checked while the device is acquired, so the error comes from the 16-byte
    // buffer. After Unacquire a buffer of the right size fails for the other reason.
    EXPECT_EQ(kb->GetDeviceState(sizeof small, small), DIERR_INVALIDPARAM);
    EXPECT_EQ(kb->Unacquire(), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
}

TEST_F(DInput, DeviceTakesOnlyItsOwnFormat)
{
    // Created directly and not through open(), which would already have set the format that this
    // test needs to be missing.
    IDirectInputDevice8A* raw = nullptr;
    ASSERT_EQ(di_->CreateDevice(GUID_SysMouse, &raw, nullptr), DI_OK);
    Ref<IDirectInputDevice8A> mouse{raw};
    EXPECT_EQ(mouse->Acquire(), DIERR_INVALIDPARAM) << "no format yet";
    EXPECT_EQ(mouse->SetDataFormat(&c_dfDIKeyboard), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DI_OK);
    // Exclusive and non-exclusive exclude each other, so naming both is refused even with a valid
    // window. The next call has valid flags but no window.
    EXPECT_EQ(mouse->SetCooperativeLevel(game_, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_BACKGROUND),
              DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
    EXPECT_EQ(mouse->SetCooperativeLevel(game_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    EXPECT_EQ(mouse->Acquire(), DI_OK);
    // Once the device is acquired its format is fixed: the same call that succeeded above is now
    // refused.
    EXPECT_EQ(mouse->SetDataFormat(&c_dfDIMouse2), DIERR_ACQUIRED);
}

TEST_F(DInput, MouseGivesDeltasAndButtonsSinceTheLastRead)
{
    // Places the pointer at a known spot before the device exists, so the first read can show that
    // this move is not reported.
    platform_win::InjectMouseMove(100, 100);
    Ref<IDirectInputDevice8A> mouse{open(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)};
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    DIMOUSESTATE2 st{};
    ASSERT_EQ(mouse->GetDeviceState(sizeof st, &st), DI_OK);
    EXPECT_EQ(st.lX, 0) << "movement before the device was acquired does not count";

    platform_win::InjectMouseMove(110, 95);
    platform_win::InjectMouseMove(130, 90);
    platform_win::InjectWheel(120);
    platform_win::InjectMouseButton(platform_win::MouseButton::Right, true);
    ASSERT_EQ(mouse->GetDeviceState(sizeof st, &st), DI_OK);
    // The moves add up from (100, 100): 10 + 20 gives 30 across, and -5 - 5 gives -10 down. The
    // wheel's 120 is one notch.
    EXPECT_EQ(st.lX, 30);
    EXPECT_EQ(st.lY, -10);
    EXPECT_EQ(st.lZ, 120);
    EXPECT_EQ(st.rgbButtons[0], 0);
    EXPECT_EQ(st.rgbButtons[1], 0x80);

    // Read again: no movement, the button still held.
    ASSERT_EQ(mouse->GetDeviceState(sizeof st, &st), DI_OK);
    EXPECT_EQ(st.lX, 0);
    EXPECT_EQ(st.lY, 0);
    EXPECT_EQ(st.lZ, 0);
    EXPECT_EQ(st.rgbButtons[1], 0x80);

    // A pointer set by the program is no movement of the mouse; relative
    // mouse_event moves are.
    SetCursorPos(300, 200);
    // The flags lack MOUSEEVENTF_ABSOLUTE, so dx and dy are relative; the cast carries -5 through
    // the unsigned parameter. If SetCursorPos counted, the read would give 165 and 117 instead of
    // -5 and 7.
    mouse_event(MOUSEEVENTF_MOVE | MOUSEEVENTF_LEFTDOWN, static_cast<DWORD>(-5), 7, 0, 0);
    platform_win::InjectMouseButton(platform_win::MouseButton::Right, false);
    ASSERT_EQ(mouse->GetDeviceState(sizeof st, &st), DI_OK);
    EXPECT_EQ(st.lX, -5);
    EXPECT_EQ(st.lY, 7);
    EXPECT_EQ(st.rgbButtons[0], 0x80);
    EXPECT_EQ(st.rgbButtons[1], 0);
    // Lets go of the left button pressed above, so the test does not end with it held.
    mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    pump();
}

TEST_F(DInput, JoystickReadsInItsRangeWithTheHatInHundredths)
{
    platform_dinput::JoystickSpec spec;
    spec.axes = platform_dinput::AxisX | platform_dinput::AxisY | platform_dinput::AxisRz;
    spec.hat = true;
    spec.buttons = 16;
    platform_dinput::AttachJoystick(spec);
    Ref<IDirectInputDevice8A> joy{
        open(firstJoystick(DIEDFL_ATTACHEDONLY), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
    setRange(joy.p, -100, 100);
    ASSERT_EQ(joy->Acquire(), DI_OK);

    struct Case
    {
        int32_t x, y, rz;
        int hat;
        LONG wantX, wantY, wantRz;
        DWORD wantHat;
    };
    // Raw input of -32768 to 32767 maps to the range -100 to 100: 16384 is half deflection and
    // reads 50, and both extremes reach the limits exactly. A hat of -1 becomes 0xFFFFFFFF; other
    // angles pass through unchanged.
    const Case cases[] = {
        {0, 0, 0, -1, 0, 0, 0, 0xFFFFFFFFu},
        {-32768, 32767, -32768, 0, -100, 100, -100, 0},
        {16384, -16384, 32767, 4500, 50, -50, 100, 4500},
        {32767, 0, 0, 27000, 100, 0, 0, 27000},
    };
    // Ids are handed out per attach: read the one attached here.
    struct Ids
    {
        std::vector<GUID> all;
    } ids;
    di_->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](LPCDIDEVICEINSTANCEA d, LPVOID ref) -> BOOL
        {
            static_cast<Ids*>(ref)->all.push_back(d->guidInstance);
            return DIENUM_CONTINUE;
        },
        &ids, DIEDFL_ATTACHEDONLY);
    ASSERT_EQ(ids.all.size(), 1u);
    // Data1 of the instance GUID holds the id that SetJoystickInput takes. The size check before
    // it ensures there is just one joystick to choose.
    const int id = static_cast<int>(ids.all[0].Data1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " hat " << c.hat);
        platform_dinput::JoystickInput in;
        in.axis[0] = c.x;
        in.axis[1] = c.y;
        in.axis[5] = c.rz;
        in.axis[2] = 12345; // no Z axis: reads 0
        in.hat = c.hat;
        // The spec declares 16 buttons, so button 3 must be reported, while button 20 lies beyond
        // them and must read 0.
        in.buttons[3] = true;
        in.buttons[20] = true;
        platform_dinput::SetJoystickInput(id, in);
        ASSERT_EQ(joy->Poll(), DI_OK);
        DIJOYSTATE2 st{};
        ASSERT_EQ(joy->GetDeviceState(sizeof st, &st), DI_OK);
        EXPECT_EQ(st.lX, c.wantX);
        EXPECT_EQ(st.lY, c.wantY);
        EXPECT_EQ(st.lRz, c.wantRz);
        EXPECT_EQ(st.lZ, 0);
        EXPECT_EQ(st.rgdwPOV[0], c.wantHat);
        EXPECT_EQ(st.rgdwPOV[1], 0xFFFFFFFFu);
        EXPECT_EQ(st.rgbButtons[3], 0x80);
        EXPECT_EQ(st.rgbButtons[4], 0);
        EXPECT_EQ(st.rgbButtons[20], 0);
    }
}

TEST_F(DInput, EnumObjectsReportsAxesHatAndButtons)
{
    platform_dinput::JoystickSpec spec;
    spec.axes = platform_dinput::AxisX | platform_dinput::AxisY | platform_dinput::AxisRz;
    spec.hat = true;
    spec.buttons = 2;
    spec.forceAxes = 1;
    platform_dinput::AttachJoystick(spec);
    Ref<IDirectInputDevice8A> joy{
        open(firstJoystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
    std::vector<std::pair<DWORD, DWORD>> seen; // offset, type
    auto cb = [](LPCDIDEVICEOBJECTINSTANCEA o, LPVOID ref) -> BOOL
    {
        static_cast<std::vector<std::pair<DWORD, DWORD>>*>(ref)->emplace_back(o->dwOfs, o->dwType);
        return DIENUM_CONTINUE;
    };
    ASSERT_EQ(joy->EnumObjects(cb, &seen, DIDFT_ALL), DI_OK);
    // Objects come as axes, then the hat, then buttons. Instance numbers count only the axes
    // present, so Rz gets 2 although its input slot is 5. With forceAxes at 1, X alone is marked
    // as an actuator.
    const std::vector<std::pair<DWORD, DWORD>> want = {
        {DIJOFS_X, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(0) | DIDFT_FFACTUATOR},
        {DIJOFS_Y, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(1)},
        {DIJOFS_RZ, DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(2)},
        {DIJOFS_POV(0), DIDFT_POV | DIDFT_MAKEINSTANCE(0)},
        {DIJOFS_BUTTON(0), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(0)},
        {DIJOFS_BUTTON(1), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(1)},
    };
    EXPECT_EQ(seen, want);
    // The callback appends, so the first list must go before the axis-only count.
    seen.clear();
    ASSERT_EQ(joy->EnumObjects(cb, &seen, DIDFT_AXIS), DI_OK);
    EXPECT_EQ(seen.size(), 3u);

    DIPROPRANGE r{};
    r.diph.dwSize = sizeof r;
    r.diph.dwHeaderSize = sizeof r.diph;
    r.diph.dwHow = DIPH_BYOFFSET;
    // The range -1 to 1 is valid here, so only the absent axis can cause the refusal. The second
    // attempt names an axis that exists but makes the minimum 5 against a maximum of 1.
    r.diph.dwObj = DIJOFS_Z;
    r.lMin = -1;
    r.lMax = 1;
    EXPECT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DIERR_OBJECTNOTFOUND) << "no Z axis";
    r.diph.dwObj = DIJOFS_RZ;
    r.lMin = 5;
    EXPECT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DIERR_INVALIDPARAM) << "minimum above maximum";
}

TEST_F(DInput, LostJoystickFailsPollUntilAcquiredAgain)
{
    platform_dinput::JoystickSpec spec;
    const int id = platform_dinput::AttachJoystick(spec);
    Ref<IDirectInputDevice8A> joy{
        open(firstJoystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
    setRange(joy.p, -100, 100);
    ASSERT_EQ(joy->Acquire(), DI_OK);
    platform_dinput::JoystickInput in;
    in.axis[0] = 32767;
    platform_dinput::SetJoystickInput(id, in);
    ASSERT_EQ(joy->Poll(), DI_OK);

    // A lost device keeps failing until it is acquired again, for reading as well as polling. The
    // joystick is still attached, so Acquire can succeed.
    platform_dinput::MarkJoystickLost(id);
    EXPECT_EQ(joy->Poll(), DIERR_INPUTLOST);
    DIJOYSTATE2 st{};
    EXPECT_EQ(joy->GetDeviceState(sizeof st, &st), DIERR_INPUTLOST);
    EXPECT_EQ(joy->Acquire(), DI_OK);
    ASSERT_EQ(joy->Poll(), DI_OK);
    ASSERT_EQ(joy->GetDeviceState(sizeof st, &st), DI_OK);
    // Neither the range nor the input was set again: 32767 still reads as 100, so both survive the
    // loss.
    EXPECT_EQ(st.lX, 100);

    // Unplugged: lost for good.
    platform_dinput::DetachJoystick(id);
    EXPECT_EQ(joy->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(joy->Acquire(), DIERR_INPUTLOST);
}

TEST_F(DInput, ForegroundDeviceFollowsItsTopLevelWindow)
{
    platform_dinput::AttachJoystick({});
    // Built step by step because open() always passes game_, and this test needs the child window
    // in that call.
    IDirectInputDevice8A* raw = nullptr;
    ASSERT_EQ(di_->CreateDevice(firstJoystick(0), &raw, nullptr), DI_OK);
    Ref<IDirectInputDevice8A> joy{raw};
    ASSERT_EQ(joy->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    // Set on a child window: its top-level window is what counts.
    ASSERT_EQ(joy->SetCooperativeLevel(child_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    Ref<IDirectInputDevice8A> kb{
        open(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)};

    platform_win::InjectActivate(other_);
    pump();
    ASSERT_EQ(GetForegroundWindow(), other_);
    // The joystick's window, game_, is behind other_, so acquiring is refused. The keyboard shares
    // game_ but asked for background access.
    EXPECT_EQ(joy->Acquire(), DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(kb->Acquire(), DI_OK) << "a background device is always acquired";

    platform_win::InjectActivate(game_);
    pump();
    EXPECT_EQ(joy->Acquire(), DI_OK);
    EXPECT_EQ(joy->Poll(), DI_OK);
    // Another window in front takes the device away.
    platform_win::InjectActivate(other_);
    pump();
    // The loss is reported once as DIERR_INPUTLOST; after that the device counts as not acquired.
    // The keyboard acquired earlier goes on reading through the same change of focus.
    EXPECT_EQ(joy->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(joy->Poll(), DIERR_NOTACQUIRED);
    BYTE keys[256];
    EXPECT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
}

// The rumble as the game makes it: a constant force on the force-feedback
// axes, set with direction and magnitude and started in one call.
struct Rumble
{
    // One parameter set: the force wanted on x and y, and what the layer should record. With one
    // force axis y goes unused, and direction is expected to have a single entry.
    int forceAxes;
    LONG x, y;
    DWORD duration;
    std::vector<LONG> wantDirection;
    LONG wantMagnitude;
};

// Adds the parameter to the fixture, so each Rumble set runs with its own windows and DirectInput
// object.
class DInputForce : public DInput, public testing::WithParamInterface<Rumble>
{
};

TEST_P(DInputForce, ConstantForceIsReadBack)
{
    const Rumble& c = GetParam();
    platform_dinput::JoystickSpec spec;
    spec.forceAxes = c.forceAxes;
    const int id = platform_dinput::AttachJoystick(spec);
    Ref<IDirectInputDevice8A> joy{open(firstJoystick(DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK),
                                       c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
    ASSERT_EQ(joy->Acquire(), DI_OK);

    // DIEFF_OBJECTOFFSETS below makes these entries byte offsets into the joystick state. cAxes
    // decides how many are used, so a one-axis case takes only X.
    DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE force{0};
    DIEFFECT e{};
    e.dwSize = sizeof e;
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    e.dwDuration = DI_SECONDS;
    e.dwGain = DI_FFNOMINALMAX;
    e.dwTriggerButton = DIEB_NOTRIGGER;
    e.cAxes = static_cast<DWORD>(c.forceAxes);
    e.rgdwAxes = axes;
    // The effect record holds pointers to direction and force, so later changes to those locals
    // reach SetParameters without filling e again.
    e.rglDirection = direction;
    e.cbTypeSpecificParams = sizeof force;
    e.lpvTypeSpecificParams = &force;
    Ref<IDirectInputEffect> effect;
    ASSERT_EQ(joy->CreateEffect(GUID_ConstantForce, &e, &effect.p, nullptr), DI_OK);
    EXPECT_FALSE(platform_dinput::LastStartedEffect()) << "made, not started";

    if (c.forceAxes == 1)
    {
        // With a single axis the strength goes into the magnitude and the direction stays 0. With
        // two, the direction carries the components and the magnitude their combined length.
        force.lMagnitude = c.x;
        direction[0] = 0;
    }
    else
    {
        direction[0] = c.x;
        direction[1] = c.y;
        // For x 50 and y 80 this is the square root of 8900, about 94.3, which the cast cuts to
        // the expected 94.
        force.lMagnitude = static_cast<LONG>(std::sqrt(double(c.x) * c.x + double(c.y) * c.y));
    }
    e.dwDuration = c.duration;
    // Only the parts named by the flags are taken from e. DIEP_START also starts the effect, so
    // there is no separate Start call.
    ASSERT_EQ(
        effect->SetParameters(&e, DIEP_DURATION | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START),
        DI_OK);
    auto started = platform_dinput::LastStartedEffect();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->joystick, id);
    EXPECT_EQ(started->duration, c.duration);
    EXPECT_EQ(started->magnitude, c.wantMagnitude);
    EXPECT_EQ(started->direction, c.wantDirection);
    EXPECT_EQ(started->axes.size(), static_cast<size_t>(c.forceAxes));
    EXPECT_EQ(started->iterations, 1u);
    EXPECT_EQ(effect->Stop(), DI_OK);
}

INSTANTIATE_TEST_SUITE_P(Axes, DInputForce,
                         testing::Values(Rumble{1, 50, 80, 500000, {0}, 50},
                                         Rumble{2, 50, 80, 500000, {50, 80}, 94}));

TEST_F(DInput, EffectsNeedForceFeedbackAndAnExclusiveDevice)
{
    platform_dinput::JoystickSpec plain;
    plain.name = "plain";
    platform_dinput::AttachJoystick(plain);
    Ref<IDirectInputDevice8A> joy{
        open(firstJoystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_FOREGROUND)};
    Ref<IDirectInputEffect> none;
    // This joystick has no force axes, so creation fails before any parameters matter, and the
    // output pointer stays null.
    EXPECT_EQ(joy->CreateEffect(GUID_ConstantForce, nullptr, &none.p, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(none.p, nullptr);

    // Only the force-feedback joystick is listed when asked for one.
    platform_dinput::JoystickSpec ff;
    ff.name = "rumble";
    ff.forceAxes = 2;
    const int ffId = platform_dinput::AttachJoystick(ff);
    const GUID g = firstJoystick(DIEDFL_FORCEFEEDBACK);
    EXPECT_EQ(static_cast<int>(g.Data1), ffId);

    IDirectInputDevice8A* raw = nullptr;
    ASSERT_EQ(di_->CreateDevice(g, &raw, nullptr), DI_OK);
    Ref<IDirectInputDevice8A> rumble{raw};
    ASSERT_EQ(rumble->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(rumble->SetCooperativeLevel(game_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    Ref<IDirectInputEffect> effect;
    // An effect may be made without parameters and filled in later, which lets the axis count be
    // tested on its own.
    ASSERT_EQ(rumble->CreateEffect(GUID_ConstantForce, nullptr, &effect.p, nullptr), DI_OK);
    DWORD axes[3] = {DIJOFS_X, DIJOFS_Y, DIJOFS_Z};
    DIEFFECT e{};
    e.dwSize = sizeof e;
    e.cAxes = 3;
    e.rgdwAxes = axes;
    // The joystick has two actuators, so three axes are refused. Lowering cAxes to 2 makes the
    // same array acceptable, as its third entry is then ignored.
    EXPECT_EQ(effect->SetParameters(&e, DIEP_AXES), DIERR_INVALIDPARAM) << "more axes than actuators";
    e.cAxes = 2;
    EXPECT_EQ(effect->SetParameters(&e, DIEP_AXES), DI_OK);
    ASSERT_EQ(rumble->Acquire(), DI_OK);
    // Acquiring works at the non-exclusive level, but playing a force needs exclusive access. The
    // refused start must also leave no started effect on record.
    EXPECT_EQ(effect->Start(1, 0), DIERR_NOTEXCLUSIVEACQUIRED);
    EXPECT_FALSE(platform_dinput::LastStartedEffect());
}
} // namespace
