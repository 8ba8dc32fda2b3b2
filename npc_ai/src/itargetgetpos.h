#pragma once
// The position of something a move or face step heads for: an NPC's or a
// player's proxy, an engine event, a fixed point. Asked again at every
// check, so a moving target is followed.
#include "d3dx9math.h"

class ITargetGetPos
{
public:
    // Writes the current position into out and returns out.
    virtual D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) = 0;

protected:
    ~ITargetGetPos() = default;
};
