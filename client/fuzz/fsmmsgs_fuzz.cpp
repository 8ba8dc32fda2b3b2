// The readers of the state machine's server orders over arbitrary payloads.
// The first byte picks the order, the rest is its payload, copied into a
// block of exactly its length so that a read past it is caught. A reader
// either refuses or answers within the payload: texts never longer than
// what follows their fields.
//
// Input: an order byte (modulo 8, in the order "_stocAIEvent",
// "_StartEmiiterAtk", "_SetTriggerTmP", "tocFaceToSO", "_stocCreateEff",
// "_stocAwaitState", "_stocSetSkillState", "_stocClearKeyList"), then the
// payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "gamelib/fsm/ksfsmmsgs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int order = data[0] % 8;
    const size_t length = size - 1;
    std::unique_ptr<char[]> block(length ? new char[length] : nullptr);
    if (length)
        std::memcpy(block.get(), data + 1, length);
    const char* p = block.get();
    const auto within = [&](std::string_view text, size_t offset)
    {
        if (text.size() > length - offset || (text.data() && text.size() && text.data() != p + offset))
            std::abort();
    };
    switch (order)
    {
    case 0:
        if (auto m = fsmnet::ReadAIEvent(p, length))
            within(m->name, 4);
        else if (length >= 4)
            std::abort();
        break;
    case 1:
        if (fsmnet::ReadEmitterAtk(p, length).has_value() != (length >= 8))
            std::abort();
        break;
    case 2:
        if (fsmnet::ReadTriggerTime(p, length).has_value() != (length >= 16))
            std::abort();
        break;
    case 3:
        (void)fsmnet::ReadFaceRole(p, length);
        break;
    case 4:
        if (auto m = fsmnet::ReadCreateEff(p, length))
        {
            if (fsmnet::CreateEffScript(*m).size() > 42)
                std::abort();
        }
        else if (length >= 8)
            std::abort();
        break;
    case 5:
        if (fsmnet::ReadAwaitState(p, length).has_value() != (length >= 4))
            std::abort();
        break;
    case 6:
        within(fsmnet::ReadSkillGroupName(p, length), 0);
        break;
    default:
        // The key-list order carries no payload: nothing to read.
        break;
    }
    return 0;
}
