// The devices behind DirectInput: one registry of the keyboard state, the
// open mouse devices and the attached joysticks, fed by the window layer's
// input observer. Window-layer calls are made outside the registry's lock,
// since the observer takes that lock while the window layer holds its own.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "dinput.h"
#include "dinputtest.h"
#include "sdljoystick.h"
#include "wininputobserver.h"
#include "winwindow.h"

// The object lists are empty because these formats are recognised by address in SetDataFormat. Of
// their fields, GetDeviceState uses dwDataSize to check the caller's buffer size.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0x2, 256, 0, nullptr};
const DIDATAFORMAT c_dfDIMouse2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0x2, sizeof(DIMOUSESTATE2), 0, nullptr};
const DIDATAFORMAT c_dfDIJoystick2 = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), 0x1, sizeof(DIJOYSTATE2), 0, nullptr};

namespace
{
constexpr HRESULT kNoAggregation = static_cast<HRESULT>(0x80040110u);

enum class Kind
{
    Keyboard,
    Mouse,
    Joystick
};

class Device;

// One attached joystick. An entry with a pad has its input refreshed from SDL whenever a device on
// it is polled or read; an entry without one changes through SetJoystickInput.
struct Joystick
{
    platform_dinput::JoystickSpec spec;
    platform_dinput::JoystickInput input;
    std::shared_ptr<platform_dinput::detail::SdlPad> pad; // on the desktop back-end
};

// The lock guards these fields and the changing state inside each Device as well. It is not
// recursive, so methods named Locked expect it to be held and must not take it again. The device
// pointers are not owned: a Device adds itself when constructed and removes itself when destroyed.
struct Registry
{
    std::mutex lock;
    BYTE keys[256] = {};
    BYTE mouseButtons[8] = {};
    std::vector<Device*> devices;
    std::map<int, Joystick> joysticks;
    // Starts at 1 because joystickIdOf returns 0 for a GUID that is no joystick. Numbers are not
    // reused, so a device left over from a detached joystick cannot pick up a later one.
    int nextJoystick = 1;
    std::optional<platform_dinput::StartedEffect> lastEffect;
};

Registry& registry()
{
    static Registry* r = new Registry; // outlives devices released at exit
    return *r;
}

// Instance GUIDs of joysticks carry the joystick's id in Data1.
GUID joystickGuid(int id)
{
    return GUID{static_cast<uint32_t>(id), 0x4A4F, 0x5953, {'O', 'r', 'v', 'a', 'n', 'e', 'J', 'S'}};
}

// Rebuilds the whole GUID from Data1 and compares, so a foreign GUID that merely shares Data1
// gives 0. Whether the joystick is still attached is for the caller to check.
int joystickIdOf(REFGUID g)
{
    GUID probe = joystickGuid(static_cast<int>(g.Data1));
    return probe == g ? static_cast<int>(g.Data1) : 0;
}

// DIK code of a key event: the scan code, 0x80 for an extended key (Num Lock
// carries the extended bit but has its plain code).
int dikOf(const platform_win::InputEvent& e)
{
    // Scan codes above 0x7F would run into the bit that marks extended keys. A result of 0 means
    // the event has no DIK code and is ignored. Scan code 0x1D gives 0x1D, or 0x9D when extended.
    if (e.scan == 0 || e.scan > 0x7F)
        return 0;
    if (e.scan == 0x45)
        return DIK_NUMLOCK;
    return static_cast<int>(e.scan | (e.extended ? 0x80u : 0u));
}

struct AxisInfo
{
    uint32_t bit;
    const GUID* type;
    DWORD offset;
    const char* name;
};
// The order matters: the same index picks the entry here, the value in JoystickInput::axis, the
// device's range and the LONG counted from lX in DIJOYSTATE2. Reordering the rows would mix up the
// axes.
constexpr AxisInfo kAxes[6] = {
    {platform_dinput::AxisX, &GUID_XAxis, DIJOFS_X, "X Axis"},
    {platform_dinput::AxisY, &GUID_YAxis, DIJOFS_Y, "Y Axis"},
    {platform_dinput::AxisZ, &GUID_ZAxis, DIJOFS_Z, "Z Axis"},
    {platform_dinput::AxisRx, &GUID_RxAxis, DIJOFS_RX, "X Rotation"},
    {platform_dinput::AxisRy, &GUID_RyAxis, DIJOFS_RY, "Y Rotation"},
    {platform_dinput::AxisRz, &GUID_RzAxis, DIJOFS_RZ, "Z Rotation"},
};

// Climbs while the window has WS_CHILD and returns the first one without it. The result is null if
// the chain of parents ends before that.
HWND topLevelOf(HWND hwnd)
{
    while (hwnd && (static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

// Counting starts at 1, so whoever creates the object already owns a reference. The destructor is
// protected to keep deletion inside Release, and virtual so that the derived part is destroyed
// too.
template <class Base> class RefCounted : public Base
{
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override
    {
        // The count is kept in a local because the object, and refs_ with it, may be gone by the
        // time it is returned.
        ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<ULONG> refs_{1};
};

// Format and cooperative level can be changed only while the device is not acquired; Acquire then
// opens it for reading. Polls and reads both pass through readableLocked, which can also take the
// device away. After a loss the caller has to call Acquire again.
class Device final : public RefCounted<IDirectInputDevice8A>
{
public:
    Device(Kind kind, int joystick) : kind_(kind), joystick_(joystick)
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.devices.push_back(this);
    }

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectInputDevice8A)
        {
            AddRef();
            *out = static_cast<IDirectInputDevice8A*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override
    {
        // Formats are compared by address, so a caller's own copy with equal contents is refused.
        // Each kind of device accepts exactly one format.
        const DIDATAFORMAT* wanted = kind_ == Kind::Keyboard ? &c_dfDIKeyboard
                                     : kind_ == Kind::Mouse  ? &c_dfDIMouse2
                                                             : &c_dfDIJoystick2;
        std::lock_guard<std::mutex> guard(registry().lock);
        if (acquired_)
            return DIERR_ACQUIRED;
        if (format != wanted)
            return DIERR_INVALIDPARAM;
        format_ = format;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override
    {
        const bool excl = flags & DISCL_EXCLUSIVE, nonExcl = flags & DISCL_NONEXCLUSIVE;
        const bool fore = flags & DISCL_FOREGROUND, back = flags & DISCL_BACKGROUND;
        // Exactly one flag of each pair must be given: both or neither makes the two sides equal
        // and is refused.
        if (excl == nonExcl || fore == back)
            return DIERR_INVALIDPARAM;
        // A foreground device follows its top-level window.
        HWND top = hwnd ? topLevelOf(hwnd) : nullptr;
        // A background, non-exclusive device may do without a window. The window calls are
        // finished before the lock is taken below.
        if ((fore || excl) && (!top || !IsWindow(top)))
            return DIERR_INVALIDPARAM;
        std::lock_guard<std::mutex> guard(registry().lock);
        if (acquired_)
            return DIERR_ACQUIRED;
        exclusive_ = excl;
        foreground_ = fore;
        window_ = top;
        return DI_OK;
    }

    HRESULT Acquire() override
    {
        const bool inFront = inFrontNow();
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // These checks come before the test for an already acquired device, so calling Acquire
        // again from the background reports DIERR_OTHERAPPHASPRIO and not DI_NOEFFECT.
        if (!format_)
            return DIERR_INVALIDPARAM;
        if (kind_ == Kind::Joystick && !r.joysticks.count(joystick_))
            return DIERR_INPUTLOST;
        if (!inFront)
            return DIERR_OTHERAPPHASPRIO;
        if (acquired_)
            return DI_NOEFFECT;
        acquired_ = true;
        lost_ = false;
        // Movement left from an earlier acquisition is dropped, so the first read counts from this
        // moment.
        dx_ = dy_ = dz_ = 0;
        return DI_OK;
    }

    // Leaves lost_ alone: a device that lost its joystick is no longer acquired, gets DI_NOEFFECT
    // here and goes on reporting DIERR_INPUTLOST until Acquire succeeds.
    HRESULT Unacquire() override
    {
        std::lock_guard<std::mutex> guard(registry().lock);
        if (!acquired_)
            return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT Poll() override
    {
        const bool inFront = inFrontNow();
        std::lock_guard<std::mutex> guard(registry().lock);
        // For a joystick with a pad this call also fetches the new input. DI_NOEFFECT, returned
        // for the other kinds, is a success code too.
        if (HRESULT hr = readableLocked(inFront); FAILED(hr))
            return hr;
        return kind_ == Kind::Joystick ? DI_OK : DI_NOEFFECT;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override
    {
        if (!data)
            return E_POINTER;
        const bool inFront = inFrontNow();
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        if (HRESULT hr = readableLocked(inFront); FAILED(hr))
            return hr;
        // format_ cannot be null here, since Acquire demands a format and only an acquired device
        // passes readableLocked. The exact size match keeps the copies below within the caller's
        // buffer.
        if (size != format_->dwDataSize)
            return DIERR_INVALIDPARAM;
        switch (kind_)
        {
        case Kind::Keyboard:
            // The key table is shared by all keyboard devices and is not cleared by reading, so a
            // held key reads as down each time.
            std::memcpy(data, r.keys, 256);
            break;
        case Kind::Mouse:
        {
            DIMOUSESTATE2 st{};
            st.lX = dx_;
            st.lY = dy_;
            st.lZ = dz_;
            std::memcpy(st.rgbButtons, r.mouseButtons, 8);
            // Reading consumes the movement. The totals belong to this device, so two mouse
            // devices do not take movement from each other, while the button table is shared.
            dx_ = dy_ = dz_ = 0;
            std::memcpy(data, &st, sizeof st);
            break;
        }
        case Kind::Joystick:
        {
            // at() finds the entry because readableLocked has just checked for it under the same
            // lock.
            const Joystick& j = r.joysticks.at(joystick_);
            DIJOYSTATE2 st{};
            // Treats the six LONGs from lX to lRz as an array in the order of kAxes. An axis the
            // joystick lacks stays 0, whatever its range.
            LONG* axes = &st.lX;
            for (int i = 0; i < 6; ++i)
                if (j.spec.axes & kAxes[i].bit)
                    axes[i] = scale(j.input.axis[i], range_[i]);
            // All ones means a centred hat. Just the first hat can be filled in; a negative input
            // leaves it centred, and the remainder turns a full circle of 36000 into 0.
            for (DWORD& pov : st.rgdwPOV)
                pov = 0xFFFFFFFFu;
            if (j.spec.hat && j.input.hat >= 0)
                st.rgdwPOV[0] = static_cast<DWORD>(j.input.hat % 36000);
            for (int b = 0; b < j.spec.buttons && b < 128; ++b)
                st.rgbButtons[b] = j.input.buttons[b] ? 0x80 : 0;
            std::memcpy(data, &st, sizeof st);
            break;
        }
        }
        return DI_OK;
    }

    // The list is built under the lock and the callback runs without it, so the callback may call
    // back into the device. A keyboard or mouse has an empty list and returns DI_OK without a
    // callback.
    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEOBJECTINSTANCEA> objects;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> guard(r.lock);
            if (kind_ == Kind::Joystick)
            {
                auto it = r.joysticks.find(joystick_);
                if (it == r.joysticks.end())
                    return DIERR_INPUTLOST;
                objects = joystickObjects(it->second.spec);
            }
        }
        // The low byte selects kinds of objects, with DIDFT_ALL, which is 0, meaning no filter.
        // The force feedback flag lies above that byte and is tested separately.
        const DWORD kinds = flags & 0xFFu;
        const bool ffOnly = flags & DIDFT_FFACTUATOR;
        for (const DIDEVICEOBJECTINSTANCEA& o : objects)
        {
            if (kinds != DIDFT_ALL && !(DIDFT_GETTYPE(o.dwType) & kinds))
                continue;
            if (ffOnly && !(o.dwType & DIDFT_FFACTUATOR))
                continue;
            if (callback(&o, ref) == DIENUM_STOP)
                break;
        }
        return DI_OK;
    }

    // Handles the range of joystick axes and nothing else. The header and its sizes are checked
    // before the cast to DIPROPRANGE, and a reversed range is refused; equal ends are allowed.
    HRESULT SetProperty(REFGUID property, LPCDIPROPHEADER header) override
    {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER))
            return DIERR_INVALIDPARAM;
        if (!(property == DIPROP_RANGE))
            return DIERR_UNSUPPORTED;
        if (kind_ != Kind::Joystick)
            return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPRANGE))
            return DIERR_INVALIDPARAM;
        const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
        if (range->lMin > range->lMax)
            return DIERR_INVALIDPARAM;
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.joysticks.find(joystick_);
        if (it == r.joysticks.end())
            return DIERR_INPUTLOST;
        bool found = false;
        for (const DIDEVICEOBJECTINSTANCEA& o : joystickObjects(it->second.spec))
        {
            if (!(DIDFT_GETTYPE(o.dwType) & DIDFT_AXIS))
                continue;
            // An object can be named by its offset or by its type and instance. The identifier
            // comparison ignores the top byte, which holds the force feedback flag, so it matches
            // with or without that flag.
            bool match =
                header->dwHow == DIPH_DEVICE ||
                (header->dwHow == DIPH_BYOFFSET && header->dwObj == o.dwOfs) ||
                (header->dwHow == DIPH_BYID && (header->dwObj & 0x00FFFFFFu) == (o.dwType & 0x00FFFFFFu));
            if (!match)
                continue;
            // Axis offsets go up in steps of 4, so dividing gives the kAxes index: the X rotation
            // at offset 12 uses range_[3].
            range_[o.dwOfs / 4] = {range->lMin, range->lMax};
            found = true;
        }
        // An unknown dwHow matched nothing above, so no range has changed. It is told apart from a
        // well-formed request for an object that does not exist.
        if (header->dwHow != DIPH_DEVICE && header->dwHow != DIPH_BYOFFSET && header->dwHow != DIPH_BYID)
            return DIERR_INVALIDPARAM;
        return found ? DI_OK : DIERR_OBJECTNOTFOUND;
    }

    HRESULT CreateEffect(REFGUID effect, LPCDIEFFECT params, LPDIRECTINPUTEFFECT* out,
                         LPUNKNOWN outer) override;

    // Called by the registry with its lock held.
    void onInputLocked(const platform_win::InputEvent& e)
    {
        // Each acquired mouse gathers movement for itself. Events before acquisition are not
        // counted.
        if (kind_ != Kind::Mouse || !acquired_)
            return;
        if (e.kind == platform_win::InputEvent::Kind::PointerMove)
        {
            dx_ += e.dx;
            dy_ += e.dy;
        }
        else if (e.kind == platform_win::InputEvent::Kind::Wheel)
            dz_ += e.wheel;
    }
    void markLostLocked(int joystick)
    {
        // A device that is not acquired is left as it is and goes on reporting DIERR_NOTACQUIRED.
        if (kind_ == Kind::Joystick && joystick_ == joystick && acquired_)
        {
            acquired_ = false;
            lost_ = true;
        }
    }
    int joystick() const { return joystick_; }
    bool exclusivelyAcquiredLocked() const { return acquired_ && exclusive_; }

private:
    // Takes the registry's lock, so the last reference to a device must not be released while that
    // lock is held.
    ~Device() override
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.devices.erase(std::remove(r.devices.begin(), r.devices.end(), this), r.devices.end());
    }

    // Copies the window under the lock and asks for the foreground window after letting go of it.
    // Callers therefore need to call this before they lock the registry. A background device
    // always counts as in front.
    bool inFrontNow() const
    {
        HWND window;
        {
            std::lock_guard<std::mutex> guard(registry().lock);
            if (!foreground_)
                return true;
            window = window_;
        }
        return window && GetForegroundWindow() == window;
    }

    // Decides whether a read may go ahead, and changes state along the way. The lost flag is
    // tested first because a lost device is also not acquired and would otherwise report the wrong
    // error.
    HRESULT readableLocked(bool inFront)
    {
        if (lost_)
            return DIERR_INPUTLOST;
        if (!acquired_)
            return DIERR_NOTACQUIRED;
        // lost_ is not set in this case, so the first read reports DIERR_INPUTLOST and later ones
        // DIERR_NOTACQUIRED until the device is acquired again.
        if (!inFront)
        {
            // Another window came to the front: the device is taken away.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        if (kind_ == Kind::Joystick)
        {
            Registry& r = registry();
            auto it = r.joysticks.find(joystick_);
            // Reads the pad straight into the registry entry, which GetDeviceState then copies
            // from. A false result means the joystick is gone.
            if (it != r.joysticks.end() && it->second.pad &&
                !platform_dinput::detail::ReadSdlPad(*it->second.pad, it->second.input))
            {
                // Unplugged: gone for every device on it.
                r.joysticks.erase(it);
                it = r.joysticks.end();
            }
            // Also reached when another device's read has already erased the entry, so each device
            // learns of the loss at its own next read.
            if (it == r.joysticks.end())
            {
                acquired_ = false;
                lost_ = true;
                return DIERR_INPUTLOST;
            }
        }
        return DI_OK;
    }

    struct Range
    {
        LONG lo = 0;
        LONG hi = 65535;
    };

    static LONG scale(int32_t raw, Range r)
    {
        // The span can need 33 signed bits and is then multiplied, so the sums are done in 64
        // bits. Raw 0 in -100..100 gives v = 32768 and span = 200; (32768 * 400 + 65535) / 131070
        // is 100, and -100 + 100 is 0.
        const int64_t span = static_cast<int64_t>(r.hi) - r.lo;
        const int64_t v = static_cast<int64_t>(std::clamp<int32_t>(raw, -32768, 32767)) + 32768;
        // Rounded to the nearest step, so the centre of -100..100 reads 0.
        return static_cast<LONG>(r.lo + (v * span * 2 + 65535) / (65535 * 2));
    }

    // Builds the object list from the spec each time, so EnumObjects and SetProperty agree on
    // offsets and identifiers. Offsets are fixed per axis while instance numbers count just the
    // axes present: with X and Rz alone, Rz has offset 20 but instance 1.
    static std::vector<DIDEVICEOBJECTINSTANCEA> joystickObjects(const platform_dinput::JoystickSpec& spec)
    {
        std::vector<DIDEVICEOBJECTINSTANCEA> out;
        auto add = [&](const GUID& type, DWORD ofs, DWORD dwType, DWORD flags, const char* name)
        {
            DIDEVICEOBJECTINSTANCEA o{};
            o.dwSize = sizeof o;
            o.guidType = type;
            o.dwOfs = ofs;
            o.dwType = dwType;
            o.dwFlags = flags;
            std::snprintf(o.tszName, sizeof o.tszName, "%s", name);
            out.push_back(o);
        };
        // axis numbers the axes that exist and ff counts the actuators handed out. With forceAxes
        // at 1 and both X and Y present, only X becomes an actuator.
        int axis = 0, ff = 0;
        for (const AxisInfo& a : kAxes)
        {
            if (!(spec.axes & a.bit))
                continue;
            // Force feedback drives the first axes, X then Y.
            bool actuator =
                ff < spec.forceAxes && (a.bit == platform_dinput::AxisX || a.bit == platform_dinput::AxisY);
            if (actuator)
                ++ff;
            add(*a.type, a.offset,
                DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(axis) | (actuator ? DIDFT_FFACTUATOR : 0u),
                actuator ? DIDOI_FFACTUATOR : 0u, a.name);
            ++axis;
        }
        if (spec.hat)
            add(GUID_POV, DIJOFS_POV(0), DIDFT_POV | DIDFT_MAKEINSTANCE(0), 0, "Hat Switch");
        // 128 is the number of button slots in DIJOYSTATE2. The name may live on the stack because
        // add copies it into the object.
        for (int b = 0; b < std::min(spec.buttons, 128); ++b)
        {
            char name[32];
            std::snprintf(name, sizeof name, "Button %d", b);
            add(GUID_Button, DIJOFS_BUTTON(b), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(b), 0, name);
        }
        return out;
    }

    const Kind kind_;
    const int joystick_;
    const DIDATAFORMAT* format_ = nullptr;
    bool exclusive_ = false;
    bool foreground_ = false;
    HWND window_ = nullptr;
    bool acquired_ = false;
    bool lost_ = false;
    LONG dx_ = 0, dy_ = 0, dz_ = 0;
    Range range_[6];
};

// Keeps the parameters between calls and hands a snapshot of them to the pad in Start. It holds a
// reference to its device, so the device lives at least as long as the effect.
class Effect final : public RefCounted<IDirectInputEffect>
{
public:
    Effect(Device* device, int forceAxes) : device_(device), forceAxes_(forceAxes) { device_->AddRef(); }

    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectInputEffect)
        {
            AddRef();
            *out = static_cast<IDirectInputEffect*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT SetParameters(LPCDIEFFECT e, DWORD flags) override
    {
        if (!e || e->dwSize != sizeof(DIEFFECT))
            return DIERR_INVALIDPARAM;
        // Everything is checked before anything changes.
        const DWORD axisCount = (flags & DIEP_AXES) ? e->cAxes : static_cast<DWORD>(axes_.size());
        // An effect can use at most as many axes as the joystick has force axes. Without DIEP_AXES
        // the axes stored earlier remain in force and set the count for the direction check.
        if (flags & DIEP_AXES)
        {
            if (e->cAxes == 0 || e->cAxes > static_cast<DWORD>(forceAxes_) || !e->rgdwAxes)
                return DIERR_INVALIDPARAM;
        }
        if (flags & DIEP_DIRECTION)
        {
            // A direction means nothing before the axes are known. Its length must equal the
            // number of axes, whether they come with this call or were stored before.
            if (axisCount == 0)
                return DIERR_INCOMPLETEEFFECT;
            if (e->cAxes != axisCount || !e->rglDirection)
                return DIERR_INVALIDPARAM;
        }
        if ((flags & DIEP_TYPESPECIFICPARAMS) &&
            (e->cbTypeSpecificParams != sizeof(DICONSTANTFORCE) || !e->lpvTypeSpecificParams))
            return DIERR_INVALIDPARAM;
        if (flags & DIEP_DURATION)
            duration_ = e->dwDuration;
        if (flags & DIEP_GAIN)
            gain_ = e->dwGain;
        if (flags & DIEP_AXES)
            axes_.assign(e->rgdwAxes, e->rgdwAxes + e->cAxes);
        if (flags & DIEP_DIRECTION)
            direction_.assign(e->rglDirection, e->rglDirection + axisCount);
        if (flags & DIEP_TYPESPECIFICPARAMS)
            magnitude_ = static_cast<const DICONSTANTFORCE*>(e->lpvTypeSpecificParams)->lMagnitude;
        // The new parameters are already stored at this point and stay stored even if Start
        // refuses.
        if (flags & DIEP_START)
            return Start(1, 0);
        return DI_OK;
    }

    HRESULT Start(DWORD iterations, DWORD) override
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        // Force feedback needs the device both acquired and set to exclusive. The check and the
        // start happen under one lock, so the device cannot be lost between them.
        if (!device_->exclusivelyAcquiredLocked())
            return DIERR_NOTEXCLUSIVEACQUIRED;
        if (axes_.empty())
            return DIERR_INCOMPLETEEFFECT;
        platform_dinput::StartedEffect s;
        s.joystick = device_->joystick();
        s.duration = duration_;
        s.gain = gain_;
        s.axes = axes_;
        s.direction = direction_;
        // Gives the direction one entry per axis: missing ones become 0 and surplus ones are cut,
        // as when the axes were reduced from two to one without a new direction.
        s.direction.resize(axes_.size(), 0);
        s.magnitude = magnitude_;
        s.iterations = iterations;
        // Recorded before looking for a pad, so LastStartedEffect also reports effects on
        // joysticks that have none.
        r.lastEffect = s;
        auto it = r.joysticks.find(s.joystick);
        if (it != r.joysticks.end() && it->second.pad)
            platform_dinput::detail::PlaySdlPad(*it->second.pad, s);
        playing_ = true;
        return DI_OK;
    }

    HRESULT Stop() override
    {
        playing_ = false;
        return DI_OK;
    }

private:
    // May drop the last reference to the device, whose destructor takes the registry's lock.
    ~Effect() override { device_->Release(); }

    Device* device_;
    const int forceAxes_;
    DWORD duration_ = 0;
    DWORD gain_ = DI_FFNOMINALMAX;
    std::vector<DWORD> axes_;
    std::vector<LONG> direction_;
    LONG magnitude_ = 0;
    bool playing_ = false;
};

// The result is cleared first and stays null on every later failure. Only joysticks with at least
// one force axis get an effect, and the constant force is the one kind accepted.
HRESULT Device::CreateEffect(REFGUID effect, LPCDIEFFECT params, LPDIRECTINPUTEFFECT* out, LPUNKNOWN outer)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return kNoAggregation;
    if (kind_ != Kind::Joystick || !(effect == GUID_ConstantForce))
        return DIERR_UNSUPPORTED;
    int forceAxes = 0;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        auto it = r.joysticks.find(joystick_);
        if (it == r.joysticks.end())
            return DIERR_INPUTLOST;
        forceAxes = std::clamp(it->second.spec.forceAxes, 0, 2);
    }
    if (forceAxes == 0)
        return DIERR_UNSUPPORTED;
    auto* e = new Effect(this, forceAxes);
    if (params)
    {
        // DIEP_ALLPARAMS does not include DIEP_START, so creating an effect does not play it. On
        // failure Release deletes the effect, which gives back its reference to the device.
        HRESULT hr = e->SetParameters(params, DIEP_ALLPARAMS);
        if (FAILED(hr))
        {
            e->Release();
            return hr;
        }
    }
    *out = e;
    return DI_OK;
}

// Keys and buttons go into the shared tables whether or not a device is acquired; movement and
// wheel turns are handed to each device to add up. It must not call the window layer, which may be
// holding its own lock.
void observe(const platform_win::InputEvent& e)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    switch (e.kind)
    {
    case platform_win::InputEvent::Kind::Key:
        if (int dik = dikOf(e))
            r.keys[dik] = e.down ? 0x80 : 0;
        break;
    case platform_win::InputEvent::Kind::Button:
        if (e.button >= 0 && e.button < 8)
            r.mouseButtons[e.button] = e.down ? 0x80 : 0;
        break;
    case platform_win::InputEvent::Kind::PointerMove:
    case platform_win::InputEvent::Kind::Wheel:
        for (Device* d : r.devices)
            d->onInputLocked(e);
        break;
    }
}

void watchInput()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // The observer needs the one it replaces, which is known only after
                       // SetInputObserver returns. Both sides share this holder, so the lambda
                       // sees the value assigned afterwards.
                       auto previous = std::make_shared<platform_win::InputObserver>();
                       *previous = platform_win::SetInputObserver(
                           [previous](const platform_win::InputEvent& e)
                           {
                               observe(e);
                               // The earlier observer, if there was one, still gets each event. By
                               // now observe has returned and released the registry's lock.
                               if (*previous)
                                   (*previous)(e);
                           });
                   });
}

class DirectInput final : public RefCounted<IDirectInput8A>
{
public:
    HRESULT QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IDirectInput8A)
        {
            AddRef();
            *out = static_cast<IDirectInput8A*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A* out, LPUNKNOWN outer) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return kNoAggregation;
        if (instance == GUID_SysKeyboard)
            *out = new Device(Kind::Keyboard, 0);
        else if (instance == GUID_SysMouse)
            *out = new Device(Kind::Mouse, 0);
        else if (int id = joystickIdOf(instance))
        {
            {
                // The lock has its own block because the Device constructor takes it again;
                // holding it across the new would deadlock.
                std::lock_guard<std::mutex> guard(registry().lock);
                if (!registry().joysticks.count(id))
                    return DIERR_DEVICENOTREG;
            }
            *out = new Device(Kind::Joystick, id);
        }
        else
            return DIERR_DEVICENOTREG;
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD devType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref, DWORD flags) override
    {
        if (!callback)
            return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEINSTANCEA> list;
        auto add = [&](const GUID& instance, DWORD type, const std::string& name, bool ff)
        {
            DIDEVICEINSTANCEA d{};
            d.dwSize = sizeof d;
            d.guidInstance = instance;
            d.guidProduct = instance;
            d.dwDevType = type;
            std::snprintf(d.tszInstanceName, sizeof d.tszInstanceName, "%s", name.c_str());
            std::snprintf(d.tszProductName, sizeof d.tszProductName, "%s", name.c_str());
            if (ff)
                d.guidFFDriver = GUID_ConstantForce;
            list.push_back(d);
        };
        const bool ffOnly = flags & DIEDFL_FORCEFEEDBACK;
        if (!ffOnly && (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_POINTER))
            add(GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse", false);
        if (!ffOnly && (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_KEYBOARD))
            add(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard", false);
        if (devType == DI8DEVCLASS_ALL || devType == DI8DEVCLASS_GAMECTRL)
        {
            // Called without the lock, since the callback takes it. AttachJoystick locks for
            // itself as well, so the callback waits until that returns before locking to store the
            // pad.
            platform_dinput::detail::SyncSdlPads(
                [](std::shared_ptr<platform_dinput::detail::SdlPad> pad,
                   const platform_dinput::JoystickSpec& spec)
                {
                    const int id = platform_dinput::AttachJoystick(spec);
                    std::lock_guard<std::mutex> guard(registry().lock);
                    registry().joysticks.at(id).pad = std::move(pad);
                });
            // Taken after the sync so that newly found pads are listed too. The map is ordered by
            // id, so joysticks appear in the order they were attached.
            std::lock_guard<std::mutex> guard(registry().lock);
            for (const auto& [id, j] : registry().joysticks)
                if (!ffOnly || j.spec.forceAxes > 0)
                    add(joystickGuid(id), DI8DEVTYPE_JOYSTICK, j.spec.name, j.spec.forceAxes > 0);
        }
        // Called without the lock: callbacks create devices.
        for (const DIDEVICEINSTANCEA& d : list)
            if (callback(&d, ref) == DIENUM_STOP)
                break;
        return DI_OK;
    }
};
} // namespace

// Accepts exactly DIRECTINPUT_VERSION, with a separate error for older and newer callers. Input is
// watched from the first successful call on, so a key pressed before that is unknown until its
// next event.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, LPUNKNOWN outer)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return kNoAggregation;
    if (version < DIRECTINPUT_VERSION)
        return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION)
        return DIERR_BETADIRECTINPUTVERSION;
    if (!(riid == IID_IDirectInput8A))
        return E_NOINTERFACE;
    watchInput();
    *out = static_cast<IDirectInput8A*>(new DirectInput);
    return DI_OK;
}

namespace platform_dinput
{
// The clamps keep later loops within the 128 button slots and the two axes that can carry force.
// The new entry has no pad; EnumDevices adds one for joysticks found through SDL.
int AttachJoystick(const JoystickSpec& spec)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    Joystick j;
    j.spec = spec;
    j.spec.buttons = std::clamp(spec.buttons, 0, 128);
    j.spec.forceAxes = std::clamp(spec.forceAxes, 0, 2);
    int id = r.nextJoystick++;
    r.joysticks.emplace(id, j);
    return id;
}

// Erasing the entry and marking the devices happen under one lock, so no read falls between them.
// A later Acquire fails because the entry is gone.
void DetachJoystick(int id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.joysticks.erase(id);
    for (Device* d : r.devices)
        d->markLostLocked(id);
}

// An id that is no longer attached is ignored.
void SetJoystickInput(int id, const JoystickInput& input)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.joysticks.find(id);
    if (it != r.joysticks.end())
        it->second.input = input;
}

// Unlike DetachJoystick this keeps the entry, so a device that reports the loss can be acquired
// again.
void MarkJoystickLost(int id)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    for (Device* d : r.devices)
        d->markLostLocked(id);
}

void ResetJoysticks()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The devices are marked before the map is cleared because the loop takes its ids from it.
    // nextJoystick is not reset, so old instance GUIDs do not name joysticks attached later.
    for (const auto& [id, j] : r.joysticks)
        for (Device* d : r.devices)
            d->markLostLocked(id);
    r.joysticks.clear();
    r.lastEffect.reset();
}

// Returns a copy made under the lock, empty until an effect has started or after ResetJoysticks.
std::optional<StartedEffect> LastStartedEffect()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return r.lastEffect;
}
} // namespace platform_dinput
