#pragma once
// The footprint manager's interface: the action manager reports each foot
// that touches the ground, the display map tells it the current area. Items
// answer it through QueryInterface2 with kId. Operations in slot order.
#include <cstdint>

#include "d3dx9math.h"

class SceneInterface
{
public:
    // Low word 0xC3381D55, high word 0x9851A7FB.
    static constexpr uint64_t kId = 0x9851A7FBC3381D55ull;

    // (rotation, foot matrix, two unused values): places one footprint turned
    // by the rotation at the foot matrix's translation. The foot matrix is
    // changed: its translation becomes 0.
    virtual void CreateFootPrint(const D3DXQUATERNION&, D3DXMATRIX&, int, int) {}
    // The footprint class of the area; unknown areas keep the previous one.
    virtual void SetAreaAutoId(int) {}

protected:
    ~SceneInterface() = default;
};
