// Publishes the trace service when the library is loaded.
#include "xprobeimp.h"
#include "xservice.h"

namespace
{
struct publisher
{
    publisher()
    {
        // Never destroyed: other modules may still trace while the process
        // ends. The C library flushes the open log file at exit.
        static xprobeimp* const service = new xprobeimp;
        xservice::publish("ixprobe", static_cast<ixprobe*>(service), "2010/2/11");
    }
} const publishOnLoad;
} // namespace
