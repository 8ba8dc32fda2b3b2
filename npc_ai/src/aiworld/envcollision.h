#pragma once
// The map's collision queries as NPC brains and their steps ask them: over
// the map root's environment collision grid, without the physics engine.
// Main thread only.
#include <cstdint>

#include "d3dx9math.h"

class IEnvCollision
{
public:
    // Whether the cell of the point is solid (outside the grid: solid).
    virtual bool IsBlocked(const D3DXVECTOR3& point) = 0;
    // The share of the horizontal layers from the height of from up to
    // height above it in which the cell line to the matching layer of to
    // is free; 1.0 without a grid.
    virtual float GetPassRate(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float height) = 0;
    // Whether a solid cell lies on the cell line from the cell of from
    // towards the cell of to (the end cell not tested); steps gets the
    // cells walked before it.
    virtual bool IsLineBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t* steps) = 0;
    // Kept for the callers that ask them: 0, nothing, 0.
    virtual float EnvQuery3(const D3DXVECTOR3& a, const D3DXVECTOR3& b) = 0;
    virtual void EnvQuery4(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float c) = 0;
    virtual float EnvQuery5(const D3DXVECTOR3& a) = 0;

protected:
    ~IEnvCollision() = default;
};
