#pragma once
// ITargetGetPos: where something an NPC moves toward or faces is now. NPC
// proxies answer their body's position, engine events the point of their
// record; target position objects are built over it.
#include "d3dx9math.h"

class ITargetGetPos
{
public:
    // Writes the current position into out and returns out.
    virtual D3DXVECTOR3* GetTargetPos(D3DXVECTOR3* out) = 0;

protected:
    // Never deleted through the interface: its owner's own reference does.
    ~ITargetGetPos() = default;
};
