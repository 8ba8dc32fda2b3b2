// Publishes the factory when the library is loaded; stops its loader thread
// when the library is unloaded.
#include "xkeel.h"
#include "xleaffactory.h"
#include "xprobenull.h"
#include "xservice.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()

namespace
{
// Never destroyed: other modules may still hold its files while the process
// ends. Only its thread is stopped at unload.
xleafFactoryImp* const factory = new xleafFactoryImp;

struct Publisher
{
    Publisher()
    {
        xservice::publish("ixleafFactory", static_cast<ixleafFactory*>(factory), ixleafFactory::buildDate);
    }
    ~Publisher() { factory->cache().stopLoader(); }
} const publishOnLoad;
} // namespace
