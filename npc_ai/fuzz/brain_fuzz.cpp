// The brain's AI messages on arbitrary names and bodies, as the game
// connection would deliver them: the first byte picks one of the brain's
// message names (or a name it does not know), the rest is the body. Every
// known message is taken (1) whatever its length, and the "NewAIEvt"
// decoder takes a body exactly when its head and announced name are there
// (the sanitizers watch the reads).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brain/newai4.h"
#include "iomsg.h"
#include "scrivomembers.h"
#include "scrivoobject.h"
#include "xio.h"

namespace
{
const char* const kNames[] = {"NewAIEvt", "AiSwitchG", "AiSwitchAtk", "AiSwitchCd", "AiFade",
                              "AITar",    "LookTar",   "SAICMD",      "DelMyEvt",   "AIAtk0",
                              "AIAtk1",   "airotr",    "airott"};

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const size_t which = data[0] % (std::size(kNames) + 1);
    // A copy of exactly the body's bytes, so a read past them is caught.
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const char* bytes = body.empty() ? nullptr : body.data();

    NewAIEvtMessage decoded;
    const bool fits = body.size() >= 32 && U32(data + 1 + 28) <= body.size() - 32;
    if (DecodeNewAIEvt(bytes, int32_t(body.size()), decoded) != fits)
        std::abort();

    // An outgoing connection: what the brain takes as the game connection.
    static script::VREFT<XIo> io(new XIo());
    script::VREFT<NewAI4> brain(new NewAI4());
    brain->data.selfThink = data[0] & 0x80 ? 1 : 0;
    IOMSG msg;
    msg.data = bytes;
    msg.length = int32_t(body.size());
    msg.connection = io.get();
    if (which < std::size(kNames))
    {
        msg.name = kNames[which];
        if (brain->netFun(script::idOf(kNames[which]), msg.data, &msg) != 1)
            std::abort();
    }
    else
        brain->netFun(script::idOf("NotABrainMessage"), msg.data, &msg);
    brain = nullptr;
    script::ScrivoObject::collectGarbage();
    return 0;
}
