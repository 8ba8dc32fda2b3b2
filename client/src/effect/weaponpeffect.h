#pragma once
// Weapon_P_Effect ("Weapon_P_Effect"): the particle effects and trails of a
// character's weapons.
//
// A script makes one per character inside the scene whose effect group
// serves it and tells it the character's model manager (ksAction), the
// folder of the effect files and the body's effect and sound managers. The
// model manager tells it when the weapon is about to change (the weapon
// tables of game.mdb give each of the ten positions a scale and a trail
// switch), when the new models are loaded (the effects of the role's
// particle id are made) and when a weapon model is shown or hidden. A change
// of the particle id in the role's role_show row remakes the effects.
//
// Particle id: group = id / 10 (weapon_p_group, and group mod 100 the row of
// weapon_p_blade), variant = id mod 10 (the variant INI files and the trail
// colour). Each position with a scale above 0.05 gets up to seven composed
// effects on its weapon model, offset by an INI file of "weapon_p_ini/",
// and a trail between the bones "hezi01" and "hezi02" when its switch is on.
//
// Trails are borrowed from the effect group's pool and given back; the
// composed effects are users of the group, which drives them. The model
// manager, the effect and the sound managers are held with a counted
// reference to their items: once a script deletes one of them it counts as
// absent. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "effect/heldface.h"
#include "effect/weaponpini.h"
#include "effectmanagerinterface.h"
#include "item.h"
#include "k3matrix.h"
#include "k3vector.h"
#include "scrivomembers.h"
#include "soundmanagerinterface.h"
#include "tbdata.h"
#include "weaponpeffectinterface.h"

class ComposeEff;
class EffectGroup;
class KSBlade;
class LM3D_RenderAble;

// One weapon position.
struct WeaponEffectSlot
{
    static constexpr int kEffects = 7;

    float fScale = 0.0f; // used only above 0.05
    int32_t iBlade = 1;  // the trail switch
    int32_t iShow = 1;   // shown by the model manager
    std::array<ComposeEff*, kEffects> pEffects{};
    script::VREFT<KSBlade> pBlade; // pooled; given back when cleared
};

class Weapon_P_Effect : public Item, public Weapon_P_EffectInterface, public TBDATA::CDBEvent
{
    LUMO_SCRIPT_CLASS(Weapon_P_Effect, "Weapon_P_Effect", Item, Item)
    SCRIVO_MEMBER_TABLE(Weapon_P_Effect, Item)

public:
    static constexpr int kSlots = 10;
    static constexpr int kIndexedSlots = 8;
    static constexpr float kMinScale = 0.05f;

    Weapon_P_Effect();
    ~Weapon_P_Effect() override;

    // The weapon effects' interface only; any other id gives null and 0.
    int QueryInterface2(uint64_t id, void** out) override;
    void OnCreat() override;
    bool OnDelete() override;

    // Weapon_P_EffectInterface
    void PrepareChangeWeapon(int32_t roleId) override;
    void ChangeWeaponOk(int32_t goodsId) override;
    void SetWeaponPartShow(int32_t position, int32_t shown) override;

    // Changes of the watched role_show row: column 24 remakes the effects.
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    // Scales and trail switches of the weapon of that role definition.
    void ResetWeaponInfoByRDefId(int roleDefId);
    // The effects of a particle id (0: none); a repeat, or a request during
    // a weapon change, makes nothing.
    void CreateParticleFromInfo(int particleId);
    void ShowSlot(int position, int shown);
    void ClearSlots(bool withScales);
    void DetachRoleShow();
    void SetAllShow(int flag);

    void SetAction(LM3D_RenderAble* action);
    void SetSndMgr(Item* item);
    void SetEffMgr(Item* item);

    // The small formats (weaponpini.h), under the class's names.
    static std::string MakeIniName(int variant, const char* name)
    {
        return weaponp::MakeIniName(variant, name);
    }
    static WeaponOffsetIni ReadOffsetIni(const char* file) { return weaponp::ReadOffsetIni(file); }

    const std::vector<WeaponEffectSlot>& GetSlots() const { return m_slots; }
    int GetWeaponIndex() const { return m_iWeaponIndex; }
    int GetRoleId() const { return m_iRoleId; }
    int GetCurEffId() const { return m_iCurEffId; }
    int GetChanging() const { return m_bChangingWeapon; }
    int GetAllShow() const { return m_bAllShow; }
    TBDATA::CDBRow* GetWatchedRow() const { return m_roleShow.get(); }
    SoundManagerInterface* GetSndMgr() const { return m_SndMgr.get(); }
    EffectManagerInterface* GetEffMgr() const { return m_EffMgr.get(); }
    LM3D_RenderAble* GetAction() const;

    // Script-side settings.
    std::string m_sResPath;
    int32_t m_bDebug = 0;
    std::array<std::string, WeaponEffectSlot::kEffects> m_sDebugCom;
    std::array<std::string, WeaponEffectSlot::kEffects> m_sDebugIni;

private:
    // The files of one of the seven effects, the same for every position:
    // read once per request (the offset INI when first needed), in storage
    // kept between requests.
    struct EffectFiles
    {
        std::string sOffset, sComposed;
        bool bOffsetRead = false;
        WeaponOffsetIni offset;
    };
    void ReadEffectFiles(TBDATA::CDBRow& groupRow, int variant);
    const WeaponOffsetIni& EffectOffset(EffectFiles& files);
    void MakeTrail(WeaponEffectSlot& slot, Item* model, int group, int variant);
    void MakeEffects(WeaponEffectSlot& slot, int position, Item* model, EffectGroup* group);
    void ShowEffects(WeaponEffectSlot& slot, bool shown);
    void ShowTrail(WeaponEffectSlot& slot, bool shown);
    Item* WeaponModel(int position) const;

    std::vector<WeaponEffectSlot> m_slots;
    std::array<EffectFiles, WeaponEffectSlot::kEffects> m_files;
    std::string m_sOffsetPath;
    int32_t m_iWeaponIndex = 0;
    script::VREFT<LM3D_RenderAble> m_pAction;
    int32_t m_iRoleId = 0;
    HeldFace<SoundManagerInterface> m_SndMgr;
    HeldFace<EffectManagerInterface> m_EffMgr;
    xref<TBDATA::CDBRow> m_roleShow;
    int32_t m_bAllShow = 1;
    int32_t m_bChangingWeapon = 0;
    int32_t m_iCurEffId = -1;
};

// The developer tool of SetDebugWeapon: dresses the role_show row of a
// goods item's role show key with the weapon models of its display row and
// describes the weapon.
class Weapon_P_Effect_Tool
{
public:
    static std::string SetAwtorInfo(int entryId, int& roleShowKey);
};
