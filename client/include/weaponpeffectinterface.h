#pragma once
// The weapon effects of a character as its model manager (ksAction) reaches
// them: the weapon effect item hands this out through QueryInterface2 with
// kId. Operations in slot order (kept for the reader; nothing relies on
// it). Header-only, so that plug-ins include it without linking the game.
#include <cstdint>

class Weapon_P_EffectInterface
{
public:
    // High word 0x9C8A0AEF, low word 0xD0A34D7A.
    static constexpr uint64_t kId = 0x9C8A0AEFD0A34D7Aull;

    // 0: the role is about to show another body or weapon.
    virtual void PrepareChangeWeapon(int32_t roleId) = 0;
    // 1: the new models have finished loading.
    virtual void ChangeWeaponOk(int32_t goodsId) = 0;
    // 2: the weapon model of a position was shown or hidden.
    virtual void SetWeaponPartShow(int32_t position, int32_t shown) = 0;

protected:
    ~Weapon_P_EffectInterface() = default;
};
