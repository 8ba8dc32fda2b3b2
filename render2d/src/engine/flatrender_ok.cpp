// The drawing object's publication and frame output.
#include "flatrender_ok.h"

#include <cstdlib>
#include <cstring>

#include "flatrender_entry.h"
#include "ixprobe.h"
#include "xservice.h"
#include "xtraceprint.h"

flatrender_ok::flatrender_ok()
{
    xtraceprint("reg_instance:%s %p\r\n", "ixgraphics", static_cast<void*>(this));
    // The date text must outlive every reader of the registry: a copy of its
    // own that is never freed.
    const size_t size = std::strlen(flatrender::kBuildDate) + 1;
    char* date = static_cast<char*>(std::malloc(size));
    if (date)
        std::memcpy(date, flatrender::kBuildDate, size);
    xservice::publish("ixgraphics", static_cast<ixgraphics*>(this), date);
}

int flatrender_ok::renderToScreen(int)
{
    ixprobe* probe = ixprobe::getInstance();
    probe->markBegin(__FILE__, __LINE__, "flatrender_ok::renderToScreen");
    probe->markEnd(__FILE__, __LINE__, "flatrender_ok::renderToScreen");
    return 0;
}
