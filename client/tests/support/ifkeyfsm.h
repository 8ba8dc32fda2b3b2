#pragma once
// The test state machine of the keyboard interface's tests ("IfkTestFsm"):
// it answers the state machine's interface id and records the directions
// and key-sequence inputs it is handed and the Acceptinput calls it gets.
// Scripts read the records: "InputsText" () the inputs as "41 51 ",
// "LastDir" () the last direction (999 before any).
#include <string>
#include <vector>

#include "fsminterface.h"
#include "fsmnoops.h"
#include "item.h"
#include "scriptvalue.h"

namespace ifkeytest
{
class IfkTestFsm : public Item, public FsmInterfaceNoOps
{
    LUMO_SCRIPT_CLASS(IfkTestFsm, "IfkTestFsm", Item, Item)

public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (id == FsmInterface::kId)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id == script::CHashString::hascord("Acceptinput"))
        {
            accepts.push_back(args[0] ? args[0]->to_long() : -1);
            return script::CFUN_OK;
        }
        if (id == script::CHashString::hascord("InputsText"))
        {
            std::string text;
            for (int i : inputs)
                text += std::to_string(i) + " ";
            return script::CFUNRESULT(VREF(new script::StringObject(text.c_str())));
        }
        if (id == script::CHashString::hascord("LastDir"))
            return script::CFUNRESULT(VREF(new script::DoubleObject(dirs.empty() ? 999.0 : double(dirs.back()))));
        return Item::script_callfunc(id, args, extra);
    }
    bool SetInputDir(float angle) override
    {
        dirs.push_back(angle);
        return takesDir;
    }
    bool ProcessDirInput(int input) override
    {
        inputs.push_back(input);
        return true;
    }

    std::vector<float> dirs;
    std::vector<int> inputs;
    std::vector<long> accepts;
    bool takesDir = true;
};

// Registers the class once.
inline void registerFsm()
{
    if (!script::ScrivoObject::hasClass("IfkTestFsm"))
        script::ScrivoObject::addClass("IfkTestFsm", new IfkTestFsm());
}
} // namespace ifkeytest
