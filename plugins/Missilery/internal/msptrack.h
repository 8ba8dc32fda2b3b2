#pragma once
// CMspTrack ("MspTrack"): turns a projectile toward a character.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

namespace VMissile
{
class CMspTrack : public Item
{
    LUMO_SCRIPT_CLASS(CMspTrack, "CMspTrack", Item, Item)
    SCRIVO_MEMBER_TABLE(CMspTrack, Item)

public:
    CMspTrack() = default;
};
} // namespace VMissile
