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

// The keyboard's 256 keys as bit words, 64 keys a word: which keys are down
// and which went down or up in the last update. Kept as words so that an
// update is a few word operations whatever the number of keys that changed.
struct KeyboardKeys
{
    uint64_t down[kKeyboardKeyCount / 64] = {};
    uint64_t wentDown[kKeyboardKeyCount / 64] = {};
    uint64_t wentUp[kKeyboardKeyCount / 64] = {};

    // Keys outside 0-255 read up without changes.
    static bool Bit(const uint64_t* w, int k)
    {
        return k >= 0 && k < kKeyboardKeyCount && ((w[k >> 6] >> (k & 63)) & 1u);
    }
    // Key k (0-255): 1 down, 2 up.
    int state(int k) const { return Bit(down, k) ? kKeyStateDown : kKeyStateUp; }
    // Key k (0-255): 1 went down, 2 went up, 0 no change.
    int change(int k) const
    {
        return Bit(wentDown, k) ? kKeyChangeDown : Bit(wentUp, k) ? kKeyChangeUp : kKeyChangeNone;
    }
    // Sets key k's state and change as one update would leave them.
    void set(int k, int state, int change)
    {
        if (k < 0 || k >= kKeyboardKeyCount)
            return;
        const uint64_t bit = uint64_t(1) << (k & 63);
        uint64_t* const words[3] = {down, wentDown, wentUp};
        const bool on[3] = {state == kKeyStateDown, change == kKeyChangeDown, change == kKeyChangeUp};
        for (int i = 0; i < 3; ++i)
            words[i][k >> 6] = on[i] ? words[i][k >> 6] | bit : words[i][k >> 6] & ~bit;
    }
};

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
    // The same from the keyboard and the joystick as the last
    // UpdateDeviceKeys read them (a missing device there is missing here),
    // so that a frame reads the keyboard buffer once.
    void UpdateFunctionKeys(const FkMouseState* mouse, bool mouseEnabled, const int mouseKeys[2],
                            uint32_t now);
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
    // 0-23 at 256-279, pseudo keys at 280-295; anything else reads up.
    int deviceKeyState(int k) const;
    // The keyboard's states and changes.
    const KeyboardKeys& keyboardKeys() const { return m_kb; }
    int keyboardChange(int k) const { return m_kb.change(k); }
    // Joystick buttons 0-23 and pseudo keys 128-143 (at 0-15): states and
    // changes.
    const int* joyButtonStates() const { return m_joyState; }
    const int* pseudoKeyStates() const { return m_pseudoState; }
    const int* joyButtonChanges() const { return m_joyChange; }
    const int* pseudoKeyChanges() const { return m_pseudoChange; }
    const int* mouseButtonChanges() const { return m_mouseChange; }
    const int* mouseButtonStates() const { return m_mouseState; }
    // The value of function key i at the last update: while held.
    bool functionKeyValue(int i) const { return i >= 0 && i < kFunctionKeyCount && ((m_held >> i) & 1u); }

private:
    // The core update from the held mask of the 21 values; the tick is read
    // from the clock when haveNow is false and the update needs it.
    void ApplyHeld(uint32_t held, uint32_t now, bool haveNow);
    void BuildCodeTables();
    void UpdateMouse(const FkMouseState* mouse);
    uint32_t HeldFromDevices(const uint8_t* keyboard, const FkJoyState* joystick, const FkMouseState* mouse,
                             bool mouseEnabled, const int mouseKeys[2]);
    uint32_t HeldFromKeyboard(const uint64_t down[kKeyboardKeyCount / 64]);
    uint32_t HeldFromJoystick(const FkJoyState& joystick) const;
    static uint32_t HeldFromMouse(const FkMouseState* mouse, bool mouseEnabled, const int mouseKeys[2]);

    uint32_t m_held = 0;
    uint32_t m_released = 0;
    uint32_t m_pressed = 0;
    uint32_t m_pressTime[kFunctionKeyCount] = {};
    double m_angle = 361.0;
    int m_dirChange = 0;
    KeyboardKeys m_kb;
    int m_joyChange[kJoyButtonKeys] = {};
    int m_pseudoChange[kPseudoKeyCount] = {};
    uint32_t m_holdDelay = 0;
    int m_joyState[kJoyButtonKeys];
    int m_pseudoState[kPseudoKeyCount];
    int m_mouseChange[2] = {};
    int m_mouseState[2] = {kKeyStateUp, kKeyStateUp};
    const int* m_keyboardCodes = nullptr;
    const int* m_joystickCodes = nullptr;
    uint32_t m_holdStart = 0;
    int m_axisKey[2] = {-1, -1};

    // The devices as UpdateDeviceKeys last read them.
    bool m_haveKeyboard = false;
    bool m_haveJoystick = false;
    FkJoyState m_joy;
    // The joystick keys all read up without changes (no joystick last time).
    bool m_joyAllUp = true;

    // The function keys of each keyboard code, built from the borrowed code
    // table as it was last seen; a table changed in place is seen again.
    int m_codesSeen[kFunctionKeyCount] = {};
    uint32_t m_codeMask[kKeyboardKeyCount] = {};
    bool m_codesBuilt = false;
};
