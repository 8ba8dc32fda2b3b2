#pragma once
// What the last sweep of a movement controller touched, and for how long
// each kind of contact has been as it is. A sweep clears the four contact
// bytes and its contact generator sets them; the frame driver keeps a copy
// from the start of the frame, so the end of the frame can tell what
// changed.
#include <cstdint>
#include <vector>

#include "collisiontypes.h"

struct ContactFlags
{
    uint8_t touching = 0;
    // A surface above, facing down (normal y below -cos 30 degrees).
    uint8_t ceiling = 0;
    float ceilingTime = 0;
    // A steep surface (normal y below 0.5).
    uint8_t wall = 0;
    float wallTime = 0;
    // A floor within 60 degrees of level.
    uint8_t ground = 0;
    float groundTime = 0;
    // The airborne event went out since ground last changed.
    uint8_t airborneSent = 0;
};

// Sets the flags the contacts call for; embedded contacts (type 4) count
// for nothing, and no flag is ever cleared here.
void ClassifyContacts(const std::vector<sCollision>& contacts, ContactFlags& flags);
