#pragma once
// The brain's vision check: the first object that newly comes into the
// NPC's field of view raises the brain's "SeeEnemy" event and, with a hate
// on first sight above 0, adds that hate toward the object in the NPC's
// engine record. The brain owns the state below and calls the check in
// each decision pass, before it looks at its pending events. Main thread
// only.
#include <cstdint>
#include <functional>
#include <vector>

#include "objptr.h"

class CAIProxy;
struct BTreeRunData;

struct AIVisionState
{
    bool enabled = false;       // "EnableVisionEvt"
    float fieldOfView = 0.0f;   // radians ("VisionField" takes degrees)
    float range = 0.0f;         // world units
    std::vector<int32_t> types; // the object types searched ("VisionField" from its third argument)
    // The objects seen at the previous check: the whole list, so an object
    // that stays in view fires only once.
    std::vector<IObjPtrT<CAIProxy>> seen;
    CAIProxy* self = nullptr;        // the brain's own object, never "seen"
    BTreeRunData* context = nullptr; // the brain's record: pose and engine record
    float hateOnSight = 0.0f;        // "SeeEnemyAddHate"
    bool log = false;                // "DebugSeeEnemy"
    int32_t uid = 0;                 // printed as UID
    int32_t objectId = 0;            // printed as ObjID
};

// True when an object came newly into view; seeEnemy is then called once
// (the brain fires its game event 2, "SeeEnemy"). Without the switch, a
// pose or the world registry the previous list stays as it was.
bool CheckVision(AIVisionState& state, const std::function<void()>& seeEnemy);
