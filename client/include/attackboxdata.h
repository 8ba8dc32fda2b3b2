#pragma once
// The attack-information record: what a state hands to its attack boxes and
// to the attack-information target ("SetAttackInfo") for one attack or one
// released projectile. The hit boxes carry it and give it back in their hit
// reports, so its field order is the one the physics and projectile code
// read.
//
// Scripts never see its address: the record is registered in the
// process-wide native-object table under kHandleType for the length of one
// call, and the receiver looks the handle up under that type.
#include <cstdint>
#include <vector>

class AttackBoxData
{
public:
    // The type of its handles in the native-object table.
    static constexpr uint64_t kHandleType = (uint64_t(0x41545442u) << 32) | 0x4f584441u;

    // Mode values.
    static constexpr int32_t kModeBox = 1;
    static constexpr int32_t kModeProjectile = 2;

    // The state's act id (the state index for a process state's emitter).
    int32_t act = 0;
    // The box being armed; -1 for an emitter, 0 for a projectile attack.
    int32_t partId = 0;
    int32_t start = 0;
    int32_t end = 0;
    // The state's elapsed time, truncated to ms.
    int32_t elapsed = 0;
    // The entry kind (the launch value; negative for a process state's
    // projectile).
    int32_t kind = 0;
    // Low 32 bits of the state's start time.
    int32_t stateStart = 0;
    int32_t duration = 0;
    int32_t mode = 0;
    // The box's 4x4 transform at the start of the attack, row by row.
    float boxMatrix[16] = {};
    // The attacking hit body's interface; not owned.
    void* hitBoxes = nullptr;
    // The attack's condition ids.
    std::vector<int32_t> conditions;

    // The record a process state hands with an emitter: state index, -1, 0,
    // 0, the elapsed time, -1, and the projectile mode.
    static AttackBoxData ForEmitter(int32_t stateIndex, int32_t elapsedMs)
    {
        AttackBoxData d;
        d.act = stateIndex;
        d.partId = -1;
        d.start = 0;
        d.end = 0;
        d.elapsed = elapsedMs;
        d.kind = -1;
        d.mode = kModeProjectile;
        return d;
    }
};
