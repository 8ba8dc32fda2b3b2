#pragma once
// What the map scene asks of the global effect manager item "GEffMgr" (an
// EffectManager): its effect-creation operation. The manager's other
// operations come before it in its own declaration.
#include "d3dx9math.h"
#include "k3vector.h"

class EffectManagerInterface
{
public:
    // Creates the configured effect of (action, type) at the position, with
    // the rotation and scale; nothing when effects are switched off
    // globally. An empty text.
    virtual const char* CreateEffect(int action, int type, int filter, const K3Vector3& pos,
                                     const K3Vector3& rotation, const K3Vector3& scale) = 0;
    // What a projectile plays where it activates: the effect of an id, or
    // the fly-end effect of a projectile type, at the position with the
    // activation frame (row 0 the direction, row 3 the position).
    virtual void CreateEffectById(int effectId, const D3DXVECTOR3& pos, const D3DXMATRIX& frame) = 0;
    virtual void CreateFlyEndEffect(int propsType, const D3DXVECTOR3& pos, const D3DXMATRIX& frame) = 0;
    // A character's effects follow its model's alpha (0..1) as it fades;
    // managers that keep no such effects ignore it.
    virtual void SetAlpha(float alpha) { (void)alpha; }

protected:
    ~EffectManagerInterface() = default;
};
