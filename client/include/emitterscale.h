#pragma once
// The emitter scale record: four multipliers a long-range shot may hand the
// missile emitter with "PulseEmitter" (or a start with "StartEmitter"), 1
// each unless the caller sets them: the projectiles' speed and lifetime, and
// the emitter's activations and re-trigger time.
//
// Scripts never see its address: the caller registers it in the
// process-wide native-object table under kHandleType for the length of one
// call, and the emitter looks the handle up under that type and copies it.
#include <cstdint>

struct EmitterScale
{
    static constexpr uint64_t kHandleType = (uint64_t(0x4d534d55u) << 32) | 0x4c543031u;

    float speed = 1;
    float lifetime = 1;
    float activations = 1;
    float retrigger = 1;
};
