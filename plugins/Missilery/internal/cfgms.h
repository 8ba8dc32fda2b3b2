#pragma once
// CCfgMs ("MsCfg"): how the game's start scripts set the plug-in's
// process-wide settings (mscommon.h): the default projectile class, the
// model and sound folders and the three query codes. Every object writes
// the same one set.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

namespace VMissile
{
class CCfgMs : public Item
{
    LUMO_SCRIPT_CLASS(CCfgMs, "CCfgMs", Item, Item)
    SCRIVO_MEMBER_TABLE(CCfgMs, Item)

public:
    CCfgMs() = default;
};
} // namespace VMissile
