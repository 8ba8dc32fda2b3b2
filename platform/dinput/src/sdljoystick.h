#pragma once
// Joysticks of the desktop back-end: SDL2's joystick and haptic subsystems.
#include <functional>
#include <memory>

#include "dinputtest.h"

namespace platform_dinput::detail
{
struct SdlPad;

// On the desktop back-end, opens the SDL joysticks attached since the last
// call and hands each to added; does nothing headless.
void SyncSdlPads(const std::function<void(std::shared_ptr<SdlPad>, const JoystickSpec&)>& added);
// The pad's state now; false once it is unplugged.
bool ReadSdlPad(SdlPad& pad, JoystickInput& out);
// Plays a constant force: a haptic constant effect, or the rumble call where
// the device has no haptic support.
void PlaySdlPad(SdlPad& pad, const StartedEffect& effect);
} // namespace platform_dinput::detail
