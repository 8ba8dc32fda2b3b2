#pragma once
// The game's three input devices over DirectInput: the keyboard, the
// joystick with its constant-force rumble, and the mouse. Each is one
// process-wide object made on first use; the game input sets them up on the
// game's top-level window and reads them once a frame.
#include <cstdint>

#include "dinput.h"

class KeyboardDevice
{
public:
    KeyboardDevice() = default;
    ~KeyboardDevice();
    KeyboardDevice(const KeyboardDevice&) = delete;
    KeyboardDevice& operator=(const KeyboardDevice&) = delete;

    bool Init(HWND hwnd);
    // 256 bytes, one per scan code; null without a device or when it cannot
    // be acquired.
    const uint8_t* GetState();
    // The scan code (1-255) of the first key down in a fresh state, or -1.
    int FirstPressedKey();

private:
    void release();

    IDirectInput8A* m_input = nullptr;
    IDirectInputDevice8A* m_device = nullptr;
    uint8_t m_state[256] = {};
};

class JoystickDevice
{
public:
    JoystickDevice() = default;
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    bool Init(HWND hwnd);
    // The state of this frame, or null (no device, or lost until acquired
    // again).
    const DIJOYSTATE2* Poll();
    // The first of buttons 0-11 down in a fresh poll, or -1.
    int FirstPressedButton();
    // A constant force for duration microseconds; always 0.
    int SetForce(int x, int y, int durationUs);

    bool available() const { return m_available; }
    bool rumbleCapable() const { return m_rumbleCapable; }
    uint32_t rumbleAxes() const { return m_rumbleAxes; }
    // Presence of X, Y, Z, the rotations about X, Y, Z and the hat.
    int hasX() const { return m_hasX; }
    int hasY() const { return m_hasY; }
    int hasZ() const { return m_hasZ; }
    int hasRx() const { return m_hasRx; }
    int hasRy() const { return m_hasRy; }
    int hasRz() const { return m_hasRz; }
    int hasPov() const { return m_hasPov; }

private:
    friend struct JoystickSetup;
    void release();

    IDirectInput8A* m_input = nullptr;
    IDirectInputDevice8A* m_device = nullptr;
    int m_hasX = 0, m_hasY = 0, m_hasZ = 0;
    int m_hasRx = 0, m_hasRy = 0, m_hasRz = 0;
    int m_hasPov = 0;
    DIJOYSTATE2 m_state{};
    IDirectInputEffect* m_effect = nullptr;
    bool m_available = false;
    bool m_rumbleCapable = false;
    uint32_t m_rumbleAxes = 0;
};

class MouseDevice
{
public:
    MouseDevice() = default;
    ~MouseDevice();
    MouseDevice(const MouseDevice&) = delete;
    MouseDevice& operator=(const MouseDevice&) = delete;

    bool Init(HWND hwnd);
    // The deltas and buttons since the last read. With the read flag clear
    // (an explicit read was just made) the flag is set again and that read's
    // state is returned unchanged.
    const DIMOUSESTATE2* GetState();

    DIMOUSESTATE2 m_state{};
    bool m_read = true;

private:
    IDirectInput8A* m_input = nullptr;
    IDirectInputDevice8A* m_device = nullptr;
};

KeyboardDevice* GetKeyboardDevice();
JoystickDevice* GetJoystickDevice();
MouseDevice* GetMouseDevice();
