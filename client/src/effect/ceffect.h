#pragma once
// CEffect: one playing effect. The effect manager makes one for an action
// key, gives it the effect's definition, where and towards what it
// happens and what it is bound to (Init); the instance makes one sub-effect
// per relation row of its effect id and from then on updates them, passes
// events and alpha on to them, and by its end mode ends when its duration
// has passed (0; a duration of 0 never ends), restarts its sub-effects each
// time it has passed (2), or lives until its manager removes it (others).
//
// An Init that finds no sub-effect to make answers false: the caller
// deletes the instance at once. Ending in Update deletes the instance
// inside its owner's walk, which allows that. Main thread only.
//
// Beside its user list the instance keeps one fading row per user (same
// places) among its owner's rows (effrows.h): a frame of a sub-effect whose
// fading model is showing is done from its row in the owner's loop over
// all rows, and writes the model only when the value's colour byte changed
// or the model was touched since; the instance's own walk visits the
// sub-effects only when one has more to do, and every such frame goes to
// the sub-effect.
#include <cstdint>
#include <memory>
#include <string>

#include "effect/effrows.h"
#include "effect/efftools.h"
#include "effect/effuser.h"
#include "effect/subeffect.h"
#include "k3vector.h"
#include "lm3dskinmodel.h"
#include "scrivomembers.h"

class Item;

// The shortest-arc turn of the up axis (0, 1, 0) onto the direction.
K3Quaternion TurnUpOnto(const K3Vector3& direction);

// The interned names of the events effect users receive.
namespace effevent
{
inline constexpr int kStopCreateEff = script::idOf("StopCreateEff");
inline constexpr int kSwordBlood = script::idOf("SwordBlood");
inline constexpr int kPrepareChangeWeapon = script::idOf("PrepareChangeWeapon");
} // namespace effevent

class CEffect final : public EffUserInterface, public EffUserMgr
{
public:
    // Registers with the owner; manager is the item the sub-effects take
    // their pooled items for.
    CEffect(EffUserMgr* owner, Item* manager);
    // Deletes every sub-effect still listed, then leaves the owner.
    ~CEffect() override;
    // Made in the effect pool's blocks (effpool.h).
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);

    // 0 position, 1 the further floats, 2 scale; other parts nothing.
    void SetTransformPart(int part, float x, float y, float z);
    // Makes the sub-effects. False when the effect has none: the caller
    // deletes the instance.
    bool Init(int key, const EffDefInfo* def, int effId, int ownerKey, int tableKey, const char* dbName,
              const char* resourcePath, LM3D_SkinModel* target, const K3Vector3* pos, const K3Vector3* dir,
              int stage, const HeldSoundMgr& listener, int trace, int environment, float bindScale,
              float timeScale, int bladeOn);

    // The clock reading (ms) the next Init starts the instance and its
    // sub-effects at, for a creator that read the clock for several
    // instances made at once; 0 lets Init read the clock.
    void SetStartClock(unsigned now) { m_nGivenStart = now; }

    void Update(int tick, unsigned now) override;
    void OnEffEvent(int nameId, int argument) override;
    void SetAlpha(float alpha) override;
    void Stop() override {}

    // EffUserMgr, with the slots kept beside the list.
    void AddUser(EffUserInterface* user) override;
    void RemoveUser(EffUserInterface* user) override;
    void UpdateUsers(int tick, unsigned now) override;
    // The slot of a listed user from its first frame on; null before and
    // for others.
    SubEffSlot* SlotOf(const EffUserInterface* user);
    // A slot changed outside the walk: the next frame walks the users.
    void WakeSlots()
    {
        m_nQuietSpan = 0;
        m_pFadeRows->Wake();
        if (m_bToldQuiet)
            WakeInOwner();
    }
    // A row changed that the owner's loop does (a model touched): the
    // next loop goes over the rows; inside a walk, the instance's visit in
    // it does (as when the instance did all its rows).
    void WakeFades()
    {
        m_nQuietSpan = 0;
        m_pFadeRows->Wake();
        if (m_bToldQuiet && m_pFadeRows->Walking())
            WakeInOwner();
    }

    int GetEffId() const { return m_nEffId; }
    int GetEndMode() const { return m_nEndMode; }
    int GetDuration() const { return m_nDuration; }
    // The time since the start at the last frame.
    int GetElapsed() const;
    unsigned GetStartTime() const { return m_nStartTime; }
    const EffTransInfo& GetTransform() const { return m_Trans; }
    const K3Vector3& GetPos() const { return m_vPos; }
    const K3Vector3& GetDir() const { return m_vDir; }

private:
    // The owner's walk visits the instance at its next frame.
    void WakeInOwner();
    // Deletes every listed user from the last to the first, each taken off
    // the list (and its row given back) before it is deleted.
    void DeleteSubEffects();
    // End mode 2: the sub-effects made again from the start. False: none
    // could be made and the instance is deleted.
    bool Restart();
    // UpdateUsers' walk; done: the steady rows had this frame already.
    void WalkSlots(int tick, unsigned now, bool done);

    // What every frame reads, together after the bases.
    unsigned m_nStartTime = 0;
    int32_t m_nElapsed = 0;
    int32_t m_nDuration = 0;
    int32_t m_nEndMode = 0;
    // The frames [m_nQuietFrom, m_nQuietFrom + m_nQuietSpan) have nothing
    // for the sub-effects to do but their fades (see WalkSlots).
    uint32_t m_nQuietFrom = 0;
    uint32_t m_nQuietSpan = 0;
    // The rows its fades are in (its owner's, or its own without one), and
    // its users' rows there.
    SubEffRows* m_pFadeRows = nullptr;
    SubEffRowList m_rowList;
    // The rows' run count at the last frame (GetElapsed).
    uint32_t m_nSeenRun = 0;
    // It told its owner of quiet frames once: a wake has to reach the
    // owner (a fresh instance's wakes need not).
    uint8_t m_bToldQuiet = 0;
    int32_t m_nEffId = -1;
    // What Init was given and a restart is made with again, kept only by
    // an instance that restarts (end mode 2).
    struct RestartKit
    {
        std::string resPath;
        std::string dbName;
        script::VREFT<LM3D_SkinModel> target;
        HeldSoundMgr listener;
    };
    std::unique_ptr<RestartKit> m_pKit;
    EffTransInfo m_Trans;
    K3Vector3 m_vPos{0.0f, 0.0f, 0.0f};
    K3Vector3 m_vDir{0.0f, 0.0f, 0.0f};
    int32_t m_nStage = 1;
    int32_t m_nTableKey = 0;
    int32_t m_nOwnerKey = 0;
    EffDefInfo m_Def;
    float m_fBindScale = 1.0f;
    float m_fTimeScale = 1.0f;
    int32_t m_nEnv = 0;
    // Kept for the restarts: trails the manager switched off stay off.
    int32_t m_nBladeOn = 1;
    unsigned m_nGivenStart = 0;
    Item* m_pManager = nullptr;
};
