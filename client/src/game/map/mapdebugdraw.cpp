/*
 * Chooses the drawing service on each call: the pointer set for tests if non-null, else the
 * plug-in's cached lookup.
 */
#include "game/map/mapdebugdraw.h"

#include "inspectkitfinder.h"

namespace mapscene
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
} // namespace mapscene
