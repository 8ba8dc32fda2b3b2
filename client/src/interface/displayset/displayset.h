#pragma once
// DisplaySet ("DisplaySet"): the login pages' window onto the remembered
// account of the settings record; every change is saved at once.
#include "item.h"
#include "scrivomembers.h"

class DisplaySet : public Item
{
    LUMO_SCRIPT_CLASS(DisplaySet, "DisplaySet", Item, Item)
    SCRIVO_MEMBER_TABLE(DisplaySet, Item)

public:
    DisplaySet() = default;
    ~DisplaySet() override = default;
};
