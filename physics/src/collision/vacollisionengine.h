#pragma once
// The collision engine of the collision system object: collision groups 8
// and 16 follow rules of their own.
//   16, the proximity group: two such bodies are tested by the distance of
//       their centres, and their overlap is held back until they have been
//       found touching for trcResolveDelay seconds; then it is pushed apart
//       once and the wait starts over.
//   8: the correction of two such bodies is shared by how far each moved in
//       the frame, so the one that walked in is pushed back and one standing
//       still is not moved.
// Every other pair follows the base engine.
#include <vector>

#include "collisionengine.h"
#include "objptr.h"

class CVaCollisionEngine : public CCollisionEngine
{
public:
    static constexpr uint32_t kProximityGroup = 16;
    static constexpr uint32_t kMovementGroup = 8;

    // Shared by every engine of the process.
    static float trcResolveRate;
    static float trcResolveDelay;

    void resolveContacts(float dt) override;
    void testPair(MovControl* const* bodies, uint32_t i, uint32_t j, BodyBoxCache& cache) override;
    bool splitCorrection(const SBodyContact& contact, D3DXVECTOR3& dA, D3DXVECTOR3& dB) override;

    // The held-back pairs: entries whose body is gone are dropped at the
    // next trace resolve.
    void traceResolve(float dt);
    size_t pendingCount() const { return trcList.size(); }
    // The seconds left of the pair's entry, or a negative value without one.
    float pendingTimer(const MovControl* a, const MovControl* b) const;

    // 0.8 x radius of a x (|Y axis of a| + |Y axis of b|): each body's share
    // grows with its own vertical scale.
    static float proximityReach(const MovControl* a, const MovControl* b);

private:
    struct STrcEntry
    {
        IObjPtrT<MovControl> bodyA;
        IObjPtrT<MovControl> bodyB;
        float timer = 0;
    };
    static STrcEntry makeEntry(MovControl* a, MovControl* b, float timer);
    void proximityTest(SBodyContact& c) const;

    std::vector<STrcEntry> trcList;
};
