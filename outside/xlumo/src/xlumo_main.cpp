// Publishes the controller when the library loads. It is never destroyed:
// connections may still be released while the process ends.
#include "xkeel.h"
#include "xlumoimp.h"

XKEEL_DEFINE_GETTERS()

namespace
{
struct Publisher
{
    Publisher()
    {
        static xlumo::Controller* const controller = new xlumo::Controller(true);
        xservice::publish("xlumoctr", static_cast<xlumoctr*>(controller), xlumoctr::buildDate);
    }
} publisher;
} // namespace
