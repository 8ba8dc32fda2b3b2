// The AI event item's "AIEInit" on arbitrary payloads: the decoder takes a
// record exactly when the 32-byte head and the name it announces are
// there, and the item's handler, answering 1 every time, takes the
// record's fields or changes nothing (the sanitizers watch the reads).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "event/aieventobj.h"
#include "iomsg.h"
#include "scrivomembers.h"
#include "scrivoobject.h"

namespace
{
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // A copy of exactly the payload's bytes, so a read past them is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const char* payload = size ? bytes.data() : nullptr;
    AIEventInitMessage decoded;
    const AIEventInitResult result = DecodeAIEventInit(payload, int32_t(size), decoded);
    const bool fits = size >= 32 && U32(data + 28) <= size - 32;
    if ((result == AIEventInitResult::Whole) != fits || (result == AIEventInitResult::Empty) != (size == 0))
        std::abort();
    if (fits && decoded.name != bytes.substr(32, U32(data + 28)))
        std::abort();

    script::VREFT<AIEventObj> event(new AIEventObj());
    event->info.name = "before";
    IOMSG msg;
    msg.name = "AIEInit";
    msg.data = payload;
    msg.length = int32_t(size);
    if (event->netFun(script::idOf("AIEInit"), msg.data, &msg) != 1)
        std::abort();
    if (fits ? event->info.name != decoded.name || event->lifetime != decoded.lifetime ||
                   event->info.area != decoded.area || event->info.target != decoded.target
             : event->info.name != "before" || event->lifetime != -1)
        std::abort();
    // Released items wait for the collector: free each run's at once.
    event = nullptr;
    script::ScrivoObject::collectGarbage();
    return 0;
}
