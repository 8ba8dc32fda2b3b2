#pragma once
// EffectManager ("EffectManager"): the effects of one character body.
//
// A request names an action and an effect type; the manager composes the
// effect id from them and from the body's weapon class, ground
// (environment) and monster type (effectid.h), looks it up in effectdef and,
// when the row exists, starts an effect instance (CEffect) bound to the
// body's model. It also starts single sub-effects, the hit effects of an
// attack (CreateAttackedEff), attribute, projectile-end, area and boss
// effects, deletes effects by key, follows the body's position to keep the
// ground current and updates its effects once a frame. The state machines,
// hit rules and weapon effects reach it through EffectManagerInterface;
// scripts through the member table.
//
// Every creation passes three gates: the debug switch DisableHitEffect
// (off), the effect level of the client settings (above 0) and the create
// switch (on, except for types 11 and 14).
//
// The interfaces it is given (sound manager, state machine, position
// manager, ground information, the bound model) are held together with a
// counted reference to their item: once a script deletes that item the
// interface counts as absent and the calls that would use it do nothing.
//
// Its effect users (instances: kind 0, key type + action * 100; single and
// blood sub-effects: kind 1, key the main id or 0) are owned: deleted by
// key, by themselves when they end, or with the manager. Main thread only.
#include <cstdint>
#include <map>
#include <string>

#include "effect/efftrace.h"
#include "effect/effuser.h"
#include "effect/heldface.h"
#include "effectmanagerinterface.h"
#include "fsminterface.h"
#include "item.h"
#include "k3vector.h"
#include "posmgrinterface.h"
#include "scrivomembers.h"
#include "soundmanagerinterface.h"
#include "tbdata.h"
#include "textureinfointerface.h"

class LM3D_RenderAble;
class LM3D_SkinModel;

class SubEffect;
struct EffTransInfo;

class EffectManager : public Item, public EffectManagerInterface, public TBDATA::CDBEvent, public EffUserMgr
{
    LUMO_SCRIPT_CLASS(EffectManager, "EffectManager", Item, Item)
    SCRIVO_MEMBER_TABLE(EffectManager, Item)

public:
    EffectManager();
    ~EffectManager() override;

    // Only EffectManagerInterface::kId is answered; every other id gives
    // null and 0.
    int QueryInterface2(uint64_t id, void** out) override;

    void OnCreat() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long tick) override;

    // The four operations of its own.
    virtual bool SetFsm(Item* item);
    // Deletes the effects (3, 14) first; false for a class of 12 or more.
    virtual bool SetWeapon(int weaponClass);
    virtual bool SetMen(int monster);
    virtual bool SetMonsterType(int type);

    // EffectManagerInterface
    bool SetEnvironment(int code) override;
    bool SetPosmgr(Item* posmgr) override;
    bool SetBindObj(LM3D_RenderAble* object) override;
    const char* CreateEff(int action, int type, int filter, const D3DXVECTOR3* pos, const D3DXVECTOR3* target,
                          float scaleX, float scaleY, float scaleZ) override;
    void CreateEffById(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target) override;
    void CreateAttackedEff(int attackerRoleId, uint8_t projectile, uint8_t weakPoint, uint8_t defended,
                           const D3DXVECTOR3* pos, const D3DXVECTOR3* target, uint8_t bounce,
                           int action) override;
    void CreateFlyEndEff(int effectId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target) override;
    bool DelEff(int action, int type) override;
    void SetTDAnger(int stage) override;
    void SetMonsterAnger(int flag) override;
    void SetMonsterEye(int eye, int on) override;
    void DoNothing(int, int, int) override {}
    void PrepareChangeWeapon() override;
    void SetAreaCode(int code) override;
    void SetAlpha(float alpha) override;
    void SetBladeOn(int on) override { m_nBladeOn = on; }

    // The database listener: the anger value (rolescp column 7) and its
    // maximum (rolessvp column 11).
    void OnFieldDataChang(TBDATA::CDBRow* row, int field) override;

    // Binds the manager to a role: weapon class or monster type from its
    // rolescp row, the anger rows followed. False without the row or for a
    // negative role class.
    bool SETBODYID(int roleId);
    void CreateSingleEff(int mainId, int transId, int bindId, int envFlag);
    void DelSubEff(int mainId);
    void StopCreateEff(int action, int type);
    // Kind 3 only: the attacker's attribute effect; false when there is
    // none.
    bool PlayAttributeEff(int kind, int roleId, const D3DXVECTOR3* pos, const D3DXVECTOR3* target);
    void SetSndMgr(Item* item);
    void SetEnvironmentByString(const char* name);
    bool SetWeaponByString(const char* name);

    // The id of a request into the last effect id (-1 when out of range).
    void MakeEffId(int action, int type, int filter, int environment);
    static void SplitEffId(int id, int& type, int& environment, int& action, int& weapon);
    static void ExplainEffId(int id, std::string& out);
    // Sets weapon class, environment, monster flag ("兽") and type from the
    // texts, then composes the id of (action, type).
    int ComposeEffId(const char* weapon, const char* environment, int action, int type, const char* monster,
                     int monsterType);

    // The cache partition of every lookup: monster type + 10000 when a
    // monster type is set, else the weapon class.
    int OwnerKey() const { return m_iMonsterType != 0 ? m_iMonsterType + 10000 : m_iWeapon; }
    // The effect database of a type (a monster's own for types 10 and 11
    // below 1000) and its table key.
    std::string EffDb(int type, int& tableKey) const;

    int GetEnvironment() const { return m_iEnvironment; }
    int GetWeapon() const { return m_iWeapon; }
    int GetMonster() const { return m_bMonster; }
    int GetMonsterType() const { return m_iMonsterType; }
    int GetLastEffId() const { return m_iLastEffId; }
    int GetStage() const { return m_iStage; }
    int GetSelfState() const { return m_iSelfState; }
    int GetBodyId() const { return m_iBodyId; }
    int GetAnger() const { return m_iAnger; }
    int GetAngerMax() const { return m_iAngerMax; }
    int GetCreate() const { return m_bCreate; }
    int GetCurAreaEff() const { return m_iCurAreaEff; }
    float GetBindScale() const { return m_fScale / m_fScaleDivisor; }
    const std::string& GetResPath() const { return m_sResPath; }
    const std::map<int, int>& GetAreaEffects() const { return m_areaEffects; }
    const K3Vector3& GetLastPos() const { return m_vLastPos; }
    SoundManagerInterface* GetSndMgr() const { return m_SndMgr.get(); }
    PosmgrInterface* GetPosmgr() const { return m_Posmgr.get(); }
    FsmInterface* GetFsm() const { return m_Fsm.get(); }
    TextureInfoInterface* GetTextureInfo() const { return m_TexInfo.get(); }
    LM3D_RenderAble* GetBindObj() const;
    // Whether both role rows carry the manager's listener.
    bool IsListening() const { return m_bListening; }
    TBDATA::CDBRow* GetRoleRow() const { return m_rolescp.get(); }
    TBDATA::CDBRow* GetSvpRow() const { return m_rolessvp.get(); }

    // The run's values, back to these at its end (with composeeff.h's
    // EffectColor, read by the run's first manager from gameconfig.con):
    // the switch to follow the ground by position (1 at start), the peace
    // flag (read on the run's first hit; -1 unread).
    static int32_t sm_nUpdateEnvByPos;
    static int32_t sm_nPeace;
    // Where a hit's position goes for the HUD (the script tools' record,
    // which keeps it when the attacker is the own role): attacker, position,
    // the hit body's id. A seam for tests.
    using ScreenPosFn = void (*)(int attackerRoleId, const D3DXVECTOR3* pos, int bodyId);
    static ScreenPosFn sm_pScreenPos;

    // Script-side settings.
    int32_t m_bCreate = 0;  // while 0 only types 11 and 14 are made
    int32_t m_bPrint = 1;   // traces of DelEff, DelSubEff and StopCreateEff
    float m_fScale = 1.0f;  // the bind scale is m_fScale / m_fScaleDivisor
    std::string m_sResPath; // root folder of the effect files

private:
    void CreateEffMain(int action, int type, int filter, const D3DXVECTOR3* pos, const D3DXVECTOR3* target,
                       float scaleX, float scaleY, float scaleZ);
    // The instance of the last effect id; nothing when Init refuses it.
    void StartEffect(int key, const struct EffDefInfo* def, int ownerKey, int tableKey, const std::string& db,
                     const D3DXVECTOR3* pos, const D3DXVECTOR3* target, float scaleX, float scaleY,
                     float scaleZ, float timeScale);
    // A sub-effect that Init refuses is deleted at once; the kept one or
    // null.
    SubEffect* KeepSubEffect(SubEffect* made, bool ok);
    float TimeScale() const;
    LM3D_SkinModel* Target() const;
    void ResolveSelf();
    void RefreshEnvironment(const K3Vector3& pos);
    void StopListening();
    // Deletes the users of that kind and key (all users for kind -1).
    void DeleteUsers(int kind, int key);
    void EventToUsers(int kind, int key, int nameId);
    void AngerWatch();

    int32_t m_iEnvironment = 0;
    int32_t m_iWeapon = 0;
    int32_t m_bMonster = 0;
    int32_t m_iMonsterType = 5000;
    int32_t m_iLastEffId = -1;
    script::VREFT<Item> m_pBindItem;
    LM3D_RenderAble* m_pBindObj = nullptr;
    int32_t m_iEye[2] = {1, 1};
    int32_t m_iStage = 2;
    HeldFace<PosmgrInterface> m_Posmgr;
    HeldFace<TextureInfoInterface> m_TexInfo;
    K3Vector3 m_vLastPos{0.0f, 1000.0f, 0.0f};
    int32_t m_iSelfState = 0;
    int32_t m_iBodyId = -1;
    xref<TBDATA::CDBRow> m_rolescp;
    xref<TBDATA::CDBRow> m_rolessvp;
    bool m_bListening = false;
    // The rolescp row of the last attacker whose attribute effect played.
    xref<TBDATA::CDBRow> m_attrRow;
    int32_t m_iAttrRole = 0;
    int32_t m_iAnger = 0;
    int32_t m_iAngerMax = 100;
    HeldFace<SoundManagerInterface> m_SndMgr;
    std::map<int, int> m_areaEffects;
    int32_t m_iCurAreaEff = -1;
    HeldFace<FsmInterface> m_Fsm;
    float m_fScaleDivisor = 1.0f;
    int32_t m_nBladeOn = 1;
    // While a hit makes its effects: the clock reading they start at (0
    // otherwise).
    unsigned m_nHitClock = 0;
};
