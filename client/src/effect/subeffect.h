#pragma once
// SubEffect: one visible piece of an effect. After its start delay (scaled
// by the time scale) it takes one item from the effect group's pools on
// behalf of its group item — a fading model, a particle system, a weapon
// trail — or starts a composed effect, places it by the instance's
// transform and binds it to the target with its binding record; it fades
// its model by its value track and leaves when its life has passed (a life
// of 0 lives until its owner removes it). Every item it makes is reported
// to the body's sound manager, which plays the effect's sounds.
//
// A sub-effect is made by an effect instance (CEffect) or directly by the
// effect manager, and initialised once right after construction; an
// initialisation that answers false (no main record, a blade-light file at
// stage 1) leaves a sub-effect that its creator deletes at once. Later it
// deletes itself: in Update when its life has passed and in OnEffEvent on
// "PrepareChangeWeapon" when it is bound to a bone, both calls made by its
// owner's walks, which allow that. Its items go back to the pools with it.
// Main thread only.
#include <cstdint>
#include <string>

#include "effect/efftools.h"
#include "effect/effitems.h"
#include "effect/effrows.h"
#include "effect/effuser.h"
#include "effect/heldface.h"
#include "effect/shadercontrol.h"
#include "k3matrix.h"
#include "lm3dskinmodel.h"
#include "k3quaternion.h"
#include "k3vector.h"
#include "soundmanagerinterface.h"
#include "subeffectinterface.h"

class CEffect;
class Item;
class LM3D_Movable;
class LM3D_RenderAble;

using HeldSoundMgr = HeldFace<SoundManagerInterface>;

// The placement an effect instance keeps and hands to each of its
// sub-effects by reference: scale, rotation and position of the whole
// effect. The three further floats are only stored.
struct EffTransInfo
{
    K3Vector3 vScale{1.0f, 1.0f, 1.0f};
    K3Vector3 vPos{0.0f, 0.0f, 0.0f};
    float fOther[3] = {0.0f, 0.0f, 0.0f};
    K3Quaternion qRot{0.0f, 0.0f, 0.0f, 1.0f};
};

class SubEffect final : public SubEffectInterface,
                        public EffUserInterface,
                        public EffUserMgr,
                        public EffModelFader
{
public:
    // Registers with the owner; items are taken on behalf of groupItem.
    SubEffect(EffUserMgr* owner, Item* groupItem);
    // Gives its items back to the pools, deletes its composed effects and
    // leaves its owner.
    ~SubEffect() override;
    // Made in the effect pool's blocks (effpool.h).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // The three initialisations, each passing on to the next. False: the
    // sub-effect is not to live; its creator deletes it.
    bool CreateByRelation(int ownerKey, const EffRelationInfo& relation, LM3D_SkinModel* target,
                          const char* resourcePath, EffTransInfo& transform, int stage,
                          const HeldSoundMgr& sound, int environment, float bindScale, float timeScale,
                          int bladeOn);
    bool CreateById(int ownerKey, int mainId, int transId, int bindId, LM3D_SkinModel* target,
                    const char* resourcePath, EffTransInfo& transform, int stage, const HeldSoundMgr& sound,
                    int environmentFlag, int environment, float bindScale, float timeScale, int bladeOn);
    bool CreateByData(int ownerKey, const SubEffMainInfo* main, int transId, int bindId,
                      LM3D_SkinModel* target, const char* resourcePath, EffTransInfo& transform, int stage,
                      const HeldSoundMgr& sound, int environmentFlag, int environment, float bindScale,
                      float timeScale, int bladeOn);

    // The clock reading (ms) the next initialisation takes as its start,
    // for a creator that has just read the clock (an instance making its
    // sub-effects); 0 lets it read the clock itself.
    void SetStartClock(unsigned now) { m_nGivenStart = now; }

    // SubEffectInterface
    void NotifyCreated(const char* itemKind, const char* fileName) override;
    int BindItem(LM3D_Movable* item, bool particle) override;
    virtual int BindMovable(LM3D_Movable* item, bool particle, K3Matrix4& matrix);

    // EffUserInterface
    void Update(int tick, unsigned now) override;
    void OnEffEvent(int nameId, int argument) override;
    void SetAlpha(float alpha) override;
    void Stop() override {}
    SubEffect* AsSubEffect() override { return this; }

    // EffUserMgr: a user of its own (a composed effect, a sound) sends its
    // frames back to Update.
    void AddUser(EffUserInterface* user) override;

    // The instance that keeps this sub-effect's slot (set by the instance
    // at the sub-effect's first frame in its list, null when it leaves),
    // which the sub-effect then refreshes.
    void JoinSlot(CEffect* owner);
    void LeaveSlot() { m_pSlotOwner = nullptr; }
    // The model it fades was changed by something else (a new model file,
    // its colour or alpha set): the next frame writes it again.
    void ModelTouched() override;
    // The colour byte into the model and its materials at once.
    void WriteAlpha(uint8_t byte);

    const SubEffMainInfo& GetMain() const { return *m_pMain; }
    const SubEffBindInfo& GetBind() const { return m_Bind; }
    const K3Matrix4& GetPlacement() const { return m_Placement; }
    AlphaModel* GetModel() const { return m_pModel.get(); }
    KSParticle* GetParticle() const { return m_pParticle.get(); }
    KSBlade* GetBlade() const { return m_pBlade.get(); }
    LM3D_RenderAble* GetAlphaTarget() const { return m_pAlphaTarget; }
    const HeldSoundMgr& GetSoundMgr() const { return m_SoundMgr; }
    // The value track its model fades by (a relation row's track, or one
    // its creator sets). What is changed through the reference counts from
    // the next frame on: take it for use at once.
    ShaderControl& AlphaTrack()
    {
        Unsteady();
        return m_AlphaTrack;
    }
    const ShaderControl& GetAlphaTrack() const { return m_AlphaTrack; }
    const std::string& GetResPath() const { return m_sResPath; }
    float GetTimeScale() const { return m_fTimeScale; }
    int IsCreated() const { return m_bCreated; }
    int IsStopped() const { return m_bStopped; }
    int IsBoneBound() const { return m_bBoneBound; }
    unsigned GetStartTime() const { return m_nStartTime; }

private:
    // The item kind of the main record, read once.
    enum ItemKind : uint8_t
    {
        kFModel,
        kParticle,
        kBlade,
        kCompose,
        kSilent,
        kUnknown
    };

    // Takes and configures the item of the main record's kind (now: the
    // frame time).
    void CreateItem(unsigned now);
    // The weapon trail, sampled from the target or its weapon.
    void CreateBlade(const std::string& path);
    // The alpha track at the frame time now into the alpha target's colour.
    void ApplyTrack(unsigned now);
    // The slot in the owning instance; null without one.
    SubEffSlot* Slot();
    // The slot refreshed from the sub-effect's state.
    void SyncSlot();
    // The last whole ms of elapsed time whose float passes no end at endAt
    // (an end not before -2^31).
    static int32_t LastLivingMs(float endAt);
    // The slot's next frame comes to Update (which refreshes it).
    void Unsteady();

    // What every frame reads, together after the bases: the start, the
    // scaled delay and the end (delay and life never change once made).
    unsigned m_nStartTime = 0;
    float m_fShowAt = 0.0f;
    float m_fEndAt = 0.0f; // only with a life above 0
    ItemKind m_eKind = kUnknown;
    uint8_t m_bCreated = 0;
    uint8_t m_bStopped = 0;
    uint8_t m_bHasLife = 0;
    // It holds the cache's main record (EffTools::HoldSubEffMain).
    uint8_t m_bHoldsMain = 0;
    // The next CreateByData's record is the cache's (set by CreateById).
    uint8_t m_bMainCached = 0;
    LM3D_RenderAble* m_pAlphaTarget = nullptr;
    ShaderControl m_AlphaTrack;

    // Where its item goes: the instance's transform, then its own record's.
    K3Matrix4 m_Placement = K3Matrix4::IDENTITY;
    SubEffBindInfo m_Bind;
    // The main record it reads: the cache's, held, or its own copy (of a
    // record its creator made, or with the file name changed); an empty
    // one until made.
    const SubEffMainInfo* m_pMain = &kNoMain;
    struct OwnMain;
    OwnMain* m_pOwnMain = nullptr;
    static const SubEffMainInfo kNoMain;
    std::string m_sResPath;
    script::VREFT<LM3D_SkinModel> m_pTarget;
    HeldSoundMgr m_SoundMgr;
    int32_t m_nEnvFlag = 1;
    int32_t m_nEnv = 0;
    int32_t m_bBoneBound = 0;
    // Counted: a script may delete the effect group while the effect runs.
    script::VREFT<AlphaModel> m_pModel;
    script::VREFT<KSParticle> m_pParticle;
    script::VREFT<KSBlade> m_pBlade;
    float m_fTimeScale = 1.0f;
    int32_t m_nBladeOn = 1;
    int32_t m_nOwnerKey = 1;
    unsigned m_nGivenStart = 0;
    Item* m_pGroupItem = nullptr;
    CEffect* m_pSlotOwner = nullptr;
};

// The two thin steps in line: an instance making its sub-effects calls
// CreateByData once for each.
inline bool SubEffect::CreateByRelation(int ownerKey, const EffRelationInfo& relation, LM3D_SkinModel* target,
                                        const char* resourcePath, EffTransInfo& transform, int stage,
                                        const HeldSoundMgr& sound, int environment, float bindScale,
                                        float timeScale, int bladeOn)
{
    // A relation without a track (-1) leaves the track as it is.
    if (relation.iShaderId != -1)
        m_AlphaTrack.Init(relation.iShaderId);
    return CreateById(ownerKey, relation.iMainId, relation.iTransId, relation.iBindId, target, resourcePath,
                      transform, stage, sound, 0, environment, bindScale, timeScale, bladeOn);
}

inline bool SubEffect::CreateById(int ownerKey, int mainId, int transId, int bindId, LM3D_SkinModel* target,
                                  const char* resourcePath, EffTransInfo& transform, int stage,
                                  const HeldSoundMgr& sound, int environmentFlag, int environment,
                                  float bindScale, float timeScale, int bladeOn)
{
    const SubEffMainInfo* main = nullptr;
    if (mainId != -1)
    {
        main = EffTools::FindSubEffMain(ownerKey, mainId);
        m_nKey = mainId;
        m_bMainCached = 1;
    }
    return CreateByData(ownerKey, main, transId, bindId, target, resourcePath, transform, stage, sound,
                        environmentFlag, environment, bindScale, timeScale, bladeOn);
}
