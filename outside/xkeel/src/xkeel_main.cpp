// Publishes the services in the registry when the library loads.
#include "xkeel.h"
#include "xkeel_services.h"

namespace
{
// Constructing the one static object of this type enters five services in the registry, each under
// its interface name with its buildDate.
struct Publisher
{
    Publisher()
    {
        // The service call in the argument runs first, so the object is built before its name is
        // published.
        xservice::publish("ixmalloc", static_cast<ixmalloc*>(&xkeel::mallocService()), ixmalloc::buildDate);
        xservice::publish("ixkeel", static_cast<ixkeel*>(&xkeel::keelService()), ixkeel::buildDate);
        xservice::publish("ixerrreport", static_cast<ixerrreport*>(&xkeel::errreportService()),
                          ixerrreport::buildDate);
        xservice::publish("ixsystemTimer", static_cast<ixsystemTimer*>(&xkeel::timerService()),
                          ixsystemTimer::buildDate);
        xservice::publish("ixcallbackmgr", static_cast<ixcallbackmgr*>(&xkeel::callbackService()),
                          ixcallbackmgr::buildDate);
    }
} publisher;
} // namespace
