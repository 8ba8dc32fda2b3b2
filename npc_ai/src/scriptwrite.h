#pragma once
// A property write of the AI's script items that runs the call of the same
// name: the value's text split by the types (LmlScript::GetArgument), the
// item's own script_callfunc, the arguments freed; true exactly when the call
// answered OK.
#include "lmlscript.h"
#include "scrivomembers.h"

template <class ItemT> bool ThenCall(ItemT& e, script::MemberArgs& a, const char* types, int id)
{
    script::VREF value = a.value(0);
    script::ARGS* args = LmlScript::GetArgument(types, value.get());
    if (!args)
        return false;
    const script::CFUNRESULT r = e.script_callfunc(id, *args, nullptr);
    LmlScript::DelArgs(args);
    return r.state() == script::CFUNRESULT::OK;
}
