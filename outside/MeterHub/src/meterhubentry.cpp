// Publishes the statistics factory when the library is loaded, and writes
// every table once more as it unloads (the process ends).
#include "meterhubtable.h"
#include "xservice.h"

namespace
{
struct publisher
{
    publisher()
    {
        // Never destroyed: tables may be recorded into until the process ends.
        static meterhub::Factory* const factory = new meterhub::Factory;
        xservice::publish("iMeterHubFactory", static_cast<iMeterHubFactory*>(factory), iMeterHubFactory::buildDate);
    }
    ~publisher() { meterhub::flushAll(); }
} const publishOnLoad;
} // namespace
