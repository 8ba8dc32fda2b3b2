#pragma once
// FunctionKeyState: what one input type knows about its 21 function keys.
// Each function key is bound to one keyboard scan code and one joystick key
// (a button 0-127 or a pseudo key 128-143 read from the axes and the hat);
// every update turns the devices into 21 values, and the values into the
// held, pressed and released masks, the press times and the direction that
// function keys 0-3 form. Times are the window layer's timeGetTime, so tests
// drive them with its fake clock.
//
// The device states arrive as plain data: the keyboard as the 256-byte
// device buffer, the joystick and the mouse as the fields of the device
// states this code reads (FkJoyState, FkMouseState), filled by the input
// devices' owner.
#include <cstdint>

// Function keys, their masks and the codes that bind them.
enum
{
    kFunctionKeyCount = 21,
    kKeyboardKeyCount = 256,
    kJoyButtonKeys = 24,   // joystick buttons whose changes are kept
    kPseudoKeyFirst = 128, // joystick keys 128-143 come from axes and the hat
    kPseudoKeyCount = 16,
    kKeyNotBound = 512,
    kKeyStateDown = 1,
    kKeyStateUp = 2,
    kKeyChangeNone = 0,
    kKeyChangeDown = 1,
    kKeyChangeUp = 2,
};

// The joystick fields the pseudo keys and buttons read: axes -100..100, the
// first hat in hundredths of a degree (0xFFFFFFFF centred), button bytes with
// the top bit set while down.
struct FkJoyState
{
    int32_t lX = 0, lY = 0, lZ = 0;
    int32_t lRx = 0, lRy = 0, lRz = 0;
    uint32_t pov = 0xFFFFFFFFu;
    uint8_t buttons[128] = {};
};

// The mouse fields: axis deltas and eight button bytes.
struct FkMouseState
{
    int32_t lX = 0, lY = 0, lZ = 0;
    uint8_t buttons[8] = {};
};

// True while the joystick key (button or pseudo key) reads down.
bool JoyKeyDown(const FkJoyState& joy, int code);

class FunctionKeyState
{
public:
    // The tables are borrowed (21 codes each, may be null) and must outlive
    // the state. A negative hold delay counts as 0.
    FunctionKeyState(const int* keyboardCodes, const int* joystickCodes, int holdDelayMs);

    // Device key states and changes from the keyboard buffer and the
    // joystick; a missing device reads all up without up changes.
    void UpdateDeviceKeys(const uint8_t* keyboard, const FkJoyState* joystick);
    // The 21 values from the devices, then ApplyFunctionKeys. Mouse buttons 0
    // and 1 press the function keys of mouseKeys[0] and [1] while the mouse
    // is enabled (-1: none).
    // The forms without a tick read the clock themselves when a key changed
    // or a hold runs; the others take the frame's tick, read once by the
    // caller for everything the frame does.
    void UpdateFunctionKeys(const uint8_t* keyboard, const FkJoyState* joystick, const FkMouseState* mouse,
                            bool mouseEnabled, const int mouseKeys[2]);
    void UpdateFunctionKeys(const uint8_t* keyboard, const FkJoyState* joystick, const FkMouseState* mouse,
                            bool mouseEnabled, const int mouseKeys[2], uint32_t now);
    void ApplyFunctionKeys(const bool values[kFunctionKeyCount]);
    void ApplyFunctionKeys(const bool values[kFunctionKeyCount], uint32_t now);

    // Eight-way sector 0-7 of the direction, 8 for none.
    int GetDirection8() const;
    // Kept only within [0, 361]; 361 clears the direction.
    void SetDirectionAngle(float angle);
    void SetHoldDelay(int ms) { m_holdDelay = ms < 0 ? 0u : uint32_t(ms); }

    uint32_t heldMask() const { return m_held; }
    uint32_t releasedMask() const { return m_released; }
    uint32_t pressedMask() const { return m_pressed; }
    const uint32_t* pressTimes() const { return m_pressTime; }
    double directionAngle() const { return m_angle; }
    int directionChange() const { return m_dirChange; }
    uint32_t holdDelay() const { return m_holdDelay; }
    // Device key states (1 down, 2 up): keyboard 0-255, joystick buttons
    // 0-23 at 256-279, pseudo keys at 280-295.
    const int* deviceKeyStates() const { return m_keyState; }
    const int* keyboardChanges() const { return m_keyChange; }
    const int* joyButtonChanges() const { return m_joyChange; }
    const int* pseudoKeyChanges() const { return m_pseudoChange; }
    const int* mouseButtonChanges() const { return m_mouseChange; }
    const int* mouseButtonStates() const { return m_mouseState; }
    const bool* functionKeyValues() const { return m_values; }

private:
    // The core update from the held mask of the 21 values; the tick is read
    // from the clock when haveNow is false and the update needs it.
    void ApplyHeld(uint32_t held, uint32_t now, bool haveNow);
    void BuildCodeMasks();
    uint32_t HeldFromDevices(const uint8_t* keyboard, const FkJoyState* joystick, const FkMouseState* mouse,
                             bool mouseEnabled, const int mouseKeys[2]);

    uint32_t m_held = 0;
    uint32_t m_released = 0;
    uint32_t m_pressed = 0;
    uint32_t m_pressTime[kFunctionKeyCount] = {};
    double m_angle = 361.0;
    int m_dirChange = 0;
    int m_keyChange[kKeyboardKeyCount] = {};
    int m_joyChange[kJoyButtonKeys] = {};
    int m_pseudoChange[kPseudoKeyCount] = {};
    uint32_t m_holdDelay = 0;
    int m_keyState[kKeyboardKeyCount + kJoyButtonKeys + kPseudoKeyCount];
    int m_mouseChange[2] = {};
    int m_mouseState[2] = {kKeyStateUp, kKeyStateUp};
    const int* m_keyboardCodes = nullptr;
    const int* m_joystickCodes = nullptr;
    uint32_t m_holdStart = 0;
    int m_axisKey[2] = {-1, -1};
    bool m_values[kFunctionKeyCount] = {};

    // The keyboard's down keys and the keys whose change is not 0, 64 keys a
    // word, mirroring m_keyState and m_keyChange: an update touches only the
    // keys that changed now or at the last update.
    uint64_t m_kbDown[kKeyboardKeyCount / 64] = {};
    uint64_t m_kbChanged[kKeyboardKeyCount / 64] = {};
    // The function keys of each keyboard code, built from the borrowed code
    // table as it was last seen; a table changed in place is seen again.
    int m_codesSeen[kFunctionKeyCount] = {};
    uint32_t m_codeMask[kKeyboardKeyCount] = {};
    bool m_codeMaskBuilt = false;
    // The joystick keys all read up without changes (no joystick last time).
    bool m_joyAllUp = true;
};
