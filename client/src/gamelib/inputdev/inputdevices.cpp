// The game's input devices over DirectInput.
#include "inputdevices.h"

#include <cmath>
#include <cstring>

namespace
{
// Clears the caller's pointer as well as dropping the reference, so releasing twice, or after an
// Init that stopped half way, does nothing the second time.
template <class T> void releaseInto(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

bool createInput(IDirectInput8A** out)
{
    return SUCCEEDED(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                        reinterpret_cast<void**>(out), nullptr));
}
} // namespace

// ---- keyboard ----

KeyboardDevice::~KeyboardDevice()
{
    release();
}

void KeyboardDevice::release()
{
    // The order matters: the device is given back while it still exists, and the DirectInput
    // object that created it goes last.
    if (m_device)
        m_device->Unacquire();
    releaseInto(m_device);
    releaseInto(m_input);
}

bool KeyboardDevice::Init(HWND hwnd)
{
    // Init may run again, for example on a new window. Without this release, the calls below would
    // overwrite the old pointers and leak their objects.
    release();
    if (!createInput(&m_input))
        return false;
    if (FAILED(m_input->CreateDevice(GUID_SysKeyboard, &m_device, nullptr)))
        return false;
    // The format has to be set before the first Acquire. It also fixes the layout GetState relies
    // on: one byte for each of 256 scan codes, the size of m_state.
    if (FAILED(m_device->SetDataFormat(&c_dfDIKeyboard)))
        return false;
    m_device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    return true;
}

const uint8_t* KeyboardDevice::GetState()
{
    if (!m_input || !m_device)
        return nullptr;
    // Cleared first, so that a read which fails without writing shows all keys up instead of the
    // keys of an earlier frame.
    std::memset(m_state, 0, sizeof m_state);
    // Acquiring a device that is already acquired counts as success, so this can run on every
    // read, and it wins the keyboard back after a loss.
    if (FAILED(m_device->Acquire()))
        return nullptr;
    m_device->GetDeviceState(sizeof m_state, m_state);
    return m_state;
}

int KeyboardDevice::FirstPressedKey()
{
    const uint8_t* keys = GetState();
    if (!keys)
        return -1;
    // The search goes by scan code and not by time: with codes 30 and 17 both down the answer is
    // 17. The top bit of a byte means down.
    for (int k = 1; k < 256; ++k)
        if (keys[k] & 0x80)
            return k;
    return -1;
}

// ---- joystick ----

struct JoystickSetup
{
    // Carries Init's working data through the untyped pointer of DirectInput's enumeration
    // callbacks. It is a friend of JoystickDevice because the callbacks use its private members.
    JoystickDevice* joy;
    IDirectInputDevice8A* found = nullptr;
    int axes = 0;
    // Stopping an enumeration early is not an error to DirectInput, so a failed axis has to be
    // reported to Init through this flag.
    bool failed = false;

    static BOOL device(LPCDIDEVICEINSTANCEA d, LPVOID ref)
    {
        auto* s = static_cast<JoystickSetup*>(ref);
        // The first device that can be created ends the search; one that cannot is passed over for
        // the next. The reference in found then belongs to Init.
        if (SUCCEEDED(s->joy->m_input->CreateDevice(d->guidInstance, &s->found, nullptr)))
            return DIENUM_STOP;
        s->found = nullptr;
        return DIENUM_CONTINUE;
    }

    static BOOL object(LPCDIDEVICEOBJECTINSTANCEA o, LPVOID ref)
    {
        auto* s = static_cast<JoystickSetup*>(ref);
        JoystickDevice& j = *s->joy;
        if (o->dwType & DIDFT_AXIS)
        {
            // Each axis is scaled to -100..100 whatever the hardware reports, with the object's
            // own id choosing the axis. JoyKeyDown compares axis values with 50, which is half
            // deflection on this scale.
            DIPROPRANGE range{};
            range.diph.dwSize = sizeof range;
            range.diph.dwHeaderSize = sizeof range.diph;
            range.diph.dwHow = DIPH_BYID;
            range.diph.dwObj = o->dwType;
            range.lMin = -100;
            range.lMax = 100;
            if (FAILED(j.m_device->SetProperty(DIPROP_RANGE, &range.diph)))
            {
                s->failed = true;
                return DIENUM_STOP;
            }
            ++s->axes;
        }
        // Outside the axis branch because the hat is not an axis. Objects of other kinds, such as
        // buttons, match nothing here and leave the flags alone.
        if (o->guidType == GUID_XAxis)
            j.m_hasX = 1;
        else if (o->guidType == GUID_YAxis)
            j.m_hasY = 1;
        else if (o->guidType == GUID_ZAxis)
            j.m_hasZ = 1;
        else if (o->guidType == GUID_RxAxis)
            j.m_hasRx = 1;
        else if (o->guidType == GUID_RyAxis)
            j.m_hasRy = 1;
        else if (o->guidType == GUID_RzAxis)
            j.m_hasRz = 1;
        else if (o->guidType == GUID_POV)
            j.m_hasPov = 1;
        return DIENUM_CONTINUE;
    }
};

JoystickDevice::~JoystickDevice()
{
    release();
}

void JoystickDevice::release()
{
    // The effect belongs to the device, so it is stopped and released while the device is still
    // there.
    if (m_effect)
        m_effect->Stop();
    releaseInto(m_effect);
    if (m_device)
        m_device->Unacquire();
    releaseInto(m_device);
    releaseInto(m_input);
    // The enumeration callback can set these flags but not clear them, so an axis of the previous
    // joystick would otherwise still count as present after another Init.
    m_hasX = m_hasY = m_hasZ = m_hasRx = m_hasRy = m_hasRz = m_hasPov = 0;
    m_rumbleAxes = 0;
}

bool JoystickDevice::Init(HWND hwnd)
{
    release();
    m_rumbleCapable = false;
    m_available = true;
    if (!createInput(&m_input))
    {
        m_available = false;
        return false;
    }
    JoystickSetup setup{this};
    // Two passes: joysticks with force feedback are preferred, and only when none can be created
    // is any attached one accepted. A plain joystick listed first therefore does not hide one that
    // can rumble.
    m_input->EnumDevices(DI8DEVCLASS_GAMECTRL, &JoystickSetup::device, &setup,
                         DIEDFL_ATTACHEDONLY | DIEDFL_FORCEFEEDBACK);
    if (setup.found)
        m_rumbleCapable = true;
    else
        m_input->EnumDevices(DI8DEVCLASS_GAMECTRL, &JoystickSetup::device, &setup, DIEDFL_ATTACHEDONLY);
    if (!setup.found)
    {
        m_rumbleCapable = false;
        m_available = false;
        return false;
    }
    // Ownership moves from the setup record to the member, and release() frees the device from
    // here on.
    m_device = setup.found;
    if (FAILED(m_device->SetDataFormat(&c_dfDIJoystick2)))
        return false;
    // Force feedback needs exclusive access. In foreground mode the device is lost whenever the
    // window loses the focus, which is why Poll has to be able to acquire it again.
    if (FAILED(m_device->SetCooperativeLevel(hwnd, DISCL_EXCLUSIVE | DISCL_FOREGROUND)))
        return false;
    // Ranges can be set only while the device is not acquired, so this has to stay ahead of any
    // Acquire.
    if (FAILED(m_device->EnumObjects(&JoystickSetup::object, &setup, DIDFT_ALL)) || setup.failed)
        return false;
    // The effect drives at most X and Y, the two entries of the axes array below: a pad with four
    // axes gives 2, a device with a single axis gives 1.
    m_rumbleAxes = setup.axes > 2 ? 2u : static_cast<uint32_t>(setup.axes);
    if (m_rumbleCapable && m_rumbleAxes > 0)
    {
        DWORD axes[2] = {DIJOFS_X, DIJOFS_Y};
        LONG direction[2] = {0, 0};
        // The effect is created with zero force and is not started; SetForce later supplies
        // strength, direction and duration.
        DICONSTANTFORCE force{0};
        DIEFFECT e{};
        e.dwSize = sizeof e;
        e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
        e.dwDuration = 1000000;
        e.dwSamplePeriod = 0;
        e.dwGain = DI_FFNOMINALMAX;
        e.dwTriggerButton = DIEB_NOTRIGGER;
        e.dwTriggerRepeatInterval = 0;
        e.cAxes = m_rumbleAxes;
        e.rgdwAxes = axes;
        e.rglDirection = direction;
        e.lpEnvelope = nullptr;
        e.cbTypeSpecificParams = sizeof force;
        e.lpvTypeSpecificParams = &force;
        e.dwStartDelay = 0;
        // A joystick that refuses the effect still works as an input device: Init succeeds, and
        // SetForce sees the null effect and does nothing.
        if (FAILED(m_device->CreateEffect(GUID_ConstantForce, &e, &m_effect, nullptr)))
            m_effect = nullptr;
    }
    return true;
}

const DIJOYSTATE2* JoystickDevice::Poll()
{
    if (!m_device)
        return nullptr;
    // Init leaves the device unacquired, so the first call normally ends here too, and states
    // arrive from a later call.
    if (FAILED(m_device->Poll()))
    {
        // Acquired again for the next frame. An unplugged joystick answers
        // "lost" to every try, so the tries are bounded.
        for (int tries = 0; tries < 3 && m_device->Acquire() == DIERR_INPUTLOST; ++tries)
        {
        }
        return nullptr;
    }
    if (FAILED(m_device->GetDeviceState(sizeof m_state, &m_state)))
        return nullptr;
    return &m_state;
}

int JoystickDevice::FirstPressedButton()
{
    const DIJOYSTATE2* st = Poll();
    if (!st)
        return -1;
    for (int b = 0; b < 12; ++b)
        if (st->rgbButtons[b] & 0x80)
            return b;
    return -1;
}

int JoystickDevice::SetForce(int x, int y, int durationUs)
{
    if (!m_effect)
        return 0;
    LONG direction[2] = {0, 0};
    DICONSTANTFORCE force{0};
    // With one axis the sign of x gives the direction and y is ignored. With two, the pair gives
    // the direction and its length the strength: x 3000 and y 4000 make a force of 5000.
    if (m_rumbleAxes == 1)
        force.lMagnitude = x;
    else
    {
        direction[0] = x;
        direction[1] = y;
        force.lMagnitude = static_cast<LONG>(std::sqrt(double(x) * x + double(y) * y));
    }
    DIEFFECT e{};
    e.dwSize = sizeof e;
    e.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    e.dwDuration = static_cast<DWORD>(durationUs);
    // Has to be the axis count the effect was created with. Only the members named by the flags of
    // SetParameters are taken over, so gain and axes stay as Init set them.
    e.cAxes = m_rumbleAxes;
    e.rglDirection = direction;
    e.cbTypeSpecificParams = sizeof force;
    e.lpvTypeSpecificParams = &force;
    // The start flag plays the effect once with its new parameters.
    m_effect->SetParameters(&e, DIEP_DURATION | DIEP_DIRECTION | DIEP_TYPESPECIFICPARAMS | DIEP_START);
    return 0;
}

// ---- mouse ----

MouseDevice::~MouseDevice()
{
    if (m_device)
        m_device->Unacquire();
    releaseInto(m_device);
    releaseInto(m_input);
}

bool MouseDevice::Init(HWND hwnd)
{
    if (m_device)
        m_device->Unacquire();
    releaseInto(m_device);
    releaseInto(m_input);
    if (!createInput(&m_input))
        return false;
    if (FAILED(m_input->CreateDevice(GUID_SysMouse, &m_device, nullptr)))
        return false;
    if (FAILED(m_device->SetDataFormat(&c_dfDIMouse2)))
        return false;
    if (FAILED(m_device->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND)))
        return false;
    m_device->Acquire();
    return true;
}

const DIMOUSESTATE2* MouseDevice::GetState()
{
    // Reading the mouse uses up its relative movement, so a second device read in the same frame
    // would lose it. After a read that moved 12, the caller who cleared the flag gets the same 12
    // here once, and the next call reads the device.
    if (!m_read)
    {
        m_read = true;
        return &m_state;
    }
    if (!m_device)
        return nullptr;
    // m_state is public, so it is emptied first: a failed read must not leave old deltas behind to
    // be applied again.
    m_state = DIMOUSESTATE2{};
    m_device->Acquire();
    if (FAILED(m_device->GetDeviceState(sizeof m_state, &m_state)))
        return nullptr;
    return &m_state;
}

// ---- the process-wide devices ----

KeyboardDevice* GetKeyboardDevice()
{
    // Built on the first call and destroyed at program exit, where its destructor releases the
    // device. Callers borrow the pointer and must not delete it.
    static KeyboardDevice device;
    return &device;
}

JoystickDevice* GetJoystickDevice()
{
    static JoystickDevice device;
    return &device;
}

MouseDevice* GetMouseDevice()
{
    static MouseDevice device;
    return &device;
}
