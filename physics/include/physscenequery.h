#pragma once
// The "Physics" object's scene query as the NPC AI takes it (by
// QueryInterface2 with IID_IPhysSceneQuery): whether a box touches any wall
// or floor of the map, the extent of them all, and the nearest hit of a ray.
// All may be called from one worker thread while the main thread steps the
// world.
#include <cstdint>

#include "d3dx9math.h"
#include "phyobjects.h"
#include "vobject.h"

inline constexpr uint64_t IID_IPhysSceneQuery = qfxMakeId(0x91c34468, 0x2c65fcbc);

class IPhysSceneQuery
{
public:
    virtual ~IPhysSceneQuery() = default;
    virtual bool overlapsBox(const D3DXVECTOR3& min, const D3DXVECTOR3& max) = 0;
    // min = +max float and max = -max float on every axis when there is no
    // wall or floor.
    virtual void getBounds(D3DXVECTOR3& min, D3DXVECTOR3& max) = 0;
    // The nearest hit within distance (in: the maximum; out: the hit's
    // distance, unchanged on a miss) of the meshes of that actor group (0:
    // groups 1 and 2). A scene without meshes hits nothing.
    virtual bool castRay(const PhyRay& ray, float& distance, D3DXVECTOR3* normal, int group) const
    {
        (void)ray;
        (void)distance;
        (void)normal;
        (void)group;
        return false;
    }
};
