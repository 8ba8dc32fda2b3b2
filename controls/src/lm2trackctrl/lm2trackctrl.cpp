/*
 * An item that asks for a repaint after each base update.
 */
#include "lm2trackctrl.h"

void LM2TrackCtrl::update()
{
    Item::update();
    repaint(true);
}

const script::MemberTable& LM2TrackCtrl::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<LM2TrackCtrl, Item>({});
    return t;
}
