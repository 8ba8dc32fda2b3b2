#pragma once
// Game controllers without a desktop: tests attach joysticks, set what they
// read and mark them lost, and read back the force-feedback effect last
// started. On the desktop back-end SDL2's joysticks are listed as well.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dinput.h"

namespace platform_dinput
{
// Axis bits, in the order of DIJOYSTATE2's first six fields.
enum JoyAxis : uint32_t
{
    AxisX = 1u << 0,
    AxisY = 1u << 1,
    AxisZ = 1u << 2,
    AxisRx = 1u << 3,
    AxisRy = 1u << 4,
    AxisRz = 1u << 5,
};

struct JoystickSpec
{
    std::string name = "Test joystick";
    uint32_t axes = AxisX | AxisY;
    int buttons = 12; // at most 128
    bool hat = false;
    int forceAxes = 0; // 0: no force feedback; at most 2 (X, then Y)
};

// Raw readings: axes from -32768 to 32767 (scaled to the range a device set),
// the hat in hundredths of a degree or -1 when centred.
struct JoystickInput
{
    int32_t axis[6] = {};
    bool buttons[128] = {};
    int hat = -1;
};

// Returns the joystick's id (its instance GUID carries it in Data1).
int AttachJoystick(const JoystickSpec& spec);
void DetachJoystick(int id);
void SetJoystickInput(int id, const JoystickInput& input);
// Every acquired device on the joystick loses it until acquired again.
void MarkJoystickLost(int id);
// Detaches every attached joystick and forgets the last effect.
void ResetJoysticks();

struct StartedEffect
{
    int joystick = 0;
    DWORD duration = 0; // microseconds
    DWORD gain = 0;
    std::vector<DWORD> axes;
    std::vector<LONG> direction;
    LONG magnitude = 0;
    DWORD iterations = 0;
};
std::optional<StartedEffect> LastStartedEffect();
} // namespace platform_dinput
