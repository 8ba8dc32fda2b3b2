#pragma once
// CEmitter: launches volleys of projectiles from a list of launch poses.
// What the projectile's sub-projectile burst needs of it.
#include <cstdint>
#include "d3dx9math.h"
#include "ihitbody.h"
#include "mscommon.h"

class Item;

namespace VMissile
{
class CEmitter
{
public:
    CEmitter();
    // A temporary emitter at a base pose: one start fires its volleys.
    CEmitter(const D3DXMATRIX& world, int32_t ownerId, Item* parent, int32_t area, int32_t propsType,
             int32_t volleys, int32_t intervalMs);
    virtual ~CEmitter();
    virtual int32_t areaId();

    void loadLaunchPoses(int32_t poseId);
    bool start(const HitData* attackRecord, int32_t groupId, int32_t initArg, int32_t targetId,
               const MsMultipliers* multipliers);
};
} // namespace VMissile
