// The service getters of this test program (one set per module); the trace
// service keeps every line so tests can read what was traced.
#include "keeping_probe.h"
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
