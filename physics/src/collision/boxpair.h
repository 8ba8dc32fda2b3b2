#pragma once
// The narrow test of the body-against-body pass: whether two oriented boxes
// overlap, by separating axes, and the contact along the axis of least
// overlap. Boxes are in world space and normalized (unit axes).
#include <cstdint>

#include "d3dx9math.h"
#include "sbox.h"

class MovControl;

// One contact between two bodies: moving bodyA along +normal and bodyB
// along -normal separates them by depth.
struct SBodyContact
{
    MovControl* bodyA = nullptr;
    MovControl* bodyB = nullptr;
    D3DXVECTOR3 normal{0, 0, 0};
    float depth = 0;
};

// The engine's fixed contact records: filled in order, a record counted only
// when the test that filled it keeps it.
class ContactBuffer
{
public:
    static constexpr uint32_t kCapacity = 256;

    void clear() { used = 0; }
    uint32_t size() const { return used; }
    uint32_t freeCount() const { return kCapacity - used; }
    // The record the next test fills; only valid while freeCount() > 0.
    SBodyContact& next() { return records[used]; }
    void commit() { ++used; }
    // Gives the last counted record back.
    void drop() { --used; }
    SBodyContact& operator[](uint32_t i) { return records[i]; }
    const SBodyContact& operator[](uint32_t i) const { return records[i]; }

private:
    SBodyContact records[kCapacity];
    uint32_t used = 0;
};

// True when a and b overlap by at least 0.01 along every one of the fifteen
// axes (face axes of a, of b, then the edge cross products). With a buffer
// (which must have a free record) the contact of least overlap is filled
// and counted: its normal points from its bodyB toward its bodyA.
bool testBoxPair(const SBox& a, const SBox& b, ContactBuffer* buffer, MovControl* bodyOfA,
                 MovControl* bodyOfB);
