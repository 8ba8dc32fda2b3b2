#pragma once
// The named AI variables of one NPC: the game data answers first (its
// stored and row values), then a fixed set of built-in names computed from
// the NPC's parts ("target.distance", "pos", "targetangle", "actstate",
// "mapinstid", "alpha", ...). Every answer is a new script value; an
// unknown name answers an empty reference. Holds nothing but the pointer
// to the NPC's context record, which its owner (the proxy or the brain)
// keeps alive. Main thread only.
#include "aicontext.h"
#include "scriptobject.h"

class AIV4Var
{
public:
    AIV4Var() = default;
    explicit AIV4Var(BTreeRunData* record) : context(record) {}

    script::VREF GetAIVar(const char* name) const;
    // "life" sets the game data's hp to the number (atoi); any other name,
    // "hp" included, changes nothing.
    void SetAIVar(const char* name, const char* value) const;

    // The target's bearing in degrees as the variable "targetangle" gives
    // it: own position s, target t, body yaw (radians); within [-180, 180].
    static float TargetAngle(float sx, float sz, float tx, float tz, float yaw);

    BTreeRunData* context = nullptr; // not owned
};
