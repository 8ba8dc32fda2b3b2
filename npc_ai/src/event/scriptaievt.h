#pragma once
// ScriptAIEvt: the read-only script view of one AI event record; a brain
// owns one for its whole life, pointed at its current-event record, and
// hands it to its scripts. It is no item. Reads: "name", "radius", "posx",
// "posy", "posz", "area"; any other read is an error.
#include "aicontrolinterface.h"
#include "scrivoobject.h"

class ScriptAIEvt : public script::ScrivoObject
{
public:
    script::ScrivoObject* clone(const char*, unsigned) override { return new ScriptAIEvt(); }
    const char* getClassName() override { return "ScriptAIEvt"; }
    script::CFUNRESULT script_getvalue(int id) override;

    // The record shown (not owned); null shows nothing.
    const AIEventInfo* info = nullptr;
};
