// The getters of the base services a back-end fetches from the registry
// (one set per module): xkeel's allocator, settings, error reports, system
// timer and callback manager, and the trace service of xprobe (a do-nothing
// stand-in when it is missing).
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
