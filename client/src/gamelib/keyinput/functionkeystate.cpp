#include "functionkeystate.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wintime.h"

namespace
{
// One device key from its "down" reading: a key that goes down reports 1, one
// that goes up reports 2, one that stays reports 0.
inline void UpdateKey(bool down, int& state, int& change)
{
    if (down)
    {
        change = state != kKeyStateDown ? kKeyChangeDown : kKeyChangeNone;
        state = kKeyStateDown;
    }
    else
    {
        change = state == kKeyStateUp ? kKeyChangeNone : kKeyChangeUp;
        state = kKeyStateUp;
    }
}

// Bit j set when key j of the 64 has its top bit set.
inline uint64_t DownBits64(const uint8_t* p)
{
#if defined(__SSE2__)
    uint64_t r = 0;
    for (int i = 0; i < 4; ++i)
    {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        r |= uint64_t(uint32_t(_mm_movemask_epi8(v)) & 0xFFFFu) << (16 * i);
    }
    return r;
#else
    uint64_t r = 0;
    for (int j = 0; j < 64; ++j)
        r |= uint64_t(p[j] >> 7) << j;
    return r;
#endif
}

// The angle of each pair of axis keys (left/right: -1 none, 0, 1; up/down:
// -1 none, 2, 3), at [(x + 1) * 3 + (y < 0 ? 0 : y - 1)].
std::array<double, 9> MakeAxisAngles()
{
    std::array<double, 9> t{};
    const int xs[3] = {-1, 0, 1}, ys[3] = {-1, 2, 3};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const int x = xs[i] == 0 ? -1000 : xs[i] == 1 ? 1000 : 0;
            const int y = ys[j] == 2 ? -1000 : ys[j] == 3 ? 1000 : 0;
            double a = 361.0;
            if (x != 0 || y != 0)
            {
                // The designers' angles were tuned with 3.14 for pi: key 1
                // alone reads 180.0913, and the position manager expects
                // exactly that.
                a = std::atan2(double(y), double(-x)) * 180.0 / 3.14;
                if (a < 0)
                    a += 360.0;
            }
            t[size_t(i * 3 + j)] = a;
        }
    return t;
}
const std::array<double, 9> kAxisAngles = MakeAxisAngles();

inline void AllUp(int* states, int* changes, int n)
{
    for (int i = 0; i < n; ++i)
    {
        states[i] = kKeyStateUp;
        changes[i] = kKeyChangeNone;
    }
}
} // namespace

bool JoyKeyDown(const FkJoyState& joy, int code)
{
    if (code >= 0 && code < 128)
        return (joy.buttons[code] & 0x80) != 0;
    const uint32_t pov = joy.pov;
    switch (code)
    {
    case 128:
        return pov == 0 || pov == 4500 || pov == 31500;
    case 129:
        return pov == 13500 || pov == 18000 || pov == 22500;
    case 130:
        return pov == 22500 || pov == 27000 || pov == 31500;
    case 131:
        return pov == 4500 || pov == 9000 || pov == 13500;
    case 132:
        return joy.lY < -50;
    case 133:
        return joy.lY > 50;
    case 134:
        return joy.lX < -50;
    case 135:
        return joy.lX > 50;
    case 136:
        return joy.lZ < -50;
    case 137:
        return joy.lZ > 50;
    case 138:
        return joy.lRz < -50;
    case 139:
        return joy.lRz > 50;
    case 140:
        return joy.lRx < -50;
    case 141:
        return joy.lRx > 50;
    case 142:
        return joy.lRy < -50;
    case 143:
        return joy.lRy > 50;
    default:
        return false;
    }
}

FunctionKeyState::FunctionKeyState(const int* keyboardCodes, const int* joystickCodes, int holdDelayMs)
    : m_holdDelay(holdDelayMs < 0 ? 0u : uint32_t(holdDelayMs)), m_keyboardCodes(keyboardCodes),
      m_joystickCodes(joystickCodes)
{
    for (int& s : m_joyState)
        s = kKeyStateUp;
    for (int& s : m_pseudoState)
        s = kKeyStateUp;
}

int FunctionKeyState::deviceKeyState(int k) const
{
    if (k >= 0 && k < kKeyboardKeyCount)
        return m_kb.state(k);
    k -= kKeyboardKeyCount;
    if (k >= 0 && k < kJoyButtonKeys)
        return m_joyState[k];
    k -= kJoyButtonKeys;
    if (k >= 0 && k < kPseudoKeyCount)
        return m_pseudoState[k];
    return kKeyStateUp;
}

void FunctionKeyState::UpdateDeviceKeys(const uint8_t* keyboard, const FkJoyState* joystick)
{
    // A key that goes down reports 1, one that goes up 2; the words hold the
    // state before, so the rule is two masks a word.
    m_haveKeyboard = keyboard != nullptr;
    for (int w = 0; w < kKeyboardKeyCount / 64; ++w)
    {
        const uint64_t down = keyboard ? DownBits64(keyboard + w * 64) : 0;
        const uint64_t old = m_kb.down[w];
        if (down == old && !(m_kb.wentDown[w] | m_kb.wentUp[w]))
            continue;
        // Without a buffer everything reads up and no up change is reported.
        m_kb.wentDown[w] = down & ~old;
        m_kb.wentUp[w] = keyboard ? old & ~down : 0;
        m_kb.down[w] = down;
    }
    m_haveJoystick = joystick != nullptr;
    if (joystick)
    {
        m_joy = *joystick;
        for (int b = 0; b < kJoyButtonKeys; ++b)
            UpdateKey((joystick->buttons[b] & 0x80) != 0, m_joyState[b], m_joyChange[b]);
        for (int p = 0; p < kPseudoKeyCount; ++p)
            UpdateKey(JoyKeyDown(*joystick, kPseudoKeyFirst + p), m_pseudoState[p], m_pseudoChange[p]);
        m_joyAllUp = false;
    }
    else if (!m_joyAllUp)
    {
        AllUp(m_joyState, m_joyChange, kJoyButtonKeys);
        AllUp(m_pseudoState, m_pseudoChange, kPseudoKeyCount);
        m_joyAllUp = true;
    }
}

void FunctionKeyState::UpdateMouse(const FkMouseState* mouse)
{
    if (mouse)
    {
        for (int b = 0; b < 2; ++b)
            UpdateKey((mouse->buttons[b] & 0x80) != 0, m_mouseState[b], m_mouseChange[b]);
    }
    else
        AllUp(m_mouseState, m_mouseChange, 2);
}

void FunctionKeyState::BuildCodeTables()
{
    std::memcpy(m_codesSeen, m_keyboardCodes, sizeof m_codesSeen);
    std::memset(m_codeMask, 0, sizeof m_codeMask);
    for (int i = 0; i < kFunctionKeyCount; ++i)
    {
        const int k = m_codesSeen[i];
        if (k >= 0 && k < kKeyboardKeyCount)
            m_codeMask[k] |= 1u << i;
    }
    m_codesBuilt = true;
}

uint32_t FunctionKeyState::HeldFromKeyboard(const uint64_t down[kKeyboardKeyCount / 64])
{
    if (!m_keyboardCodes)
        return 0;
    uint32_t changed = m_codesBuilt ? 0u : 1u;
    for (int i = 0; i < kFunctionKeyCount; ++i)
        changed |= uint32_t(m_codesSeen[i] ^ m_keyboardCodes[i]);
    if (changed)
        BuildCodeTables();
    // The function keys of every key that is down; a code outside the buffer
    // is in no key's mask and so reads up.
    uint32_t held = 0;
    for (int w = 0; w < kKeyboardKeyCount / 64; ++w)
        for (uint64_t d = down[w]; d; d &= d - 1)
            held |= m_codeMask[w * 64 + std::countr_zero(d)];
    return held;
}

uint32_t FunctionKeyState::HeldFromJoystick(const FkJoyState& joystick) const
{
    uint32_t held = 0;
    if (m_joystickCodes)
        for (int i = 0; i < kFunctionKeyCount; ++i)
            held |= uint32_t(JoyKeyDown(joystick, m_joystickCodes[i])) << i;
    return held;
}

uint32_t FunctionKeyState::HeldFromMouse(const FkMouseState* mouse, bool mouseEnabled, const int mouseKeys[2])
{
    uint32_t held = 0;
    if (mouse && mouseEnabled && mouseKeys)
    {
        for (int b = 0; b < 2; ++b)
        {
            const int i = mouseKeys[b];
            if (i >= 0 && i < kFunctionKeyCount && (mouse->buttons[b] & 0x80))
                held |= 1u << i;
        }
    }
    return held;
}

uint32_t FunctionKeyState::HeldFromDevices(const uint8_t* keyboard, const FkJoyState* joystick,
                                           const FkMouseState* mouse, bool mouseEnabled,
                                           const int mouseKeys[2])
{
    UpdateMouse(mouse);
    uint32_t held = joystick ? HeldFromJoystick(*joystick) : 0u;
    if (keyboard)
    {
        uint64_t down[kKeyboardKeyCount / 64];
        for (int w = 0; w < kKeyboardKeyCount / 64; ++w)
            down[w] = DownBits64(keyboard + w * 64);
        held |= HeldFromKeyboard(down) | HeldFromMouse(mouse, mouseEnabled, mouseKeys);
    }
    return held;
}

void FunctionKeyState::UpdateFunctionKeys(const uint8_t* keyboard, const FkJoyState* joystick,
                                          const FkMouseState* mouse, bool mouseEnabled,
                                          const int mouseKeys[2])
{
    ApplyHeld(HeldFromDevices(keyboard, joystick, mouse, mouseEnabled, mouseKeys), 0, false);
}

void FunctionKeyState::UpdateFunctionKeys(const uint8_t* keyboard, const FkJoyState* joystick,
                                          const FkMouseState* mouse, bool mouseEnabled,
                                          const int mouseKeys[2], uint32_t now)
{
    ApplyHeld(HeldFromDevices(keyboard, joystick, mouse, mouseEnabled, mouseKeys), now, true);
}

// The game's per-frame path: everything it calls is inlined into it.
[[gnu::flatten]] void FunctionKeyState::UpdateFunctionKeys(const FkMouseState* mouse, bool mouseEnabled,
                                                           const int mouseKeys[2], uint32_t now)
{
    UpdateMouse(mouse);
    uint32_t held = m_haveJoystick ? HeldFromJoystick(m_joy) : 0u;
    if (m_haveKeyboard)
        held |= HeldFromKeyboard(m_kb.down) | HeldFromMouse(mouse, mouseEnabled, mouseKeys);
    ApplyHeld(held, now, true);
}

namespace
{
uint32_t HeldOf(const bool values[kFunctionKeyCount])
{
    uint32_t held = 0;
    for (int i = 0; i < kFunctionKeyCount; ++i)
        held |= uint32_t(values[i] ? 1u : 0u) << i;
    return held;
}
} // namespace

void FunctionKeyState::ApplyFunctionKeys(const bool values[kFunctionKeyCount])
{
    ApplyHeld(HeldOf(values), 0, false);
}

void FunctionKeyState::ApplyFunctionKeys(const bool values[kFunctionKeyCount], uint32_t now)
{
    ApplyHeld(HeldOf(values), now, true);
}

void FunctionKeyState::ApplyHeld(uint32_t held, uint32_t now, bool haveNow)
{
    // Without the frame's tick the clock is read only when a key changed or
    // a hold runs.
    auto clock = [&]
    {
        if (!haveNow)
        {
            now = timeGetTime();
            haveNow = true;
        }
        return now;
    };
    // Locals throughout: the press times are u32 as the masks are, and a
    // store to one would make the compiler load the masks again.
    const uint32_t oldHeld = m_held;
    const uint32_t pressed = held & ~oldHeld, released = oldHeld & ~held;
    m_held = held;
    m_pressed = pressed;
    m_released = released;
    if (pressed | released)
    {
        const uint32_t t = clock();
        for (uint32_t m = pressed; m; m &= m - 1)
            m_pressTime[std::countr_zero(m)] = t;
        for (uint32_t m = released; m; m &= m - 1)
            m_pressTime[std::countr_zero(m)] = 0;
    }

    // The key pressed last steers its axis; releasing it falls back to the
    // opposite key when that one is still held.
    if ((pressed | released) & 0xFu)
    {
        int axisKey[2] = {m_axisKey[0], m_axisKey[1]};
        for (int i = 0; i < 4; ++i)
        {
            const int axis = i / 2;
            const uint32_t bit = 1u << i;
            if ((released & bit) && axisKey[axis] == i)
            {
                const int other = i ^ 1;
                axisKey[axis] = (held >> other) & 1u ? other : -1;
            }
            if (pressed & bit)
                axisKey[axis] = i;
        }
        m_axisKey[0] = axisKey[0];
        m_axisKey[1] = axisKey[1];
    }

    // Letting go of a direction key while another is held keeps the old
    // direction for the hold delay, so that releasing a diagonal one key
    // after the other does not flick to the straight direction.
    uint32_t holdStart = m_holdStart;
    if ((released & 0xFu) && (m_pressTime[0] | m_pressTime[1] | m_pressTime[2] | m_pressTime[3]) != 0)
        holdStart = clock();
    if (holdStart != 0)
    {
        m_holdStart = holdStart;
        if (clock() < holdStart + m_holdDelay)
            return;
        m_holdStart = 0;
    }

    const double old = m_angle;
    m_angle = kAxisAngles[size_t(m_axisKey[0] + 1) * 3 + size_t(m_axisKey[1] < 0 ? 0 : m_axisKey[1] - 1)];
    if (old == 361.0 && m_angle != 361.0)
        m_dirChange = 1;
    else if (old != 361.0 && m_angle == 361.0)
        m_dirChange = 2;
    else
        m_dirChange = 0;
}

int FunctionKeyState::GetDirection8() const
{
    const double a = m_angle;
    if (!(a >= 0.0 && a < 360.0))
        return 8;
    if (a >= 337.5)
        return 0;
    return int((a + 22.5) / 45.0);
}

void FunctionKeyState::SetDirectionAngle(float angle)
{
    if (angle >= 0.0f && angle <= 361.0f)
        m_angle = angle;
}
