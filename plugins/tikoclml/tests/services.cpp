// The service getters of this test program (one set per module).
#include "tbdata.h"
#include "xkeel.h"
#include "xprobenull.h"

XKEEL_DEFINE_GETTERS()
XPROBE_DEFINE_GETTER()
TBDATA_DEFINE_GETTERS()
