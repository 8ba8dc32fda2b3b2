#pragma once
// A track control as pages create it by class name: so far a plain item
// that repaints itself every frame; it has no members of its own.
#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API LM2TrackCtrl : public Item
{
    LUMO_SCRIPT_CLASS(LM2TrackCtrl, "LM2TrackCtrl", Item, Item)
    // No members of its own: the table lets scripts reach the inherited ones
    // directly.
    SCRIVO_MEMBER_TABLE(LM2TrackCtrl, Item)

public:
    LM2TrackCtrl() = default;
    LM2TrackCtrl(const LM2TrackCtrl& other) : Item() { (void)other; }
    LM2TrackCtrl& operator=(const LM2TrackCtrl&) { return *this; }
    ~LM2TrackCtrl() override = default;

    void update() override;
};
