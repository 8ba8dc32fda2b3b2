#pragma once
// What a physics body reports of hits, trigger contacts and its volume, as
// records handed to other code. Script functions and hub listeners receive
// the hit and trigger records as handles of the native-object table, valid
// for the duration of the call that hands them out (resolve them with the
// type below); nobody receives their addresses.
#include <cstdint>
#include <vector>

#include "vobject.h"

class CTestBody;
class Item;
struct VolumeAnswer;

// A hit reported to a body. The reporter fills source, other, hitKind and
// mode; the body fills the rest and replaces the two bodies by their
// identifiers (sourceId, otherId).
struct PhyHitInfo
{
    // In: the hitting body and the body hit.
    CTestBody* source = nullptr;
    CTestBody* other = nullptr;
    // Out: the hitting body's identifier (its launcher's for a projectile)
    // and the hit body's.
    int32_t sourceId = 0;
    int32_t otherId = 0;
    int32_t reserved3[3] = {0, 0, 0};
    // 0: a person was hit; 1: no object event.
    int32_t hitKind = 0;
    // 2: projectile mode.
    int32_t mode = 0;
    int32_t reserved8[3] = {0, 0, 0};
    uint8_t fromProjectile = 0;
    int32_t arrowOwner = 0;
    int32_t reserved13 = 0;
    std::vector<int32_t> hitList;
};

// A trigger contact as the body's parent hears of it.
struct TriggerNote
{
    // The other side is not this body (also without another body).
    uint8_t notSelf = 1;
    int32_t a = 0;
    int32_t b = 0;
    Item* otherParent = nullptr;
    // The other body's trigger tag, -1 without one.
    int32_t otherTag = -1;
};

inline constexpr uint64_t kPhyHitInfoHandleType = qfxMakeId(0x50485948, 0x49543031);
inline constexpr uint64_t kTriggerNoteHandleType = qfxMakeId(0x54524947, 0x4e4f5431);

// The callback of the group's proximity question (event 19): its first
// operation receives the body's volume.
class IVolumeQuery
{
public:
    virtual void OnVolume(const VolumeAnswer* answer) = 0;

protected:
    ~IVolumeQuery() = default;
};
