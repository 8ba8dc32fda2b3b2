// The process-wide services the plug-in finds through the registry: the
// allocator and registry, the trace service and the database's table cache.
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
