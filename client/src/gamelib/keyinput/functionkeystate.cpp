#include "functionkeystate.h"

#include <cmath>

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
    for (int& s : m_keyState)
        s = kKeyStateUp;
}

void FunctionKeyState::UpdateDeviceKeys(const uint8_t* keyboard, const FkJoyState* joystick)
{
    if (keyboard)
    {
        // Without branches, so that the 256 keys go through in vector steps.
        for (int k = 0; k < kKeyboardKeyCount; ++k)
        {
            const int down = keyboard[k] >> 7;
            const int state = m_keyState[k];
            m_keyChange[k] = down ? int(state != kKeyStateDown) : int(state != kKeyStateUp) * kKeyChangeUp;
            m_keyState[k] = kKeyStateUp - down;
        }
    }
    else
        AllUp(m_keyState, m_keyChange, kKeyboardKeyCount);
    int* joyStates = m_keyState + kKeyboardKeyCount;
    int* pseudoStates = joyStates + kJoyButtonKeys;
    if (joystick)
    {
        for (int b = 0; b < kJoyButtonKeys; ++b)
            UpdateKey((joystick->buttons[b] & 0x80) != 0, joyStates[b], m_joyChange[b]);
        for (int p = 0; p < kPseudoKeyCount; ++p)
            UpdateKey(JoyKeyDown(*joystick, kPseudoKeyFirst + p), pseudoStates[p], m_pseudoChange[p]);
    }
    else
    {
        AllUp(joyStates, m_joyChange, kJoyButtonKeys);
        AllUp(pseudoStates, m_pseudoChange, kPseudoKeyCount);
    }
}

void FunctionKeyState::UpdateFunctionKeys(const uint8_t* keyboard, const FkJoyState* joystick,
                                          const FkMouseState* mouse, bool mouseEnabled,
                                          const int mouseKeys[2])
{
    if (mouse)
    {
        for (int b = 0; b < 2; ++b)
            UpdateKey((mouse->buttons[b] & 0x80) != 0, m_mouseState[b], m_mouseChange[b]);
    }
    else
        AllUp(m_mouseState, m_mouseChange, 2);

    bool values[kFunctionKeyCount] = {};
    if (keyboard || joystick)
    {
        for (int i = 0; i < kFunctionKeyCount; ++i)
        {
            bool down = false;
            if (joystick && m_joystickCodes)
                down = JoyKeyDown(*joystick, m_joystickCodes[i]);
            if (keyboard)
            {
                if (m_keyboardCodes)
                {
                    const int k = m_keyboardCodes[i];
                    if (k >= 0 && k < kKeyboardKeyCount && (keyboard[k] & 0x80))
                        down = true;
                }
                if (mouse && mouseEnabled && mouseKeys)
                {
                    if (mouseKeys[0] == i && (mouse->buttons[0] & 0x80))
                        down = true;
                    if (mouseKeys[1] == i && (mouse->buttons[1] & 0x80))
                        down = true;
                }
            }
            values[i] = down;
        }
    }
    ApplyFunctionKeys(values);
}

void FunctionKeyState::ApplyFunctionKeys(const bool values[kFunctionKeyCount])
{
    const uint32_t now = timeGetTime();
    const uint32_t oldHeld = m_held;
    m_held = m_released = m_pressed = 0;
    for (int i = 0; i < kFunctionKeyCount; ++i)
    {
        m_values[i] = values[i];
        const uint32_t bit = 1u << i;
        if (values[i])
        {
            m_held |= bit;
            if (!(oldHeld & bit))
            {
                m_pressed |= bit;
                m_pressTime[i] = now;
            }
        }
        else if (oldHeld & bit)
        {
            m_released |= bit;
            m_pressTime[i] = 0;
        }
    }

    // The key pressed last steers its axis; releasing it falls back to the
    // opposite key when that one is still held.
    for (int i = 0; i < 4; ++i)
    {
        const int axis = i / 2;
        const uint32_t bit = 1u << i;
        if ((m_released & bit) && m_axisKey[axis] == i)
        {
            const int other = i ^ 1;
            m_axisKey[axis] = m_values[other] ? other : -1;
        }
        if (m_pressed & bit)
            m_axisKey[axis] = i;
    }

    // Letting go of a direction key while another is held keeps the old
    // direction for the hold delay, so that releasing a diagonal one key
    // after the other does not flick to the straight direction.
    if (m_released & 0xFu)
    {
        bool anyHeld = false;
        for (int i = 0; i < 4; ++i)
            anyHeld = anyHeld || m_pressTime[i] != 0;
        if (anyHeld)
            m_holdStart = now;
    }
    if (m_holdStart != 0)
    {
        if (now < m_holdStart + m_holdDelay)
            return;
        m_holdStart = 0;
    }

    const double old = m_angle;
    const int x = m_axisKey[0] == 0 ? -1000 : m_axisKey[0] == 1 ? 1000 : 0;
    const int y = m_axisKey[1] == 2 ? -1000 : m_axisKey[1] == 3 ? 1000 : 0;
    if (x == 0 && y == 0)
        m_angle = 361.0;
    else
    {
        // The designers' angles were tuned with 3.14 for pi: key 1 alone reads
        // 180.0913, and the position manager expects exactly that.
        double a = std::atan2(double(y), double(-x)) * 180.0 / 3.14;
        if (a < 0)
            a += 360.0;
        m_angle = a;
    }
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
