#pragma once
// A state machine for character tests: answers FsmInterface and records the
// switches, clears and act blends it is asked for.
#include <cstdint>
#include <utility>
#include <vector>

#include "fsminterface.h"
#include "fsmnoops.h"
#include "item.h"

class RecordingFsm : public Item, public FsmInterfaceNoOps
{
public:
    int QueryInterface2(uint64_t id, void** out) override
    {
        if (out && id == FsmInterface::kId)
        {
            *out = static_cast<FsmInterface*>(this);
            return 1;
        }
        return Item::QueryInterface2(id, out);
    }
    bool SwitchState(int index) override
    {
        switches.push_back(index);
        return true;
    }
    bool DClearSet(int index) override
    {
        clears.push_back(index);
        return true;
    }
    int GetStateValueA() override { return current; }
    void SetActBlend(float factor, int on) override { blends.push_back({factor, on}); }

    std::vector<int> switches, clears;
    std::vector<std::pair<float, int>> blends;
    int current = 0;
};
