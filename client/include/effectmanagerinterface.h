#pragma once
// The effect manager of a body as the state machine, the hit rule, the
// projectiles, the map scene and the weapon effects reach it: the effect
// manager item hands it out through QueryInterface2 with
// EffectManagerInterface::kId. Operations in slot order (the order is kept
// for the reader; nothing relies on it). The pointer is borrowed: the holder
// must not outlive the item. Header-only, so that plug-ins include it
// without linking the game.
#include <cstdint>

#include "d3dx9math.h"

class Item;
class LM3D_RenderAble;

class EffectManagerInterface
{
public:
    // High word 0xB6E03F4A, low word 0xE529413E.
    static constexpr uint64_t kId = 0xB6E03F4AE529413Eull;

    // 0: the ground kind the body stands on; false for a code of 8 or more.
    virtual bool SetEnvironment(int code) = 0;
    // 1
    virtual bool SetPosmgr(Item* posmgr) = 0;
    // 2
    virtual bool SetBindObj(LM3D_RenderAble* object) = 0;
    // 3: the effect of (action, type, filter type) at the position towards
    // the target point (either may be null), scaled. Always an empty text.
    virtual const char* CreateEff(int action, int type, int filter, const D3DXVECTOR3* pos,
                                  const D3DXVECTOR3* target, float scaleX, float scaleY, float scaleZ) = 0;
    // 4: an effect by its composed id.
    virtual void CreateEffById(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target) = 0;
    // 5: the hit effect of an attack by that role (projectile, weak point,
    // defended and bounce flags; the action the effect plays).
    virtual void CreateAttackedEff(int attackerRoleId, uint8_t projectile, uint8_t weakPoint, uint8_t defended,
                                   const D3DXVECTOR3* pos, const D3DXVECTOR3* target, uint8_t bounce,
                                   int action) = 0;
    // 6: where a thrown or shot object ends; the id is used as the action.
    virtual void CreateFlyEndEff(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target) = 0;
    // 7: true.
    virtual bool DelEff(int action, int type) = 0;
    // 8: stage 1 to 3.
    virtual void SetTDAnger(int stage) = 0;
    // 9
    virtual void SetMonsterAnger(int flag) = 0;
    // 10
    virtual void SetMonsterEye(int eye, int on) = 0;
    // 11: no effect.
    virtual void DoNothing(int a, int b, int c) = 0;
    // 12
    virtual void PrepareChangeWeapon() = 0;
    // 13
    virtual void SetAreaCode(int code) = 0;
    // 14: forwarded to every effect user.
    virtual void SetAlpha(float alpha) = 0;
    // 15
    virtual void SetBladeOn(int on) = 0;

protected:
    ~EffectManagerInterface() = default;
};
