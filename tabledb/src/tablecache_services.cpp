// The getters of the base services TableCache fetches from the registry
// (one set per module): the allocator, settings, error reports, system timer
// and callback manager of xkeel, the trace service of xprobe (a do-nothing
// stand-in when it is missing), the file factory of xleaf and the statistics
// factory of MeterHub (a do-nothing one when it is missing).
#include "imeterhub.h"
#include "xkeel.h"
#include "xleaf.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
XLEAF_DEFINE_GETTER()
XMETERHUB_DEFINE_GETTER()
