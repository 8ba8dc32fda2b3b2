// SDL2 joysticks behind DirectInput's game controllers on a desktop.
#include "sdljoystick.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "winheadless.h"

namespace platform_dinput::detail
{
// Bridges SDL2 joysticks to the DirectInput layer. SyncSdlPads opens each device whose instance id
// is not yet in the shared openInstances set, describes it in a JoystickSpec and passes both to
// the callback. The returned pad then serves ReadSdlPad for input and PlaySdlPad for force. The
// pad's lifetime controls the registration: when its last shared_ptr goes, the destructor closes
// the SDL handles and frees the id, so a later sync can open that device again.
struct SdlPad
{
    SDL_Joystick* joystick = nullptr;
    SDL_Haptic* haptic = nullptr;
    SDL_JoystickID instance = -1;
    int effect = -1;

    ~SdlPad()
    {
        // The haptic handle was opened from the joystick, so it is closed first. Closing it also
        // frees the effect uploaded to it.
        if (haptic)
            SDL_HapticClose(haptic);
        if (joystick)
            SDL_JoystickClose(joystick);
        openInstances().erase(instance);
    }

    static std::set<SDL_JoystickID>& openInstances()
    {
        static std::set<SDL_JoystickID> s;
        return s;
    }
};

namespace
{
// Hundredths of a degree clockwise from up, or -1 when centred.
int hatAngle(Uint8 hat)
{
    // Contradictory combinations such as up with down also fall to the default and read as
    // centred.
    switch (hat)
    {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return -1;
    }
}
} // namespace

void SyncSdlPads(const std::function<void(std::shared_ptr<SdlPad>, const JoystickSpec&)>& added)
{
    if (std::strcmp(platform_win::BackendName(), "sdl") != 0)
        return;
    if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return;
    if (!SDL_WasInit(SDL_INIT_HAPTIC))
        SDL_InitSubSystem(SDL_INIT_HAPTIC); // rumble still works without it
    SDL_JoystickUpdate();
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
    {
        // The index i can shift as devices come and go, so the instance id identifies a pad
        // between calls.
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0 || SdlPad::openInstances().count(id))
            continue;
        auto pad = std::make_shared<SdlPad>();
        pad->joystick = SDL_JoystickOpen(i);
        if (!pad->joystick)
            continue;
        // Set only after a successful open. A pad that failed to open keeps -1, which is never in
        // the set, so its destructor unregisters nothing.
        pad->instance = id;
        SdlPad::openInstances().insert(id);
        JoystickSpec spec;
        const char* name = SDL_JoystickName(pad->joystick);
        spec.name = name ? name : "Joystick";
        spec.axes = 0;
        // Bit a stands for axis a: two axes give 0x3, six or more give 0x3F.
        for (int a = 0; a < std::min(SDL_JoystickNumAxes(pad->joystick), 6); ++a)
            spec.axes |= 1u << a;
        spec.buttons = std::clamp(SDL_JoystickNumButtons(pad->joystick), 0, 128);
        spec.hat = SDL_JoystickNumHats(pad->joystick) > 0;
        if (SDL_WasInit(SDL_INIT_HAPTIC) && SDL_JoystickIsHaptic(pad->joystick) == 1)
            pad->haptic = SDL_HapticOpenFromJoystick(pad->joystick);
        if (pad->haptic && (SDL_HapticQuery(pad->haptic) & SDL_HAPTIC_CONSTANT))
            spec.forceAxes = std::clamp(SDL_HapticNumAxes(pad->haptic), 1, 2);
        else if (SDL_JoystickHasRumble(pad->joystick))
            spec.forceAxes = std::min(2, std::max(1, __builtin_popcount(spec.axes & 3u)));
        added(pad, spec);
    }
}

bool ReadSdlPad(SdlPad& pad, JoystickInput& out)
{
    SDL_JoystickUpdate();
    if (!SDL_JoystickGetAttached(pad.joystick))
        return false;
    // Clears the caller's old values, so axes and buttons this device lacks keep their defaults.
    out = JoystickInput{};
    for (int a = 0; a < std::min(SDL_JoystickNumAxes(pad.joystick), 6); ++a)
        out.axis[a] = SDL_JoystickGetAxis(pad.joystick, a);
    for (int b = 0; b < std::min(SDL_JoystickNumButtons(pad.joystick), 128); ++b)
        out.buttons[b] = SDL_JoystickGetButton(pad.joystick, b) != 0;
    out.hat = SDL_JoystickNumHats(pad.joystick) > 0 ? hatAngle(SDL_JoystickGetHat(pad.joystick, 0)) : -1;
    return true;
}

void PlaySdlPad(SdlPad& pad, const StartedEffect& e)
{
    // Duration arrives in microseconds: 500000 becomes 500 ms, and anything under 1000 is raised
    // to 1 ms.
    const Uint32 ms =
        e.duration == 0xFFFFFFFFu ? SDL_HAPTIC_INFINITY : std::max<Uint32>(1, e.duration / 1000);
    // Both factors are capped at 1. Magnitude -5000 with gain 10000 gives 0.5; the sign returns
    // only in the haptic level, here -16383.
    const double strength = std::min(1.0, std::abs(static_cast<double>(e.magnitude)) / DI_FFNOMINALMAX) *
                            std::min(1.0, e.gain / static_cast<double>(DI_FFNOMINALMAX));
    if (pad.haptic)
    {
        SDL_HapticEffect h{};
        h.type = SDL_HAPTIC_CONSTANT;
        h.constant.direction.type = SDL_HAPTIC_CARTESIAN;
        h.constant.direction.dir[0] = e.direction.size() > 0 ? e.direction[0] : 0;
        h.constant.direction.dir[1] = e.direction.size() > 1 ? e.direction[1] : 0;
        h.constant.length = ms;
        h.constant.level = static_cast<Sint16>((e.magnitude < 0 ? -1 : 1) * strength * 32767);
        // One effect slot per pad is reused, so a new force replaces the previous one instead of
        // using up device slots.
        if (pad.effect < 0)
            pad.effect = SDL_HapticNewEffect(pad.haptic, &h);
        else if (SDL_HapticUpdateEffect(pad.haptic, pad.effect, &h) != 0)
            pad.effect = -1;
        if (pad.effect >= 0)
            SDL_HapticRunEffect(pad.haptic, pad.effect, std::max<Uint32>(1, e.iterations));
        return;
    }
    const auto level = static_cast<Uint16>(strength * 0xFFFF);
    SDL_JoystickRumble(pad.joystick, level, level,
                       ms == SDL_HAPTIC_INFINITY ? 0xFFFFFFFFu : ms * e.iterations);
}
} // namespace platform_dinput::detail
