// The debug-drawing service of the InspectKit plug-in (inspectdraw.h).
#include "inspectdraw.h"

#include "inspectkitfinder.h"

namespace VViewRig
{
namespace
{
InspectKit* g_testService = nullptr;
} // namespace

InspectKit* DebugDrawService()
{
    return g_testService ? g_testService : inspectkit::FindServiceCached();
}

void SetDebugDrawServiceForTest(InspectKit* service)
{
    g_testService = service;
}
} // namespace VViewRig
