#pragma once
// Collide and slide: a sphere moved through a world it asks a contact
// generator about, advancing to the first touch and sliding the rest of the
// move along the touched plane or the crease of two.
#include <cstdint>
#include <vector>

#include "collisiontypes.h"
#include "motionkit_api.h"

namespace NPhysUtil
{
// The contact source of collide-and-slide. Callers derive from it and make it
// where they call, usually on the stack; nobody deletes through it.
class MOTIONKIT_API IContactGenerator
{
public:
    IContactGenerator() = default;
    IContactGenerator(const IContactGenerator&) = default;
    IContactGenerator& operator=(const IContactGenerator&) { return *this; }

    // The touches of a sphere moving from pos to target, faces in ignore
    // left out. contacts comes empty; every record must have a unit normal
    // towards the sphere and a plane through the touch point, all records
    // one travel distance (the first one's is used), kind-4 records the
    // negative penetration. True when something was found.
    virtual bool generateContacts(const D3DXVECTOR3& pos, const D3DXVECTOR3& target, float radius,
                                  std::vector<SFaceId>& ignore, std::vector<sCollision>& contacts) = 0;

protected:
    ~IContactGenerator() = default;
};

enum ESkipType : int32_t
{
    eSkipNone = 0, // no face is ever ignored
    eSkipOne = 1,  // after a slide along one plane its face is ignored in the next step
    eSkipBoth = 2, // as eSkipOne, and both faces of a crease slide too
};

MOTIONKIT_API extern const uint32_t uiDEF_ITERATION_MAX;

// Moves a sphere of the radius from `from` towards `to`. outPos receives the
// final centre and outDir the unit direction of the last remaining move (zero
// when none is left). gravityMove, when given, is the part of the move that
// must not make the sphere slide along ground (a face within 60 degrees of
// up); stopOnReverse cancels any slide running back against the first move;
// radiusScaledStop ends when the move left is below 0.02 * radius instead of
// 1e-5. maxIterations limits the steps (0 counts as 1). True when any call of
// the generator answered true.
MOTIONKIT_API bool CollideAndSlide(const D3DXVECTOR3& from, const D3DXVECTOR3& to, bool stopOnReverse,
                                   float radius, IContactGenerator& generator, D3DXVECTOR3& outPos,
                                   D3DXVECTOR3& outDir, const D3DXVECTOR3* gravityMove, bool radiusScaledStop,
                                   ESkipType skipType, uint32_t maxIterations);
} // namespace NPhysUtil
