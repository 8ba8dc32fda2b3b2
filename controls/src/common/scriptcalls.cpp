/*
 * Interns member names and turns a property write into a method call: the value is parsed into an
 * argument list, and the call is skipped when parsing yields none.
 */
#include "scriptcalls.h"

#include "lmlscript.h"
#include "system.h"

bool Lumo2CtrlInternNames(std::initializer_list<const char*> names)
{
    for (const char* name : names)
        System::hascord(name, -1);
    return true;
}

bool Lumo2CtrlSetByCall(script::ScrivoObject& self, script::MemberArgs& a, int id, const char* letters)
{
    script::VREF value = a.value(0);
    script::ARGS* args = LmlScript::GetArgument(letters, value.get());
    if (args)
        self.script_callfunc(id, *args, nullptr);
    LmlScript::DelArgs(args);
    return true;
}
