// The devices on a real X display: keys and pointer motion made with the
// XTest extension reach the keyboard and mouse state through SDL and the
// window layer. Needs DISPLAY (tools/with-xvfb.sh).
#include "desktop_smoke.h"

#include <SDL_syswm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "dinput.h"

using desktoptest::pumpUntil;
using desktoptest::sdlWindow;

namespace
{
// Opens its own X connection, so input is injected from outside SDL and travels through the X
// server like real input. Delivery is asynchronous, which is why the tests wait with pumpUntil
// instead of reading a device once.
class DesktopDevices : public desktoptest::DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip or fatal failure in the base SetUp merely returns from that function, so it has
        // to be checked here. Both pointers then stay null.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_x = XOpenDisplay(nullptr);
        ASSERT_NE(m_x, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(m_x, &event, &error, &major, &minor));
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(&m_di), nullptr),
                  DI_OK);
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp failed or skipped, so either pointer may still
        // be null here.
        if (m_di)
            m_di->Release();
        if (m_x)
            XCloseDisplay(m_x);
        DesktopTest::TearDown();
    }

    HWND topWindow(int width, int height)
    {
        // The requested size is the client area. AdjustWindowRectEx grows the rectangle outward
        // and can make left and top negative, hence the subtractions when the window is created.
        RECT r{0, 0, width, height};
        const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        AdjustWindowRectEx(&r, style, FALSE, 0);
        std::string cls = wintest::registerClass(0);
        HWND hwnd = create(cls, style, 40, 30, r.right - r.left, r.bottom - r.top, nullptr, 0, "devices");
        // The X window handle is needed below, so the SDL window must exist first. EXPECT is used
        // because ASSERT cannot return from a function that yields a value.
        EXPECT_TRUE(pumpUntil([&] { return sdlWindow(hwnd) != nullptr; }));
        SDL_SysWMinfo info;
        // SDL reads the version field to learn the layout of the structure, so it must be filled
        // in before SDL_GetWindowWMInfo.
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(sdlWindow(hwnd), &info) && info.subsystem == SDL_SYSWM_X11)
        {
            // Fake key events go to whichever X window has the focus, so the test window asks for
            // it explicitly.
            XSetInputFocus(m_x, info.info.x11.window, RevertToParent, CurrentTime);
            XSync(m_x, False);
        }
        return hwnd;
    }

    // The data format has to be set before Acquire, which refuses a device without one. Background
    // mode keeps reads independent of the foreground window. The caller owns the returned
    // reference.
    IDirectInputDevice8A* openDevice(REFGUID guid, const DIDATAFORMAT& format, HWND hwnd)
    {
        IDirectInputDevice8A* d = nullptr;
        EXPECT_EQ(m_di->CreateDevice(guid, &d, nullptr), DI_OK);
        EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }

    void key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down ? True : False, 5);
        XSync(m_x, False);
    }

    Display* m_x = nullptr;
    IDirectInput8A* m_di = nullptr;
};

TEST_F(DesktopDevices, XKeysAndPointerMotionReachTheKeyboardAndMouseState)
{
    HWND hwnd = topWindow(320, 200);
    ASSERT_TRUE(pumpUntil([&] { return GetFocus() == hwnd; }));
    IDirectInputDevice8A* kb = openDevice(GUID_SysKeyboard, c_dfDIKeyboard, hwnd);
    IDirectInputDevice8A* mouse = openDevice(GUID_SysMouse, c_dfDIMouse2, hwnd);
    BYTE keys[256];
    auto down = [&](int dik)
    { return SUCCEEDED(kb->GetDeviceState(sizeof keys, keys)) && (keys[dik] & 0x80); };

    struct Case
    {
        KeySym sym;
        int dik;
    };
    // One plain letter, Escape, and two extended keys whose DIK codes carry 0x80: Right Control is
    // scan code 0x1D and reads as 0x9D.
    const Case cases[] = {
        {XK_a, DIK_A}, {XK_Control_R, DIK_RCONTROL}, {XK_Left, DIK_LEFT}, {XK_Escape, DIK_ESCAPE}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "DIK " << c.dik);
        key(c.sym, true);
        EXPECT_TRUE(pumpUntil([&] { return down(c.dik); }));
        key(c.sym, false);
        EXPECT_TRUE(pumpUntil([&] { return !down(c.dik); }));
    }

    // The pointer moved inside the window: the mouse reads the movement.
    RECT wr;
    GetWindowRect(hwnd, &wr);
    // XTest positions are screen coordinates, so the client origin is converted first.
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    XTestFakeMotionEvent(m_x, DefaultScreen(m_x), origin.x + 50, origin.y + 50, CurrentTime);
    XSync(m_x, False);
    // The first motion sets a known starting point. Waiting for the cursor to arrive keeps this
    // movement out of the sums below.
    ASSERT_TRUE(pumpUntil(
        [&]
        {
            POINT p;
            GetCursorPos(&p);
            return p.x == origin.x + 50 && p.y == origin.y + 50;
        }));
    DIMOUSESTATE2 st{};
    // Reading the state also clears the gathered movement, so the next reads start from zero.
    ASSERT_EQ(mouse->GetDeviceState(sizeof st, &st), DI_OK);
    XTestFakeMotionEvent(m_x, DefaultScreen(m_x), origin.x + 80, origin.y + 40, CurrentTime);
    XSync(m_x, False);
    LONG dx = 0, dy = 0;
    // Each read hands over just the movement since the previous one, so the parts are added up.
    // From (50, 50) to (80, 40) they must total 30 and -10.
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            if (SUCCEEDED(mouse->GetDeviceState(sizeof st, &st)))
            {
                dx += st.lX;
                dy += st.lY;
            }
            return dx == 30 && dy == -10;
        }))
        << dx << "," << dy;
    kb->Release();
    mouse->Release();
}

TEST_F(DesktopDevices, AnSdlJoystickReadsThroughTheGameControllerDevice)
{
    HWND hwnd = topWindow(200, 100);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 12, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* virt = SDL_JoystickOpen(index);
    ASSERT_NE(virt, nullptr);

    GUID found{};
    int count = 0;
    struct Ctx
    {
        GUID* g;
        int* n;
    } ctx{&found, &count};
    // A lambda without captures converts to the plain callback pointer, so its results travel
    // through the ref argument.
    ASSERT_EQ(m_di->EnumDevices(
                  DI8DEVCLASS_GAMECTRL,
                  [](LPCDIDEVICEINSTANCEA d, LPVOID ref) -> BOOL
                  {
                      auto* c = static_cast<Ctx*>(ref);
                      *c->g = d->guidInstance;
                      ++*c->n;
                      return DIENUM_CONTINUE;
                  },
                  &ctx, DIEDFL_ATTACHEDONLY),
              DI_OK);
    ASSERT_EQ(count, 1);
    IDirectInputDevice8A* joy = nullptr;
    ASSERT_EQ(m_di->CreateDevice(found, &joy, nullptr), DI_OK);
    ASSERT_EQ(joy->SetDataFormat(&c_dfDIJoystick2), DI_OK);
    ASSERT_EQ(joy->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    // DIPH_DEVICE applies the range to every axis of the joystick at once.
    DIPROPRANGE r{};
    r.diph.dwSize = sizeof r;
    r.diph.dwHeaderSize = sizeof r.diph;
    r.diph.dwHow = DIPH_DEVICE;
    r.lMin = -100;
    r.lMax = 100;
    ASSERT_EQ(joy->SetProperty(DIPROP_RANGE, &r.diph), DI_OK);
    ASSERT_EQ(joy->Acquire(), DI_OK);

    // The raw extremes must land exactly on the ends of the range: 32767 reads 100 and -32768
    // reads -100. The hat pushed right reads 9000, in hundredths of a degree.
    SDL_JoystickSetVirtualAxis(virt, 0, 32767);
    SDL_JoystickSetVirtualAxis(virt, 1, -32768);
    SDL_JoystickSetVirtualButton(virt, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(virt, 0, SDL_HAT_RIGHT);
    DIJOYSTATE2 st{};
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            return joy->Poll() == DI_OK && joy->GetDeviceState(sizeof st, &st) == DI_OK && st.lX == 100 &&
                   st.rgdwPOV[0] == 9000u;
        }))
        << st.lX << " " << st.rgdwPOV[0];
    EXPECT_EQ(st.lY, -100);
    EXPECT_EQ(st.rgbButtons[2], 0x80);
    EXPECT_EQ(st.rgbButtons[3], 0);

    SDL_JoystickClose(virt);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // The device object outlives its joystick: it reports the loss when polled and still has to be
    // released.
    EXPECT_TRUE(pumpUntil([&] { return joy->Poll() == DIERR_INPUTLOST; }));
    joy->Release();
}
} // namespace
