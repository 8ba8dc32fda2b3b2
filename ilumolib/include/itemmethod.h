#pragma once
// ItemMethod: the level of an item's timers and fly animation, which live as
// hidden children of the item.
#include "itemsystem.h"

class LUMO2_API ItemMethod : public ItemSystem
{
public:
    ItemMethod() = default;
    ~ItemMethod() override = default;
};
