#pragma once
// CMissilery ("Missilery"): one flying projectile. Its children are the
// physics body "PhyBody" (with its hit body) and the pose item "ModelPose".
// Every frame it tests its fuse and its lifetime; a contact reported by the
// body's movement control or a hit reported by the game's hit rule ("OnHit")
// may activate it: the game's scripts decide the target type and whether it
// may activate, MsHitEffect says which effect plays and how long the
// projectile lingers, the server hears "tosPropsTrigger" of scene hits and
// sub-projectiles may burst from the point of impact.
//
// Script events run in the middle of this work and may delete the
// projectile; it holds a counted reference to itself while it decides and
// stops after any event that destroyed it. Main thread only.
#include <cstdint>
#include <map>
#include <utility>
#include "d3dx9math.h"
#include "ihitbody.h"
#include "item.h"
#include "effectmanagerinterface.h"
#include "itemclass.h"
#include "physbody.h"
#include "scrivomembers.h"

namespace VMissile
{
// The effect manager of the game (create an effect by id, the fly-end
// effect of a projectile type), asked of "GetEffectRenderer"'s answer.
inline constexpr uint64_t kEffectManagerInterfaceId = EffectManagerInterface::kId;

// What was hit: -1 for a fuse, 0 for the scene, else a character's id.
struct MsTarget
{
    int32_t id = 0;
    int32_t part = 0;
    int32_t extra = 0;
};

class CMissilery : public Item, public IPhysicsEventListener
{
    LUMO_SCRIPT_CLASS(CMissilery, "CMissilery", Item, Item)
    SCRIVO_MEMBER_TABLE(CMissilery, Item)

public:
    CMissilery();
    ~CMissilery() override;

    // The listener part for IID_IPhysicsEventListener; others to the base.
    int QueryInterface2(uint64_t id, void** out) override;
    // The clock and the body's interfaces.
    void OnCreated() override;
    // The fuse, then the lifetime.
    void OnUpdate(unsigned long updateCount) override;

    // Reports the activation to the server, runs "OnActivate", plays the
    // hit effect, bursts the sub-projectiles, counts the activation.
    virtual void activate(const D3DXMATRIX& frame, int32_t effect, const MsTarget& target);

    void IPhyEvt_OnHit(const HitReport*) override {}
    // A contact of the body: kinds 1 (ground), 3 (wall) and 5 (ceiling)
    // may activate.
    void IPhyEvt_OnCollision(int kind, int contactBits) override;
    void IPhyEvt_OnEnd() override {}

    // The hit rule's report: true when the projectile activated.
    bool onHit(const HitReport& report);
    // The lifetime is over or the area's scene went: hit boxes off, hidden,
    // deleted after 1 ms.
    void vanish();

    int32_t propsType() const { return m_propsType; }
    int32_t ownerId() const { return m_ownerId; }
    int32_t areaId() const { return m_areaId; }
    int32_t activationCount() const { return m_activationCount; }
    int32_t fuseMs() const { return m_fuseMs; }
    int32_t subPeriodMs() const { return m_subPeriodMs; }
    int64_t createdAt() const { return m_createdAt; }
    IPhysics4Game* physics();
    IHitBody* hitBody();

private:
    bool fetchInterfaces();
    // The activation decision; true when activate ran.
    bool decide(const D3DXMATRIX& frame, int32_t queryCode, const MsTarget& target, int32_t key);
    void finish(int32_t removeDelayMs);
    bool retriggerAllows(int32_t targetId, int32_t targetPart);
    void notifySvr(const D3DXVECTOR3& position, const MsTarget& target);
    void tryGeneratingOfSub(const D3DXMATRIX& frame);
    bool scheduledForDeletion() const { return getDelTime() >= 0; }

    int32_t m_ownerId = 0;
    int32_t m_areaId = 0;
    int32_t m_propsType = 0;
    int32_t m_lifetimeMs = 0;
    int32_t m_fuseMs = 0;
    int32_t m_maxActivations = 0;
    int32_t m_activationCount = 0;
    int32_t m_retriggerMs = 0;
    int64_t m_createdAt = 0;
    IPhysics4Game* m_physics = nullptr;
    IHitBody* m_hitBody = nullptr;
    // Target id -> (part of the last accepted hit, time before which that
    // target cannot be hit again).
    std::map<int32_t, std::pair<int32_t, int64_t>> m_retriggerTimes;
    int32_t m_subPeriodMs = 1000;
    int64_t m_subNextAt = 0;
    int32_t m_subPropsType = 0;
    int32_t m_subPoseId = 0;
};
} // namespace VMissile
