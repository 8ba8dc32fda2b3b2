#pragma once
// What the map scene asks of the global effect manager item "GEffMgr" (an
// EffectManager): its effect-creation operation. The manager's other
// operations come before it in its own declaration.
#include "k3vector.h"

class EffectManagerInterface
{
public:
    // Creates the configured effect of (action, type) at the position, with
    // the rotation and scale; nothing when effects are switched off
    // globally. An empty text.
    virtual const char* CreateEffect(int action, int type, int filter, const K3Vector3& pos,
                                     const K3Vector3& rotation, const K3Vector3& scale) = 0;

protected:
    ~EffectManagerInterface() = default;
};
