// The step-text parser on arbitrary bytes: any text gives a whole record
// or none, a record's kind is one the executor knows, its count is one,
// and releasing it frees it. The same bytes split at line breaks make a
// sequence: its steps share one step block in order, a copy shares them,
// and they all go with the last holder (the sanitizers watch the rest).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "behavior/aiaction.h"
#include "behavior/aiactionseq.h"

namespace
{
bool KnownKind(const AIAction& action)
{
    const int kind = action.kind;
    return kind >= 1 && kind <= 37 && kind != 26 && kind != 33 &&
           action.name[sizeof(action.name) - 1] == '\0';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const long before = AIAction::LiveCount();
    AIAction* action = AIAction::CreateAction(nullptr, text.c_str());
    if (action)
    {
        if (!KnownKind(*action) || action->refCount != 1 || action->block)
            std::abort();
        action->Release();
    }
    if (AIAction::LiveCount() != before)
        std::abort();

    {
        AI_ActionSeq seq;
        size_t start = 0;
        while (start <= text.size())
        {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const size_t had = seq.steps.size();
            const bool added = seq.AddAction(text.substr(start, end - start).c_str(), nullptr);
            if (added != (seq.steps.size() == had + 1))
                std::abort();
            start = end + 1;
        }
        const AIStepBlock* block = seq.steps.empty() ? nullptr : seq.steps[0]->block;
        for (size_t i = 0; i < seq.steps.size(); ++i)
        {
            const AIAction& step = *seq.steps[i];
            if (!KnownKind(step) || step.block != block || step.blockIndex != i || block->Steps()[i] != &step)
                std::abort();
        }
        AI_ActionSeq copy = seq;
        seq.ClearSteps();
        if (!copy.steps.empty() && copy.steps[0]->RefCount() != static_cast<int32_t>(copy.steps.size()))
            std::abort();
        if (AIAction::LiveCount() != before + static_cast<long>(copy.steps.size()))
            std::abort();
    }
    if (AIAction::LiveCount() != before)
        std::abort();
    return 0;
}
