#pragma once
// CMspTrack ("MspTrack"): bends the flight of its parent projectile towards
// a character, one turn of at most maxTurn every 20 ms, for as long as the
// target stays inside the view cone. The speed is kept; only the direction
// changes. Main thread only.
#include <cstdint>

#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

class IPhysics4Game;

namespace VMissile
{
class CMspTrack : public Item
{
    LUMO_SCRIPT_CLASS(CMspTrack, "CMspTrack", Item, Item)
    SCRIVO_MEMBER_TABLE(CMspTrack, Item)

public:
    static constexpr int64_t kStepMs = 20;

    CMspTrack() = default;
    ~CMspTrack() override;

    void OnUpdate(unsigned long updateCount) override;
    bool OnDelete() override;

    // viewAngle: the cone's half angle, maxTurnDeg: the largest turn per
    // step, both in degrees.
    void Init(double viewAngle, double maxTurnDeg);
    // A negative id asks the tracker's "OnSelectTgt"; the current target
    // changes nothing.
    void SetTgt(long id);
    // One homing step at once.
    void Step();

    uint32_t targetId() const { return m_targetId; }
    int64_t nextStepAt() const { return m_nextStepAt; }
    float maxTurn() const { return m_maxTurn; }
    float viewCos() const { return m_viewCos; }

private:
    void dropTarget();

    uint32_t m_targetId = 0;
    // The bodies are held through their items so that a deleted body is
    // seen as gone rather than read.
    script::VREFT<Item> m_targetItem;
    IPhysics4Game* m_targetBody = nullptr;
    int64_t m_nextStepAt = 0;
    script::VREFT<Item> m_ownItem;
    IPhysics4Game* m_ownBody = nullptr;
    float m_maxTurn = 0.0f;
    float m_viewCos = 1.0f;
};
} // namespace VMissile
