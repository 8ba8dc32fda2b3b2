#include "lm2trackctrl.h"

void LM2TrackCtrl::update()
{
    Item::update();
    repaint(true);
}

script::CFUNRESULT LM2TrackCtrl::script_callfunc(int id, const script::Argument& args,
                                                 script::CLALLFUNEXDATA* extra)
{
    return Item::script_callfunc(id, args, extra);
}
