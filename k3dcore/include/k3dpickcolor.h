#pragma once
// The colour of what lies under a world position, for effect models that
// tint themselves with the colour of the ground. Counted like every engine
// interface: a holder keeps the object that answers alive. Operations in
// slot order: destructor, QueryInterface, AddRef, Release, PickColor.
#include <cstdint>

#include "d3dx9math.h"
#include "vobject.h"

namespace k3d
{
inline constexpr uint64_t IID_IPickColor = qfxMakeId(0x9f79e131, 0x8691bf52);

class _IPickColor : public VIUnknown
{
public:
    // 0xAARRGGBB, or 0xffffffff when nothing was read.
    virtual uint32_t PickColor(const D3DXVECTOR3& position) = 0;
};
} // namespace k3d
