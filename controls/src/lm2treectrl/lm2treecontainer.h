#pragma once
// LM2TreeContainer: the item the tree control loads a tree's markup into.
// It lays its descendants out in flowing lines: items follow each other left
// to right, an item with the script variable "_rtn" ends its line, an item
// with children is laid out the same way and sized to its content (unless it
// has "_disabletypeset"), and the container takes the size of its content.
// It lays out on its first two updates and on the script method
// "OnTreeNodeShowChg".
#include "item.h"
#include "lumo2ctrl_api.h"

class LUMO2CTRL_API LM2TreeContainer : public Item
{
    LUMO_SCRIPT_CLASS(LM2TreeContainer, "LM2TreeContainer", Item, Item)
    SCRIVO_MEMBER_TABLE(LM2TreeContainer, Item)

public:
    LM2TreeContainer() = default;
    // The runtime's items cannot be copied (an item's place in the tree is
    // its own), and the container adds nothing: a copy is a new item.
    LM2TreeContainer(const LM2TreeContainer&) : Item() {}
    LM2TreeContainer& operator=(const LM2TreeContainer&) { return *this; }
    ~LM2TreeContainer() override = default;

    void update() override;
    void OnCreat() override { Item::OnCreat(); }
    void paint(Graphics* g) override { Item::paint(g); }

    // Lays out every child and sizes the container to them.
    void _adjustChildPosSize();
};
