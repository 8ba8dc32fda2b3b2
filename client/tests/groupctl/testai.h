#pragma once
// Stands in for the character's AI object until the NPC AI's brain lands:
// "CurPlan" answers the plan set here (nothing while none is set) and
// counts its reads; "RunPlan" records the plans it is told to run.
#include <optional>
#include <vector>

#include "item.h"
#include "scriptvalue.h"

class TestAi : public Item
{
    LUMO_SCRIPT_CLASS(TestAi, "TestAi", Item, Item)

public:
    script::CFUNRESULT script_getvalue(int id) override
    {
        if (id != script::idOf("CurPlan"))
            return Item::script_getvalue(id);
        ++reads;
        if (!curPlan)
            return script::CFUN_OK;
        return script::CFUNRESULT(VREF(new script::LongObject(*curPlan)));
    }
    script::CFUNRESULT script_callfunc(int id, const script::Argument& args,
                                       script::CLALLFUNEXDATA* extra) override
    {
        if (id != script::idOf("RunPlan"))
            return Item::script_callfunc(id, args, extra);
        runs.push_back(args.size() > 0 && args[0] ? long(args[0]->to_long()) : -999);
        return script::CFUN_OK;
    }

    std::optional<long> curPlan;
    int reads = 0;
    std::vector<long> runs;
};
