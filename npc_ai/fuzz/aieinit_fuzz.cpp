// The engine event's "AIEInit" on arbitrary payloads: the decoder reads a
// record exactly when 17 bytes are there, and the event's own handler,
// answering 1 every time, takes the record's fields and nothing else (the
// sanitizers watch the reads).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "flock/aiengeventitem.h"
#include "iomsg.h"
#include "scrivomembers.h"
#include "scrivoobject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    // A copy of exactly the payload's bytes, so a read past them is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const char* payload = size ? bytes.data() : nullptr;
    AIEInitMessage decoded;
    const bool whole = DecodeAIEInit(payload, int32_t(size), decoded);
    if (whole != (size >= size_t(AIEInitMessage::kSize)))
        std::abort();

    script::VREFT<AIEng_Event> event(new AIEng_Event());
    IOMSG msg;
    msg.name = "AIEInit";
    msg.data = payload;
    msg.length = int32_t(size);
    if (event->netFun(script::idOf("AIEInit"), msg.data, &msg) != 1)
        std::abort();
    if (event->networkInitialised != (size > 0))
        std::abort();
    if (whole)
    {
        if (event->areaIndex != decoded.areaIndex || event->linkId != decoded.linkId ||
            event->creatorId != decoded.creatorId || event->GetEvent()->hateTargetId != decoded.hateTarget)
            std::abort();
    }
    else if (event->areaIndex != 1 || event->linkId != -1 || event->creatorId != -1 ||
             event->GetEvent()->hateTargetId != -1)
        std::abort();
    // Released items wait for the collector: free each run's at once.
    event = nullptr;
    script::ScrivoObject::collectGarbage();
    return 0;
}
