#pragma once
// CMgrMs ("MgrMs"): the projectile launcher of one body (a character or a
// machine). Its emitters are built from MsDefEmitter on the binding points
// of the body's model; the attack states start, pulse and stop them by id.
// It also keeps the preview of a throw, drawn every frame. Main thread only.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "emitter.h"
#include "item.h"
#include "itemclass.h"
#include "mstables.h"
#include "scrivomembers.h"
#include "trackaim.h"

class IObjPoseMgr;

namespace VMissile
{
class CMgrMs : public Item
{
    LUMO_SCRIPT_CLASS(CMgrMs, "CMgrMs", Item, Item)
    SCRIVO_MEMBER_TABLE(CMgrMs, Item)

public:
    CMgrMs();
    ~CMgrMs() override;

    void update() override;
    bool OnDelete() override;
    void OnUpdate(unsigned long updateCount) override;

    // False, and no pose manager, when model answers none.
    bool SetMgrPose(script::ScriptObject* model);
    void ReloadAllEmitter();
    void addEmitter(const MsEmitterRow& row, int32_t ownerId);
    // False when there is no such emitter or it is running.
    bool StartEmitter(int32_t id, int32_t volleys, int32_t type, int32_t intervalMs, const HitData* record,
                      int32_t initArg, int32_t targetId);
    // False without a group item.
    bool PulseEmitter(const D3DXVECTOR3& position, const D3DXVECTOR3& direction, int32_t poseId, int32_t type,
                      const HitData* record, int32_t initArg, int32_t targetId, const MsMultipliers* multipliers);

    // The first emitter of the id; null when none.
    CEmitter* emitter(int32_t id) const;
    size_t emitterCount() const { return m_emitters.size(); }
    IObjPoseMgr* poseManager() const;
    int32_t bodyId() const { return m_bodyId; }
    int32_t ownerId() const { return m_ownerId; }
    CTrackAim& trackAim() { return *m_trackAim; }

private:
    // Shared so that an emitter in use outlives a script that deletes the
    // manager (OnDelete only takes it out of the list).
    std::vector<std::pair<int32_t, std::shared_ptr<CEmitter>>> m_emitters;
    IObjPoseMgr* m_poseManager = nullptr;
    script::VREFT<Item> m_poseOwner;
    int32_t m_bodyId = 0;
    int32_t m_ownerId = 0;
    std::unique_ptr<CTrackAim> m_trackAim;
};
} // namespace VMissile
