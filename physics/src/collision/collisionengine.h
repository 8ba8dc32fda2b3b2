#pragma once
// The body-against-body collision engine. Once per frame it advances every
// registered, visible body that has a movement controller, tests the
// bodies' collision boxes against each other, pushes overlapping bodies
// apart (each push through the body's own sweep against the static world, so
// that nobody is pushed through a wall), reports touching pairs to the
// installed listener, lets every controller finish its frame and, when
// asked, draws every body's boxes.
//
// A body deleted while the step runs (by an event's receiver, by its
// parent's "OnCollisionEnd", by the listener) is skipped for the rest of the
// step: the step holds the controllers it collected and touches only those
// whose body is still registered and still bound to them.
//
// The pair table says which collision groups collide; the scene's sphere
// sweep reads it too while the engine is the physics manager's current one.
// Groups above 31 have no entry and always collide.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "boxpair.h"
#include "d3dx9math.h"
#include "item.h"
#include "phyobjects.h"
#include "sbox.h"

class IPhysNotifyContact;
class MovControl;

// The world boxes of the bodies of one detection: the coarse box of each,
// the fine boxes built when a body first reaches a fine test.
class BodyBoxCache
{
public:
    void reset(MovControl* const* bodies, uint32_t count);
    const SBox& coarse(uint32_t i) const { return m_coarse[i]; }
    // Builds body i's fine world boxes when this detection has not yet.
    void build(uint32_t i);
    // Valid until the next build of another body.
    const SBox* fine(uint32_t i) const { return m_fine.data() + m_first[i]; }
    uint32_t fineCount(uint32_t i) const { return m_count[i]; }
    // The bounding sphere radii of body i's fine world boxes.
    const float* fineReach(uint32_t i) const { return m_reach.data() + m_first[i]; }
    // How many fine boxes body i has (known before they are built).
    uint32_t localCount(uint32_t i) const { return m_local[i]; }

private:
    MovControl* const* m_bodies = nullptr;
    std::vector<SBox> m_coarse;
    std::vector<D3DXMATRIX> m_frames;
    std::vector<SBox> m_fine;
    std::vector<float> m_reach;
    std::vector<uint32_t> m_local;
    std::vector<uint32_t> m_first;
    std::vector<uint32_t> m_count;
    std::vector<uint8_t> m_built;
};

class CCollisionEngine : public IPhyCollisionPairs
{
public:
    // Pairs 0 to 31 each have one bit: (hi - lo) + lo * (65 - lo) / 2.
    static constexpr uint32_t kPairBits = 528;
    static constexpr uint32_t kMaxDetections = 3;

    CCollisionEngine();
    virtual ~CCollisionEngine();
    CCollisionEngine(const CCollisionEngine&) = delete;
    CCollisionEngine& operator=(const CCollisionEngine&) = delete;

    // One frame, timed by the high-resolution counter since the last one
    // (the first since construction).
    void step();
    // The pass over the collected bodies: detection and resolution up to
    // three times, then the report.
    void runCollisionPass(MovControl* const* bodies, uint32_t count, float dt);
    void detectContacts(MovControl* const* bodies, uint32_t count);
    // The pairs of one sensor and one ordinary body (reported only).
    void detectSensorContacts(MovControl* const* bodies, uint32_t count);

    virtual void resolveContacts(float dt);
    // Bodies i < j of the list: at most one contact, the deepest.
    virtual void testPair(MovControl* const* bodies, uint32_t i, uint32_t j, BodyBoxCache& cache);
    // How far each body of the contact is to move; false when it cannot.
    virtual bool splitCorrection(const SBodyContact& contact, D3DXVECTOR3& dA, D3DXVECTOR3& dB);
    // Moves both bodies of the contact by their sweeps; dA and dB come back
    // as the displacements made.
    bool resolveContact(SBodyContact& contact, D3DXVECTOR3& dA, D3DXVECTOR3& dB);

    // A pair with a group above 31 has no bit: traced, nothing changes.
    void setCollisionFlag(uint32_t a, uint32_t b, bool on);
    bool collides(uint32_t a, uint32_t b) const override;
    // Whether the two bodies' boxes overlap (the coarse boxes first unless
    // each body has exactly one fine box).
    static bool boxesOverlap(MovControl* a, MovControl* b);
    void drawDebug(MovControl* const* bodies, uint32_t count);

    void setDebugRendering(bool on) { debugRendering = on; }
    bool getDebugRendering() const { return debugRendering; }
    void setVertResolve(bool on) { vertResolve = on; }
    bool getVertResolve() const { return vertResolve; }
    // The listener is called while its item lives; once the item is
    // deleted the engine forgets both. Null clears.
    void setContactListener(Item* item, IPhysNotifyContact* listener);
    IPhysNotifyContact* getContactListener();

    ContactBuffer& contacts() { return buffer; }
    // Whether the body may still be touched in this step.
    static bool IsLive(MovControl* body);

protected:
    ContactBuffer buffer;
    bool debugRendering = false;
    bool vertResolve = true;

private:
    static bool pairIndex(uint32_t a, uint32_t b, uint32_t& index);
    void detect(MovControl* const* bodies, uint32_t count, bool sensorPairs);
    void report(std::vector<std::pair<MovControl*, MovControl*>>& pairs);

    uint64_t collisionFlags[(kPairBits + 63) / 64];
    IPhysNotifyContact* contactListener = nullptr;
    script::VREFT<Item> contactItem;
    double reciprocalFrequency = 0;
    int64_t lastCount = 0;
    BodyBoxCache cache;
    std::vector<MovControl*> active;
};
