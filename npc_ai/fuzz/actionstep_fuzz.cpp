// The step-text parser on arbitrary bytes: any text gives a whole record
// or none, a record's kind is one the executor knows, its count is one,
// and releasing it frees it (the sanitizers watch the rest).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "behavior/aiaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const long before = AIAction::LiveCount();
    AIAction* action = AIAction::CreateAction(nullptr, text.c_str());
    if (action)
    {
        const int kind = action->kind;
        if (kind < 1 || kind > 37 || kind == 26 || kind == 33 || action->refCount != 1 ||
            action->name[sizeof(action->name) - 1] != '\0')
            std::abort();
        action->Release();
    }
    if (AIAction::LiveCount() != before)
        std::abort();
    return 0;
}
