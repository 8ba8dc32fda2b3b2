// ScriptAIEvt: the fields of the record it is pointed at.
#include "scriptaievt.h"

#include "scriptvalue.h"

// The ids to compare with are computed once, at the first call, and kept in statics. Each
// successful read wraps the field's present value in a new script object, so a script sees the
// record as it stands at that moment.
script::CFUNRESULT ScriptAIEvt::script_getvalue(int id)
{
    static const int kName = hascord("name");
    static const int kRadius = hascord("radius");
    static const int kX = hascord("posx");
    static const int kY = hascord("posy");
    static const int kZ = hascord("posz");
    static const int kArea = hascord("area");
    if (!info)
        return script::CFUN_ERR;
    if (id == kName)
        return script::CFUNRESULT(
            script::VREF(new script::StringObject(info->name.c_str(), int(info->name.size()))));
    if (id == kArea)
        return script::CFUNRESULT(script::VREF(new script::LongObject(info->area)));
    // The float fields share one path: the id picks an address, and null marks an unknown name.
    const float* number = id == kRadius ? &info->radius
                          : id == kX    ? &info->pos[0]
                          : id == kY    ? &info->pos[1]
                          : id == kZ    ? &info->pos[2]
                                        : nullptr;
    if (!number)
        return script::CFUN_ERR;
    return script::CFUNRESULT(script::VREF(new script::DoubleObject(*number)));
}
