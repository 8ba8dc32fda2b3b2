// The debug-drawing service of the InspectKit plug-in (inspectdraw.h).
#include "inspectdraw.h"

#include <atomic>

#include "inspectkitfinder.h"

namespace
{
std::atomic<InspectKit*> g_testService{nullptr};
} // namespace

InspectKit* DebugDrawService()
{
    if (InspectKit* service = g_testService.load())
        return service;
    return inspectkit::FindServiceCached();
}

void SetDebugDrawServiceForTest(InspectKit* service)
{
    g_testService.store(service);
}
