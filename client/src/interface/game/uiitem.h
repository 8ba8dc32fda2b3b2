#pragma once
// UIItem ("UIItem"): a label that carries a number and passes a left click
// on itself to the click handler its parent names in the script variable
// "ClickEvObj", as "OnUIClick"(number); one handler serves many labels.
#include "scrivomembers.h"
#include "text.h"

class UIItem : public Text
{
    LUMO_SCRIPT_CLASS(UIItem, "UIItem", Text, Text)
    SCRIVO_MEMBER_TABLE(UIItem, Text)

public:
    UIItem() = default;
    ~UIItem() override = default;

    // A plain label: no caret, cursor or selection of the text item.
    void OnCreated() override { Item::OnCreated(); }
    bool OnMouseUpL(MouseEvent* e, int x, int y) override;

    int m_iUIId = -1;
};
