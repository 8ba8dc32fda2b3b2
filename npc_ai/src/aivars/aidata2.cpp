// The brain's AI data: its two named variables and the target binding.
#include "aivars/aidata2.h"

#include <cstdlib>
#include <cstring>

#include "aiproxy/aiproxy.h"
#include "aiworld/aiworldinfo.h"
#include "scriptvalue.h"

// A name added here also needs its branch in GetDt and SetDt.
void AIData2::GetDataDefs(std::vector<DataDefEntry>& out)
{
    out.emplace_back("behavid");
    out.emplace_back("targetid");
}

script::VREF AIData2::GetDt(const char* name)
{
    if (!name)
        return {};
    if (std::strcmp(name, "behavid") == 0)
        return script::VREF(new script::LongObject(behavId));
    if (std::strcmp(name, "targetid") == 0)
        return script::VREF(new script::LongObject(targetId));
    return {};
}

void AIData2::SetDt(const char* name, const char* value)
{
    if (!name || !value)
        return;
    // atoi turns text that is not a number into 0.
    if (std::strcmp(name, "behavid") == 0)
        behavId = std::atoi(value);
    else if (std::strcmp(name, "targetid") == 0)
        targetId = std::atoi(value);
}

// The lookup happens once per call, so a proxy registered later under this id stays unbound until
// the next call.
void AIData2::SetTargetID(int32_t id)
{
    targetId = id;
    AIWorldInfo* registry = AIWorldInfo::GetInstance();
    CAIProxy* found = registry ? registry->FindObjById(id) : nullptr;
    // A null result clears the old target here; a found proxy is then assigned again through its
    // IBeRefObject part, which weak references link to.
    target = found;
    if (found)
        target = static_cast<IBeRefObject*>(found);
}
