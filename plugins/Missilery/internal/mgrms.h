#pragma once
// CMgrMs ("MgrMs"): the projectile launcher of one body, its emitters built
// from MsDefEmitter on the bones of the body's model.
#include "item.h"
#include "itemclass.h"
#include "scrivomembers.h"

namespace VMissile
{
class CMgrMs : public Item
{
    LUMO_SCRIPT_CLASS(CMgrMs, "CMgrMs", Item, Item)
    SCRIVO_MEMBER_TABLE(CMgrMs, Item)

public:
    CMgrMs() = default;
};
} // namespace VMissile
