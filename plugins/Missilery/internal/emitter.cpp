// The emitter (emitter.h).
#include "emitter.h"

namespace VMissile
{
CEmitter::CEmitter() = default;

CEmitter::CEmitter(const D3DXMATRIX&, int32_t, Item*, int32_t, int32_t, int32_t, int32_t) {}

CEmitter::~CEmitter() = default;

int32_t CEmitter::areaId()
{
    return 0;
}

void CEmitter::loadLaunchPoses(int32_t) {}

bool CEmitter::start(const HitData*, int32_t, int32_t, int32_t, const MsMultipliers*)
{
    return false;
}
} // namespace VMissile
