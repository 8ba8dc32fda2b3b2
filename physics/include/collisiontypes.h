#pragma once
// The records of the swept-sphere contact pipeline: which triangle was
// touched, its plane, and one contact. The shapes' sweeps write them and
// collide-and-slide reads them.
#include <cstdint>

#include "d3dx9math.h"

// One triangle of one shape. ownerId holds the owning shape's address, so it
// is pointer-wide.
struct SFaceId
{
    uintptr_t ownerId;
    uint32_t triIndex;

    bool operator==(const SFaceId& o) const { return ownerId == o.ownerId && triIndex == o.triIndex; }
    bool operator!=(const SFaceId& o) const { return !(*this == o); }
};

// normal . x + d = 0 on the plane, positive in front; normal is unit length.
struct PhyPlane
{
    D3DXVECTOR3 normal;
    float d;
};

// One contact of a moving sphere.
struct sCollision
{
    SFaceId faceId;
    // Through the touch point, its normal pointing from the touched feature
    // towards the centre at the moment of touch.
    PhyPlane plane;
    int32_t tag;
    // Kinds 1 to 3: how far the centre travels along the unit move direction
    // until the touch; kind 4: the penetration, negative.
    float dist;
    // 1 face interior, 2 edge, 3 vertex, 4 embedded at the start.
    int32_t type;
};
